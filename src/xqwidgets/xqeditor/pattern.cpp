#include "xqwidgets/xqeditor/pattern.h"

#include "xqwidgets/xqeditor/pattern_p.h"
#include "xqwidgets/xqeditor/patternengine.h"
#include "xqwidgets/xqeditor/patternsyntax_p.h"

#include <atomic>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

namespace xqwidgets
{

using patternsyntax::Alternatives;
using patternsyntax::CharSet;
using patternsyntax::charSetOf;
using patternsyntax::collectFirst;
using patternsyntax::dependsOnStart;
using patternsyntax::emitAlternatives;
using patternsyntax::FirstChars;
using patternsyntax::foldsAlike;
using patternsyntax::Node;
using patternsyntax::parse;
using patternsyntax::Sequence;

namespace
{

// The regular expression engine gives up past this much backtracking (about
// what a linear pattern takes on a line of a million characters), so a
// pathological pattern costs a bounded time per attempt instead of freezing
// the editor; the attempt then counts as no match.
constexpr PatternEngine::Limit kEngineLimit{200000, 4};
// Characters of a line the regular expression engine is first shown.
constexpr qsizetype kEngineWindow = 256;
// Steps the direct matcher takes before it hands a call to the engine.
constexpr int kDirectBudget = 20000;

PatternSearchCounters g_counters;
quint64 g_engineCalls = 0;

inline void countSearch(qsizetype characters)
{
    ++g_counters.searches;
    g_counters.characters += quint64(characters);
}

std::atomic<quint64> g_scanSerial{0};

// The first place of `needle` in `text`, -1 when there is none. Rules look
// for a few characters ("//", "/*", a quote) in every line: on a line of a
// few dozen characters a plain loop over the first character is cheaper
// than the general search's set-up.
qsizetype findText(QStringView text, const QString& needle, Qt::CaseSensitivity cs)
{
    const qsizetype m = needle.size();
    if (cs == Qt::CaseInsensitive || m == 0 || m > 8 || text.size() > 256)
        return text.indexOf(needle, 0, cs);
    const char16_t* s = text.utf16();
    const auto* p = reinterpret_cast<const char16_t*>(needle.utf16());
    const char16_t first = p[0];
    const qsizetype last = text.size() - m;
    for (qsizetype i = 0; i <= last; ++i) {
        if (s[i] != first)
            continue;
        qsizetype k = 1;
        while (k < m && s[i + k] == p[k])
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

// Whether `text` holds no surrogate without its partner.
bool validUtf16(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (!c.isHighSurrogate() || i + 1 >= n || !text[i + 1].isLowSurrogate())
            return false;
        ++i;
    }
    return true;
}

// Units of the character at s[q] (q < n): two for a pair of surrogates,
// which the engine takes as the one character it stands for.
Q_ALWAYS_INLINE int widthAt(const char16_t* s, int n, int q)
{
    return QChar::isHighSurrogate(s[q]) && q + 1 < n && QChar::isLowSurrogate(s[q + 1]) ? 2 : 1;
}

// Where the character before offset j > 0 begins: a pair is stepped over whole.
Q_ALWAYS_INLINE int charBefore(const char16_t* s, int j)
{
    return j >= 2 && QChar::isLowSurrogate(s[j - 1]) && QChar::isHighSurrogate(s[j - 2]) ? j - 2
                                                                                         : j - 1;
}

// The end of what telling the character at q (q <= n) looks at: past its
// partner for a high surrogate (past the end of the line when it has none),
// past the end of the line at n.
Q_ALWAYS_INLINE int lookedEnd(const char16_t* s, int n, int q)
{
    return q < n && QChar::isHighSurrogate(s[q]) ? q + 2 : q + 1;
}

// One step of a direct match: a character set repeated min..max times (max
// -1: unbounded), counted in characters as the engine counts them (a pair of
// surrogates is one). Members below 128, the bulk of source text, are looked up
// in a table that already holds case folding and negation.
//
// Or a group of alternatives, each a fixed run of single characters
// ("(->|\.)"), tried in order with the rest of the pattern after each; or
// a look-ahead of such alternatives ("(?=\w)"), which takes nothing. With
// no choice inside an alternative, trying them in order gives the engine's
// answer, and such rules no longer cost an engine call at every candidate.
struct DirectAtom {
    enum Kind { Repeat, Alternatives, LookAhead };
    Kind kind = Repeat;
    std::shared_ptr<CharSet> set;
    int min = 1;
    int max = 1;
    quint64 ascii[2] = {0, 0};
    bool ci = false;
    // "." and the like: every character is a member, so a repeat takes as
    // many as it may without looking at them ("//.*" ends at the line's end
    // however long the line).
    bool any = false;
    bool negative = false; // a look-ahead that must not match
    // The next step takes at least one character and none that this one
    // takes: giving characters back cannot let it match ("\\s*#"), so
    // only the longest run is tried.
    bool keeps = false;
    // Written to give nothing back: only the longest run, even in minimal
    // mode.
    bool possessive = false;
    // The one character the atom takes, an ASCII one; 0 when it takes more.
    char16_t only = 0;
    std::vector<std::vector<DirectAtom>> alternatives;

    DirectAtom(std::shared_ptr<CharSet> s, int min, int max, bool ci)
        : set(std::move(s)), min(min), max(max), ci(ci),
          any(set->negated && set->ranges.empty() && set->classes == 0)
    {
        int members = 0;
        for (int c = 0; c < 128; ++c) {
            if (set->test(char16_t(c), ci)) {
                ascii[c >> 6] |= quint64(1) << (c & 63);
                only = char16_t(c);
                ++members;
            }
        }
        if (members != 1 || set->negated || set->classes || set->hasWide)
            only = 0;
    }
    DirectAtom(Kind kind, bool negative) : kind(kind), negative(negative) {}

    // A group or look-ahead the direct matcher can take: not repeated, each
    // alternative single characters and sets, none repeated.
    static bool fixedAlternatives(const Node& node, bool ci, DirectAtom* out)
    {
        if (node.quantified || !node.alt)
            return false;
        for (const Sequence& seq : *node.alt) {
            std::vector<DirectAtom> run;
            for (const Node& n : seq) {
                if ((n.kind != Node::Char && n.kind != Node::Set) || n.quantified)
                    return false;
                std::shared_ptr<CharSet> set = charSetOf(n, ci);
                if (set->beyondBmp)
                    return false;
                run.emplace_back(std::move(set), 1, 1, ci);
            }
            out->alternatives.push_back(std::move(run));
        }
        return true;
    }
    // The units of the character at s[q] (q < n) when the atom takes it, 0
    // when it does not.
    Q_ALWAYS_INLINE int take(const char16_t* s, int n, int q) const
    {
        const char16_t c = s[q];
        if (c < 128)
            return int((ascii[c >> 6] >> (c & 63)) & 1);
        if (widthAt(s, n, q) == 2)
            return set->testWide(QChar::surrogateToUcs4(c, s[q + 1]), ci) ? 2 : 0;
        return set->test(c, ci) ? 1 : 0;
    }
    // The units of the longest run of at most `most` characters (-1: no
    // bound) the atom takes from `s` (n units), and in `chars` the
    // characters it holds: -1 for an unbounded "." that takes the rest
    // without counting them.
    Q_ALWAYS_INLINE int run(const char16_t* s, int n, int most, int* chars) const
    {
        if (any && most < 0) {
            *chars = -1;
            return n;
        }
        const int limit = most < 0 ? INT_MAX : most;
        int k = 0;
        int c = 0;
        while (k < n && c < limit) {
            const char16_t u = s[k];
            if (u < 128) {
                if (!((ascii[u >> 6] >> (u & 63)) & 1))
                    break;
                ++k;
            } else {
                const int w = take(s, n, k);
                if (!w)
                    break;
                k += w;
            }
            ++c;
        }
        *chars = c;
        return k;
    }
    // Whether the first `units` units of `s` hold at least `count` characters.
    static bool holds(const char16_t* s, int units, int count)
    {
        if (units >= 2 * count)
            return true;
        for (int k = 0; k < units && count > 0; k = k + widthAt(s, units, k))
            --count;
        return count <= 0;
    }
};

} // namespace

struct Pattern::Private {
    enum Kind { Invalid, Literal, EndOfLine, Direct, Engine };

