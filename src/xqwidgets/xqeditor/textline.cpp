#include "xqwidgets/xqeditor/textline.h"

#include "xqwidgets/xqeditor/charcells.h"
#include "xqwidgets/xqeditor/textline_p.h"

#include "xqwidgets/growth.h"
#include "xqwidgets/largepages.h"
#include "xqwidgets/ownerthread.h"
#include "xqwidgets/sharedtext.h"
#include "xqwidgets/slotpool.h"
#include "xqwidgets/xqeditor/textblocks.h"

#include <QScopeGuard>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace xqwidgets
{

TextLine::TextLine()
    : isFoldingStart(false), isFolded(false), isFoldVisible(true), m_highlighted(false),
      m_narrow(false), m_storage(NoText), m_simple(true)
{
}

TextLine::TextLine(const QString& text) : TextLine()
{
    storeText(text);
}

// A pool without a lock: see the thread rules at the head of textline.h.
void* TextLine::operator new(size_t size)
{
    return PooledAllocation<TextLine>::allocate(size);
}

void TextLine::operator delete(void* p, size_t size)
{
    PooledAllocation<TextLine>::release(p, size);
}

TextLine::~TextLine()
{
    releaseText();
    setCompactAttributes(0);
    delete priv();
}

TextLine::Private* TextLine::extra()
{
    if (Private* p = priv())
        return p;
    auto* p = new Private;
    p->compact = m_ext;
    m_ext = reinterpret_cast<quintptr>(p);
    return p;
}

void TextLine::dropExtraIfEmpty()
{
    Private* p = priv();
    if (p && p->isEmpty()) {
        const quintptr word = p->compact;
        p->compact = 0;
        delete p;
        m_ext = word;
    }
}

// --- The text ----------------------------------------------------------------

namespace
{

// Whether `n` UTF-16 units are all below U+0100 (a byte each). These three
// run over every character of a file as it loads and of a line as it is
// read: sixteen, eight or four at a time, since most lines are a few dozen
// characters and their tails would otherwise cost as much as the rest.
Q_ALWAYS_INLINE bool fitsBytes(const char16_t* s, qsizetype n)
{
    qsizetype i = 0;
    quint64 high = 0;
#ifdef __SSE2__
    __m128i all = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8)
        all = _mm_or_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    const __m128i top = _mm_and_si128(all, _mm_set1_epi16(short(0xff00)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(top, _mm_setzero_si128())) != 0xffff)
        return false;
#endif
    for (; i + 4 <= n; i += 4) {
        quint64 w;
        std::memcpy(&w, s + i, 8);
        high |= w;
    }
    for (; i < n; ++i)
        high |= s[i];
    return (high & 0xff00ff00ff00ff00ull) == 0;
}

// UTF-16 units known to be below U+0100 to bytes.
Q_ALWAYS_INLINE void toBytes(char* out, const char16_t* s, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    if (i + 8 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, a));
        i += 8;
    }
#endif
    for (; i < n; ++i)
        out[i] = char(s[i]);
}

// Bytes (Latin-1) to UTF-16 units.
Q_ALWAYS_INLINE void toUnits(char16_t* out, const uchar* s, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    if (i + 8 <= n) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        i += 8;
    }
#endif
    for (; i < n; ++i)
        out[i] = s[i];
}

// The allocation of a short line's own text: the characters after a count
// of their holders (the line, and the snapshots taken of it) and the bytes
// the allocation has room for (its size class's), which edits fill in place
// while no snapshot holds it.
struct OwnText {
    quint32 holders;
    quint32 room;
    // The characters follow, aligned for UTF-16.
    static OwnText* of(const void* chars)
    {
        return reinterpret_cast<OwnText*>(static_cast<char*>(const_cast<void*>(chars)) -
                                          sizeof(OwnText));
    }
    static void* make(size_t bytes)
    {
        const size_t all = SizedBlocks::roomFor(sizeof(OwnText) + bytes);
        auto* t = static_cast<OwnText*>(SizedBlocks::allocate(all));
        t->holders = 1;
        t->room = quint32(all - sizeof(OwnText));
        return t + 1;
    }
    static void retain(const void* chars)
    {
        checkOwnerThread("a short line's text held");
        ++of(chars)->holders;
    }
    static void release(const void* chars)
    {
        checkOwnerThread("a short line's text let go of");
        OwnText* t = of(chars);
        if (--t->holders == 0)
            SizedBlocks::release(t, sizeof(OwnText) + t->room);
    }
};
static_assert(sizeof(OwnText) % alignof(char16_t) == 0);

