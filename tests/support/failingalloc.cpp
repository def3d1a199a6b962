#include "failingalloc.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <new>
#include <pthread.h>
#include <unwind.h>

// A sanitizer that watches memory or threads brings an allocator of its own,
// which must stay in place: one taken over here would serve the allocations
// the sanitizer makes while it starts, before it can. GCC says so by a
// macro, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FAILINGALLOC_BESIDE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define FAILINGALLOC_BESIDE_SANITIZER 1
#endif
#endif

#if defined(FAILINGALLOC_BESIDE_SANITIZER)

namespace failingalloc
{
bool available()
{
    return false;
}
void arm(long, bool) {}
void setCounting(bool) {}
bool counting()
{
    return false;
}
long disarm()
{
    return 0;
}
bool failed()
{
    return false;
}
void printFailedStack() {}
} // namespace failingalloc

#else

// glibc's own allocator, which the replacements below call: defining
// malloc, free, calloc and realloc in the program replaces them for every
// library of the process.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

// The functions of the allocator below lie in a section of their own, so
// that a stack walk can step over them.
#define HOOK __attribute__((section("failingalloc_text"), noinline))
extern "C" char __start_failingalloc_text[];
extern "C" char __stop_failingalloc_text[];

namespace
{

// Written by the armed thread only; read by every allocation.
std::atomic<bool> g_counting{false};
pthread_t g_thread;
long g_count = 0;
long g_failAt = 0;
bool g_failed = false;
// The stack of the allocation that failed.
void* g_stack[64];
int g_depth = 0;
// A stack walk of the armed thread is under way (it may allocate).
bool g_walking = false;

// Whose code a return address is in: this program's own; a library that
// only serves it (Qt Core's strings, containers and events, the C and C++
// runtimes, the expression library), which a walk looks past to its
// caller; or another library (Qt's graphical ones, fonts, the platform).
enum class Owner { Own, Serving, Other };
struct Range {
    uintptr_t from;
    uintptr_t to;
    Owner owner;
};
Range g_ranges[128];
int g_rangeCount = 0;

Owner ownerOfLibrary(const char* name)
{
    if (!name || !*name)
        return Owner::Own;
    static const char* const serving[] = {"libQt6Core.so", "libc.so",       "libstdc++.so",
                                          "libgcc_s.so",   "libm.so",       "ld-linux",
                                          "libpcre2-",     "libpthread.so", "libdl.so"};
    for (const char* s : serving) {
        if (std::strstr(name, s))
            return Owner::Serving;
    }
    return Owner::Other;
}

int addRanges(dl_phdr_info* info, size_t, void*)
{
    const Owner owner = ownerOfLibrary(info->dlpi_name);
    for (int i = 0; i < info->dlpi_phnum && g_rangeCount < 128; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type == PT_LOAD && (h.p_flags & PF_X)) {
            const uintptr_t from = info->dlpi_addr + h.p_vaddr;
            g_ranges[g_rangeCount++] = {from, from + h.p_memsz, owner};
        }
    }
    return 0;
}

Owner ownerOf(uintptr_t address)
{
    for (int i = 0; i < g_rangeCount; ++i) {
        if (address >= g_ranges[i].from && address < g_ranges[i].to)
            return g_ranges[i].owner;
    }
    return Owner::Other;
}

// Qt Core keeps state of its own too: a connection half made when its
// memory ran out is left in the object's lists, which Qt reads again later;
// a thread object whose private parts cannot all be had crashes in its own
// destructor; the lock file of a settings file's sync, made but not filled
// in, makes every later sync of the process wait on it, and its destructor
// allocates and cannot throw; a persistent model index (a view's current
// entry) that cannot get its data keeps a pointer to the data it let go,
// and one that can goes into its model's table of them by an insert that
// is noexcept, so that a failure there ends the process whoever asked; an
// XML stream reader's constructor (and its private part's, which it calls)
// fills a table of the predefined entities by the same noexcept insert.
// Allocations under these are Qt's, not the program's: a failure there
// still ends the program, which no sweep can help, and leaving them to Qt
// lets the sweep reach the rest of every command that reads XML.
bool lookUpQtOwnState(uintptr_t address)
{
    static const char* const functions[] = {"_ZN9QLockFile",
                                            "_ZNK9QLockFile",
                                            "_ZN16QLockFilePrivate",
                                            "_ZNK16QLockFilePrivate",
                                            "_ZN7QObject7connect",
                                            "_ZN7QObject11connectImpl",
                                            "_ZN14QObjectPrivate10connectImpl",
                                            "_ZN14QObjectPrivate13addConnection",
                                            "_ZN7QObject10disconnect",
                                            "_ZN7QThreadC",
                                            "_ZN7QThread16createThreadImpl",
                                            "_ZN21QPersistentModelIndex",
                                            "_ZN16QXmlStreamReaderC"};
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_sname)
        return false;
    for (const char* f : functions) {
        if (std::strncmp(info.dli_sname, f, std::strlen(f)) == 0)
            return true;
    }
    return false;
}

