#include "vexa/explorer/explorerpanel.h"

#include "vexa/actions.h"
#include "vexa/bookmarks/bookmarks.h"
#include "vexa/destructorsave.h"
#include "vexa/editors/editors.h"
#include "vexa/explorer/fileslist.h"
#include "vexa/message.h"
#include "vexa/settings.h"
#include "vexa/shell.h"
#include "vexa/utils.h"
#include "vexa/widgets/widgetstack.h"

#include "xqwidgets/memoryrule.h"
#include "xqwidgets/xqfileoperator/fileoperator.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>

#include <memory>
#include <new>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace vexa
{

namespace
{

const QString category = QStringLiteral("ExplorerPanel");

// The folder and its parents from the root: "/", then one entry a level.
QStringList pathEntries(const QString& path)
{
    QStringList entries;
    entries.append(QDir::separator());
    entries += path.split(QDir::separator(), Qt::SkipEmptyParts);
    return entries;
}

// Exists as a file, a folder or a link (a dangling one too).
bool present(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Whether the entry lies directly in the folder `folder` describes, under
// whatever spelling of its path.
bool directlyIn(const QByteArray& entry, const struct stat& folder)
{
    const int slash = entry.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArrayLiteral("/") : entry.left(slash);
    struct stat st;
    return ::stat(parent.constData(), &st) == 0 && st.st_dev == folder.st_dev &&
           st.st_ino == folder.st_ino;
}

QList<FilesListItem*> bufferEntries(const FilesList* buffer)
{
    QList<FilesListItem*> entries;
    for (int i = 0; i < buffer->topLevelItemCount(); ++i)
        entries << static_cast<FilesListItem*>(buffer->topLevelItem(i));
    return entries;
}

} // namespace

class ExplorerPanel::Private
{
public:
    static ExplorerPanel* self;
    int viewMode = ListView;
    Action* dockAction = nullptr;
    QMenu* cdUpMenu = nullptr;
    QMenu* optionsMenu = nullptr;
    QMenu* bookmarkMenu = nullptr;
    // Bookmark menu items, by the id the menu gave them, to their paths.
    QMap<int, QString> bookmarkMenuIds;
    QList<QAction*> bookmarkItems;
    QList<Action*> focusActions;
    // The buffered entries that are cut, by the paths every file operation
    // uses; the files list greys them through its exclusion list. A
    // standard set (xqwidgets/memoryrule.h).
    std::unordered_set<QByteArray> cut;
    // The panel reported the focus last, and the focus has not moved to a
    // widget of the window outside the panel since.
    bool focused = false;
    // A reading of the files list is queued (see refreshLater()).
    bool refreshQueued = false;
    // The entry the queued reading makes current; null: the one that was.
    QString currentAfterRefresh;

    // After a change that stays made (files moved, copied or deleted, a
    // folder made, entries buffered, the buffer emptied): what follows such
    // a change gives up its work rather than throw. Reading the folder
    // takes memory in proportion to it (and Qt's item view ends the program
    // where some of its allocations fail), none of which the change that
    // stays made should answer for: the list is read again from the event
    // loop once the command has returned. A list that cannot get even the
    // queued call shows what it showed until the next reload or change of
    // folder. A `current` given becomes the current entry once the list is
    // read (where the command would have put it).
    void refreshLater(ExplorerPanel* panel, const QString& current = QString())
    {
        if (!current.isNull())
            currentAfterRefresh = current;
        if (refreshQueued)
            return;
        // The list stays as it was until the next reload where the reading
        // cannot get its memory when it runs.
        refreshQueued = xqwidgets::laterOrGiveUp(panel, [this, panel] {
            refreshQueued = false;
            const QString current = std::exchange(currentAfterRefresh, QString());
            FilesList* list = panel->filesList;
            list->reload();
            if (!current.isNull()) {
                list->setCurrentItem(current);
                if (list->currentItem())
                    list->scrollToItem(list->currentItem());
            }
        });
    }
};

ExplorerPanel* ExplorerPanel::Private::self = nullptr;

ExplorerPanel* ExplorerPanel::self()
{
    if (!Private::self)
        new ExplorerPanel(Shell::self());
    return Private::self;
}

ExplorerPanel::ExplorerPanel(QWidget* parent) : ExplorerPanelBase(parent), d(new Private)
{
    Private::self = this;
    setWindowIcon(Utils::icon(QStringLiteral("16x16_FileExplorer")));
    Shell* shell = Shell::self();

    d->dockAction =
        shell->addLeftDockToggle(QStringLiteral("Files"), QStringLiteral("leftDock/files"),
                                 QStringLiteral("22x22_FileExplorer"), this, true);
    shell->leftDock()->addWidget(this);

    backButton->setIcon(Utils::iconSet(QStringLiteral("20x20_Back")));
    forwardButton->setIcon(Utils::iconSet(QStringLiteral("20x20_Forward")));
    chooseButton->setIcon(Utils::iconSet(QStringLiteral("20x20_FindInFiles")));
    cdUpButton->setIcon(Utils::iconSet(QStringLiteral("20x20_Up")));
    actionButton->setIcon(Utils::iconSet(QStringLiteral("20x20_Gear")));
    bookmarkButton->setIcon(Utils::iconSet(QStringLiteral("20x20_BookmarkAdd")));

    d->cdUpMenu = new QMenu(this);
    d->optionsMenu = new QMenu(this);
    d->bookmarkMenu = new QMenu(this);
    // The up button goes one level up on a click; its arrow opens the parents.
    connect(d->cdUpMenu, &QMenu::aboutToShow, this, &ExplorerPanel::pathMenu);
    connect(d->cdUpMenu, &QMenu::triggered, this, [this](QAction* a) { cdUp(a->data().toInt()); });
    cdUpButton->setMenu(d->cdUpMenu);
    actionButton->setMenu(d->optionsMenu);
    connect(actionButton, &QToolButton::pressed, this, &ExplorerPanel::setFocus);
    connect(actionButton, &QToolButton::clicked, this, &ExplorerPanel::showActionMenu);
    bookmarkButton->setMenu(d->bookmarkMenu);
    connect(bookmarkButton, &QToolButton::clicked, this, &ExplorerPanel::showBookmarkMenu);
    connect(d->bookmarkMenu, &QMenu::aboutToShow, this, &ExplorerPanel::aboutToShowBookmarkMenu);
    connect(d->bookmarkMenu, &QMenu::triggered, this, [this](QAction* a) {
        if (a->data().isValid())
            activatedBookmarkMenu(a->data().toInt());
    });

    const QString nav = QStringLiteral("ExplorerPanel/navigation");
    const QString actions = QStringLiteral("ExplorerPanel/menu/options/actions");
    const QString sorts = QStringLiteral("ExplorerPanel/menu/options/sorts");
    const QString modes = QStringLiteral("ExplorerPanel/menu/options/mode");
    for (const QString& g :
         {nav, actions, sorts, QStringLiteral("ExplorerPanel/menu/options/sortsExt"), modes})
        shell->actionGroup(g);
    auto make = [&](const char* text, const char* name, const QKeySequence& key, const char* slot,
                    const QString& group, const char* icon = nullptr) {
        return Actions::createAction(tr(text), QLatin1String(name), key, this, slot,
                                     QLatin1String(icon),
                                     group.isEmpty() ? nullptr : shell->actionGroup(group));
    };
    Action* back =
        make("Back", "ExplorerPanel/navigation/back", Qt::ALT | Qt::Key_Left, SLOT(back()), nav);
    Action* forward = make("Forward", "ExplorerPanel/navigation/forward", Qt::ALT | Qt::Key_Right,
                           SLOT(forward()), nav);
    Action* tofirst = make("To first item", "ExplorerPanel/navigation/tofirst", Qt::Key_Left,
                           SLOT(setCurrentFirst()), nav);
    Action* tolast = make("To last item", "ExplorerPanel/navigation/tolast", Qt::Key_Right,
                          SLOT(setCurrentLast()), nav);
    Action* cdup = make("Go to up level", "ExplorerPanel/navigation/cdup", Qt::ALT | Qt::Key_Up,
                        SLOT(cdUp()), nav);
    Action* newFolder = make("&New Folder", "ExplorerPanel/action/NewFolder", Qt::CTRL | Qt::Key_N,
                             SLOT(newFolder()), actions, "16x16_NewFolder");
    shell->actionGroup(actions)->addSeparator();
    Action* open = make("Open", "ExplorerPanel/action/open", {}, SLOT(open()), QString());
    Action* cut = make("Cut", "ExplorerPanel/action/cut", Qt::CTRL | Qt::Key_X, SLOT(cut()),
                       actions, "16x16_Cut");
    Action* copy = make("Copy", "ExplorerPanel/action/copy", Qt::CTRL | Qt::Key_C, SLOT(copy()),
                        actions, "16x16_Copy");
    Action* paste = make("Paste", "ExplorerPanel/action/paste", Qt::CTRL | Qt::Key_V, SLOT(paste()),
                         actions, "16x16_Paste");
    Action* del =
        make("Delete", "ExplorerPanel/action/delete", Qt::Key_Delete, SLOT(erase()), actions);
    shell->actionGroup(actions)->addSeparator();
    Action* byName = make("Sort by &name", "ExplorerPanel/sort/name", Qt::Key_F2, nullptr, sorts,
                          "16x16_SortByName");
    Action* byDate = make("Sort by &date", "ExplorerPanel/sort/date", Qt::Key_F3, nullptr, sorts,
                          "16x16_SortByDate");
    Action* bySize = make("Sort by &size", "ExplorerPanel/sort/size", Qt::Key_F4, nullptr, sorts,
                          "16x16_SortBySize");
    shell->actionGroup(sorts)->addSeparator();
    shell->actionGroup(sorts)->setExclusive(true);
    Action* list = make("&List", "ExplorerPanel/viewMode/list", Qt::Key_Minus, nullptr, modes);
    Action* detailed =
        make("&Detailed", "ExplorerPanel/viewMode/detailed", Qt::Key_Equal, nullptr, modes);
    shell->actionGroup(modes)->setExclusive(true);
    int id = 0;
    // Commands of their own (Actions::runCommand): one that cannot get its
    // memory keeps the order or look there was, and says so.
    for (Action* a : {byName, byDate, bySize}) {
        a->setCheckable(true);
        connect(a, &QAction::triggered, this,
                [this, id] { Actions::runCommand([&] { setSortMode(id); }); });
        ++id;
    }
    id = ListView;
    for (Action* a : {list, detailed}) {
        a->setCheckable(true);
        connect(a, &QAction::triggered, this,
                [this, id] { Actions::runCommand([&] { setViewMode(id); }); });
        ++id;
    }
    Action* showMenu =
        make("Show bookmark menu", "ExplorerPanel/bookmarks/showMenu", Qt::CTRL | Qt::Key_B,
             SLOT(showBookmarkMenu()), QStringLiteral("ExplorerPanel/bookmarks"));
    const QString bookmarks = QStringLiteral("ExplorerPanel/menu/bookmarks");
    make("Add bookmark", "ExplorerPanel/bookmarks/add", {}, SLOT(addBookmark()), bookmarks);
    make("Manage bookmarks", "ExplorerPanel/bookmarks/manage", {}, SLOT(manageBookmarks()),
         bookmarks);
    shell->actionGroup(bookmarks)->addSeparator();
    make("E&xplorer window", "ExplorerPanel/focus", Qt::CTRL | Qt::Key_T, SLOT(makeVisible()),
         QStringLiteral("menu/Window/Docks"));
    shell->actionGroup(QStringLiteral("ExplorerPanel/menu/options"))->addTo(d->optionsMenu);
    shell->actionGroup(bookmarks)->addTo(d->bookmarkMenu);

    setViewMode(Settings::readNum(QStringLiteral("/fileexplorer/listMode"), ListView));
    setSortMode(Settings::readNum(QStringLiteral("/fileexplorer/sortMode"), Name));

    setFocusProxy(filesList);
    connect(this, &ExplorerPanel::gotFocus, shell, &Shell::focusIn);
    connect(shell, &Shell::focusChanged, this, &ExplorerPanel::focusChanged);
    connect(filesList, &FilesList::gotFocus, this, &ExplorerPanel::gotFocus);
    connect(bufferList, &FilesList::gotFocus, this, &ExplorerPanel::gotFocus);
    // A widget that never reports the focus (the tags tree, the messages
    // list) still takes it away from the panel's keys.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || now->window() != window() || now->window()->windowType() == Qt::Popup)
            return;
        const bool inside = now == this || isAncestorOf(now);
        if (d->focused && !inside) {
            d->focused = false;
            for (Action* a : std::as_const(d->focusActions))
                a->setEnabled(false);
        }
    });
    connect(this, &ExplorerPanel::raised, shell, &Shell::raiseLeftDock);
    connect(shell, &Shell::leftDockRaised, this, &ExplorerPanel::makeVisible);
    connect(backButton, &QToolButton::clicked, filesList, &FilesList::back);
    connect(forwardButton, &QToolButton::clicked, filesList, &FilesList::forward);
    connect(filesList, &FilesList::upAvailable, cdUpButton, &QWidget::setEnabled);
    connect(filesList, &FilesList::backAvailable, backButton, &QWidget::setEnabled);
    connect(filesList, &FilesList::forwardAvailable, forwardButton, &QWidget::setEnabled);
    // The commands follow the history only while the panel has the focus:
    // their keys (Alt+Up, Alt+Left, Alt+Right) belong to other commands
    // elsewhere, and two enabled commands on one key would both stay silent.
    for (const auto& [signal, a] :
         {std::pair{&FilesList::upAvailable, cdup}, std::pair{&FilesList::backAvailable, back},
          std::pair{&FilesList::forwardAvailable, forward}}) {
        Action* action = a;
        connect(filesList, signal, this,
                [this, action](bool on) { action->setEnabled(on && d->focused); });
    }
    connect(cdUpButton, &QToolButton::clicked, this, [this] { cdUp(); });
    connect(chooseButton, &QToolButton::clicked, this, &ExplorerPanel::selectPath);
    // Keys of the panel's commands that other, always-on commands share
    // (Alt+Up, F3) are claimed while a list of the panel has the focus.
    filesList->installEventFilter(this);
    bufferList->installEventFilter(this);
    bufferList->setEntriesFixed(true);

    clearBufferButton->setIcon(Utils::iconSet(QStringLiteral("9x9_Close")));
    clearBufferButton->setFixedSize(15, 15);
    connect(clearBufferButton, &QToolButton::clicked, this, [this] { showBuffer(false); });
    Action* clear = make("Clear buffer", "ExplorerPanel/clearBuffer", Qt::Key_Escape,
                         SLOT(showBuffer()), QString());
    d->focusActions =
        xqwidgets::listOf(newFolder, cut, copy, paste, del, back, forward, tofirst, tolast, cdup,
                          showMenu, list, detailed, bySize, byDate, byName, clear);
    showBuffer(false);

    // The popups of the files list, one group a kind, with its sections,
    // and the sort modes after them where `sorting`. Standard vectors: Qt's
    // list made from braces does not check its allocation
    // (xqwidgets/memoryrule.h).
    struct Section {
        const char* name;
        std::vector<Action*> actions;
    };
    struct Kind {
        const char* name;
        std::vector<Section> sections;
        bool sorting;
    };
    const std::vector<Section> sortModes = {{"sort", {byName, byDate, bySize}},
                                            {"mode", {list, detailed}}};
    const std::vector<Kind> kinds = {
        {"folder", {{"open", {newFolder}}, {"main", {cut, copy, paste}}, {"delete", {del}}}, true},
        {"file",
         {{"open", {open, newFolder}}, {"main", {cut, copy, paste}}, {"delete", {del}}},
         true},
        {"selection", {{"main", {cut, copy}}, {"delete", {del}}}, false},
        {"none", {{"open", {newFolder}}, {"main", {paste}}}, true},
    };
    for (const Kind& kind : kinds) {
        const QString name = QLatin1String(kind.name);
        const QString path = QStringLiteral("ExplorerPanel/context/") + name;
        ActionGroup* group = shell->actionGroup(path);
        bool first = true;
        auto addSection = [&](const Section& s) {
            if (!first)
                group->addSeparator();
            first = false;
            ActionGroup* section =
                shell->actionGroup(path + QLatin1Char('/') + QLatin1String(s.name));
            for (Action* a : s.actions)
                section->add(a);
        };
        for (const Section& s : kind.sections)
            addSection(s);
        if (kind.sorting) {
            for (const Section& s : sortModes)
                addSection(s);
        }
        filesList->setActionGroup(name, group);
    }

    QString start = Settings::read(QStringLiteral("/fileexplorer/lastPath"), QDir::homePath());
    if (!QFileInfo(start).isDir())
        start = QDir::homePath();
    filesList->go(start);
    const QString last = Settings::read(QStringLiteral("/fileexplorer/lastFile"));
    if (!last.isEmpty())
        filesList->setCurrentItem(last);
}

