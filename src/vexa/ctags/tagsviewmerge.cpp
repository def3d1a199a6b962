#include "vexa/ctags/tagsview.h"

#include "vexa/ctags/node.h"
#include "vexa/ctags/parser.h"
#include "vexa/ctags/tagsview_p.h"
#include "vexa/filetype.h"
#include "xqwidgets/memoryrule.h"

#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

// Merging a symbol tree into the items shown: per level the nodes pair with
// the items of their names, the rest go or come, and a level is put in order
// once its nodes are through; a merge in slices does this from the event
// loop and holds the layout of the rows off until its end, where it lays a
// big tree's rows out a part at a time (tagsviewlayout.cpp). Each state of
// a level's reading and of its ordering is a function of its own; step()
// says which comes next.

namespace vexa
{

namespace
{

// Deletes an item with its subtree, closing the open ones first: the view
// keeps each open row as a persistent index, and every row removal looks at
// each of those (up its whole ancestry), so a deep open subtree would cost
// the square of its depth.
void closeSubtree(QTreeWidgetItem* item)
{
    std::vector<QTreeWidgetItem*> todo(1, item);
    while (!todo.empty()) {
        QTreeWidgetItem* it = todo.back();
        todo.pop_back();
        if (it->isExpanded())
            it->setExpanded(false);
        for (int i = 0; i < it->childCount(); ++i)
            todo.push_back(it->child(i));
    }
}
// A row that can have no children says so: laying out the rows then looks
// up neither its open state nor its children, and most rows of a big tree are
// leaves. An open row keeps what it is (its children may come back, and then
// it shows open again), and a row must lose the mark before its children come
// (a marked row cannot be opened).
void markLeaf(QTreeWidgetItem* item, bool leaf)
{
    const Qt::ItemFlags flags = item->flags();
    if (leaf == flags.testFlag(Qt::ItemNeverHasChildren) || (leaf && item->isExpanded()))
        return;
    item->setFlags(flags ^ Qt::ItemNeverHasChildren);
}

// Hands the allocator the small blocks freed by the step just done. It keeps
// freed small blocks apart and gathers them all at its next large request:
// after the rows of a whole level of 100,000 went, that was one pause of
// about 50 ms in whatever step came next. Asked for a large block after each
// batch of rows closed or removed, it gathers a batch's worth at a time.
void gatherFreedBlocks()
{
#ifdef __GLIBC__
    // Above the sizes served from a thread's cache and the small bins.
    void* volatile block = std::malloc(4096);
    std::free(block);
#endif
}

void deleteItem(QTreeWidgetItem* item)
{
    closeSubtree(item);
    delete item;
}
// A note heading a level that shows deeper symbols flattened.
class TagsViewNote : public QTreeWidgetItem
{
public:
    TagsViewNote() : QTreeWidgetItem(TagsViewItem::NoteType)
    {
        setText(
            0,
            TagsView::tr("Nested deeper than %1 levels: shown flattened").arg(TagsView::kMaxDepth));
        setFlags(Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    }
    bool operator<(const QTreeWidgetItem& other) const override
    {
        return other.type() != TagsViewItem::NoteType;
    }
};

// The sort key of an item in a mode, fetched once for the ordering of a
// level: a note first; in mode 2 the classes next.
MergeLevel::Key sortKey(QTreeWidgetItem* it, int mode)
{
    if (it->type() != TagsViewItem::Type)
        return {it, 0, 0};
    auto* tag = static_cast<TagsViewItem*>(it);
    const bool isClass = mode == 2 && tag->typeName == QLatin1String("Class");
    return {it, isClass ? 1 : 2, tag->pos1};
}

// The order of TagsViewItem::less(), on keys fetched once.
bool keyLess(const MergeLevel::Key& a, const MergeLevel::Key& b, int mode)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.rank == 0 || mode < 0 || mode > 2)
        return false;
    if (mode == 1 || a.rank == 1)
        return labelLess(static_cast<TagsViewItem*>(a.item)->label(),
                         static_cast<TagsViewItem*>(b.item)->label());
    return a.pos < b.pos;
}

// What a piece of reading a level does at most: nodes or items looked at,
// rows closed or removed. Each costs well under a microsecond.
constexpr qsizetype kEntryWork = 4096;
// Ordering a level: keys fetched, runs sorted and pairs of runs merged
// between two looks at the clock, each well under a millisecond. A level of
// one run or less is ordered in one go.
constexpr size_t kKeysPerLook = 4096;
constexpr size_t kRun = 2048;

// The order of a level's items by their indexes in its keys.
auto keyOrder(const MergeLevel& l)
{
    return [&l](quint32 a, quint32 b) { return keyLess(l.keys[a], l.keys[b], l.orderMode); };
}
} // namespace

