/*
 * Implements a scrollable tab strip that keeps an ordered list of tabs, each with an id, title,
 * icon and enabled flag, plus the ids of the current tab and of the first tab drawn. Every list or
 * style change recomputes tab widths, grows the off-screen buffer and calls updateBreaks, which
 * works out whether tabs are hidden at either end. Selection by API, keyboard or mouse goes
 * through setCurrentTabInternal, then makeTabVisible, then the currentChanged signal. Geometry is
 * computed along the bar: rw() is its length and rh() its thickness, and points on vertical bars
 * are swapped before hit testing. paintEvent builds each piece in the shared buffer in turn and
 * copies it out, rotating for side bars and mirroring rows for a bottom bar. Mnemonic shortcuts
 * are kept per tab id and deleted along with their tab.
 */
#include "xqwidgets/tabbar.h"

#include "xqwidgets/memoryrule.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QTransform>
#include <QtMath>

#include <cmath>
#include <unordered_map>

namespace xqwidgets
{

namespace
{

// The torn edge: a 3 px wide zig-zag, one column per row, repeated every 12 px.
const int break_array[12] = {1, 0, 0, 1, 1, 2, 2, 1, 1, 0, 0, 1};

// Builds one point per row, with the column taken from break_array; callers stamp it every 12 rows
// to draw a continuous zig-zag down the piece.
QPolygon makeBreakGlyph()
{
    QPolygon g;
    for (int y = 0; y < 12; ++y)
        g << QPoint(break_array[y], y);
    return g;
}

// 9 x 11 arrow pointing left: a solid triangle with its tip at (0, 5) and its
// base on column 5, plus a shaft on rows 3 to 7 reaching column 8.
QPolygon makeLeftGlyph()
{
    QPolygon g;
    for (int y = 0; y < 11; ++y) {
        // Row y starts at column |y - 5|, so row 5 spans columns 0..5 (the tip) while rows 0 and
        // 10 hold only column 5 (the base corners).
        for (int x = qAbs(y - 5); x <= 5; ++x)
            g << QPoint(x, y);
        if (y >= 3 && y <= 7)
            for (int x = 6; x <= 8; ++x)
                g << QPoint(x, y);
    }
    return g;
}

// Mirrors the left arrow across its 9 columns (x becomes 8 - x), so the tip at (0, 5) moves to (8,
// 5) and the shaft ends at column 0.
QPolygon makeRightGlyph()
{
    QPolygon g;
    for (const QPoint& p : makeLeftGlyph())
        g << QPoint(8 - p.x(), p.y());
    return g;
}

// 8 x 7 cross, two pixels thick, placed two rows down in the 11 row button box.
QPolygon makeCloseGlyph()
{
    QPolygon g;
    // Each row y adds two points of the falling stroke (y, y + 1) and two of the rising one (6 -
    // y, 7 - y); for y = 0 that is columns 0, 1, 6 and 7, and for y = 3 both strokes meet on
    // columns 3 and 4.
    for (int y = 0; y < 7; ++y)
        g << QPoint(y, y + 2) << QPoint(y + 1, y + 2) << QPoint(6 - y, y + 2)
          << QPoint(7 - y, y + 2);
    return g;
}

// Colours of a tab frame or end piece; which palette colour plays which part
// depends on the side of the panel the bar lies on.
struct FrameColors {
    QColor outer, leading, trailing, base;
};

// Picks outer, leading, trailing and base colours from Light and Dark; Top lights the outer and
// leading edges, Bottom and Right darken outer and base, and Left inverts the Bottom set.
FrameColors frameColors(const QPalette& pal, TabBar::TabPosition pos)
{
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    switch (pos) {
    case TabBar::Bottom:
        return {dark, light, dark, dark};
    case TabBar::Left:
        return {light, dark, light, light};
    case TabBar::Right:
        return {dark, light, dark, dark};
    case TabBar::Top:
    default:
        return {light, light, dark, light};
    }
}

// Draws in the horizontal frame of a bar along the top; for a bar along the
// bottom every row is mirrored, so the outer edges face down.
struct FramePainter {
    QPainter& p;
    int h;
    bool flip;

