// The failing allocator linked into a program built for ThreadSanitizer:
// the sanitizer has an allocator of its own, which the failing one must
// leave in place. One that took malloc over ran before the sanitizer had
// started, and the program crashed before main.

#include "failingalloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main()
{
    if (failingalloc::available()) {
        std::fputs("the failing allocator is on beside ThreadSanitizer's\n", stderr);
        return 1;
    }
    // Arming it does nothing: every allocation is served.
    failingalloc::arm(1);
    char* p = static_cast<char*>(std::malloc(64));
    std::thread t([p] { std::strcpy(p, "served"); });
    t.join();
    const bool served = p && std::strcmp(p, "served") == 0 && !failingalloc::failed();
    std::free(p);
    failingalloc::disarm();
    if (!served) {
        std::fputs("an allocation was refused\n", stderr);
        return 1;
    }
    return 0;
}