void TagsView::Private::enter(QTreeWidgetItem* level, const QList<Node*>& chains,
                              const std::vector<int>& files, int depth)
{
    MergeLevel l;
    l.level = level;
    l.depth = depth;
    l.openMade = chains.size() == 1;
    l.chains = chains;
    l.chainFiles = files;
    l.at = chains.isEmpty() ? nullptr : chains.constFirst();
    levels.push_back(std::move(l));
    // A level of a few items is read at once.
    enterStep(levels.back());
}

void TagsView::Private::enterStep(MergeLevel& l)
{
    // Pieces until the slice's time is up.
    do
        enterPiece(l);
    while (sliced && l.entry != MergeLevel::Entry::Done && !overTime());
}

void TagsView::Private::enterPiece(MergeLevel& l)
{
    using Entry = MergeLevel::Entry;
    qsizetype work = sliced ? kEntryWork : std::numeric_limits<qsizetype>::max();
    while (l.entry != Entry::Done && work > 0) {
        switch (l.entry) {
        case Entry::Collect:
            collectNodes(l, work);
            break;
        case Entry::Read:
            readRows(l, work);
            break;
        case Entry::Index:
            indexLabels(l, work);
            break;
        case Entry::Pair:
            pairNodes(l, work);
            break;
        case Entry::Doom:
            doomUnpaired(l, work);
            break;
        case Entry::Close:
            closeLevel(l, work);
            break;
        case Entry::Remove:
            removeLevel(l, work);
            break;
        case Entry::Done:
            break;
        }
    }
}

void TagsView::Private::collectNodes(MergeLevel& l, qsizetype& work)
{
    // Below the deepest level, the symbols come onto it in pre-order.
    const bool flat = l.depth >= kMaxDepth;
    while (l.chain < l.chains.size() && work > 0) {
        Node* n = l.at;
        if (!n) {
            if (++l.chain < l.chains.size())
                l.at = l.chains.at(l.chain);
            continue;
        }
        --work;
        l.nodes.push_back(n);
        l.files.push_back(l.chainFiles[size_t(l.chain)]);
        if (flat && n->child) {
            l.deeper = true;
            l.at = n->child;
            continue;
        }
        // On to the next sibling; when flat, up to the next sibling of the
        // nearest ancestor below the chain's own level.
        const Node* top = l.chains.at(l.chain)->parent;
        while (flat && n && !n->next)
            n = n->parent == top ? nullptr : n->parent;
        l.at = n ? n->next : nullptr;
    }
    if (l.chain == l.chains.size()) {
        l.items.reserve(size_t(l.level->childCount()));
        l.cursor = 0;
        l.entry = MergeLevel::Entry::Read;
    }
}