    QString source;
    Kind kind = Invalid;
    bool ci = false;
    bool minimal = false;
    PatternEngine re;
    QString literal;
    QString required;
    FirstChars first;
    bool nullable = true;
    bool firstKnown = false; // `first` decides every non-empty match at the start
    // A search from a later start of the same line finds the same match as
    // long as that start is not past it: nothing in the pattern looks at the
    // start of the view.
    bool startFree = false;
    bool requiredFree = false; // `required` is found alike from any start
    // Direct matching.
    std::vector<DirectAtom> atoms;
    bool bol = false;
    bool eol = false;

    Qt::CaseSensitivity cs() const { return ci ? Qt::CaseInsensitive : Qt::CaseSensitive; }

    // The last answer of a search of one line's tail during one pass: from
    // `from` the first match is at `at` (null: none up to the end of the line).
    struct Memo {
        quint64 serial = 0;
        const QChar* from = nullptr;
        const QChar* at = nullptr;
        int length = 0;
        qsizetype reach = 0; // the answer looked at no column from here on

        bool answers(const Pattern::LineScan& scan, const QChar* start) const
        {
            return serial == scan.serial() && from <= start && (!at || start <= at);
        }
    };
    mutable Memo found;
    mutable Memo requiredAt;
    // The end of what the last direct matches looked at (an offset into
    // their text; past its size for its end).
    mutable int seen = 0;

