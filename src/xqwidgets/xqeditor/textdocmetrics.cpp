// Measuring lines in pixels, wrapping, words and the HTML form of a line:
// the TextDocument operations the view, the caret, completion and export
// build on.

#include "xqwidgets/xqeditor/textdoc.h"

#include "xqwidgets/memoryrule.h"
#include "xqwidgets/xqeditor/charcells.h"
#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textline_p.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/visualorder.h"

#include <algorithm>
#include <iterator>

namespace xqwidgets
{

namespace
{

// What measuring a line needs: the widths of the four font variants, the
// highlighting that gives each character its variant, and the tab stop.
//
// When all four variants are fixed-pitch with one advance (the usual case
// for a programmer's font), a character's width does not depend on its
// attribute, so lines are measured without colouring them and the blanks
// between tabs are counted in one step.
struct Measure {
    const TextEditorManager* m = nullptr;
    TextHighlight* hl = nullptr;
    int tabs = 0;     // tab stop in pixels; 0 when there is no view
    int uniform = -1; // the common advance, -1 when widths differ
    bool widths = false;

    Measure(const TextDocument* doc, DocumentView* view)
    {
        m = doc->manager();
        if (!view || !m)
            return;
        widths = true;
        hl = view->highlighting();
        tabs = qMax(1, view->tabsWidth());
        const int w0 = m->fontData(0).width;
        if (w0 > 0 && m->fontData(1).width == w0 && m->fontData(2).width == w0 &&
            m->fontData(3).width == w0)
            uniform = w0;
    }

    int fontType(int attr) const
    {
        if (!hl)
            return 0;
        const TextAttribute* a = hl->attribute(attr);
        return a ? a->fontType : 0;
    }

    int tabAdvance(int x) const { return tabs > 0 ? tabs - x % tabs : 0; }
    int tabAdvance(qint64 x) const { return tabs > 0 ? int(tabs - x % tabs) : 0; }

    // Tab stops in character cells when every character is as wide and a
    // tab stop is a whole number of them (a long line keeps its tab stops
    // per block in cells); 0 otherwise.
    int tabCells() const { return uniform > 0 && tabs % uniform == 0 ? tabs / uniform : 0; }
};

// How far the attributes of `l` are final.
int colouredTo(const TextLine* l)
{
    return l->isHighlighted() ? int(l->size()) : l->highlightedTo();
}

// The widths of the characters of one line read from left to right: the
// face is looked up once for each run of one attribute, and ASCII advances
// come from the face's table, so a line of hundreds of thousands of
// characters (the caret's place at its end, say) costs little per character.
//
// Only the characters before `styledTo` are measured in the faces of their
// attributes; those after it, which the colouring has not reached, in the
// plain face, as the view draws them until their colours come: the caret
// far along a line of megabytes is placed without colouring all of it.
class LineWidths
{
public:
    LineWidths(const Measure& ms, const TextLine* l, int styledTo)
        : m_ms(ms), m_line(l), m_styledTo(styledTo)
    {
        // Only a line that is not simple can hold a character beyond
        // U+FFFF or an emoji sequence, measured whole (charcells.h,
        // pictureAround).
        if (!l->isNarrow() && !l->isSimple())
            m_pictures = QStringView(l->wideData(), l->size());
    }

    int at(int i)
    {
        if (m_ms.uniform > 0)
            return m_ms.uniform * int(m_line->cellsIn(i, i + 1));
        if (uint(i) < m_start || uint(i) >= m_end) {
            m_start = uint(i);
            if (i >= m_styledTo) {
                m_end = UINT_MAX;
                m_type = 0;
            } else {
                m_type = m_ms.fontType(m_line->attributeRun(uint(i), &m_end, uint(m_styledTo)));
                m_end = qMin(m_end, uint(m_styledTo));
            }
            m_face = &m_ms.m->fontData(m_type);
        }
        const QChar c = m_line->at(i);
        if (m_face->width >= 0)
            return m_face->width * int(m_line->cellsIn(i, i + 1));
        const char16_t u = c.unicode();
        if (!m_pictures.isEmpty() && mayBeInPicture(u))
            return m_ms.m->width(m_type, m_pictures, i);
        if (u < 128 && m_face->ascii[u] >= 0)
            return m_face->ascii[u];
        return m_ms.m->width(m_type, c);
    }