// Copies `n` characters from `src` (bytes when `srcNarrow`, else UTF-16
// units) to `dst` in its form; bytes only get characters that fit them.
void copyChars(void* dst, bool dstNarrow, const void* src, bool srcNarrow, qsizetype n)
{
    if (n <= 0)
        return;
    if (dstNarrow == srcNarrow)
        std::memmove(dst, src, size_t(n) * (dstNarrow ? 1 : 2));
    else if (dstNarrow)
        toBytes(static_cast<char*>(dst), static_cast<const char16_t*>(src), n);
    else
        toUnits(static_cast<char16_t*>(dst), static_cast<const uchar*>(src), n);
}

// A line's size is kept in 32 bits: a longer text is refused as one that
// cannot get its memory.
void checkSize(qsizetype n)
{
    if (n < 0 || quint64(n) > quint64(UINT32_MAX))
        throw std::bad_alloc();
}

} // namespace

TextLine::Chars::Chars(const TextLine& line)
{
    take(line.m_chars, line.size(), line.m_narrow);
}

TextLine::Chars::Chars(const Snapshot& snapshot)
{
    take(snapshot.m_chars, snapshot.size(), snapshot.m_narrow);
}

void TextLine::Chars::take(const void* chars, qsizetype n, bool narrow)
{
    m_size = n;
    if (!narrow) {
        m_data =
            chars ? static_cast<const QChar*>(chars) : reinterpret_cast<const QChar*>(m_buffer);
        return;
    }
    Q_ASSERT(n <= kNarrowMax); // only short lines are narrow
    toUnits(m_buffer, static_cast<const uchar*>(chars), n);
    m_data = reinterpret_cast<const QChar*>(m_buffer);
}

TextLine::Snapshot::Snapshot(const TextLine& line)
    : m_chars(line.m_chars), m_size(line.m_size), m_narrow(line.m_narrow), m_storage(line.m_storage)
{
    if (m_storage != NoText)
        checkOwnerThread("a snapshot of a line taken");
    switch (m_storage) {
    case InBlock:
        TextBlocks::retain(m_chars);
        break;
    case OwnAlloc:
        OwnText::retain(m_chars);
        break;
    case InRecord:
        // Shared: the line's next write copies first, so its characters
        // move and sameText() tells.
        m_string = sharedtext::Hold(line.priv()->text);
        break;
    case NoText:
        break;
    }
}

TextLine::Snapshot::Snapshot(Snapshot&& other) noexcept
    : m_chars(std::exchange(other.m_chars, nullptr)), m_string(std::move(other.m_string)),
      m_size(std::exchange(other.m_size, 0)), m_narrow(std::exchange(other.m_narrow, false)),
      m_storage(std::exchange(other.m_storage, NoText))
{
}

