/*
 * Turns a pattern in the editor's classic dialect into the regular expression engine's syntax, and
 * answers questions about a pattern from its parsed tree. Parser reads the text by recursive
 * descent into Alternatives of Sequences of Nodes (characters, sets, groups, look-aheads, anchors,
 * word boundaries, backreferences), keeping each quantifier on its node; any error clears one flag
 * that stops every level of the descent. The emit functions walk that tree back out as engine
 * text, escaping every character that is not an ASCII letter or digit. The analysis functions walk
 * the same tree for the characters that can begin a match, whether a character can occur in one, a
 * literal run every match holds, and whether the pattern tests the text before its position. Each
 * static member of Pattern parses afresh and then calls one of these.
 */
#include "xqwidgets/xqeditor/pattern.h"
#include "xqwidgets/xqeditor/patternsyntax_p.h"

#include <QStringList>

namespace xqwidgets
{

namespace patternsyntax
{

namespace
{

// Deeper nesting than this is not a pattern anybody writes by hand.
constexpr int kMaxDepth = 100;
// Largest count a "{n,m}" may hold; number() fails the whole parse past it, so "a{1001}" does not
// compile.
constexpr int kMaxRepeat = 1000;

// Parses the classic dialect: alternation, groups, (?:...), (?=...), (?!...),
// classes, the escapes \a \f \n \r \t \v \xhhhh \0ooo \1..\9 \b \B \d \D \s
// \S \w \W; any other escaped character stands for itself. In the
// highlighting's dialect a "+" after a quantifier makes the repeat possessive:
// what a long line makes of a repeated group must not depend on how far the
// engine can go back. Elsewhere it is a repeat of the repeat ("a*+" is
// "(?:a*)+"), as the user's searches always read it.
class Parser
{
public:
    // Keeps a reference to `s`, so the string must outlive the parser; only the highlighting
    // dialect reads "+" after a quantifier as possessive.
    Parser(const QString& s, bool ci, Pattern::Dialect dialect)
        : s(s), n(int(s.size())), ci(ci), possessive(dialect == Pattern::Highlighting)
    {
    }

    bool parse(Alternatives& out)
    {
        out = alternatives(0);
        // A stray ")" at the top ends the sequence without being consumed, so "a)b" fails here
        // because `i` stops short of `n`.
        return ok && i == n;
    }

private:
    const QString& s;
    int n;
    int i = 0;
    // Once false, every loop below stops, and the partly built tree is not used.
    bool ok = true;
    bool ci;
    bool possessive; // the dialect has possessive repeats

    bool more() const { return i < n; }
    char16_t peek() const { return s.at(i).unicode(); }

    // The character whose first unit `c` was just read. One beyond U+FFFF
    // is written as a pair of units and is one character to every part of
    // the pattern: a repeat takes it whole, a class holds it as one member.
    char32_t whole(char16_t c)
    {
        // A high surrogate with no low surrogate after it stays a lone unit and counts as one
        // character.
        if (QChar::isHighSurrogate(c) && more() && QChar::isLowSurrogate(peek()))
            return QChar::surrogateToUcs4(c, s.at(i++).unicode());
        return c;
    }

    Alternatives alternatives(int depth)
    {
        Alternatives alt;
        // Each group adds one level, so more than a hundred nested groups fail instead of
        // deepening the recursion.
        if (depth > kMaxDepth) {
            ok = false;
            return alt;
        }
        alt.push_back(sequence(depth));
        while (ok && more() && peek() == u'|') {
            ++i;
            alt.push_back(sequence(depth));
        }
        return alt;
    }

    Sequence sequence(int depth)
    {
        Sequence seq;
        // "|" and ")" are left unread for alternatives() or the enclosing group to consume.
        while (ok && more() && peek() != u'|' && peek() != u')') {
            Node node;
            // atom() returns false only after setting `ok` to false, so this partial sequence is
            // discarded.
            if (!atom(node, depth))
                return seq;
            // Repeats until no quantifier follows, so "a*?" gives "a*" repeated by "?", that is
            // "(?:a*)?".
            while (ok && more() && quantifier(node)) {
            }
            seq.push_back(std::move(node));
        }
        return seq;
    }

