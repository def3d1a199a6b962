#include "xqwidgets/xqeditor/textblocks.h"

#include "xqwidgets/largepages.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace xqwidgets
{

namespace
{

struct Block {
    char* begin;
    char* end;
    size_t lines;
};

// The live blocks in address order. A document holds a few (its load, its
// pastes), so a lookup is a short binary search; the block found last is
// tried first, since the lines of one block tend to go one after another.
struct Registry {
    std::vector<Block> blocks;
    size_t last = 0;

    size_t find(const void* p)
    {
        const char* c = static_cast<const char*>(p);
        if (last < blocks.size() && blocks[last].begin <= c && c < blocks[last].end)
            return last;
        auto it = std::upper_bound(blocks.begin(), blocks.end(), c,
                                   [](const char* x, const Block& b) { return x < b.begin; });
        Q_ASSERT(it != blocks.begin());
        last = size_t(it - blocks.begin()) - 1;
        Q_ASSERT(c < blocks[last].end);
        return last;
    }

    void drop(size_t i)
    {
        std::free(blocks[i].begin);
        blocks.erase(blocks.begin() + qsizetype(i));
        last = 0;
    }
};

Registry& registry()
{
    // Never destroyed: lines may outlive statics.
    static Registry* r = new Registry;
    return *r;
}

} // namespace

namespace TextBlocks
{

char* allocate(size_t bytes)
{
    Registry& r = registry();
    r.blocks.reserve(r.blocks.size() + 1); // before the block: no leak if this throws
    // A block is filled right after it is made: on large pages where it is
    // large enough for first touches to cost more than the filling, from
    // its start (a start inside a large page would leave up to one large
    // page of small ones before the first).
    void* m = nullptr;
    if (bytes >= 2 * kLargePageSize) {
        if (posix_memalign(&m, kLargePageSize, bytes) != 0)
            m = nullptr;
    } else {
        m = std::malloc(qMax<size_t>(bytes, 1));
    }
    if (!m)
        throw std::bad_alloc();
    auto* b = static_cast<char*>(m);
    preferLargePages(b, bytes);
    auto it = std::upper_bound(r.blocks.begin(), r.blocks.end(), b,
                               [](const char* x, const Block& k) { return x < k.begin; });
    r.blocks.insert(it, Block{b, b + qMax<size_t>(bytes, 1), 0});
    r.last = 0;
    return b;
}

void hold(char* block, size_t lines)
{
    Registry& r = registry();
    const size_t i = r.find(block);
    r.blocks[i].lines += lines;
    if (r.blocks[i].lines == 0)
        r.drop(i);
}

const void* blockOf(const void* chars)
{
    Registry& r = registry();
    return r.blocks[r.find(chars)].begin;
}

void retain(const void* chars)
{
    Registry& r = registry();
    ++r.blocks[r.find(chars)].lines;
}

void release(const void* chars)
{
    Registry& r = registry();
    const size_t i = r.find(chars);
    Q_ASSERT(r.blocks[i].lines > 0);
    if (--r.blocks[i].lines == 0)
        r.drop(i);
}

size_t reservedBytes()
{
    size_t total = 0;
    for (const Block& b : registry().blocks)
        total += size_t(b.end - b.begin);
    return total;
}

size_t count()
{
    return registry().blocks.size();
}

} // namespace TextBlocks

} // namespace xqwidgets