ExplorerPanel::~ExplorerPanel()
{
    saveInDestructor("vexa::ExplorerPanel", "the file explorer's settings", [this] {
        Settings::write(QStringLiteral("/fileexplorer/listMode"), viewMode());
        Settings::write(QStringLiteral("/fileexplorer/sortMode"), sortMode());
        Settings::write(QStringLiteral("/fileexplorer/lastPath"), filesList->path());
        Settings::write(QStringLiteral("/fileexplorer/lastFile"), filesList->currentItemName());
    });
    if (Private::self == this)
        Private::self = nullptr;
    delete d;
}

int ExplorerPanel::viewMode() const
{
    return d->viewMode;
}

int ExplorerPanel::sortMode() const
{
    return filesList->sortMode();
}

QList<Action*> ExplorerPanel::focusActions() const
{
    return d->focusActions;
}

QMenu* ExplorerPanel::cdUpMenu() const
{
    return d->cdUpMenu;
}

QMenu* ExplorerPanel::optionsMenu() const
{
    return d->optionsMenu;
}

QMenu* ExplorerPanel::bookmarkMenu() const
{
    return d->bookmarkMenu;
}

// ------------------------------------------------------------------ focus

void ExplorerPanel::setFocus()
{
    QWidget::setFocus();
    Q_EMIT gotFocus();
}