    static Node setNode(std::shared_ptr<CharSet> set)
    {
        Node node;
        node.kind = Node::Set;
        node.set = std::move(set);
        return node;
    }

    bool atom(Node& node, int depth)
    {
        const char16_t c = peek();
        ++i;
        switch (c) {
        case u'(': {
            node.kind = Node::Group;
            node.capture = true;
            // "(?" as the last two units is not a group kind: the "?" is then read as an atom and
            // fails as nothing to repeat.
            if (i + 1 < n && peek() == u'?') {
                const char16_t k = s.at(i + 1).unicode();
                if (k == u':') {
                    node.capture = false;
                } else if (k == u'=' || k == u'!') {
                    node.kind = Node::Look;
                    node.negative = k == u'!';
                } else {
                    ok = false;
                    return false;
                }
                i += 2;
            }
            node.alt = std::make_shared<Alternatives>(alternatives(depth + 1));
            // A group that ends before its ")" fails the parse, as in "(ab".
            if (!ok || !more() || peek() != u')') {
                ok = false;
                return false;
            }
            ++i;
            return true;
        }
        case u'[':
            return charClass(node);
        case u'.': {
            // A negated set with no members stands for any one character and is emitted as ".".
            auto set = std::make_shared<CharSet>();
            set->negated = true;
            node = setNode(set);
            return true;
        }
        case u'^':
            node.kind = Node::Bol;
            return true;
        case u'$':
            node.kind = Node::Eol;
            return true;
        case u'*':
        case u'+':
        case u'?':
            // Reached when a quantifier opens a sequence: at the start, after "|" or after "(".
            ok = false; // nothing to repeat
            return false;
        case u'\\':
            return escape(node, false);
        default:
            node.kind = Node::Char;
            node.ch = whole(c);
            return true;
        }
    }

    int hexDigits(int maxDigits, int* value)
    {
        int count = 0;
        int v = 0;
        while (count < maxDigits && more()) {
            // The `peek() < 128` test keeps isDigit() from accepting digits of other scripts.
            const int d = QChar(peek()).isDigit() && peek() < 128 ? peek() - u'0'
                          : (peek() >= u'a' && peek() <= u'f')    ? peek() - u'a' + 10
                          : (peek() >= u'A' && peek() <= u'F')    ? peek() - u'A' + 10
                                                                  : -1;
            if (d < 0)
                break;
            v = v * 16 + d;
            ++i;
            ++count;
        }
        *value = v;
        return count;
    }

    // Reads the escape after a backslash. Inside a class only characters and
    // classes are possible; `cls` then receives the class bits.
    bool escape(Node& node, bool inSet, quint8* cls = nullptr)
    {
        if (!more()) {
            ok = false;
            return false;
        }
        const char16_t c = peek();
        ++i;
        node.kind = Node::Char;
        switch (c) {
        case u'a':
            node.ch = 7;
            return true;
        case u'f':
            node.ch = 12;
            return true;
        case u'n':
            node.ch = 10;
            return true;
        case u'r':
            node.ch = 13;
            return true;
        case u't':
            node.ch = 9;
            return true;
        case u'v':
            node.ch = 11;
            return true;
        case u'x': {
            int v = 0;
            // At most four digits: "\x41" is "A", "\x1F600" is U+1F60 followed by a literal "0",
            // and "\x" with no digit is a literal "x".
            node.ch = hexDigits(4, &v) ? char32_t(v) : U'x';
            return true;
        }
        case u'0': {
            int v = 0;
            // Up to three octal digits after the zero: "\0101" is 65, a lone "\0" is 0, and "\08"
            // is 0 followed by "8".
            for (int k = 0; k < 3 && more() && peek() >= u'0' && peek() <= u'7'; ++k, ++i)
                v = v * 8 + (peek() - u'0');
            node.ch = char32_t(v);
            return true;
        }
        case u'd':
        case u'D':
        case u's':
        case u'S':
        case u'w':
        case u'W': {
            const quint8 base = (c == u'd' || c == u'D')   ? Digit
                                : (c == u's' || c == u'S') ? Space
                                                           : Word;
            // Inside a class the negated kind is the base bit shifted up by three, so one byte
            // tells both kind and sign.
            const bool neg = c == u'D' || c == u'S' || c == u'W';
            if (inSet) {
                *cls = neg ? quint8(base << 3) : base;
                return true;
            }
            auto set = std::make_shared<CharSet>();
            set->addClass(base);
            set->negated = neg;
            node = setNode(set);
            return true;
        }
        default:
            break;
        }
        // Only outside a class are these escapes special: "[\b]" holds "b" and "[\1]" holds "1".
        if (!inSet) {
            if (c == u'b' || c == u'B') {
                node.kind = c == u'b' ? Node::WordB : Node::NotWordB;
                return true;
            }
            if (c >= u'1' && c <= u'9') {
                node.kind = Node::Backref;
                node.ref = c - u'0';
                return true;
            }
        }
        // Every other escaped unit, including a surrogate pair, is that character itself.
        node.ch = whole(c);
        return true;
    }

