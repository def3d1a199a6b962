#include "vexa/ctags/tagsview.h"

#include "vexa/ctags/tagsview_p.h"
#include "xqwidgets/largepages.h"

#include <QScrollBar>
#include <cstdlib>

// The layout of the rows at the end of a merge in slices that changed them:
// the view lays out every open row in one go (tens of milliseconds for a big
// tree), so a big tree's rows are counted, the room for the view's record
// of them faulted in, its open parts closed, the rows left looked at once
// more and laid out, and the parts opened again one a step. Each state is a
// function of its own; layOutStep() says which comes next.

namespace vexa
{

namespace
{

// A part is an open item that shows at most this many rows, its own
// included, and no open item above it does; one part is laid out in a step.
// Fewer open rows than kFoldRows are laid out at once, and a part of fewer
// than kMinPartRows rows stays open: it would cost its opening more than its
// layout.
constexpr qsizetype kPartRows = 8192;
constexpr qsizetype kMinPartRows = 8;
constexpr qsizetype kFoldRows = 32768;
// Items a walk over the rows looks at in a step of an untimed merge (a
// timed one walks them until its slice's time is up).
constexpr size_t kUntimedWalk = 512;
// Parts closed in a step.
constexpr size_t kFoldBatch = 256;

} // namespace

bool TagsView::Private::layOutStep()
{
    switch (layout) {
    case Layout::Merging:
        return startLayout();
    case Layout::Sizing:
        sizeParts();
        return true;
    case Layout::Reserving:
        reserveRoomStep();
        return true;
    case Layout::Folding:
        foldParts();
        return true;
    case Layout::Warming:
        warmRows();
        return true;
    case Layout::LayingOut:
        layOutRows();
        return true;
    case Layout::Unfolding:
        return unfoldParts();
    case Layout::Done:
        return false;
    }
    return false;
}

bool TagsView::Private::startLayout()
{
    if (!rowsChanged)
        return false;
    // A sorting mode changed meanwhile: sorted before the layout.
    if (std::exchange(resort, false))
        view->sortItems(0, Qt::AscendingOrder);
    scrolledTo = scrollAfterLayout >= 0 ? scrollAfterLayout : view->verticalScrollBar()->value();
    parts.clear();
    warmWalk.clear();
    closed = reopened = 0;
    sizing.assign(1, Sizing{QModelIndex(), view->model()->rowCount(), 0, 0, 0});
    layout = Layout::Sizing;
    return true;
}

void TagsView::Private::sizeParts()
{
    for (size_t n = 0; !sizing.empty() && (n == 0 || !unitsEnd(n, kUntimedWalk)); ++n) {
        Sizing& top = sizing.back();
        if (top.next < top.children) {
            const QModelIndex child = view->model()->index(top.next++, 0, top.index);
            const int children = view->model()->rowCount(child);
            if (children > 0 && view->isExpanded(child))
                sizing.push_back(Sizing{child, children, 0, 1, parts.size()});
            else
                ++top.rows;
            continue;
        }
        const Sizing done = top;
        sizing.pop_back();
        if (sizing.empty()) {
            // The root: all its parts are found.
            if (done.rows <= kFoldRows) {
                parts.clear();
            } else {
                // The view keeps 40 bytes a row (Qt 6.4) in one array that
                // its layout grows as it goes; a little more covers its last
                // size.
                constexpr size_t kRowBytes = 48;
                reserveRoom(size_t(done.rows) * kRowBytes);
                warmWalk.assign(1, OpenWalk{QModelIndex(), view->model()->rowCount(), 0});
            }
            break;
        }
        // The nearest part to the root holds the parts below it.
        if (done.rows <= kPartRows) {
            parts.resize(done.partsFrom);
            if (done.rows >= kMinPartRows)
                parts.push_back(done.index);
        }
        sizing.back().rows += done.rows;
    }
    heavyStep = true;
    if (!sizing.empty())
        return;
    // Closed while the layout is pending, a part is only noted so. Without
    // parts the rows of a small tree are laid out when the view next asks;
    // a big one's room is made ready first.
    view->scheduleDelayedItemsLayout();
    if (room)
        layout = Layout::Reserving;
    else if (!parts.empty())
        layout = Layout::Folding;
    else
        layout = warmWalk.empty() ? Layout::Done : Layout::Warming;
}

void TagsView::Private::reserveRoomStep()
{
    heavyStep = true;
    // A big tree without parts is laid out in a step of its own too, right
    // after its room is handed back.
    if (touchRoom())
        layout = parts.empty() ? Layout::Warming : Layout::Folding;
}

void TagsView::Private::foldParts()
{
    const size_t to = qMin(parts.size(), closed + kFoldBatch);
    for (; closed < to; ++closed)
        view->collapse(parts[closed]);
    if (closed == parts.size())
        layout = warmWalk.empty() ? Layout::LayingOut : Layout::Warming;
}

void TagsView::Private::warmRows()
{
    // The rows the layout will meet, in its order: a row that cannot have
    // children is looked at as the layout does (its flags), an open one is
    // gone into. Nothing is made or changed.
    QAbstractItemModel* model = view->model();
    for (size_t n = 0; !warmWalk.empty() && (n == 0 || !unitsEnd(n, kUntimedWalk)); ++n) {
        OpenWalk& top = warmWalk.back();
        if (top.next == top.children) {
            warmWalk.pop_back();
            continue;
        }
        const QModelIndex child = model->index(top.next++, 0, top.index);
        if (view->isExpanded(child)) {
            if (const int rows = model->rowCount(child))
                warmWalk.push_back({child, rows, 0}); // `top` may move
        }
    }
    heavyStep = true;
    if (warmWalk.empty())
        layout = Layout::LayingOut;
}

void TagsView::Private::layOutRows()
{
    // One long step: the turn it ends lasts that much past its budget, the
    // one step a slice may take past it (xqwidgets/slicescheduler.h).
    releaseRoom();
    layingOut = true;
    view->executeDelayedItemsLayout();
    layingOut = false;
    heavyStep = true;
    layout = Layout::Unfolding;
}

bool TagsView::Private::unfoldParts()
{
    if (reopened < parts.size()) {
        // Laid out at once: the rows are laid out, no layout is pending.
        view->expand(parts[reopened++]);
        heavyStep = true;
        return true;
    }
    if (!parts.empty())
        view->verticalScrollBar()->setValue(scrolledTo);
    scrollAfterLayout = -1;
    parts.clear();
    closed = reopened = 0;
    layout = Layout::Done;
    return false;
}

bool TagsView::Private::reserveRoom(size_t size)
{
    releaseRoom();
#ifdef __GLIBC__
    // Above 32 MB the allocator always maps fresh memory, which no
    // reservation spares.
    constexpr size_t kMaxRoom = size_t(32) << 20;
    constexpr size_t kSlack = size_t(64) << 10;
    if (size > kMaxRoom)
        return false;
    // A block of this size is first mapped apart and let go of, which
    // teaches the allocator to serve such sizes from its heap and to keep
    // what is freed there; the room then comes from the heap, and stays
    // faulted in once freed, for the work that takes it (the layout's
    // array, the openings' records). Without the room the first layout of
    // 200,000 rows met 8 MB of fresh pages, two thousand faults, and took
    // twice the time of the next one. A room that cannot be had is no
    // reservation: the work faults its pages in. It is touched a small page
    // a unit: on small pages, wherever the heap lies.
    void* volatile teach = std::malloc(size + kSlack);
    std::free(teach);
    room = static_cast<char*>(std::malloc(size));
    roomSize = room ? size : 0;
    roomTouched = 0;
    if (room)
        xqwidgets::preferSmallPages(room, roomSize);
    return room;
#else
    Q_UNUSED(size);
    return false;
#endif
}

bool TagsView::Private::touchRoom()
{
    // A page at a time, the clock read after each (a fault costs tens of
    // microseconds on a busy machine, hundreds now and then). A merge
    // ended or taken over on the way hands the room back (abandon()).
    constexpr size_t kPage = 4096;
    constexpr size_t kUntimedPages = 16;
    for (size_t n = 1; roomTouched < roomSize; ++n) {
        static_cast<volatile char*>(room)[roomTouched] = 0;
        roomTouched += kPage;
        if (unitsEnd(n, kUntimedPages))
            break;
    }
    return roomTouched >= roomSize;
}

void TagsView::Private::releaseRoom()
{
    std::free(std::exchange(room, nullptr));
    roomSize = roomTouched = 0;
}

void TagsView::Private::reopenParts()
{
    if (closed > 0)
        scrollAfterLayout = scrolledTo;
    if (reopened < closed)
        view->scheduleDelayedItemsLayout();
    for (; reopened < closed; ++reopened)
        view->expand(parts[reopened]);
    parts.clear();
    sizing.clear();
    closed = reopened = 0;
}

void TagsView::doItemsLayout()
{
    // Laying out a big tree takes tens of milliseconds, and every row added
    // or removed asks for it anew: while a merge goes on in slices it waits
    // for the merge's end rather than running between slices.
    if (d->sliced && !d->layingOut) {
        scheduleDelayedItemsLayout();
        return;
    }
    QTreeWidget::doItemsLayout();
    if (!d->layingOut && d->scrollAfterLayout >= 0)
        verticalScrollBar()->setValue(std::exchange(d->scrollAfterLayout, -1));
}

} // namespace vexa