    // Mirrors a row for bottom bars: with h = 20, row 0 maps to 19 and row 19 to 0.
    int y(int v) const { return flip ? h - 1 - v : v; }
    void line(int x1, int y1, int x2, int y2, const QColor& c)
    {
        p.setPen(c);
        p.drawLine(x1, y(y1), x2, y(y2));
    }
    void point(int x, int yy, const QColor& c)
    {
        p.setPen(c);
        p.drawPoint(x, y(yy));
    }
    // Fills the columns x .. x + w - 1 of rows y0 .. y1.
    void rows(int x, int w, int y0, int y1, const QColor& c)
    {
        // An empty row or column range draws nothing.
        if (y1 < y0 || w <= 0)
            return;
        const int a = y(y0), b = y(y1);
        // Mirroring reverses the row order, so the rectangle is taken from the smaller end with
        // the absolute span; with h = 20, rows 3..19 map to 16..0 and give y = 0, height 17.
        p.fillRect(QRect(x, qMin(a, b), w, qAbs(b - a) + 1), c);
    }
    void glyph(const QPolygon& g, int dx, int dy, const QColor& c)
    {
        p.setPen(c);
        for (const QPoint& pt : g)
            p.drawPoint(pt.x() + dx, y(pt.y() + dy));
    }
};

} // namespace

// All mutable state of the bar; tabs own their Tab objects and the map owns its shortcuts.
class TabBar::Private
{
public:
    // The mnemonic of each tab that has one, by tab id. A standard map
    // (xqwidgets/memoryrule.h): tabs come with the files a command opens.
    std::unordered_map<int, QShortcut*> accel;
    // Deletes and forgets the shortcut of one tab; an id without a mnemonic is a no-op.
    void dropMnemonic(int id)
    {
        const auto it = accel.find(id);
        if (it == accel.end())
            return;
        delete it->second;
        accel.erase(it);
    }
    void dropMnemonics()
    {
        for (const auto& [id, shortcut] : accel)
            delete shortcut;
        accel.clear();
    }
    // The mnemonic of `title` for tab `id`, in place of the one it had.
    void setMnemonic(TabBar* bar, int id, const QString& title)
    {
        dropMnemonic(id);
        // mnemonic() yields the Alt-key sequence for the character after '&' in the title, or an
        // empty sequence when there is none, in which case the tab simply gets no shortcut.
        const QKeySequence key = QKeySequence::mnemonic(title);
        if (key.isEmpty())
            return;
        // Its place first: a shortcut is made only once it can be kept.
        QShortcut*& shortcut = accel[id];
        shortcut = new QShortcut(key, bar);
        // Disabled tabs cannot be reached from the keyboard, mnemonics included.
        QObject::connect(shortcut, &QShortcut::activated, bar, [bar, id] {
            // The lambda captures the id, not the position, so the shortcut keeps working after
            // tabs are reordered.
            if (bar->isTabEnabled(id))
                bar->setCurrentTab(id);
        });
    }
    // Starts at 1 x 1; paintEvent resizes it to the whole bar and growBuffer widens it for long
    // tabs.
    QPixmap buffer{1, 1};
    TabPosition position = Top;
    // Id of the current tab, -1 when there is none.
    int current = -1;
    // Id of the tab drawn right after the start piece; earlier tabs are scrolled out of view. -1
    // only while there are no tabs or none has been placed yet.
    int firstVisible = -1;
    // True when tabs lie before firstVisible; scrollRight() acts only on this flag.
    bool canScrollLeft = false;
    // True when the last tab reaches the end piece and is not itself first visible; scrollLeft()
    // acts only on this flag.
    bool canScrollRight = false;
    bool leftPressed = false;
    bool rightPressed = false;
    bool closePressed = false;
    // Tab under the mouse when a button went down, or -1 for empty space or a disabled tab.
    int pressedId = -1;
    bool showCloseButton = false;
    bool tabGrip = false;
    bool flatTabs = false;
    bool boldCurrent = false;
    bool showIcons = true;
    // The raw style bits; the booleans above are derived from it in setViewStyle.
    int viewStyle = ShowIcons;
    // 38 px holds the two scroll arrows; 52 adds a third 14 px slot for the close cross.
    int buttonsWidth = 38;
    bool dragging = false;
    QPolygon breakGlyph, leftGlyph, rightGlyph, closeGlyph;
    QList<Tab*> tabs;
    bool allowDragging = true;
    QTimer timer; // auto-repeat of the scroll buttons

    // Linear search by id; -1 when the id is not in the list.
    int indexOf(int id) const
    {
        for (int i = 0; i < tabs.size(); ++i)
            if (tabs.at(i)->id == id)
                return i;
        return -1;
    }
    // Width in logical pixels, whatever the device pixel ratio.
    int bufferWidth() const { return qRound(buffer.deviceIndependentSize().width()); }
    // The buffer only ever grows along the bar; its thickness follows the bar.
    void growBuffer(int w)
    {
        // Keeps the height and ratio and only widens: at ratio 1.5 a request for 100 px gives a
        // 150 device-pixel pixmap.
        if (bufferWidth() >= w)
            return;
        const qreal dpr = buffer.devicePixelRatio();
        QPixmap pm(qCeil(w * dpr), buffer.height());
        pm.setDevicePixelRatio(dpr);
        buffer = pm;
    }
};

// Builds the button glyphs, wires the repeat timer to breakTimeout, and sets the size policy for a
// top bar.
TabBar::TabBar(QWidget* parent, const char* name) : QWidget(parent), d(new Private)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // Every pixel is painted from the off-screen buffer, so nothing needs erasing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    updatePixmap();
    connect(&d->timer, &QTimer::timeout, this, &TabBar::breakTimeout);
    setFocusPolicy(Qt::TabFocus);
    setTabPosition(Top);
}

TabBar::~TabBar()
{
    // Shortcuts go first so none can fire for a tab already deleted.
    d->dropMnemonics();
    qDeleteAll(d->tabs);
    delete d;
}

// ---- tab list --------------------------------------------------------------

int TabBar::insertTab(const QString& title, QIcon* icon, int after, int id)
{
    // A negative id means any; the search climbs from the requested id to the first free one, so
    // asking for -1 with ids 0 and 1 taken yields 2, and a duplicate id is bumped the same way.
    int newId = id < 0 ? 0 : id;
    while (d->indexOf(newId) >= 0)
        ++newId;

    Tab* t = new Tab;
    t->title = title;
    // The overload takes ownership of the icon pointer: it is copied into the tab and then
    // deleted; null means no icon.
    if (icon) {
        t->iconset = *icon;
        delete icon;
    }
    t->id = newId;
    t->enabled = true;
    // Measured as a non-current tab: a new id can never match the current one, since that id is
    // already in the list.
    t->width = tabWidth(t);

    d->setMnemonic(this, newId, title);

    // The 4 extra pixels cover the widening a tab gets when it becomes current.
    d->growBuffer(t->width + 4);

    // An unknown or -1 `after` inserts at the front; addTab passes lastTab, so on an empty bar
    // that also lands at index 0.
    const int afterIndex = d->indexOf(after);
    d->tabs.insert(afterIndex < 0 ? 0 : afterIndex + 1, t);

    // Inserting changes neither current nor firstVisible, only which ends can scroll.
    updateBreaks();
    return newId;
}

int TabBar::insertTab(const QString& title, const QIcon& icon, int after, int id)
{
    // The pointer overload owns and deletes its icon, hence the heap copy.
    return insertTab(title, new QIcon(icon), after, id);
}

int TabBar::insertTab(const QString& title, int after, int id)
{
    return insertTab(title, new QIcon, after, id);
}

int TabBar::addTab(const QString& title, const QIcon& icon, int id)
{
    return insertTab(title, icon, lastTab(false), id);
}

