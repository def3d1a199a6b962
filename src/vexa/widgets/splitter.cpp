/*
 * Extends QSplitter with a dotted grip on its handles, per-child collapsibility, resize modes and
 * a one-line text form of the layout. Collapsibility is stored per child address with a default
 * for the rest, and QSplitter's per-index flags are recomputed from it by syncCollapsible() on
 * layout requests, showing, child insertion, a press on a handle and each setter. Resize modes
 * become stretch factors, starting from the stretch a child had when a mode was first set. The
 * stream operators write and read sizes such as "[120,H,300]", with H for hidden children.
 */
#include "vexa/widgets/splitter.h"

#include "xqwidgets/memoryrule.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QTextStream>

#include <unordered_map>

class Splitter::Private
{
public:
    // Keyed by the child's address alone (see childEvent). Standard maps
    // (xqwidgets/memoryrule.h).
    // Per child: 0 never collapsible, 1 collapsible, missing = follow the default.
    std::unordered_map<const void*, int> collapsible;
    // Size-policy stretch a child had before a resize mode overrode it.
    std::unordered_map<const void*, int> ownStretch;
    bool childrenCollapsible = true;
};

namespace
{

int pick(Qt::Orientation o, const QSize& s)
{
    return o == Qt::Horizontal ? s.width() : s.height();
}

} // namespace

// ---- handle ----------------------------------------------------------------

SplitterHandle::SplitterHandle(Qt::Orientation orientation, Splitter* parent)
    : QSplitterHandle(orientation, parent)
{
}

int SplitterHandle::id() const
{
    // Handles sit in the odd slots of an alternating widget and handle sequence: index 1 gives 1,
    // index 2 gives 3, and the first handle, at index 0, gives -1.
    return splitter()->indexOf(const_cast<SplitterHandle*>(this)) * 2 - 1;
}

bool SplitterHandle::opaque() const
{
    return splitter()->opaqueResize();
}

void SplitterHandle::mousePressEvent(QMouseEvent* e)
{
    // Minimum sizes may have changed since the children were laid out.
    if (auto* s = qobject_cast<Splitter*>(splitter()))
        s->syncCollapsible();
    QSplitterHandle::mousePressEvent(e);
}

void SplitterHandle::drawGrip(QPainter* p, const QColor& bg, int x0, int y0, int w, int h)
{
    p->fillRect(x0, y0, w, h, bg);
    const QColor light = Splitter::alphaBlendColors(bg, bg.lighter(160), 70);
    const QColor dark = Splitter::alphaBlendColors(bg, bg.darker(160), 70);
    // A handle wider than tall gets a row of marks along its middle, one every 5 pixels, otherwise
    // a column down its middle; handles 4 pixels thick or less get the fill alone.
    if (w > h && h > 4) {
        const int y = h / 2;
        for (int x = 0; x < w; x += 5) {
            p->setPen(light);
            p->drawLine(x0 + x, y0 + y - 1, x0 + x + 1, y0 + y - 1);
            p->drawPoint(x0 + x, y0 + y);
            p->setPen(dark);
            p->drawPoint(x0 + x + 1, y0 + y);
        }
    } else if (w > 4) {
        const int x = w / 2;
        for (int y = 0; y < h; y += 5) {
            p->setPen(light);
            p->drawLine(x0 + x - 1, y0 + y, x0 + x - 1, y0 + y + 1);
            p->drawPoint(x0 + x, y0 + y);
            p->setPen(dark);
            p->drawPoint(x0 + x, y0 + y + 1);
        }
    }
}

void SplitterHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawGrip(&p, palette().color(QPalette::Window), 0, 0, width(), height());
}

// ---- splitter --------------------------------------------------------------

Splitter::Splitter(QWidget* parent, const char* name) : QSplitter(parent), d(new Private)
{
    init(name);
}

Splitter::Splitter(Qt::Orientation orientation, QWidget* parent, const char* name)
    : QSplitter(orientation, parent), d(new Private)
{
    init(name);
}

void Splitter::init(const char* name)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // Children move on release, after a rubber band has shown where.
    setOpaqueResize(false);
    QSplitter::setChildrenCollapsible(true);
}

