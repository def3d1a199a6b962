// Work off the GUI thread: where a job runs, how its result or its failure
// comes back, how it is stopped, and that its captures go on the thread that
// started it.

#include "xqwidgets/workers.h"

#include "factwait.h"
#include "lowmemory.h"
#include "processthreads.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace xqwidgets;

namespace
{

const char kRefusedCase[] = "TST_WORKERS_THREAD_REFUSED";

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
    void threadRefused();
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
        VEXA_TRY_VERIFY(repliedOn);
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
        VEXA_TRY_VERIFY(firstThread && secondThread);
        QVERIFY(first.stop());
        QVERIFY(!first.stop()); // already stopped
        VEXA_TRY_COMPARE(ended.load(), 1);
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

// A thread the system refuses (here, no room for its stack) is memory that
// could not be had: start() throws std::bad_alloc and takes nothing on, and
// the Workers goes on, taking jobs once threads can be had again. In a
// child process whose address space is capped: this executable again, with
// no thread yet whose stack the system could give the new one.
void TestWorkers::threadRefused()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of address space: a cap cannot stage this");
#endif
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRefusedCase), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    child.waitForFinished(-1);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    if (child.exitCode() == lowmemory::kCannotStage)
        QSKIP("the address space cannot be capped here");
    QCOMPARE(child.exitCode(), 0);
}

namespace
{

// The child of threadRefused(): 0 when it went as it should.
int threadRefusedInChild()
{
    Workers workers;
    // Room for a job's records, not for a thread's stack; the soft limit
    // only, so that it can be lifted again.
    struct rlimit was;
    ::getrlimit(RLIMIT_AS, &was);
    struct rlimit capped = was;
    capped.rlim_cur = rlim_t(lowmemory::addressSpace() + 4 * lowmemory::kMiB);
    if (lowmemory::addressSpace() <= 0 || ::setrlimit(RLIMIT_AS, &capped) != 0)
        return lowmemory::kCannotStage;
    bool ran = false;
    try {
        workers.start([&](const std::atomic<bool>&) { ran = true; });
        return 1; // started
    } catch (const std::bad_alloc&) {
    }
    ::setrlimit(RLIMIT_AS, &was);
    if (!workers.wait() || ran)
        return 2; // the refused start left a job behind
    workers.start([&](const std::atomic<bool>&) { ran = true; });
    workers.wait();
    return ran ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kRefusedCase))
        return threadRefusedInChild();
    QCoreApplication app(argc, argv);
    TestWorkers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_workers.moc"