int TabBar::addTab(const QString& title, int id)
{
    return insertTab(title, QIcon(), lastTab(false), id);
}

void TabBar::removeTab(int id)
{
    const int index = d->indexOf(id);
    if (index < 0)
        return;

    // The successor must be chosen while the tab is still listed, since prevTab and nextTab look
    // it up: the nearest enabled tab before it, else after it.
    const bool wasCurrent = id == d->current;
    int successor = -1;
    if (wasCurrent) {
        successor = prevTab(id, true);
        if (successor == -1)
            successor = nextTab(id, true);
    }
    // Drawing and hit testing start at the first visible tab, so it must keep
    // naming a tab that exists.
    if (id == d->firstVisible) {
        // Any tab will do here, enabled or not: the next one, else the previous.
        d->firstVisible = nextTab(id, false);
        if (d->firstVisible == -1)
            d->firstVisible = prevTab(id, false);
    }
    // Later mouse events must not refer to the deleted id.
    if (d->pressedId == id)
        d->pressedId = -1;

    d->dropMnemonic(id);
    delete d->tabs.takeAt(index);

    if (wasCurrent) {
        // No enabled tab remains: the bar is left without a current tab and with no first visible
        // tab, and listeners learn it through -1.
        if (successor == -1) {
            d->current = -1;
            d->firstVisible = -1;
            updateBreaks();
            emit currentChanged(-1);
        } else {
            // setCurrentTab re-measures both tabs, scrolls the successor into view and emits the
            // signal.
            setCurrentTab(successor);
        }
    } else {
        updateBreaks();
    }
    update();
}

void TabBar::clear()
{
    d->dropMnemonics();
    qDeleteAll(d->tabs);
    d->tabs.clear();
    d->current = -1;
    d->firstVisible = -1;
    d->pressedId = -1;
    updateBreaks();
    // Emitted even when the bar was already empty.
    emit currentChanged(-1);
    update();
}

int TabBar::count() const
{
    return d->tabs.size();
}

void TabBar::setTabTitle(int id, const QString& title)
{
    Tab* t = tab(id);
    if (!t)
        return;
    t->title = title;
    // A new title changes the width, and the mnemonic is rebuilt from it.
    t->width = tabWidth(t);

    d->setMnemonic(this, id, title);

    d->growBuffer(t->width + 4);
    updateBreaks();
    update();
}

void TabBar::setTabIcon(int id, const QIcon& icon)
{
    Tab* t = tab(id);
    if (!t)
        return;
    t->iconset = icon;
    t->width = tabWidth(t);
    d->growBuffer(t->width + 4);
    updateBreaks();
    update();
}

void TabBar::setTabEnabled(int id, bool enabled)
{
    Tab* t = tab(id);
    if (!t)
        return;
    // Width is unaffected; the tab's shortcut stays, but its handler checks the flag before
    // selecting.
    t->enabled = enabled;
    update();
}

QString TabBar::tabTitle(int id) const
{
    const Tab* t = tab(id);
    return t ? t->title : QString();
}

const QIcon* TabBar::tabIcon(int id) const
{
    const Tab* t = tab(id);
    // Points into the tab itself, valid until that tab is removed.
    return t ? &t->iconset : nullptr;
}

bool TabBar::isTabEnabled(int id) const
{
    const Tab* t = tab(id);
    return t && t->enabled;
}

// First tab in list order, optionally skipping disabled ones; -1 when none qualifies.
int TabBar::firstTab(bool enabledOnly) const
{
    for (const Tab* t : d->tabs)
        if (!enabledOnly || t->enabled)
            return t->id;
    return -1;
}

int TabBar::lastTab(bool enabledOnly) const
{
    for (int i = d->tabs.size() - 1; i >= 0; --i)
        if (!enabledOnly || d->tabs.at(i)->enabled)
            return d->tabs.at(i)->id;
    return -1;
}

// -1 both for an unknown id and when nothing before it qualifies; nextTab mirrors this towards the
// end.
int TabBar::prevTab(int id, bool enabledOnly) const
{
    const int index = d->indexOf(id);
    if (index < 0)
        return -1;
    for (int i = index - 1; i >= 0; --i)
        if (!enabledOnly || d->tabs.at(i)->enabled)
            return d->tabs.at(i)->id;
    return -1;
}

int TabBar::nextTab(int id, bool enabledOnly) const
{
    const int index = d->indexOf(id);
    if (index < 0)
        return -1;
    for (int i = index + 1; i < d->tabs.size(); ++i)
        if (!enabledOnly || d->tabs.at(i)->enabled)
            return d->tabs.at(i)->id;
    return -1;
}

int TabBar::currentTab() const
{
    return d->current;
}

Tab* TabBar::tab(int id) const
{
    const int index = d->indexOf(id);
    return index < 0 ? nullptr : d->tabs.at(index);
}

// ---- appearance ------------------------------------------------------------