void TagsView::Private::readRows(MergeLevel& l, qsizetype& work)
{
    // The rows as they are now, at once (the user may sort them between two
    // slices), then each looked at.
    QTreeWidgetItem* level = l.level;
    if (l.cursor == 0 && l.rows.empty()) {
        l.rows.reserve(size_t(level->childCount()));
        for (int i = 0; i < level->childCount(); ++i)
            l.rows.push_back(level->child(i));
        work -= qsizetype(l.rows.size()) / 16;
    }
    for (; l.cursor < l.rows.size() && work > 0; --work, ++l.cursor) {
        QTreeWidgetItem* it = l.rows[l.cursor];
        if (it->type() == TagsViewItem::Type) {
            l.items.push_back(static_cast<TagsViewItem*>(it));
            l.leaving = l.leaving || l.items.back()->leaving;
        } else if (it->type() == TagsViewItem::NoteType) {
            l.notes.append(it);
        }
    }
    if (l.cursor < l.rows.size())
        return;
    l.rows = {};
    // A level whose removal began goes whole, pairing nothing.
    l.cursor = 0;
    if (!l.leaving) {
        l.sameLabel.assign(l.items.size(), -1);
        l.labels.reserve(l.items.size());
        l.cursor = l.items.size();
    }
    l.entry = MergeLevel::Entry::Index;
}

void TagsView::Private::indexLabels(MergeLevel& l, qsizetype& work)
{
    // From the last item up, so that each label's chain is in order.
    for (; l.cursor > 0 && work > 0; --work) {
        const size_t i = --l.cursor;
        int& first = l.labels[l.items[i]->label()];
        l.sameLabel[i] = first - 1;
        first = int(i) + 1;
    }
    if (l.cursor > 0)
        return;
    l.paired.assign(l.items.size(), false);
    if (l.leaving)
        l.pairs.assign(l.nodes.size(), nullptr);
    else
        l.pairs.reserve(l.nodes.size());
    l.entry = MergeLevel::Entry::Pair;
}

void TagsView::Private::pairNodes(MergeLevel& l, qsizetype& work)
{
    // Per name the i-th node pairs with the i-th item of that label. The
    // pairs are found first and the items left over go before anything is
    // made, so that no row is added beside rows about to go.
    for (; l.pairs.size() < l.nodes.size() && work > 0; --work) {
        TagsViewItem* item = nullptr;
        auto it = l.labels.find(l.nodes[l.pairs.size()]->name);
        if (it != l.labels.end() && it->second != 0) {
            const size_t i = size_t(it->second - 1);
            item = l.items[i];
            l.paired[i] = true;
            it->second = l.sameLabel[i] + 1;
        }
        l.pairs.push_back(item);
    }
    if (l.pairs.size() == l.nodes.size()) {
        l.cursor = 0;
        l.entry = MergeLevel::Entry::Doom;
    }
}

void TagsView::Private::doomUnpaired(MergeLevel& l, qsizetype& work)
{
    for (; l.cursor < l.items.size() && work > 0; --work, ++l.cursor) {
        if (!l.paired[l.cursor])
            l.doomed.append(l.items[l.cursor]);
    }
    if (l.cursor < l.items.size())
        return;
    // One note where deeper symbols are shown flattened, none elsewhere.
    if (l.deeper && l.notes.isEmpty()) {
        l.made.append(new TagsViewNote);
        l.madeRows.push_back(1);
    }
    l.doomed += l.deeper ? xqwidgets::midOf(l.notes, 1) : l.notes;
    rowsChanged = rowsChanged || !l.doomed.isEmpty();
    l.entry = MergeLevel::Entry::Done;
    QTreeWidgetItem* level = l.level;
    if (l.doomed.size() > 1 && l.doomed.size() == level->childCount()) {
        // The whole level goes (another file's tree): its rows are closed,
        // then go many at once; one a step, each removal would look at every
        // open row of the view.
        l.doomed.clear();
        l.closeWalk.push_back(
            {level == view->invisibleRootItem() ? QModelIndex() : view->indexFromItem(level),
             level->childCount(), 0});
        l.entry = MergeLevel::Entry::Close;
    }
    // What only the pairing needed goes.
    l.items = {};
    l.notes = {};
    l.sameLabel = {};
    l.labels = {};
    l.paired = {};
    l.chains = {};
    l.chainFiles = {};
}