Splitter::~Splitter()
{
    delete d;
}

QSplitterHandle* Splitter::createHandle()
{
    return new SplitterHandle(orientation(), this);
}

QColor Splitter::alphaBlendColors(const QColor& a, const QColor& b, int alpha)
{
    alpha = qBound(0, alpha, 255);
    const int inv = 255 - alpha;
    // Integer weighting per channel, alpha weighting a: alpha 70 with reds 100 and 160 gives
    // 100·70/255 + 160·185/255 = 27 + 116 = 143. The result is opaque.
    return QColor(a.red() * alpha / 255 + b.red() * inv / 255,
                  a.green() * alpha / 255 + b.green() * inv / 255,
                  a.blue() * alpha / 255 + b.blue() * inv / 255);
}

QSize Splitter::smartMinSize(const QWidget* w)
{
    const QSize hint = w->sizeHint();
    const QSize minHint = w->minimumSizeHint();
    const QSize minSize = w->minimumSize();
    const QSizePolicy policy = w->sizePolicy();
    QSize s(0, 0);
    // Per axis: Ignored gives 0; a policy with the shrink flag, such as Preferred or Maximum,
    // gives the minimum size hint; Fixed or Minimum give the larger of the two hints.
    if (policy.horizontalPolicy() != QSizePolicy::Ignored)
        s.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag
                       ? minHint.width()
                       : qMax(hint.width(), minHint.width()));
    if (policy.verticalPolicy() != QSizePolicy::Ignored)
        s.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag
                        ? minHint.height()
                        : qMax(hint.height(), minHint.height()));
    // Capped by the maximum size; an explicit minimum size then overrides either axis, and
    // negative values from an invalid hint end as 0.
    s = s.boundedTo(w->maximumSize());
    if (minSize.width() > 0)
        s.setWidth(minSize.width());
    if (minSize.height() > 0)
        s.setHeight(minSize.height());
    return s.expandedTo(QSize(0, 0));
}

void Splitter::syncCollapsible()
{
    // Every child is recomputed, since QSplitter keeps the flag per index and indexes change as
    // children come and move. A 1-pixel minimum along the axis wins, then the child's own setting,
    // then the default.
    for (int i = 0; i < count(); ++i) {
        QWidget* w = widget(i);
        bool on;
        // A child whose minimum is a single pixel is never collapsed: it
        // could not be told from a collapsed one.
        if (pick(orientation(), smartMinSize(w)) == 1)
            on = false;
        else if (const auto it = d->collapsible.find(w); it != d->collapsible.end())
            on = it->second == 1;
        else
            on = d->childrenCollapsible;
        QSplitter::setCollapsible(i, on);
    }
}

void Splitter::ensureChild(QWidget* w)
{
    if (w && indexOf(w) < 0)
        addWidget(w);
}

void Splitter::setChildrenCollapsible(bool collapsible)
{
    d->childrenCollapsible = collapsible;
    // QSplitter's call sets every child alike; the sync then restores the per-child settings and
    // the 1-pixel rule.
    QSplitter::setChildrenCollapsible(collapsible);
    syncCollapsible();
}

bool Splitter::childrenCollapsible() const
{
    return d->childrenCollapsible;
}

void Splitter::setCollapsible(QWidget* w, bool collapsible)
{
    ensureChild(w);
    d->collapsible[w] = collapsible ? 1 : 0;
    syncCollapsible();
}

void Splitter::setResizeMode(QWidget* w, ResizeMode mode)
{
    ensureChild(w);
    const int index = indexOf(w);
    if (index < 0)
        return;
    QSizePolicy policy = w->sizePolicy();
    const int current =
        orientation() == Qt::Horizontal ? policy.horizontalStretch() : policy.verticalStretch();
    // emplace keeps an existing entry, so the first stretch seen is remembered: after Stretch sets
    // 1 on a child that had 0, a later Auto goes back to 0.
    const int own = d->ownStretch.emplace(w, current).first->second;
    int stretch;
    switch (mode) {
    case Stretch:
        // Stretch ensures a share of extra room even for a child that had none; KeepSize and
        // FollowSizeHint give none, so the child keeps its size as the splitter grows.
        stretch = qMax(1, own);
        break;
    case KeepSize:
    case FollowSizeHint:
        stretch = 0;
        break;
    case Auto:
    default:
        stretch = own;
        break;
    }
    setStretchFactor(index, stretch);
}