TextLine::Snapshot& TextLine::Snapshot::operator=(Snapshot&& other) noexcept
{
    if (this != &other) {
        release();
        m_chars = std::exchange(other.m_chars, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_narrow = std::exchange(other.m_narrow, false);
        m_storage = std::exchange(other.m_storage, NoText);
        m_string = std::move(other.m_string);
    }
    return *this;
}

QString TextLine::Snapshot::toString() const
{
    if (m_storage == InRecord)
        return m_string.share(static_cast<const char16_t*>(m_chars), size());
    if (m_narrow)
        return QString::fromLatin1(static_cast<const char*>(m_chars), size());
    return QString(static_cast<const QChar*>(m_chars), size());
}

qsizetype TextLine::Snapshot::copyTo(QChar* out) const
{
    copyChars(out, false, m_chars, m_narrow, size());
    return size();
}

TextLine::HeldTexts::~HeldTexts()
{
    for (const Run& run : m_runs) {
        if (run.storage == InBlock)
            TextBlocks::release(run.chars);
        else if (run.storage == OwnAlloc)
            OwnText::release(run.chars);
    }
}

void TextLine::HeldTexts::reserve(size_t lines)
{
    m_sizes.reserve(lines);
    // On small pages, though megabytes for a big text: it is filled in the
    // slices of the GUI thread's scheduler, a page of sizes for a thousand
    // lines, and a large page would be one fault of milliseconds in the
    // step that met it.
    preferSmallPages(m_sizes.data(), m_sizes.capacity() * sizeof(quint32));
}

void TextLine::HeldTexts::add(const TextLine& line)
{
    // The room first: once the text is held, recording it cannot fail.
    makeRoom(m_sizes);
    if (line.m_size == 0) {
        m_sizes.push_back(0); // nothing to hold, and no run broken
        return;
    }
    const bool follows = !m_runs.empty() && line.m_storage == InBlock && line.m_chars == m_next &&
                         bool(line.m_narrow) == m_runs.back().narrow;
    if (!follows) {
        // The run is recorded first (a deque has no room to make ahead: a
        // push that fails leaves it as it was), then it holds its text's
        // storage once: a block or a line's own allocation is counted, a
        // long line's string shared.
        if (line.m_storage == InRecord)
            makeRoom(m_strings);
        m_runs.push_back({line.m_chars, m_sizes.size(), bool(line.m_narrow), line.m_storage});
        if (line.m_storage == InRecord)
            m_strings.emplace_back(line);
        else if (line.m_storage == InBlock)
            TextBlocks::retain(line.m_chars);
        else
            OwnText::retain(line.m_chars);
    }
    m_sizes.push_back(line.m_size);
    // A text of a line's own is never followed: no line's text starts
    // right after it in the same storage.
    const size_t unit = line.m_narrow ? 1 : 2;
    m_next = line.m_storage == InBlock ? static_cast<const char*>(line.m_chars) + line.m_size * unit
                                       : nullptr;
}

qsizetype TextLine::HeldTexts::joinedSize() const
{
    qsizetype total = m_sizes.empty() ? 0 : qsizetype(m_sizes.size()) - 1;
    for (const quint32 n : m_sizes)
        total += n;
    return total;
}

bool TextLine::HeldTexts::join(QChar* out, QChar separator, const std::atomic<bool>* stop) const
{
    // A look at `stop` once this many characters were copied since the
    // last (a line longer than that is copied a piece at a time): a
    // fraction of a millisecond of copying.
    constexpr qsizetype kBetweenLooks = qsizetype(1) << 18;
    qsizetype sinceLook = 0;
    const auto stopped = [&] {
        if (!stop || sinceLook < kBetweenLooks)
            return false;
        sinceLook = 0;
        return stop->load(std::memory_order_relaxed);
    };
    size_t run = 0;
    const char* at = nullptr;
    for (size_t i = 0; i < m_sizes.size(); ++i) {
        if (stopped())
            return false;
        if (i > 0) {
            *out++ = separator;
            ++sinceLook;
        }
        if (run < m_runs.size() && m_runs[run].first == i)
            at = static_cast<const char*>(m_runs[run++].chars);
        qsizetype left = m_sizes[i];
        if (left == 0)
            continue;
        const bool narrow = m_runs[run - 1].narrow;
        for (;;) {
            const qsizetype n = qMin(left, kBetweenLooks);
            copyChars(out, false, at, narrow, n);
            out += n;
            at += n * (narrow ? 1 : 2);
            left -= n;
            sinceLook += n;
            if (left == 0)
                break;
            if (stopped())
                return false;
        }
    }
    return true;
}

TextLine::Snapshot::~Snapshot()
{
    release();
}

void TextLine::Snapshot::release()
{
    if (m_storage != NoText)
        checkOwnerThread("a snapshot of a line let go of");
    if (m_storage == InBlock)
        TextBlocks::release(m_chars);
    else if (m_storage == OwnAlloc)
        OwnText::release(m_chars);
    m_string = sharedtext::Hold();
    m_chars = nullptr;
    m_size = 0;
    m_storage = NoText;
}

QString TextLine::text() const
{
    switch (m_storage) {
    case InRecord:
        return priv()->text;
    case NoText:
        return QString();
    default:
        return m_narrow ? QString::fromLatin1(narrowData(), size()) : QString(wideData(), size());
    }
}

QString TextLine::mid(qsizetype pos, qsizetype n) const
{
    const qsizetype all = size();
    if (pos > all)
        return QString();
    if (pos < 0) {
        if (n < 0 || n + pos >= all)
            return text();
        if (n + pos <= 0)
            return QString();
        n += pos;
        pos = 0;
    } else if (n < 0 || n > all - pos) {
        n = all - pos;
    }
    if (pos == 0 && n == all)
        return text();
    if (m_storage == InRecord)
        return priv()->text.mid(pos, n);
    return m_narrow ? QString::fromLatin1(narrowData() + pos, n) : QString(wideData() + pos, n);
}

void TextLine::appendTo(QString& out) const
{
    if (m_narrow)
        out.append(QLatin1StringView(narrowData(), size()));
    else if (m_size)
        out.append(wideData(), size());
}

qsizetype TextLine::copyTo(QChar* out) const
{
    if (m_narrow)
        toUnits(reinterpret_cast<char16_t*>(out), static_cast<const uchar*>(m_chars), size());
    else if (m_size)
        std::memcpy(static_cast<void*>(out), m_chars, size_t(m_size) * 2);
    return size();
}

void TextLine::releaseText()
{
    switch (m_storage) {
    case InBlock:
        TextBlocks::release(m_chars);
        break;
    case OwnAlloc:
        OwnText::release(m_chars);
        break;
    case InRecord:
        priv()->text = QString();
        priv()->tabsKnown = false;
        priv()->cellsKnown = false;
        break;
    case NoText:
        break;
    }
    m_chars = nullptr;
    m_size = 0;
    m_narrow = false;
    m_storage = NoText;
    m_simple = true;
}

void TextLine::storeText(const QString& s)
{
    const qsizetype n = s.size();
    checkSize(n);
    if (n > kNarrowMax) {
        Private* p = extra();
        QString keep = s; // shares: nothing here can fail once the record is there
        if (m_storage != InRecord)
            releaseText();
        p->text = std::move(keep);
        p->tabsKnown = false;
        p->cellsKnown = false;
        m_storage = InRecord;
        syncFromRecord();
        return;
    }
    if (n == 0) {
        releaseText();
        dropExtraIfEmpty();
        return;
    }
    const auto* units = reinterpret_cast<const char16_t*>(s.constData());
    const bool narrow = fitsBytes(units, n);
    void* chars = OwnText::make(size_t(n) * (narrow ? 1 : 2));
    if (narrow)
        toBytes(static_cast<char*>(chars), units, n);
    else
        std::memcpy(chars, units, size_t(n) * 2);
    releaseText();
    dropExtraIfEmpty();
    m_chars = chars;
    m_size = quint32(n);
    m_narrow = narrow;
    m_storage = OwnAlloc;
    m_simple = narrow || allSimple(QStringView(units, n));
}

QString& TextLine::editableText()
{
    if (m_storage == InRecord)
        return priv()->text;
    Private* p = extra();
    QString t = text();
    releaseText();
    p->text = std::move(t);
    m_storage = InRecord;
    syncFromRecord();
    return p->text;
}

void TextLine::syncFromRecord()
{
    const QString& t = priv()->text;
    m_chars = t.isEmpty() ? nullptr : t.constData();
    m_size = quint32(t.size());
    m_narrow = false;
}

void TextLine::makeLines(const QString& text, Split split, std::vector<TextLine*>& out)
{
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    const size_t first = out.size();
    // The lines made so far go when one cannot be made.
    auto undo = qScopeGuard([&] {
        for (size_t i = first; i < out.size(); ++i)
            delete out[i];
        out.resize(first);
    });

    // First the lines, each knowing its size and form, and what the block
    // must hold: UTF-16 texts first, where the block's start aligns them,
    // then the narrow ones. Long lines take their strings now.
    size_t wideUnits = 0, narrowBytes = 0, inBlock = 0;
    // Room for as many lines as a text of source code has, about one per
    // forty characters: growing the array line by line would copy it a
    // dozen times into fresh memory. Room never used is never touched.
    makeRoom(out, size_t(n / 24) + 16);
    auto add = [&](qsizetype from, qsizetype to) {
        out.push_back(nullptr); // the room first, so that no line is lost
        auto* line = new TextLine;
        out.back() = line;
        const qsizetype len = to - from;
        if (len > kNarrowMax) {
            // A slice when it fills most of `text` (a file that is one long
            // line), else a copy, so that it does not hold the whole buffer.
            line->storeText(2 * len >= n ? sharedtext::slice(text, from, len)
                                         : QString(text.constData() + from, len));
            line->learnTabsAndCells();
        } else if (len > 0) {
            const bool bytes = fitsBytes(units + from, len);
            line->m_size = quint32(len); // its characters come below
            line->m_narrow = bytes;
            // Learnt now, while its units are at hand: measuring the line
            // then counts them (a line of Russian or Greek is simple).
            line->m_simple = bytes || allSimple(QStringView(units + from, len));
            (bytes ? narrowBytes : wideUnits) += size_t(len);
            ++inBlock;
        }
    };
    const QStringView view(text);
    for (qsizetype start = 0;;) {
        const qsizetype lf = start < n ? view.indexOf(u'\n', start) : -1;
        if (lf < 0) {
            if (start < n || !split.endsLine || out.size() == first)
                add(start, n);
            break;
        }
        add(start, split.crlf && lf > start && units[lf - 1] == u'\r' ? lf - 1 : lf);
        start = lf + 1;
    }

    // Then their characters, the text walked again line by line from the
    // sizes found.
    char* block = inBlock ? TextBlocks::allocate(2 * wideUnits + narrowBytes) : nullptr;
    undo.dismiss();
    auto* wide = reinterpret_cast<char16_t*>(block);
    char* bytes = block + 2 * wideUnits;
    qsizetype at = 0;
    for (size_t k = first; k < out.size(); ++k) {
        TextLine* line = out[k];
        const qsizetype len = line->size();
        if (line->m_storage == NoText && len > 0) {
            if (line->m_narrow) {
                toBytes(bytes, units + at, len);
                line->m_chars = bytes;
                bytes += len;
            } else {
                std::memcpy(wide, units + at, size_t(len) * 2);
                line->m_chars = wide;
                wide += len;
            }
            line->m_storage = InBlock;
        }
        at += len;
        if (split.crlf && at + 1 < n && units[at] == u'\r' && units[at + 1] == u'\n')
            ++at;
        ++at; // the line feed
    }
    if (block)
        TextBlocks::hold(block, inBlock);
}

void TextLine::set(const QString& s)
{
    noteChangeFrom(0);
    dropTabStops();
    dropHighlightTrails();
    dropAttributesFrom(0);
    storeText(s);
}

void TextLine::prepareSwap(TextLine& other)
{
    if (m_storage == InRecord || other.m_storage == InRecord) {
        extra();
        other.extra();
    }
}

void TextLine::swapText(TextLine& other) noexcept
{
    Q_ASSERT((m_storage != InRecord && other.m_storage != InRecord) || (priv() && other.priv()));
    std::swap(m_chars, other.m_chars);
    std::swap(m_size, other.m_size);
    const bool narrow = m_narrow;
    m_narrow = other.m_narrow;
    other.m_narrow = narrow;
    const Storage storage = m_storage;
    m_storage = other.m_storage;
    other.m_storage = storage;
    const bool simple = m_simple;
    m_simple = other.m_simple;
    other.m_simple = simple;
    if (m_storage == InRecord || other.m_storage == InRecord) {
        // The characters stay where they are: the strings swap their
        // references, not their data.
        Private* mine = priv();
        Private* theirs = other.priv();
        std::swap(mine->text, theirs->text);
        std::swap(mine->tabsKnown, theirs->tabsKnown);
        std::swap(mine->hasTabs, theirs->hasTabs);
        std::swap(mine->cellsKnown, theirs->cellsKnown);
        std::swap(mine->oddCells, theirs->oddCells);
    }
    // Then what each kept of the text it had goes (none of it allocates),
    // and a record left empty with it.
    for (TextLine* l : {this, &other}) {
        l->noteChangeFrom(0);
        l->dropTabStops();
        l->dropHighlightTrails();
        l->setCompactAttributes(0);
        if (Private* p = l->priv())
            p->attributes = QByteArray(); // not truncated: a shared array would copy
        l->dropExtraIfEmpty();
    }
}

// Gives the text storage of its own when it is shared or sits inside a much
// larger block (a slice of the load buffer). Room the line's own edits made
// is kept: copying it away before every edit would cost a long line a copy
// and a fresh allocation per keystroke. A copy leaves room for `adding`
// characters and an eighth more, so that typing on the line does not
// allocate at every key.
static void ownText(QString& s, qsizetype adding)
{
    if (s.isNull() || sharedtext::ownsSmallBlock(s))
        return;
    const qsizetype n = s.size();
    QString own(n + qMax<qsizetype>(adding, 0) + n / 8, Qt::Uninitialized);
    preferLargePages(own.data(), size_t(own.size()) * sizeof(QChar));
    std::memcpy(own.data(), s.constData(), size_t(n) * sizeof(QChar));
    own.resize(n); // keeps the room
    s = std::move(own);
}

// The characters QString::remove takes at `index` of a text `size` long.
static qsizetype removable(qsizetype size, qsizetype index, qsizetype len)
{
    if (index < 0 || index >= size || len <= 0)
        return 0;
    return qMin(len, size - index);
}

void TextLine::spliceText(qsizetype index, qsizetype removed, const QString& with)
{
    const qsizetype want = size() - removed + with.size();
    checkSize(want);
    if (m_storage != InRecord && want <= kNarrowMax) {
        spliceShort(index, removed, with);
        return;
    }
    QString& text = editableText();
    // The inline view follows the string whatever happens: a copy made
    // before an allocation failed has moved it.
    const auto follow = qScopeGuard([this] { syncFromRecord(); });
    // `with` may be the line's own string.
    const QString keep =
        with.constData() == text.constData() ? QString(with.constData(), with.size()) : with;
    ownText(text, keep.size() - removed);
    splice(text, index, removed, keep.constData(), keep.size());
}

void TextLine::spliceShort(qsizetype index, qsizetype removed, const QString& with)
{
    const qsizetype n = with.size();
    const qsizetype want = size() - removed + n;
    const qsizetype after = size() - index - removed;
    const auto* w = reinterpret_cast<const char16_t*>(with.constData());
    // Its form: a byte a character when none is beyond U+00FF, which a
    // line that had one must look at again.
    bool narrow = fitsBytes(w, n);
    if (narrow && !m_narrow && m_size > 0) {
        const auto* u = static_cast<const char16_t*>(m_chars);
        narrow = fitsBytes(u, index) && fitsBytes(u + index + removed, after);
    }
    const size_t unit = narrow ? 1 : 2;
    auto* d = static_cast<char*>(const_cast<void*>(m_chars));
    const bool inMine = m_chars && w >= static_cast<const void*>(d) &&
                        static_cast<const void*>(w) < static_cast<const void*>(d + 2 * size());
    // Read before releaseText() below sets the flag back to simple.
    const bool wasSimple = m_simple;
    if (m_storage == OwnAlloc && narrow == m_narrow && !inMine &&
        OwnText::of(m_chars)->holders == 1 && size_t(want) * unit <= OwnText::of(m_chars)->room) {
        // Typing on a line of its own: in place, most keys within the room
        // its allocation already has.
        std::memmove(d + (index + n) * unit, d + (index + removed) * unit, size_t(after) * unit);
        copyChars(d + index * unit, narrow, w, false, n);
        m_size = quint32(want);
        learnSimple(wasSimple, with, removed);
        return;
    }
    // Else made anew, its size or, when it shrinks, the size it had: the
    // text taken out then goes back without an allocation (as when a step
    // that failed part way is put back). The old text stays until then.
    auto* out = static_cast<char*>(OwnText::make(size_t(qMax(want, size())) * unit));
    const size_t oldUnit = m_narrow ? 1 : 2;
    copyChars(out, narrow, m_chars, m_narrow, index);
    copyChars(out + index * unit, narrow, w, false, n);
    copyChars(out + (index + n) * unit, narrow, d + (index + removed) * oldUnit, m_narrow, after);
    releaseText();
    m_chars = out;
    m_size = quint32(want);
    m_narrow = narrow;
    m_storage = OwnAlloc;
    learnSimple(wasSimple, with, removed);
}

void TextLine::learnSimple(bool was, const QString& with, qsizetype removed)
{
    if (m_narrow)
        m_simple = true;
    else if (was)
        m_simple = allSimple(with);
    else if (removed > 0)
        m_simple = allSimple(QStringView(wideData(), size()));
    else
        m_simple = false; // what made it odd is still there
}

// The text is changed first and the attributes after it: a text that cannot
// get its memory stays as it was (std::bad_alloc leaves the line untouched),
// and attributes that cannot are dropped (see noteEdit).
void TextLine::replace(uint index, uint len, const QString& s)
{
    const qsizetype removed = removable(size(), index, len);
    noteTabs(removed, s);
    if (qsizetype(index) > size()) {
        // Past the end: blanks up to `index`.
        const qsizetype end = size();
        spliceText(end, 0, QString(qsizetype(index) - end, QLatin1Char(' ')) + s);
        noteEdit(end, 0, size() - end);
        return;
    }
    spliceText(index, removed, s);
    noteEdit(index, removed, s.size());
}

void TextLine::insert(qsizetype index, const QString& s)
{
    noteTabs(0, s);
    if (index < 0 || index > size()) {
        // As QString::insert: past the end pads with blanks; before the
        // start (counted from the end) inserts nothing.
        if (index < 0)
            return;
        const qsizetype end = size();
        spliceText(end, 0, QString(index - end, QLatin1Char(' ')) + s);
        noteEdit(end, 0, size() - end);
        return;
    }
    spliceText(index, 0, s);
    noteEdit(index, 0, s.size());
}

void TextLine::remove(qsizetype index, qsizetype len)
{
    const qsizetype removed = removable(size(), index, len);
    if (removed == 0)
        return;
    noteTabs(removed, QString());
    spliceText(index, removed, QString());
    noteEdit(index, removed, 0);
}

void TextLine::append(const QString& s)
{
    noteTabs(0, s);
    const qsizetype end = size();
    spliceText(end, 0, s);
    noteEdit(end, 0, s.size());
}

void TextLine::truncate(qsizetype len)
{
    const qsizetype removed = len >= 0 && len < size() ? size() - len : 0;
    if (removed == 0)
        return;
    noteTabs(removed, QString());
    spliceText(len, removed, QString());
    noteEdit(len, removed, 0);
}

void TextLine::noteTabs(qsizetype removed, const QString& inserted)
{
    Private* p = m_storage == InRecord ? priv() : nullptr;
    if (!p)
        return;
    if (p->cellsKnown) {
        if (removed > 0 && p->oddCells)
            p->cellsKnown = false;
        else if (!p->oddCells && !allSimple(inserted))
            p->oddCells = true;
    }
    if (!p->tabsKnown)
        return;
    if (removed > 0 && p->hasTabs)
        p->tabsKnown = false; // perhaps the last one went
    else if (!p->hasTabs && inserted.contains(QLatin1Char('\t')))
        p->hasTabs = true;
}

namespace
{

// Lines belong to the GUI thread (see the head of textline.h): a plain count.
quint64 g_tabSearchCharacters = 0;

// A search for a tab from `from` that ended at `found` (-1: none before
// `to`).
qsizetype countedTabSearch(qsizetype from, qsizetype to, qsizetype found)
{
    g_tabSearchCharacters += quint64((found >= 0 ? found + 1 : to) - from);
    return found;
}

} // namespace

quint64 tabSearchCharacters()
{
    return g_tabSearchCharacters;
}

qsizetype TextLine::tabIn(qsizetype from, qsizetype to) const
{
    to = qMin(to, size());
    from = qMax<qsizetype>(from, 0);
    if (from >= to)
        return -1;
    if (m_narrow) {
        const char* s = narrowData();
        const void* t = std::memchr(s + from, '\t', size_t(to - from));
        return countedTabSearch(from, to, t ? static_cast<const char*>(t) - s : -1);
    }
    if (m_storage == InRecord) {
        // Whether a long line holds a tab at all is kept across edits, so a
        // line without tabs (a line of megabytes, say) answers without
        // looking.
        Private* p = priv();
        if (!p->tabsKnown) {
            const QStringView all(p->text);
            p->hasTabs = countedTabSearch(0, all.size(), all.indexOf(u'\t')) >= 0;
            p->tabsKnown = true;
        }
        if (!p->hasTabs)
            return -1;
    }
    return countedTabSearch(from, to, QStringView(wideData(), to).indexOf(u'\t', from));
}

void TextLine::learnTabsAndCells()
{
    Private* p = priv();
    const QStringView all(p->text);
    p->hasTabs = all.indexOf(u'\t') >= 0;
    p->tabsKnown = true;
    p->oddCells = !allSimple(all);
    p->cellsKnown = true;
}

bool TextLine::mayHaveOddCells() const
{
    if (m_storage != InRecord)
        return true;
    // Kept across edits like the tabs: a long line of ASCII answers
    // without looking.
    Private* p = priv();
    if (!p->cellsKnown) {
        p->oddCells = !allSimple(p->text);
        p->cellsKnown = true;
    }
    return p->oddCells;
}

bool TextLine::isSimple() const
{
    return m_storage == InRecord ? !mayHaveOddCells() : bool(m_simple);
}

qsizetype TextLine::cellsIn(qsizetype from, qsizetype to) const
{
    to = qMin(to, size());
    from = qMax<qsizetype>(from, 0);
    if (from >= to)
        return 0;
    if (isSimple())
        return to - from;
    return xqwidgets::cellsIn(QStringView(wideData(), size()), from, to);
}

qsizetype TextLine::cellReach(qsizetype from, qsizetype to, qsizetype cells,
                              qsizetype* before) const
{
    to = qMin(to, size());
    from = qMax<qsizetype>(from, 0);
    if (from >= to || cells <= 0) {
        *before = 0;
        return qMin(from, to);
    }
    if (isSimple()) {
        if (to - from < cells) {
            *before = to - from;
            return to;
        }
        *before = cells - 1;
        return from + cells - 1;
    }
    return xqwidgets::cellReach(QStringView(wideData(), size()), from, to, cells, before);
}

int TextLine::recordLevel() const
{
    return priv()->level;
}

void TextLine::setFoldingLevel(int level)
{
    if (level < kLevelInRecord) {
        m_level = quint8(qMax(level, 0));
        if (Private* p = priv(); p && p->level) {
            p->level = 0;
            dropExtraIfEmpty();
        }
        return;
    }
    extra()->level = level;
    m_level = kLevelInRecord;
}

bool TextLine::removeSpaces()
{
    qsizetype end = size();
    while (end > 0 && at(end - 1).isSpace())
        --end;
    if (end == size())
        return false;
    truncate(end);
    return true;
}

int TextLine::firstChar() const
{
    const qsizetype n = size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!at(i).isSpace())
            return int(i);
    }
    return -1;
}