void TagsView::Private::closeLevel(MergeLevel& l, qsizetype& work)
{
    // Each closing only noted: the rows are laid out anew after they go.
    view->scheduleDelayedItemsLayout();
    QAbstractItemModel* model = view->model();
    for (; !l.closeWalk.empty() && work > 0; --work) {
        MergeLevel::CloseWalk& top = l.closeWalk.back();
        if (top.next == top.rows) {
            l.closeWalk.pop_back();
            continue;
        }
        const QModelIndex child = model->index(top.next++, 0, top.index);
        if (l.closeWalk.size() == 1) {
            QTreeWidgetItem* item = view->itemFromIndex(child);
            if (item->type() == TagsViewItem::Type)
                static_cast<TagsViewItem*>(item)->leaving = true;
        }
        if (view->isExpanded(child))
            view->collapse(child);
        if (const int rows = model->rowCount(child))
            l.closeWalk.push_back({child, rows, 0}); // `top` may move
    }
    gatherFreedBlocks();
    if (l.closeWalk.empty())
        l.entry = MergeLevel::Entry::Remove;
}

void TagsView::Private::removeLevel(MergeLevel& l, qsizetype& work)
{
    QTreeWidgetItem* level = l.level;
    if (level == view->invisibleRootItem()) {
        // From the last row up, a batch of rows in one removal; an item goes
        // with the rows below it.
        int from = level->childCount();
        while (from > 0 && work > 0)
            work -= 1 + level->child(--from)->childCount();
        view->model()->removeRows(from, level->childCount() - from);
        gatherFreedBlocks();
        if (from == 0) {
            // The view is empty: laid out now, for next to nothing. After
            // rows went, the view's next layout first looks through its
            // whole record of open rows for those gone, which at the merge's
            // end would be every row the merge opened, in the slice that
            // lays out the whole tree.
            layingOut = true;
            view->executeDelayedItemsLayout();
            layingOut = false;
            l.entry = MergeLevel::Entry::Done;
        }
        return;
    }
    // Below the top level rows go one at a time (each removal looks at every
    // open row) or all at once: all, and the items taken are deleted apart
    // from the view, a batch a step.
    if (l.taken.isEmpty()) {
        l.taken = level->takeChildren();
        l.cursor = 0;
        work = 0;
    }
    for (; l.cursor < size_t(l.taken.size()) && work > 0; ++l.cursor) {
        QTreeWidgetItem* it = std::exchange(l.taken[qsizetype(l.cursor)], nullptr);
        work -= 1 + it->childCount();
        delete it;
    }
    gatherFreedBlocks();
    if (l.cursor == size_t(l.taken.size())) {
        l.taken = {};
        l.entry = MergeLevel::Entry::Done;
    }
}

bool TagsView::Private::step()
{
    // Items a level finished with go in before anything else happens.
    if (!inserts.empty()) {
        insertBatch();
        return true;
    }
    if (levels.empty()) {
        if (!opening.isEmpty()) {
            if (!sliced || openingRoomReady())
                openBatch(!sliced);
            return true;
        }
        return sliced && layOutStep();
    }
    MergeLevel& l = levels.back();
    if (l.entry != MergeLevel::Entry::Done) {
        enterStep(l);
        heavyStep = true;
        return true;
    }
    if (!l.doomed.isEmpty()) {
        deleteItem(l.doomed.takeLast());
        heavyStep = true;
        return true;
    }
    if (TagsViewItem* item = std::exchange(l.waiting, nullptr)) {
        // Its children are in: an item made open opens with them.
        if (std::exchange(item->opensWithChildren, false))
            opening.append(item);
    }
    if (l.next == l.nodes.size())
        return endLevel(l);
    mergeNode(l);
    return true;
}

