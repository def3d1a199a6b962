#include "xqwidgets/xlibrequests.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
// Last: Xlib's macros (None, Bool, Status) would clash with Qt's names.
#include <X11/Xlib.h>
#endif

namespace xqwidgets
{

namespace xlibrequests
{

namespace
{

#if QT_CONFIG(xcb)
// The Display that Qt shares with Xlib, or null on another platform.
Display* display()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// Read from the Display, without a round trip.
unsigned long unreadOn(Display* display)
{
    return XNextRequest(display) - 1 - XLastKnownRequestProcessed(display);
}

// The watch: a child of the application object, so that it goes with it.
class Watch : public QObject
{
public:
    Watch(Display* display, QObject* parent) : QObject(parent), m_display(display) {}

    // A turn of the event loop, at its start or end.
    void turn()
    {
        if (unreadOn(m_display) >= kUnreadRequests) {
            XSync(m_display, False);
            ++m_roundTrips;
        }
    }
    quint64 roundTrips() const { return m_roundTrips; }

private:
    Display* m_display;
    quint64 m_roundTrips = 0;
};

QPointer<Watch>& watch()
{
    static QPointer<Watch> the;
    return the;
}
#endif

} // namespace

void letGoWhileRunning()
{
#if QT_CONFIG(xcb)
    if (watch())
        return;
    Display* shared = display();
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    if (!shared || !loop)
        return;
    auto* made = new Watch(shared, qGuiApp);
    // Both ends of a turn: a loop that waits for events (exec) reports the
    // start of its turns, one that is only asked to handle what is there
    // (processEvents without waiting) only their ends.
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, made, &Watch::turn);
    QObject::connect(loop, &QAbstractEventDispatcher::awake, made, &Watch::turn);
    watch() = made;
#endif
}

bool active()
{
#if QT_CONFIG(xcb)
    return !watch().isNull();
#else
    return false;
#endif
}

unsigned long unread()
{
#if QT_CONFIG(xcb)
    Display* shared = display();
    return shared ? unreadOn(shared) : 0;
#else
    return 0;
#endif
}

quint64 roundTrips()
{
#if QT_CONFIG(xcb)
    return watch() ? watch()->roundTrips() : 0;
#else
    return 0;
#endif
}

} // namespace xlibrequests

} // namespace xqwidgets
