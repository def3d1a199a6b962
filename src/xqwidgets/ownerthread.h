#ifndef XQWIDGETS_OWNERTHREAD_H
#define XQWIDGETS_OWNERTHREAD_H

// The check of the thread rule of storage that takes no lock: the lines'
// storage and the pools behind it (the table at the head of
// xqeditor/textline.h). Where XQWIDGETS_THREAD_CHECKS is set (Debug builds,
// and so the sanitizer builds, unless told otherwise), a count or a pool
// changed on another thread than the one that made the first such change
// (the GUI thread) ends the program with a message naming what was changed,
// where the fault is, instead of heap damage far from it; elsewhere the
// check compiles to nothing.

#ifndef XQWIDGETS_THREAD_CHECKS
#ifdef NDEBUG
#define XQWIDGETS_THREAD_CHECKS 0
#else
#define XQWIDGETS_THREAD_CHECKS 1
#endif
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
