// The GUI thread's scheduler of sliced work on a clock moved by hand: one
// budget per turn kept across its clients, their turns taken in order, and
// clients that go, are cancelled, lose their owner or fail for memory in
// the middle of a turn. Then the real timer: work runs from the event loop,
// a delay is kept, and queueing under every allocation failure loses no work.

#include "xqwidgets/slicescheduler.h"

#include "factwait.h"
#include "failingalloc.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <new>
#include <vector>

using namespace xqwidgets;

namespace
{

qint64 g_now = 0;
qint64 handClock()
{
    return g_now;
}

constexpr qint64 kMs = 1'000'000;

// Work of `steps` steps of `stepNs` each, a slice going on while its budget
// lasts (one step at least); records each slice's name in `log`.
struct Job {
    const char* name;
    int steps;
    qint64 stepNs;
    std::vector<const char*>* log;

    bool operator()(const SliceBudget& b)
    {
        log->push_back(name);
        do {
            g_now += stepNs;
            --steps;
        } while (steps > 0 && !b.spent());
        return steps > 0;
    }
};

} // namespace

class TestSliceScheduler : public QObject
{
    Q_OBJECT

private slots:
    void init() { g_now = 1000 * kMs; }
    void oneBudgetPerTurnAcrossClients();
    void clientsTakeTurnsInOrder();
    void clientsThatGoMidTurnNeverRun();
    void sliceThatThrowsBadAlloc();
    void readersShareOneBudget();
    void runsFromTheEventLoopAfterItsDelay();
    void queueingUnderAllocationFailureLosesNoWork();
};

void TestSliceScheduler::oneBudgetPerTurnAcrossClients()
{
    // Four clients due at once, each with more work than a turn: a turn
    // lasts its budget and one step past it, never the sum of the clients'.
    // A client that ends early leaves the rest of the turn to the next.
    SliceScheduler s(handClock);
    s.setTurnBudgetNs(2 * kMs);
    std::vector<const char*> log;
    SliceClient a(nullptr, Job{"a", 1, kMs / 2, &log}, &s);
    SliceClient b(nullptr, Job{"b", 100, kMs / 4, &log}, &s);
    SliceClient c(nullptr, Job{"c", 100, kMs / 4, &log}, &s);
    SliceClient d(nullptr, Job{"d", 100, kMs / 4, &log}, &s);
    for (SliceClient* x : {&a, &b, &c, &d})
        QVERIFY(x->schedule());
    const qint64 start = g_now;
    QVERIFY(s.runTurn());
    QCOMPARE(g_now - start, 2 * kMs); // a's half, then b to the deadline
    QCOMPARE(log, (std::vector<const char*>{"a", "b"}));
    QVERIFY(!a.isScheduled());
    QCOMPARE(s.queued(), 3);
    // A step longer than the whole budget: the turn ends after it.
    SliceClient slow(nullptr, Job{"slow", 3, 5 * kMs, &log}, &s);
    s.setTurnBudgetNs(kMs);
    c.cancel();
    d.cancel();
    b.cancel();
    QVERIFY(slow.schedule());
    const qint64 before = g_now;
    s.runTurn();
    QCOMPARE(g_now - before, 5 * kMs);
}

void TestSliceScheduler::clientsTakeTurnsInOrder()
{
    // Each slice spends the whole turn: the turns go round the clients,
    // the one that waited longest first, a client queued later joins at the
    // back, and work that ends leaves the round.
    SliceScheduler s(handClock);
    s.setTurnBudgetNs(kMs);
    std::vector<const char*> log;
    SliceClient a(nullptr, Job{"a", 40, kMs, &log}, &s);
    SliceClient b(nullptr, Job{"b", 40, kMs, &log}, &s);
    SliceClient c(nullptr, Job{"c", 2, kMs, &log}, &s);
    SliceClient late(nullptr, Job{"late", 40, kMs, &log}, &s);
    a.schedule();
    b.schedule();
    c.schedule();
    for (int turn = 0; turn < 3; ++turn)
        s.runTurn();
    late.schedule();
    // Asked again while queued: it keeps its place.
    a.schedule();
    for (int turn = 0; turn < 6; ++turn)
        s.runTurn();
    QCOMPARE(log, (std::vector<const char*>{"a", "b", "c", "a", "b", "c", "late", "a", "b"}));
    QCOMPARE(s.queued(), 3);
}