    // The advance of the characters from `from` to `to`, tabs included,
    // for text that starts at pixel `x`; returns where it ends.
    qint64 advance(int from, int to, qint64 x) const
    {
        const TextLine& s = *m_line;
        int i = from;
        while (i < to) {
            uint end = uint(to);
            int type = 0;
            if (i < m_styledTo) {
                const uint limit = uint(qMin(to, m_styledTo));
                type = m_ms.fontType(m_line->attributeRun(uint(i), &end, limit));
                end = qMin(end, limit);
            }
            const FontData& face = m_ms.m->fontData(type);
            const int stop = int(end);
            if (face.width >= 0) {
                for (; i < stop; ++i) {
                    x += s.at(i) == u'\t' ? m_ms.tabAdvance(x)
                                          : face.width * int(s.cellsIn(i, i + 1));
                }
                continue;
            }
            // The face's ASCII advances, with a tab and the characters the
            // face has not been asked for yet marked to be measured apart:
            // the whole of a line of megabytes goes through this loop at
            // its first End, four characters a step where all four are
            // ASCII and none is marked.
            constexpr int kApart = 0x4000;
            int table[128];
            for (int k = 0; k < 128; ++k)
                table[k] = face.ascii[k] >= 0 ? face.ascii[k] : kApart;
            table[u'\t'] = kApart;
            // A digit before U+FE0F begins a keycap, measured whole; any
            // unit from U+0300 on may lie in a picture.
            const QStringView pictures = m_pictures;
            const auto beforeEmojiForm = [&](int k) {
                return k + 1 < pictures.size() && pictures[k + 1].unicode() == 0xFE0F;
            };
            const auto walk = [&](const auto* units) {
                qint64 at = x;
                const auto one = [&](int k) {
                    const uint u = units[k];
                    if (u < 128 && table[u] != kApart && !beforeEmojiForm(k)) {
                        at += table[u];
                    } else if (u == u'\t') {
                        at += m_ms.tabAdvance(at);
                    } else {
                        at += !pictures.isEmpty() && mayBeInPicture(char16_t(u))
                                  ? m_ms.m->width(type, pictures, k)
                                  : m_ms.m->width(type, QChar(char16_t(u)));
                        if (u < 128 && face.ascii[u] >= 0) // asked once, kept by the face
                            table[u] = face.ascii[u];
                    }
                };
                for (; i + 4 <= stop; i += 4) {
                    const auto* p = units + i;
                    if (uint(p[0] | p[1] | p[2] | p[3]) < 128 && !beforeEmojiForm(i + 3)) {
                        const int sum = table[p[0]] + table[p[1]] + table[p[2]] + table[p[3]];
                        if (sum < kApart) {
                            at += sum;
                            continue;
                        }
                    }
                    for (int k = 0; k < 4; ++k)
                        one(i + k);
                }
                for (; i < stop; ++i)
                    one(i);
                x = at;
            };
            if (s.isNarrow())
                walk(reinterpret_cast<const uchar*>(s.narrowData()));
            else
                walk(reinterpret_cast<const char16_t*>(s.wideData()));
        }
        return x;
    }

private:
    const Measure& m_ms;
    const TextLine* m_line;
    int m_styledTo;
    uint m_start = 0;
    uint m_end = 0;
    int m_type = 0;
    const FontData* m_face = nullptr;
    // The line's units when it may hold pictures; empty otherwise.
    QStringView m_pictures;
};

// Where the columns of a line fall, from its start, in a face of varying
// widths: the part coloured so far in the faces of its attributes, the rest
// in the plain face (see LineWidths). Each part is kept per block of the
// line (TextLine::pixelBlock, plainPixelBlock), so that an answer walks a
// block or two: End on a line of megabytes measures the whole line once,
// and the blocks in the plain face stay as the colouring goes on.
//
// Past a tab, columns in the plain face fall at the plain blocks' pixels
// moved by a whole number of tab stops, so the two parts join at the first
// tab after the coloured part, and up to it by the plain widths' sum.
class LineX
{
public:
    LineX(const Measure& ms, TextLine* l, quint64 serial, quint64 faceSerial)
        : m_ms(ms),
          m_line(l), m_key{ms.hl, serial, ms.tabs}, m_plainKey{nullptr, faceSerial, ms.tabs},
          m_len(int(l->size())), m_styledTo(colouredTo(l)), m_styled(ms, l, m_styledTo),
          m_plain(ms, l, 0)
    {
    }

    // The pixel of column `col` (0..length).
    qint64 x(int col)
    {
        if (col <= m_styledTo)
            return styledX(col);
        return plainFrom(m_styledTo, col, styledX(m_styledTo));
    }

    // The first column whose pixel is at least `x` (x > 0); -1 when even
    // the line's end falls short of it.
    int reach(qint64 x)
    {
        if (m_styledTo >= m_len || x <= styledX(m_styledTo)) {
            qint64 sum = 0;
            const int i = int(m_line->pixelBlock(
                -1, x - 1, m_key,
                [&](qsizetype a, qsizetype b, qint64 at) {
                    return m_styled.advance(int(a), int(b), at);
                },
                &sum, m_styledTo));
            return walk(m_styled, i, m_len, sum, x);
        }
        // Past the coloured part: up to the first tab after it the plain
        // widths' sum, from the tab on the plain pixels moved by whole stops.
        const qint64 xs = styledX(m_styledTo);
        if (m_len - m_styledTo <= kShortWalk)
            return walk(m_plain, m_styledTo, m_len, xs, x);
        const qint64 ps = plainX(m_styledTo);
        const qsizetype tab = m_line->tabIn(m_styledTo, m_len);
        const int segEnd = tab < 0 ? m_len : int(tab);
        const int c = plainReach(ps + (x - xs), segEnd);
        if (c >= 0 || tab < 0)
            return c;
        const qint64 xt = xs + plainX(segEnd) - ps;
        const qint64 after = xt + m_ms.tabAdvance(xt);
        if (after >= x)
            return segEnd + 1;
        return plainReach(plainX(segEnd + 1) + (x - after), m_len);
    }

