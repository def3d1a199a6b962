// What Xlib keeps of a window's requests: without the watch the unread ones
// pile up (Qt never asks Xlib for a reply), with it a turn of the event loop
// reads past them once a few are unread.

#include "factwait.h"
#include "xqwidgets/xlibrequests.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtTest>

#include <algorithm>

using namespace xqwidgets;

class TestXlibRequests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsFewRequestsUnread()
    {
        QWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testsandbox::factWaitMs));
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            xlibrequests::letGoWhileRunning();
            QVERIFY(!xlibrequests::active());
            QCOMPARE(xlibrequests::unread(), 0ul);
            QSKIP("Xlib is used on the xcb platform only");
        }
        // Each repaint sends the window's picture to the server.
        const auto paint = [&window](int times) {
            unsigned long most = 0;
            for (int i = 0; i < times; ++i) {
                window.repaint();
                QCoreApplication::processEvents();
                most = std::max(most, xlibrequests::unread());
            }
            return most;
        };
        QVERIFY(paint(400) > 4 * xlibrequests::kUnreadRequests);

        xlibrequests::letGoWhileRunning();
        QVERIFY(xlibrequests::active());
        paint(1);
        QVERIFY(xlibrequests::unread() < xlibrequests::kUnreadRequests);
        QVERIFY(paint(400) < 2 * xlibrequests::kUnreadRequests);
        QVERIFY(xlibrequests::roundTrips() > 1);
    }
};

QTEST_MAIN(TestXlibRequests)
#include "tst_xlibrequests.moc"
