// Paints the application's built-in icon set and writes it, with a Qt resource
// file listing it, into the directory given on the command line. Every image
// is drawn here from simple shapes on a 100-unit canvas scaled to its size.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

namespace
{

using Draw = std::function<void(QPainter&, qreal w, qreal h)>;

// One image to produce: name is the file name without ".png" and also the resource entry, width
// and height are in pixels, and draw paints on a canvas 100 units wide whose height is given to
// it.
struct Icon {
    QString name;
    int width;
    int height;
    Draw draw;
    // False makes an opaque RGB image that starts black instead of transparent; only the splash
    // screen sets it.
    bool alpha = true;
};

// A polygon of the points given, appended one by one: made so, a list
// checks its allocation (src/xqwidgets/memoryrule.h).
QPolygonF polygon(std::initializer_list<QPointF> points)
{
    QPolygonF p;
    for (const QPointF& point : points)
        p << point;
    return p;
}

// Shared palette. Shades are derived where they are used with QColor::darker, which divides the
// brightness by factor/100, so darker(150) gives two thirds of it.
const QColor ink(40, 40, 48);
const QColor paper(250, 250, 246);
const QColor folderYellow(236, 190, 74);
const QColor accentBlue(52, 110, 200);
const QColor accentGreen(56, 150, 70);
const QColor accentRed(205, 55, 45);

// Round caps and joins keep strokes soft at small sizes. The width is in canvas units, so the
// default 6 comes out at about 1 pixel on a 16-pixel icon (6 × 0.16).
QPen pen(const QColor& c, qreal w = 6)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Draws a sheet whose top-right corner is cut off by a fold of 30% of the rectangle's width, then
// shades the fold triangle darker than the fill. For a width of 68 the fold runs 20.4 units along
// both the top and the right edge.
void page(QPainter& p, const QRectF& r, const QColor& fill = paper)
{
    const qreal fold = r.width() * 0.3;
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(pen(ink, 5));
    p.setBrush(fill);
    p.drawPath(path);
    // This path is left open: drawPath fills it as if it were closed but strokes only its two
    // drawn edges, and the missing diagonal is already outlined by the sheet.
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    p.setBrush(fill.darker(115));
    p.drawPath(corner);
}

// Centres s in r with a font sized in pixels of canvas units, so the painter's scale shrinks text
// along with the shapes. The size is truncated and kept at least 1, so 4.5 becomes 4.
void text(QPainter& p, const QRectF& r, const QString& s, const QColor& c, qreal size,
          bool bold = true)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qMax(1, int(size)));
    f.setBold(bold);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, s);
}