void ExplorerPanel::focusChanged(QObject* o)
{
    d->focused = o == this;
    for (Action* a : std::as_const(d->focusActions))
        a->setEnabled(d->focused);
}

bool ExplorerPanel::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress)
        return ExplorerPanelBase::eventFilter(o, e);
    auto* key = static_cast<QKeyEvent*>(e);
    const QKeySequence pressed(
        QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    for (Action* a : std::as_const(d->focusActions)) {
        if (!a->isEnabled() || a->shortcut() != pressed)
            continue;
        e->accept();
        if (e->type() == QEvent::KeyPress)
            a->trigger();
        return true;
    }
    return ExplorerPanelBase::eventFilter(o, e);
}

void ExplorerPanel::makeVisible(QObject* o)
{
    if (!o) {
        Shell::self()->leftDock()->raiseWidget(this);
        filesList->adjustContentSize();
        Q_EMIT raised();
        return;
    }
    const bool on = o == this;
    d->dockAction->setPanelRaised(on);
    if (on)
        setFocus();
}

// ------------------------------------------------------------- navigation

void ExplorerPanel::setViewMode(int mode)
{
    // The list first, which keeps its look where it cannot take the new one.
    if (mode == ListView)
        filesList->setViewMode(FilesList::Simple);
    else if (mode == DetailedView)
        filesList->setViewMode(FilesList::Detailed);
    d->viewMode = mode;
    if (mode == ListView)
        Actions::action(QStringLiteral("ExplorerPanel/viewMode/list"))->setChecked(true);
    else if (mode == DetailedView)
        Actions::action(QStringLiteral("ExplorerPanel/viewMode/detailed"))->setChecked(true);
}