    // One member of a class: a character (returned in `ch`) or a class (`cls`).
    bool classMember(char32_t* ch, quint8* cls)
    {
        *cls = 0;
        if (peek() == u'\\') {
            ++i;
            Node node;
            if (!escape(node, true, cls))
                return false;
            *ch = node.ch;
            return true;
        }
        *ch = whole(s.at(i++).unicode());
        return true;
    }

    bool charClass(Node& node)
    {
        auto set = std::make_shared<CharSet>();
        if (more() && peek() == u'^') {
            set->negated = true;
            ++i;
        }
        bool first = true;
        while (true) {
            if (!more()) {
                ok = false;
                return false;
            }
            // A "]" directly after "[" or "[^" is a member, so "[]a]" holds "]" and "a".
            if (peek() == u']' && !first)
                break;
            first = false;
            char32_t lo = 0;
            quint8 cls = 0;
            if (!classMember(&lo, &cls))
                return false;
            // A class cannot begin a range, so in "[\d-z]" the "-" is read next as a literal
            // member.
            if (cls) {
                set->addClass(cls);
                continue;
            }
            // A "-" just before "]" is literal, as in "[a-]".
            if (i + 1 < n && peek() == u'-' && s.at(i + 1) != u']') {
                ++i;
                char32_t hi = 0;
                if (!classMember(&hi, &cls))
                    return false;
                // A range that runs backwards, such as "[z-a]", or that ends in a class, such as
                // "[a-\d]", fails the parse.
                if (cls || hi < lo) {
                    ok = false;
                    return false;
                }
                set->addRange(lo, hi);
            } else {
                set->addRange(lo, lo);
            }
        }
        ++i; // the closing bracket
        if (ci)
            set->foldAscii();
        node = setNode(set);
        return true;
    }

    bool number(int* value)
    {
        int count = 0;
        int v = 0;
        while (more() && peek() >= u'0' && peek() <= u'9') {
            v = v * 10 + (peek() - u'0');
            // Checked after each digit, so a long run of digits cannot overflow `v`.
            if (v > kMaxRepeat) {
                ok = false;
                return false;
            }
            ++i;
            ++count;
        }
        *value = v;
        return count > 0;
    }