void TestSliceScheduler::clientsThatGoMidTurnNeverRun()
{
    // In one turn with room for all: the first client's slice cancels one
    // client, destroys another, deletes the owner of a third and destroys
    // itself. None of them runs, the turn goes on to the last, and the
    // queue is empty after it.
    SliceScheduler s(handClock);
    s.setTurnBudgetNs(100 * kMs);
    std::vector<const char*> log;
    auto owner = std::make_unique<QObject>();
    auto cancelled = std::make_unique<SliceClient>(nullptr, Job{"cancelled", 5, 1, &log}, &s);
    auto destroyed = std::make_unique<SliceClient>(nullptr, Job{"destroyed", 5, 1, &log}, &s);
    auto orphan = std::make_unique<SliceClient>(owner.get(), Job{"orphan", 5, 1, &log}, &s);
    SliceClient last(nullptr, Job{"last", 1, 1, &log}, &s);
    std::unique_ptr<SliceClient> first;
    first = std::make_unique<SliceClient>(
        nullptr,
        [&](const SliceBudget&) {
            log.push_back("first");
            cancelled->cancel();
            destroyed.reset();
            owner.reset();
            first.reset();
            return true; // work left, but the client is gone
        },
        &s);
    for (SliceClient* x : {first.get(), cancelled.get(), destroyed.get(), orphan.get(), &last})
        x->schedule();
    QVERIFY(!s.runTurn());
    QCOMPARE(log, (std::vector<const char*>{"first", "last"}));
    QCOMPARE(s.queued(), 0);
    QVERIFY(!orphan->isScheduled());

    // An owner deleted between turns: its work is dropped unrun too.
    auto owner2 = std::make_unique<QObject>();
    SliceClient guarded(owner2.get(), Job{"guarded", 5, 1, &log}, &s);
    guarded.schedule();
    owner2.reset();
    s.runTurn();
    QCOMPARE(log.size(), size_t(2));
    QCOMPARE(s.queued(), 0);
}

void TestSliceScheduler::sliceThatThrowsBadAlloc()
{
    // The slice that fails for memory leaves the queue (after queueing
    // itself again in vain), its failed handler is told once, and the turn
    // goes on with the next client; nothing escapes runTurn.
    SliceScheduler s(handClock);
    std::vector<const char*> log;
    int told = 0;
    SliceClient* self = nullptr;
    SliceClient failing(
        nullptr,
        [&](const SliceBudget&) -> bool {
            log.push_back("failing");
            self->schedule();
            throw std::bad_alloc();
        },
        &s);
    self = &failing;
    failing.setFailedHandler([&] { ++told; });
    SliceClient next(nullptr, Job{"next", 1, 1, &log}, &s);
    failing.schedule();
    next.schedule();
    QVERIFY(!s.runTurn());
    QCOMPARE(log, (std::vector<const char*>{"failing", "next"}));
    QCOMPARE(told, 1);
    QCOMPARE(s.failures(), 1);
    QVERIFY(!failing.isScheduled());
    // Asked again, it runs again.
    failing.schedule();
    s.runTurn();
    QCOMPARE(told, 2);
}

void TestSliceScheduler::readersShareOneBudget()
{
    // Outside a turn each reader gets a reader's share from now; inside a
    // ReaderShare all readers get the one deadline (a paint's rows), and
    // inside a turn a reader gets what is left of the turn.
    SliceScheduler s(handClock);
    s.setTurnBudgetNs(4 * kMs);
    s.setReaderBudgetNs(kMs);
    QCOMPARE(s.readerBudget().leftNs(), kMs);
    {
        const SliceScheduler::ReaderShare share(s);
        g_now += kMs / 2;
        QCOMPARE(s.readerBudget().leftNs(), kMs / 2);
        {
            const SliceScheduler::ReaderShare inner(s);
            g_now += kMs;
            QVERIFY(s.readerBudget().spent());
        }
        QVERIFY(s.readerBudget().spent());
    }
    QCOMPARE(s.readerBudget().leftNs(), kMs);
    qint64 inTurn = -1;
    SliceClient c(
        nullptr,
        [&](const SliceBudget&) {
            g_now += 3 * kMs;
            inTurn = s.readerBudget().leftNs();
            return false;
        },
        &s);
    c.schedule();
    s.runTurn();
    QCOMPARE(inTurn, kMs);
}