void ExplorerPanel::setSortMode(int mode)
{
    filesList->setSortMode(mode);
    // Names that need no memory: the order is made, its mark follows.
    static const QString names[] = {QStringLiteral("ExplorerPanel/sort/name"),
                                    QStringLiteral("ExplorerPanel/sort/date"),
                                    QStringLiteral("ExplorerPanel/sort/size")};
    if (mode >= Name && mode <= Size)
        Actions::action(names[mode])->setChecked(true);
}

void ExplorerPanel::back()
{
    filesList->back();
}

void ExplorerPanel::forward()
{
    filesList->forward();
}

void ExplorerPanel::setCurrentLast()
{
    filesList->setCurrentLast();
}

void ExplorerPanel::setCurrentFirst()
{
    filesList->setCurrentFirst();
}

void ExplorerPanel::cdUp(int level)
{
    const QString path = QDir::cleanPath(filesList->path());
    if (level < 0) {
        if (path != QDir::separator())
            filesList->go(QFileInfo(path).absolutePath());
        return;
    }
    const QStringList entries = pathEntries(path);
    QString target = QDir::separator();
    for (int k = 1; k <= level && k < entries.size(); ++k) {
        if (!target.endsWith(QDir::separator()))
            target += QDir::separator();
        target += entries.at(k);
    }
    filesList->go(target);
}

