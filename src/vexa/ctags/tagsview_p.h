#ifndef VEXA_CTAGS_TAGSVIEW_P_H
#define VEXA_CTAGS_TAGSVIEW_P_H

// The tags view's private record, shared by tagsview.cpp (the items, their
// order, clicks and menus), tagsviewmerge.cpp (merging a tree into the items
// shown, at once or a slice at a time) and tagsviewlayout.cpp (laying a big
// tree's rows out at the end of a merge in slices).

#include "vexa/ctags/tagsview.h"
#include "xqwidgets/slicescheduler.h"

#include <QIcon>
#include <QMap>
#include <QPixmap>
#include <deque>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vexa
{

class Parser;

// Orders labels as text in which "_" reads as "1", without making the texts.
inline bool labelLess(QStringView a, QStringView b)
{
    auto unit = [](QChar c) { return c == QLatin1Char('_') ? u'1' : c.unicode(); };
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = unit(a[i]), y = unit(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

// One level of a merge: the nodes merged into the children of `level`.
struct MergeLevel {
    QTreeWidgetItem* level;
    int depth; // 1 for the top level
    // Made items open when their first children come.
    bool openMade;
    // The nodes in order (at the deepest level the whole subtrees, in
    // pre-order), each with the number of its file name (-1: none), and the
    // item each pairs with (null: a new one is made).
    std::vector<Node*> nodes;
    std::vector<int> files;
    std::vector<TagsViewItem*> pairs;
    size_t next = 0;
    // The item whose children are merged one level down.
    TagsViewItem* waiting = nullptr;
    // Items of the level that go, before any node of it is merged: a
    // removal looks at every open row of the view, so they go one a step.
    QList<QTreeWidgetItem*> doomed;
    // Items made for this level, apart from the view until the level ends,
    // and the rows each brings (itself and the items made below it).
    QList<QTreeWidgetItem*> made;
    std::vector<int> madeRows;

    // Reading the level before its first node is merged, a bounded piece at
    // a time: a level of 100,000 names takes a hash of them all, and a level
    // that goes whole (another file's tree) the closing and removal of all
    // its rows, the closing first (a removal looks at every open row). The
    // view changes only once a level goes whole: a merge ended on the way
    // leaves the rows not removed yet closed and marked as leaving, and the
    // next merge lets them go as this one would have.
    enum class Entry { Collect, Read, Index, Pair, Doom, Close, Remove, Done };
    Entry entry = Entry::Collect;
    // Collect: the chains of nodes, each with its file, the next chain and
    // the next node of it; symbols nested deeper than a level may hold come
    // flattened (`deeper`: there are such).
    QList<Node*> chains;
    std::vector<int> chainFiles;
    qsizetype chain = 0;
    Node* at = nullptr;
    bool deeper = false;
    // Read, Index, Pair, Doom: the level's rows as they were when it was
    // read, its items and notes among them; items of one label are chained
    // in order (sameLabel[i], -1 after the last), the chains reached by
    // label (first unpaired item, stored one up: 0 is "none"). A standard
    // map, as the memory rule asks (xqwidgets/memoryrule.h).
    std::vector<QTreeWidgetItem*> rows;
    std::vector<TagsViewItem*> items;
    QList<QTreeWidgetItem*> notes;
    std::vector<int> sameLabel;
    std::unordered_map<QString, int> labels;
    std::vector<bool> paired;
    size_t cursor = 0;
    // An item of the level is leaving: the level goes whole.
    bool leaving = false;
    // Close: the walk that closes every open row below the level, by model
    // indexes: per level on the way down, its index, rows and next row. Rows
    // sorted between two slices may leave an open row behind, which only
    // costs its removal more.
    struct CloseWalk {
        QModelIndex index;
        int rows;
        int next;
    };
    std::vector<CloseWalk> closeWalk;
    // Remove, below the top level: the items taken out of the view, deleted
    // a batch at a time from `cursor`.
    QList<QTreeWidgetItem*> taken;

    // Once its nodes are through, the level's order worked out a piece at a
    // time (a level of 100,000 takes tens of milliseconds): the sort keys of
    // the items it has and of those made, in the sorting mode of the
    // order's start, fetched from `cursor` on; runs of them sorted from
    // `cursor` on, then pairs of runs of `width` merged (into `merged`)
    // until one run is left in `sorted`. The items there are the first
    // `old` keys.
    struct Key {
        QTreeWidgetItem* item;
        int rank; // a note first; in mode 2 the classes next
        int pos;
    };
    enum class Order { Keys, Runs, Merge, Done };
    Order order = Order::Keys;
    int orderMode = 0;
    std::vector<Key> keys;
    std::vector<quint32> sorted;
    std::vector<quint32> merged;
    size_t old = 0;
    size_t width = 0;
};

// Items of a level in the view waiting to go in: at `at` (appended when
// -1), then the level sorted, in a step of its own, when `sort` is set.
struct PendingInsert {
    QTreeWidgetItem* level;
    int at;
    QList<QTreeWidgetItem*> items;
    std::vector<int> rows;
    bool sort = false;
    // The first item not in yet.
    qsizetype next = 0;
};

class TagsView::Private
{
public:
    explicit Private(TagsView* view) : view(view) {}

    TagsView* view;
    int sortingMode = 0;
    QMap<QString, QMenu*> popupMenuMap;
    QMap<QString, ActionGroup*> actionGroupMap;
    // The merge under way: its levels, innermost last, the file names its
    // levels number, and the items it made that open at its end.
    std::vector<MergeLevel> levels;
    QStringList fileNames;
    QList<TagsViewItem*> opening;
    // Made items waiting to go into the view, first first; a batch per step
    // of a merge in slices.
    std::deque<PendingInsert> inserts;
    // Rows came, went or opened since the last merge ended: the view lays
    // all its rows out again.
    bool rowsChanged = false;
    // The view lays its rows out in one go, over every open row, and does
    // so after any row comes or goes. At the end of a merge in slices that
    // changed rows of a big tree, the open parts of the tree are closed,
    // the rows left are laid out, and the parts opened again one at a time
    // in order, each laid out alone: the window never waits for the whole.
    //
    // Before a big tree's layout, the memory the view's record of its rows
    // takes (tens of bytes a row, megabytes for a big tree) is faulted in a
    // piece a slice: met fresh by the layout, its page faults cost the
    // first layout of a big tree as much as the layout's own work. A big
    // tree without parts is then laid out in a step of its own too.
    //
    // Most of a big layout's time goes in looking up each open row's open
    // state in two hash tables of the view (megabytes for a big tree, read
    // at random), and in reading the rows' items: met cold, each lookup
    // waits for memory. Faulting the room in evicts them, so the rows left
    // open are walked once more, their open states looked up a batch a
    // step, just before the layout's slice: it then finds them in the
    // cache.
    enum class Layout { Merging, Sizing, Reserving, Folding, Warming, LayingOut, Unfolding, Done };
    Layout layout = Layout::Merging;
    // The room faulted in, its size and the bytes touched so far; handed
    // back to the allocator just before the work that takes it: the
    // layout, or the openings of the made items (below).
    char* room = nullptr;
    size_t roomSize = 0;
    size_t roomTouched = 0;
    // Reserves a room of `bytes` on the heap; false when there is no point
    // (too big for the heap to keep, or an allocator that would not keep
    // it).
    bool reserveRoom(size_t bytes);
    // A piece of faulting the room in; true when it is all in.
    bool touchRoom();
    void releaseRoom();
    // Opening an item makes the view's record of an open row: a persistent
    // index and an entry in each of two hash tables, which double their
    // storage as they grow (about 140 bytes a row, seen). Met fresh, an
    // opening that doubled a table took hundreds of faults, 8 to 17 ms, in
    // one step. So before many items open in slices, their room is faulted
    // in a page a unit, as the layout's is. Whether the openings may begin
    // (the room is in, or none is needed); `openingRoomAsked` once it was
    // reserved for this merge.
    bool openingRoomReady();
    bool openingRoomAsked = false;
    // The walk that counts the rows each open item shows: per open item
    // on the way down, its children, the next one to look at, the rows
    // counted so far and where its parts began in `parts`. Items are met
    // by their model indexes, built from their rows: an item's own lookup
    // of its index searches its siblings for it once rows moved, the
    // square of a level's size over a level of thousands.
    struct Sizing {
        QModelIndex index;
        int children;
        int next;
        qsizetype rows;
        size_t partsFrom;
    };
    std::vector<Sizing> sizing;
    // The walk that opens the items of `opening` at a merge's end, in the
    // order of the rows and by model indexes as the sizing walk: per level
    // on the way down, its index, its rows and the next one to look at.
    struct OpenWalk {
        QModelIndex index;
        int children;
        int next;
    };
    std::vector<OpenWalk> openWalk;
    // The walk over the rows left open before a big layout, as the opening
    // walk; empty when the layout is not a big one.
    std::vector<OpenWalk> warmWalk;
    // The open items closed for the layout, in the order of the rows; those
    // before `closed` are closed, those before `reopened` open again. No
    // row comes or goes until they are all open again.
    std::vector<QModelIndex> parts;
    size_t closed = 0;
    size_t reopened = 0;
    // Where the rows were scrolled to before the parts closed; while a
    // merge that closed parts was ended before it opened them all, the
    // scroll position the next full layout brings back (-1: none).
    int scrolledTo = 0;
    int scrollAfterLayout = -1;
    // The layout of the rows runs now (a step of its own), not held off.
    bool layingOut = false;
    // A merge in slices: the slices after the first are slices of the GUI
    // thread's scheduler (xqwidgets/slicescheduler.h), which bounds each
    // turn of the event loop for all the work it runs; the first is a
    // reader's share of that bound. A slice ends as every slice of the
    // scheduler does, after the step that finds its budget spent; the
    // current slice's deadline is on the scheduler's clock. Untimed
    // (tests), a slice ends after a long step (`heavyStep`) or after
    // kUntimedSteps short ones, whatever the clock says, so that the slices
    // are the same in every run.
    std::unique_ptr<xqwidgets::SliceClient> sliceWork;
    qint64 sliceDeadline = 0;
    bool timed = true;
    bool heavyStep = false;
    static constexpr int kUntimedSteps = 8;
    qint64 now() const { return sliceWork->scheduler()->now(); }
    void startSlice(qint64 deadline)
    {
        sliceDeadline = timed ? deadline : std::numeric_limits<qint64>::min();
    }
    // A merge in slices spent its slice's time: a step that does many
    // pieces of work stops between two of them.
    bool overTime() const { return sliced && now() >= sliceDeadline; }
    // Whether a step that works a unit at a time (a page touched, a row
    // walked or opened) ends after its `done`-th unit: in timed slices once
    // their time is up, the clock read after every unit (a unit may meet a
    // page fault: tens of microseconds on a busy machine, more now and
    // then); untimed, after `untimedUnits` of them; not in slices, never.
    bool unitsEnd(size_t done, size_t untimedUnits) const
    {
        if (!sliced)
            return false;
        return timed ? now() >= sliceDeadline : done % untimedUnits == 0;
    }
    // Whether the slice ends after its `steps`-th step.
    bool sliceEnds(int steps)
    {
        const bool heavy = std::exchange(heavyStep, false);
        return timed ? overTime() : heavy || steps % kUntimedSteps == 0;
    }
    // Whether a merge in slices runs, and whether the sorting mode changed
    // meanwhile (the view is sorted again at the end).
    bool sliced = false;
    bool resort = false;
    // One icon per type picture, shared by every item of the type. A
    // standard map (xqwidgets/memoryrule.h): an icon is first asked for
    // during a merge.
    std::unordered_map<qint64, QIcon> icons;
    Parser* parser = nullptr;

    QIcon icon(const QPixmap* pixmap)
    {
        if (!pixmap || pixmap->isNull())
            return QIcon();
        auto it = icons.find(pixmap->cacheKey());
        if (it == icons.end())
            it = icons.emplace(pixmap->cacheKey(), QIcon(*pixmap)).first;
        return it->second;
    }

    void enter(QTreeWidgetItem* level, const QList<Node*>& chains, const std::vector<int>& files,
               int depth);
    // One step of a merge: items a level finished with go in; else, of the
    // innermost level, a part of its reading, an item that goes, its next
    // node or a piece of its end; once every level is through, a piece of
    // the openings' room or a batch of the items that open, and a step of
    // the layout. False when the merge is over.
    bool step();
    // Reading the level before its nodes are merged: bounded pieces until
    // the slice's time is up (all of it when the merge is not in slices).
    void enterStep(MergeLevel& l);
    // A piece: each state of the reading (MergeLevel::Entry) does what is
    // left of `work` at most and counts down what it did.
    void enterPiece(MergeLevel& l);
    void collectNodes(MergeLevel& l, qsizetype& work);
    void readRows(MergeLevel& l, qsizetype& work);
    void indexLabels(MergeLevel& l, qsizetype& work);
    void pairNodes(MergeLevel& l, qsizetype& work);
    void doomUnpaired(MergeLevel& l, qsizetype& work);
    void closeLevel(MergeLevel& l, qsizetype& work);
    void removeLevel(MergeLevel& l, qsizetype& work);
    // The level's next node: paired with its item or made one, and the
    // level of its children entered.
    void mergeNode(MergeLevel& l);
    // The level's nodes are through: a piece of its order, then its made
    // items queued to go in and the level left. Whether the merge goes on.
    bool endLevel(MergeLevel& l);
    // A piece of working out a level's order once its nodes are through;
    // true when the order is there. Its states (MergeLevel::Order):
    bool orderStep(MergeLevel& l);
    void fetchKeys(MergeLevel& l);
    void sortRuns(MergeLevel& l);
    void mergeRuns(MergeLevel& l);
    void finishLevel(MergeLevel& l);
    // Puts a batch of the first pending insert into the view.
    void insertBatch();
    // Opens a batch of the made items waiting to open, or all of them.
    void openBatch(bool all);
    // A step of the layout at the end of a merge in slices; false when it
    // is over. Its states (Layout), each a step:
    bool layOutStep();
    bool startLayout();
    void sizeParts();
    void reserveRoomStep();
    void foldParts();
    void warmRows();
    void layOutRows();
    bool unfoldParts();
    // Opens the parts closed for the layout and not opened again yet.
    void reopenParts();
    // Ends the merge under way: what is not in the view yet goes.
    void abandon();
    // Gives the event loop a turn before the next slice; false when that
    // turn cannot be had (the scheduler's timer gets no memory): the merge
    // goes on in this one rather than stop. `inTurn`: asked by a slice of
    // the scheduler, which queues it again itself.
    bool nextTurn(bool inTurn);
    void finish();
};

} // namespace vexa

#endif
