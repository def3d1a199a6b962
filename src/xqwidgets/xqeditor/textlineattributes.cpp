#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textline_p.h"

#include "xqwidgets/xqeditor/charcells.h"

#include "xqwidgets/growth.h"
#include "xqwidgets/largepages.h"
#include "xqwidgets/ownerthread.h"
#include "xqwidgets/slotpool.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

// What a line keeps beside its text for colouring and measuring: its
// attributes (one per character while a pass writes them and on long lines,
// else in a compact form), the states its highlighting passes saved, the tab
// stops and pixel positions of a long line's blocks, and the stamps by which
// readers learn where its text changed. Each follows the text's edits.

namespace xqwidgets
{

namespace
{

// A plain count: see the thread rules at the head of textline.h.
quint64 nextEditStamp()
{
    checkOwnerThread("a line's edit stamp taken");
    static quint64 stamps = 0;
    return ++stamps;
}

inline const quint8* blockOf(quintptr word)
{
    return reinterpret_cast<const quint8*>(word & ~FormMask);
}

inline int block16(const quint8* b)
{
    return b[0] | (b[1] << 8);
}

// The bytes of a compact block, as its header tells them.
size_t compactBytes(quintptr word)
{
    const int n = block16(blockOf(word));
    return size_t((word & FormMask) == Runs ? 2 + 2 * n : 2 + n);
}

void freeCompact(quintptr word)
{
    if ((word & FormMask) == Runs || (word & FormMask) == Flat)
        SizedBlocks::release(const_cast<quint8*>(blockOf(word)), compactBytes(word));
}

// The compact form (see TextLine::m_ext) of `n` attributes, n at most
// kCompactMax.
quintptr compactForm(const quint8* s, qsizetype n)
{
    if (n <= 0)
        return 0;
    Q_ASSERT(n <= kCompactMax);
    // One pass writes the runs, and stops once they would take more than
    // a byte for each character.
    quint8 runs[2 + 2 * kCompactMax];
    quint8* out = runs + 2;
    qsizetype pairs = 0;
    bool uniform = true;
    for (qsizetype i = 0; i < n;) {
        const quint8 a = s[i];
        // Eight at a time: a run is often a whole word or comment.
        const qsizetype stop = qMin(n, i + 255);
        const quint64 all = quint64(a) * 0x0101010101010101ull;
        qsizetype j = i + 1;
        for (quint64 w; j + 8 <= stop; j += 8) {
            std::memcpy(&w, s + j, 8);
            if (w != all)
                break;
        }
        while (j < stop && s[j] == a)
            ++j;
        uniform = uniform && a == s[0];
        if (2 * ++pairs > n && !uniform) {
            // Attributes that change at almost every character: runs would
            // take more than a byte each.
            auto* b = static_cast<quint8*>(SizedBlocks::allocate(size_t(2 + n)));
            b[0] = quint8(n);
            b[1] = quint8(n >> 8);
            std::memcpy(b + 2, s, size_t(n));
            return reinterpret_cast<quintptr>(b) | Flat;
        }
        *out++ = quint8(j - i);
        *out++ = a;
        i = j;
    }
    if (uniform) {
        // All 0 reads as no attributes at all.
        return s[0] ? (quintptr(n) << 16) | (quintptr(s[0]) << 8) | Uniform : 0;
    }
    runs[0] = quint8(pairs);
    runs[1] = quint8(pairs >> 8);
    auto* b = static_cast<quint8*>(SizedBlocks::allocate(size_t(2 + 2 * pairs)));
    std::memcpy(b, runs, size_t(2 + 2 * pairs));
    return reinterpret_cast<quintptr>(b) | Runs;
}

} // namespace

quintptr TextLine::compactAttributes() const
{
    if (const Private* p = priv())
        return p->compact;
    return m_ext;
}

void TextLine::setCompactAttributes(quintptr word)
{
    freeCompact(compactAttributes());
    if (Private* p = priv())
        p->compact = word;
    else
        m_ext = word;
}

void TextLine::compactAttributesNow()
{
    Private* p = priv();
    if (!p || p->attributes.isEmpty())
        return;
    const quintptr word = compactForm(reinterpret_cast<const quint8*>(p->attributes.constData()),
                                      p->attributes.size());
    p->attributes = QByteArray();
    setCompactAttributes(word);
    dropExtraIfEmpty();
}

void TextLine::setFinishedAttributes(const quint8* attributes, int n)
{
    touchPixelBlocks(0);
    if (n > kCompactMax || (priv() && priv()->trails)) {
        extra()->attributes = QByteArray(reinterpret_cast<const char*>(attributes), n);
        setCompactAttributes(0);
        return;
    }
    if (Private* p = priv())
        p->attributes = QByteArray();
    setCompactAttributes(compactForm(attributes, n));
    dropExtraIfEmpty();
}

void TextLine::expandAttributes()
{
    const quintptr word = compactAttributes();
    if (!word)
        return;
    QByteArray a;
    switch (word & FormMask) {
    case Uniform:
        a = QByteArray(qsizetype(word >> 16), char(quint8(word >> 8)));
        break;
    case Runs: {
        const quint8* b = blockOf(word);
        const int pairs = block16(b);
        for (int k = 0; k < pairs; ++k)
            a.append(qsizetype(b[2 + 2 * k]), char(b[3 + 2 * k]));
        break;
    }
    default: {
        const quint8* b = blockOf(word);
        a = QByteArray(reinterpret_cast<const char*>(b + 2), block16(b));
        break;
    }
    }
    setCompactAttributes(0);
    extra()->attributes = std::move(a);
}

quint64 TextLine::editStamp()
{
    Private* p = priv();
    if (!p || !p->edits) {
        auto log = std::make_unique<EditLog>();
        // Noting an edit never allocates: it comes after the text changed.
        log->recent.reserve(kEditLogSize + 1);
        log->floor = nextEditStamp();
        p = extra();
        p->edits = std::move(log);
    }
    const EditLog& log = *p->edits;
    return log.recent.empty() ? log.floor : log.recent.back().first;
}

qsizetype TextLine::editedFrom(quint64 stamp) const
{
    const Private* p = priv();
    if (!p || !p->edits || stamp < p->edits->floor)
        return 0;
    const EditLog& log = *p->edits;
    qsizetype from = -1;
    bool known = stamp == log.floor;
    for (const auto& [s, column] : log.recent) {
        if (s > stamp)
            from = from < 0 ? column : qMin(from, column);
        else if (s == stamp)
            known = true;
    }
    return known ? from : 0;
}

void TextLine::noteChangeFrom(qsizetype column)
{
    // Every change of the text comes here: the colours are not final any
    // more (those that still stand stay, see moveHighlight), and the
    // colouring pass runs again when the line is next shown.
    m_highlighted = false;
    Private* p = priv();
    if (!p || !p->edits)
        return;
    EditLog& log = *p->edits;
    log.recent.emplace_back(nextEditStamp(), qMax<qsizetype>(0, column));
    if (log.recent.size() > kEditLogSize) {
        log.floor = log.recent.front().first;
        log.recent.erase(log.recent.begin());
    }
}

void TextLine::dropTabStops()
{
    touchPixelBlocks(0);
    Private* p = priv();
    if (!p)
        return;
    p->plainPixels.reset();
    p->tabStops.reset();
    dropExtraIfEmpty();
}

void TextLine::editTabStops(qsizetype column, qsizetype removed, qsizetype inserted)
{
    Private* p = priv();
    if (!p)
        return;
    // The cells of units around the edit may change with it (a regional
    // indicator typed after another makes a flag of the two, a joiner
    // typed between pictures one picture of them): the pieces that hold
    // them are measured again, however far the pieces reach.
    const qsizetype from = column - kCellsLookAhead;
    const qsizetype to = column + inserted + kCellsLookBehind + 1;
    const auto edit = [&](LineSpans& spans) {
        spans.edit(column, removed, inserted);
        spans.touch(from, to);
    };
    if (p->tabStops)
        edit(p->tabStops->spans);
    for (PixelBlocks* b : {p->pixels.get(), p->plainPixels.get()}) {
        if (b)
            edit(b->spans);
    }
}

void TextLine::touchPixelBlocks(qsizetype from, qsizetype to)
{
    Private* p = priv();
    if (!p || !p->pixels)
        return;
    if (from <= 0 && to < 0) {
        p->pixels.reset();
        dropExtraIfEmpty();
        return;
    }
    // A piece depends on the text and attributes of its own characters.
    p->pixels->spans.touch(from, to < 0 ? size() : to);
}

namespace
{

// The tabs from `from` to `to` of `line`: the first, the last and how many.
struct TabsIn {
    qsizetype first = -1;
    qsizetype last = -1;
    quint32 count = 0;
};

TabsIn tabsIn(const TextLine& line, qsizetype from, qsizetype to)
{
    TabsIn t;
    for (qsizetype at = line.tabIn(from, to); at >= 0; at = line.tabIn(at + 1, to)) {
        if (t.first < 0)
            t.first = at;
        t.last = at;
        ++t.count;
    }
    return t;
}

} // namespace

qsizetype TextLine::pixelBlock(qsizetype col, qint64 x, const WidthKey& key,
                               const std::function<qint64(qsizetype, qsizetype, qint64)>& advance,
                               qint64* px, qsizetype limit)
{
    return pixelBlockIn(false, col, x, key, advance, px, limit);
}

qsizetype
TextLine::plainPixelBlock(qsizetype col, qint64 x, const WidthKey& key,
                          const std::function<qint64(qsizetype, qsizetype, qint64)>& advance,
                          qint64* px)
{
    return pixelBlockIn(true, col, x, key, advance, px, -1);
}

qsizetype TextLine::pixelBlockIn(bool plain, qsizetype col, qint64 x, const WidthKey& key,
                                 const std::function<qint64(qsizetype, qsizetype, qint64)>& advance,
                                 qint64* px, qsizetype limit)
{
    *px = 0;
    const qsizetype n = size();
    if (n < 2 * kTabBlock || key.tabs <= 0)
        return 0;
    const auto blocksOf = [plain](Private* q) -> std::unique_ptr<PixelBlocks>& {
        return plain ? q->plainPixels : q->pixels;
    };
    Private* p = priv();
    if (!p || !blocksOf(p) || !(blocksOf(p)->key == key)) {
        // Made whole before it is kept: pieces that could not get their
        // memory leave the line as it was.
        auto blocks = std::make_unique<PixelBlocks>();
        blocks->key = key;
        blocks->spans.reset(n, kPixelBlock, key.tabs);
        p = extra();
        blocksOf(p) = std::move(blocks);
    }
    LineSpans& spans = blocksOf(p)->spans;
    // A piece's characters set from 0: up to its first tab they take what
    // they take wherever they start; from the stop that tab reaches, as
    // from any stop.
    const auto measure = [&](qsizetype from, qsizetype to) {
        LineSpans::Span s;
        const TabsIn tabs = tabsIn(*this, from, to);
        s.cols = quint32(to - from);
        s.tabs = tabs.count;
        s.a = advance(from, tabs.count ? tabs.first : to, 0);
        if (tabs.count)
            s.b = advance(tabs.first + 1, to, 0);
        return s;
    };
    const LineSpans::Place at =
        col < 0 ? spans.atX(x, limit, measure) : spans.atColumn(qMin(col, n), limit, measure);
    *px = at.x;
    return at.column;
}

qsizetype TextLine::tabStopBlock(qsizetype col, qint64 cell, int tabWidth, qint64* cells, int* tabs,
                                 int charWidth, qsizetype* units)
{
    *cells = 0;
    *tabs = 0;
    if (units)
        *units = 0;
    const qsizetype n = size();
    if (n < 2 * kTabBlock || tabWidth <= 0 || charWidth <= 0)
        return 0;
    Private* p = priv();
    if (!p || !p->tabStops || p->tabStops->tabWidth != tabWidth ||
        p->tabStops->charWidth != charWidth) {
        // Made whole before it is kept: pieces that could not get their
        // memory leave the line as it was.
        auto stops = std::make_unique<TabStops>();
        stops->tabWidth = tabWidth;
        stops->charWidth = charWidth;
        stops->spans.reset(n, kTabBlock, tabWidth);
        p = extra();
        p->tabStops = std::move(stops);
    }
    // Tab to tab through a piece: the cells before its first tab, and from
    // the stop that tab reaches to its end.
    const auto measure = [&](qsizetype from, qsizetype to) {
        LineSpans::Span s;
        s.cols = quint32(to - from);
        qsizetype pos = from;
        qint64 at = 0;
        for (qsizetype t = tabIn(pos, to); t >= 0; t = tabIn(pos, to)) {
            const qsizetype c = cellsIn(pos, t);
            s.units += c - (t - pos);
            if (s.tabs == 0) {
                s.a = c * charWidth;
            } else {
                at += c * charWidth;
                at += tabWidth - at % tabWidth;
            }
            ++s.tabs;
            pos = t + 1;
        }
        const qsizetype rest = cellsIn(pos, to);
        s.units += rest - (to - pos);
        if (s.tabs == 0)
            s.a = rest * charWidth;
        else
            s.b = at + rest * charWidth;
        return s;
    };
    LineSpans& spans = p->tabStops->spans;
    const LineSpans::Place at =
        col < 0 ? spans.atX(cell, -1, measure) : spans.atColumn(qMin(col, n), -1, measure);
    *cells = at.x;
    *tabs = int(at.tabs);
    if (units)
        *units = at.column + at.units;
    return at.column;
}

void TextLine::noteEdit(qsizetype column, qsizetype removed, qsizetype inserted)
{
    if (removed == 0 && inserted == 0)
        return;
    noteChangeFrom(column);
    try {
        moveHighlight(column, removed, inserted);
    } catch (const std::bad_alloc&) {
        // The text changed already; colours that cannot follow it are
        // forgotten, and the line is coloured again from its start.
        dropHighlightTrails();
        touchPixelBlocks(0);
        setCompactAttributes(0);
        if (priv())
            priv()->attributes = QByteArray();
        dropExtraIfEmpty();
        m_highlighted = false;
    }
}

void TextLine::moveHighlight(qsizetype column, qsizetype removed, qsizetype inserted)
{
    editTabStops(column, removed, inserted);
    if (!priv() || !priv()->trails) {
        dropAttributesFrom(column);
        return;
    }
    // The attributes move with the text, so that those before the edit and
    // those a pass finds still standing after it need not be made again.
    QByteArray& a = priv()->attributes;
    if (!a.isEmpty() && column <= a.size())
        splice(a, column, qMin(removed, a.size() - column), static_cast<const char*>(nullptr),
               inserted);
    const qsizetype delta = inserted - removed;
    for (HighlightTrail& t : priv()->trails->pass) {
        // States before the edit whose steps looked at nothing from the
        // edit on stay as they are.
        size_t k = 0;
        qsizetype reach = 0;
        for (; k < t.states.size(); ++k) {
            reach = qMax<qsizetype>(reach, t.states[k].reach);
            if (reach > column || t.states[k].pos > column)
                break;
        }
        // States at or past the end of the edit had the same text after
        // them as they have now: a pass that meets one of them in the same
        // state may take what follows from the earlier pass.
        std::vector<HighlightState> ahead;
        auto keep = [&](HighlightState s) {
            if (s.pos < column + removed)
                return;
            s.pos = int(s.pos + delta);
            s.reach = s.reach >= INT_MAX - qAbs(delta) ? INT_MAX : int(s.reach + delta);
            ahead.push_back(s);
        };
        for (size_t i = k; i < t.states.size(); ++i)
            keep(t.states[i]);
        // Between where the last pass stood and the states of the pass
        // before it lies text that neither made for the other.
        bool first = true;
        for (HighlightState s : t.ahead) {
            s.gapBefore = s.gapBefore || first;
            first = false;
            keep(s);
        }
        t.states.resize(k);
        t.ahead = std::move(ahead);
        // New text, new time: a pass is given up only for what one text cost.
        t.spentNs = 0;
    }
}

TextLine::HighlightTrail* TextLine::highlightTrail(HighlightPass pass, quint64 owner, bool create)
{
    if (priv() && priv()->trails && priv()->trails->owner != owner) {
        // Another definition's states and attributes mean nothing here.
        priv()->trails.reset();
        touchPixelBlocks(0);
        priv()->attributes = QByteArray();
        setCompactAttributes(0);
        dropExtraIfEmpty();
    }
    if (!priv() || !priv()->trails) {
        if (!create)
            return nullptr;
        // Edits move the attributes of a line with saved states, which
        // needs them one per character.
        expandAttributes();
        extra()->trails = std::make_unique<HighlightTrails>();
        priv()->trails->owner = owner;
    }
    return &priv()->trails->pass[pass];
}

const TextLine::HighlightTrail* TextLine::highlightTrail(HighlightPass pass) const
{
    return priv() && priv()->trails ? &priv()->trails->pass[pass] : nullptr;
}

bool TextLine::highlightCut(HighlightPass pass) const
{
    const HighlightTrail* t = highlightTrail(pass);
    return t && t->cut;
}

void TextLine::dropAttributesFrom(qsizetype column)
{
    // The compact forms hold finished lines, which are coloured again
    // whole: they go at once.
    touchPixelBlocks(compactAttributes() ? 0 : column);
    setCompactAttributes(0);
    if (Private* p = priv(); p && p->attributes.size() > column) {
        p->attributes.truncate(column);
        dropExtraIfEmpty();
    }
}

void TextLine::dropHighlightTrails()
{
    if (priv() && priv()->trails) {
        priv()->trails.reset();
        dropExtraIfEmpty();
    }
}

void TextLine::resetHighlight(int ctx)
{
    const bool same = quint8(ctx) == m_highlightContext;
    m_highlightContext = quint8(ctx);
    m_highlighted = false;
    // Saved states from the same start context stay: the edits since moved
    // them and the attributes with the text, and the passes take from them
    // what still stands.
    if (same && priv() && priv()->trails)
        return;
    dropHighlightTrails();
    touchPixelBlocks(0);
    // Reading past the array yields 0, so dropping it is the same as a
    // zero fill and costs no memory for lines that are never painted.
    setCompactAttributes(0);
    if (priv()) {
        priv()->attributes = QByteArray();
        dropExtraIfEmpty();
    }
}

void TextLine::doneHighlight()
{
    m_highlighted = true;
    const Private* p = priv();
    if (p && !p->trails && size() <= kCompactMax)
        compactAttributesNow();
}

void TextLine::colouringFailed()
{
    const qsizetype keep = highlightedTo();
    // The pass's states past `keep` vouch for attributes that go now.
    if (Private* p = priv(); p && p->trails)
        p->trails->pass[ColouringPass] = HighlightTrail();
    dropAttributesFrom(keep);
    m_highlighted = true;
}

int TextLine::highlightedTo() const
{
    if (m_highlighted)
        return int(size());
    const HighlightTrail* t = highlightTrail(ColouringPass);
    return t && !t->states.empty() ? qMin(t->states.back().pos, int(size())) : 0;
}

void TextLine::setAttributes(int attr, uint from, uint to)
{
    Private* p = extra();
    if (p->attributes.isEmpty() && p->compact) {
        expandAttributes();
        p = extra();
    }
    if (p->attributes.size() < size()) {
        if (p->attributes.isEmpty() && size() >= kCompactMax) {
            // Room for typing, as the text has (see ownText), at the start
            // too where the text moves its start rather than its rest.
            const qsizetype head = size() >= kLargeText ? roomFor(size()) : 0;
            p->attributes = withRoom<QByteArray>(0, head, size() + roomFor(size()));
        }
        p->attributes.resize(size(), '\0');
    }
    const uint end = qMin<uint>(to, uint(p->attributes.size()));
    char* data = p->attributes.data();
    // A pass over a long line writes again the attributes it had before the
    // edit it follows, often over a long stretch (a comment to the end of a
    // line of megabytes): only what differs is written, and only the pixel
    // pieces that hold it are measured again.
    const quint64 all = quint64(quint8(attr)) * 0x0101010101010101ull;
    uint i = from;
    for (quint64 w; i + 8 <= end; i += 8) {
        std::memcpy(&w, data + i, 8);
        if (w != all)
            break;
    }
    while (i < end && data[i] == char(quint8(attr)))
        ++i;
    if (i == end)
        return;
    if (p->pixels) {
        uint last = end;
        for (quint64 w; last >= i + 8; last -= 8) {
            std::memcpy(&w, data + last - 8, 8);
            if (w != all)
                break;
        }
        while (last > i && data[last - 1] == char(quint8(attr)))
            --last;
        touchPixelBlocks(i, last);
    }
    std::memset(data + i, quint8(attr), end - i);
}

int TextLine::attribute(uint i) const
{
    if (const Private* p = priv(); p && !p->attributes.isEmpty())
        return i < uint(p->attributes.size()) ? quint8(p->attributes.at(i)) : 0;
    const quintptr word = compactAttributes();
    switch (word & FormMask) {
    case Uniform:
        return i < (word >> 16) ? int(quint8(word >> 8)) : 0;
    case Runs: {
        const quint8* b = blockOf(word);
        const int pairs = block16(b);
        uint start = 0;
        for (int k = 0; k < pairs; ++k) {
            start += b[2 + 2 * k];
            if (i < start)
                return b[3 + 2 * k];
        }
        return 0;
    }
    case Flat: {
        const quint8* b = blockOf(word);
        return i < uint(block16(b)) ? b[2 + i] : 0;
    }
    default:
        return 0;
    }
}

int TextLine::attributeRun(uint i, uint* end, uint limit) const
{
    const uint n = uint(size());
    auto flatRun = [&](const quint8* a, uint count) {
        if (i >= count) {
            *end = qMax(n, i + 1);
            return 0;
        }
        // Eight at a time: the run of a long line can be its whole length.
        const quint8 v = a[i];
        const quint64 all = quint64(v) * 0x0101010101010101ull;
        const uint stop = qMin(count, qMax(limit, i + 1));
        uint j = i + 1;
        for (quint64 w; j + 8 <= stop; j += 8) {
            std::memcpy(&w, a + j, 8);
            if (w != all)
                break;
        }
        while (j < stop && a[j] == v)
            ++j;
        *end = j;
        return int(v);
    };
    if (const Private* p = priv(); p && !p->attributes.isEmpty())
        return flatRun(reinterpret_cast<const quint8*>(p->attributes.constData()),
                       uint(p->attributes.size()));
    const quintptr word = compactAttributes();
    switch (word & FormMask) {
    case Uniform:
        if (i < (word >> 16)) {
            *end = uint(word >> 16);
            return int(quint8(word >> 8));
        }
        break;
    case Runs: {
        const quint8* b = blockOf(word);
        const int pairs = block16(b);
        uint start = 0;
        for (int k = 0; k < pairs; ++k) {
            start += b[2 + 2 * k];
            if (i < start) {
                // Runs of more than 255 characters are stored as several.
                const int attr = b[3 + 2 * k];
                while (k + 1 < pairs && b[3 + 2 * (k + 1)] == attr)
                    start += b[2 + 2 * ++k];
                *end = start;
                return attr;
            }
        }
        break;
    }
    case Flat: {
        const quint8* b = blockOf(word);
        return flatRun(b + 2, uint(block16(b)));
    }
    default:
        break;
    }
    *end = qMax(n, i + 1);
    return 0;
}

} // namespace xqwidgets