// A page with a coloured band carrying a short label: the file-type icons.
void filePage(QPainter& p, const QString& label, const QColor& band)
{
    page(p, QRectF(16, 4, 68, 92));
    // An empty label gives the plain document icon: four grey lines at y 40, 52, 64 and 76, and no
    // band.
    if (label.isEmpty()) {
        p.setPen(pen(QColor(150, 150, 150), 4));
        for (int y = 40; y <= 80; y += 12)
            p.drawLine(QPointF(26, y), QPointF(74, y));
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    // The band is wider than the page (x 8–92 against 16–84), so it sticks out on both sides.
    const QRectF bandRect(8, 48, 84, 38);
    p.drawRoundedRect(bandRect, 6, 6);
    // The font shrinks as the label grows: one character gets 34, two get 30 and three or more get
    // 23, so "JS" is drawn at 30 and "C++" at 23.
    text(p, bandRect, label, Qt::white, label.size() <= 1 ? 34 : label.size() == 2 ? 30 : 23);
}

// Draws the back panel with its tab in a darker shade first, then the front in c over it. The open
// front is a slanted shape reaching past the back to x 99; the closed front is a rectangle over
// the lower part of the back.
void folder(QPainter& p, const QColor& c, bool open)
{
    p.setPen(pen(c.darker(160), 5));
    p.setBrush(c.darker(115));
    QPainterPath back;
    back.moveTo(6, 22);
    back.lineTo(36, 22);
    back.lineTo(44, 30);
    back.lineTo(94, 30);
    back.lineTo(94, 86);
    back.lineTo(6, 86);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(c);
    if (open) {
        QPolygonF front =
            polygon({QPointF(18, 44), QPointF(99, 44), QPointF(88, 86), QPointF(4, 86)});
        p.drawPolygon(front);
    } else {
        p.drawRect(QRectF(6, 40, 88, 46));
    }
}

// The handle is drawn first, so the lens drawn after it, with a translucent fill, covers its inner
// end. The handle runs from 0.7r to 1.6r from the centre on each axis: for (40,40) and r 28 that
// is (59.6,59.6) to (84.8,84.8). Pen widths scale with r.
void magnifier(QPainter& p, qreal cx, qreal cy, qreal r)
{
    p.setPen(pen(ink, r * 0.35));
    p.drawLine(QPointF(cx + r * 0.7, cy + r * 0.7), QPointF(cx + r * 1.6, cy + r * 1.6));
    p.setPen(pen(ink, r * 0.22));
    p.setBrush(QColor(200, 225, 250, 220));
    p.drawEllipse(QPointF(cx, cy), r, r);
}

// A block arrow pointing right, turned about the canvas centre by angle degrees. The y axis points
// down, so positive angles turn clockwise: 180 points left and -90 points up. save and restore
// keep the transform from reaching later drawing.
void arrow(QPainter& p, qreal angle, const QColor& c)
{
    p.save();
    p.translate(50, 50);
    p.rotate(angle);
    QPolygonF a = polygon({QPointF(-38, -14), QPointF(4, -14), QPointF(4, -36), QPointF(42, 0),
                           QPointF(4, 36), QPointF(4, 14), QPointF(-38, 14)});
    p.setPen(pen(c.darker(150), 5));
    p.setBrush(c);
    p.drawPolygon(a);
    p.restore();
}

// Draws the right-hand shape; for the left one it mirrors about x 50 (translate by 100, then scale
// x by -1), so a point at x lands at 100 - x.
void curvedArrow(QPainter& p, bool right, const QColor& c)
{
    p.save();
    if (!right) {
        p.translate(100, 0);
        p.scale(-1, 1);
    }
    QPainterPath arc;
    arc.moveTo(18, 78);
    // A thick stroke with no brush gives the curved shaft; the filled triangle drawn after it
    // forms the head at its end.
    arc.cubicTo(10, 30, 55, 18, 72, 40);
    p.setPen(pen(c, 14));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    p.setPen(pen(c.darker(140), 4));
    p.setBrush(c);
    p.drawPolygon(polygon({QPointF(56, 52), QPointF(90, 58), QPointF(84, 22)}));
    p.restore();
}

// Each rectangle paints over the ones before it: the body, an upper window, a lower label, then a
// dark slot inside the upper window at x 58–68.
void floppy(QPainter& p)
{
    p.setPen(pen(ink, 5));
    p.setBrush(accentBlue);
    p.drawRoundedRect(QRectF(8, 8, 84, 84), 8, 8);
    p.setBrush(paper);
    p.drawRect(QRectF(24, 8, 52, 34));
    p.setBrush(QColor(210, 210, 215));
    p.drawRect(QRectF(22, 58, 56, 34));
    p.setBrush(ink);
    p.drawRect(QRectF(58, 14, 10, 20));
}

// The blades are drawn first, then the two rings, which span y 61–91 and so cover the blade ends
// at y 62.
void scissors(QPainter& p)
{
    p.setPen(pen(QColor(120, 120, 130), 8));
    p.drawLine(QPointF(30, 8), QPointF(66, 62));
    p.drawLine(QPointF(70, 8), QPointF(34, 62));
    p.setPen(pen(accentRed, 8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(28, 76), 15, 15);
    p.drawEllipse(QPointF(72, 76), 15, 15);
}

// The second, tinted page is drawn last and overlaps the lower right of the first.
void copyPages(QPainter& p)
{
    page(p, QRectF(8, 6, 54, 66));
    page(p, QRectF(38, 28, 54, 66), QColor(230, 240, 255));
}

// The clip is drawn last so it sits over the board's top edge (y 4–22 against the board's top at
// 12).
void clipboard(QPainter& p)
{
    p.setPen(pen(ink, 5));
    p.setBrush(QColor(170, 120, 70));
    p.drawRoundedRect(QRectF(14, 12, 72, 84), 8, 8);
    p.setBrush(paper);
    p.drawRect(QRectF(24, 24, 52, 64));
    p.setBrush(QColor(150, 150, 160));
    p.drawRoundedRect(QRectF(34, 4, 32, 18), 5, 5);
}

void newPage(QPainter& p)
{
    page(p, QRectF(14, 6, 66, 88));
    p.setPen(pen(QColor(230, 170, 0), 7));
    const QPointF c(76, 24);
    // Four lines through c at 0°, 45°, 90° and 135°, each 32 units long, make an eight-pointed
    // star over the page's folded corner.
    for (int i = 0; i < 4; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a) * 16, std::sin(a) * 16),
                   c - QPointF(std::cos(a) * 16, std::sin(a) * 16));
    }
}

// A box with its lid open, marked P.
void project(QPainter& p)
{
    p.setPen(pen(QColor(110, 70, 30), 5));
    p.setBrush(QColor(200, 150, 90));
    p.drawRect(QRectF(10, 34, 80, 58));
    p.setBrush(QColor(225, 180, 120));
    p.drawPolygon(polygon({QPointF(10, 34), QPointF(26, 10), QPointF(74, 10), QPointF(90, 34)}));
    text(p, QRectF(10, 38, 80, 52), QStringLiteral("P"), QColor(90, 50, 10), 44);
}