// --- Decorations ------------------------------------------------------------

void TextLine::setMarked(int m)
{
    if (!priv() && m == 0)
        return;
    extra()->marked = m;
    dropExtraIfEmpty();
}

int TextLine::marked() const
{
    return priv() ? priv()->marked : 0;
}

void TextLine::setMargin(const QString& classId, const QString& itemId)
{
    extra()->margins.append(MarginData{classId, itemId});
}

void TextLine::delMargin(const QString& classId, const QString& itemId)
{
    if (!priv())
        return;
    for (qsizetype i = 0; i < priv()->margins.size(); ++i) {
        const MarginData& m = priv()->margins.at(i);
        if (m.classId == classId && m.itemId == itemId) {
            priv()->margins.removeAt(i);
            break;
        }
    }
    dropExtraIfEmpty();
}

bool TextLine::firstMargin(QString& classId, QString& itemId) const
{
    if (!priv() || priv()->margins.isEmpty())
        return false;
    classId = priv()->margins.first().classId;
    itemId = priv()->margins.first().itemId;
    return true;
}

QStringList TextLine::marginsForClass(const QString& classId) const
{
    QStringList items;
    if (priv()) {
        for (const MarginData& m : priv()->margins) {
            if (m.classId == classId)
                items.append(m.itemId);
        }
    }
    return items;
}

QPixmap* TextLine::linePixmap() const
{
    return priv() ? priv()->linePixmap : nullptr;
}

void TextLine::setLinePixmap(QPixmap* pixmap)
{
    if (!priv() && !pixmap)
        return;
    extra()->linePixmap = pixmap;
    dropExtraIfEmpty();
}

QColor TextLine::lineColor() const
{
    return priv() ? priv()->lineColor : QColor();
}

void TextLine::setLineColor(const QColor& color)
{
    if (!priv() && !color.isValid())
        return;
    extra()->lineColor = color;
    dropExtraIfEmpty();
}

void TextLine::clearLineColor()
{
    setLineColor(QColor());
}

} // namespace xqwidgets

static_assert(sizeof(xqwidgets::TextLine) == 24, "a line should cost 24 bytes besides its text");