bool TagsView::Private::endLevel(MergeLevel& l)
{
    if (!orderStep(l)) {
        heavyStep = true;
        return true;
    }
    QTreeWidgetItem* level = l.level;
    int rows = 0;
    for (const int r : l.madeRows)
        rows += r;
    finishLevel(l);
    levels.pop_back(); // `l` goes
    // The items made below a made item go into the view with it.
    if (!levels.empty() && !levels.back().made.isEmpty() && levels.back().made.constLast() == level)
        levels.back().madeRows.back() += rows;
    return !levels.empty() || !opening.isEmpty() || !inserts.empty();
}

void TagsView::Private::mergeNode(MergeLevel& l)
{
    const size_t i = l.next++;
    Node* n = l.nodes[i];
    const int file = l.files[i];
    const QString fileName = file >= 0 ? fileNames.at(file) : QString();
    TagsViewItem* item = l.pairs[i];
    const bool made = !item;
    if (made) {
        item = new TagsViewItem(n->name);
        l.made.append(item);
        l.madeRows.push_back(1);
        // Opened when it has rows to show: an open row costs every later row
        // change of the view a little, and a childless one shows nothing of
        // it.
        item->opensWithChildren = l.openMade;
    }
    item->pos1 = n->start;
    item->fileName = fileName;
    // The icon follows the kind; set only when the kind changed, since every
    // icon set repaints the row.
    if (parser) {
        const QString typeName = parser->typeName(n);
        if (made || typeName != item->typeName) {
            item->setItemIcon(icon(parser->typeIcon(n)));
            item->typeName = typeName;
        }
    }
    const bool hasChildren = n->child && l.depth < kMaxDepth;
    if (hasChildren) {
        markLeaf(item, false);
        l.waiting = item;
        const int depth = l.depth + 1;
        enter(item, xqwidgets::listOf(n->child), {file}, depth); // `l` may move from here on
    } else {
        if (item->childCount()) {
            rowsChanged = true;
            for (QTreeWidgetItem* child : item->takeChildren())
                deleteItem(child);
        }
        markLeaf(item, true);
    }
}

void TagsView::Private::insertBatch()
{
    PendingInsert& p = inserts.front();
    if (p.next == p.items.size()) {
        // Sorting the level is a step of its own, not added to the last
        // batch's insertion.
        p.level->sortChildren(0, Qt::AscendingOrder);
        inserts.pop_front();
        heavyStep = true;
        return;
    }
    // Putting an item into the view visits every item below it: a batch is
    // about this many items, or one item with all below it. A step puts in
    // batches until the slice's time is up; all at once when not in slices.
    constexpr int kInsertRows = 2048;
    do {
        const qsizetype from = p.next;
        qsizetype to = p.items.size();
        if (sliced) {
            int rows = 0;
            for (to = from;
                 to < p.items.size() && (to == from || rows + p.rows[size_t(to)] <= kInsertRows);
                 ++to)
                rows += p.rows[size_t(to)];
        }
        const QList<QTreeWidgetItem*> batch = xqwidgets::midOf(p.items, from, to - from);
        if (p.at < 0) {
            p.level->addChildren(batch);
        } else {
            p.level->insertChildren(p.at, batch);
            p.at += int(batch.size());
        }
        p.next = to;
        rowsChanged = true;
    } while (p.next < p.items.size() && !overTime());
    heavyStep = true;
    if (p.next == p.items.size() && !p.sort)
        inserts.pop_front();
}

