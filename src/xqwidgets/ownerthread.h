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
// comparison of thread ids where a count or a pool changes
// (bench/bench_threadchecks.cpp measures it); XQWIDGETS_THREAD_CHECKS=0
// compiles it out, for that comparison only.

#ifndef XQWIDGETS_THREAD_CHECKS
#define XQWIDGETS_THREAD_CHECKS 1
#endif

#if XQWIDGETS_THREAD_CHECKS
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

inline void checkOwnerThread(const char* what)
{
    static const pthread_t owner = pthread_self();
    if (!pthread_equal(owner, pthread_self()))
        ownerThreadBroken(what);
}
#else
inline void checkOwnerThread(const char*) {}
#endif

} // namespace xqwidgets

#endif
