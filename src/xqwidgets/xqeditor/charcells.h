#ifndef XQWIDGETS_CHARCELLS_H
#define XQWIDGETS_CHARCELLS_H

// How many cells of a fixed-pitch layout a character takes, as terminals
// and fixed-pitch editors lay text out: East Asian wide and full-width
// characters (ideographs, kana, Hangul syllables, full-width forms) and
// emoji shown as pictures take two; combining marks, format characters
// (the zero-width space and joiners, the byte order mark) and Hangul
// vowel and final jamo, which are drawn on or joined to the character
// before them, take none; everything else takes one.
//
// A picture the colour emoji font draws takes two cells whether or not the
// character is East Asian wide (U+23F1, U+1F5A5 and the other characters
// only that font has: charcelltables.h says how the table was made), and
// so does a sequence it draws as one picture: two regional indicators (a
// flag), a character with a skin tone after it, pictures joined by U+200D
// (a family), a character followed by U+FE0F (its emoji form: U+2764 U+FE0F,
// a keycap). The sequence's first unit takes its cells and the units after
// it none, so a unit's cells depend on its neighbours; whatever the text,
// a unit looks at a bounded number of them (sequences of more than 64
// regional indicators or of more than four joined pictures are taken a
// picture at a time beyond that), so a line of a million of them is
// measured in linear time. A character beyond U+FFFF counts once: its first
// UTF-16 unit takes its cells, the second none.
//
// Every unit below U+0300 takes one cell unless a unit from U+0300 on next
// to it makes a sequence of it (U+FE0F after a digit, a joiner before U+00A9):
// a line of ASCII or Latin-1 is measured by counting its units.

#include <QStringView>

namespace xqwidgets
{

// Cells of the code point `c` (0, 1 or 2) on its own.
int codePointCells(char32_t c);

// The first unit that can take other than one cell, or make a sequence.
inline constexpr char16_t kFirstOddCell = 0x300;

// The cells of a unit depend on no unit further than this after it (a
// joiner after a picture's marks): what is kept of a line's cells up to a
// column stands after an edit this far past it.
inline constexpr qsizetype kCellsLookAhead = 40;

// Nor on a unit further than this before it (the first of a run of 64
// regional indicators, the first of four joined pictures with their marks):
// what is kept of a line's cells from a column on stands after an edit this
// far before it.
inline constexpr qsizetype kCellsLookBehind = 144;

namespace charcells_detail
{
int contextCells(QStringView text, qsizetype i);
} // namespace charcells_detail

// Cells of the UTF-16 unit `i` of `text`, the units around it deciding a
// surrogate pair and a sequence.
inline int unitCells(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    // Below U+0300 only the digits, '#', '*', U+00A9 and U+00AE begin or
    // join an emoji sequence.
    if (u < kFirstOddCell &&
        !(u == u'#' || u == u'*' || (u >= u'0' && u <= u'9') || u == 0xA9 || u == 0xAE))
        return 1;
    return charcells_detail::contextCells(text, i);
}

// Whether every unit of `text` takes one cell whatever its neighbours and
// none is written right to left: a line of such units is measured by
// counting them and drawn in the order it is stored in. Units that make
// sequences (U+FE0F, U+200D, surrogates) are not simple.
bool allSimple(QStringView text);

// Whether the character at unit `i` is written right to left (a Hebrew or
// Arabic letter: bidirectional class R or AL).
bool isRightToLeft(QStringView text, qsizetype i);

// Cells of the units `from` to `to` of `text` (a tab counts one here).
qsizetype cellsIn(QStringView text, qsizetype from, qsizetype to);

// The first unit `i` from `from` on with cellsIn(text, from, i + 1) at
// least `cells` (at least 1), `to` when the units up to `to` take fewer;
// the cells of the units before the one answered in `*before`.
qsizetype cellReach(QStringView text, qsizetype from, qsizetype to, qsizetype cells,
                    qsizetype* before);

// The end of the character or sequence that starts at unit `i`: the units
// after it that take no cells (its marks, its second half, the rest of its
// sequence), `to` at most.
qsizetype clusterEnd(QStringView text, qsizetype i, qsizetype to);

// Whether the character or sequence from `i` to `end` (see clusterEnd) is
// one the colour emoji font draws and a text face would not: a flag, a
// character with a skin tone, U+FE0F or a joiner after it.
bool isEmojiSequence(QStringView text, qsizetype i, qsizetype end);

// The most units of a character or sequence measured and drawn as one
// picture in a face of varying widths (pictureAround): the longest the
// emoji font draws as one, a family of four with skin tones, takes 19. A
// picture's width then depends on no unit further than kCellsLookAhead
// after its first, nor its units' on one further than kCellsLookBehind
// before them.
inline constexpr qsizetype kMostPictureUnits = 32;
static_assert(kMostPictureUnits + 1 <= kCellsLookAhead && kMostPictureUnits <= kCellsLookBehind);

// Whether unit `i` could be part of a picture (see pictureAround): a
// cheap look that passes every unit below U+0300 but the few that begin an
// emoji sequence.
inline bool mayBeInPicture(char16_t u)
{
    return u >= kFirstOddCell || u == u'#' || u == u'*' || (u >= u'0' && u <= u'9') || u == 0xA9 ||
           u == 0xAE;
}

// In a face of varying widths, a character beyond U+FFFF and a sequence the
// colour emoji font draws as one picture (isEmojiSequence) are measured and
// drawn as one glyph run of their own: the width of all of it on its first
// unit, none on the others (as the cells of a fixed-pitch face count them).
// Whether unit `i` lies in such a character or sequence; its first unit in
// `*start`, its end in `*end` (the sequence's zero-cell units up to
// kMostPictureUnits from its start), and in `*emoji` whether the emoji font
// draws it. Looks at a bounded number of units around `i`.
bool pictureAround(QStringView text, qsizetype i, qsizetype* start, qsizetype* end, bool* emoji);

} // namespace xqwidgets

#endif
