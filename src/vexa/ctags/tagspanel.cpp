#include "vexa/ctags/tagspanel.h"

#include "vexa/actions.h"
#include "vexa/ctags/node.h"
#include "vexa/ctags/tagspanel_p.h"
#include "vexa/ctags/tagsview.h"
#include "vexa/destructorsave.h"
#include "vexa/editors/editors.h"
#include "vexa/editors/editorslist.h"
#include "vexa/project/project.h"
#include "vexa/settings.h"
#include "vexa/shell.h"
#include "vexa/utils.h"
#include "vexa/widgets/clicklabel.h"
#include "vexa/widgets/widgetstack.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <vector>

// "vexa.tags.debug=true" in QT_LOGGING_RULES reports every tree shown.
Q_LOGGING_CATEGORY(lcTags, "vexa.tags", QtWarningMsg)

namespace vexa
{

namespace
{

// The successor of a node in pre-order: its child, else its next sibling,
// else the next sibling of the nearest ancestor that has one.
Node* nextNode(Node* n)
{
    if (n->child)
        return n->child;
    for (; n; n = n->parent) {
        if (n->next)
            return n->next;
    }
    return nullptr;
}

// The node with the greatest start below pos (previous) or the least start
// above it (next); among equal starts the first in walk order.
Node* searchNode(Node* first, int pos, bool next)
{
    Node* found = nullptr;
    for (Node* n = first; n; n = nextNode(n)) {
        if (next ? n->start <= pos : n->start >= pos)
            continue;
        if (!found || (next ? n->start < found->start : n->start > found->start))
            found = n;
    }
    return found;
}

void setVerticalStretch(QWidget* w, int stretch)
{
    QSizePolicy p = w->sizePolicy();
    p.setVerticalStretch(stretch);
    w->setSizePolicy(p);
}

void check(const char* name)
{
    if (Action* a = Actions::action(QLatin1String(name)))
        a->setChecked(true);
}

} // namespace

TagsPanel* TagsPanel::Private::self = nullptr;

TagsPanel* TagsPanel::self()
{
    if (!Private::self)
        new TagsPanel(Shell::self());
    return Private::self;
}

TagsPanel::TagsPanel(QWidget* parent) : QWidget(parent), d(new Private)
{
    Private::self = this;
    Shell* shell = Shell::self();
    Editors* editors = Editors::self();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    d->widgetStack = new QStackedWidget(this);
    grid->addWidget(d->widgetStack, 0, 0);

    auto* page0 = new QWidget(d->widgetStack);
    auto* grid0 = new QGridLayout(page0);
    grid0->setContentsMargins(0, 0, 0, 0);
    // What the page has to say about the current editor's tags; hidden
    // when a tree speaks for itself.
    d->status = new QLabel(page0);
    d->status->setObjectName(QStringLiteral("tagsStatus"));
    d->status->setWordWrap(true);
    d->status->setMargin(4);
    d->status->hide();
    grid0->addWidget(d->status, 0, 0);
    d->classesView = new TagsView(page0, "classesView");
    grid0->addWidget(d->classesView, 1, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    d->labelFiles = new ClickLabel(tr("Files:"), page0, "labelFiles");
    QSizePolicy labelPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    labelPolicy.setHorizontalStretch(100);
    d->labelFiles->setSizePolicy(labelPolicy);
    row->addWidget(d->labelFiles);
    d->filesListButton = new QToolButton(page0);
    d->filesListButton->setAutoRaise(true);
    d->filesListButton->setIcon(Utils::iconSet(QStringLiteral("9x9_Close")));
    d->filesListButton->setFixedSize(15, 15);
    row->addWidget(d->filesListButton);
    grid0->addLayout(row, 2, 0);
    d->editorList = new EditorsList(page0, "editorList");
    grid0->addWidget(d->editorList, 3, 0);
    // The two share the page's height by their stretch factors alone (see
    // showFilesList), not by what each would like to have.
    for (QWidget* w :
         {static_cast<QWidget*>(d->classesView), static_cast<QWidget*>(d->editorList)}) {
        QSizePolicy p = w->sizePolicy();
        p.setVerticalPolicy(QSizePolicy::Ignored);
        w->setSizePolicy(p);
    }
    connect(d->labelFiles, &ClickLabel::clicked, this, &TagsPanel::showHideFilesList);
    connect(d->filesListButton, &QToolButton::clicked, this, &TagsPanel::showHideFilesList);
    d->widgetStack->addWidget(page0);

    auto* page1 = new QWidget(d->widgetStack);
    auto* grid1 = new QGridLayout(page1);
    grid1->setContentsMargins(0, 0, 0, 0);
    d->classesViewAll = new TagsView(page1, "classesViewAll");
    grid1->addWidget(d->classesViewAll, 0, 0);
    d->progressBar = new QProgressBar(page1);
    d->progressBar->setAlignment(Qt::AlignCenter);
    d->progressBar->setValue(0);
    grid1->addWidget(d->progressBar, 1, 0);
    d->widgetStack->addWidget(page1);

    connect(editors, &Editors::fileSaved, this, &TagsPanel::reparse);
    connect(editors, &Editors::fileLoaded, this, &TagsPanel::reparse);
    connect(editors, &Editors::listChanged, this, &TagsPanel::reparse);
    // What the parsers keep for a file goes when it closes: a long day of
    // files opened and closed would otherwise keep the tree of every one.
    connect(editors, &Editors::listChanged, this, [this] { d->forgetClosedFiles(); });
    connect(editors, &Editors::currentChanged, this, &TagsPanel::reparse);
    connect(d->classesView, &TagsView::gotoTextPos, this, &TagsPanel::gotoTextPos);
    connect(d->classesView, &TagsView::merged, this, [this] {
        d->say(QString());
        TagsView* view = d->classesView;
        view->setUpdatesEnabled(true);
        view->adjustContentSize();
        view->viewport()->update();
        qCDebug(lcTags).noquote() << "tags shown for" << d->mergingFile << "with"
                                  << view->topLevelItemCount() << "top-level symbols";
    });
    connect(d->classesView, &TagsView::ranOutOfMemory, this, [this] {
        // As when the merge's first slice cannot get its memory: the tree is
        // let go of, so that the next refresh asks for it and merges it
        // whole.
        d->letGoOfRoot();
        d->answeredParser = nullptr;
        d->say(tr("Not enough memory to show the tags."));
    });
    connect(d->classesViewAll, &TagsView::gotoTextPos, this, &TagsPanel::gotoTextPos);

    d->quietTimer = new QTimer(this);
    d->quietTimer->setSingleShot(true);
    d->quietTimer->setInterval(kQuietMs);
    connect(d->quietTimer, &QTimer::timeout, this, &TagsPanel::reparse);
    d->holdWork = std::make_unique<xqwidgets::SliceClient>(
        this, [this](const xqwidgets::SliceBudget& budget) { return holdStep(budget); });
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &TagsPanel::reparse);
    timer->start(5000);

    d->dockAction =
        shell->addLeftDockToggle(QStringLiteral("Tags"), QStringLiteral("leftDock/classes"),
                                 QStringLiteral("22x22_Tags"), this);
    shell->leftDock()->addWidget(this);
    connect(d->dockAction, &QAction::toggled, this, &TagsPanel::switchShowAllClasses);

    ActionGroup* view = shell->actionGroup(QStringLiteral("menu/View/std"));
    view->addSeparator();
    Actions::createAction(
        QStringLiteral("Prev function/class/tag"), QStringLiteral("Editors/prevFunction"),
        QKeySequence(Qt::ALT | Qt::Key_Up), this, SLOT(prevFunction()), QString(), view);
    Actions::createAction(
        QStringLiteral("Next function/class/tag"), QStringLiteral("Editors/nextFunction"),
        QKeySequence(Qt::ALT | Qt::Key_Down), this, SLOT(nextFunction()), QString(), view);

    Project* project = Project::self();
    connect(project, &Project::loaded, this, &TagsPanel::enableClassesAll);
    connect(project, &Project::closed, this, &TagsPanel::disableClassesAll);

    // Context menus: one group tree per kind of symbol, the sections in order.
    Action* open =
        Actions::createAction(QStringLiteral("Open"), QStringLiteral("Classes/context/open"),
                              QKeySequence(), d->classesView, SLOT(openCurrent()));
    auto sortAction = [this](const char* name, const char* text, const char* slot) {
        Action* a = Actions::createAction(QLatin1String(text), QLatin1String(name), QKeySequence(),
                                          this, slot);
        a->setCheckable(true);
        return a;
    };
    // Standard vectors: Qt's list made from braces does not check its
    // allocation (xqwidgets/memoryrule.h).
    struct Menu {
        const char* path;
        std::vector<Action*> sorting; // empty: no "Sorting" section
        bool closeProject;
    };
    const std::vector<Menu> menus = {
        {"classes/context/class",
         {sortAction("Classes/context/class/sortByName", "Name", SLOT(sortByName())),
          sortAction("Classes/context/class/sortByLineNumber", "Line number",
                     SLOT(sortByLineNumber()))},
         false},
        {"classes/context/function",
         {sortAction("Classes/context/function/sortByName", "Name", SLOT(sortByName())),
          sortAction("Classes/context/function/sortByLineNumber", "Line number",
                     SLOT(sortByLineNumber()))},
         false},
        {"classesAll/context/class", {}, true},
        {"classesAll/context/function",
         {sortAction("ClassesAll/context/function/sortByName", "Name",
                     SLOT(sortByNameClassesAll())),
          sortAction("ClassesAll/context/function/sortByLineNumber", "Line number",
                     SLOT(sortByLineNumberClassesAll()))},
         true},
    };
    for (const Menu& m : menus) {
        const QString path = QLatin1String(m.path);
        shell->actionGroup(path + QStringLiteral("/open"))->add(open);
        ActionGroup* std = shell->actionGroup(path + QStringLiteral("/std"));
        if (!m.sorting.empty()) {
            std->addSeparator();
            ActionGroup* sorting = shell->actionGroup(path + QStringLiteral("/Sorting"));
            sorting->setExclusive(true);
            sorting->setUsesDropDown(true);
            for (Action* a : m.sorting)
                sorting->add(a);
        }
        shell->actionGroup(path + QStringLiteral("/plugin"));
        ActionGroup* close = shell->actionGroup(path + QStringLiteral("/close"));
        if (m.closeProject) {
            close->addSeparator();
            close->add(QStringLiteral("Project/close"));
        }
    }
    for (const auto& [v, prefix] :
         {std::pair{d->classesView, "classes"}, std::pair{d->classesViewAll, "classesAll"}}) {
        const QString p = QLatin1String(prefix);
        ActionGroup* functions = shell->actionGroup(p + QStringLiteral("/context/function"));
        v->installHelper(QStringLiteral("Class"),
                         shell->actionGroup(p + QStringLiteral("/context/class")));
        v->installHelper(QStringLiteral("Function"), functions);
        v->installHelper(QStringLiteral("FunctionPrivate"), functions);
    }

    const QString sortMode = QStringLiteral("/classes/sortMode");
    d->classesView->setSortingMode(Settings::readNum(sortMode, 0));
    d->classesView->sortItems(0, Qt::AscendingOrder);
    switch (Settings::readNum(sortMode, 0)) {
    case 1:
        check("Classes/context/class/sortByName");
        check("Classes/context/function/sortByName");
        break;
    case 0:
        check("Classes/context/class/sortByLineNumber");
        check("Classes/context/function/sortByLineNumber");
        break;
    default:
        break;
    }
    // The all-classes view sorts classes first by default, but its commands
    // tick a choice only when one was stored.
    const QString sortModeAll = QStringLiteral("/classes/sortModeClassesAll");
    d->classesViewAll->setSortingMode(Settings::readNum(sortModeAll, 2));
    d->classesViewAll->sortItems(0, Qt::AscendingOrder);
    switch (Settings::readNum(sortModeAll, 0)) {
    case 1:
        check("ClassesAll/context/function/sortByName");
        break;
    case 2:
        check("ClassesAll/context/function/sortByLineNumber");
        break;
    default:
        break;
    }

    connect(this, &TagsPanel::raised, shell, &Shell::raiseLeftDock);
    connect(shell, &Shell::leftDockRaised, this, &TagsPanel::makeVisible);

    showFilesList(Settings::readBool(QStringLiteral("/geometry/tagsPanel/showEditorsList"), true));

    // The files opened before the panel was made (those named at start)
    // sent their signals to no one: their tree is asked for once the
    // window is up, not at the first tick, so that the page says what it
    // is doing from the moment it is shown.
    QTimer::singleShot(0, this, &TagsPanel::reparse);
}

TagsPanel::~TagsPanel()
{
    saveInDestructor("vexa::TagsPanel", "the tags panel's settings", [this] {
        Settings::write(QStringLiteral("/geometry/tagsPanel/showEditorsList"),
                        !d->editorList->isHidden());
        Settings::write(QStringLiteral("/classes/sortMode"), d->classesView->sortingMode());
        Settings::write(QStringLiteral("/classes/sortModeClassesAll"),
                        d->classesViewAll->sortingMode());
    });
    // A copy under way is stopped, not waited for: at quit, a big text's
    // join and hash would hold the window up for nothing.
    d->copier.stop();
    d->copier.wait();
    d->letGoOfRoot();
    if (Private::self == this)
        Private::self = nullptr;
    delete d;
}

TagsView* TagsPanel::classesView() const
{
    return d->classesView;
}

TagsView* TagsPanel::classesViewAll() const
{
    return d->classesViewAll;
}

EditorsList* TagsPanel::editorsList() const
{
    return d->editorList;
}

Node* TagsPanel::rootNode() const
{
    return d->rootNode;
}
// ------------------------------------------------------------ navigation

void TagsPanel::gotoTextPos(int pos, const QString& fileName)
{
    // A tag without a file is one of the current editor's; a file that did
    // not open leaves the cursor of the current editor alone.
    Editor* editor =
        fileName.isEmpty() ? Editors::self()->current() : Editors::self()->openEditor(fileName);
    if (!editor || !parserFor(fileName))
        return;
    editor->showLine(d->linesOf(editor).line(pos));
}

void TagsPanel::Private::moveToSymbol(bool next)
{
    Editor* editor = Editors::self()->current();
    if (!editor || !parserFor(editor->filename()) || !rootNode)
        return;
    const Parser::LineEnds& lines = linesOf(editor);
    const int line = editor->cursorLine();
    const Node* n = searchNode(rootNode, lines.pos(line), next);
    if (!n)
        return;
    const int nodeLine = lines.line(n->start);
    if (nodeLine != line) {
        editor->setCursorPosition(nodeLine, 0);
        return;
    }
    // The symbol found is on the cursor line: once more from the line beyond.
    n = searchNode(rootNode, lines.pos(next ? line + 1 : line - 1), next);
    if (n)
        editor->setCursorPosition(lines.line(n->start), 0);
}

void TagsPanel::prevFunction()
{
    d->moveToSymbol(false);
}

void TagsPanel::nextFunction()
{
    d->moveToSymbol(true);
}

void TagsPanel::makeVisible(QObject* o)
{
    if (!o) {
        Shell::self()->leftDock()->raiseWidget(this);
        d->classesViewAll->adjustContentSize();
        d->classesView->adjustContentSize();
        Q_EMIT raised();
        return;
    }
    d->dockAction->setPanelRaised(o == this);
    if (o != this)
        return;
    // Shown: the page tells the state of the current editor's tree at once
    // (asking for it when nothing is under way), not from the next tick.
    reparse();
    // Once the page is laid out at its real height, the editors list gets
    // its share of it (where that cannot get its memory, the share it has).
    xqwidgets::laterOrGiveUp(this, [this] { showFilesList(!d->editorList->isHidden()); });
}

// --------------------------------------------------------------- sorting

void TagsPanel::sortByName()
{
    check("Classes/context/class/sortByName");
    check("Classes/context/function/sortByName");
    d->classesView->setSortingMode(1);
    d->classesView->sortItems(0, Qt::AscendingOrder);
}

void TagsPanel::sortByLineNumber()
{
    check("Classes/context/class/sortByLineNumber");
    check("Classes/context/function/sortByLineNumber");
    d->classesView->setSortingMode(0);
    d->classesView->sortItems(0, Qt::AscendingOrder);
}

void TagsPanel::sortByNameClassesAll()
{
    d->classesViewAll->setSortingMode(1);
    d->classesViewAll->sortItems(0, Qt::AscendingOrder);
}

void TagsPanel::sortByLineNumberClassesAll()
{
    d->classesViewAll->setSortingMode(2);
    d->classesViewAll->sortItems(0, Qt::AscendingOrder);
}

// ------------------------------------------------------ all-classes page

void TagsPanel::showAllClasses()
{
    d->classesViewAll->setSortingMode(1);
    d->progressBar->setValue(100);
    d->classesViewAll->updateSubTree(nullptr, {});
    d->classesViewAll->viewport()->update();
    d->progressBar->hide();
}

void TagsPanel::checkShowAllClasses(bool on)
{
    d->widgetStack->setCurrentIndex(on ? 1 : 0);
}

void TagsPanel::enableClassesAll() {}

void TagsPanel::disableClassesAll() {}

void TagsPanel::switchShowAllClasses(bool on)
{
    if (on && d->widgetStack->currentIndex() == 1)
        d->progressBar->show();
}

// ---------------------------------------------------------- editors list

void TagsPanel::showFilesList(bool show)
{
    if (!show && d->editorList->isHidden())
        return;
    const QPalette colours = d->filesListButton->palette();
    QPalette label = d->labelFiles->palette();
    d->labelFiles->setAutoFillBackground(true);
    if (!show) {
        setVerticalStretch(d->editorList, 0);
        label.setColor(QPalette::Window, colours.color(QPalette::Mid));
        d->filesListButton->setIcon(Utils::iconSet(QStringLiteral("9x9_Maximize")));
    } else {
        const int total =
            d->classesView->height() + (d->editorList->isHidden() ? 0 : d->editorList->height());
        // A collapsed dock has no height to divide: the shares stay.
        if (total > 0) {
            QListWidget* box = d->editorList->listBox();
            int wanted = (box->count() > 0 ? box->count() * box->sizeHintForRow(0) : 0) + 10;
            wanted = qMin(wanted, total / 3);
            setVerticalStretch(d->classesView, (total - wanted) * 255 / total);
            setVerticalStretch(d->editorList, wanted * 255 / total);
        }
        label.setColor(QPalette::Window, colours.color(QPalette::Window));
        d->filesListButton->setIcon(Utils::iconSet(QStringLiteral("9x9_Close")));
    }
    d->labelFiles->setPalette(label);
    d->editorList->setVisible(show);
}

void TagsPanel::showHideFilesList()
{
    showFilesList(d->editorList->isHidden());
}

} // namespace vexa