void Splitter::setHandleWidth(int width)
{
    // QSplitter takes a negative width as the style's default, so 0 and below all mean the
    // default.
    QSplitter::setHandleWidth(width > 0 ? width : -1);
}

void Splitter::moveToFirst(QWidget* w)
{
    // insertWidget() moves a widget already in the splitter; indexes change, so the flags are
    // synced again.
    if (w)
        insertWidget(0, w);
    syncCollapsible();
}

void Splitter::moveToLast(QWidget* w)
{
    if (w)
        insertWidget(count(), w);
    syncCollapsible();
}

void Splitter::setSizes(const QList<int>& sizes)
{
    syncCollapsible();
    QList<int> all = xqwidgets::midOf(sizes, 0, count());
    // Missing trailing entries are filled from current sizes: three children and sizes {100} leave
    // the second and third as they are.
    if (all.size() < count()) {
        const QList<int> now = QSplitter::sizes();
        for (int i = all.size(); i < count(); ++i)
            all << now.value(i);
    }
    QSplitter::setSizes(all);
}

void Splitter::drawSplitter(QPainter* p, int x, int y, int w, int h)
{
    SplitterHandle::drawGrip(p, palette().color(QPalette::Window), x, y, w, h);
}

void Splitter::childEvent(QChildEvent* e)
{
    if (e->removed()) {
        // Only the address is used as a key: the child may be half
        // destroyed, or not a widget at all, so it is never cast.
        const void* child = e->child();
        d->collapsible.erase(child);
        d->ownStretch.erase(child);
    }
    QSplitter::childEvent(e);
    // After the base call, which is where QSplitter takes a newly added child widget into its
    // list.
    if (e->added() && e->child()->isWidgetType())
        syncCollapsible();
}

bool Splitter::event(QEvent* e)
{
    // Minimum sizes or visibility may have changed, so the flags are refreshed before QSplitter
    // lays out.
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show)
        syncCollapsible();
    return QSplitter::event(e);
}

// ---- text form -------------------------------------------------------------

QTextStream& operator<<(QTextStream& ts, const Splitter& s)
{
    const QList<int> sizes = s.sizes();
    ts << '[';
    for (int i = 0; i < s.count(); ++i) {
        if (i > 0)
            ts << ',';
        // A hidden child's size is not written, so reading the line back keeps whatever size it
        // then has.
        if (s.widget(i)->isHidden())
            ts << 'H';
        else
            ts << sizes.value(i);
    }
    ts << "]\n";
    return ts;
}

QTextStream& operator>>(QTextStream& ts, Splitter& s)
{
    // One line is consumed even when it fails to parse; without a leading '[' after spaces the
    // splitter is left unchanged.
    const QString line = ts.readLine();
    int i = 0;
    auto skipSpaces = [&] {
        while (i < line.size() && line.at(i) == QLatin1Char(' '))
            ++i;
    };
    skipSpaces();
    if (i >= line.size() || line.at(i) != QLatin1Char('['))
        return ts;
    ++i;
    QList<int> sizes = s.sizes();
    // Entries map to children in order: H or h hides a child and keeps its size; anything else
    // shows it and reads digits, none giving 0. Reading stops at the first entry not followed by a
    // comma, so later children keep their size and visibility.
    for (int child = 0; child < s.count(); ++child) {
        skipSpaces();
        QWidget* w = s.widget(child);
        if (i < line.size() && line.at(i).toUpper() == QLatin1Char('H')) {
            w->hide();
            ++i;
        } else {
            w->show();
            int value = 0;
            while (i < line.size() && line.at(i).isDigit())
                value = value * 10 + line.at(i++).digitValue();
            sizes[child] = value;
        }
        skipSpaces();
        if (i < line.size() && line.at(i) == QLatin1Char(','))
            ++i;
        else
            break;
    }
    // Let the handles follow the children shown or hidden above before laying out.
    QEvent layout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(&s, &layout);
    s.setSizes(sizes);
    return ts;
}
