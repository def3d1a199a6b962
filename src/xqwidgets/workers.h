#ifndef XQWIDGETS_WORKERS_H
#define XQWIDGETS_WORKERS_H

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace xqwidgets
{

// Work off the GUI thread, done one way throughout the program: whatever
// would stall the window (a match that may take minutes, joining a text of
// hundreds of megabytes, running ctags, freeing a tree of a million nodes)
// is a job of a Workers that its owner keeps, and is used from the thread
// that made it: a Workers started, stopped, waited for or destroyed on
// another thread ends the program there, naming it, in every build (its
// jobs and their replies assume the one thread).
//
// Where a job runs: on a thread of the Workers, at most `atOnce` of them at
// a time (later jobs wait their turn, in order). A thread ends as soon as no
// job waits for it: no idle thread stays behind, so the threads of the
// process are the work under way.
// How it is stopped: a job is handed a flag, set by stop(), by its Job's
// stop() and when the Workers goes; it looks at the flag at least every few
// tens of milliseconds and returns soon after it is set. Nothing ends a job
// from outside. The jobs of the program, and what each does once stopped:
// - a find's match decided aside (runAside from texteditorfind.cpp and the
//   search in files): the engine looks at the flag between steps of its
//   matchers and returns Stopped;
// - a find's matchers (PatternEngine::matchFully, patternengine.cpp) look at
//   their race in its place: the find's flag and whether another way has
//   decided, which the find sets before its Workers stops, so that none
//   outlives the find; a plain try between two looks is bounded in
//   processor time (kLongestTryNs);
// - a ctags run (ctagsparser.cpp): looks between the pieces of the text it
//   writes and while ctags runs, then kills ctags's process group and
//   removes its file; reading what ctags wrote into a tree, once ctags has
//   ended, is bounded by that output;
// - the tags copier (tagspaneltrees.cpp): looks between the pieces of the
//   text it joins and hashes, and hands back nothing;
// - freeing a tree of tags (parser.cpp): bounded by the tree (tens of
//   milliseconds for hundreds of thousands of nodes) and never stopped, as
//   its memory is to go back.
// How its result comes back: a job started with a receiver (a QObject that
// outlives the Workers) hands its result to `done`, which is called on the
// receiver's thread through its event loop. A job started without one
// writes into what its starter keeps, which the starter reads once wait()
// has returned.
// How its failure comes back (the memory rule, xqwidgets/memoryrule.h): a
// job that cannot get memory (std::bad_alloc) ends there, and the code that
// asked for it reports it as it reports its own: `failed` is called in place
// of `done`, or wait() throws std::bad_alloc on the waiting thread. A thread
// that cannot be started is memory that could not be had: start() throws
// std::bad_alloc. Any other exception is a fault and ends the program, as
// it would on the GUI thread.
// At quit, or whenever its owner goes: the destructor stops the jobs and
// waits for them (each ends soon after its flag is set), so no job outlives
// what it was given and none runs while the program ends. A reply not yet
// delivered goes with its receiver.
//
// What a job may touch:
// - what it captured by value: the job (its work, done and failed, with
//   everything they captured) is destroyed on the thread that started it,
//   never on its own, so it may carry a hold on a text to read;
// - data its starter keeps alive and unchanged until the job has ended
//   (the starter waits for it, or the Workers does as it goes);
// - atomics, and Qt's implicitly shared values (QString, QByteArray): their
//   counts are atomic, and a write to a shared one copies first;
// - the characters of texts held for it (TextLine::Snapshot,
//   TextLine::HeldTexts), to read.
// Never: widgets or other objects of the GUI thread (a result goes back
// through `done`), nor the storage of the editing component's lines: a job
// neither makes nor frees a line, nor takes or lets go of a hold on a text
// (the table at the head of xqeditor/textline.h; every build checks it).
class Workers
{
public:
    // A job as its starter sees it.
    class Job
    {
    public:
        Job() = default;
        // Sets the job's flag; true when this call set it.
        bool stop() { return m_stop && !m_stop->exchange(true); }
        bool isStopped() const { return m_stop && m_stop->load(); }

    private:
        friend class Workers;
        explicit Job(std::shared_ptr<std::atomic<bool>> stop) : m_stop(std::move(stop)) {}
        std::shared_ptr<std::atomic<bool>> m_stop;
    };

    // `name` names the threads (as top -H and debuggers show them).
    explicit Workers(int atOnce = 1, const char* name = "worker");
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Runs `work(stop)` on a thread of this; what it makes, it writes where
    // its starter reads it after wait().
    Job start(std::function<void(const std::atomic<bool>& stop)> work);

    // Runs `work(stop)` on a thread of this, then on the receiver's thread
    // calls `done` with what it returned (`done()` for a work that returns
    // nothing), or `failed()` when it ran out of memory.
    template <class Work, class Done, class Failed>
    Job start(QObject* receiver, Work work, Done done, Failed failed);

    // Sets the flag of every job not yet ended.
    void stop();
    // Returns true once every job has ended, its thread too; false when
    // `timeout` passed first. Throws std::bad_alloc when a job started
    // without a receiver ran out of memory since the last wait.
    bool wait(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

private:
    struct Record;
    struct Private;
    Job launch(std::function<void(const std::atomic<bool>&)> work, QObject* receiver,
               std::function<void(bool ranOutOfMemory)> reply);
    std::unique_ptr<Private> d;
};

template <class Work, class Done, class Failed>
Workers::Job Workers::start(QObject* receiver, Work work, Done done, Failed failed)
{
    using Result = std::invoke_result_t<Work&, const std::atomic<bool>&>;
    if constexpr (std::is_void_v<Result>) {
        return launch(std::move(work), receiver,
                      [done = std::move(done), failed = std::move(failed)](bool ranOut) mutable {
                          ranOut ? failed() : done();
                      });
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        return launch(
            [work = std::move(work), result](const std::atomic<bool>& stop) mutable {
                result->emplace(work(stop));
            },
            receiver,
            [done = std::move(done), failed = std::move(failed), result](bool ranOut) mutable {
                if (ranOut)
                    failed();
                else
                    done(std::move(**result));
            });
    }
}

// Runs `work(stop)` on a thread of its own while the calling thread calls
// `wait` about every `intervalMs` milliseconds (it may run the event loop
// there); `wait` returning false stops the work, and is not called again.
// Returns once the work has ended; throws std::bad_alloc when it ran out of
// memory.
void runAside(const std::function<void(const std::atomic<bool>& stop)>& work,
              const std::function<bool()>& wait, int intervalMs = 10);

} // namespace xqwidgets

#endif
