/*
 * Measures and shapes text for one face so that painting need not ask the font again. advance
 * keeps each UTF-16 unit's advance in pages of 256 allocated on demand. shape looks a character up
 * by code point, or a sequence by its text, and on a miss has make lay it out with QTextLayout. It
 * records each glyph as an index into m_rawFonts, which fontIndex fills, along with its offset
 * from the pen and the ink extent. GlyphBatch gathers placed shapes per font index and draws them
 * through the same cache's raw fonts.
 */
#include "xqwidgets/xqeditor/facecache.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <new>

namespace xqwidgets
{

namespace
{

// The family the fallback draws emoji pictures with: the one it takes for
// a regional indicator, which no text face has. Empty when none has it.
const QString& emojiFamily()
{
    // Worked out once, on first use: the regional indicator U+1F1E6 is laid out in the default
    // font, and glyph index 0 there means no face had it.
    static const QString family = [] {
        QTextLayout layout(QStringLiteral("\U0001F1E6"), QFont());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.isEmpty() || runs.constFirst().glyphIndexes().value(0) == 0)
            return QString();
        return runs.constFirst().rawFont().familyName();
    }();
    return family;
}

} // namespace

QTextLine layOutOneLine(QTextLayout& layout, Qt::LayoutDirection direction)
{
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line;
}

FaceCache::FaceCache(const QFont& font) : m_font(font) {}

FaceCache::~FaceCache() = default;

int FaceCache::advance(char16_t u, const QFontMetrics& fm)
{
    // The high byte picks the page and the low byte the slot: for u = 0x0416, page 4, slot 0x16.
    std::unique_ptr<qint16[]>& page = m_pages[u >> 8];
    if (!page) {
        // When the allocation fails the page stays null, so a later call tries to allocate it
        // again.
        page.reset(new (std::nothrow) qint16[256]);
        if (!page)
            return fm.horizontalAdvance(QChar(u));
        // -1 marks a unit not yet measured; a stored advance is never negative.
        std::fill(page.get(), page.get() + 256, qint16(-1));
    }
    qint16& a = page[u & 0xff];
    if (a < 0)
        a = qint16(qBound(0, fm.horizontalAdvance(QChar(u)), 0x7fff));
    return a;
}

const FaceCache::Shape& FaceCache::shape(QStringView units, bool emoji)
{
    // One code point (most characters drawn apart) is looked up by its
    // value, a sequence by its units, without a copy.
    char32_t single = 0;
    // A lone unit, or a valid surrogate pair, counts as one code point: "\U0001F1E6" as two units
    // gives 0x1F1E6.
    if (units.size() == 1)
        single = units.front().unicode();
    else if (units.size() == 2 && units[0].isHighSurrogate() && units[1].isLowSurrogate())
        single = QChar::surrogateToUcs4(units[0], units[1]);
    // The emoji bit lies above every code point, so a character's text and emoji forms get
    // separate entries.
    const char32_t key = single | (emoji ? kEmojiKey : 0);
    if (single) {
        const auto it = m_units.find(key);
        if (it != m_units.end())
            return it->second;
    } else {
        // fromRawData wraps the view's units for the lookup without copying them.
        const auto it = m_sequences.find(QString::fromRawData(units.data(), units.size()));
        if (it != m_sequences.end())
            return it->second;
    }
    // Made before anything is cleared, so if make throws, both maps are left as they were.
    Shape made = make(units, emoji);
    // Both maps are dropped whole once full, so a reference returned earlier holds only until a
    // later call makes a new shape.
    if (m_units.size() + m_sequences.size() >= kMostShapes) {
        m_units.clear();
        m_sequences.clear();
    }
    if (single)
        return m_units.emplace(key, std::move(made)).first->second;
    return m_sequences.emplace(units.toString(), std::move(made)).first->second;
}

FaceCache::Shape FaceCache::make(QStringView units, bool emoji)
{
    QFont font = m_font;
    QString text = units.toString();
    if (emoji && !emojiFamily().isEmpty()) {
        font.setFamilies(QStringList(emojiFamily()));
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        font.setBold(false);
        font.setItalic(false);
        // The emoji font draws emoji forms whatever the selector says, and
        // does not have U+FE0F itself: Qt would take it (and a joiner
        // after it) from another face, which splits the sequence into
        // pieces where the font has one picture for it.
        text.remove(QChar(0xFE0F));
    }
    QTextLayout layout(text, font);
    const QTextLine line = layOutOneLine(layout, Qt::LayoutDirectionAuto);
    Shape shape;
    shape.advance = line.isValid() ? line.naturalTextWidth() : 0;
    // Layout positions are measured from the line's top; subtracting the ascent makes each offset
    // relative to the baseline.
    const qreal baseline = line.isValid() ? line.ascent() : 0;
    shape.inkLeft = 0;
    shape.inkRight = 0;
    bool inked = false;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const quint32 f = fontIndex(raw);
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype k = 0; k < indexes.size() && k < positions.size(); ++k) {
            const QPointF at = positions[k] - QPointF(0, baseline);
            shape.glyphs.push_back({f, indexes[k], at});
            const QRectF ink = raw.boundingRect(indexes[k]);
            // Glyphs without ink, such as a space, add no extent; a shape without ink keeps
            // inkLeft and inkRight at 0.
            if (ink.isEmpty())
                continue;
            const qreal left = at.x() + ink.left(), right = at.x() + ink.right();
            shape.inkLeft = inked ? qMin(shape.inkLeft, left) : left;
            shape.inkRight = inked ? qMax(shape.inkRight, right) : right;
            inked = true;
        }
    }
    return shape;
}

quint32 FaceCache::fontIndex(const QRawFont& font)
{
    // Raw fonts are only ever appended, so an index handed out stays valid for the cache's life.
    for (size_t i = 0; i < m_rawFonts.size(); ++i) {
        if (m_rawFonts[i] == font)
            return quint32(i);
    }
    m_rawFonts.push_back(font);
    return quint32(m_rawFonts.size() - 1);
}

void GlyphBatch::add(const FaceCache::Shape& shape, QPointF pen)
{
    for (const FaceCache::Glyph& g : shape.glyphs) {
        PerFont* to = nullptr;
        // Each glyph finds its font's bucket by a linear search, and a new bucket is made the
        // first time a font appears.
        for (PerFont& f : m_fonts) {
            if (f.font == g.font) {
                to = &f;
                break;
            }
        }
        if (!to) {
            m_fonts.push_back(PerFont{g.font, {}, {}});
            to = &m_fonts.back();
        }
        to->indexes.append(g.index);
        to->positions.append(pen + g.offset);
    }
}

void GlyphBatch::draw(QPainter& p, const FaceCache& cache)
{
    for (PerFont& f : m_fonts) {
        if (f.indexes.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(cache.rawFont(f.font));
        run.setGlyphIndexes(f.indexes);
        run.setPositions(f.positions);
        // Positions already include the pen, so the run is drawn at the origin.
        p.drawGlyphRun(QPointF(), run);
        // The lists are emptied but the buckets are kept, so the batch can be reused for the next
        // row.
        f.indexes.clear();
        f.positions.clear();
    }
}

} // namespace xqwidgets
