#ifndef XQWIDGETS_SLICESCHEDULER_H
#define XQWIDGETS_SLICESCHEDULER_H

// Work that the GUI thread does a slice at a time runs here, under one
// bound: each turn of the event loop that runs such work runs it for one
// budget of wall time at most (kTurnBudgetNs), however many pieces of work
// are due. With a budget and a timer of each piece's own, the pieces due in
// one turn ran back to back and their budgets added up. Its clients:
// - the colouring's idle work: the context passes a load or an edit owes
//   and the colours of a long line (xqeditor/textdoc.cpp), and, as readers
//   (below), the paints that colour the lines they show;
// - the count of a wrapped text's rows (xqeditor/textview.cpp);
// - in the application: the quiet start of a long find (a delay before its
//   box shows), the tags panel's hold of a big text, a step of lines at a
//   time, and the tags view's merge of a symbol tree, with the layout of
//   its rows at the merge's end.
//
// How a turn goes: the scheduler's timer fires; the clients due then run
// one after another, each at most once, in the order they were queued, each
// with what is left of the turn's budget; a client whose slice leaves work
// goes to the back of the queue, so the next turn starts with the one that
// waited longest. None starves: a client that waits is at most as many
// turns from its slice as there are clients before it. A client whose turn
// comes once the budget is spent (the turn's first took all of it) waits
// for the next turn.
//
// The overrun, the one rule of a slice's length: a slice looks at its
// SliceBudget between steps of its own and ends after the first step that
// finds it spent (at least one step, so that it makes headway however slow
// the clock). A turn so lasts its budget and the one step its last slice
// takes past it, and no client runs past its budget by a margin of its
// own. A client keeps its steps short (a bounded piece of work, memory it
// touches first included); a step it cannot cut (Qt's layout of a whole
// tree of rows) is one step, and its turn lasts that much longer.
//
// Readers that cannot wait for idle time (a paint that colours the lines it
// shows) take readerBudget(): a share of the same bound, so that a key and
// its repaint carry a known amount of this work.
//
// Life cycle of a client's work:
// - the client goes (its destructor runs) or its owner is deleted: its work
//   is dropped and never runs, even when the turn that was to run it has
//   started. Nothing is waited for at quit: the pending work of every
//   client goes with the event loop;
// - cancel() (a Stop) drops what was queued; the owner keeps or clears the
//   state its work would have gone on from;
// - memory: schedule() allocates only when it has to start the timer, which
//   registers with the event dispatcher. When that fails it returns false
//   and the client stays queued: a timer that ran goes on (it is replaced
//   only once its successor is registered), and a scheduler at rest runs
//   the work at the next turn anyone gets; the owner says so or gives the
//   work up (each client's header tells which). A slice that throws
//   std::bad_alloc ends there: the client leaves the queue, its `failed`
//   handler (if any) is called, and the turn goes on with the next client.
//   Nothing thrown by a slice reaches the event loop as std::bad_alloc.
//
// Used from the thread that made the scheduler only (the GUI thread's is
// gui()).

#include <QtGlobal>

#include <QPointer>

#include <functional>

class QObject;

namespace xqwidgets
{

class SliceScheduler;

// The time a slice may still take: until the turn's deadline, on the
// scheduler's clock.
class SliceBudget
{
public:
    SliceBudget(const SliceScheduler* scheduler, qint64 deadlineNs)
        : m_scheduler(scheduler), m_deadline(deadlineNs)
    {
    }
    // Nanoseconds left (zero or less once spent).
    qint64 leftNs() const;
    bool spent() const { return leftNs() <= 0; }
    qint64 deadlineNs() const { return m_deadline; }

private:
    const SliceScheduler* m_scheduler;
    qint64 m_deadline;
};

class SliceClient;

class SliceScheduler
{
public:
    // Nanoseconds on a monotonic clock (for tests: one they move by hand).
    using Clock = qint64 (*)();

    // The one budget of a turn, and the share of it a reader takes: a key
    // typed on a line still being coloured pays at most one turn and one
    // share on top of its own work (under 5 ms of the GUI thread at the end
    // of a 30 MB line).
    static constexpr qint64 kTurnBudgetNs = 1'000'000;
    static constexpr qint64 kReaderBudgetNs = 500'000;

