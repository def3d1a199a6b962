#ifndef XQWIDGETS_OWNERTHREAD_H
#define XQWIDGETS_OWNERTHREAD_H

// The check of the thread rule of storage that takes no lock: the lines'
// storage and the pools behind it (the table at the head of
// xqeditor/textline.h). A count or a pool changed on another thread than the
// one that made the first such change (the GUI thread) ends the program with
// a message naming what was changed, where the fault is, instead of heap
// damage far from it. It is on in every build, the one users run and the
// one CI tests included: the likely mistake (a hold let go of on a worker)
// would otherwise pass those tests and damage users' heaps. It costs a
// comparison of thread ids where a count or a pool changes: about 1% of the
// instructions of a load, less for an edit (bench/bench_threadchecks.cpp
// measures it); XQWIDGETS_THREAD_CHECKS=0 compiles it out, for that
// comparison only.

#ifndef XQWIDGETS_THREAD_CHECKS
#define XQWIDGETS_THREAD_CHECKS 1
#endif

#if XQWIDGETS_THREAD_CHECKS
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#endif

namespace xqwidgets
{

#if XQWIDGETS_THREAD_CHECKS
[[noreturn]] inline void ownerThreadBroken(const char* what)
{
    std::fprintf(stderr,
                 "xqwidgets: %s on a thread that does not own it (the thread rules are at the "
                 "head of xqeditor/textline.h)\n",
                 what);
    std::abort();
}

// The calling thread, named by its thread pointer where the compiler reads
// that in one instruction: a call of pthread_self() and the guard of a
// local static tripled what the check costs a load (3.2% of its
// instructions against 1.2%).
#ifdef __has_builtin
#if __has_builtin(__builtin_thread_pointer)
#define XQWIDGETS_THREAD_POINTER 1
#endif
#endif
inline const void* currentThreadId()
{
#ifdef XQWIDGETS_THREAD_POINTER
    return __builtin_thread_pointer();
#else
    return reinterpret_cast<const void*>(pthread_self());
#endif
}

// The owner: the thread that made the first change.
inline std::atomic<const void*> ownerThreadId{nullptr};

// The first check, which takes the calling thread as the owner, or a
// broken rule.
[[gnu::noinline]] inline void checkOwnerThreadSlowly(const void* self, const char* what)
{
    const void* owner = nullptr;
    if (!ownerThreadId.compare_exchange_strong(owner, self) && owner != self)
        ownerThreadBroken(what);
}

inline void checkOwnerThread(const char* what)
{
    const void* self = currentThreadId();
    if (Q_UNLIKELY(self != ownerThreadId.load(std::memory_order_relaxed)))
        checkOwnerThreadSlowly(self, what);
}
#else
inline void checkOwnerThread(const char*) {}
#endif

} // namespace xqwidgets

#endif