    // The pixel of the line's end with all of it in the plain face: what
    // measures every plain piece of it.
    qint64 plainEnd() { return plainX(m_len); }

private:
    // A stretch short enough to walk rather than join from blocks.
    static constexpr int kShortWalk = 2 * int(kPixelBlock);

    qint64 styledX(int col)
    {
        qint64 x = 0;
        const int pos = int(m_line->pixelBlock(
            col, 0, m_key,
            [&](qsizetype a, qsizetype b, qint64 at) {
                return m_styled.advance(int(a), int(b), at);
            },
            &x, m_styledTo));
        return m_styled.advance(pos, col, x);
    }

    // Column `col`'s pixel with the whole line in the plain face.
    qint64 plainX(int col)
    {
        qint64 x = 0;
        const int pos = int(m_line->plainPixelBlock(
            col, 0, m_plainKey,
            [&](qsizetype a, qsizetype b, qint64 at) {
                return m_plain.advance(int(a), int(b), at);
            },
            &x));
        return m_plain.advance(pos, col, x);
    }

    // Where the plain characters from `a` to `b` end, set from pixel `x0`.
    qint64 plainFrom(int a, int b, qint64 x0)
    {
        if (b - a <= kShortWalk)
            return m_plain.advance(a, b, x0);
        const qint64 pa = plainX(a);
        const qsizetype tab = m_line->tabIn(a, b);
        if (tab < 0)
            return x0 + plainX(b) - pa;
        qint64 x = x0 + plainX(int(tab)) - pa;
        x += m_ms.tabAdvance(x);
        return x + plainX(b) - plainX(int(tab) + 1);
    }

    // The first column up to `to` whose pixel with the whole line in the
    // plain face is at least `target` (the plain pixel of the stretch's
    // start is below it); -1 when there is none.
    int plainReach(qint64 target, int to)
    {
        qint64 sum = 0;
        const int i = int(m_line->plainPixelBlock(
            -1, target - 1, m_plainKey,
            [&](qsizetype a, qsizetype b, qint64 at) {
                return m_plain.advance(int(a), int(b), at);
            },
            &sum));
        return walk(m_plain, i, to, sum, target);
    }

    // From column `i` at pixel `sum`, the first column up to `to` whose
    // pixel is at least `x`; -1 when there is none.
    int walk(LineWidths& widths, int i, int to, qint64 sum, qint64 x)
    {
        const TextLine& s = *m_line;
        while (i < to && sum < x) {
            sum += s.at(i) == u'\t' ? m_ms.tabAdvance(sum) : widths.at(i);
            ++i;
        }
        return sum >= x ? i : -1;
    }