    explicit SliceScheduler(Clock clock = nullptr);
    ~SliceScheduler();
    SliceScheduler(const SliceScheduler&) = delete;
    SliceScheduler& operator=(const SliceScheduler&) = delete;

    // The GUI thread's, made at its first use and never destroyed (work may
    // be queued by objects that outlive static destruction's order).
    static SliceScheduler& gui();

    qint64 now() const;
    void setClock(Clock clock);
    // For tests and benches: the bound of a turn and of a reader's share.
    void setTurnBudgetNs(qint64 ns);
    qint64 turnBudgetNs() const { return m_turnNs; }
    void setReaderBudgetNs(qint64 ns);

    // The budget of a reader that colours what it shows now: inside a turn
    // what is left of it, inside a ReaderShare its deadline, else a
    // reader's share from now.
    SliceBudget readerBudget() const;

    // While one lives, the readers share one reader's share from its
    // making: the rows of a paint together carry that much of the work.
    class ReaderShare
    {
    public:
        explicit ReaderShare(SliceScheduler& s);
        ~ReaderShare();
        ReaderShare(const ReaderShare&) = delete;
        ReaderShare& operator=(const ReaderShare&) = delete;

    private:
        SliceScheduler& m_s;
        qint64 m_outer;
    };

    // One turn, now (the timer calls it; tests may too). Returns whether
    // work is still queued.
    bool runTurn();
    // Queued clients, due or waiting for their delay.
    int queued() const;
    // Slices that threw std::bad_alloc so far.
    int failures() const { return m_failures; }
    // Whether a turn is running.
    bool inTurn() const { return m_turnDeadline >= 0; }
    // For tests that count what the turns allocate: the object whose timer
    // events run them (made now if need be).
    QObject* timerObject();
    // For benches that time each slice: called on this thread as each slice
    // begins, with its client's owner (null for a client without one), and
    // as it ends (`ended`, with null: the owner may be gone). None by
    // default.
    using SliceWatch = void (*)(const QObject* owner, bool ended);
    void setSliceWatch(SliceWatch watch) { m_watch = watch; }

private:
    friend class SliceClient;
    class Timer;

    bool enqueue(SliceClient* c, qint64 dueNs);
    void unlink(SliceClient* c);
    bool startTimer();

    Clock m_clock;
    qint64 m_turnNs = kTurnBudgetNs;
    qint64 m_readerNs = kReaderBudgetNs;
    qint64 m_turnDeadline = -1;
    qint64 m_readerDeadline = -1;
    SliceClient* m_head = nullptr;
    SliceClient* m_tail = nullptr;
    SliceClient* m_running = nullptr;
    Timer* m_timer = nullptr;
    int m_failures = 0;
    SliceWatch m_watch = nullptr;
};

// A piece of sliced work. `work` runs one slice, ending as the overrun
// above says, and returns whether work is left, which queues it again.
// `owner`, when given, guards it: once the owner is deleted the work never
// runs again. Making a client allocates; queueing it does not (see above).
class SliceClient
{
public:
    using Work = std::function<bool(const SliceBudget&)>;

    SliceClient(QObject* owner, Work work, SliceScheduler* scheduler = nullptr);
    ~SliceClient();
    SliceClient(const SliceClient&) = delete;
    SliceClient& operator=(const SliceClient&) = delete;

    // Called (outside the slice, which has ended) when a slice threw
    // std::bad_alloc: the work is no longer queued.
    void setFailedHandler(std::function<void()> failed) { m_failed = std::move(failed); }

    // Queues the work for a turn `delayMs` from now at the earliest. Work
    // already queued keeps its place and its time (asked for while a delay
    // runs, it waits for the delay). Returns false when the timer could not
    // be started for want of memory: the work stays queued (see above).
    bool schedule(int delayMs = 0);
    // Drops the queued work (a Stop, or a text replaced).
    void cancel();
    bool isScheduled() const { return m_queued; }
    SliceScheduler* scheduler() const { return m_scheduler; }

private:
    friend class SliceScheduler;

    SliceScheduler* m_scheduler;
    QPointer<QObject> m_owner;
    bool m_guarded;
    Work m_work;
    std::function<void()> m_failed;
    SliceClient* m_prev = nullptr;
    SliceClient* m_next = nullptr;
    qint64 m_due = 0;
    quint64 m_round = 0;
    bool m_queued = false;
};

} // namespace xqwidgets

#endif