    // The length of the fixed alternative `run` at `pos`, -1 when it does
    // not match there.
    int fixedAt(const std::vector<DirectAtom>& run, const char16_t* s, int n, int pos) const
    {
        int q = pos;
        for (const DirectAtom& a : run) {
            seen = qMax(seen, lookedEnd(s, n, q));
            const int w = q < n ? a.take(s, n, q) : 0;
            if (!w)
                return -1;
            q += w;
        }
        return q - pos;
    }

    // End of the direct match from `pos`, -1 when none, -2 when the budget ran out.
    int directAt(const char16_t* s, int n, size_t ai, int pos, int& budget) const
    {
        if (--budget < 0)
            return -2;
        if (ai == atoms.size()) {
            if (eol)
                seen = qMax(seen, pos + 1);
            return (!eol || pos == n) ? pos : -1;
        }
        const DirectAtom& a = atoms[ai];
        if (a.kind == DirectAtom::LookAhead) {
            bool found = false;
            for (const auto& run : a.alternatives) {
                if (fixedAt(run, s, n, pos) >= 0) {
                    found = true;
                    break;
                }
            }
            return found == a.negative ? -1 : directAt(s, n, ai + 1, pos, budget);
        }
        if (a.kind == DirectAtom::Alternatives) {
            for (const auto& run : a.alternatives) {
                const int len = fixedAt(run, s, n, pos);
                if (len < 0)
                    continue;
                const int r = directAt(s, n, ai + 1, pos + len, budget);
                if (r != -1)
                    return r;
            }
            return -1;
        }
        if (minimal && !a.possessive) {
            // Shortest first: the repeat grows one character at a time, so
            // a match costs its own length, not the rest of the line (the
            // ends tried, and their order, are those of a full run first).
            const int limit = a.max < 0 ? INT_MAX : a.max;
            int q = pos; // the end of the run so far, of c characters
            int c = 0;
            // Takes one more character; false when there is none to take.
            auto more = [&]() {
                seen = qMax(seen, lookedEnd(s, n, q));
                const int w = c < limit && q < n ? a.take(s, n, q) : 0;
                q += w;
                c += w > 0;
                return w > 0;
            };
            while (c < a.min) {
                if (!more())
                    return -1;
            }
            if (ai + 1 == atoms.size() && !eol)
                return q;
            // "." before one character ("/\*.*\*/"): the rest can only
            // match where that character stands, found by a fast search
            // rather than a try at every character of a long comment.
            const DirectAtom* next = ai + 1 < atoms.size() ? &atoms[ai + 1] : nullptr;
            const char16_t stop =
                a.any && a.max < 0 && next && next->kind == DirectAtom::Repeat && next->min >= 1
                    ? next->only
                    : 0;
            for (;;) {
                const int r = directAt(s, n, ai + 1, q, budget);
                if (r != -1)
                    return r;
                if (stop && q < n) {
                    const qsizetype at = QStringView(s + q + 1, n - q - 1).indexOf(QChar(stop));
                    seen = qMax(seen, at < 0 ? n + 1 : int(q + 2 + at));
                    if (at < 0)
                        return -1;
                    q += 1 + int(at);
                    continue;
                }
                if (!more())
                    return -1;
            }
        }
        int chars = 0;
        const int k = a.run(s + pos, n - pos, a.max, &chars);
        seen = qMax(seen, lookedEnd(s, n, pos + k));
        if (chars < 0 && !DirectAtom::holds(s + pos, k, a.min))
            return -1;
        if (chars >= 0 && chars < a.min)
            return -1;
        if (ai + 1 == atoms.size() && !eol)
            return pos + k;
        // Back one character at a time, down to the fewest the atom takes.
        for (int j = k;;) {
            const int r = directAt(s, n, ai + 1, pos + j, budget);
            if (r != -1)
                return r;
            if (a.keeps || a.possessive || j == 0)
                return -1;
            j = charBefore(s + pos, j);
            if (chars >= 0)
                --chars;
            if (chars >= 0 ? chars < a.min : !DirectAtom::holds(s + pos, j, a.min))
                return -1;
        }
    }

