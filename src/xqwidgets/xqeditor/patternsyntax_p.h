#ifndef XQWIDGETS_PATTERNSYNTAX_P_H
#define XQWIDGETS_PATTERNSYNTAX_P_H

#include "xqwidgets/xqeditor/pattern.h"

#include <QChar>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

// The classic dialect as a tree (patternsyntax.cpp: parsing, the text for the
// regular expression engine, what a pattern needs and can begin with), which
// the compiled pattern and its direct matcher (pattern.cpp) are built from.
// The matcher tests the character sets per character, so their tests stay
// inline here.
namespace xqwidgets::patternsyntax
{

enum UniClass : quint8 {
    Word = 1,
    Space = 2,
    Digit = 4,
    NotWord = 8,
    NotSpace = 16,
    NotDigit = 32,
};

// The classic dialect's classes, by QChar's own predicates, for whole
// characters (the engine tests a pair of surrogates as the one it stands for).
inline bool isWordChar(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'_';
}
inline bool isSpaceChar(char32_t c)
{
    return QChar::isSpace(c);
}
inline bool isDigitChar(char32_t c)
{
    return QChar::isDigit(c);
}

inline bool inClass(quint8 classes, char32_t c)
{
    if ((classes & Word) && isWordChar(c))
        return true;
    if ((classes & NotWord) && !isWordChar(c))
        return true;
    if ((classes & Space) && isSpaceChar(c))
        return true;
    if ((classes & NotSpace) && !isSpaceChar(c))
        return true;
    if ((classes & Digit) && isDigitChar(c))
        return true;
    if ((classes & NotDigit) && !isDigitChar(c))
        return true;
    return false;
}

struct CharSet {
    quint64 bits[2] = {0, 0}; // members below 128
    quint8 classes = 0;
    std::vector<std::pair<char32_t, char32_t>> ranges; // every explicit member, for output
    bool negated = false;
    bool hasWide = false; // an explicit member at or above 128
    // An explicit member beyond U+FFFF, which text holds as two units: a
    // test of one unit cannot tell it.
    bool beyondBmp = false;

    void setBit(int c) { bits[c >> 6] |= quint64(1) << (c & 63); }
    bool bit(int c) const { return (bits[c >> 6] >> (c & 63)) & 1; }

    void addRange(char32_t a, char32_t b)
    {
        ranges.emplace_back(a, b);
        for (char32_t c = a; c <= b && c < 128; ++c)
            setBit(int(c));
        if (b >= 128)
            hasWide = true;
        if (b > 0xFFFF)
            beyondBmp = true;
    }
    void addClass(quint8 cls)
    {
        classes |= cls;
        for (int c = 0; c < 128; ++c) {
            if (inClass(cls, char16_t(c)))
                setBit(c);
        }
    }
    void foldAscii()
    {
        for (int c = 'a'; c <= 'z'; ++c) {
            if (bit(c) || bit(c - 32)) {
                setBit(c);
                setBit(c - 32);
            }
        }
    }
    bool raw(char32_t c) const
    {
        if (c < 128)
            return bit(int(c));
        if (classes && inClass(classes, c))
            return true;
        if (hasWide) {
            for (const auto& r : ranges) {
                if (c >= r.first && c <= r.second)
                    return true;
            }
        }
        return false;
    }
    bool test(char16_t c, bool ci) const
    {
        bool in = raw(c);
        if (!in && ci && c >= 128) {
            const char32_t lower = QChar::toLower(char32_t(c));
            const char32_t upper = QChar::toUpper(char32_t(c));
            in = (lower < 0x10000 && raw(char16_t(lower))) ||
                 (upper < 0x10000 && raw(char16_t(upper)));
        }
        return in != negated;
    }
    // The same for a character beyond U+FFFF, which text holds as a pair.
    bool testWide(char32_t c, bool ci) const
    {
        bool in = raw(c);
        if (!in && ci)
            in = raw(QChar::toLower(c)) || raw(QChar::toUpper(c));
        return in != negated;
    }
};

struct Node;
using Sequence = std::vector<Node>;
using Alternatives = std::vector<Sequence>;

struct Node {
    enum Kind { Char, Set, Group, Look, Bol, Eol, WordB, NotWordB, Backref };
    Kind kind = Char;
    char32_t ch = 0; // a whole character, also beyond U+FFFF
    std::shared_ptr<CharSet> set;
    std::shared_ptr<Alternatives> alt;
    bool capture = false;
    bool negative = false;
    int ref = 0;
    int min = 1;
    int max = 1; // -1: unbounded
    bool quantified = false;
    // The repeat never gives back what it took ("*+", "++", "?+", "{n,m}+"),
    // greedy even in minimal mode.
    bool possessive = false;
};

// Appends `c` to `text` as UTF-16 (a pair of units beyond U+FFFF).
inline void appendChar(QString& text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text += QChar(QChar::highSurrogate(c));
        text += QChar(QChar::lowSurrogate(c));
    } else {
        text += QChar(char16_t(c));
    }
}

// Reads `pattern`, written in `dialect`, into `out`; false when it does not
// parse. With `ci`, the classes fold ASCII case.
bool parse(const QString& pattern, bool ci, Pattern::Dialect dialect, Alternatives& out);
// The pattern as the regular expression engine reads it.
void emitAlternatives(QString& out, const Alternatives& alt);

// Characters that can begin a non-empty match; characters at or above 128
// are summed up by one flag.
struct FirstChars {
    quint64 bits[2] = {0, 0};
    bool wide = false;
    bool known = true;

    void add(const CharSet& set, bool ci)
    {
        for (int c = 0; c < 128; ++c) {
            if (set.test(char16_t(c), ci))
                bits[c >> 6] |= quint64(1) << (c & 63);
        }
        wide = true; // cheap and safe: a wide character is always tried
    }
    bool test(char16_t c) const { return c < 128 ? ((bits[c >> 6] >> (c & 63)) & 1) : wide; }
};

// The set a single character or set node takes.
std::shared_ptr<CharSet> charSetOf(const Node& node, bool ci);
// Adds the first characters of `alt`; returns whether it can match empty.
bool collectFirst(const Alternatives& alt, FirstChars& first, bool ci);
// The longest run of characters every match must contain.
QString requiredText(const Alternatives& alt);
// Whether a match at some position can depend on where the subject starts:
// "^" and the word boundaries look at (or before) the start of the view.
bool dependsOnStart(const Alternatives& alt);
// Case-insensitive search folds a low surrogate together with the unit
// before it, which a view that starts between the two does not see; text
// without surrogates is found the same way from any start.
bool foldsAlike(const QString& text, bool ci);

} // namespace xqwidgets::patternsyntax

#endif
