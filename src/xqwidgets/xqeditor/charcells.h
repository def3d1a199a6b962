#ifndef XQWIDGETS_CHARCELLS_H
#define XQWIDGETS_CHARCELLS_H

// How many cells of a fixed-pitch layout a character takes, as terminals
// and fixed-pitch editors lay text out: East Asian wide and full-width
// characters (ideographs, kana, Hangul syllables, full-width forms) and
// emoji shown as pictures take two; combining marks, format characters
// (the zero-width space and joiners, the byte order mark) and Hangul
// vowel and final jamo, which are drawn on or joined to the character
// before them, take none; everything else takes one. A character beyond
// U+FFFF counts once: its first UTF-16 unit takes its cells, the second
// none.
//
// Every unit below U+0300 takes one cell, so a line of ASCII or Latin-1 is
// measured by counting its units.

#include <QStringView>

namespace xqwidgets
{

// Cells of the code point `c` (0, 1 or 2).
int codePointCells(char32_t c);

// The first unit that can take other than one cell.
inline constexpr char16_t kFirstOddCell = 0x300;

// Cells of the UTF-16 unit `i` of `text`, the units around it deciding a
// surrogate pair.
inline int unitCells(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (u < kFirstOddCell)
        return 1;
    if (QChar::isHighSurrogate(u)) {
        if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            return codePointCells(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
        return 1;
    }
    if (QChar::isLowSurrogate(u))
        return i > 0 && QChar::isHighSurrogate(text[i - 1].unicode()) ? 0 : 1;
    return codePointCells(u);
}

// Whether some unit of `text` may take other than one cell.
bool anyOddCells(QStringView text);

// Cells of the units `from` to `to` of `text` (a tab counts one here).
qsizetype cellsIn(QStringView text, qsizetype from, qsizetype to);

// The first unit `i` from `from` on with cellsIn(text, from, i + 1) at
// least `cells` (at least 1), `to` when the units up to `to` take fewer;
// the cells of the units before the one answered in `*before`.
qsizetype cellReach(QStringView text, qsizetype from, qsizetype to, qsizetype cells,
                    qsizetype* before);

} // namespace xqwidgets

#endif