// The same, remembered by address: a symbol lookup is slow, and the calls
// from Qt Core that allocate are few.
bool inQtOwnState(uintptr_t address)
{
    struct Entry {
        uintptr_t address;
        bool own;
    };
    static Entry cache[8192];
    for (size_t i = (address >> 4) % 8192, probes = 0; probes < 8192;
         i = (i + 1) % 8192, ++probes) {
        if (cache[i].address == address)
            return cache[i].own;
        if (cache[i].address == 0) {
            cache[i] = {address, lookUpQtOwnState(address)};
            return cache[i].own;
        }
    }
    return lookUpQtOwnState(address);
}

// Whether this program asked for the allocation under way: the first code
// on its stack past the allocator and the serving libraries is its own.
// Allocations Qt's graphical libraries make for their own state (regions,
// fonts, accessibility, a widget's own members) are Qt's to handle, and not
// every one of them leaves Qt sound when it fails: they never fail here.
// One frame of the walk: stops at the first frame that decides.
_Unwind_Reason_Code judgeFrame(_Unwind_Context* context, void* out)
{
    auto* verdict = static_cast<int*>(out);
    const uintptr_t a = _Unwind_GetIP(context);
    if (a >= uintptr_t(__start_failingalloc_text) && a < uintptr_t(__stop_failingalloc_text))
        return _URC_NO_REASON;
    switch (ownerOf(a)) {
    case Owner::Own:
        *verdict = 1;
        return _URC_END_OF_STACK;
    case Owner::Serving:
        if (!inQtOwnState(a))
            return _URC_NO_REASON;
        [[fallthrough]];
    case Owner::Other:
        *verdict = 0;
        return _URC_END_OF_STACK;
    }
    return _URC_NO_REASON;
}

HOOK bool askedByProgram()
{
    int verdict = 0;
    g_walking = true;
    _Unwind_Backtrace(judgeFrame, &verdict);
    g_walking = false;
    return verdict == 1;
}

// Counts an allocation of the armed thread that the program asked for;
// true when it is the one to fail.
HOOK bool failHere()
{
    if (!g_counting.load(std::memory_order_relaxed) || !pthread_equal(pthread_self(), g_thread) ||
        g_walking || !askedByProgram())
        return false;
    if (++g_count != g_failAt)
        return false;
    g_failed = true;
    g_depth = backtrace(g_stack, 64);
    return true;
}

HOOK void* allocate(size_t size)
{
    if (failHere()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

HOOK void* allocateAligned(size_t alignment, size_t size)
{
    if (failHere()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

HOOK void* newOrThrow(size_t size)
{
    void* p = allocate(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

HOOK void* newAlignedOrThrow(size_t size, std::align_val_t alignment)
{
    void* p = allocateAligned(size_t(alignment), size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

namespace failingalloc
{

bool available()
{
    return true;
}

void arm(long k, bool counting)
{
    // The unwinder loads itself on its first use, which allocates; the
    // libraries are all loaded by the time a command runs.
    static const bool ready = (g_depth = backtrace(g_stack, 64), true);
    (void)ready;
    g_rangeCount = 0;
    dl_iterate_phdr(addRanges, nullptr);
    g_thread = pthread_self();
    g_count = 0;
    g_failAt = k;
    g_failed = false;
    g_counting.store(counting, std::memory_order_relaxed);
}

void setCounting(bool on)
{
    g_counting.store(on, std::memory_order_relaxed);
}

bool counting()
{
    return g_counting.load(std::memory_order_relaxed);
}

long disarm()
{
    g_counting.store(false, std::memory_order_relaxed);
    g_failAt = 0;
    return g_count;
}

bool failed()
{
    return g_failed;
}

void printFailedStack()
{
    if (g_failed)
        backtrace_symbols_fd(g_stack, g_depth, 2);
}

} // namespace failingalloc

extern "C" {

HOOK void* malloc(size_t size)
{
    return allocate(size);
}

void free(void* p)
{
    __libc_free(p);
}

HOOK void* calloc(size_t count, size_t size)
{
    if (failHere()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

HOOK void* realloc(void* p, size_t size)
{
    // Freeing through realloc(p, 0) allocates nothing.
    if ((!p || size > 0) && failHere()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, size);
}

HOOK void* memalign(size_t alignment, size_t size)
{
    return allocateAligned(alignment, size);
}

HOOK void* aligned_alloc(size_t alignment, size_t size)
{
    return allocateAligned(alignment, size);
}

HOOK int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = allocateAligned(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"

HOOK void* operator new(size_t size)
{
    return newOrThrow(size);
}

HOOK void* operator new[](size_t size)
{
    return newOrThrow(size);
}

HOOK void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size ? size : 1);
}

HOOK void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size ? size : 1);
}

HOOK void* operator new(size_t size, std::align_val_t alignment)
{
    return newAlignedOrThrow(size, alignment);
}

HOOK void* operator new[](size_t size, std::align_val_t alignment)
{
    return newAlignedOrThrow(size, alignment);
}

void operator delete(void* p) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, size_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}

#endif
