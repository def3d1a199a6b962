#include "xqwidgets/xqeditor/charcells.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xqwidgets
{

namespace
{

struct Range {
    char32_t first;
    char32_t last;
};

// East_Asian_Width W and F, which since Unicode 9 hold the emoji shown as
// pictures by default too.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x2E99},
    {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x2FFB},   {0x3000, 0x303E},
    {0x3041, 0x3096},   {0x3099, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},
    {0x3190, 0x31E3},   {0x31F0, 0x321E},   {0x3220, 0x3247},   {0x3250, 0x4DBF},
    {0x4E00, 0xA48C},   {0xA490, 0xA4C6},   {0xA960, 0xA97C},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE52},   {0xFE54, 0xFE66},
    {0xFE68, 0xFE6B},   {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x16FF0, 0x16FF1}, {0x17000, 0x187F7}, {0x18800, 0x18CD5}, {0x18D00, 0x18D08},
    {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B122},
    {0x1B132, 0x1B132}, {0x1B150, 0x1B152}, {0x1B155, 0x1B155}, {0x1B164, 0x1B167},
    {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248},
    {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
    {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5},
    {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8}, {0x1FAF0, 0x1FAF8}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

bool isWide(char32_t c)
{
    const Range* end = std::end(kWide);
    const Range* r = std::upper_bound(std::begin(kWide), end, c,
                                      [](char32_t v, const Range& x) { return v < x.first; });
    return r != std::begin(kWide) && c <= (r - 1)->last;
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
    return isWide(c) ? 2 : 1;
}

// The cells of every unit of the Basic Multilingual Plane, looked up once:
// a line of ideographs costs a load a character.
const std::array<quint8, 0x10000>& bmpCells()
{
    static const std::array<quint8, 0x10000> table = [] {
        std::array<quint8, 0x10000> t{};
        for (char32_t c = 0; c < 0x10000; ++c)
            t[c] = quint8(computeCells(c));
        return t;
    }();
    return table;
}

// Whether all `n` units at `p` lie below kFirstOddCell. Eight units a
// compare where the processor has SSE2 (every x86-64 does): the plain loop
// is left scalar at the build's optimisation level, and the first edit of
// a line of megabytes, which measures the line's width, walked it so at
// seven instructions a unit (3 ms of a 5 MB line's first key).
bool allSingle(const char16_t* p, qsizetype n)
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

} // namespace

int codePointCells(char32_t c)
{
    if (c < 0x10000)
        return bmpCells()[c];
    return computeCells(c);
}

bool anyOddCells(QStringView text)
{
    const char16_t* p = text.utf16();
    for (qsizetype i = 0; i < text.size(); i += kChunk) {
        if (!allSingle(p + i, qMin(kChunk, text.size() - i)))
            return true;
    }
    return false;
}

qsizetype cellsIn(QStringView text, qsizetype from, qsizetype to)
{
    const char16_t* p = text.utf16();
    qsizetype cells = 0;
    qsizetype i = from;
    while (i < to) {
        const qsizetype n = qMin(kChunk, to - i);
        if (allSingle(p + i, n)) {
            cells += n;
            i += n;
            continue;
        }
        for (const qsizetype end = i + n; i < end; ++i)
            cells += unitCells(text, i);
    }
    return cells;
}

qsizetype cellReach(QStringView text, qsizetype from, qsizetype to, qsizetype cells,
                    qsizetype* before)
{
    const char16_t* p = text.utf16();
    qsizetype sum = 0;
    qsizetype i = from;
    while (i < to) {
        const qsizetype n = qMin(kChunk, to - i);
        if (sum + n < cells && allSingle(p + i, n)) {
            sum += n;
            i += n;
            continue;
        }
        for (const qsizetype end = i + n; i < end; ++i) {
            const int c = unitCells(text, i);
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

} // namespace xqwidgets
