#ifndef VEXA_TESTS_FAILINGALLOC_H
#define VEXA_TESTS_FAILINGALLOC_H

// An allocator that fails one chosen allocation, for tests that make every
// allocation of a command fail once (failingalloc.cpp). Linked into a test
// executable, it takes the place of malloc, calloc, realloc, the aligned
// forms and every global operator new, for the whole process and all its
// libraries: C allocations that fail return null (errno ENOMEM), operator
// new throws std::bad_alloc, as when memory runs out. It counts only the
// allocations of the thread that armed it, so that a failure point means
// the same allocation from one run to the next, and only those the program
// asks for: itself, or through the libraries that serve it (Qt Core's
// strings, containers and events, the C and C++ runtimes), not those Qt's
// graphical libraries make for their own state (see failingalloc.cpp).
//
// Not in a build with AddressSanitizer, ThreadSanitizer or MemorySanitizer,
// which have an allocator of their own: there available() is false and
// arming does nothing.

namespace failingalloc
{

bool available();
// From now on, the `k`-th allocation of this thread (counted from 1) fails;
// none does for k = 0. Allocations are counted while `counting`.
void arm(long k, bool counting = true);
// Counting on or off while armed: a command's allocations may be counted
// in pieces (the events its widget receives) and those between left out.
void setCounting(bool on);
bool counting();
// Stops failing and counting; returns how many allocations were counted.
long disarm();
// Whether an allocation failed since the last arm().
bool failed();
// Writes the stack of the allocation that failed to standard error.
void printFailedStack();

} // namespace failingalloc

#endif