void TagsView::Private::openBatch(bool all)
{
    // Opened once the whole tree is in and sorted, while a layout of the
    // rows is pending, so that each opening is noted rather than laid out:
    // one layout for all, not one each. A merge in slices holds that layout
    // off until its end, so the openings go a batch of rows per step. The
    // rows are walked in order and opened by their model indexes: an item
    // opened by itself searches its siblings for its row, the square of a
    // level's size over a level of thousands.
    view->scheduleDelayedItemsLayout();
    rowsChanged = true;
    QAbstractItemModel* model = view->model();
    if (openWalk.empty()) {
        for (TagsViewItem* it : std::as_const(opening)) {
            if (!it->treeWidget())
                continue;
            it->opensAtEnd = true;
            for (QTreeWidgetItem* p = it->parent(); p && p->type() == TagsViewItem::Type;
                 p = p->parent()) {
                if (std::exchange(static_cast<TagsViewItem*>(p)->opensBelow, true))
                    break;
            }
        }
        openWalk.push_back({QModelIndex(), model->rowCount(), 0});
    }
    // In slices, rows are walked until the slice's time is up (each opening
    // makes a persistent index, which may fault in fresh memory).
    constexpr size_t kUntimedRows = 256;
    for (size_t n = 0; !openWalk.empty() && (all || n == 0 || !unitsEnd(n, kUntimedRows)); ++n) {
        OpenWalk& top = openWalk.back();
        if (top.next == top.children) {
            openWalk.pop_back();
            continue;
        }
        const QModelIndex index = model->index(top.next++, 0, top.index);
        QTreeWidgetItem* item = view->itemFromIndex(index);
        if (!item || item->type() != TagsViewItem::Type)
            continue;
        auto* it = static_cast<TagsViewItem*>(item);
        if (std::exchange(it->opensAtEnd, false))
            view->setExpanded(index, true);
        if (std::exchange(it->opensBelow, false))
            openWalk.push_back({index, model->rowCount(index), 0}); // `top` may move
    }
    if (openWalk.empty())
        opening.clear();
}

bool TagsView::Private::openingRoomReady()
{
    if (!openWalk.empty())
        return true; // the openings began, their room handed back
    // Fewer openings than this grow no table by more than a few pages.
    constexpr qsizetype kRoomFrom = 4096;
    constexpr size_t kOpeningBytes = 160;
    if (!std::exchange(openingRoomAsked, true) && opening.size() >= kRoomFrom)
        reserveRoom(size_t(opening.size()) * kOpeningBytes);
    if (room && !touchRoom()) {
        heavyStep = true;
        return false;
    }
    releaseRoom();
    return true;
}

bool TagsView::Private::orderStep(MergeLevel& l)
{
    using Order = MergeLevel::Order;
    for (;;) {
        switch (l.order) {
        case Order::Keys:
            fetchKeys(l);
            break;
        case Order::Runs:
            sortRuns(l);
            break;
        case Order::Merge:
            mergeRuns(l);
            break;
        case Order::Done:
            l.merged = {};
            return true;
        }
        if (l.keys.size() > kRun && overTime())
            return false;
    }
}

void TagsView::Private::fetchKeys(MergeLevel& l)
{
    // The items the level has, then the new ones.
    QTreeWidgetItem* level = l.level;
    const size_t old = size_t(level->childCount());
    const size_t total = old + size_t(l.made.size());
    if (l.keys.empty()) {
        l.orderMode = sortingMode;
        l.keys.reserve(total);
        l.sorted.reserve(total);
    }
    for (size_t n = 0; l.keys.size() < total && n < kKeysPerLook; ++n) {
        const size_t i = l.keys.size();
        l.keys.push_back(
            sortKey(i < old ? level->child(int(i)) : l.made.at(qsizetype(i - old)), l.orderMode));
        l.sorted.push_back(quint32(i));
    }
    if (l.keys.size() == total) {
        l.old = old;
        l.cursor = 0;
        l.order = MergeLevel::Order::Runs;
    }
}

void TagsView::Private::sortRuns(MergeLevel& l)
{
    // Runs sorted each, stably, as a sort after appending the new items
    // would put them.
    const size_t n = l.sorted.size();
    const size_t to = qMin(n, l.cursor + kRun);
    std::stable_sort(l.sorted.begin() + qsizetype(l.cursor), l.sorted.begin() + qsizetype(to),
                     keyOrder(l));
    l.cursor = to;
    if (to < n)
        return;
    l.width = kRun;
    l.cursor = 0;
    if (l.width < n) {
        l.merged.resize(n);
        l.order = MergeLevel::Order::Merge;
    } else {
        l.order = MergeLevel::Order::Done;
    }
}