    int engine(QStringView text, bool anchored, int* length, const LineScan* scan) const
    {
        int flags = anchored ? PatternEngine::Anchored : 0;
        qsizetype found = 0;
        if (scan) {
            // How far the engine looks is not known, so it first gets only
            // the next stretch of the line, told to report a match that
            // more text could change as partial; any other answer is the
            // answer for the whole rest, found without looking past the
            // stretch. A partial answer gets a stretch four times as long,
            // so that a match that needs a few thousand characters (a long
            // string) does not make the answer depend on the whole rest of
            // a long line: an edit at its end would then undo every state
            // the pass saved before it. (A stretch with a lone surrogate
            // goes to the check of the whole rest below.)
            for (qsizetype window = kEngineWindow; text.size() > window + 1; window *= 4) {
                if (text.at(window - 1).isHighSurrogate())
                    --window;
                if (!validUtf16(text.first(window)))
                    break;
                ++g_engineCalls;
                const qsizetype at =
                    re.match(text.first(window), 0, &found,
                             flags | PatternEngine::Checked | PatternEngine::PartialHard);
                // A window the engine gave up on says nothing of the whole
                // rest, which the engine may take on.
                if (at == PatternEngine::GaveUp)
                    break;
                if (at != PatternEngine::Partial) {
                    scan->looked(text, window);
                    if (at < 0)
                        return -1;
                    *length = int(found);
                    return int(at);
                }
            }
            scan->lookedToEnd(text);
            // The engine would check the encoding of the whole subject at
            // every call, which on a long line costs the rest of the line at
            // each position; the scan knows the answer from one look at the
            // line. A subject the check rejects matches nothing.
            if (!scan->validFrom(text))
                return -1;
            flags |= PatternEngine::Checked;
        } else {
            countSearch(text.size());
        }
        ++g_engineCalls;
        const qsizetype at = re.match(text, 0, &found, flags);
        if (at < 0)
            return -1;
        *length = int(found);
        return int(at);
    }

    // Whether `required` occurs in `text`.
    bool hasRequired(QStringView text, const LineScan* scan) const
    {
        if (!scan || !requiredFree) {
            const qsizetype at = findText(text, required, cs());
            countSearch(at < 0 ? text.size() : at + required.size());
            if (scan)
                scan->looked(text, at < 0 ? text.size() + 1 : at + required.size());
            return at >= 0;
        }
        if (!requiredAt.answers(*scan, text.data())) {
            const qsizetype at = findText(text, required, cs());
            countSearch(at < 0 ? text.size() : at + required.size());
            requiredAt = {scan->serial(), text.data(), at < 0 ? nullptr : text.data() + at, 0,
                          scan->offsetOf(text) + (at < 0 ? text.size() + 1 : at + required.size())};
        }
        scan->reachTo(requiredAt.reach);
        return requiredAt.at != nullptr;
    }

