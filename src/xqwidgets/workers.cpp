#include "xqwidgets/workers.h"

#include "xqwidgets/memoryrule.h"

#include <QByteArray>
#include <QObject>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

namespace xqwidgets
{

// One job. The Workers owns it until it has ended; the reply posted to the
// receiver shares it, so that whichever lets go last does so on the
// receiver's thread, where the Workers lives too.
struct Workers::Record : std::enable_shared_from_this<Record> {
    std::function<void(const std::atomic<bool>&)> work;
    std::function<void(bool)> reply;
    QObject* receiver = nullptr;
    std::shared_ptr<std::atomic<bool>> stop;
    // Written by the job's thread before the reply is posted and `ended` set.
    bool ranOutOfMemory = false;
    // Under the mutex.
    bool ended = false;
};

struct Workers::Private {
    // A thread, running jobs until none waits. A thread of its own, not a
    // QThread: a QThread's system thread is detached and still runs for a
    // moment after QThread::wait() returns, where a join returns once it
    // has ended, so that no job's thread outlives what waited for it.
    struct Lane {
        std::thread thread;
        bool ended = false; // under the mutex
    };

    int atOnce;
    QByteArray name;
    // The thread that made the Workers, the only one to use it.
    pthread_t owner = pthread_self();
    std::mutex mutex;
    std::condition_variable changed;
    // Every job started and not yet let go of (see reap()).
    std::vector<std::shared_ptr<Record>> jobs;
    // Jobs no thread has taken yet.
    std::deque<Record*> waiting;
    std::list<Lane> lanes;
    int running = 0;
    // Jobs without a receiver that ran out of memory, for wait() to tell.
    int unreportedFailures = 0;

    void runLane(Lane* lane);
    void startLane();
    void reap(std::unique_lock<std::mutex>& lock);
    void checkThread(const char* what) const;
};

// In every build: on another thread, the jobs' bookkeeping would be shared
// without the owner knowing, and a reply or a job's captures could go on a
// thread that never expected them.
void Workers::Private::checkThread(const char* what) const
{
    if (Q_LIKELY(pthread_equal(owner, pthread_self())))
        return;
    std::fprintf(stderr,
                 "xqwidgets: the Workers \"%s\" %s on a thread that did not make it (the rules "
                 "are in workers.h)\n",
                 name.constData(), what);
    std::abort();
}

void Workers::Private::runLane(Lane* lane)
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!waiting.empty()) {
        Record* r = waiting.front();
        waiting.pop_front();
        lock.unlock();
        try {
            r->work(*r->stop);
        } catch (const std::bad_alloc&) {
            r->ranOutOfMemory = true;
        }
        if (r->receiver) {
            // A reply that cannot be posted is never delivered; the job is
            // let go of on the owner's thread all the same.
            laterOrGiveUp(r->receiver,
                          [job = r->shared_from_this()] { job->reply(job->ranOutOfMemory); });
        }
        lock.lock();
        r->ended = true;
        if (r->ranOutOfMemory && !r->receiver)
            ++unreportedFailures;
        changed.notify_all();
    }
    lane->ended = true;
    --running;
    changed.notify_all();
}

// Under the mutex.
void Workers::Private::startLane()
{
    lanes.emplace_back();
    Lane* lane = &lanes.back();
    // As top -H and debuggers show it: at most 15 bytes.
    char threadName[16] = {};
    qstrncpy(threadName, name.constData(), sizeof threadName);
    try {
        // It waits for the mutex, held here, before it looks at anything.
        lane->thread = std::thread([this, lane, threadName] {
            pthread_setname_np(pthread_self(), threadName);
            runLane(lane);
        });
    } catch (const std::system_error&) {
        // The system refused a thread.
        lanes.pop_back();
        throw std::bad_alloc();
    } catch (...) {
        lanes.pop_back();
        throw;
    }
    ++running;
}

// Joins the threads that ended and lets go of the jobs that did.
void Workers::Private::reap(std::unique_lock<std::mutex>& lock)
{
    std::list<Lane> ended;
    for (auto it = lanes.begin(); it != lanes.end();) {
        auto next = std::next(it);
        if (it->ended)
            ended.splice(ended.end(), lanes, it);
        it = next;
    }
    // Joined first, before anything here can fail: a thread not joined
    // would end the program as its lane goes.
    lock.unlock();
    for (Lane& lane : ended)
        lane.thread.join();
    lock.lock();
    std::vector<std::shared_ptr<Record>> done;
    // Room first: a job moved out before the room for the next one ran out
    // would leave a null among the jobs.
    done.reserve(jobs.size());
    for (std::shared_ptr<Record>& job : jobs) {
        if (job->ended)
            done.push_back(std::move(job));
    }
    jobs.erase(std::remove(jobs.begin(), jobs.end(), nullptr), jobs.end());
    lock.unlock();
    done.clear();
    lock.lock();
}

Workers::Workers(int atOnce, const char* name) : d(std::make_unique<Private>())
{
    d->atOnce = qMax(1, atOnce);
    d->name = name;
}

Workers::~Workers()
{
    d->checkThread("destroyed");
    stop();
    // No one waits for what a job would have said.
    tryOrGiveUp([&] { wait(); });
}

Workers::Job Workers::start(std::function<void(const std::atomic<bool>&)> work)
{
    return launch(std::move(work), nullptr, {});
}

Workers::Job Workers::launch(std::function<void(const std::atomic<bool>&)> work, QObject* receiver,
                             std::function<void(bool)> reply)
{
    d->checkThread("given a job");
    auto job = std::make_shared<Record>();
    job->work = std::move(work);
    job->reply = std::move(reply);
    job->receiver = receiver;
    job->stop = std::make_shared<std::atomic<bool>>(false);
    std::unique_lock<std::mutex> lock(d->mutex);
    d->reap(lock);
    d->jobs.push_back(job);
    try {
        d->waiting.push_back(job.get());
    } catch (...) {
        d->jobs.pop_back();
        throw;
    }
    try {
        if (d->running < d->atOnce)
            d->startLane();
    } catch (...) {
        // A thread under way takes the job in its turn; with none, it is
        // not started.
        if (d->running == 0) {
            d->waiting.pop_back();
            d->jobs.pop_back();
            throw;
        }
    }
    return Job(job->stop);
}

void Workers::stop()
{
    d->checkThread("stopped");
    const std::lock_guard<std::mutex> lock(d->mutex);
    for (const std::shared_ptr<Record>& job : d->jobs)
        job->stop->store(true);
}

bool Workers::wait(std::chrono::milliseconds timeout)
{
    d->checkThread("waited for");
    std::unique_lock<std::mutex> lock(d->mutex);
    const auto idle = [this] { return d->running == 0 && d->waiting.empty(); };
    if (timeout == std::chrono::milliseconds::max())
        d->changed.wait(lock, idle);
    else if (!d->changed.wait_for(lock, timeout, idle))
        return false;
    d->reap(lock);
    if (std::exchange(d->unreportedFailures, 0) > 0)
        throw std::bad_alloc();
    return true;
}

void runAside(const std::function<void(const std::atomic<bool>&)>& work,
              const std::function<bool()>& wait, int intervalMs)
{
    Workers aside(1, "aside");
    Workers::Job job = aside.start(work);
    while (!aside.wait(std::chrono::milliseconds(intervalMs))) {
        if (!job.isStopped() && wait && !wait())
            job.stop();
    }
}

} // namespace xqwidgets