void TabBar::setTabPosition(TabPosition position)
{
    d->position = position;
    // Side bars are fixed across their width, top and bottom bars across their height; sizeHint
    // supplies that thickness.
    if (position == Left || position == Right)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    else
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

TabBar::TabPosition TabBar::tabPosition() const
{
    return d->position;
}

void TabBar::setViewStyle(int style)
{
    d->viewStyle = style;
    // Each flag is one bit of the style; any mix is allowed.
    d->showIcons = style & ShowIcons;
    d->showCloseButton = style & CloseButton;
    d->boldCurrent = style & BoldCurrent;
    d->flatTabs = style & FlatTabs;
    d->tabGrip = style & TabGrip;
    // The extra 14 px is the spacing between glyph slots (10, 24, 38 in checkButtons and
    // paintEvent).
    d->buttonsWidth = d->showCloseButton ? 52 : 38;
    d->growBuffer(d->buttonsWidth);
    // Margins depend on flat, grip and bold settings, so every tab is measured again.
    recalTabsWidth();
    updateBreaks();
    updateGeometry();
    update();
}

int TabBar::viewStyle() const
{
    return d->viewStyle;
}

void TabBar::setAllowDragging(bool allow)
{
    d->allowDragging = allow;
}

// Removes each '&' that is not the last character and skips the character after it, so "A&&B"
// becomes "A&B" and a trailing '&' is kept.
QString TabBar::clearString(const QString& s)
{
    QString r = s;
    int i = r.indexOf(QLatin1Char('&'));
    while (i >= 0 && i < r.size() - 1) {
        r.remove(i, 1);
        i = r.indexOf(QLatin1Char('&'), i + 1);
    }
    return r;
}

int TabBar::tabWidth(Tab* t) const
{
    QFont f = font();
    const bool isCurrent = t->id == d->current;
    if (isCurrent && d->boldCurrent)
        f.setWeight(QFont::Bold);
    int margin;
    // The current tab leaves 12 px for its grip ridges or 4 px without; other tabs leave 12 px
    // unless flat. Example: a non-current raised tab with 50 px of text is 12 + 50 + 8 = 70 px, or
    // 89 with an icon.
    if (isCurrent)
        margin = d->tabGrip ? 12 : 4;
    else
        margin = d->flatTabs ? 4 : 12;
    int w = margin + QFontMetrics(f).horizontalAdvance(clearString(t->title));
    if (d->showIcons && !t->iconset.isNull())
        w += 19;
    return w + 8;
}

void TabBar::recalTabsWidth()
{
    int widest = 0;
    for (Tab* t : d->tabs) {
        t->width = tabWidth(t);
        widest = qMax(widest, t->width);
    }
    // The widest tab plus the current tab's 4 px overhang must fit in the buffer.
    d->growBuffer(widest + 4);
}

// Rebuilds only the four glyph polygons; colours are chosen at paint time.
void TabBar::updatePixmap()
{
    d->breakGlyph = makeBreakGlyph();
    d->leftGlyph = makeLeftGlyph();
    d->rightGlyph = makeRightGlyph();
    d->closeGlyph = makeCloseGlyph();
}

int TabBar::rw() const
{
    // Length along the bar: height for side bars, width otherwise.
    return (d->position == Left || d->position == Right) ? height() : width();
}

int TabBar::rh() const
{
    return (d->position == Left || d->position == Right) ? width() : height();
}

QSize TabBar::sizeHint() const
{
    // Long enough for the buttons plus a little tab; thickness is the font height, at least 14 px
    // with icons, plus 12, so a 16 px font gives 28.
    const int length = d->buttonsWidth + 28;
    int thickness = fontMetrics().height();
    if (d->showIcons)
        thickness = qMax(thickness, 14);
    thickness += 12;
    if (d->position == Left || d->position == Right)
        return QSize(thickness, length);
    return QSize(length, thickness);
}

// ---- geometry --------------------------------------------------------------

int TabBar::startPos() const
{
    if (d->tabs.isEmpty())
        return 0;
    // 2 px of edge normally; 7 px when earlier tabs are scrolled away, leaving room for the torn
    // start piece, or when tabs are flat.
    int pos = 2;
    if (d->tabs.first()->id != d->firstVisible || d->flatTabs)
        pos += 5;
    return pos;
}

// Walks the list adding widths only from firstVisible on, so tabs before it get an empty
// rectangle; the current tab reaches 2 px past each side. Example: with startPos 2, a 70 px first
// tab and a current 60 px tab next, the rectangle is (70, 0, 64, H).
QRect TabBar::tabRect(int id) const
{
    int x = startPos();
    bool visible = false;
    for (const Tab* t : d->tabs) {
        if (t->id == d->firstVisible)
            visible = true;
        if (t->id == id) {
            if (!visible)
                return QRect();
            if (t->id == d->current)
                return QRect(x - 2, 0, t->width + 4, rh());
            return QRect(x, 0, t->width, rh());
        }
        if (visible)
            x += t->width;
    }
    return QRect();
}

int TabBar::tabByPos(const QPoint& p) const
{
    const bool vertical = d->position == Left || d->position == Right;
    const QPoint hp = vertical ? QPoint(p.y(), p.x()) : p;
    if (hp.x() < startPos())
        return prevTab(d->firstVisible, false);
    if (hp.x() >= rw() - d->buttonsWidth)
        return -1;
    // The current tab overlaps its neighbours by 2 px; list order decides, so the earlier tab wins
    // the shared columns.
    for (const Tab* t : d->tabs)
        if (tabRect(t->id).contains(hp))
            return t->id;
    return -1;
}

void TabBar::updateBreaks()
{
    if (d->tabs.isEmpty()) {
        d->canScrollLeft = false;
        d->canScrollRight = false;
    } else {
        const int last = lastTab(false);
        d->canScrollLeft = d->tabs.first()->id != d->firstVisible;
        // Right scrolling is possible once the last tab reaches within 5 px of the buttons, unless
        // it is already the first visible tab.
        d->canScrollRight =
            tabRect(last).right() >= rw() - d->buttonsWidth - 5 && d->firstVisible != last;
    }
    update();
}

// When every tab fits, the row always starts with the first tab.
static void resetStart(const QList<Tab*>& tabs, int& firstVisible, int limit)
{
    // Nothing to do when already at the start; otherwise the full row is summed and, if it fits,
    // e.g. 70 + 60 = 130 below a limit of 200, scrolling is undone.
    if (tabs.isEmpty() || tabs.first()->id == firstVisible)
        return;
    int sum = 0;
    for (const Tab* t : tabs)
        sum += t->width;
    if (sum < limit)
        firstVisible = tabs.first()->id;
}

// Selects without scrolling or signalling; false for an unknown id, leaving the state as it was.
bool TabBar::setCurrentTabInternal(int id)
{
    Tab* t = tab(id);
    if (!t)
        return false;
    Tab* old = tab(d->current);
    d->current = id;
    if (old)
        old->width = tabWidth(old);
    t->width = tabWidth(t);
    d->growBuffer(t->width + 4);
    resetStart(d->tabs, d->firstVisible, rw() - d->buttonsWidth - 5);
    updateBreaks();
    update();
    return true;
}

void TabBar::setCurrentTab(int id)
{
    // The signal follows even when the id was already current.
    if (setCurrentTabInternal(id)) {
        makeTabVisible(id);
        emit currentChanged(id);
    }
}

void TabBar::makeTabVisible(int id)
{
    const int index = d->indexOf(id);
    if (index < 0)
        return;
    const int fvIndex = d->indexOf(d->firstVisible);
    // A tab before the first visible one, or a lost first visible id, makes the target itself the
    // first tab drawn.
    if (fvIndex < 0 || index < fvIndex) {
        d->firstVisible = id;
        updateBreaks();
        return;
    }
    const int limit = rw() - d->buttonsWidth - 5;
    // Walks from the first visible tab to the target and, for each tab whose right edge passes the
    // limit, drops one tab from the front; each drop shifts every later rectangle left.
    for (int i = fvIndex + 1; i <= index; ++i) {
        const int t = d->tabs.at(i)->id;
        if (t != d->firstVisible && tabRect(t).right() > limit)
            d->firstVisible = nextTab(d->firstVisible, false);
    }
    updateBreaks();
}

void TabBar::scrollRight()
{
    // Reveals the tab before the first visible one; only acts while tabs are hidden on that side.
    if (!d->canScrollLeft)
        return;
    d->firstVisible = prevTab(d->firstVisible, false);
    updateBreaks();
    update();
}

void TabBar::scrollLeft()
{
    // Hides the first visible tab; only acts while the last tab is cut off.
    if (!d->canScrollRight)
        return;
    d->firstVisible = nextTab(d->firstVisible, false);
    updateBreaks();
    update();
}

void TabBar::checkButtons(const QPoint& p)
{
    const bool vertical = d->position == Left || d->position == Right;
    const QPoint hp = vertical ? QPoint(p.y(), p.x()) : p;
    // Hit boxes are 9 x 11 like the glyphs, centred across the bar: with a thickness of 28, top is
    // 10 and the box spans rows 10..20.
    const int top = (rh() - 11) / 2 + 2;
    const int left = rw() - d->buttonsWidth + 10;
    const QRect box(QPoint(left, top), QPoint(left + 8, top + 10));
    // Arrows register only when they can scroll; the boxes sit at 10, 24 and 38 px into the button
    // area, where paintEvent draws the glyphs.
    d->leftPressed = d->canScrollLeft && box.contains(hp);
    d->rightPressed = d->canScrollRight && box.translated(14, 0).contains(hp);
    d->closePressed = box.translated(28, 0).contains(hp);
}

void TabBar::breakTimeout()
{
    // Runs on each tick of the repeating timer while an arrow is held, so holding scrolls one tab
    // per tick.
    if (d->leftPressed) {
        update();
        scrollRight();
    }
    if (d->rightPressed) {
        update();
        scrollLeft();
    }
}

// ---- events ----------------------------------------------------------------

bool TabBar::event(QEvent* e)
{
    // After polishing, a bar filled before being shown gets its first tab as first visible and its
    // first enabled tab as current; with no enabled tab setCurrentTab finds no tab and signals
    // nothing.
    if (e->type() == QEvent::Polish) {
        const bool result = QWidget::event(e);
        if (d->firstVisible == -1)
            d->firstVisible = firstTab(false);
        if (d->current == -1)
            setCurrentTab(firstTab(true));
        return result;
    }
    return QWidget::event(e);
}

void TabBar::changeEvent(QEvent* e)
{
    // An event handler must not throw: tabs that cannot get the memory to
    // be measured again keep their widths until the next change.
    tryOrGiveUp([&] {
        if (e->type() == QEvent::FontChange) {
            recalTabsWidth();
            updateBreaks();
        } else if (e->type() == QEvent::StyleChange) {
            updatePixmap();
            update();
        }
    });
    QWidget::changeEvent(e);
}

void TabBar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A wider bar may now hold every tab, so scrolling back to the start is rechecked.
    resetStart(d->tabs, d->firstVisible, rw() - d->buttonsWidth - 5);
    updateBreaks();
}