// Walks 16 points π/8 apart around the centre, switching between radius r and 0.75r. Each point
// adds a chord to the next angle at its own radius, and the switch of radius adds a radial edge.
// The result is 8 teeth, each π/8 wide, with gaps of the same width between them.
void gear(QPainter& p, qreal cx, qreal cy, qreal r, const QColor& c)
{
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = i * M_PI / teeth;
        const qreal rr = (i % 2 == 0) ? r : r * 0.75;
        const QPointF pt(cx + std::cos(a0) * rr, cy + std::sin(a0) * rr);
        const QPointF pt2(cx + std::cos(a0 + M_PI / teeth) * rr,
                          cy + std::sin(a0 + M_PI / teeth) * rr);
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        path.lineTo(pt2);
    }
    path.closeSubpath();
    // The hole is a second subpath. With the odd-even fill rule it is left unfilled, so the centre
    // shows through.
    path.addEllipse(QPointF(cx, cy), r * 0.3, r * 0.3);
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(pen(c.darker(150), 4));
    p.setBrush(c);
    p.drawPath(path);
}

void padlock(QPainter& p, const QRectF& r)
{
    p.setPen(pen(QColor(90, 90, 100), r.width() * 0.14));
    p.setBrush(Qt::NoBrush);
    // The shackle is the upper half of an ellipse 60% of r's width wide and 80% of its height
    // high. drawArc takes angles in sixteenths of a degree, so 0 to 180*16 is the top half. The
    // ellipse's middle, where the arc ends, is the top of the body drawn next.
    p.drawArc(QRectF(r.left() + r.width() * 0.2, r.top(), r.width() * 0.6, r.height() * 0.8), 0,
              180 * 16);
    p.setPen(pen(QColor(120, 80, 0), r.width() * 0.06));
    p.setBrush(QColor(230, 180, 40));
    p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.4, r.width(), r.height() * 0.6), 4,
                      4);
}

// A circle, or a rounded square when square is set, filling nearly the whole canvas, with the
// letter in white. One character gets size 64 and longer text gets 44.
void badge(QPainter& p, const QString& letter, const QColor& c, bool square = false)
{
    p.setPen(pen(c.darker(150), 5));
    p.setBrush(c);
    if (square)
        p.drawRoundedRect(QRectF(8, 8, 84, 84), 16, 16);
    else
        p.drawEllipse(QRectF(6, 6, 88, 88));
    text(p, QRectF(0, 2, 100, 96), letter, Qt::white, letter.size() == 1 ? 64 : 44);
}

// One horizontal stroke of width 9 from x0 to x1 for each entry of ys; an empty ys draws nothing.
void lines(QPainter& p, qreal x0, qreal x1, const std::vector<qreal>& ys, const QColor& c)
{
    p.setPen(pen(c, 9));
    for (qreal y : ys)
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
}

// The gradient and the rounded square (inset 4 units) follow w and h, but the V polygon uses fixed
// 100-unit coordinates. It therefore fits only a 100 × 100 canvas, which both callers give it.
void appMark(QPainter& p, qreal w, qreal h)
{
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(60, 120, 220));
    g.setColorAt(1, QColor(30, 60, 140));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(4, 4, w - 8, h - 8), 20, 20);
    QPolygonF v = polygon({QPointF(18, 20), QPointF(36, 20), QPointF(50, 62), QPointF(64, 20),
                           QPointF(82, 20), QPointF(58, 84), QPointF(42, 84)});
    p.setBrush(QColor(255, 200, 60));
    p.drawPolygon(v);
}

// For the 360 × 240 image the canvas is 100 wide and 240 / 3.6 ≈ 66.7 high. The mark is scaled to
// 28 units and centred at x 36–64 from y 6, the title sits at y 34–52 and the subtitle at y 52–60.
void splash(QPainter& p, qreal w, qreal h)
{
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(40, 80, 160));
    g.setColorAt(1, QColor(15, 30, 70));
    p.fillRect(QRectF(0, 0, w, h), g);
    p.save();
    p.translate(w / 2 - 14, 6);
    p.scale(0.28, 0.28);
    appMark(p, 100, 100);
    p.restore();
    text(p, QRectF(0, 34, w, 18), QStringLiteral("Vexa"), Qt::white, 14);
    text(p, QRectF(0, 52, w, 8), QStringLiteral("programmer's editor"), QColor(200, 215, 240), 4.5,
         false);
}

