/*
 * Asks the kernel for large or small pages under a range with madvise on Linux, and asks nothing
 * elsewhere. The preferring functions shrink a buffer inward to the whole pages of that size it
 * holds, and allocateLargePages rounds a request up to whole large pages and throws std::bad_alloc
 * when none is got.
 */
#include "xqwidgets/largepages.h"

#include <QtGlobal>

#include <cstdlib>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace xqwidgets
{

namespace
{

constexpr size_t kLarge = kLargePageSize;
constexpr size_t kSmall = 4096;

#ifdef Q_OS_LINUX
constexpr int kLargeAdvice = MADV_HUGEPAGE;
constexpr int kSmallAdvice = MADV_NOHUGEPAGE;
#else
constexpr int kLargeAdvice = 0;
constexpr int kSmallAdvice = 0;
#endif

void advise(quintptr begin, quintptr end, int advice = kLargeAdvice)
{
#ifdef Q_OS_LINUX
    // A buffer holding no whole page rounds to end <= begin, and nothing is asked.
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), size_t(end - begin), advice);
#else
    Q_UNUSED(begin);
    Q_UNUSED(end);
    Q_UNUSED(advice);
#endif
}

} // namespace

void preferSmallPages(void* data, size_t bytes)
{
    const auto at = reinterpret_cast<quintptr>(data);
    // At 5000 with 10000 bytes the range is 8192..12288, one page.
    advise((at + kSmall - 1) & ~quintptr(kSmall - 1), (at + bytes) & ~quintptr(kSmall - 1),
           kSmallAdvice);
}

void preferLargePages(void* data, size_t bytes)
{
    if (bytes < 2 * kLarge)
        return;
    const auto at = reinterpret_cast<quintptr>(data);
    advise((at + kLarge - 1) & ~quintptr(kLarge - 1), (at + bytes) & ~quintptr(kLarge - 1));
}

void* allocateLargePages(size_t bytes)
{
    // For example, 3 MiB rounds up to 4 MiB, since std::aligned_alloc wants a size that is a
    // multiple of the alignment.
    const size_t size = (bytes + kLarge - 1) & ~(kLarge - 1);
    void* p = std::aligned_alloc(kLarge, size);
    if (!p)
        throw std::bad_alloc();
    advise(reinterpret_cast<quintptr>(p), reinterpret_cast<quintptr>(p) + size);
    return p;
}

} // namespace xqwidgets