void TabBar::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    d->pressedId = tabByPos(pos);
    // Disabled tabs cannot be pressed, selected or dragged.
    if (d->pressedId != -1 && !isTabEnabled(d->pressedId))
        d->pressedId = -1;

    if (e->button() == Qt::RightButton) {
        if (d->pressedId == -1)
            return;
        // A right click selects and signals at once; it starts neither a drag nor button handling.
        setCurrentTabInternal(d->pressedId);
        makeTabVisible(d->pressedId);
        emit currentChanged(d->pressedId);
        return;
    }

    d->dragging = false;
    checkButtons(pos);
    if (d->leftPressed || d->rightPressed) {
        update();
        // The first repeat comes after 250 ms; moving the mouse restarts it at 500 ms.
        d->timer.start(250);
    }
    if (d->closePressed)
        update();
    // The tab is highlighted at once; currentChanged follows on release.
    if (d->pressedId != -1)
        setCurrentTabInternal(d->pressedId);
}

void TabBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // The id may be -1 for empty space; listeners also get the global position, e.g. for a
        // context menu.
        emit tabRightButtonPressed(d->pressedId, e->globalPosition().toPoint());
        d->pressedId = -1;
        return;
    }

    d->timer.stop();
    // A finished drag neither scrolls nor selects.
    if (d->dragging) {
        d->dragging = false;
        d->pressedId = -1;
        emit finishTabDrag(e);
        return;
    }
    if (d->leftPressed) {
        d->leftPressed = false;
        update();
        scrollRight();
    }
    if (d->rightPressed) {
        d->rightPressed = false;
        update();
        scrollLeft();
    }
    if (d->closePressed) {
        d->closePressed = false;
        d->pressedId = -1;
        update();
        // The close button acts on the current tab, not on any pressed one.
        emit closeTab(d->current);
        return;
    }
    // Completes a press that began on a tab, emitting currentChanged.
    if (d->pressedId != -1)
        setCurrentTab(d->pressedId);
    d->pressedId = -1;
}