// Builds every icon in output order. add takes any size; addSquare names the icon
// "<size>x<size>_<name>", so 18 and "Folder" give "18x18_Folder". Names become file names, so each
// must be unique: a repeat would write over the earlier PNG and be listed twice in the resource
// file.
std::vector<Icon> icons()
{
    std::vector<Icon> v;
    // The brace initialiser leaves alpha at its default of true.
    auto add = [&v](const QString& name, int w, int h, Draw d) { v.push_back({name, w, h, d}); };
    auto addSquare = [&add](int size, const QString& name, Draw d) {
        add(QStringLiteral("%1x%1_%2").arg(size).arg(name), size, size, d);
    };

    // File types, in two sizes.
    struct FileKind {
        const char* name;
        const char* label;
        QColor band;
    };
    // name becomes part of the file name and label is the text on the band. Every entry here has a
    // label, so each gets the banded page.
    const std::vector<FileKind> fileKinds = {
        {"Ch", "C", QColor(70, 110, 190)},      {"Cpp", "C++", QColor(40, 80, 170)},
        {"H", "H", QColor(130, 80, 170)},       {"HtmlFiles", "<>", QColor(220, 110, 30)},
        {"Java", "J", QColor(180, 60, 40)},     {"JavaScript", "JS", QColor(200, 170, 20)},
        {"Pdf", "PDF", QColor(200, 40, 40)},    {"Php", "PHP", QColor(100, 100, 170)},
        {"PyFile", "Py", QColor(50, 110, 160)}, {"RtfDocument", "RTF", QColor(60, 140, 140)},
        {"Sql", "SQL", QColor(120, 120, 40)},   {"Tar", "TAR", QColor(140, 100, 60)},
        {"Tgz", "TGZ", QColor(110, 80, 50)},    {"Txt", "TXT", QColor(110, 110, 120)},
        {"Ui", "UI", QColor(40, 150, 100)},     {"Binary", "01", QColor(80, 80, 80)},
    };
    for (const auto& k : fileKinds) {
        const QString label = QString::fromUtf8(k.label);
        const QColor band = k.band;
        // label and band are captured by value because k refers into fileKinds, a local vector
        // that is gone by the time main runs the drawings.
        Draw d = [label, band](QPainter& p, qreal, qreal) { filePage(p, label, band); };
        // Binary gets no 18-pixel icon and Php no 32-pixel one; every other kind gets both sizes.
        if (QLatin1String(k.name) != QLatin1String("Binary"))
            addSquare(18, QString::fromLatin1(k.name), d);
        if (QLatin1String(k.name) != QLatin1String("Php"))
            addSquare(32, QString::fromLatin1(k.name), d);
    }
    for (int s : {18, 32}) {
        addSquare(s, QStringLiteral("File"),
                  [](QPainter& p, qreal, qreal) { filePage(p, {}, {}); });
        addSquare(s, QStringLiteral("Folder"),
                  [](QPainter& p, qreal, qreal) { folder(p, folderYellow, false); });
        addSquare(s, QStringLiteral("FolderOpen"),
                  [](QPainter& p, qreal, qreal) { folder(p, folderYellow, true); });
        // A framed sky, a green hill outline along the bottom and a sun at (72,34), each shape
        // painted over the one before.
        addSquare(s, QStringLiteral("Image"), [](QPainter& p, qreal, qreal) {
            p.setPen(pen(ink, 5));
            p.setBrush(QColor(170, 215, 250));
            p.drawRect(QRectF(8, 16, 84, 68));
            p.setBrush(QColor(70, 160, 70));
            p.drawPolygon(polygon({QPointF(10, 82), QPointF(40, 44), QPointF(62, 70),
                                   QPointF(74, 58), QPointF(90, 82)}));
            p.setBrush(QColor(250, 200, 40));
            p.drawEllipse(QPointF(72, 34), 9, 9);
        });
        addSquare(s, QStringLiteral("Project"), [](QPainter& p, qreal, qreal) { project(p); });
        addSquare(s, QStringLiteral("Spreadsheet"), [](QPainter& p, qreal, qreal) {
            page(p, QRectF(12, 6, 76, 88));
            p.setPen(pen(accentGreen, 4));
            // Lines at y 36, 52, 68 and 84 and at x 20, 40, 60 and 80 make a grid of 3 by 3 cells.
            for (int y = 36; y <= 84; y += 16)
                p.drawLine(QPointF(20, y), QPointF(80, y));
            for (int x = 20; x <= 80; x += 20)
                p.drawLine(QPointF(x, 36), QPointF(x, 84));
        });
        addSquare(s, QStringLiteral("Video"), [](QPainter& p, qreal, qreal) {
            p.setPen(pen(ink, 5));
            p.setBrush(QColor(60, 60, 70));
            p.drawRect(QRectF(8, 16, 84, 68));
            p.setBrush(paper);
            p.setPen(Qt::NoPen);
            // Holes every 16 units, at x 14, 30, 46, 62 and 78, along the top and bottom edges.
            // The pen set to none before the loop also applies to the triangle after it.
            for (int x = 14; x < 90; x += 16) {
                p.drawRect(QRectF(x, 20, 8, 8));
                p.drawRect(QRectF(x, 72, 8, 8));
            }
            p.setBrush(QColor(240, 120, 40));
            p.drawPolygon(polygon({QPointF(40, 36), QPointF(64, 50), QPointF(40, 64)}));
        });
    }
    // Only the 18-pixel size exists, drawn as a closed folder with a pale seven-point outline over
    // its front.
    addSquare(18, QStringLiteral("FolderHome"), [](QPainter& p, qreal, qreal) {
        folder(p, folderYellow, false);
        p.setPen(pen(QColor(120, 60, 20), 5));
        p.setBrush(QColor(250, 245, 230));
        p.drawPolygon(polygon({QPointF(50, 44), QPointF(70, 60), QPointF(64, 60), QPointF(64, 80),
                               QPointF(36, 80), QPointF(36, 60), QPointF(30, 60)}));
    });
    // Only the 32-pixel size exists: a thick slanted stroke, then a filled quadrilateral drawn
    // over its lower end.
    addSquare(32, QStringLiteral("Clean"), [](QPainter& p, qreal, qreal) {
        p.setPen(pen(QColor(130, 80, 30), 9));
        p.drawLine(QPointF(80, 6), QPointF(46, 56));
        p.setPen(pen(QColor(150, 110, 20), 4));
        p.setBrush(QColor(230, 190, 70));
        p.drawPolygon(polygon({QPointF(36, 48), QPointF(60, 64), QPointF(40, 96), QPointF(6, 80)}));
    });

    // Actions in two or three sizes.
    for (int s : {16, 22}) {
        addSquare(s, QStringLiteral("Copy"), [](QPainter& p, qreal, qreal) { copyPages(p); });
        addSquare(s, QStringLiteral("Cut"), [](QPainter& p, qreal, qreal) { scissors(p); });
        addSquare(s, QStringLiteral("Paste"), [](QPainter& p, qreal, qreal) { clipboard(p); });
        addSquare(s, QStringLiteral("New"), [](QPainter& p, qreal, qreal) { newPage(p); });
        // Open reuses the open-folder drawing at the action sizes 16 and 22.
        addSquare(s, QStringLiteral("Open"),
                  [](QPainter& p, qreal, qreal) { folder(p, folderYellow, true); });
        addSquare(s, QStringLiteral("Save"), [](QPainter& p, qreal, qreal) { floppy(p); });
        addSquare(s, QStringLiteral("Undo"),
                  [](QPainter& p, qreal, qreal) { curvedArrow(p, false, accentBlue); });
        addSquare(s, QStringLiteral("Redo"),
                  [](QPainter& p, qreal, qreal) { curvedArrow(p, true, accentBlue); });
        addSquare(s, QStringLiteral("Find"),
                  [](QPainter& p, qreal, qreal) { magnifier(p, 40, 40, 28); });
        addSquare(s, QStringLiteral("FindNext"), [](QPainter& p, qreal, qreal) {
            magnifier(p, 36, 36, 24);
            p.save();
            p.translate(48, 48);
            // Halved and moved by (48,48), the arrow's centre (50,50) lands at (73,73), at the
            // lower right, where it overlaps the lens.
            p.scale(0.5, 0.5);
            arrow(p, 0, accentGreen);
            p.restore();
        });
        addSquare(s, QStringLiteral("FileExplorer"), [](QPainter& p, qreal, qreal) {
            folder(p, folderYellow, false);
            p.save();
            p.translate(40, 36);
            // At 0.55 scale the magnifier's centre (40,40) lands at (62,58) and its radius of 26
            // becomes about 14.3.
            p.scale(0.55, 0.55);
            magnifier(p, 40, 40, 26);
            p.restore();
        });
    }
    // The only icon produced in three sizes; two overlapping pages with a magnifier over their
    // lower right.
    for (int s : {16, 20, 22})
        addSquare(s, QStringLiteral("FindInFiles"), [](QPainter& p, qreal, qreal) {
            page(p, QRectF(6, 4, 48, 62));
            page(p, QRectF(26, 14, 48, 62));
            magnifier(p, 58, 58, 22);
        });

    addSquare(16, QStringLiteral("Breakpoint"), [](QPainter& p, qreal, qreal) {
        // The gradient is centred at (40,40), off the disc's centre at (50,50), and goes from
        // light red to a darker red at radius 50.
        QRadialGradient g(QPointF(40, 40), 50);
        g.setColorAt(0, QColor(255, 120, 110));
        g.setColorAt(1, accentRed.darker(120));
        p.setPen(pen(accentRed.darker(170), 5));
        p.setBrush(g);
        p.drawEllipse(QRectF(12, 12, 76, 76));
    });
    addSquare(16, QStringLiteral("DetailedView"), [](QPainter& p, qreal, qreal) {
        p.setPen(pen(accentBlue, 8));
        // Each row has a longer stroke on the left and a shorter one on the right, in four rows.
        for (int y : {18, 40, 62, 84}) {
            p.drawLine(QPointF(8, y), QPointF(48, y));
            p.drawLine(QPointF(60, y), QPointF(92, y));
        }
    });
    addSquare(16, QStringLiteral("ListView"), [](QPainter& p, qreal, qreal) {
        for (int y : {18, 50, 82}) {
            p.setPen(Qt::NoPen);
            p.setBrush(accentBlue);
            p.drawRect(QRectF(6, y - 9, 18, 18));
            p.setPen(pen(ink, 8));
            p.drawLine(QPointF(36, y), QPointF(92, y));
        }
    });
    addSquare(16, QStringLiteral("TreeView"), [](QPainter& p, qreal, qreal) {
        p.setPen(pen(ink, 6));
        p.drawLine(QPointF(18, 18), QPointF(18, 82));
        p.drawLine(QPointF(18, 50), QPointF(46, 50));
        p.drawLine(QPointF(18, 82), QPointF(46, 82));
        p.setPen(Qt::NoPen);
        p.setBrush(accentBlue);
        // Squares 24 units wide are centred at the top of the trunk and at the ends of the two
        // branches.
        for (QPointF c : {QPointF(18, 16), QPointF(62, 50), QPointF(62, 82)})
            p.drawRect(QRectF(c.x() - 12, c.y() - 12, 24, 24));
    });
    addSquare(16, QStringLiteral("EditorSetup"), [](QPainter& p, qreal, qreal) {
        page(p, QRectF(6, 4, 62, 84));
        gear(p, 66, 66, 30, QColor(150, 150, 160));
    });
    // The 16-pixel open folder is added only here; 18 and 32 come from the earlier loop and 22
    // from the folder loop below.
    addSquare(16, QStringLiteral("FolderOpen"),
              [](QPainter& p, qreal, qreal) { folder(p, folderYellow, true); });
    addSquare(16, QStringLiteral("Indent"), [](QPainter& p, qreal, qreal) {
        lines(p, 44, 94, {14, 38, 62, 86}, ink);
        p.setPen(Qt::NoPen);
        p.setBrush(accentBlue);
        // The triangle points right; Unindent draws the same lines with the triangle pointing
        // left.
        p.drawPolygon(polygon({QPointF(6, 32), QPointF(32, 50), QPointF(6, 68)}));
    });
    addSquare(16, QStringLiteral("Unindent"), [](QPainter& p, qreal, qreal) {
        lines(p, 44, 94, {14, 38, 62, 86}, ink);
        p.setPen(Qt::NoPen);
        p.setBrush(accentBlue);
        p.drawPolygon(polygon({QPointF(32, 32), QPointF(6, 50), QPointF(32, 68)}));
    });
    addSquare(16, QStringLiteral("Lock"),
              [](QPainter& p, qreal, qreal) { padlock(p, QRectF(14, 6, 72, 88)); });
    addSquare(16, QStringLiteral("Messages"), [](QPainter& p, qreal, qreal) {
        p.setPen(pen(ink, 5));
        p.setBrush(QColor(40, 40, 50));
        p.drawRoundedRect(QRectF(6, 10, 88, 80), 8, 8);
        // Three strokes of different lengths and colours on a dark panel.
        lines(p, 18, 60, {32}, QColor(120, 230, 120));
        lines(p, 18, 80, {52}, QColor(240, 240, 240));
        lines(p, 18, 50, {72}, QColor(250, 120, 100));
    });
    addSquare(16, QStringLiteral("NewFolder"), [](QPainter& p, qreal, qreal) {
        folder(p, folderYellow, false);
        // A plus sign centred at (62,65), each bar 30 units long and 12 wide, over the closed
        // folder.
        p.setPen(pen(accentGreen.darker(120), 12));
        p.drawLine(QPointF(62, 50), QPointF(62, 80));
        p.drawLine(QPointF(47, 65), QPointF(77, 65));
    });
    addSquare(16, QStringLiteral("Replace"), [](QPainter& p, qreal, qreal) {
        text(p, QRectF(0, 0, 50, 56), QStringLiteral("A"), accentRed, 52);
        text(p, QRectF(50, 44, 50, 56), QStringLiteral("B"), accentBlue, 52);
        // A bent arrow from below the A to the B: it goes down, then right, with its head at
        // (48,84).
        p.setPen(pen(ink, 6));
        p.drawLine(QPointF(26, 64), QPointF(26, 84));
        p.drawLine(QPointF(26, 84), QPointF(48, 84));
        p.drawLine(QPointF(40, 76), QPointF(48, 84));
        p.drawLine(QPointF(40, 92), QPointF(48, 84));
    });
    // Wraps a drawing: the returned lambda calls key first, then adds a downward arrow along x 80
    // with its head at the bottom. key is captured by value so the lambda still works after
    // sortIcon returns.
    auto sortIcon = [](Draw key) {
        return [key](QPainter& p, qreal w, qreal h) {
            key(p, w, h);
            p.setPen(pen(ink, 7));
            p.drawLine(QPointF(80, 10), QPointF(80, 88));
            p.drawLine(QPointF(66, 72), QPointF(80, 90));
            p.drawLine(QPointF(94, 72), QPointF(80, 90));
        };
    };
    addSquare(16, QStringLiteral("SortByName"), sortIcon([](QPainter& p, qreal, qreal) {
                  text(p, QRectF(0, 0, 64, 50), QStringLiteral("A"), accentBlue, 46);
                  text(p, QRectF(0, 48, 64, 50), QStringLiteral("Z"), accentBlue, 46);
              }));
    addSquare(16, QStringLiteral("SortBySize"), sortIcon([](QPainter& p, qreal, qreal) {
                  p.setPen(Qt::NoPen);
                  p.setBrush(accentGreen);
                  p.drawRect(QRectF(6, 10, 16, 80));
                  p.drawRect(QRectF(28, 40, 16, 50));
                  p.drawRect(QRectF(50, 66, 12, 24));
              }));
    addSquare(16, QStringLiteral("SortByDate"), sortIcon([](QPainter& p, qreal, qreal) {
                  p.setPen(pen(ink, 6));
                  p.setBrush(paper);
                  p.drawEllipse(QPointF(34, 50), 30, 30);
                  p.drawLine(QPointF(34, 50), QPointF(34, 30));
                  p.drawLine(QPointF(34, 50), QPointF(50, 58));
              }));

    // Tag kinds: a letter badge in a colour of its own.
    struct TagKind {
        const char* name;
        const char* letter;
        QColor color;
        bool square;
    };
    // Every tag is 16 pixels. square picks the rounded square instead of the circle, and tFunction
    // and tFunctionPrivate differ only in colour.
    const std::vector<TagKind> tags = {
        {"tClass", "C", QColor(200, 120, 20), true},
        {"tDefine", "D", QColor(120, 120, 120), false},
        {"tEnumeration", "E", QColor(150, 90, 170), true},
        {"tEnumerator", "e", QColor(150, 90, 170), false},
        {"tFileName", "F", QColor(90, 90, 100), true},
        {"tFunction", "f", QColor(60, 140, 60), false},
        {"tFunctionPrivate", "f", QColor(190, 60, 50), false},
        {"tNamespace", "N", QColor(40, 110, 170), true},
        {"tPrototipe", "p", QColor(80, 160, 150), false},
        {"tStructure", "S", QColor(170, 140, 30), true},
        {"tTypedef", "T", QColor(110, 80, 60), true},
        {"tUnion", "U", QColor(170, 70, 120), true},
        {"tVariable", "v", QColor(50, 90, 190), false},
    };
    // The letter, colour and shape are copied out of t so the lambda does not refer into the local
    // vector.
    for (const auto& t : tags) {
        const QString letter = QString::fromLatin1(t.letter);
        const QColor c = t.color;
        const bool sq = t.square;
        addSquare(16, QString::fromLatin1(t.name),
                  [letter, c, sq](QPainter& p, qreal, qreal) { badge(p, letter, c, sq); });
    }

    // Not square: a width of 16 gives a scale of 0.16 and a canvas height of 24 / 0.16 = 150. h /
    // 2 = 75 therefore centres the triangle, which spans y 35 to 115.
    add(QStringLiteral("16x24_Run"), 16, 24, [](QPainter& p, qreal, qreal h) {
        p.setPen(pen(accentGreen.darker(150), 6));
        p.setBrush(accentGreen);
        p.drawPolygon(
            polygon({QPointF(14, h / 2 - 40), QPointF(90, h / 2), QPointF(14, h / 2 + 40)}));
    });
    add(QStringLiteral("16x24_Make"), 16, 24, [](QPainter& p, qreal, qreal h) {
        p.save();
        // Moving by h / 2 - 50 = 25 puts the 100-unit drawing in the middle of the 150-unit
        // height. The head is then drawn rotated 27° about (62,26), near the handle's upper end.
        p.translate(0, h / 2 - 50);
        p.setPen(pen(QColor(130, 80, 30), 12));
        p.drawLine(QPointF(30, 94), QPointF(62, 30));
        p.setPen(pen(ink, 4));
        p.setBrush(QColor(140, 145, 155));
        p.translate(62, 26);
        p.rotate(27);
        p.drawRoundedRect(QRectF(-36, -14, 72, 28), 4, 4);
        p.restore();
    });

    // The same right-pointing arrow is turned to 180 for Back, 0 for Forward and -90 for Up.
    addSquare(20, QStringLiteral("Back"),
              [](QPainter& p, qreal, qreal) { arrow(p, 180, accentGreen); });
    addSquare(20, QStringLiteral("Forward"),
              [](QPainter& p, qreal, qreal) { arrow(p, 0, accentGreen); });
    addSquare(20, QStringLiteral("Up"),
              [](QPainter& p, qreal, qreal) { arrow(p, -90, accentBlue); });
    addSquare(20, QStringLiteral("Gear"),
              [](QPainter& p, qreal, qreal) { gear(p, 50, 50, 44, QColor(150, 150, 160)); });
    addSquare(20, QStringLiteral("BookmarkAdd"), [](QPainter& p, qreal, qreal) {
        p.setPen(pen(accentRed.darker(150), 5));
        p.setBrush(accentRed);
        p.drawPolygon(polygon(
            {QPointF(14, 6), QPointF(58, 6), QPointF(58, 90), QPointF(36, 68), QPointF(14, 90)}));
        p.setPen(pen(accentGreen.darker(120), 12));
        p.drawLine(QPointF(76, 52), QPointF(76, 92));
        p.drawLine(QPointF(56, 72), QPointF(96, 72));
    });

    addSquare(22, QStringLiteral("Project"), [](QPainter& p, qreal, qreal) { project(p); });
    addSquare(22, QStringLiteral("Stop"), [](QPainter& p, qreal, qreal) {
        p.setPen(pen(accentRed.darker(160), 5));
        p.setBrush(accentRed);
        p.drawRoundedRect(QRectF(14, 14, 72, 72), 8, 8);
    });
    addSquare(22, QStringLiteral("Tags"), [](QPainter& p, qreal, qreal) {
        p.setPen(pen(QColor(120, 90, 30), 5));
        p.setBrush(QColor(245, 215, 120));
        p.drawPolygon(polygon(
            {QPointF(6, 30), QPointF(60, 30), QPointF(94, 58), QPointF(60, 86), QPointF(6, 86)}));
        text(p, QRectF(6, 34, 56, 50), QStringLiteral("{}"), QColor(110, 70, 10), 36);
    });
    addSquare(22, QStringLiteral("ToEditor"), [](QPainter& p, qreal, qreal) {
        page(p, QRectF(30, 6, 64, 88));
        lines(p, 40, 80, {44, 60, 76}, QColor(150, 150, 150));
        p.save();
        p.translate(-8, 18);
        p.scale(0.6, 0.6);
        arrow(p, 0, accentBlue);
        p.restore();
    });
    // The 22-pixel folders. Each lambda captures its own name and picks its drawing by comparing
    // it when painted; "Folder" falls through to the last branch.
    for (const char* name :
         {"FolderRed", "Folder", "FolderOpen", "FolderNoExists", "FolderLocked"}) {
        const QString n = QString::fromLatin1(name);
        addSquare(22, n, [n](QPainter& p, qreal, qreal) {
            if (n == QLatin1String("FolderRed")) {
                folder(p, QColor(215, 80, 60), false);
            } else if (n == QLatin1String("FolderOpen")) {
                folder(p, folderYellow, true);
            } else if (n == QLatin1String("FolderNoExists")) {
                folder(p, QColor(190, 190, 190), false);
                p.setPen(pen(accentRed, 10));
                p.drawLine(QPointF(34, 48), QPointF(66, 80));
                p.drawLine(QPointF(66, 48), QPointF(34, 80));
            } else if (n == QLatin1String("FolderLocked")) {
                folder(p, folderYellow, false);
                padlock(p, QRectF(52, 46, 40, 50));
            } else {
                folder(p, folderYellow, false);
            }
        });
    }

    // At 9 pixels the scale is 0.09, so the 18-unit pen comes out at about 1.6 pixels.
    addSquare(9, QStringLiteral("Close"), [](QPainter& p, qreal, qreal) {
        p.setPen(pen(ink, 18));
        p.drawLine(QPointF(16, 16), QPointF(84, 84));
        p.drawLine(QPointF(84, 16), QPointF(16, 84));
    });
    addSquare(9, QStringLiteral("Maximize"), [](QPainter& p, qreal, qreal) {
        // Square caps and miter joins keep the frame's corners sharp.
        p.setPen(QPen(ink, 14, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(12, 12, 76, 76));
        // The 28-unit line at y 20 spans y 6–34 and covers the frame's top edge (y 5–19), making
        // that edge thicker.
        p.setPen(QPen(ink, 28));
        p.drawLine(QPointF(12, 20), QPointF(88, 20));
    });

    // Square application icons in five sizes; for each of them the canvas is 100 × 100.
    for (int s : {16, 22, 32, 48, 128})
        add(QStringLiteral("vexa-%1").arg(s), s, s,
            [](QPainter& p, qreal w, qreal h) { appMark(p, w, h); });
    // Pushed directly so that alpha can be false: the image starts black, and the gradient then
    // covers all of it.
    v.push_back({QStringLiteral("vexa_splashscreen"), 360, 240, splash, false});
    return v;
}

} // namespace

