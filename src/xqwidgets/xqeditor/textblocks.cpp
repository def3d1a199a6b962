#include "xqwidgets/xqeditor/textblocks.h"

#include "xqwidgets/largepages.h"
#include "xqwidgets/ownerthread.h"

#include <QtGlobal>

#include <cstdlib>
#include <iterator>
#include <map>
#include <new>

namespace xqwidgets
{

namespace
{

struct Block {
    char* end;
    size_t lines;
};

// The live blocks by their start. A document holds a few (its load, its
// pastes), but a replace-all that breaks lines or a run of undos may make
// one per changed line: registering and releasing a block costs O(log n),
// not a shift of an array of all of them. The block found last is tried
// first, since the lines of one block tend to go one after another.
struct Registry {
    using Map = std::map<const char*, Block>;
    Map blocks;
    Map::iterator last = blocks.end();

    Map::iterator find(const void* p)
    {
        const char* c = static_cast<const char*>(p);
        if (last != blocks.end() && last->first <= c && c < last->second.end)
            return last;
        auto it = blocks.upper_bound(c);
        Q_ASSERT(it != blocks.begin());
        last = std::prev(it);
        Q_ASSERT(c < last->second.end);
        return last;
    }

    void drop(Map::iterator i)
    {
        std::free(const_cast<char*>(i->first));
        if (i == last)
            last = blocks.end();
        blocks.erase(i);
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
    checkOwnerThread("a block of lines' texts made");
    Registry& r = registry();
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
    try {
        r.blocks.emplace(b, Block{b + qMax<size_t>(bytes, 1), 0});
    } catch (...) {
        std::free(b); // not registered: no line can hold it yet
        throw;
    }
    return b;
}

void hold(char* block, size_t lines)
{
    checkOwnerThread("a block of lines' texts taken by its lines");
    Registry& r = registry();
    const auto i = r.find(block);
    i->second.lines += lines;
    if (i->second.lines == 0)
        r.drop(i);
}

const void* blockOf(const void* chars)
{
    Registry& r = registry();
    return r.find(chars)->first;
}

void retain(const void* chars)
{
    checkOwnerThread("a block of lines' texts held");
    Registry& r = registry();
    ++r.find(chars)->second.lines;
}

void release(const void* chars)
{
    checkOwnerThread("a block of lines' texts let go of");
    Registry& r = registry();
    const auto i = r.find(chars);
    Q_ASSERT(i->second.lines > 0);
    if (--i->second.lines == 0)
        r.drop(i);
}

size_t reservedBytes()
{
    size_t total = 0;
    for (const auto& [begin, b] : registry().blocks)
        total += size_t(b.end - begin);
    return total;
}

size_t count()
{
    return registry().blocks.size();
}

} // namespace TextBlocks

} // namespace xqwidgets
