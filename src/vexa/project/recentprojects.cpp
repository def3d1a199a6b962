/*
 * Lists the recent projects that RecentFiles keeps as a one-column tree, one item per path, and
 * opens the chosen one with Project::load on a double click or Return. Each item caches its path
 * parts, whether the file exists and its modification time, which the delegate paints as two grey
 * lines below the name. updateRecent() rebuilds the whole list and reselects the entry last
 * chosen. The chosen path is kept in the private part while the view lives and saved to settings
 * only when it is destroyed.
 */
#include "vexa/project/recentprojects.h"

#include "vexa/destructorsave.h"
#include "vexa/project/project.h"
#include "vexa/recentfiles.h"
#include "vexa/settings.h"
#include "vexa/utils.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

namespace vexa
{

namespace
{
const QColor kDetailColor(0x90, 0x90, 0x90);
// Read by updateRecent() when no item is current, written by the destructor.
const QString kSelectedKey = QStringLiteral("/recentprojects/selected");
} // namespace

class RecentProjects::Private
{
public:
    // The current item's path, kept apart from the items because clear() in updateRecent() deletes
    // them.
    QString selectedProject;
};

// ------------------------------------------------------------ RecentProjectItem

RecentProjectItem::RecentProjectItem(RecentProjects* view, const QString& filePath,
                                     const QString& name)
    : QTreeWidgetItem(view), name(name), filePath(filePath)
{
    // The date is the file's last modification time; a missing file gets none, and the delegate
    // paints "Not found" instead.
    const QFileInfo info(filePath);
    dirPath = info.path();
    fileName = info.fileName();
    exists = info.exists();
    if (exists)
        date = Utils::humanReadableDateTime(info.lastModified());
    setText(0, name);
    setToolTip(0, QStringLiteral("Name: ") + name + QStringLiteral("\nFilename: ") + fileName +
                      QStringLiteral("\nDirectory: ") + dirPath);
}

// ------------------------------------------------------------ RecentProjectDelegate

RecentProjectDelegate::RecentProjectDelegate(RecentProjects* view)
    : QStyledItemDelegate(view), view(view)
{
}

void RecentProjectDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    RecentProjectItem* item = view->item(index);
    // The entry as a normal item, the name on its first line.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : view->style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    // The details go on the second and third text lines; with a font height of 15 they sit 15 and
    // 30 pixels below the name's baseline.
    const int h = option.fontMetrics.height();
    if (!item)
        return;
    painter->save();
    painter->setPen(kDetailColor);
    const int x = option.rect.left() + view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 2;
    const int base = option.rect.top() + option.fontMetrics.ascent();
    painter->drawText(x, base + h, QStringLiteral("    File: ") + item->fileName);
    painter->drawText(x, base + 2 * h,
                      item->exists ? QStringLiteral("    Opened: ") + item->date
                                   : QStringLiteral("    Not found"));
    painter->restore();
}

QSize RecentProjectDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Three text lines plus 4 pixels, matching paint(): a font height of 15 gives rows 49 pixels
    // high.
    s.setHeight(3 * option.fontMetrics.height() + 4);
    return s;
}

// ------------------------------------------------------------ RecentProjects

RecentProjects::RecentProjects(QWidget* parent, const char* name)
    : QTreeWidget(parent), d(new Private)
{
    if (name)
        setObjectName(QLatin1String(name));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setFocusPolicy(Qt::ClickFocus);
    setColumnCount(1);
    setHeaderLabels(QStringList(QStringLiteral("Name")));
    header()->setStretchLastSection(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setItemDelegate(new RecentProjectDelegate(this));
    // Sorted by name, so the list is alphabetical rather than most recent first.
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &RecentProjects::itemSelected);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { itemClicked(item); });
}

RecentProjects::~RecentProjects()
{
    // Nothing is written when nothing was chosen, so an earlier stored choice survives.
    if (!d->selectedProject.isEmpty())
        saveInDestructor("vexa::RecentProjects", "the selected recent project",
                         [this] { Settings::write(kSelectedKey, d->selectedProject); });
    delete d;
}

RecentProjectItem* RecentProjects::item(const QModelIndex& index) const
{
    // Every item is a RecentProjectItem, since updateRecent() creates no other kind; a null item
    // stays null.
    return static_cast<RecentProjectItem*>(itemFromIndex(index));
}

void RecentProjects::adjustContentSize()
{
    // The one column stretches with the view (see the constructor).
    doItemsLayout();
}

void RecentProjects::updateRecent()
{
    QString chosen;
    // The choice falls back from the current item, to the stored setting, to the most recent
    // project.
    if (auto* cur = static_cast<RecentProjectItem*>(currentItem()))
        chosen = cur->filePath;
    else
        chosen = Settings::read(kSelectedKey);
    const QStringList paths = RecentFiles::self()->recentProjects();
    const QStringList names = RecentFiles::self()->recentProjectsNames();
    if (!paths.isEmpty() && chosen.isEmpty())
        chosen = paths.constFirst();

    // clear() and setCurrentItem() would otherwise call itemSelected() midway, so the selection is
    // recorded by hand below.
    const QSignalBlocker blocker(this);
    clear();
    RecentProjectItem* selected = nullptr;
    for (int i = 0; i < paths.size(); ++i) {
        // A path without a name gets an empty one; if a path repeats, the last of its items is
        // selected.
        auto* item = new RecentProjectItem(this, paths.at(i), names.value(i));
        if (paths.at(i) == chosen)
            selected = item;
    }
    if (selected) {
        setCurrentItem(selected);
        selected->setSelected(true);
        d->selectedProject = selected->filePath;
    }
    adjustContentSize();
}

void RecentProjects::itemSelected()
{
    if (auto* cur = static_cast<RecentProjectItem*>(currentItem()))
        d->selectedProject = cur->filePath;
}

void RecentProjects::itemClicked(QTreeWidgetItem* item)
{
    if (auto* entry = static_cast<RecentProjectItem*>(item))
        Project::self()->load(entry->filePath);
}

void RecentProjects::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // With no current item this does nothing, since itemClicked() ignores a null item.
        itemClicked(currentItem());
        e->accept();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

} // namespace vexa