    const Measure& m_ms;
    TextLine* m_line;
    TextLine::WidthKey m_key;
    // The plain face's widths follow from the faces alone.
    TextLine::WidthKey m_plainKey;
    int m_len;
    int m_styledTo;
    LineWidths m_styled;
    LineWidths m_plain;
};

DocumentView* measuringView(const TextDocument* doc, bool first)
{
    if (!first && doc->activeView())
        return doc->activeView();
    const QList<DocumentView*> views = doc->views();
    if (!views.isEmpty())
        return views.first();
    return doc->activeView();
}

// Columns a measure colours at a time: its requests end on multiples of
// it, so that the colouring's stops (each a saved state on a long line) fall
// on few places, whatever column the caret stands at.
constexpr int kColourStep = 1024;

// How far ahead of where a line is coloured a measure colours it first:
// about a millisecond of colouring. Further along a line the measure takes
// the plain face (see LineWidths) and leaves the colouring to idle time:
// End on a line of megabytes would colour all of it before the caret moves.
constexpr int kColourAhead = 64 * kColourStep;

// Widths need the attributes of the line unless every variant is as wide:
// they are made final up to column `upTo` at least (the line's end at
// most), and no further than the step that holds it. A caret near the
// start of a line of megabytes then colours a step of it, not all of it.
void ensureHighlighted(TextDocument* doc, int line, const Measure& ms, int upTo)
{
    const TextLine* l = doc->lineOf(line);
    const int want = qMin(upTo, int(l->size()));
    const int coloured = colouredTo(l);
    if (ms.uniform > 0 || coloured >= want || want - coloured > kColourAhead)
        return;
    const QList<DocumentView*> views = doc->views();
    if (views.isEmpty())
        return;
    const qint64 step = (qint64(upTo) + kColourStep - 1) / kColourStep * kColourStep;
    // The caret's place and the view's scrolling follow from these widths:
    // they are not taken from contexts that idle time may still change.
    doc->colourLine(views.first(), line, step >= l->size() ? -1 : int(step), true);
}

// Runs `measure`, which answers the first column it did not look at from
// `from` on, with the attributes final as far as it looked: the line is
// coloured ahead of `from` in growing steps. A colouring that runs out of
// time (idle time finishes it), or a measure that looked too far ahead of
// it, leaves the measure as it is: the rest is in the plain face.
template <typename F>
void measureColoured(TextDocument* doc, int line, const Measure& ms, int from, F measure)
{
    const TextLine* l = doc->lineOf(line);
    const int len = int(l->size());
    for (qint64 ahead = kColourStep;; ahead *= 2) {
        const int want = int(qMin<qint64>(len, from + ahead));
        ensureHighlighted(doc, line, ms, want);
        const int coloured = ms.uniform > 0 ? len : colouredTo(l);
        const int looked = measure();
        if (looked <= coloured || coloured < want || want == len)
            return;
        ahead = qMax<qint64>(ahead, looked - from);
    }
}

// The x of column `n` of a line in a face of one advance `ms.uniform`, in
// the order the line is stored in (a right-to-left stretch is laid out
// as if it were not), counted from column `from`.
qint64 storedOrderX(TextLine* l, const Measure& ms, int from, int n)
{
    qint64 x = 0;
    int pos = from;
    if (from == 0) {
        qint64 cells = 0;
        int tabs = 0;
        pos = int(l->tabStopBlock(n, 0, ms.tabCells(), &cells, &tabs));
        x = cells * ms.uniform;
    }
    while (pos < n) {
        const qsizetype t = l->tabIn(pos, n);
        if (t < 0) {
            x += qint64(l->cellsIn(pos, n)) * ms.uniform;
            break;
        }
        x += qint64(l->cellsIn(pos, t)) * ms.uniform;
        x += ms.tabAdvance(x);
        pos = int(t) + 1;
    }
    return x;
}

// Where the edge of column `n` is drawn, from `x`, its x in the stored
// order, in the row from `from` to `rowTo` of a face of one advance `u`:
// the edge the character at `n` starts at (its right edge when it is
// written right to left), at the row's end the edge the one before ends
// at. Only a stretch written partly right to left (visualorder.h) moves it.
qint64 drawnX(QStringView text, int u, int from, int rowTo, int n, qint64 x)
{
    const bool trailing = n >= rowTo;
    const int c = trailing ? n - 1 : n;
    if (c < from || text[c] == u'\t')
        return x;
    qsizetype s = 0, e = 0;
    VisualOrder::stretchAround(text, from, rowTo, c, &s, &e);
    if (!VisualOrder::anyRightToLeft(text, s, e))
        return x;
    const VisualOrder order(text, s, e);
    if (!order.mirrored())
        return x;
    const qint64 left = x - qint64(cellsIn(text, s, n)) * u;
    qsizetype at = 0, cell = 0;
    order.forEachPiece([&](const VisualOrder::Piece& p) {
        const qsizetype w = cellsIn(text, p.start, p.end);
        if (c >= p.start && c < p.end) {
            const qsizetype edge = trailing ? c + 1 : c;
            cell = at + (p.rightToLeft ? cellsIn(text, edge, p.end) : cellsIn(text, p.start, edge));
        }
        at += w;
    });
    return left + qint64(cell) * u;
}

// The column of the character drawn over cell `need` (from 1) of a
// stretch written partly right to left, whose cells hold it.
qsizetype columnAtCell(QStringView text, const VisualOrder& order, qsizetype need)
{
    qsizetype at = 0, hit = -1;
    order.forEachPiece([&](const VisualOrder::Piece& p) {
        if (hit >= 0)
            return;
        const qsizetype w = cellsIn(text, p.start, p.end);
        if (need > at + w) {
            at += w;
            return;
        }
        const qsizetype want = need - at;
        if (!p.rightToLeft) {
            qsizetype before = 0;
            hit = cellReach(text, p.start, p.end, want, &before);
            return;
        }
        // From its left: the piece's last character first.
        qsizetype sum = 0;
        for (qsizetype k = p.end - 1; k >= p.start; --k) {
            const int c = unitCells(text, k);
            if (c > 0 && sum + c >= want) {
                hit = k;
                return;
            }
            sum += c;
        }
        hit = p.start;
    });
    return hit;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == u'_';
}

// "[\$\w_]" and "[^\w_\s]".
bool isIdentChar(QChar c)
{
    return isWordChar(c) || c == u'$';
}

bool isOperatorChar(QChar c)
{
    return !isWordChar(c) && !c.isSpace();
}

} // namespace

void TextDocument::measureLongLine(int line)
{
    TextLine* l = lineOf(line);
    const Measure ms(this, measuringView(this, false));
    // Measured ahead of the first End; where the measures cannot get their
    // memory, that End measures instead.
    tryOrGiveUp([&] {
        lineWidth(l);
        // Not coloured: the colours come later, a piece at a time, and the
        // caret far along the line is placed in the plain face until then.
        if (ms.widths && ms.uniform <= 0)
            LineX(ms, l, widthSerial(), faceSerial()).plainEnd();
    });
}

int TextDocument::textLength(int line) const
{
    return int(lineOf(line)->size());
}

int TextDocument::characterColumn(int line, int col, bool forward) const
{
    if (line < 0 || line > lastLine())
        return col;
    const TextLine* l = lineOf(line);
    if (col <= 0 || col >= l->size() || !l->at(col - 1).isHighSurrogate() ||
        !l->at(col).isLowSurrogate())
        return col;
    return forward ? col + 1 : col - 1;
}

bool TextDocument::widthsFinal(int line, int col) const
{
    if (line < 0 || line > lastLine())
        return true;
    const Measure ms(this, measuringView(this, false));
    if (!ms.widths || ms.uniform > 0)
        return true;
    const TextLine* l = lineOf(line);
    return colouredTo(l) >= qMin(col, int(l->size()));
}

qint64 TextDocument::textWidth(int line, int col)
{
    return textWidth(line, 0, col);
}

qint64 TextDocument::textWidth(int line, int from, int col, int to)
{
    TextLine* l = lineOf(line);
    const int len = int(l->size());
    from = qBound(0, from, len);
    const int n = qBound(from, col, len);
    const Measure ms(this, measuringView(this, false));
    qint64 x = 0;
    if (!ms.widths)
        return 0;
    ensureHighlighted(this, line, ms, n);
    if (ms.uniform > 0) {
        x = storedOrderX(l, ms, from, n);
        // Columns past the end follow the line's right end.
        if (col <= len && !l->isSimple()) {
            const TextLine::Chars chars(*l);
            x = drawnX(chars.view(), ms.uniform, from, to < 0 ? len : qBound(from, to, len), n, x);
        }
    } else if (from == 0) {
        x = LineX(ms, l, widthSerial(), faceSerial()).x(n);
    } else {
        x = LineWidths(ms, l, colouredTo(l)).advance(from, n, 0);
    }
    if (col > len)
        x += qint64(col - qMax(len, from)) * manager()->width(0, QChar(u' '));
    return x;
}

int TextDocument::textLength(int line, qint64 x)
{
    return textLength(line, 0, x);
}

int TextDocument::textLength(int line, int from, qint64 x, int to)
{
    TextLine* l = lineOf(line);
    const int len = int(l->size());
    from = qBound(0, from, len);
    if (x <= 0)
        return from;
    const Measure ms(this, measuringView(this, false));
    if (!ms.widths)
        return len;
    const TextLine::Chars chars(*l);
    const QStringView text = chars.view();
    qint64 sum = 0;
    if (ms.uniform > 0) {
        const int u = ms.uniform;
        const int rowTo = to < 0 ? len : qBound(from, to, len);
        const bool simple = l->isSimple();
        int pos = from;
        if (from == 0) {
            // From the last block that starts left of x.
            qint64 cells = 0;
            int tabs = 0;
            pos = int(l->tabStopBlock(-1, (x - 1) / u, ms.tabCells(), &cells, &tabs));
            sum = cells * u;
        }
        while (pos < len) {
            const qsizetype t = l->tabIn(pos, len);
            const int segEnd = t < 0 ? len : int(t);
            // The character whose cells reach x; a wide one is hit over
            // both its cells, one that takes none never. Past a line's
            // simple text, stretch by stretch: one written partly right to
            // left is hit where it is drawn.
            for (int s = pos; s < segEnd;) {
                const int e = simple
                                  ? segEnd
                                  : int(VisualOrder::stretchEnd(text, s, s < rowTo ? rowTo : len));
                const qsizetype need = qsizetype((x - sum + u - 1) / u);
                qsizetype before = 0;
                const qsizetype hit = l->cellReach(s, e, need, &before);
                if (hit < e) {
                    if (!simple && VisualOrder::anyRightToLeft(text, s, e)) {
                        const VisualOrder order(text, s, e);
                        if (order.mirrored())
                            return int(columnAtCell(text, order, need));
                    }
                    return int(hit);
                }
                sum += qint64(before) * u;
                s = e;
            }
            if (t < 0)
                return len;
            sum += ms.tabAdvance(sum);
            if (sum >= x)
                return segEnd;
            pos = segEnd + 1;
        }
        return len;
    }
    // The first column whose pixel reaches x; the character before it is
    // the one x falls on.
    int reached = -1;
    measureColoured(this, line, ms, from, [&] {
        if (from == 0) {
            reached = LineX(ms, l, widthSerial(), faceSerial()).reach(x);
        } else {
            LineWidths widths(ms, l, colouredTo(l));
            sum = 0;
            int i = from;
            while (i < len && sum < x) {
                sum += text[i] == u'\t' ? ms.tabAdvance(sum) : widths.at(i);
                ++i;
            }
            reached = sum >= x ? i : -1;
        }
        return reached < 0 ? len : reached;
    });
    return reached < 0 ? len : reached - 1;
}

namespace
{

// How a box measures the lines it spans: in the view's pixels, as the line
// is drawn, or in cells (a tab one) when the document has no view.
class BoxMeasure
{
public:
    explicit BoxMeasure(TextDocument* doc) : m_doc(doc)
    {
        m_pixels = Measure(doc, measuringView(doc, false)).widths;
        m_blank = m_pixels ? qMax(1, doc->manager()->width(0, QChar(u' '))) : 1;
    }

