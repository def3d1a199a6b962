#include "xqwidgets/xqeditor/charcells.h"

#include "xqwidgets/xqeditor/charcelltables.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xqwidgets
{

namespace
{

using celltables::CellRange;

template <size_t N> bool inTable(const CellRange (&table)[N], char32_t c)
{
    const CellRange* r =
        std::upper_bound(std::begin(table), std::end(table), c,
                         [](char32_t v, const CellRange& x) { return v < x.first; });
    return r != std::begin(table) && c <= (r - 1)->last;
}

constexpr char16_t kJoiner = 0x200D;
constexpr char16_t kEmojiForm = 0xFE0F;

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool isSkinTone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

int computeCells(char32_t c)
{
    if (c < kFirstOddCell)
        return 1;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    // Vowel and final jamo join the initial before them into one syllable.
    if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF))
        return 0;
    return inTable(celltables::kWide, c) || inTable(celltables::kPictures, c) ? 2 : 1;
}

bool computeRightToLeft(char32_t c)
{
    const QChar::Direction d = QChar::direction(c);
    return d == QChar::DirR || d == QChar::DirAL;
}

// What the cell rule needs of a unit of the Basic Multilingual Plane, looked
// up once: a line of ideographs costs a load a character.
enum UnitInfo : quint8 {
    CellsMask = 3,
    // One cell whatever its neighbours, and written left to right.
    Simple = 4,
    // ... and no sequence begins with it either: one cell in any text.
    ContextFree = 8,
    RightToLeft = 16,
    // What a joiner joins, a skin tone follows and U+FE0F makes a picture
    // of (charcelltables.h).
    Pictographic = 32,
    ModifierBase = 64,
    VariationBase = 128,
};

const std::array<quint8, 0x10000>& bmpInfo()
{
    static const std::array<quint8, 0x10000> table = [] {
        std::array<quint8, 0x10000> t{};
        for (char32_t c = 0; c < 0x10000; ++c) {
            const int cells = computeCells(c);
            const bool rtl = c >= 0x590 && computeRightToLeft(c);
            const bool surrogate = QChar::isSurrogate(c);
            quint8 info = quint8(cells);
            if (inTable(celltables::kPictographic, c))
                info |= Pictographic;
            if (inTable(celltables::kModifierBases, c))
                info |= ModifierBase;
            if (inTable(celltables::kVariationBases, c))
                info |= VariationBase;
            if (cells == 1 && !rtl && !surrogate) {
                info |= Simple;
                if (!(info & (Pictographic | ModifierBase | VariationBase)))
                    info |= ContextFree;
            }
            if (rtl)
                info |= RightToLeft;
            t[c] = info;
        }
        return t;
    }();
    return table;
}

bool isPictographic(char32_t c)
{
    return c < 0x10000 ? bmpInfo()[c] & Pictographic : inTable(celltables::kPictographic, c);
}

bool isModifierBase(char32_t c)
{
    return c < 0x10000 ? bmpInfo()[c] & ModifierBase : inTable(celltables::kModifierBases, c);
}

bool isVariationBase(char32_t c)
{
    return c < 0x10000 ? bmpInfo()[c] & VariationBase : inTable(celltables::kVariationBases, c);
}

// The code point at unit `i` (a lone surrogate stands for itself) and its
// units in `*n`.
char32_t codePointAt(QStringView text, qsizetype i, int* n)
{
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
        *n = 2;
        return QChar::surrogateToUcs4(u, text[i + 1].unicode());
    }
    *n = 1;
    return u;
}

// The code point that ends just before unit `i`, and where it starts.
char32_t codePointBefore(QStringView text, qsizetype i, qsizetype* start)
{
    const char16_t u = text[i - 1].unicode();
    if (QChar::isLowSurrogate(u) && i >= 2 && QChar::isHighSurrogate(text[i - 2].unicode())) {
        *start = i - 2;
        return QChar::surrogateToUcs4(text[i - 2].unicode(), u);
    }
    *start = i - 1;
    return u;
}

