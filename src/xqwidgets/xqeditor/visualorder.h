#ifndef XQWIDGETS_VISUALORDER_H
#define XQWIDGETS_VISUALORDER_H

// The order in which a stretch of a line is drawn when it holds text
// written right to left (Hebrew, Arabic): the implicit part of the Unicode
// bidirectional algorithm (UAX #9: W1-W7, N1-N2, I1, L1-L2) for a
// paragraph written left to right, the order Qt draws such text in.
//
// A stretch is what lies between two tabs within a row: a tab and a row's
// end put the order back to left to right (L1), so stretches follow each
// other from left to right, each in its own cells, and the text after a
// tab keeps its tab stop whatever the script before it. A longer stretch
// than kMaxStretch units (a line of megabytes without a tab) is cut at
// every multiple of kMaxStretch columns of its line, so that placing one
// column reads no more than that.
//
// Explicit embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069) are not followed: they take no cells and leave the order
// implicit, so source code is shown in the order it is stored in.
//
// Levels are 0 (left to right), 1 (right to left) and 2 (numbers within
// right-to-left text, drawn left to right).

#include <QStringView>

namespace xqwidgets
{

class VisualOrder
{
public:
    static constexpr qsizetype kMaxStretch = 4096;

    // The stretch around column `col` (not a tab) of the row from
    // `rowFrom` to `rowTo` of `text`: `*from` to `*to`.
    static void stretchAround(QStringView text, qsizetype rowFrom, qsizetype rowTo, qsizetype col,
                              qsizetype* from, qsizetype* to);
    // The stretch that starts at `from` (not a tab) in a row ending at
    // `rowTo`: where it ends.
    static qsizetype stretchEnd(QStringView text, qsizetype from, qsizetype rowTo);
    // Whether some character of text[from, to) is written right to left.
    static bool anyRightToLeft(QStringView text, qsizetype from, qsizetype to);

    // The levels of text[from, to), a stretch (to - from <= kMaxStretch).
    VisualOrder(QStringView text, qsizetype from, qsizetype to);

    // Whether some part of the stretch is drawn right to left.
    bool mirrored() const { return m_mirrored; }

    // A run of one level: units `start` to `end`.
    struct Piece {
        qsizetype start;
        qsizetype end;
        bool rightToLeft;
    };
    // Calls `f(piece)` for each run of one level, in the order they are
    // drawn from left to right.
    template <typename F> void forEachPiece(F&& f) const
    {
        qsizetype i = m_from;
        while (i < m_to) {
            qsizetype j = i + 1;
            if (level(i) == 0) {
                while (j < m_to && level(j) == 0)
                    ++j;
                f(Piece{i, j, false});
                i = j;
                continue;
            }
            // A span above level 0 is drawn reversed: its runs from the
            // last to the first, numbers within it keeping their order.
            while (j < m_to && level(j) > 0)
                ++j;
            qsizetype end = j;
            while (end > i) {
                qsizetype start = end - 1;
                while (start > i && level(start - 1) == level(end - 1))
                    --start;
                f(Piece{start, end, level(start) == 1});
                end = start;
            }
            i = j;
        }
    }

private:
    int level(qsizetype i) const { return m_levels[i - m_from]; }
    void resolve(QStringView text);

    qsizetype m_from = 0;
    qsizetype m_to = 0;
    bool m_mirrored = false;
    quint8 m_levels[kMaxStretch];
};

} // namespace xqwidgets

#endif