void TagsView::Private::mergeRuns(MergeLevel& l)
{
    // Pairs of runs of `width` merged into runs of twice that, a pair a
    // piece (the first run first among equals: stable).
    const size_t n = l.sorted.size();
    const auto at = [&l](size_t i) { return l.sorted.begin() + qsizetype(i); };
    const size_t mid = qMin(n, l.cursor + l.width);
    const size_t end = qMin(n, mid + l.width);
    std::merge(at(l.cursor), at(mid), at(mid), at(end), l.merged.begin() + qsizetype(l.cursor),
               keyOrder(l));
    l.cursor = end;
    if (end < n)
        return;
    l.sorted.swap(l.merged);
    l.width *= 2;
    l.cursor = 0;
    if (l.width >= n)
        l.order = MergeLevel::Order::Done;
}

void TagsView::Private::finishLevel(MergeLevel& l)
{
    QTreeWidgetItem* level = l.level;
    const std::vector<quint32>& order = l.sorted;
    const std::vector<MergeLevel::Key>& keys = l.keys;
    const size_t old = l.old;

    // The items there keep their order: the new ones go in between, a run
    // at a time. Otherwise (or for too many runs) they go at the end and the
    // level is sorted.
    bool kept = true;
    int runs = 0;
    size_t seen = 0;
    bool inRun = false;
    for (size_t i : order) {
        if (i < old) {
            kept = kept && i == seen++;
            inRun = false;
        } else if (!inRun) {
            inRun = true;
            ++runs;
        }
    }
    constexpr int kMaxRuns = 64;
    if (!level->treeWidget()) {
        // Made in this merge, apart from the view: nothing to keep in place.
        QList<QTreeWidgetItem*> sorted;
        // qt-alloc-ok: an empty list, which a failed reserve() leaves empty; append() throws
        sorted.reserve(qsizetype(order.size()));
        for (size_t i : order)
            sorted.append(keys[i].item);
        level->addChildren(sorted);
    } else if (kept && runs <= kMaxRuns) {
        int at = 0;
        PendingInsert run{level, 0, {}, {}};
        for (size_t k = 0; k <= order.size(); ++k) {
            if (k < order.size() && order[k] >= old) {
                run.items.append(keys[order[k]].item);
                run.rows.push_back(l.madeRows[order[k] - old]);
                continue;
            }
            if (!run.items.isEmpty()) {
                run.at = at;
                at += int(run.items.size());
                inserts.push_back(std::exchange(run, PendingInsert{level, 0, {}, {}}));
            }
            ++at;
        }
    } else {
        inserts.push_back(PendingInsert{level, -1, l.made, l.madeRows, true});
    }
    l.made.clear();
    l.madeRows.clear();
}

void TagsView::Private::abandon()
{
    reopenParts();
    if (!opening.isEmpty())
        openBatch(true);
    // Made items not in the view yet go with what was made below them.
    for (const PendingInsert& p : inserts) {
        for (qsizetype i = p.next; i < p.items.size(); ++i)
            delete p.items.at(i);
    }
    inserts.clear();
    // Innermost first: a made item may be the level of a deeper one.
    while (!levels.empty()) {
        qDeleteAll(levels.back().made);
        // Items of a level that went whole, taken out of the view and not
        // deleted yet.
        qDeleteAll(levels.back().taken);
        levels.pop_back();
    }
    releaseRoom();
    openingRoomAsked = false;
    warmWalk.clear();
    if (sliceWork)
        sliceWork->cancel();
    sliced = false;
    heavyStep = false;
    layout = Layout::Merging;
}