void TabBar::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Reports the tab under the pointer, disabled ones included, or -1.
    emit tabDoubleClick(tabByPos(e->position().toPoint()));
}

void TabBar::mouseMoveEvent(QMouseEvent* e)
{
    // Dragging follows only while some button other than the right alone is held, and only when
    // allowed.
    if (e->buttons() == Qt::NoButton || e->buttons() == Qt::RightButton || !d->allowDragging)
        return;
    const QPoint pos = e->position().toPoint();

    // Leaving the widget starts a drag carrying the pressed id, possibly -1; further moves outside
    // continue it.
    if (!rect().contains(pos)) {
        if (!d->dragging) {
            d->dragging = true;
            emit startTabDrag(d->pressedId, e);
        } else {
            emit continueTabDrag(e);
        }
        return;
    }
    // Coming back inside cancels the drag and resumes normal tracking.
    if (d->dragging) {
        d->dragging = false;
        emit cancelTabDrag(e);
    }

    const bool wasLeft = d->leftPressed, wasRight = d->rightPressed, wasClose = d->closePressed;
    checkButtons(pos);
    if (d->leftPressed || d->rightPressed)
        d->timer.start(500);
    else
        d->timer.stop();
    // Repaints only when a button's pressed look changed.
    if (wasLeft != d->leftPressed || wasRight != d->rightPressed || wasClose != d->closePressed)
        update();

    if (d->pressedId == -1)
        return;
    const int over = tabByPos(pos);
    if (over == -1 || over == d->pressedId)
        return;
    const int fv = d->firstVisible;
    // Keeps the visible row in place while reordering: when the first visible tab is dragged away,
    // its right neighbour becomes first; when dropped on the first visible tab, the dragged one
    // takes that place.
    if (d->pressedId == fv)
        d->firstVisible = nextTab(fv, false);
    else if (over == fv)
        d->firstVisible = d->pressedId;
    const int from = d->indexOf(d->pressedId);
    const int to = d->indexOf(over);
    // move() shifts the tabs between the two positions, so dragging across several tabs reorders
    // them all.
    d->tabs.move(from, to);
    if (tabByPos(pos) != d->pressedId) {
        // The pressed tab would not end up under the mouse (it is wider than
        // its neighbour): keep the old order so it does not swing to and fro.
        d->tabs.move(to, from);
        d->firstVisible = fv;
        return;
    }
    update();
    // Positions are list indexes, not ids.
    emit changeTabsOrder(from, to);
}

void TabBar::keyPressEvent(QKeyEvent* e)
{
    int target;
    switch (e->key()) {
    case Qt::Key_Home:
        // Home, End and the arrows move among enabled tabs only; other keys are ignored so they
        // reach the parent.
        target = firstTab(true);
        break;
    case Qt::Key_End:
        target = lastTab(true);
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        target = prevTab(d->current, true);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        target = nextTab(d->current, true);
        break;
    default:
        e->ignore();
        return;
    }
    // With no current tab, the arrow keys find no neighbour and do nothing.
    if (target != -1 && target != d->current) {
        setCurrentTabInternal(target);
        makeTabVisible(target);
        emit currentChanged(target);
    }
}

// ---- painting --------------------------------------------------------------

