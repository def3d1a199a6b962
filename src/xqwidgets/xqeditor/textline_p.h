#ifndef XQWIDGETS_TEXTLINE_P_H
#define XQWIDGETS_TEXTLINE_P_H

// What the two halves of TextLine share: its record, and the helpers both
// the text (textline.cpp) and the attributes and pass states that follow it
// (textlineattributes.cpp) need.

#include "xqwidgets/largepages.h"
#include "xqwidgets/xqeditor/linespans.h"
#include "xqwidgets/xqeditor/textline.h"

#include <QByteArray>
#include <QList>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace xqwidgets
{

// The characters the searches for tabs in lines (TextLine::tabIn, and a
// long line's look for any tab at all) have looked through so far, each up
// to the tab it found, else to the end of what it covered. For tests, which
// check that a key near the end of a long line looks at a block of it, not
// the whole line; the figure only ever grows.
quint64 tabSearchCharacters();

// The saved pass states of a line and the definition that made them.
struct HighlightTrails {
    quint64 owner = 0;
    TextLine::HighlightTrail pass[2];
};

// The tab stops of a long line (see TextLine::tabStopBlock), in pieces of
// about kTabBlock columns (see LineSpans): for characters `charWidth` cells
// wide and tab stops every `tabWidth` cells, the display cells of each
// piece, its tabs, and the cells its characters take beyond one each (as
// units: wide characters less those that take none).
inline constexpr qsizetype kTabBlock = 4096;
struct TabStops {
    int tabWidth = 0;
    int charWidth = 1;
    LineSpans spans;
};

// The same in pixels (see TextLine::pixelBlock), for the measure `key`.
// Smaller pieces than the tab stops': a place is measured by walking its
// piece from the start, some tens of times a key near the end of a long
// line in a face of varying widths, where a tab stop is looked up far less
// often.
inline constexpr qsizetype kPixelBlock = 1024;
struct PixelBlocks {
    TextLine::WidthKey key;
    LineSpans spans;
};

// The edits of a line since the oldest stamp a reader may still hold (see
// TextLine::editedFrom): the stamp each took and the column it touched
// first. Stamps come from one counter, so no two lines share one.
struct EditLog {
    quint64 floor = 0; // edits after this stamp are all in `recent`
    std::vector<std::pair<quint64, qsizetype>> recent;
};
inline constexpr size_t kEditLogSize = 32;

struct TextLine::Private {
    // The text of a long line (see TextLine::Storage), with room to grow.
    QString text;
    // One unsigned attribute id per character: while a pass writes them,
    // and on long lines.
    QByteArray attributes;
    quintptr compact = 0; // finished attributes in compact form (see m_ext)
    int marked = 0;
    // The fold level from TextLine::kLevelInRecord on.
    int level = 0;
    // Whether the text in `text` holds a tab, once looked at (see tabIn).
    bool tabsKnown = false;
    bool hasTabs = false;
    // Whether it holds a character of other than one cell, once looked at
    // (see TextLine::cellsIn).
    bool cellsKnown = false;
    bool oddCells = false;
    QList<MarginData> margins;
    QPixmap* linePixmap = nullptr; // not owned
    QColor lineColor;
    // Long lines, and lines whose colouring stopped part way.
    std::unique_ptr<HighlightTrails> trails;
    std::unique_ptr<TabStops> tabStops;
    std::unique_ptr<PixelBlocks> pixels;
    std::unique_ptr<PixelBlocks> plainPixels; // see TextLine::plainPixelBlock
    std::unique_ptr<EditLog> edits;

    bool isEmpty() const
    {
        return text.isNull() && attributes.isEmpty() && !trails && !tabStops && !pixels &&
               !plainPixels && !edits && marked == 0 && level == 0 && margins.isEmpty() &&
               !linePixmap && !lineColor.isValid();
    }
};

// Compact attributes (see TextLine::m_ext): the low two bits tell the form.
enum CompactForm : quintptr {
    Uniform = 1, // bits 8..15 the attribute, bits 16.. the number of characters
    Runs = 2,    // a block: quint16 count, then count pairs (length 1..255, attribute)
    Flat = 3,    // a block: quint16 length, then one attribute per character
    FormMask = 3,
};
// Lines longer than this keep one byte per character: reading a run form
// walks it from the start.
inline constexpr qsizetype kCompactMax = 4096;

// Inline: the passes over a line look at its record many times.
inline TextLine::Private* TextLine::priv() const
{
    return m_ext && (m_ext & FormMask) == 0 ? reinterpret_cast<Private*>(m_ext) : nullptr;
}

// From this many characters (or attribute bytes) on, a line's storage is
// large enough for the cost of mapping fresh memory to matter.
inline constexpr qsizetype kLargeText = qsizetype(1) << 20;

// A large text grown for typing gets this much room at its end, and at its
// start too when the edit lies in its front half.
inline qsizetype roomFor(qsizetype size)
{
    return size / 8;
}

// `size` units of storage, not set, with `head` more before them and `tail`
// more after: room for typing at either end of a long line without moving
// it. Room that is never written costs no memory.
template <typename Text> Text withRoom(qsizetype size, qsizetype head, qsizetype tail)
{
    Text t(head + size + tail, Qt::Uninitialized);
    preferLargePages(t.data(), size_t(t.size()) * sizeof(*t.data()));
    auto& dp = t.data_ptr();
    dp.setBegin(dp.data() + head);
    dp.size -= head;
    t.resize(size); // keeps the room
    return t;
}

// Replaces `removed` characters at `index` of `s` (both within the text) by
// `with`, in place when the storage has room. QString::insert at the start
// of a text moves it to a new block whatever room it has at its end; on a
// line of megabytes that is a fresh allocation per keystroke. A large text
// moves the shorter side of the edit: typing near the start of a line of
// megabytes moves what lies before the caret into the room at the block's
// start, not the whole rest of the line.
template <typename Text, typename Unit>
void splice(Text& s, qsizetype index, qsizetype removed, const Unit* with, qsizetype n)
{
    if (n == 0 && removed == 0)
        return;
    const qsizetype old = s.size();
    const qsizetype want = old - removed + n;
    const qsizetype after = old - index - removed;
    const bool front = qMax(old, want) >= kLargeText && index < after;
    auto fill = [&](Unit* at) {
        if (with)
            std::memcpy(at, with, size_t(n) * sizeof(Unit));
        else
            std::memset(static_cast<void*>(at), 0, size_t(n) * sizeof(Unit));
    };
    auto& dp = s.data_ptr();
    const qsizetype grow = n - removed;
    if (front && !dp.needsDetach() && dp.freeSpaceAtBegin() >= grow) {
        // The end stays where it is; the start moves by the difference.
        Unit* d = reinterpret_cast<Unit*>(dp.data());
        std::memmove(d - grow, d, size_t(index) * sizeof(Unit));
        dp.setBegin(dp.data() - grow);
        dp.size = want;
        fill(d - grow + index);
        return;
    }
    if ((want > s.capacity() || front) && want >= kLargeText) {
        // A line of megabytes grows into a new block with room for more
        // typing, on large pages, filled in one pass.
        Text grown = withRoom<Text>(want, front ? roomFor(want) : 0, roomFor(want));
        Unit* to = reinterpret_cast<Unit*>(grown.data());
        const Unit* d = reinterpret_cast<const Unit*>(s.constData());
        std::memcpy(to, d, size_t(index) * sizeof(Unit));
        fill(to + index);
        std::memcpy(to + index + n, d + index + removed, size_t(after) * sizeof(Unit));
        s = std::move(grown);
        return;
    }
    if (n > removed)
        s.resize(want);
    Unit* d = reinterpret_cast<Unit*>(s.data());
    std::memmove(d + index + n, d + index + removed, size_t(after) * sizeof(Unit));
    fill(d + index);
    if (n < removed)
        s.resize(want);
}

} // namespace xqwidgets

#endif