bool TagsView::Private::nextTurn(bool inTurn)
{
    if (inTurn || sliceWork->schedule())
        return true;
    // Queued all the same, to run at a turn that may never come.
    sliceWork->cancel();
    return false;
}

void TagsView::Private::finish()
{
    if (std::exchange(resort, false))
        view->sortItems(0, Qt::AscendingOrder);
}

void TagsView::updateSubTree(TagsViewItem* parent, const QList<Node*>& nodes,
                             const QStringList& fileNames)
{
    const bool wasSliced = d->sliced;
    d->abandon();
    FileType* fileType = FileTypeManager::self()->fileType(QStringLiteral("file"));
    d->parser = fileType ? fileType->parser() : nullptr;
    // One layout of the rows after the merge, not one per item made.
    scheduleDelayedItemsLayout();
    d->fileNames = fileNames;
    std::vector<int> files;
    for (qsizetype i = 0; i < nodes.size(); ++i)
        files.push_back(fileNames.size() == nodes.size() ? int(i) : -1);
    QTreeWidgetItem* level = parent ? static_cast<QTreeWidgetItem*>(parent) : invisibleRootItem();
    int depth = 1;
    for (QTreeWidgetItem* up = parent; up; up = up->parent())
        ++depth;
    d->enter(level, nodes, files, depth);
    while (d->step()) {
    }
    d->rowsChanged = false;
    d->finish();
    if (wasSliced)
        Q_EMIT merged();
}

void TagsView::mergeInSlices(const QList<Node*>& nodes, bool timed)
{
    d->abandon();
    FileType* fileType = FileTypeManager::self()->fileType(QStringLiteral("file"));
    d->parser = fileType ? fileType->parser() : nullptr;
    // No layout of the rows is asked for here: a merge that changes only
    // positions needs none, and the view asks for one at the first row
    // added or removed.
    d->fileNames.clear();
    if (!d->sliceWork) {
        d->sliceWork = std::make_unique<xqwidgets::SliceClient>(
            this, [this](const xqwidgets::SliceBudget& budget) {
                // From the event loop, where nothing may throw: a slice that
                // cannot get its memory ends the merge where it stands, as a
                // first slice that cannot ends where its caller stops it.
                try {
                    d->startSlice(budget.deadlineNs());
                    return mergeSlice(true);
                } catch (const std::bad_alloc&) {
                    stopMerging();
                    Q_EMIT ranOutOfMemory();
                    return false;
                }
            });
    }
    // The first slice's time includes reading the top level (of a big one
    // a part: the rest in the slices that follow).
    d->timed = timed;
    d->startSlice(d->sliceWork->scheduler()->readerBudget().deadlineNs());
    d->sliced = true;
    d->enter(invisibleRootItem(), nodes, std::vector<int>(size_t(nodes.size()), -1), 1);
    // The first slice at once: a small tree is in before this returns.
    mergeSlice(false);
}

bool TagsView::mergeSlice(bool resumed)
{
    int steps = 0;
    while (d->step()) {
        // The clock is read after every step (a reading costs a few tens of
        // nanoseconds): a step that makes an item may fault in fresh memory,
        // which on a machine short of it takes a while.
        if (d->sliceEnds(++steps) && d->nextTurn(resumed))
            return true;
    }
    // The end of a merge that went on from the event loop gets a turn of its
    // own: the layout of the rows of a tree too small to be laid out in
    // parts, held off until then, runs at that end, and must not add up with
    // a slice of merging.
    if (resumed && steps > 0)
        return true; // queued again by the scheduler, as a slice asks
    d->sliced = false;
    d->rowsChanged = false;
    d->finish();
    Q_EMIT merged();
    return false;
}

bool TagsView::isMerging() const
{
    return d->sliced;
}

void TagsView::stopMerging()
{
    if (!d->sliced)
        return;
    d->abandon();
    d->rowsChanged = false;
    d->finish();
    Q_EMIT merged();
}
} // namespace vexa
