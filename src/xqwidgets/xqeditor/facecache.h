#ifndef XQWIDGETS_FACECACHE_H
#define XQWIDGETS_FACECACHE_H

// What one face of the editor's font has measured and shaped, kept until
// the font changes: asking the font again for every character on every
// paint (each time itemizing and shaping it with HarfBuzz, and, for an
// emoji, loading its colour picture) was most of what a page of text beyond
// Latin cost to draw.
//
// - The advance of each UTF-16 unit alone, as QFontMetrics gives it.
// - The glyphs of a character or a sequence drawn apart from the text
//   around it (an ideograph of a fallback face, an emoji, a letter with
//   its marks), shaped once: where each glyph lies from the pen, in which
//   font, and the advance of them all. Drawing places these on the cells
//   the layout gives the character (GlyphBatch), without shaping again.
//
// Memory: the advances take 512 bytes a block of 256 units asked for (a
// page of Russian, two blocks); the shapes some tens of bytes each, and
// at most kMostShapes of them are kept (past that they are made anew).

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QStringView>

#include <memory>
#include <unordered_map>
#include <vector>

class QFontMetrics;
class QPainter;
class QTextLayout;
class QTextLine;

namespace xqwidgets
{

// Lays `layout` out as one line, unbounded, from its left edge, in
// `direction`, keeping nothing for later: how a piece of text drawn apart
// (a shape of FaceCache, a word written right to left) is shaped. The
// line is invalid when the layout could not make one.
QTextLine layOutOneLine(QTextLayout& layout, Qt::LayoutDirection direction);

class FaceCache
{
public:
    // `font` is the face as it draws (its letter spacing included).
    explicit FaceCache(const QFont& font);
    ~FaceCache();
    FaceCache(const FaceCache&) = delete;
    FaceCache& operator=(const FaceCache&) = delete;

    // The advance of the unit `u` alone in the face (`fm` its metrics),
    // asked of the metrics the first time only. Never throws: when the
    // table cannot get its memory, the metrics are asked every time.
    int advance(char16_t u, const QFontMetrics& fm);

    struct Glyph {
        quint32 font; // an index of rawFont()
        quint32 index;
        QPointF offset; // from the pen, on the baseline
    };
    struct Shape {
        qreal advance = 0;
        // Where its ink lies from the pen: a mark may reach past its
        // letter (an enclosing circle), an italic glyph past its advance.
        qreal inkLeft = 0;
        qreal inkRight = 0;
        std::vector<Glyph> glyphs;
    };
    // The character or sequence `units` as the face draws it, with its
    // fallback faces; with `emoji`, as the colour emoji font draws it (a
    // sequence such as U+2764 U+FE0F, which the face's own glyph would
    // draw as text). Throws std::bad_alloc.
    const Shape& shape(QStringView units, bool emoji);
    const QRawFont& rawFont(quint32 font) const { return m_rawFonts[font]; }

    // The most shapes kept: some thousands of distinct ideographs on the
    // pages of a long file.
    static constexpr size_t kMostShapes = 16384;

private:
    Shape make(QStringView units, bool emoji);
    quint32 fontIndex(const QRawFont& font);

    // Keys of m_units: the code point, and this bit for its emoji form.
    static constexpr char32_t kEmojiKey = 0x80000000;

    QFont m_font;
    std::unique_ptr<qint16[]> m_pages[256];
    std::unordered_map<char32_t, Shape> m_units;
    struct StringHash {
        size_t operator()(const QString& s) const noexcept { return qHash(s); }
    };
    std::unordered_map<QString, Shape, StringHash> m_sequences;
    std::vector<QRawFont> m_rawFonts;
};

// Glyphs gathered from shapes placed on a row, drawn with one drawGlyphRun
// for each font they come from.
class GlyphBatch
{
public:
    // The glyphs of `shape`, its pen at `pen`.
    void add(const FaceCache::Shape& shape, QPointF pen);
    void draw(QPainter& p, const FaceCache& cache);

private:
    struct PerFont {
        quint32 font;
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    std::vector<PerFont> m_fonts;
};

} // namespace xqwidgets

#endif