void TabBar::paintEvent(QPaintEvent*)
{
    const int W = rw();
    const int H = rh();
    const int BW = d->buttonsWidth;
    // Where the end piece begins, 5 px before the buttons.
    const int limit = W - BW - 5;
    const TabPosition position = d->position;
    const bool flip = position == Bottom;
    const QPalette pal = palette();
    const QColor bg = d->flatTabs ? pal.color(QPalette::Midlight) : pal.color(QPalette::Window);
    const QColor darkColor = pal.color(QPalette::Dark);
    // End pieces are never rotated the way tabs are, so they take the colours
    // of a bar along the top or along the bottom.
    const FrameColors fc = frameColors(pal, (position == Top || position == Left) ? Top : Bottom);
    const qreal dpr = devicePixelRatioF();

    // Wide enough for any piece, the rest of the row included.
    int bufferWidth = qMax(qMax(d->bufferWidth(), BW), W);
    for (const Tab* t : d->tabs)
        bufferWidth = qMax(bufferWidth, t->width + 4);
    // Height is kept at least 1 px so an empty widget still gets a valid pixmap.
    const QSize pixels(qCeil(bufferWidth * dpr), qCeil(qMax(H, 1) * dpr));
    // Reallocated only when the size or ratio changes, so ordinary repaints reuse it.
    if (d->buffer.size() != pixels || d->buffer.devicePixelRatio() != dpr) {
        d->buffer = QPixmap(pixels);
        d->buffer.setDevicePixelRatio(dpr);
    }

    QPainter wp(this);
    // Copies `len` px of the buffer from `sx` to `pos` along the bar.
    auto copy = [&](int pos, int sx, int len, bool isTab) {
        if (len <= 0)
            return;
        wp.save();
        // On a left bar, tabs turn so their text reads upward with buffer row 0 at the left, while
        // other pieces are transposed so buffer rows become columns; on a right bar everything
        // turns the other way, putting row 0 at the right.
        if (position == Left) {
            wp.setTransform(isTab ? QTransform().translate(0, pos + len).rotate(-90)
                                  : QTransform(0, 1, 1, 0, 0, pos));
        } else if (position == Right) {
            wp.setTransform(QTransform().translate(H, pos).rotate(90));
        } else {
            // Along a horizontal bar each piece starts and ends on a device
            // pixel, the same in every repaint: at a fractional scale two
            // pieces would otherwise share a device column, and which one
            // shows there would depend on the area repainted.
            const qreal x0 = std::round(pos * dpr), x1 = std::round((pos + len) * dpr);
            wp.drawPixmap(QRectF(x0 / dpr, 0, (x1 - x0) / dpr, H), d->buffer,
                          QRectF(std::round(sx * dpr), 0, x1 - x0, H * dpr));
            wp.restore();
            return;
        }
        wp.drawPixmap(QRectF(0, 0, len, H), d->buffer, QRectF(sx * dpr, 0, len * dpr, H * dpr));
        wp.restore();
    };

    // 1. Start piece.
    {
        QPainter bp(&d->buffer);
        FramePainter f{bp, H, flip};
        if (d->canScrollLeft) {
            // When the current tab is first visible its 2 px overhang covers columns 5 and 6, so
            // the torn piece is 5 px; otherwise it fills all 7 px of startPos.
            const int e = d->firstVisible == d->current ? 5 : 7;
            bp.fillRect(0, 0, e, H, bg);
            for (int y = 6; y < H; y += 12)
                f.glyph(d->breakGlyph, 0, y, fc.leading);
            if (!d->flatTabs) {
                f.line(1, 5, e - 1, 5, fc.outer);
                f.line(e - 1, 5, e - 1, H - 2, fc.trailing);
            }
            f.line(0, H - 1, e - 1, H - 1, fc.base);
            bp.end();
            copy(0, 0, e, false);
        } else {
            const int e = startPos();
            // With no tabs startPos is 0, the fill still touches 1 px, and copy skips the empty
            // length.
            bp.fillRect(0, 0, qMax(e, 1), H, bg);
            f.line(0, H - 1, e - 1, H - 1, fc.base);
            bp.end();
            copy(0, 0, e, false);
        }
    }

    // 2. The visible tabs.
    int x = startPos();
    bool lastCurrent = false;
    const int first = d->indexOf(d->firstVisible);
    if (first >= 0) {
        // Each tab is drawn at the buffer origin after clearing the full width, so no earlier
        // piece shows through.
        for (int i = first; i < d->tabs.size(); ++i) {
            Tab* t = d->tabs.at(i);
            const bool isCurrent = t->id == d->current;
            const bool afterCurrent = i > 0 && d->tabs.at(i - 1)->id == d->current;
            const bool beforeCurrent =
                i + 1 < d->tabs.size() && d->tabs.at(i + 1)->id == d->current;
            int drawPos = x;
            int len = t->width;
            int sx = 0;
            // The current tab is copied 2 px wider each side; its neighbours give those 2 px up,
            // the one after by skipping its first 2 buffer columns, so the raised tab is never
            // overdrawn.
            if (isCurrent) {
                drawPos = x - 2;
                len = t->width + 4;
            } else if (afterCurrent) {
                drawPos = x + 2;
                len = t->width - 2;
                sx = 2;
            } else if (beforeCurrent) {
                len = t->width - 2;
            }
            {
                QPainter bp(&d->buffer);
                bp.fillRect(QRect(0, 0, bufferWidth, H), bg);
                QPalette tabPalette = pal;
                if (!t->enabled)
                    tabPalette.setCurrentColorGroup(QPalette::Disabled);
                drawTab(bp, tabPalette, t);
            }
            // Clipped at the end piece; a tab starting past the limit gets a non-positive length
            // and is skipped.
            copy(drawPos, sx, qMin(len, limit - drawPos), true);
            x += t->width;
            lastCurrent = isCurrent;
            // Stops once past the limit, allowing the current tab 2 px less because of its
            // overhang.
            if (x > (isCurrent ? W - BW - 7 : limit))
                break;
        }
    }

    // 3. The rest up to the end piece.
    const int restStart = x + (lastCurrent ? 2 : 0);
    if (restStart < limit) {
        QPainter bp(&d->buffer);
        FramePainter f{bp, H, flip};
        bp.fillRect(0, 0, limit - restStart, H, bg);
        f.line(0, H - 1, limit - restStart - 1, H - 1, fc.base);
        bp.end();
        copy(restStart, 0, limit - restStart, false);
    }

    // 4. End piece, torn when the last tab runs under the buttons.
    {
        QPainter bp(&d->buffer);
        FramePainter f{bp, H, flip};
        const int last = lastTab(false);
        // Torn when the last tab's right edge reaches the end piece, meaning some tab is cut off.
        const bool torn = last != -1 && d->firstVisible != -1 && tabRect(last).right() >= limit;
        if (!torn) {
            bp.fillRect(0, 0, 5, H, bg);
            f.line(0, H - 1, 4, H - 1, fc.base);
        } else if (!lastCurrent) {
            bp.fillRect(0, 0, 5, H, bg);
            for (int y = 5; y < H; y += 12)
                f.glyph(d->breakGlyph, 2, y, darkColor);
            if (!d->flatTabs) {
                f.line(0, 5, 2, 5, fc.outer);
                f.line(0, H - 1, 4, H - 1, fc.base);
            }
        } else {
            // The raised body of the current tab continues into the piece.
            f.rows(0, 5, 0, 2, bg);
            f.rows(0, 5, 3, H - 1, pal.color(QPalette::Window));
            if (!d->flatTabs)
                f.line(3, H - 1, 4, H - 1, fc.base);
            for (int y = 3; y < H; y += 12)
                f.glyph(d->breakGlyph, 2, y, darkColor);
            if (!d->flatTabs)
                f.line(0, 3, 2, 3, fc.outer);
        }
        bp.end();
        copy(limit, 0, 5, false);
    }

    // 5. Button area.
    {
        QPainter bp(&d->buffer);
        FramePainter f{bp, H, flip};
        bp.fillRect(0, 0, BW, H, bg);
        // With nothing to scroll and no close button only the baseline is drawn, and the glyphs
        // are left out.
        if (!d->canScrollLeft && !d->canScrollRight && !d->showCloseButton) {
            f.line(0, H - 1, BW - 1, H - 1, fc.base);
        } else {
            if (d->flatTabs) {
                f.line(0, H - 1, BW - 1, H - 1, fc.base);
            } else {
                f.line(3, 5, 3, H - 1, fc.leading);
                f.line(3, 5, 5, 3, fc.outer);
                f.line(5, 3, BW - 2, 3, fc.outer);
                f.line(BW - 1, 3, BW - 1, H - 1, fc.trailing);
                f.line(0, H - 1, 3, H - 1, fc.base);
            }
            // The glyphs stay where the hit boxes are: never mirrored for a bar
            // along the bottom, placed so that rotation lands them there on the right.
            const int top = (H - 11) / 2 + 2;
            const QColor mid = pal.color(QPalette::Mid);
            const QColor fg = pal.color(QPalette::WindowText);
            auto drawGlyph = [&](const QPolygon& g, int gx, bool possible, bool held) {
                const int off = held ? 1 : 0;
                // On a right bar the rotation flips rows, so the glyph is placed from the far edge
                // to land on its hit box; a held button shifts 1 px down and right.
                const int gy = position == Right ? H - 11 - top - off : top + off;
                // Greyed when the action is impossible or the whole widget is disabled.
                bp.setPen(possible && isEnabled() ? fg : mid);
                bp.drawPoints(g.translated(gx + off, gy));
            };
            drawGlyph(d->leftGlyph, 10, d->canScrollLeft, d->leftPressed);
            drawGlyph(d->rightGlyph, 24, d->canScrollRight, d->rightPressed);
            if (d->showCloseButton)
                drawGlyph(d->closeGlyph, 38, !d->tabs.isEmpty(), d->closePressed);
        }
        bp.end();
        copy(W - BW, 0, BW, false);
    }
}

