// Work off the GUI thread: where a job runs, how its result or its failure
// comes back, how it is stopped, and that its captures go on the thread that
// started it.

#include "xqwidgets/workers.h"

#include "processthreads.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

using namespace xqwidgets;

namespace
{

// Records the thread it is destroyed on (its last copy).
struct Capture {
    std::shared_ptr<QThread*> destroyedOn = std::make_shared<QThread*>(nullptr);
    struct Mark {
        std::shared_ptr<QThread*> on;
        ~Mark() { *on = QThread::currentThread(); }
    };
    std::shared_ptr<Mark> mark = std::make_shared<Mark>(Mark{destroyedOn});
};

} // namespace

class TestWorkers : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void failureOfAJobWaitedFor();
    void stops();
    void oneAtATime();
    void runAsideStopsAndFails();
};

void TestWorkers::replies_data()
{
    QTest::addColumn<std::function<int()>>("work");
    QTest::addColumn<int>("result"); // -1: failed
    QTest::newRow("a result") << std::function<int()>([] { return 42; }) << 42;
    QTest::newRow("std::bad_alloc")
        << std::function<int()>([]() -> int { throw std::bad_alloc(); }) << -1;
    QTest::newRow("Qt's allocation failure") << std::function<int()>([]() -> int {
        qBadAlloc();
        return 0;
    }) << -1;
}

// A job's result, or its failure, is handed over on the receiver's thread
// through its event loop; the job ran on another thread, and what it
// captured is let go of on the starting thread.
void TestWorkers::replies()
{
    QFETCH(std::function<int()>, work);
    QFETCH(int, result);
    QObject receiver;
    auto ranOn = std::make_shared<QThread*>(nullptr);
    QThread* repliedOn = nullptr;
    int got = 0;
    Capture capture;
    const std::shared_ptr<QThread*> destroyedOn = capture.destroyedOn;
    {
        Workers workers;
        workers.start(
            &receiver,
            [work, ranOn, capture](const std::atomic<bool>&) {
                *ranOn = QThread::currentThread();
                return work();
            },
            [&](int value) {
                repliedOn = QThread::currentThread();
                got = value;
            },
            [&] {
                repliedOn = QThread::currentThread();
                got = -1;
            });
        capture = Capture();
        QTRY_VERIFY(repliedOn);
    }
    QCOMPARE(got, result);
    QCOMPARE(repliedOn, QThread::currentThread());
    QVERIFY(*ranOn && *ranOn != QThread::currentThread());
    QCOMPARE(*destroyedOn, QThread::currentThread());
}

// A job nobody receives for: wait() gives its failure to the waiting thread,
// once, and what it wrote is there after wait().
void TestWorkers::failureOfAJobWaitedFor()
{
    Workers workers(2);
    int written = 0;
    workers.start([&](const std::atomic<bool>&) { written = 7; });
    workers.start([](const std::atomic<bool>&) { throw std::bad_alloc(); });
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, workers.wait());
    QCOMPARE(written, 7);
    QVERIFY(workers.wait());
}

// A job's own stop ends it alone; the Workers' destructor stops the rest and
// joins their threads: none is left behind once it returns.
void TestWorkers::stops()
{
    std::atomic<int> ended{0};
    std::atomic<pid_t> firstThread{0};
    std::atomic<pid_t> secondThread{0};
    {
        Workers workers(2);
        const auto loop = [&](const std::atomic<bool>& stop, std::atomic<pid_t>& thread) {
            thread = pid_t(::syscall(SYS_gettid));
            while (!stop)
                QThread::msleep(1);
            ++ended;
        };
        Workers::Job first =
            workers.start([&](const std::atomic<bool>& stop) { loop(stop, firstThread); });
        workers.start([&](const std::atomic<bool>& stop) { loop(stop, secondThread); });
        QTRY_VERIFY(firstThread && secondThread);
        QVERIFY(first.stop());
        QVERIFY(!first.stop()); // already stopped
        QTRY_COMPARE(ended.load(), 1);
        QVERIFY(!processthreads::threadEnded(secondThread));
    }
    QCOMPARE(ended.load(), 2);
    QVERIFY(processthreads::threadEnded(firstThread));
    QVERIFY(processthreads::threadEnded(secondThread));
}

// With one at a time, jobs run in the order started, never two at once.
void TestWorkers::oneAtATime()
{
    Workers workers(1);
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    for (int i = 0; i < 20; ++i) {
        workers.start([&, i](const std::atomic<bool>&) {
            most = qMax(most.load(), ++running);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
            }
            --running;
        });
    }
    QVERIFY(workers.wait());
    QCOMPARE(most.load(), 1);
    std::vector<int> want(20);
    for (int i = 0; i < 20; ++i)
        want[size_t(i)] = i;
    QCOMPARE(order, want);
}

// The waiting thread is called back meanwhile; its no stops the work, and a
// failure of the work is thrown on the waiting thread.
void TestWorkers::runAsideStopsAndFails()
{
    int waits = 0;
    bool stopped = false;
    runAside(
        [&](const std::atomic<bool>& stop) {
            while (!stop)
                QThread::msleep(1);
            stopped = true;
        },
        [&] { return ++waits < 3; });
    QVERIFY(stopped);
    QCOMPARE(waits, 3);
    QVERIFY_THROWS_EXCEPTION(
        std::bad_alloc,
        runAside([](const std::atomic<bool>&) { throw std::bad_alloc(); }, [] { return true; }));
}

QTEST_GUILESS_MAIN(TestWorkers)
#include "tst_workers.moc"