QMenu* ExplorerPanel::pathMenu()
{
    d->cdUpMenu->clear();
    const QStringList entries = pathEntries(QDir::cleanPath(filesList->path()));
    for (int i = 0; i < entries.size(); ++i)
        d->cdUpMenu->addAction(QString(2 * i, QLatin1Char(' ')) + entries.at(i))->setData(i);
    return d->cdUpMenu;
}

void ExplorerPanel::selectPath()
{
    QFileDialog dialog(Shell::self(), tr("Please select folder..."), filesList->path());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!Editors::runFileDialog(dialog) || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    if (!path.isEmpty())
        filesList->go(path);
}

// -------------------------------------------------------------- bookmarks

void ExplorerPanel::showBookmarkMenu()
{
    d->bookmarkMenu->popup(bookmarkButton->mapToGlobal(QPoint(0, bookmarkButton->height())));
}

void ExplorerPanel::showActionMenu()
{
    d->optionsMenu->popup(actionButton->mapToGlobal(QPoint(0, actionButton->height())));
}

void ExplorerPanel::aboutToShowBookmarkMenu()
{
    qDeleteAll(d->bookmarkItems);
    d->bookmarkItems.clear();
    d->bookmarkMenuIds.clear();
    const QMap<QString, QString> marks = Bookmarks::self()->bookmarks(category);
    int id = 0;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it, ++id) {
        QAction* item = d->bookmarkMenu->addAction(it.key());
        item->setData(id);
        d->bookmarkItems.append(item);
        d->bookmarkMenuIds.insert(id, it.value());
    }
}

void ExplorerPanel::activatedBookmarkMenu(int id)
{
    const QString path = d->bookmarkMenuIds.value(id);
    if (!path.isEmpty() && path != filesList->path())
        filesList->go(path);
}

void ExplorerPanel::manageBookmarks()
{
    Bookmarks::self()->showManageDialog(category);
}

void ExplorerPanel::addBookmark()
{
    Bookmarks::self()->addBookmark(category, filesList->path(), filesList->path());
}

// ---------------------------------------------------------- file commands

void ExplorerPanel::open()
{
    filesList->itemClicked(nullptr);
}