// What may stand between a picture and the joiner after it: marks, the
// emoji and text forms, skin tones, the tags of a subdivision flag.
bool extendsPicture(char32_t c)
{
    if (isSkinTone(c) || (c >= 0xE0020 && c <= 0xE007F))
        return true;
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing;
}

// How far a sequence is looked along for the picture it extends: more
// marks than this after one picture are hostile text, not a sequence.
constexpr qsizetype kExtendLook = 32;

// The start of the picture whose marks, skin tone or form end just before
// unit `i`; -1 when there is none within reach.
qsizetype pictureBefore(QStringView text, qsizetype i)
{
    const qsizetype floor = qMax<qsizetype>(0, i - kExtendLook);
    while (i > floor) {
        qsizetype start = 0;
        const char32_t c = codePointBefore(text, i, &start);
        if (isPictographic(c))
            return start;
        if (!extendsPicture(c))
            return -1;
        i = start;
    }
    return -1;
}

// Whether the unit at `i`, the start of a picture, follows a joiner that
// joins it to the pictures before it. A sequence joins four pictures at
// most (the longest the font draws as one: a family of four); from the
// fifth on each picture stands alone, which a bounded look back tells.
bool joinedAfterJoiner(QStringView text, qsizetype i)
{
    constexpr int kMostJoined = 4;
    // Each picture looked back to lies at most a joiner, kExtendLook units
    // and a surrogate pair before the one after it.
    static_assert(kMostJoined * (kExtendLook + 3) + 2 <= kCellsLookBehind);
    int before = 0;
    qsizetype at = i;
    while (before < kMostJoined && at > 0 && text[at - 1].unicode() == kJoiner) {
        const qsizetype picture = pictureBefore(text, at - 1);
        if (picture < 0)
            break;
        ++before;
        at = picture;
    }
    return before > 0 && before < kMostJoined;
}

// Regional indicators pair from the first of a run into flags. A run's
// first kMostPaired pair so; each after them stands alone.
constexpr int kMostPaired = 64;
static_assert(2 * kMostPaired + 2 <= kCellsLookBehind);

// How many regional indicators stand right before unit `i`, up to
// kMostPaired.
int pairedBefore(QStringView text, qsizetype i)
{
    int before = 0;
    while (before < kMostPaired && i >= 2) {
        qsizetype start = 0;
        if (!isRegionalIndicator(codePointBefore(text, i, &start)) || start != i - 2)
            break;
        ++before;
        i = start;
    }
    return before;
}

// Whether the regional indicator at unit `i` is the second of a flag.
bool secondOfFlag(QStringView text, qsizetype i)
{
    const int before = pairedBefore(text, i);
    return before < kMostPaired && before % 2 == 1;
}

// Whether a joiner follows the picture that ends at unit `i` (after its
// marks, skin tone or form), with a picture after it.
bool joinerFollows(QStringView text, qsizetype i)
{
    const qsizetype limit = qMin(text.size(), i + kExtendLook);
    while (i < limit) {
        int n = 0;
        const char32_t c = codePointAt(text, i, &n);
        if (c == kJoiner) {
            if (i + 1 >= text.size())
                return false;
            return isPictographic(codePointAt(text, i + 1, &n));
        }
        if (!extendsPicture(c))
            return false;
        i += n;
    }
    return false;
}

// Whether the code point at `i` (`n` units) joins what is before it: a mark
// on its letter aside, a skin tone on its picture, the second regional
// indicator of a flag, a picture after a joiner.
bool joinsBefore(QStringView text, qsizetype i, char32_t c)
{
    if (i == 0)
        return false;
    if (isSkinTone(c)) {
        qsizetype start = 0;
        return isModifierBase(codePointBefore(text, i, &start));
    }
    if (isRegionalIndicator(c))
        return secondOfFlag(text, i);
    if (text[i - 1].unicode() == kJoiner && isPictographic(c))
        return joinedAfterJoiner(text, i);
    return false;
}