// Takes exactly one argument, the output directory. Any other count exits with 2 and a write
// failure exits with 1.
int main(int argc, char** argv)
{
    // Created before any painting, because drawing text needs a GUI application for its fonts.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: %s <output-directory>\n", argv[0]);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    // Creates the directory along with any missing parents; a directory that already exists is
    // left as it is.
    QDir().mkpath(outDir);

    QFile qrc(QDir(outDir).filePath(QStringLiteral("vexa_icons.qrc")));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        fprintf(stderr, "cannot write %s\n", qPrintable(qrc.fileName()));
        return 1;
    }
    // An icon's entry is written only after its PNG has been saved.
    QTextStream qrcOut(&qrc);
    qrcOut << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/icons\">\n";

    for (const Icon& icon : icons()) {
        QImage img(icon.width, icon.height,
                   icon.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        // An image with alpha starts fully transparent, so anything left unpainted stays
        // see-through.
        img.fill(icon.alpha ? Qt::transparent : Qt::black);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            // Drawn on a canvas 100 units wide; the height follows the aspect.
            const qreal scale = icon.width / 100.0;
            // For example, 360 × 240 gives a scale of 3.6 and a height of 66.7, while 16 × 24
            // gives 0.16 and 150.
            const qreal logicalHeight = icon.height / scale;
            p.scale(scale, scale);
            icon.draw(p, 100, logicalHeight);
        }
        const QString file = icon.name + QStringLiteral(".png");
        // The painting is done in premultiplied ARGB and converted to plain ARGB32 for the file,
        // or to RGB888 for an opaque image, so that PNG carries no alpha.
        const QImage out = icon.alpha ? img.convertToFormat(QImage::Format_ARGB32)
                                      : img.convertToFormat(QImage::Format_RGB888);
        if (!out.save(QDir(outDir).filePath(file), "PNG")) {
            fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        // Each path is relative to the resource file in the same directory; with the "/icons"
        // prefix a resource is ":/icons/<name>.png".
        qrcOut << "  <file>" << file << "</file>\n";
    }
    // qrcOut is declared after qrc, so it is destroyed first on return and flushes its buffer
    // before the file is closed.
    qrcOut << "</qresource>\n</RCC>\n";
    return 0;
}