void ExplorerPanel::newFolder()
{
    const QString path = filesList->path();
    if (!QFileInfo(path).isWritable()) {
        Message::warning(tr("Access denied..."), tr("Folder ") + path + tr(" is not writable."),
                         QString());
        return;
    }
    QInputDialog dialog(Shell::self());
    dialog.setWindowTitle(tr("Create new folder..."));
    dialog.setLabelText(tr("Create new folder in ") + path);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(tr("New folder"));
    if (Message::exec(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.textValue();
    // Only a name of this folder: no path that leads elsewhere, past the
    // check made on this folder.
    if (name.contains(QDir::separator()) || name == QLatin1String(".") ||
        name == QLatin1String("..") || !QDir(path).mkdir(name)) {
        Message::warning(tr("Error happens..."), tr("Can't create new folder in ") + path,
                         QString());
        return;
    }
    // The folder is made: the list follows it. Without the memory for that
    // it reads the folder again once the command has returned, and the user
    // hears that the folder was made.
    try {
        filesList->reload();
        filesList->setCurrentItem(name);
    } catch (const std::bad_alloc&) {
        d->refreshLater(this, name);
        Message::warnLater([&] {
            return tr("Not enough memory: the folder \"%1\" was made in %2, but the list could not "
                      "show it at once.")
                .arg(name, path);
        });
    }
}

// The name of the entry that becomes current after a command on the
// selected entries: the one just below the last of them, or that last one
// itself when it ends the list.
static QString nameAfter(const FilesList* list, const QList<FilesListItem*>& selected)
{
    const int row = list->indexOfTopLevelItem(selected.last());
    const QTreeWidgetItem* next = list->topLevelItem(row + 1);
    return static_cast<const FilesListItem*>(next ? next : selected.last())->fileName;
}

namespace
{

// What showing the buffer changes, to put back where a command that shows
// it is refused.
struct BufferLook {
    explicit BufferLook(ExplorerPanel* panel)
        : panel(panel), files(panel->filesList->sizePolicy()),
          buffer(panel->bufferList->sizePolicy()), shown(!panel->bufferList->isHidden()),
          paste(Actions::action(QStringLiteral("ExplorerPanel/action/paste"))),
          pasteOn(paste->isEnabled())
    {
    }
    void restore() const
    {
        panel->filesList->setSizePolicy(files);
        panel->bufferList->setSizePolicy(buffer);
        panel->bufferList->setVisible(shown);
        panel->bufferLabel->setVisible(shown);
        panel->clearBufferButton->setVisible(shown);
        paste->setEnabled(pasteOn);
    }
    ExplorerPanel* panel;
    QSizePolicy files;
    QSizePolicy buffer;
    bool shown;
    Action* paste;
    bool pasteOn;
};

} // namespace

void ExplorerPanel::toBuffer(const QList<FilesListItem*>& selected,
                             std::unordered_set<QByteArray>* cutPaths, QStringList* excluded)
{
    // Made apart first; then the copies go in, the cut ones are marked cut
    // (the paths marked cut and greyed are those of entries in the buffer:
    // one marked cut but not buffered yet would be moved by a paste), and
    // the buffer shows. Where showing it fails, all of it is put back.
    std::vector<std::unique_ptr<FilesListItem>> copies = bufferList->unlistedCopies(selected);
    QList<QTreeWidgetItem*> adding;
    for (const auto& copy : copies)
        adding.append(copy.get());
    const BufferLook look(this);
    bufferList->setSortingEnabled(false);
    bufferList->addTopLevelItems(adding);
    bufferList->setSortingEnabled(true);
    for (auto& copy : copies)
        copy.release();
    QStringList formerlyExcluded = filesList->excludeFilePaths();
    if (cutPaths) {
        d->cut.swap(*cutPaths);
        filesList->setExcludeFilePaths(*excluded);
    }
    try {
        showBuffer(true);
        bufferList->adjustContentSize();
    } catch (const std::bad_alloc&) {
        for (QTreeWidgetItem* copy : std::as_const(adding))
            delete copy;
        if (cutPaths) {
            d->cut.swap(*cutPaths);
            filesList->setExcludeFilePaths(formerlyExcluded);
        }
        look.restore();
        throw;
    }
}

void ExplorerPanel::cut()
{
    const QList<FilesListItem*> selected = filesList->selectedItems();
    if (selected.isEmpty())
        return;
    const QString path = filesList->path();
    if (!QFileInfo(path).isWritable()) {
        Message::warning(
            tr("Access denied..."),
            tr("Folder ") + path + tr(" is not writable.\nYou can't move these files."), QString());
        return;
    }
    // The cut paths and the exclusion list made first, apart.
    std::unordered_set<QByteArray> cutPaths = d->cut;
    QStringList excluded = filesList->excludeFilePaths();
    std::unordered_set<QString> known(excluded.cbegin(), excluded.cend());
    for (const FilesListItem* item : selected) {
        cutPaths.insert(item->nativePath);
        if (known.insert(item->filePath).second)
            excluded.append(item->filePath);
    }
    const QString next = nameAfter(filesList, selected);
    toBuffer(selected, &cutPaths, &excluded);
    // The buffer holds them: the list greys them and moves on, or, without
    // the memory for that, reads the folder again once the command has
    // returned.
    try {
        filesList->setCurrentItem(next);
        filesList->reload();
        QCoreApplication::processEvents();
        if (filesList->currentItem())
            filesList->scrollToItem(filesList->currentItem());
    } catch (const std::bad_alloc&) {
        d->refreshLater(this, next);
    }
}

void ExplorerPanel::copy()
{
    const QList<FilesListItem*> selected = filesList->selectedItems();
    if (selected.isEmpty())
        return;
    const QString next = nameAfter(filesList, selected);
    toBuffer(selected, nullptr, nullptr);
    try {
        filesList->setCurrentItem(next);
        QCoreApplication::processEvents();
        if (filesList->currentItem())
            filesList->scrollToItem(filesList->currentItem());
    } catch (const std::bad_alloc&) {
        d->refreshLater(this, next);
    }
}

void ExplorerPanel::paste()
{
    if (xqwidgets::FileOperator::isRunning())
        return;
    const QString path = filesList->path();
    if (!QFileInfo(path).isWritable()) {
        Message::warning(tr("Access denied..."),
                         tr("Folder ") + path +
                             tr(" is not writable.\nYou can't move or copy files to the folder."),
                         QString());
        return;
    }
    const QList<FilesListItem*> buffered = bufferEntries(bufferList);
    for (const FilesListItem* entry : buffered) {
        if (!present(entry->nativePath)) {
            Message::warning(tr("Error happens..."),
                             entry->filePath +
                                 tr(" no longer exists.\nNothing was moved or copied."),
                             QString());
            return;
        }
    }
    // What lies in this folder already stays in the buffer: pasting it here
    // would change nothing.
    const QByteArray dest = QFile::encodeName(path);
    struct stat here;
    const bool known = ::stat(dest.constData(), &here) == 0;
    QList<QByteArray> moved, copied;
    std::unordered_set<QByteArray> pasted;
    QStringList already;
    for (const FilesListItem* entry : buffered) {
        if (known && directlyIn(entry->nativePath, here)) {
            already << entry->fileName;
            continue;
        }
        (d->cut.count(entry->nativePath) ? moved : copied) << entry->nativePath;
        pasted.insert(entry->nativePath);
    }
    const QString alreadyText =
        already.isEmpty()
            ? QString()
            : tr("Already in this folder: %1").arg(already.join(QStringLiteral(", ")));
    if (!already.isEmpty() && pasted.empty()) {
        Shell::self()->statusMessage(QStringLiteral("default"), alreadyText);
        return;
    }
    // Made before anything moves: from the first move on, the paste gives
    // up what follows rather than throw (see dropFromBuffer()).
    const std::unordered_set<QByteArray> movedPaths(moved.cbegin(), moved.cend());
    xqwidgets::FileOperator* op = xqwidgets::FileOperator::self(Shell::self());
    // An aborted or refused move stops the paste: nothing is copied and the
    // buffer stays for another try.
    if (!moved.isEmpty() && !op->moveNative(moved, dest)) {
        d->refreshLater(this);
        return;
    }
    bool copiedAll = true;
    try {
        copiedAll = copied.isEmpty() || op->copyNative(copied, dest);
    } catch (const std::bad_alloc&) {
        // The copy got no memory before its first file: the moved entries
        // leave the buffer all the same, and the command says it was not
        // completed.
        dropFromBuffer(movedPaths);
        throw;
    }
    if (!copiedAll) {
        // The moved entries are gone from the buffer; the copied ones stay.
        dropFromBuffer(movedPaths);
        return;
    }
    if (already.isEmpty()) {
        showBuffer(false);
        return;
    }
    dropFromBuffer(pasted);
    if (alreadyText.isEmpty())
        return;
    // A note on what was left as it was; the paste itself is made.
    xqwidgets::tryOrGiveUp(
        [&] { Shell::self()->statusMessage(QStringLiteral("default"), alreadyText); });
}

void ExplorerPanel::dropFromBuffer(const std::unordered_set<QByteArray>& paths)
{
    // The entries leave the buffer without allocating: they are found by
    // index, not in a list of them.
    for (int i = bufferList->topLevelItemCount(); i-- > 0;) {
        auto* entry = static_cast<FilesListItem*>(bufferList->topLevelItem(i));
        if (paths.count(entry->nativePath)) {
            d->cut.erase(entry->nativePath);
            delete entry;
        }
    }
    if (!bufferList->topLevelItemCount()) {
        showBuffer(false);
        return;
    }
    // What is greyed follows the cut entries left. Without the memory for
    // it the former list stays, which holds them too (and the paths that
    // left this folder, which it no longer lists).
    xqwidgets::tryOrGiveUp([&] {
        QStringList excluded;
        for (const FilesListItem* entry : bufferEntries(bufferList)) {
            if (d->cut.count(entry->nativePath))
                excluded << entry->filePath;
        }
        filesList->setExcludeFilePaths(excluded);
    });
    d->refreshLater(this);
}

void ExplorerPanel::erase()
{
    const QList<FilesListItem*> selected = filesList->selectedItems();
    if (selected.isEmpty() || xqwidgets::FileOperator::isRunning())
        return;
    QList<QByteArray> paths;
    QString gone;
    bool folders = false;
    for (const FilesListItem* item : selected) {
        paths << item->nativePath;
        folders = folders || item->isDir;
        if (gone.isNull() && !present(item->nativePath))
            gone = item->filePath;
    }
    // Taken before the question: the list may be read again while it is
    // asked, and its entries made anew.
    const QString next = nameAfter(filesList, selected);
    if (Message::warning(tr("Warning"), tr("Do you really want to delete it?"), tr("Delete"),
                         tr("Cancel"), QString(), 0, 1) != 0)
        return;
    // The operator refuses a list naming something that is gone, silently.
    if (!gone.isNull()) {
        Message::warning(tr("Error happens..."),
                         gone + tr(" no longer exists.\nNothing was deleted."), QString());
        filesList->reload();
        return;
    }
    try {
        xqwidgets::FileOperator::self(Shell::self())->eraseNative(paths);
    } catch (const std::bad_alloc&) {
        // What the delete reached is gone from the disk: said, and shown
        // once the command has returned. Where it reached none of the
        // entries (nor, for a folder, perhaps some of its contents), the
        // command was not made.
        qsizetype deleted = 0;
        for (const QByteArray& p : std::as_const(paths))
            deleted += !present(p);
        if (deleted == 0 && !folders)
            throw;
        d->refreshLater(this, next);
        Message::warnLater([&] {
            if (deleted == paths.size())
                return tr("Not enough memory: the entries were deleted, but the list could not "
                          "follow at once.");
            if (deleted == 0)
                return tr("Not enough memory: the delete stopped before an entry was deleted "
                          "whole; a folder may have lost part of its contents.");
            return tr("Not enough memory: the delete stopped after %1 of %2 entries; those are "
                      "deleted, and the list shows what is left.")
                .arg(deleted)
                .arg(paths.size());
        });
        return;
    }
    // The list follows, the entry after the last deleted one current; or,
    // without the memory for that, it reads the folder again once the
    // command has returned.
    try {
        filesList->reload();
        filesList->setCurrentItem(next);
    } catch (const std::bad_alloc&) {
        d->refreshLater(this, next);
        Message::warnLater([] {
            return tr("Not enough memory: the entries were deleted, but the list could not follow "
                      "at once.");
        });
    }
}

bool ExplorerPanel::bufferStretch(int filesHeight, int bufferHeight, bool bufferShown, int entries,
                                  int entryHeight, int* filesStretch, int* bufferStretch)
{
    int total = filesHeight + (bufferShown ? bufferHeight : 0);
    int wanted = 25;
    if (entries > 0)
        wanted = qMin(entries * entryHeight + 25, total / 3);
    else if (total < 70)
        total = 70;
    // Lists without any height leave nothing to share: keep the factors.
    if (total <= 0)
        return false;
    *filesStretch = qBound(0, (total - wanted) * 255 / total, 255);
    *bufferStretch = qBound(0, wanted * 255 / total, 255);
    return true;
}

void ExplorerPanel::showBuffer(bool show)
{
    if (!show && bufferList->isHidden())
        return;
    if (show) {
        const int entries = bufferList->topLevelItemCount();
        const int entryHeight =
            entries ? bufferList->visualItemRect(bufferList->topLevelItem(0)).height() : 0;
        int filesStretch = 0, bufferStretchFactor = 0;
        if (bufferStretch(filesList->height(), bufferList->height(), !bufferList->isHidden(),
                          entries, entryHeight > 0 ? entryHeight : bufferList->sizeHintForRow(0),
                          &filesStretch, &bufferStretchFactor)) {
            QSizePolicy files = filesList->sizePolicy();
            files.setVerticalStretch(filesStretch);
            filesList->setSizePolicy(files);
            QSizePolicy buffer = bufferList->sizePolicy();
            buffer.setVerticalStretch(bufferStretchFactor);
            bufferList->setSizePolicy(buffer);
        }
    }
    bufferList->setVisible(show);
    bufferLabel->setVisible(show);
    clearBufferButton->setVisible(show);
    Actions::action(QStringLiteral("ExplorerPanel/action/paste"))->setEnabled(show);
    if (!show) {
        bufferList->clear();
        d->cut.clear();
        filesList->setExcludeFilePaths({});
        d->refreshLater(this);
    }
}

} // namespace vexa
