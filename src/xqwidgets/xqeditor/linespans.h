#ifndef XQWIDGETS_LINESPANS_H
#define XQWIDGETS_LINESPANS_H

// Where the columns of a long line fall, in display cells or in pixels,
// kept per piece of the line so that an edit costs the piece it touched and
// a lookup a walk down a tree, however long the line.
//
// What a piece of text does to the position of what follows it depends on
// where it starts only through its tabs: up to its first tab it advances by
// what its characters take (`a`); the first tab goes on to the next tab
// stop, and from there the rest of the piece ends `b` further, since every
// later tab stop lies a whole number of stops on. Two such spans make one
// again (join), so a tree of pieces keeps, in each node, the span of all
// the pieces under it: the position of any piece's start is a walk down
// the tree. An edit changes the length of the piece it falls in and marks
// it to be measured again; the pieces after it keep their spans, however
// far along the line they moved. A line of megabytes was measured from the
// edit to its end at every key before.
//
// Pieces are measured when a lookup first needs them (the widths may
// depend on fonts and colours the owner knows), by the caller's Measure.
// A piece that edits made much longer than the others is cut into pieces
// of the usual length when it is next measured, and pieces that edits
// emptied are folded into their neighbours: each time the tree is made
// again, which its lookups pay for, at most once for every `piece`
// characters typed into one piece.
//
// Memory: making the tree (the first lookup, and the remaking above)
// allocates and may throw std::bad_alloc, which leaves it as it was;
// edit() and touch() allocate nothing.

#include "xqwidgets/functionref.h"

#include <QtGlobal>

#include <vector>

namespace xqwidgets
{

class LineSpans
{
public:
    // What a run of characters does to the position `x` it starts at, with
    // tab stops every `stop`: with no tab in it, x + a; else the next stop
    // after x + a, plus b. `units` is for the owner to count with (the
    // cells its characters take beyond one each, say).
    struct Span {
        qint64 a = 0;
        qint64 b = 0;
        qint64 units = 0;
        // A line holds at most 2^32 - 1 characters (see TextLine).
        quint32 cols = 0;
        quint32 tabs = 0;
    };
    // Where a run that starts at `x` ends.
    static qint64 apply(const Span& s, qint64 x, qint64 stop)
    {
        if (s.tabs == 0)
            return x + s.a;
        const qint64 y = x + s.a;
        return y + stop - y % stop + s.b;
    }
    // The span of `first` followed by `then`.
    static Span join(const Span& first, const Span& then, qint64 stop);

    // Measures the characters from `from` to `to` of the line (`cols`
    // being to - from).
    using Measure = FunctionRef<Span(qsizetype from, qsizetype to)>;

    // The start of a piece, and what the pieces before it add up to: the
    // position there and their tabs and units.
    struct Place {
        qsizetype column = 0;
        qint64 x = 0;
        qint64 tabs = 0;
        qint64 units = 0;
    };

    // For a line of `length` columns cut into pieces of `piece` columns,
    // with tab stops every `stop` (both above 0): none measured yet. Throws
    // std::bad_alloc and leaves the spans as they were.
    void reset(qsizetype length, qsizetype piece, qint64 stop);
    bool isReset() const { return !m_nodes.empty(); }
    qsizetype length() const { return isReset() ? qsizetype(m_nodes[1].span.cols) : 0; }

    // The text changed: `removed` columns from `column` gave way to
    // `inserted` ones. The pieces it touched are measured again; those
    // whose measure depends on the characters around it are the caller's
    // to touch(), as only it knows how far that reaches.
    void edit(qsizetype column, qsizetype removed, qsizetype inserted);
    // What the columns from `from` to `to` take changed (their colours,
    // say): their pieces are measured again.
    void touch(qsizetype from, qsizetype to);

    // The last piece start at or before `column` (and at or before
    // `limit`, when that is not negative: no piece that reaches past it is
    // measured), every piece before it measured.
    Place atColumn(qsizetype column, qsizetype limit, Measure measure);
    // The last piece start whose position is at most `x`, with the same
    // `limit`.
    Place atX(qint64 x, qsizetype limit, Measure measure);

    // For tests: the columns measured so far, on any line.
    static quint64 measuredColumns();

private:
    struct Node {
        Span span;
        // Pieces under the node to be measured; its span (but for `cols`)
        // is good only when there are none.
        qint32 dirty = 0;
    };

    int leafCount() const { return int(m_nodes.size() / 2); }
    // The piece that holds column `column` (the last one for the line's
    // end), by the columns alone.
    int leafAt(qsizetype column) const;
    qsizetype startOf(int leaf) const;
    // The place of a piece whose predecessors are all measured.
    Place placeOf(int leaf) const;
    int firstDirty() const;
    void pull(int leaf);
    void setDirty(int leaf);
    // Measures a piece; false when the tree had to be made again first
    // (the piece was too long), and nothing was measured.
    bool measureLeaf(int leaf, Measure measure);
    // Makes the tree again when a piece to be measured is much longer than
    // the others; whether it did.
    bool cutIfLong(int leaf);
    // Makes the tree again: long pieces to be measured cut up, empty and
    // short ones joined.
    void rebuild();
    void compactIfSparse();

    // A complete binary tree: the root at 1, the pieces in the second half,
    // in order (those past the last piece empty).
    std::vector<Node> m_nodes;
    int m_pieces = 0;
    qsizetype m_piece = 1;
    qint64 m_stop = 1;
};

} // namespace xqwidgets

#endif
