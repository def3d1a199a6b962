#include "xqwidgets/xqeditor/linespans.h"

#include <algorithm>

namespace xqwidgets
{

namespace
{

// For tests (GUI thread only, as the lines are).
quint64 g_measured = 0;

} // namespace

LineSpans::Span LineSpans::join(const Span& first, const Span& then, qint64 stop)
{
    Span s;
    s.cols = first.cols + then.cols;
    s.tabs = first.tabs + then.tabs;
    s.units = first.units + then.units;
    if (first.tabs == 0) {
        s.a = first.a + then.a;
        s.b = then.b;
    } else if (then.tabs == 0) {
        s.a = first.a;
        s.b = first.b + then.a;
    } else {
        // `first` ends b past a tab stop, so `then` meets its first tab
        // stop as it would from b.
        s.a = first.a;
        const qint64 y = first.b + then.a;
        s.b = y + stop - y % stop + then.b;
    }
    return s;
}

void LineSpans::reset(qsizetype length, qsizetype piece, qint64 stop)
{
    Q_ASSERT(piece > 0 && stop > 0);
    LineSpans fresh;
    fresh.m_piece = piece;
    fresh.m_stop = stop;
    const qsizetype pieces = qMax<qsizetype>(1, (length + piece - 1) / piece);
    qsizetype size = 1;
    while (size < pieces)
        size *= 2;
    fresh.m_nodes.resize(size_t(2 * size));
    for (qsizetype k = 0; k < pieces; ++k) {
        Node& n = fresh.m_nodes[size_t(size + k)];
        n.span.cols = quint32(qMin(piece, length - k * piece));
        n.dirty = n.span.cols > 0 ? 1 : 0;
    }
    for (qsizetype i = size - 1; i >= 1; --i) {
        const Node& l = fresh.m_nodes[size_t(2 * i)];
        const Node& r = fresh.m_nodes[size_t(2 * i + 1)];
        fresh.m_nodes[size_t(i)].span = join(l.span, r.span, stop);
        fresh.m_nodes[size_t(i)].dirty = l.dirty + r.dirty;
    }
    fresh.m_pieces = int(pieces);
    *this = std::move(fresh);
}

int LineSpans::leafAt(qsizetype column) const
{
    const int leaves = leafCount();
    int i = 1;
    qsizetype c = column;
    while (i < leaves) {
        const qsizetype left = m_nodes[size_t(2 * i)].span.cols;
        if (c < left) {
            i = 2 * i;
        } else {
            c -= left;
            i = 2 * i + 1;
        }
    }
    return i - leaves;
}

qsizetype LineSpans::startOf(int leaf) const
{
    qsizetype start = 0;
    for (int i = leaf + leafCount(); i > 1; i /= 2) {
        if (i & 1)
            start += m_nodes[size_t(i - 1)].span.cols;
    }
    return start;
}

LineSpans::Place LineSpans::placeOf(int leaf) const
{
    Place p;
    int i = 1;
    for (int half = leafCount() / 2, first = 0; half >= 1; half /= 2) {
        const Node& l = m_nodes[size_t(2 * i)];
        if (leaf < first + half) {
            i = 2 * i;
            continue;
        }
        Q_ASSERT(l.dirty == 0);
        p.column += l.span.cols;
        p.x = apply(l.span, p.x, m_stop);
        p.tabs += l.span.tabs;
        p.units += l.span.units;
        first += half;
        i = 2 * i + 1;
    }
    return p;
}

int LineSpans::firstDirty() const
{
    if (m_nodes[1].dirty == 0)
        return -1;
    const int leaves = leafCount();
    int i = 1;
    while (i < leaves)
        i = m_nodes[size_t(2 * i)].dirty > 0 ? 2 * i : 2 * i + 1;
    return i - leaves;
}

void LineSpans::pull(int leaf)
{
    for (int i = (leaf + leafCount()) / 2; i >= 1; i /= 2) {
        const Node& l = m_nodes[size_t(2 * i)];
        const Node& r = m_nodes[size_t(2 * i + 1)];
        m_nodes[size_t(i)].span = join(l.span, r.span, m_stop);
        m_nodes[size_t(i)].dirty = l.dirty + r.dirty;
    }
}

void LineSpans::setDirty(int leaf)
{
    Node& n = m_nodes[size_t(leaf + leafCount())];
    if (n.span.cols == 0) {
        // Nothing to measure: an empty piece moves nothing.
        n.span = Span();
        n.dirty = 0;
    } else {
        n.dirty = 1;
    }
    pull(leaf);
}

void LineSpans::edit(qsizetype column, qsizetype removed, qsizetype inserted)
{
    if (!isReset())
        return;
    const qsizetype length = this->length();
    column = qBound<qsizetype>(0, column, length);
    removed = qBound<qsizetype>(0, removed, length - column);
    for (qsizetype left = removed; left > 0;) {
        // The piece that holds `column` now: the following ones move up
        // as each loses what it held of the removed text.
        const int k = leafAt(column);
        Node& n = m_nodes[size_t(k + leafCount())];
        const qsizetype gone = qMin(left, startOf(k) + qsizetype(n.span.cols) - column);
        n.span.cols -= quint32(gone);
        left -= gone;
        setDirty(k);
    }
    if (inserted > 0) {
        // Into the piece that holds the column before: typing at a piece's
        // end grows that piece.
        const int k = leafAt(column > 0 ? column - 1 : 0);
        m_nodes[size_t(k + leafCount())].span.cols += quint32(inserted);
        setDirty(k);
    }
}

void LineSpans::touch(qsizetype from, qsizetype to)
{
    if (!isReset())
        return;
    from = qMax<qsizetype>(0, from);
    to = qMin(to, length());
    if (from >= to)
        return;
    const int leaves = leafCount();
    int k = leafAt(from);
    for (qsizetype start = startOf(k); k < leaves && start < to; ++k) {
        const qsizetype cols = m_nodes[size_t(k + leaves)].span.cols;
        if (cols > 0 && m_nodes[size_t(k + leaves)].dirty == 0)
            setDirty(k);
        start += cols;
    }
}

bool LineSpans::cutIfLong(int leaf)
{
    const Node& n = m_nodes[size_t(leaf + leafCount())];
    if (n.dirty == 0 || qsizetype(n.span.cols) <= 2 * m_piece)
        return false;
    rebuild();
    return true;
}

bool LineSpans::measureLeaf(int leaf, Measure measure)
{
    if (cutIfLong(leaf))
        return false;
    Node& n = m_nodes[size_t(leaf + leafCount())];
    const qsizetype cols = n.span.cols;
    const qsizetype start = startOf(leaf);
    Span s = measure(start, start + cols);
    Q_ASSERT(qsizetype(s.cols) == cols);
    s.cols = quint32(cols);
    n.span = s;
    n.dirty = 0;
    pull(leaf);
    g_measured += quint64(cols);
    return true;
}

void LineSpans::rebuild()
{
    std::vector<Node> pieces;
    pieces.reserve(size_t(m_pieces) + size_t(length() / m_piece) + 2);
    const int leaves = leafCount();
    for (int k = 0; k < leaves; ++k) {
        const Node& n = m_nodes[size_t(k + leaves)];
        qsizetype cols = n.span.cols;
        if (cols == 0)
            continue;
        if (n.dirty && cols > m_piece) {
            // Cut to the usual length, each piece to be measured.
            for (; cols > 0; cols -= m_piece) {
                Node part;
                part.span.cols = quint32(qMin(cols, m_piece));
                part.dirty = 1;
                pieces.push_back(part);
            }
            continue;
        }
        if (!pieces.empty() && pieces.back().span.cols + qsizetype(n.span.cols) <= m_piece) {
            // Short pieces side by side make one: measured ones join
            // exactly, else the whole is measured again.
            Node& last = pieces.back();
            if (last.dirty || n.dirty) {
                last.span.cols += n.span.cols;
                last.dirty = 1;
            } else {
                last.span = join(last.span, n.span, m_stop);
            }
        } else {
            pieces.push_back(n);
        }
    }
    if (pieces.empty())
        pieces.push_back(Node());
    qsizetype size = 1;
    while (size < qsizetype(pieces.size()))
        size *= 2;
    std::vector<Node> nodes(size_t(2 * size));
    std::copy(pieces.begin(), pieces.end(), nodes.begin() + size);
    for (qsizetype i = size - 1; i >= 1; --i) {
        const Node& l = nodes[size_t(2 * i)];
        const Node& r = nodes[size_t(2 * i + 1)];
        nodes[size_t(i)].span = join(l.span, r.span, m_stop);
        nodes[size_t(i)].dirty = l.dirty + r.dirty;
    }
    m_nodes = std::move(nodes);
    m_pieces = int(pieces.size());
}

void LineSpans::compactIfSparse()
{
    // Pieces that edits emptied cost a step of every walk: once there are
    // twice as many as the line needs, they are folded away.
    if (m_pieces > 2 * (length() / m_piece + 1) + 8)
        rebuild();
}

LineSpans::Place LineSpans::atColumn(qsizetype column, qsizetype limit, Measure measure)
{
    compactIfSparse();
    for (;;) {
        qsizetype target = qBound<qsizetype>(0, column, length());
        if (limit >= 0)
            target = qMin(target, limit);
        const int k = leafAt(target);
        const int d = firstDirty();
        if (d >= 0 && d < k) {
            measureLeaf(d, measure);
            continue;
        }
        // The caller walks the piece answered: one that edits made long is
        // cut up first.
        if (cutIfLong(k))
            continue;
        return placeOf(k);
    }
}

LineSpans::Place LineSpans::atX(qint64 x, qsizetype limit, Measure measure)
{
    compactIfSparse();
    // The pieces to be measured in order, as long as the answer may lie
    // past them.
    for (int d = firstDirty(); d >= 0; d = firstDirty()) {
        const qsizetype start = startOf(d);
        if (placeOf(d).x > x)
            break;
        if (limit >= 0 && start + qsizetype(m_nodes[size_t(d + leafCount())].span.cols) > limit) {
            // It may be the answer, and the caller walks it: cut up when
            // long.
            if (cutIfLong(d))
                continue;
            break;
        }
        measureLeaf(d, measure);
    }
    // Down the tree: right wherever the right half starts at or before x
    // (and `limit`); a half with a piece still to be measured holds the
    // answer if it comes first.
    Place p;
    const int leaves = leafCount();
    int i = 1;
    while (i < leaves) {
        const Node& l = m_nodes[size_t(2 * i)];
        const qsizetype rightColumn = p.column + qsizetype(l.span.cols);
        if (l.dirty == 0 && (limit < 0 || rightColumn <= limit) &&
            apply(l.span, p.x, m_stop) <= x) {
            p.column = rightColumn;
            p.x = apply(l.span, p.x, m_stop);
            p.tabs += l.span.tabs;
            p.units += l.span.units;
            i = 2 * i + 1;
        } else {
            i = 2 * i;
        }
    }
    return p;
}

quint64 LineSpans::measuredColumns()
{
    return g_measured;
}

} // namespace xqwidgets
