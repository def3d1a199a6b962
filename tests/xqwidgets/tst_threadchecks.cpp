// The thread rules, checked in every build, the one CI tests and users run
// included: a line, a snapshot or held texts let go of on another thread
// than the one that owns the lines' storage, or a Workers used on another
// thread than the one that made it, ends the program there, naming what was
// done, while reading a held text on another thread is allowed. The storage
// and Workers are those of the library as this build made it, so a build
// that compiled the checks out fails here. Each case runs in a child
// process (this executable again), which the check is to end.

#include "xqwidgets/workers.h"
#include "xqwidgets/xqeditor/textline.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace xqwidgets;

namespace
{

const char kCase[] = "TST_THREADCHECKS_CASE";

// Lines made together, their texts in one shared block, as a load makes them.
std::vector<TextLine*> loadedLines()
{
    std::vector<TextLine*> lines;
    TextLine::makeLines(QStringLiteral("first\nsecond\nthird"), {}, lines);
    return lines;
}

// The texts of `lines`, held.
std::unique_ptr<TextLine::HeldTexts> heldTexts(const std::vector<TextLine*>& lines)
{
    auto held = std::make_unique<TextLine::HeldTexts>();
    for (const TextLine* l : lines)
        held->add(*l);
    return held;
}

void onAnotherThread(const std::function<void()>& f)
{
    std::thread(f).join();
}

// The cases, each run by a child: the storage (or a Workers) is made on the
// main thread, which so owns it, then used on another.
const struct {
    const char* name;
    std::function<void()> run;
    const char* message; // null: the child ends normally
} kCases[] = {
    {"a line freed on another thread",
     [] {
         auto* line = new TextLine(QStringLiteral("short"));
         onAnotherThread([line] { delete line; });
     },
     "a short line's text let go of"},
    {"an empty line freed on another thread",
     [] {
         auto* line = new TextLine;
         onAnotherThread([line] { delete line; });
     },
     "an object of a pool without a lock freed"},
    {"a snapshot let go of on another thread",
     [] {
         const std::vector<TextLine*> lines = loadedLines();
         auto snapshot = std::make_unique<TextLine::Snapshot>(*lines[1]);
         onAnotherThread([&snapshot] { snapshot.reset(); });
     },
     "a snapshot of a line let go of"},
    {"a snapshot taken on another thread",
     [] {
         const TextLine line(QStringLiteral("short"));
         onAnotherThread([&line] { TextLine::Snapshot snapshot(line); });
     },
     "a snapshot of a line taken"},
    {"held texts let go of on another thread",
     [] {
         std::unique_ptr<TextLine::HeldTexts> held = heldTexts(loadedLines());
         onAnotherThread([&held] { held.reset(); });
     },
     "a block of lines' texts let go of"},
    // The likely mistake: a job that lets go of the hold it was given,
    // on its worker, in place of leaving that to the thread that started it.
    {"a hold let go of in a job",
     [] {
         std::shared_ptr<TextLine::HeldTexts> held = heldTexts(loadedLines());
         Workers workers;
         workers.start([&held](const std::atomic<bool>&) { held.reset(); });
         workers.wait();
     },
     "a block of lines' texts let go of"},
    {"a Workers given a job on another thread",
     [] {
         Workers workers(1, "probe");
         onAnotherThread([&workers] { workers.start([](const std::atomic<bool>&) {}); });
     },
     "the Workers \"probe\" given a job"},
    {"a Workers destroyed on another thread",
     [] {
         auto workers = std::make_unique<Workers>(1, "probe");
         onAnotherThread([&workers] { workers.reset(); });
     },
     "the Workers \"probe\" destroyed"},
    {"held texts read on another thread",
     [] {
         const std::vector<TextLine*> lines = loadedLines();
         const std::unique_ptr<TextLine::HeldTexts> held = heldTexts(lines);
         QString joined;
         onAnotherThread([&] {
             joined.resize(held->joinedSize());
             held->join(joined.data(), QLatin1Char('\n'));
         });
         for (TextLine* l : lines)
             delete l;
         if (joined != QStringLiteral("first\nsecond\nthird"))
             std::abort();
     },
     nullptr},
};

} // namespace

class TestThreadChecks : public QObject
{
    Q_OBJECT

private slots:
    void usedOnAnotherThread_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        for (const auto& c : kCases)
            QTest::newRow(c.name) << QString::fromLatin1(c.name) << QString::fromLatin1(c.message);
    }

    void usedOnAnotherThread()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kCase), name);
        // The abort is the expected end: no debugger on it.
        env.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        child.waitForFinished(-1);
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        if (message.isEmpty()) {
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     qPrintable(errors));
            QVERIFY2(!errors.contains(QStringLiteral("on a thread that")), qPrintable(errors));
            return;
        }
        QVERIFY2(child.exitStatus() == QProcess::CrashExit, qPrintable(errors));
        QVERIFY2(errors.contains(message + QStringLiteral(" on a thread that ")),
                 qPrintable(errors));
    }
};

int main(int argc, char** argv)
{
    const QByteArray which = qgetenv(kCase);
    if (!which.isEmpty()) {
        for (const auto& c : kCases) {
            if (which == c.name) {
                c.run();
                return 0;
            }
        }
        return 2;
    }
    QCoreApplication app(argc, argv);
    TestThreadChecks test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_threadchecks.moc"