// Draws one tab at the buffer origin as for a top bar, rows mirrored for a bottom bar; paintEvent
// copies and rotates it.
void TabBar::drawTab(QPainter& p, const QPalette& palette, Tab* t)
{
    const int H = rh();
    const bool isCurrent = t->id == d->current;
    const bool enabled = t->enabled && isEnabled();
    // The current tab is 4 px wider and starts at row 3 instead of 5, standing 2 px higher than
    // the rest.
    const int w = t->width + (isCurrent ? 4 : 0);
    const int top = isCurrent ? 3 : 5;
    const FrameColors fc = frameColors(palette, d->position);
    FramePainter f{p, H, d->position == Bottom};

    int textStart = 3;
    if (!isCurrent && d->flatTabs) {
        f.rows(0, w, top, H - 1, palette.color(QPalette::Midlight));
        // The separator goes on the side facing the following tab, which the left bar's rotation
        // puts at buffer column 0.
        const int sepX = d->position == Left ? 0 : w - 1;
        f.line(sepX, top, sepX, H - 2, palette.color(QPalette::Midlight).darker(120));
    } else {
        f.rows(0, w, top, H - 1, palette.color(QPalette::Window));
        // Top, left and right edges; the bottom stays open so the tab merges with the panel below.
        f.line(w - 1, top, 0, top, fc.outer);
        f.line(0, top, 0, H - 1, fc.leading);
        f.line(w - 1, H - 1, w - 1, top, fc.trailing);
        if (d->tabGrip) {
            // Two ridge pairs at columns 6 and 9, each a dark and a light line; text then starts
            // at 12, matching the 12 px margin tabWidth allows.
            for (int gx : {6, 9}) {
                f.line(gx, top + 3, gx, H - 3, palette.color(QPalette::Dark));
                f.line(gx + 1, top + 3, gx + 1, H - 3, palette.color(QPalette::Light));
            }
            textStart = 12;
        }
    }
    // Inactive tabs carry the baseline under them; the current tab breaks it to join the panel.
    if (!isCurrent)
        f.line(0, H - 1, w - 1, H - 1, fc.base);

    // Icon and text are never mirrored; along the bottom they move up instead.
    p.save();
    if (d->position == Bottom)
        p.translate(0, -3);

    if (d->showIcons && !t->iconset.isNull()) {
        textStart += 2;
        // The icon size comes from the style and the pixmap is made for the screen's ratio; text
        // moves past the icon's logical width.
        const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        const QIcon::Mode mode =
            !enabled ? QIcon::Disabled : (isCurrent ? QIcon::Active : QIcon::Normal);
        const QPixmap pm =
            t->iconset.pixmap(QSize(size, size), devicePixelRatioF(), mode, QIcon::Off);
        const QSize ps = pm.deviceIndependentSize().toSize();
        p.drawPixmap(textStart, (H - ps.height() + 4) / 2, pm);
        textStart += ps.width();
    }
    textStart += 3;

    QFont f2 = font();
    if (isCurrent && d->boldCurrent)
        f2.setWeight(QFont::Bold);
    p.setFont(f2);
    QPalette textPalette = palette;
    if (!isCurrent) {
        // Subclasses mark tabs with this exact blue; keep it.
        if (palette.color(QPalette::WindowText) != QColor(0, 0, 200))
            textPalette.setColor(textPalette.currentColorGroup(), QPalette::WindowText,
                                 palette.color(QPalette::Dark).darker(200));
    }
    // Width is measured without ampersands while the raw title is drawn with TextShowMnemonic, so
    // the mnemonic letter appears underlined instead of as '&'.
    const QString text = clearString(t->title);
    const int textWidth = QFontMetrics(f2).horizontalAdvance(text);
    style()->drawItemText(&p, QRect(QPoint(textStart, top), QPoint(textStart + textWidth, H - 6)),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, textPalette,
                          enabled, t->title, QPalette::WindowText);

    // A focus frame surrounds the text of the current tab while the bar has keyboard focus.
    if (enabled && isCurrent && hasFocus()) {
        p.setPen(palette.color(QPalette::Mid));
        p.setBrush(Qt::NoBrush);
        p.drawRect(textStart - 2, top + 3, textWidth + 5 - 1, H - top - 5 - 1);
    }
    p.restore();
}

} // namespace xqwidgets