// The cells of the character or sequence that starts with code point `c`
// at `i` (`n` units), from what follows it.
int startCells(QStringView text, qsizetype i, char32_t c, int n)
{
    if (isRegionalIndicator(c))
        return 2;
    const qsizetype next = i + n;
    if (next < text.size()) {
        int m = 0;
        const char32_t after = codePointAt(text, next, &m);
        if (after == kEmojiForm && isVariationBase(c))
            return 2;
        if (isSkinTone(after) && isModifierBase(c))
            return 2;
        if (isPictographic(c) && joinerFollows(text, next))
            return 2;
    }
    return codePointCells(c);
}

// Whether all `n` units at `p` lie below kFirstOddCell. Eight units a
// compare where the processor has SSE2 (every x86-64 does): the plain loop
// is left scalar at the build's optimisation level, and the first edit of
// a line of megabytes, which measures the line's width, walked it so at
// seven instructions a unit (3 ms of a 5 MB line's first key).
bool allBelowOddCell(const char16_t* p, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // A unit above kFirstOddCell - 1 leaves something after an unsigned
    // saturating subtraction of it.
    const __m128i below = _mm_set1_epi16(short(kFirstOddCell - 1));
    __m128i any = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        any = _mm_or_si128(any, _mm_subs_epu16(v, below));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF)
        return false;
#endif
    char16_t rest = 0;
    for (; i < n; ++i)
        rest |= char16_t(p[i] >= kFirstOddCell);
    return rest == 0;
}

constexpr qsizetype kChunk = 256;

// Cells of a chunk of units [i, i + n) all below kFirstOddCell: one each,
// but for its ends, which a sequence with the units around the chunk may
// take in (a digit before U+FE0F, U+00A9 after a joiner).
qsizetype chunkCells(QStringView text, qsizetype i, qsizetype n)
{
    if (n == 1)
        return unitCells(text, i);
    return n - 2 + unitCells(text, i) + unitCells(text, i + n - 1);
}

} // namespace

int codePointCells(char32_t c)
{
    if (c < 0x10000)
        return bmpInfo()[c] & CellsMask;
    return computeCells(c);
}

int charcells_detail::contextCells(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (!QChar::isSurrogate(u)) {
        const quint8 info = bmpInfo()[u];
        if (info & ContextFree)
            return 1;
        if ((info & CellsMask) == 0)
            return 0; // a mark or a format character
        // Nothing joins it to what stands before or after it (a skin tone
        // and a regional indicator lie past U+FFFF): its own cells, an
        // ideograph's two, without looking at its neighbours.
        if (!(info & (Pictographic | ModifierBase | VariationBase)))
            return info & CellsMask;
    }
    if (QChar::isLowSurrogate(u))
        return i > 0 && QChar::isHighSurrogate(text[i - 1].unicode()) ? 0 : 1;
    int n = 0;
    const char32_t c = codePointAt(text, i, &n);
    const int alone = codePointCells(c);
    if (alone == 0 || joinsBefore(text, i, c))
        return 0;
    return startCells(text, i, c, n);
}

bool allSimple(QStringView text)
{
    const char16_t* p = text.utf16();
    const auto& info = bmpInfo();
    for (qsizetype i = 0; i < text.size(); i += kChunk) {
        const qsizetype n = qMin(kChunk, text.size() - i);
        if (allBelowOddCell(p + i, n))
            continue;
        for (qsizetype k = i; k < i + n; ++k) {
            if (!(info[p[k]] & Simple))
                return false;
        }
    }
    return true;
}

bool isRightToLeft(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (!QChar::isSurrogate(u))
        return bmpInfo()[u] & RightToLeft;
    int n = 0;
    const char32_t c = codePointAt(text, QChar::isLowSurrogate(u) && i > 0 ? i - 1 : i, &n);
    return c >= 0x10000 && computeRightToLeft(c);
}

namespace
{

// Cells of unit after unit along a text: unitCells(), but for a run of
// regional indicators, whose pairing it carries from one to the next
// instead of looking back along the run for each.
class CellWalk
{
public:
    explicit CellWalk(QStringView text) : m_text(text) {}