    // Where column `col` of `line` is drawn.
    qint64 x(int line, int col) const
    {
        col = qMax(0, col);
        if (!inDocument(line))
            return qint64(col) * m_blank;
        if (m_pixels)
            return m_doc->textWidth(line, col);
        const TextLine* l = m_doc->lineOf(line);
        const qsizetype len = l->size();
        return l->cellsIn(0, qMin<qsizetype>(col, len)) + qMax<qsizetype>(0, col - len);
    }

    // The first column of `line` at or right of `x` that a character starts
    // at: a character that `x` falls inside is left of it, and the marks on
    // a character and the second half of a pair go where it goes.
    int columnAt(int line, qint64 x) const
    {
        if (x <= 0)
            return 0;
        if (!inDocument(line))
            return beyond(0, 0, x);
        const TextLine* l = m_doc->lineOf(line);
        const int len = int(l->size());
        int col = -1; // past the line's end, which is drawn at `end`
        qint64 end = 0;
        if (m_pixels) {
            // The character whose extent holds x (its right edge included);
            // the line's length when x lies past its end.
            const int hit = m_doc->textLength(line, x);
            if (hit < len)
                col = hit + 1;
            else
                end = m_doc->textWidth(line, len);
        } else {
            end = l->cellsIn(0, len);
            if (x <= end) {
                qsizetype before = 0;
                col = int(l->cellReach(0, len, x, &before)) + 1;
            }
        }
        if (col < 0)
            return x > end ? beyond(len, end, x) : len;
        while (col < len && l->cellsIn(col, col + 1) == 0)
            ++col;
        return col;
    }

private:
    bool inDocument(int line) const { return line >= 0 && line <= m_doc->lastLine(); }

