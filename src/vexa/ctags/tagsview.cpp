#include "vexa/ctags/tagsview.h"

#include "vexa/actions.h"
#include "vexa/ctags/tagsview_p.h"
#include "xqwidgets/slotpool.h"

#include <QHeaderView>
#include <QMenu>

namespace vexa
{

TagsViewItem::TagsViewItem(QTreeWidget* view, const QString& name)
    : QTreeWidgetItem(view, Type), m_label(name)
{
}

TagsViewItem::TagsViewItem(TagsViewItem* parent, const QString& name)
    : QTreeWidgetItem(parent, Type), m_label(name)
{
}

TagsViewItem::TagsViewItem(const QString& name) : QTreeWidgetItem(Type), m_label(name) {}

TagsViewItem::~TagsViewItem() = default;

// Items live on the GUI thread only: their pool takes no lock. A merge in
// slices makes them a step at a time: on small pages, a step meets a small
// page's fault at most, never a large page's.
using ItemPool = xqwidgets::PooledAllocation<TagsViewItem, false, xqwidgets::PoolPages::Small>;

void* TagsViewItem::operator new(size_t size)
{
    return ItemPool::allocate(size);
}

void TagsViewItem::operator delete(void* p, size_t size)
{
    ItemPool::release(p, size);
}

QVariant TagsViewItem::data(int column, int role) const
{
    if (column == 0) {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_label;
        if (role == Qt::DecorationRole)
            return m_icon.isNull() ? QVariant() : QVariant(m_icon);
    }
    return QTreeWidgetItem::data(column, role);
}

void TagsViewItem::setData(int column, int role, const QVariant& value)
{
    if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        m_label = value.toString();
        emitDataChanged();
    } else if (column == 0 && role == Qt::DecorationRole) {
        setItemIcon(qvariant_cast<QIcon>(value));
    } else {
        QTreeWidgetItem::setData(column, role, value);
    }
}

void TagsViewItem::setItemIcon(const QIcon& icon)
{
    m_icon = icon;
    emitDataChanged();
}

bool TagsViewItem::operator<(const QTreeWidgetItem& other) const
{
    const auto* view = qobject_cast<const TagsView*>(treeWidget());
    return less(*this, other, view ? view->sortingMode() : -1);
}

bool TagsViewItem::less(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int mode)
{
    if (a.type() == NoteType || b.type() == NoteType)
        return a.type() == NoteType && b.type() != NoteType;
    if (a.type() != Type || b.type() != Type)
        return a.QTreeWidgetItem::operator<(b);
    const auto& x = static_cast<const TagsViewItem&>(a);
    const auto& y = static_cast<const TagsViewItem&>(b);
    switch (mode) {
    case 0:
        return x.pos1 < y.pos1;
    case 1:
        return labelLess(x.m_label, y.m_label);
    case 2: {
        // Classes first by name, then the rest by position.
        const bool xClass = x.typeName == QLatin1String("Class");
        const bool yClass = y.typeName == QLatin1String("Class");
        if (xClass != yClass)
            return xClass;
        return xClass ? labelLess(x.m_label, y.m_label) : x.pos1 < y.pos1;
    }
    default:
        return false;
    }
}

TagsView::TagsView(QWidget* parent, const char* name) : QTreeWidget(parent), d(new Private(this))
{
    if (name)
        setObjectName(QLatin1String(name));
    setColumnCount(1);
    setHeaderLabels(QStringList(tr("Name")));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    // Every row is an icon and a line of text: one height for all spares
    // measuring each row when a big tree is laid out.
    setUniformRowHeights(true);
    header()->setStretchLastSection(true);
    // Kept in order by the merges and by sortItems() (Qt's sorting, left on,
    // would take new rows one at a time).
    sortItems(0, Qt::AscendingOrder);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { mouseClick(item); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        mouseRightClick(itemAt(pos), viewport()->mapToGlobal(pos));
    });
}

TagsView::~TagsView()
{
    d->abandon();
    delete d;
}

int TagsView::sortingMode() const
{
    return d->sortingMode;
}

void TagsView::setSortingMode(int mode)
{
    // A merge under way places its items by the mode it started with.
    d->resort = d->resort || (d->sliced && mode != d->sortingMode);
    d->sortingMode = mode;
}

void TagsView::installHelper(const QString& typeName, ActionGroup* group)
{
    d->actionGroupMap.insert(typeName, group);
}

QMenu* TagsView::contextMenu(const QString& typeName) const
{
    return d->popupMenuMap.value(typeName);
}

void TagsView::openCurrent()
{
    mouseClick(currentItem());
}
void TagsView::adjustContentSize()
{
    // The one column spans the visible width (stretched by the header);
    // the items are laid out again for the new content.
    updateGeometries();
    viewport()->update();
}

void TagsView::mouseClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    item->setSelected(true);
    if (item->type() == TagsViewItem::Type) {
        auto* tag = static_cast<TagsViewItem*>(item);
        Q_EMIT gotoTextPos(tag->pos1, tag->fileName);
    }
}

void TagsView::mouseRightClick(QTreeWidgetItem* item, const QPoint& globalPos)
{
    if (!item)
        item = currentItem();
    if (!item)
        return;
    item->setSelected(true);
    if (item->type() != TagsViewItem::Type)
        return;
    const QString typeName = static_cast<TagsViewItem*>(item)->typeName;
    QMenu* menu = d->popupMenuMap.value(typeName);
    if (!menu) {
        ActionGroup* group = d->actionGroupMap.value(typeName);
        if (!group)
            return;
        menu = new QMenu(this);
        menu->setObjectName(typeName);
        group->addTo(menu);
        d->popupMenuMap.insert(typeName, menu);
    }
    menu->popup(globalPos);
}

} // namespace vexa