    int at(qsizetype i)
    {
        const char16_t u = m_text[i].unicode();
        if (u != 0xD83C || i + 1 >= m_text.size() || m_text[i + 1].unicode() < 0xDDE6 ||
            m_text[i + 1].unicode() > 0xDDFF)
            return unitCells(m_text, i);
        // The indicator's place in its run: one more than the last one's
        // when that ended here.
        m_index = m_next == i ? qMin(m_index + 1, kMostPaired) : pairedBefore(m_text, i);
        m_next = i + 2;
        return m_index < kMostPaired && m_index % 2 == 1 ? 0 : 2;
    }

private:
    QStringView m_text;
    qsizetype m_next = -1;
    int m_index = 0;
};

} // namespace

qsizetype cellsIn(QStringView text, qsizetype from, qsizetype to)
{
    const char16_t* p = text.utf16();
    CellWalk walk(text);
    qsizetype cells = 0;
    qsizetype i = from;
    while (i < to) {
        const qsizetype n = qMin(kChunk, to - i);
        if (allBelowOddCell(p + i, n)) {
            cells += chunkCells(text, i, n);
            i += n;
            continue;
        }
        for (const qsizetype end = i + n; i < end; ++i)
            cells += walk.at(i);
    }
    return cells;
}

qsizetype cellReach(QStringView text, qsizetype from, qsizetype to, qsizetype cells,
                    qsizetype* before)
{
    const char16_t* p = text.utf16();
    CellWalk walk(text);
    qsizetype sum = 0;
    qsizetype i = from;
    while (i < to) {
        const qsizetype n = qMin(kChunk, to - i);
        // A chunk takes at most one cell more than its units (its last
        // unit, before U+FE0F): it is passed whole while even that leaves
        // cells wanted.
        if (sum + n + 1 < cells && allBelowOddCell(p + i, n)) {
            sum += chunkCells(text, i, n);
            i += n;
            continue;
        }
        for (const qsizetype end = i + n; i < end; ++i) {
            const int c = walk.at(i);
            if (sum + c >= cells && c > 0) {
                *before = sum;
                return i;
            }
            sum += c;
        }
    }
    *before = sum;
    return to;
}

qsizetype clusterEnd(QStringView text, qsizetype i, qsizetype to)
{
    const auto& info = bmpInfo();
    qsizetype end = i + 1;
    while (end < to) {
        // Marks and format characters take none whatever their neighbours
        // (a letter with thousands of marks is walked at a lookup each).
        const char16_t u = text[end].unicode();
        if (!QChar::isSurrogate(u) && (info[u] & CellsMask) == 0) {
            ++end;
            continue;
        }
        if (unitCells(text, end) != 0)
            break;
        ++end;
    }
    return end;
}

bool isEmojiSequence(QStringView text, qsizetype i, qsizetype end)
{
    int n = 0;
    const char32_t c = codePointAt(text, i, &n);
    if (isRegionalIndicator(c))
        return true;
    for (qsizetype k = i + n; k < end; k += n) {
        const char32_t after = codePointAt(text, k, &n);
        if (after == kEmojiForm || after == kJoiner || isSkinTone(after))
            return true;
    }
    return false;
}

bool pictureAround(QStringView text, qsizetype i, qsizetype* start, qsizetype* end, bool* emoji)
{
    // The character or sequence's first unit: the nearest one before `i`
    // (or `i` itself) that takes cells.
    qsizetype s = i;
    const qsizetype floor = qMax<qsizetype>(0, i - kMostPictureUnits + 1);
    while (unitCells(text, s) == 0) {
        if (s == floor)
            return false;
        --s;
    }
    const qsizetype e = clusterEnd(text, s, qMin(text.size(), s + kMostPictureUnits));
    if (i >= e)
        return false;
    *start = s;
    *emoji = isEmojiSequence(text, s, e);
    if (*emoji) {
        *end = e;
        return true;
    }
    const bool pair =
        s + 1 < text.size() && text[s].isHighSurrogate() && text[s + 1].isLowSurrogate();
    *end = s + 2;
    return pair && i < s + 2;
}

} // namespace xqwidgets