void TestSliceScheduler::runsFromTheEventLoopAfterItsDelay()
{
    // The real timer and clock: work due now runs from the event loop until
    // it is done, a slice a turn; work with a delay waits for it, and work
    // asked for again meanwhile keeps its time.
    SliceScheduler s;
    int slices = 0;
    SliceClient now(
        nullptr, [&](const SliceBudget&) { return ++slices < 5; }, &s);
    QElapsedTimer waited;
    qint64 ranAfterMs = -1;
    SliceClient later(
        nullptr,
        [&](const SliceBudget&) {
            ranAfterMs = waited.elapsed();
            return false;
        },
        &s);
    waited.start();
    QVERIFY(later.schedule(60));
    QVERIFY(now.schedule());
    later.schedule(); // keeps its delay
    VEXA_TRY_COMPARE(slices, 5);
    VEXA_TRY_VERIFY(ranAfterMs >= 0);
    QVERIFY2(ranAfterMs >= 60, qPrintable(QString::number(ranAfterMs)));
    QCOMPARE(s.queued(), 0);
}

void TestSliceScheduler::queueingUnderAllocationFailureLosesNoWork()
{
    // Queueing on a scheduler at rest starts its timer, which allocates.
    // Each allocation of it made to fail in turn: schedule() says whether
    // the timer runs; the work stays queued either way, and runs, from the
    // event loop once anything starts the timer again. No failure throws.
    if (!failingalloc::available())
        QSKIP("no failing allocator in this build");
    long failures = 0;
    for (long k = 1;; ++k) {
        SliceScheduler s;
        int ran = 0;
        SliceClient c(
            nullptr,
            [&](const SliceBudget&) {
                ++ran;
                return false;
            },
            &s);
        SliceClient kick(
            nullptr, [](const SliceBudget&) { return false; }, &s);
        failingalloc::arm(k);
        bool queued = false;
        try {
            queued = c.schedule();
        } catch (...) {
            failingalloc::disarm();
            QFAIL(qPrintable(QStringLiteral("schedule() threw at allocation %1").arg(k)));
        }
        const bool failed = failingalloc::failed();
        failingalloc::disarm();
        QVERIFY(c.isScheduled());
        if (!failed) {
            QVERIFY(queued);
            VEXA_TRY_COMPARE(ran, 1);
            break;
        }
        ++failures;
        if (!queued) // told: the next schedule that gets the timer runs it
            QVERIFY(kick.schedule());
        VEXA_TRY_COMPARE(ran, 1);
        QVERIFY(!c.isScheduled());
    }
    qInfo("queueing a client at rest: %ld allocation(s) swept", failures);

    // Work due now queued while the timer waits for a delay: the timer is
    // started anew at zero, and when that fails the waiting one goes on and
    // runs both once the delay is over.
    long restarts = 0;
    for (long k = 1;; ++k) {
        SliceScheduler s;
        int ran = 0;
        SliceClient now(
            nullptr,
            [&](const SliceBudget&) {
                ++ran;
                return false;
            },
            &s);
        SliceClient later(
            nullptr,
            [&](const SliceBudget&) {
                ++ran;
                return false;
            },
            &s);
        QVERIFY(later.schedule(30));
        failingalloc::arm(k);
        const bool queued = now.schedule();
        const bool failed = failingalloc::failed();
        failingalloc::disarm();
        QCOMPARE(queued, !failed);
        VEXA_TRY_COMPARE(ran, 2);
        if (!failed)
            break;
        ++restarts;
    }
    qInfo("starting the timer anew: %ld allocation(s) swept", restarts);
}

QTEST_MAIN(TestSliceScheduler)
#include "tst_slicescheduler.moc"
