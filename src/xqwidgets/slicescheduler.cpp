#include "xqwidgets/slicescheduler.h"

#include "xqwidgets/memoryrule.h"

#include <QBasicTimer>
#include <QObject>
#include <QTimerEvent>

#include <climits>
#include <new>
#include <time.h>

namespace xqwidgets
{

namespace
{

qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

// The one timer of the scheduler. While work is due it stays started at an
// interval of zero, firing once a turn of the event loop, so that a turn
// that leaves work registers nothing again (registering allocates); it is
// started anew only to wait for a delay, or when work comes after a rest.
class SliceScheduler::Timer : public QObject
{
public:
    explicit Timer(SliceScheduler* s) : m_s(s) {}

    bool isActive() const { return m_timer.isActive(); }
    // Started at zero: it fires every turn.
    bool everyTurn() const { return m_everyTurn; }
    // The time it fires at, on the scheduler's clock, when started for a delay.
    qint64 due() const { return m_due; }

    // Registers the new timer before the old one goes: when registering
    // fails for want of memory (it throws) a timer that ran goes on, and
    // its next turn tries again.
    void start(qint64 dueNs, qint64 nowNs)
    {
        const qint64 ms = dueNs > nowNs ? (dueNs - nowNs + 999'999) / 1'000'000 : 0;
        QBasicTimer fresh;
        fresh.start(int(qMin<qint64>(ms, INT_MAX)), Qt::PreciseTimer, this);
        // The dispatcher may also fail without throwing: no timer then.
        if (!fresh.isActive())
            throw std::bad_alloc();
        m_timer.swap(fresh); // the old one stops as `fresh` goes
        m_everyTurn = ms == 0;
        m_due = dueNs;
    }
    void stop() { m_timer.stop(); }

protected:
    void timerEvent(QTimerEvent* e) override
    {
        if (e->timerId() != m_timer.timerId()) {
            QObject::timerEvent(e);
            return;
        }
        m_s->runTurn();
    }

private:
    SliceScheduler* m_s;
    QBasicTimer m_timer;
    qint64 m_due = 0;
    bool m_everyTurn = false;
};

qint64 SliceBudget::leftNs() const
{
    return m_deadline - m_scheduler->now();
}

SliceScheduler::SliceScheduler(Clock clock) : m_clock(clock) {}

SliceScheduler::~SliceScheduler()
{
    while (m_head)
        unlink(m_head);
    delete m_timer;
}

SliceScheduler& SliceScheduler::gui()
{
    static SliceScheduler* s = new SliceScheduler;
    return *s;
}

qint64 SliceScheduler::now() const
{
    return m_clock ? m_clock() : monotonicNs();
}

void SliceScheduler::setClock(Clock clock)
{
    // The work queued keeps the time it has left to wait, on the new clock.
    const qint64 before = now();
    m_clock = clock;
    const qint64 after = now();
    for (SliceClient* c = m_head; c; c = c->m_next)
        c->m_due = after + qMax<qint64>(c->m_due - before, 0);
    if (m_timer && m_timer->isActive()) {
        tryOrGiveUp([&] {
            m_timer->stop();
            startTimer();
        });
    }
}

void SliceScheduler::setTurnBudgetNs(qint64 ns)
{
    m_turnNs = qMax<qint64>(ns, 0);
}

void SliceScheduler::setReaderBudgetNs(qint64 ns)
{
    m_readerNs = qMax<qint64>(ns, 0);
}

SliceBudget SliceScheduler::readerBudget() const
{
    if (inTurn())
        return SliceBudget(this, m_turnDeadline);
    if (m_readerDeadline >= 0)
        return SliceBudget(this, m_readerDeadline);
    return SliceBudget(this, now() + m_readerNs);
}

SliceScheduler::ReaderShare::ReaderShare(SliceScheduler& s) : m_s(s), m_outer(s.m_readerDeadline)
{
    if (m_outer < 0)
        s.m_readerDeadline = s.now() + s.m_readerNs;
}

SliceScheduler::ReaderShare::~ReaderShare()
{
    m_s.m_readerDeadline = m_outer;
}

QObject* SliceScheduler::timerObject()
{
    if (!m_timer)
        m_timer = new Timer(this);
    return m_timer;
}

int SliceScheduler::queued() const
{
    int n = 0;
    for (const SliceClient* c = m_head; c; c = c->m_next)
        ++n;
    return n;
}

bool SliceScheduler::enqueue(SliceClient* c, qint64 dueNs)
{
    if (!c->m_queued) {
        c->m_due = dueNs;
        c->m_prev = m_tail;
        c->m_next = nullptr;
        (m_tail ? m_tail->m_next : m_head) = c;
        m_tail = c;
        c->m_queued = true;
    }
    // Inside a turn the timer is seen to at its end.
    if (inTurn())
        return true;
    try {
        return startTimer();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void SliceScheduler::unlink(SliceClient* c)
{
    if (!c->m_queued)
        return;
    (c->m_prev ? c->m_prev->m_next : m_head) = c->m_next;
    (c->m_next ? c->m_next->m_prev : m_tail) = c->m_prev;
    c->m_prev = c->m_next = nullptr;
    c->m_queued = false;
}

bool SliceScheduler::startTimer()
{
    if (!m_head) {
        if (m_timer)
            m_timer->stop();
        return true;
    }
    qint64 due = m_head->m_due;
    for (const SliceClient* c = m_head->m_next; c; c = c->m_next)
        due = qMin(due, c->m_due);
    const qint64 t = now();
    if (!m_timer)
        m_timer = new Timer(this);
    // A timer that fires by then needs nothing; one that fires every turn
    // while the work waits for its delay is made to wait too.
    if (m_timer->isActive() &&
        (due <= t ? m_timer->everyTurn() : !m_timer->everyTurn() && m_timer->due() <= due))
        return true;
    m_timer->start(due, t);
    return true;
}

bool SliceScheduler::runTurn()
{
    if (inTurn() || !m_head)
        return m_head != nullptr; // not inside a slice's own event loop
    const qint64 start = now();
    m_turnDeadline = start + m_turnNs;
    // Each client due at the turn's start runs at most once: those queued
    // again go to the back and are marked by the round they ran in.
    static quint64 s_round = 0;
    const quint64 round = ++s_round;
    bool first = true;
    for (;;) {
        SliceClient* c = m_head;
        while (c && (c->m_round == round || c->m_due > start))
            c = c->m_next;
        if (!c)
            break;
        if (!first && now() >= m_turnDeadline)
            break;
        first = false;
        c->m_round = round;
        unlink(c);
        if (c->m_guarded && !c->m_owner)
            continue; // its owner went: dropped unrun
        m_running = c;
        bool more = false;
        bool failed = false;
        if (m_watch)
            m_watch(c->m_owner, false);
        try {
            more = c->m_work(SliceBudget(this, m_turnDeadline));
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        if (m_watch)
            m_watch(nullptr, true);
        if (m_running != c)
            continue; // the client went during its slice
        m_running = nullptr;
        if (failed) {
            ++m_failures;
            unlink(c); // had it queued itself again before it failed
            if (c->m_failed) {
                tryOrGiveUp([&] { c->m_failed(); });
            }
            continue;
        }
        if (more && !(c->m_guarded && !c->m_owner))
            enqueue(c, start);
    }
    m_turnDeadline = -1;
    // The timer, already started at zero while work is due, is registered
    // again only to wait for a delay or to stop: when that fails the work
    // stays queued for the next turn anyone asks for.
    tryOrGiveUp([&] { startTimer(); });
    return m_head != nullptr;
}

SliceClient::SliceClient(QObject* owner, Work work, SliceScheduler* scheduler)
    : m_scheduler(scheduler ? scheduler : &SliceScheduler::gui()), m_owner(owner),
      m_guarded(owner != nullptr), m_work(std::move(work))
{
}

SliceClient::~SliceClient()
{
    cancel();
}

bool SliceClient::schedule(int delayMs)
{
    const qint64 delay = qint64(qMax(delayMs, 0)) * 1'000'000;
    return m_scheduler->enqueue(this, m_scheduler->now() + delay);
}

void SliceClient::cancel()
{
    if (m_scheduler->m_running == this)
        m_scheduler->m_running = nullptr;
    m_scheduler->unlink(this);
}

} // namespace xqwidgets
