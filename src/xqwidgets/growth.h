#ifndef XQWIDGETS_GROWTH_H
#define XQWIDGETS_GROWTH_H

#include <algorithm>
#include <cstddef>

namespace xqwidgets
{

// Room in `v` (a std::vector) for `more` elements beyond its size, got
// before a change so that the push_backs that record it cannot fail (the
// memory rule, xqwidgets/memoryrule.h): throws std::bad_alloc and leaves
// `v` as it was. The room grows geometrically, as push_back's would:
// reserving exactly size() + 1 before each element copies the whole vector
// every time, which makes a run of n elements cost n².
template <typename Vector> void makeRoom(Vector& v, size_t more = 1)
{
    const size_t want = v.size() + more;
    if (want > v.capacity())
        v.reserve(std::max({want, 2 * v.capacity(), size_t(16)}));
}

} // namespace xqwidgets

#endif