    int matchLength(QStringView text, const LineScan* scan) const;
    // The first match in `text`; `certain` tells whether a miss is sure to be
    // the same from any later start (the engine's backtracking limit can fail
    // a search that a later start would not even try).
    int search(QStringView text, int* length, const LineScan* scan, bool* certain) const;
};

PatternSearchCounters& patternSearchCounters()
{
    return g_counters;
}

quint64 patternEngineCalls()
{
    return g_engineCalls;
}

Pattern::LineScan::LineScan(const QChar* text, int length)
    : m_begin(text), m_end(text + length), m_serial(++g_scanSerial), m_checked(length)
{
}

bool Pattern::LineScan::validFrom(QStringView tail) const
{
    if (tail.isEmpty())
        return true;
    // A tail that begins inside a pair starts with a lone low surrogate.
    if (tail.front().isLowSurrogate())
        return false;
    // Whether a unit is a surrogate without its partner depends on its
    // neighbours alone: the line is checked back from its end only as far
    // as a tail asks, so that a pass near the end of a long line does not
    // check all of it. Past the last rejected unit every tail is valid.
    const qsizetype from = tail.data() - m_begin;
    if (m_lastInvalid >= 0)
        return m_lastInvalid < from;
    const qsizetype n = m_end - m_begin;
    if (m_checked > from)
        countSearch(m_checked - from);
    while (m_checked > from) {
        const qsizetype i = --m_checked;
        const QChar c = m_begin[i];
        if (!c.isSurrogate())
            continue;
        const bool paired = c.isHighSurrogate() ? i + 1 < n && m_begin[i + 1].isLowSurrogate()
                                                : i > 0 && m_begin[i - 1].isHighSurrogate();
        if (!paired) {
            m_lastInvalid = i;
            return false;
        }
    }
    return true;
}

Pattern::Pattern() : d(new Private) {}

Pattern::Pattern(const QString& pattern, bool caseSensitive, bool minimal) : d(new Private)
{
    setPattern(pattern, caseSensitive, minimal);
}

Pattern::~Pattern()
{
    delete d;
}

QString Pattern::pattern() const
{
    return d->source;
}

bool Pattern::isValid() const
{
    return d->kind != Private::Invalid;
}

void Pattern::setPattern(const QString& pattern, bool caseSensitive, bool minimal)
{
    Private* p = d;
    *p = Private();
    p->source = pattern;
    p->ci = !caseSensitive;
    p->minimal = minimal;

    Alternatives alt;
    if (!parse(pattern, p->ci, Highlighting, alt))
        return;

    QString translated;
    emitAlternatives(translated, alt);
    p->re.setLimit(kEngineLimit);
    int options = PatternEngine::DotMatchesEverything;
    if (p->ci)
        options |= PatternEngine::CaseInsensitive;
    if (minimal)
        options |= PatternEngine::Minimal;
    if (!p->re.compile(translated, PatternEngine::Utf16, options))
        return;

    p->nullable = collectFirst(alt, p->first, p->ci);
    p->firstKnown = !p->nullable && p->first.known;
    p->required = patternsyntax::requiredText(alt);
    p->startFree = !dependsOnStart(alt) && foldsAlike(pattern, p->ci);
    p->requiredFree = foldsAlike(p->required, p->ci);

    const Sequence* seq = alt.size() == 1 ? &alt.front() : nullptr;
    if (seq && seq->size() == 1 && seq->front().kind == Node::Eol && !seq->front().quantified) {
        p->kind = Private::EndOfLine;
        return;
    }
    if (seq && !seq->empty()) {
        bool literal = true;
        for (const Node& node : *seq)
            literal = literal && node.kind == Node::Char && !node.quantified;
        if (literal) {
            for (const Node& node : *seq)
                patternsyntax::appendChar(p->literal, node.ch);
            p->kind = Private::Literal;
            return;
        }
        bool direct = true;
        for (size_t k = 0; k < seq->size() && direct; ++k) {
            const Node& node = (*seq)[k];
            if (node.kind == Node::Char || node.kind == Node::Set) {
                // The direct matcher tests one unit at a time.
                std::shared_ptr<CharSet> set = charSetOf(node, p->ci);
                direct = !set->beyondBmp;
                p->atoms.emplace_back(std::move(set), node.min, node.max, p->ci);
                p->atoms.back().possessive = node.possessive;
            } else if (node.kind == Node::Group || node.kind == Node::Look) {
                DirectAtom group(node.kind == Node::Group ? DirectAtom::Alternatives
                                                          : DirectAtom::LookAhead,
                                 node.negative);
                direct = DirectAtom::fixedAlternatives(node, p->ci, &group);
                p->atoms.push_back(std::move(group));
            } else if (node.kind == Node::Bol && k == 0 && !node.quantified) {
                p->bol = true;
            } else if (node.kind == Node::Eol && k + 1 == seq->size() && !node.quantified) {
                p->eol = true;
            } else {
                direct = false;
            }
        }
        // Whether `next` takes none of the characters `a` takes: its members
        // are ASCII only (no class, no wider member, no folding that reaches
        // past ASCII), so a character `a` takes that `next` lacks in ASCII
        // it lacks altogether.
        const auto apart = [p](const DirectAtom& a, const DirectAtom& next) {
            return next.kind == DirectAtom::Repeat && next.min >= 1 && !p->ci && !next.any &&
                   !next.set->negated && next.set->classes == 0 && !next.set->hasWide &&
                   (a.ascii[0] & next.ascii[0]) == 0 && (a.ascii[1] & next.ascii[1]) == 0;
        };
        for (size_t k = 0; direct && k + 1 < p->atoms.size(); ++k) {
            DirectAtom& a = p->atoms[k];
            const DirectAtom& next = p->atoms[k + 1];
            // A look-ahead whose every alternative starts with such a
            // character ("[^\"/]+(?=[\"/])") fails wherever a shorter run
            // ends, as a next step of such characters does.
            bool aheadApart = next.kind == DirectAtom::LookAhead && !next.negative;
            for (const std::vector<DirectAtom>& run : next.alternatives)
                aheadApart = aheadApart && !run.empty() && apart(a, run.front());
            a.keeps = a.kind == DirectAtom::Repeat && (apart(a, next) || aheadApart);
        }
        // A shorter run than the longest ends before it, never at the end of
        // the line: a run of thousands of characters before "$" is not given
        // back one at a time.
        if (direct && p->eol && !p->atoms.empty() && p->atoms.back().kind == DirectAtom::Repeat)
            p->atoms.back().keeps = true;
        if (direct && !p->atoms.empty()) {
            p->kind = Private::Direct;
            return;
        }
        p->atoms.clear();
        p->bol = p->eol = false;
    }
    p->kind = Private::Engine;
}

bool Pattern::mayStartWith(char16_t c) const
{
    if (d->kind == Private::Invalid)
        return false;
    return !d->firstKnown || d->first.test(c);
}

bool Pattern::matchesAlike(const Pattern& other) const
{
    auto single = [](const Private* p) {
        return p->kind == Private::Direct && p->atoms.size() == 1 && !p->bol && !p->eol &&
               p->atoms.front().kind == DirectAtom::Repeat;
    };
    const Private* a = d;
    const Private* b = other.d;
    if (!single(a) || !single(b) || a->minimal != b->minimal || a->ci != b->ci)
        return false;
    const DirectAtom& x = a->atoms.front();
    const DirectAtom& y = b->atoms.front();
    // Members from 128 on are decided by the set itself.
    return x.min == y.min && x.max == y.max && x.possessive == y.possessive && x.any == y.any &&
           x.ascii[0] == y.ascii[0] && x.ascii[1] == y.ascii[1] &&
           x.set->negated == y.set->negated && x.set->classes == y.set->classes &&
           x.set->hasWide == y.set->hasWide && (!x.set->hasWide || x.set->ranges == y.set->ranges);
}

int Pattern::matchLength(QStringView text) const
{
    return d->matchLength(text, nullptr);
}

int Pattern::matchLength(QStringView text, const LineScan* scan) const
{
    return d->matchLength(text, scan && scan->covers(text) ? scan : nullptr);
}

int Pattern::Private::matchLength(QStringView text, const LineScan* scan) const
{
    if (scan)
        scan->looked(text, 1);
    if (firstKnown && (text.isEmpty() || !first.test(text.front().unicode())))
        return -1;
    switch (kind) {
    case Invalid:
        return -1;
    case Literal:
        if (literal.size() == 1 && !ci)
            return text.front() == literal.front() ? 1 : -1;
        if (scan)
            scan->looked(text, literal.size());
        return text.startsWith(literal, cs()) ? int(literal.size()) : -1;
    case EndOfLine:
        return text.isEmpty() ? 0 : -1;
    default:
        break;
    }
    if (!firstKnown && !required.isEmpty() && !hasRequired(text, scan))
        return -1;
    int length = -1;
    if (kind == Direct) {
        const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
        if (atoms.size() == 1 && !eol && atoms.front().kind == DirectAtom::Repeat) {
            // A single repeated set, the commonest rule: no backtracking.
            const DirectAtom& a = atoms.front();
            const int n = int(text.size());
            int chars = 0;
            if (minimal && !a.possessive) {
                const int k = a.run(s, n, a.min, &chars);
                if (scan)
                    scan->looked(text, lookedEnd(s, n, k));
                return chars < a.min ? -1 : k;
            }
            const int k = a.run(s, n, a.max, &chars);
            if (scan)
                scan->looked(text, lookedEnd(s, n, k));
            if (chars < 0)
                return DirectAtom::holds(s, k, a.min) ? k : -1;
            return chars < a.min ? -1 : k;
        }
        int budget = kDirectBudget;
        seen = 0;
        const int r = directAt(s, int(text.size()), 0, 0, budget);
        if (scan)
            scan->looked(text, seen);
        if (r != -2)
            return r;
    }
    return engine(text, true, &length, scan) == 0 ? length : -1;
}

int Pattern::indexIn(QStringView text, int* length) const
{
    bool certain = false;
    return d->search(text, length, nullptr, &certain);
}

int Pattern::indexIn(QStringView text, int* length, const LineScan* scan) const
{
    if (!scan || !scan->covers(text))
        return indexIn(text, length);
    Private::Memo& memo = d->found;
    if (d->startFree && memo.answers(*scan, text.data())) {
        *length = memo.length;
        scan->reachTo(memo.reach);
        return memo.at ? int(memo.at - text.data()) : -1;
    }
    bool certain = false;
    const qsizetype before = scan->reach();
    scan->setReach(0);
    const int at = d->search(text, length, scan, &certain);
    const qsizetype reach = scan->reach();
    scan->setReach(qMax(before, reach));
    if (d->startFree && (at >= 0 || certain))
        memo = {scan->serial(), text.data(), at < 0 ? nullptr : text.data() + at, *length, reach};
    return at;
}

int Pattern::Private::search(QStringView text, int* length, const LineScan* scan,
                             bool* certain) const
{
    *length = 0;
    *certain = true;
    auto span = [&](int at) { return at < 0 ? text.size() : at + *length; };
    // A search that finds nothing has looked at all of the rest.
    auto looked = [&](int at) {
        if (scan) {
            if (at < 0)
                scan->lookedToEnd(text);
            else
                scan->looked(text, at + *length);
        }
    };
    switch (kind) {
    case Invalid:
        return -1;
    case Literal: {
        const int at = int(findText(text, literal, cs()));
        if (at >= 0)
            *length = int(literal.size());
        countSearch(span(at));
        looked(at);
        return at;
    }
    case EndOfLine:
        if (scan)
            scan->lookedToEnd(text);
        return int(text.size());
    default:
        break;
    }
    if (!required.isEmpty() && !hasRequired(text, scan))
        return -1;
    if (kind == Direct) {
        const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
        const int n = int(text.size());
        const bool skip = !nullable && first.known;
        int budget = kDirectBudget;
        const int last = bol ? 0 : n;
        int start = 0;
        seen = 0;
        for (; start <= last; ++start) {
            if (skip && (start == n || !first.test(s[start])))
                continue;
            // The engine starts no match inside a pair.
            if (start > 0 && start < n && QChar::isLowSurrogate(s[start]) &&
                QChar::isHighSurrogate(s[start - 1]))
                continue;
            const int r = directAt(s, n, 0, start, budget);
            if (r == -2)
                break;
            if (r >= 0) {
                *length = r - start;
                countSearch(span(start));
                looked(start);
                if (scan)
                    scan->looked(text, seen);
                return start;
            }
        }
        if (start > last) {
            countSearch(span(-1));
            looked(-1);
            return -1;
        }
    }
    *certain = false;
    const int at = engine(text, false, length, scan);
    if (scan)
        countSearch(span(at));
    return at;
}

} // namespace xqwidgets