    // The column past a line's end (`len`, drawn at `end`) whose blank
    // reaches `x`.
    int beyond(int len, qint64 end, qint64 x) const
    {
        const qint64 col = len + (x - end + m_blank - 1) / m_blank;
        return int(qMin<qint64>(col, INT_MAX));
    }

    TextDocument* m_doc;
    bool m_pixels = false;
    int m_blank = 1;
};

} // namespace

TextDocument::BoxEdges TextDocument::boxEdges(const QRect& selection)
{
    const BoxMeasure measure(this);
    const qint64 a = measure.x(selection.top(), selection.left());
    const qint64 b = measure.x(selection.bottom(), selection.right());
    return BoxEdges{qMin(a, b), qMax(a, b)};
}

TextDocument::ColumnSpan TextDocument::boxColumns(const BoxEdges& edges, int line)
{
    const BoxMeasure measure(this);
    return ColumnSpan{measure.columnAt(line, edges.left), measure.columnAt(line, edges.right)};
}

void TextDocument::textBands(int line, int from, int to, int a, int b,
                             FunctionRef<void(qint64, qint64)> band)
{
    TextLine* l = lineOf(line);
    const int len = int(l->size());
    from = qBound(0, from, len);
    const int rowTo = to < 0 ? len : qBound(from, to, len);
    a = qBound(from, a, rowTo);
    b = qBound(a, b, rowTo);
    if (a >= b)
        return;
    const Measure ms(this, measuringView(this, false));
    if (ms.uniform <= 0 || l->isSimple()) {
        band(textWidth(line, from, a, to), textWidth(line, from, b, to));
        return;
    }
    const int u = ms.uniform;
    const TextLine::Chars chars(*l);
    const QStringView text = chars.view();
    // Adjacent bands are given as one.
    qint64 open = -1, openEnd = -1;
    const auto add = [&](qint64 x1, qint64 x2) {
        if (x2 <= x1)
            return;
        if (open >= 0 && x1 == openEnd) {
            openEnd = x2;
            return;
        }
        if (open >= 0)
            band(open, openEnd);
        open = x1;
        openEnd = x2;
    };
    int pos = a;
    if (text[a] != u'\t') {
        qsizetype s = 0, e = 0;
        VisualOrder::stretchAround(text, from, rowTo, a, &s, &e);
        pos = int(s);
    }
    qint64 x = storedOrderX(l, ms, from, pos);
    while (pos < b) {
        if (text[pos] == u'\t') {
            const qint64 next = x + ms.tabAdvance(x);
            if (pos >= a)
                add(x, next);
            x = next;
            ++pos;
            continue;
        }
        const int e = int(VisualOrder::stretchEnd(text, pos, rowTo));
        const int sa = qMax(a, pos), sb = qMin(b, e);
        bool mirrored = false;
        if (VisualOrder::anyRightToLeft(text, pos, e)) {
            const VisualOrder order(text, pos, e);
            if (order.mirrored()) {
                mirrored = true;
                qint64 at = x;
                order.forEachPiece([&](const VisualOrder::Piece& p) {
                    const qint64 w = qint64(cellsIn(text, p.start, p.end)) * u;
                    const int lo = int(qMax<qsizetype>(sa, p.start));
                    const int hi = int(qMin<qsizetype>(sb, p.end));
                    if (lo < hi) {
                        if (p.rightToLeft)
                            add(at + qint64(cellsIn(text, hi, p.end)) * u,
                                at + qint64(cellsIn(text, lo, p.end)) * u);
                        else
                            add(at + qint64(cellsIn(text, p.start, lo)) * u,
                                at + qint64(cellsIn(text, p.start, hi)) * u);
                    }
                    at += w;
                });
            }
        }
        if (!mirrored)
            add(x + qint64(cellsIn(text, pos, sa)) * u, x + qint64(cellsIn(text, pos, sb)) * u);
        x += qint64(cellsIn(text, pos, e)) * u;
        pos = e;
    }
    if (open >= 0)
        band(open, openEnd);
}

int TextDocument::stretchStart(int line, int col, qint64* x)
{
    TextLine* l = lineOf(line);
    const int len = int(l->size());
    col = qBound(0, col, len);
    const Measure ms(this, measuringView(this, false));
    if (ms.uniform <= 0 || l->isSimple() || col == len) {
        *x = textWidth(line, col);
        return col;
    }
    const TextLine::Chars chars(*l);
    const QStringView text = chars.view();
    if (text[col] != u'\t') {
        qsizetype s = 0, e = 0;
        VisualOrder::stretchAround(text, 0, len, col, &s, &e);
        col = int(s);
    }
    *x = storedOrderX(l, ms, 0, col);
    return col;
}

int TextDocument::nextWrapPos(int line, int width, int start, int* reached)
{
    TextLine* l = lineOf(line);
    const int len = int(l->size());
    const Measure ms(this, measuringView(this, true));
    if (reached)
        *reached = len;
    if (!ms.widths)
        return len;
    if (width < 30)
        width = 30;
    const TextLine::Chars chars(*l);
    const QStringView text = chars.view();
    // Characters are taken while the row is narrower than `width`; the one
    // that made it wider goes to the next row unless it is the row's only one.
    int x = 0;
    int i = qMax(0, start);
    if (ms.uniform > 0) {
        // A line is wrapped a row at a time, so rows must not cost a step
        // per character: without a tab among them, the characters that
        // reach the width are counted in one step. A step looks for a tab
        // among no more characters than cells are still wanted (characters
        // that take none leave some wanted for the next step).
        const int u = ms.uniform;
        while (x < width && i < len) {
            const qint64 need = (width - x + u - 1) / u;
            const int reach = int(qMin<qint64>(len, qint64(i) + need));
            const qsizetype t = l->tabIn(i, reach);
            const int segEnd = t < 0 ? reach : int(t);
            qsizetype before = 0;
            const qsizetype hit = l->cellReach(i, segEnd, need, &before);
            if (hit < segEnd) {
                x += int(before + unitCells(text, hit)) * u;
                i = int(hit) + 1;
                break;
            }
            x += int(before) * u;
            i = segEnd;
            if (t >= 0) {
                x += ms.tabAdvance(x);
                ++i;
            }
        }
    } else {
        const int first = i;
        measureColoured(this, line, ms, first, [&] {
            LineWidths widths(ms, l, colouredTo(l));
            x = 0;
            for (i = first; x < width && i < len; ++i)
                x += text[i] == u'\t' ? ms.tabAdvance(x) : widths.at(i);
            return i;
        });
    }
    // Characters that take no cells (combining marks, the second half of a
    // pair) stay on the row of the one before them when it fits.
    // In a face of varying widths, the units of a picture after its first
    // take no room either (charcells.h, pictureAround).
    if (x <= width && ms.uniform > 0) {
        while (i < len && i > 0 && unitCells(text, i) == 0)
            ++i;
    } else if (x <= width && !l->isSimple()) {
        qsizetype start = 0, end = 0;
        bool emoji = false;
        if (i < len && i > 0 && mayBeInPicture(text[i].unicode()) &&
            pictureAround(text, i, &start, &end, &emoji) && start < i)
            i = int(end);
    }
    // Nothing from column i + 1 on was looked at.
    if (reached)
        *reached = i;
    // With word wrap the row ends at its last blank, the blank going to the
    // next row.
    if (nWrapMode == wrapWord && i < len) {
        for (int j = i - 1; j > start && j >= 0; --j) {
            if (text[j].isSpace())
                return j;
        }
    }
    int end = x > width && i > start + 1 ? i - 1 : i;
    // A character beyond U+FFFF is one glyph of two units: the row ends
    // before it (after it when it is the row's only character), never
    // between its halves.
    if (end > 0 && end < len && text[end].isLowSurrogate() && text[end - 1].isHighSurrogate())
        end += end - 1 > start ? -1 : 1;
    if (reached)
        *reached = qMax(*reached, end);
    return end;
}

int TextDocument::documentHeight() const
{
    DocumentView* v = activeView();
    const int h = v ? v->lineHeight() : 0;
    return lastLine() * h + h;
}

QString TextDocument::wordIn(int line, int col, int* from, int* to) const
{
    if (from)
        *from = col;
    if (to)
        *to = col;
    if (line < 0 || line > lastLine())
        return QString();
    const TextLine* l = lineOf(line);
    const int len = int(l->size());
    if (col < 0 || col >= len)
        return QString();
    bool (*inClass)(QChar) = nullptr;
    if (isIdentChar(l->at(col)))
        inClass = isIdentChar;
    else if (isOperatorChar(l->at(col)))
        inClass = isOperatorChar;
    else
        return QString();
    int a = col;
    while (a > 0 && inClass(l->at(a - 1)))
        --a;
    int b = col + 1;
    while (b < len && inClass(l->at(b)))
        ++b;
    if (from)
        *from = a;
    if (to)
        *to = b;
    return l->mid(a, b - a);
}

QString TextDocument::wordIn(const QPoint& p, int* from, int* to) const
{
    return wordIn(p.y(), p.x(), from, to);
}

QString TextDocument::currentWord() const
{
    DocumentView* v = activeView();
    if (!v)
        return QString();
    int line = 0, col = 0;
    v->cursorPosition(line, col);
    return wordIn(line, col - 1, nullptr, nullptr);
}

void TextDocument::replaceCurrentWord(const QString& s)
{
    DocumentView* v = activeView();
    if (!v)
        return;
    int line = 0, column = 0;
    v->cursorPosition(line, column);
    const QString word = wordIn(line, column - 1, nullptr, nullptr);
    if (word.isEmpty())
        return;
    const TextLine* l = lineOf(line);
    const int len = int(l->size());
    // Here the dollar sign is a boundary, unlike in wordIn.
    int start = 0;
    for (int i = qMin(column - 1, len - 1); i >= 0; --i) {
        if (!isWordChar(l->at(i))) {
            start = i + 1;
            break;
        }
    }
    int end = len;
    for (int i = qMax(0, column); i < len; ++i) {
        if (!isWordChar(l->at(i))) {
            end = i;
            break;
        }
    }
    macroBegin(QStringLiteral("replace ") + word + QStringLiteral(" to ") + s, line, column);
    cmdRemove(line, start, end - start);
    v->setCursorPosition(line, start, false);
    insert(s, 0, 0);
    v->setCursorPosition(line, start + int(s.size()), false);
    macroEnd(line, start + int(s.size()));
}

QString TextDocument::html(int line)
{
    TextLine* l = lineOf(line);
    DocumentView* v = activeView();
    if (v)
        colourLine(v, line, -1, true);
    TextHighlight* hl = v ? v->highlighting() : nullptr;
    const int tab = qMax(1, spacesInTab());
    const TextAttribute plain;
    const int len = int(l->size());
    QString out;
    int column = 0; // display column, earlier tabs expanded
    int i = 0;
    while (i < len) {
        const int id = l->attribute(uint(i));
        int j = i + 1;
        while (j < len && l->attribute(uint(j)) == id)
            ++j;
        const TextAttribute* a = hl ? hl->attribute(id) : nullptr;
        if (!a)
            a = &plain;
        const bool italic = a->fontType & 1;
        const bool bold = a->fontType & 2;
        out += QStringLiteral("<font color=\"%1\">").arg(a->color.name());
        if (italic)
            out += QStringLiteral("<i>");
        if (bold)
            out += QStringLiteral("<b>");
        for (int k = i; k < j; ++k) {
            const QChar c = l->at(k);
            if (c == u'\t') {
                const int n = tab - column % tab;
                out += QString(n, QLatin1Char(' '));
                column += n;
                continue;
            }
            column += int(l->cellsIn(k, k + 1));
            // Source text may hold markup of its own ("&lt;" in an HTML
            // file), which must print as written.
            if (c == u'<')
                out += QStringLiteral("&lt;");
            else if (c == u'>')
                out += QStringLiteral("&gt;");
            else if (c == u'&')
                out += QStringLiteral("&amp;");
            else
                out += c;
        }
        if (bold)
            out += QStringLiteral("</b>");
        if (italic)
            out += QStringLiteral("</i>");
        out += QStringLiteral("</font>");
        i = j;
    }
    return out;
}

} // namespace xqwidgets