    // Reads one quantifier after `node`; false when there is none.
    bool quantifier(Node& node)
    {
        int lo = 0;
        int hi = -1;
        const char16_t c = peek();
        if (c == u'*') {
            ++i;
        } else if (c == u'+') {
            lo = 1;
            ++i;
        } else if (c == u'?') {
            hi = 1;
            ++i;
        } else if (c == u'{') {
            // Saved so a brace that turns out not to be a repeat can be read again as a character.
            const int start = i;
            ++i;
            const bool hasLo = number(&lo);
            if (!ok)
                return false;
            if (more() && peek() == u',') {
                ++i;
                if (!number(&hi))
                    hi = -1;
                if (!ok)
                    return false;
            } else {
                hi = lo;
            }
            // "{,}", "{3,2}" and an unclosed "{2" rewind to a literal "{"; "{,5}" is zero to five,
            // "{3}" is exactly three and "{3,}" is three or more.
            if (!more() || peek() != u'}' || (!hasLo && hi < 0) || (hi >= 0 && hi < lo)) {
                // Not a repeat: the brace is an ordinary character.
                i = start;
                return false;
            }
            ++i;
        } else {
            return false;
        }
        const bool zeroWidth = node.kind == Node::Bol || node.kind == Node::Eol ||
                               node.kind == Node::WordB || node.kind == Node::NotWordB ||
                               node.kind == Node::Look;
        // One node holds only one min and max, so a second quantifier or one on an anchor,
        // boundary or look-ahead wraps the node first: "a*+" in the search dialect becomes
        // "(?:a*)+".
        if (node.quantified || zeroWidth) {
            Node group;
            group.kind = Node::Group;
            group.capture = false;
            group.alt = std::make_shared<Alternatives>();
            group.alt->push_back(Sequence{std::move(node)});
            node = std::move(group);
        }
        node.min = lo;
        node.max = hi;
        node.quantified = true;
        // Outside the highlighting dialect the "+" stays unread, and the next call to quantifier()
        // repeats the repeat.
        if (possessive && more() && peek() == u'+') {
            node.possessive = true;
            ++i;
        }
        return true;
    }
};

// ---- output for the regular expression engine

// A character beyond U+FFFF is one escape of its code point: the engine
// takes no escape of half a pair.
void emitChar(QString& out, char32_t c)
{
    // "a" and "7" stay as they are, "." becomes "\.", and a space, a control character or anything
    // beyond ASCII becomes a hex escape.
    if (c < 128 && QChar::isLetterOrNumber(c)) {
        out += QChar(char16_t(c));
    } else if (c > 32 && c < 127) {
        out += QLatin1Char('\\');
        out += QChar(char16_t(c));
    } else {
        // The hex digits are lowercase: a space gives "\x{20}" and U+1F600 gives "\x{1f600}".
        out += QLatin1String("\\x{") + QString::number(uint(c), 16) + QLatin1Char('}');
    }
}

// Text that goes inside square brackets for one positive class bit, or for NotDigit; any other
// value gives the empty string.
const char* classText(quint8 cls)
{
    switch (cls) {
    case Word:
        return "\\p{L}\\p{N}\\p{M}_";
    case Space:
        return "\\t-\\r\\x{85}\\p{Z}";
    case Digit:
        return "\\p{Nd}";
    case NotDigit:
        return "\\P{Nd}";
    }
    return "";
}

void emitSet(QString& out, const CharSet& set)
{
    QString members;
    for (const auto& r : set.ranges) {
        emitChar(members, r.first);
        if (r.second != r.first) {
            members += QLatin1Char('-');
            emitChar(members, r.second);
        }
    }
    // NotDigit can join the positive members because "\P{Nd}" is valid inside a bracket.
    for (quint8 cls : {Word, Space, Digit, NotDigit}) {
        if (set.classes & cls)
            members += QLatin1String(classText(cls));
    }
    QStringList parts;
    if (!members.isEmpty())
        parts << QLatin1Char('[') + members + QLatin1Char(']');
    // A negated word or space class has no single escape to put inside a positive bracket, so each
    // becomes its own negated bracket, alternated with the rest: "[a\W]" gives "(?:[a]|[^...])".
    if (set.classes & NotWord)
        parts << QLatin1String("[^") + QLatin1String(classText(Word)) + QLatin1Char(']');
    if (set.classes & NotSpace)
        parts << QLatin1String("[^") + QLatin1String(classText(Space)) + QLatin1Char(']');

    QString any;
    // With no parts the set holds nothing, and "(?!)" never matches.
    if (parts.isEmpty())
        any = QStringLiteral("(?!)");
    else if (parts.size() == 1)
        any = parts.first();
    else
        any = QLatin1String("(?:") + parts.join(QLatin1Char('|')) + QLatin1Char(')');

    // "." gives "."; "[^a-z]" keeps its single bracket as "[^a-z]"; "[^\W]" has one part that is
    // itself negated, so it becomes "(?:(?![^...]).)", one character that the inner set does not
    // take.
    if (!set.negated)
        out += any;
    else if (parts.isEmpty())
        out += QLatin1Char('.');
    else if (parts.size() == 1 && !members.isEmpty())
        out += QLatin1String("[^") + members + QLatin1Char(']');
    else
        out += QLatin1String("(?:(?!") + any + QLatin1String(").)");
}

void emitNode(QString& out, const Node& node)
{
    switch (node.kind) {
    case Node::Char:
        emitChar(out, node.ch);
        break;
    case Node::Set:
        emitSet(out, *node.set);
        break;
    case Node::Group:
        // Capturing groups stay capturing, so the numbers of the backreferences still refer to the
        // same groups.
        out += node.capture ? QLatin1String("(") : QLatin1String("(?:");
        emitAlternatives(out, *node.alt);
        out += QLatin1Char(')');
        break;
    case Node::Look:
        out += node.negative ? QLatin1String("(?!") : QLatin1String("(?=");
        emitAlternatives(out, *node.alt);
        out += QLatin1Char(')');
        break;
    case Node::Bol:
        out += QLatin1Char('^');
        break;
    case Node::Eol:
        // The classic "$" matches only at the very end, never before a final
        // line feed.
        out += QLatin1String("\\z");
        break;
    case Node::WordB:
        out += QLatin1String("\\b");
        break;
    case Node::NotWordB:
        out += QLatin1String("\\B");
        break;
    case Node::Backref:
        // The braces end the number, so "\1" followed by a literal "0" becomes "\g{1}0" and cannot
        // read as a reference to group 10.
        out += QLatin1String("\\g{") + QString::number(node.ref) + QLatin1Char('}');
        break;
    }
    if (!node.quantified)
        return;
    // The shortest form is written for each count; an exact count such as "{3}" comes out as
    // "{3,3}".
    if (node.min == 0 && node.max == -1)
        out += QLatin1Char('*');
    else if (node.min == 1 && node.max == -1)
        out += QLatin1Char('+');
    else if (node.min == 0 && node.max == 1)
        out += QLatin1Char('?');
    else if (node.max == -1)
        out += QLatin1Char('{') + QString::number(node.min) + QLatin1String(",}");
    else
        out += QLatin1Char('{') + QString::number(node.min) + QLatin1Char(',') +
               QString::number(node.max) + QLatin1Char('}');
    if (node.possessive)
        out += QLatin1Char('+');
}

} // namespace

void emitAlternatives(QString& out, const Alternatives& alt)
{
    // Sequences are joined by "|"; an empty sequence writes nothing, so "a|" becomes "a|".
    for (size_t k = 0; k < alt.size(); ++k) {
        if (k)
            out += QLatin1Char('|');
        for (const Node& node : alt[k])
            emitNode(out, node);
    }
}

bool parse(const QString& pattern, bool ci, Pattern::Dialect dialect, Alternatives& out)
{
    Parser parser(pattern, ci, dialect);
    return parser.parse(out);
}

// ---- analysis

std::shared_ptr<CharSet> charSetOf(const Node& node, bool ci)
{
    // The node's own set comes back shared rather than copied, so a change made through it would
    // change the tree.
    if (node.kind == Node::Set)
        return node.set;
    auto set = std::make_shared<CharSet>();
    // A character becomes a set of one member, folded across ASCII case when `ci` is set.
    set->addRange(node.ch, node.ch);
    if (ci)
        set->foldAscii();
    return set;
}

namespace
{

// Adds to `first` the sets that can begin a match of `seq`, and returns whether the whole of `seq`
// can match empty text.
bool collectFirst(const Sequence& seq, FirstChars& first, bool ci)
{
    for (const Node& node : seq) {
        switch (node.kind) {
        case Node::Char:
        case Node::Set:
            first.add(*charSetOf(node, ci), ci);
            // A node whose min is at least one must take a character, so nothing after it can
            // begin the match: "ab" adds only "a", while "a?b" adds both.
            if (node.min >= 1)
                return false;
            break;
        case Node::Group:
            // A group stops the walk only when it cannot match empty and must occur at least once.
            if (!collectFirst(*node.alt, first, ci) && node.min >= 1)
                return false;
            break;
        case Node::Backref:
            // The text of a backreference is not known here, so `first` no longer lists every
            // possible first character.
            first.known = false;
            return false;
        default:
            // Anchors, boundaries and look-aheads take no character and are stepped over.
            break; // zero width
        }
    }
    return true;
}

// Whether a match of `alt` can hold the character `c`: some character or
// set in it takes `c`; a backreference is taken to hold anything.
bool mayHold(const Alternatives& alt, char16_t c, bool ci)
{
    // Repeat counts are not looked at, so the answer means "may" and never rules out a character
    // that can occur.
    for (const Sequence& seq : alt) {
        for (const Node& node : seq) {
            switch (node.kind) {
            case Node::Char:
            case Node::Set:
                if (charSetOf(node, ci)->test(c, ci))
                    return true;
                break;
            case Node::Group:
            case Node::Look:
                if (mayHold(*node.alt, c, ci))
                    return true;
                break;
            case Node::Backref:
                return true;
            default:
                break; // zero width
            }
        }
    }
    return false;
}

} // namespace

bool collectFirst(const Alternatives& alt, FirstChars& first, bool ci)
{
    bool nullable = false;
    // The call comes before the "||", so every sequence adds its characters even after one has
    // already proved nullable.
    for (const Sequence& seq : alt)
        nullable = collectFirst(seq, first, ci) || nullable;
    return nullable;
}

QString requiredText(const Alternatives& alt)
{
    // With more than one top-level alternative, as in "ab|cd", no text is required by every match.
    if (alt.size() != 1)
        return QString();
    QString best;
    QString run;
    auto close = [&]() {
        if (run.size() > best.size())
            best = run;
        run.clear();
    };
    for (const Node& node : alt.front()) {
        // Only characters that must occur at least once extend the run: in "ab+c", "a" and "b"
        // give "ab", the repeat restarts the run at "b", then "bc" ties and "ab" is kept.
        if (node.kind == Node::Char && node.min >= 1) {
            appendChar(run, node.ch);
            // Further copies of a repeated character come between it and whatever follows, so the
            // run is closed and restarted with that one character.
            if (node.max != 1) {
                close();
                appendChar(run, node.ch);
            }
        } else {
            // Sets, groups, optional characters and zero-width nodes all break the run of
            // characters.
            close();
        }
    }
    close();
    return best;
}

bool dependsOnStart(const Alternatives& alt)
{
    for (const Sequence& seq : alt) {
        for (const Node& node : seq) {
            // True wherever "^", "\b" or "\B" occurs at any depth; each of these tests the
            // character before its position.
            if (node.kind == Node::Bol || node.kind == Node::WordB || node.kind == Node::NotWordB)
                return true;
            if ((node.kind == Node::Group || node.kind == Node::Look) && dependsOnStart(*node.alt))
                return true;
        }
    }
    return false;
}

// Case-insensitive text that holds a surrogate unit, that is a character beyond U+FFFF, gives
// false; every other text gives true.
bool foldsAlike(const QString& text, bool ci)
{
    if (!ci)
        return true;
    for (const QChar c : text) {
        if (c.isSurrogate())
            return false;
    }
    return true;
}

} // namespace patternsyntax

using namespace patternsyntax;

QString Pattern::translate(const QString& pattern, bool* ok, Dialect dialect)
{
    Alternatives alt;
    // Parsed without ASCII folding, so the translated text carries the pattern's own case.
    const bool parsed = parse(pattern, false, dialect, alt);
    if (ok)
        *ok = parsed;
    if (!parsed)
        return QString();
    QString out;
    emitAlternatives(out, alt);
    return out;
}

QString Pattern::requiredText(const QString& pattern, Dialect dialect)
{
    Alternatives alt;
    return parse(pattern, false, dialect, alt) ? patternsyntax::requiredText(alt) : QString();
}

bool Pattern::mayHold(const QString& pattern, char16_t c, bool caseSensitive)
{
    Alternatives alt;
    // A pattern that does not parse answers true, since it cannot be shown not to hold `c`.
    return !parse(pattern, !caseSensitive, Search, alt) ||
           patternsyntax::mayHold(alt, c, !caseSensitive);
}

} // namespace xqwidgets
