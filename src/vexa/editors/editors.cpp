#include "vexa/editors/editors.h"

#include "vexa/actions.h"
#include "vexa/editors/editor.h"
#include "vexa/editors/openfiles.h"
#include "vexa/editors/xqeditor/xqeditor.h"
#include "vexa/filetype.h"
#include "vexa/message.h"
#include "vexa/recentfiles.h"
#include "vexa/settings.h"
#include "vexa/shell.h"
#include "vexa/utils.h"
#include "vexa/widgets/widgetstack.h"

#include "xqwidgets/memoryrule.h"
#include "xqwidgets/qtundo/qtundo.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmapCache>
#include <QPointer>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexa
{

namespace
{
std::function<bool(QFileDialog&)>& fileDialogRunner()
{
    static std::function<bool(QFileDialog&)> runner;
    return runner;
}
} // namespace

void Editors::setFileDialogRunner(std::function<bool(QFileDialog&)> runner)
{
    fileDialogRunner() = std::move(runner);
}

bool Editors::runFileDialog(QFileDialog& dialog)
{
    // The icons Qt makes for one dialog alone (its tool buttons, the
    // folders it lists before it has our icon provider, and the blank image
    // before "Name" in the list's header, made anew at each paint of the
    // header) leave their scaled pixmaps in Qt's process-wide pixmap cache,
    // where nothing asks for them again: 10 to 15 KB a dialog, and some 700
    // bytes a paint of the header, kept until the cache holds 10,240 entries
    // (a small pixmap counts as 1 KB of its 10 MB; some 7 MB of heap).
    // Emptied when the dialog closes, the cache holds no more than one
    // dialog's; what the window shows is cached again at its next paint.
    // Qt 6.4 still keeps the name of each entry let go of, emptied or
    // pushed out alike: about 240 bytes an entry, some 2 KB a dialog.
    const auto forget = qScopeGuard([] { QPixmapCache::clear(); });
    // A copy: the runner may replace itself while it runs.
    const std::function<bool(QFileDialog&)> runner = fileDialogRunner();
    return runner ? runner(dialog) : dialog.exec() == QDialog::Accepted;
}

namespace
{
// Puts the recorded cursors back once, on the main window's first show or
// when asked, whichever comes first, and goes.
class SessionCursors : public QObject
{
public:
    using QObject::QObject;
    void restore()
    {
        if (done)
            return;
        done = true;
        Editors::self()->loadSessionCurrent();
        deleteLater();
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o == Shell::self())
            restore();
        return QObject::eventFilter(o, e);
    }

private:
    bool done = false;
};
} // namespace

class Editors::Private
{
public:
    static Editors* self;

    // Whether an editor holds the focus, which the text commands follow;
    // until some panel first reports the focus they keep their state, apart
    // from Undo and Redo, which show whether there is anything to undo.
    bool focused = false;
    bool focusKnown = false;
    // By name. A standard map (xqwidgets/memoryrule.h).
    std::unordered_map<QString, EditorFactory*> factories;
    EditorFactory* currentFactory = nullptr;
    // Editors are children of the workspace: one destroyed with the window
    // must not stay behind as a dangling pointer.
    QList<QPointer<Editor>> list;
    QPointer<Editor> currentEditor;
    QMenu* editorsPopup = nullptr;
    QString lastOpenSaveDir;
    QPointer<QFrame> closeButtonFrame;
    // While editors are being deleted, the workspace showing another page is
    // no request to make that page current: the manager picks it itself.
    bool deleting = false;

    QList<Editor*> editors() const
    {
        QList<Editor*> result;
        for (const QPointer<Editor>& e : list)
            if (e)
                result.append(e);
        return result;
    }

    static QString subName(const QString& path, int n)
    {
        int pos = path.length();
        for (int i = 0; i < n; ++i) {
            pos = pos > 0 ? path.lastIndexOf(QLatin1Char('/'), pos - 1) : -1;
            if (pos < 0)
                return path;
            if (pos == 0)
                return path.mid(1);
        }
        return path.mid(pos + 1);
    }

    // The extension the Save As filter asks for, by its first letter.
    static QString filterExtension(const QString& filter)
    {
        switch (filter.isEmpty() ? 0 : filter.at(0).unicode()) {
        case 'P':
            return QStringLiteral(".py");
        case 'F':
            return QStringLiteral(".vexa");
        case 'U':
            return QStringLiteral(".ui");
        case 'T':
            return QStringLiteral(".txt");
        default:
            return QString();
        }
    }

    static void saveFailed(Editor* e, const QString& path)
    {
        QString reason = e->errorString();
        if (reason.isEmpty())
            reason = tr("The file could not be written.");
        Message::warning(tr("Error"), tr("Can not save file\n%1\n%2").arg(path, reason), tr("Ok"));
    }

    // Before a save over a file that another program has changed since the
    // editor read or wrote it: whether the user lets it be overwritten.
    // The editor asked about is shown while asked.
    bool mayOverwrite(Editor* e)
    {
        if (!e->isModified() || !e->changedOnDisk())
            return true;
        self->setCurrentEditor(e);
        const int answer = Message::warning(
            tr("Warning"), tr("The file has changed on disk since it was opened. Overwrite it?"),
            QMessageBox::Yes, QMessageBox::No | QMessageBox::Default | QMessageBox::Escape);
        return answer == QMessageBox::Yes;
    }

    static QString tr(const char* s) { return Editors::tr(s); }
};

Editors* Editors::Private::self = nullptr;

static const char* const fileFilters =
    "Any files (*);;Ch files (*.ch *.chf *.chs *.h *.hpp *.c *.cc *.cpp);;"
    "C/C++ files (*.h *.hpp *.c *.cc *.cpp);;Python files (*.py);;Project files (*.vexa);;"
    "UI files (*.ui);;Text files (*.txt)";

static const char* const saveFilters =
    "Any files (*);;Ch files (*.ch *.chf *.chs *.h *.hpp *.c *.cc *.cpp);;"
    "C/C++ files (*.h *.hpp *.c *.cc *.cpp);;Python files (*.py);;Files of project (*.vexa);;"
    "User-Interface files (*.ui);;Text files (*.txt)";

// The commands that work on the text, enabled only while an editor has focus.
static const char* const focusBound[] = {
    "Editors/undo",         "Editors/redo",          "Editors/cut",           "Editors/copy",
    "Editors/paste",        "Editors/selectAll",     "Editors/indent",        "Editors/unindent",
    "Editors/wrap",         "Editors/complete_next", "Editors/complete_prev", "Editors/prev",
    "Editors/next",         "Editors/toolbar/undo",  "Editors/toolbar/redo",  "Editors/toolbar/cut",
    "Editors/toolbar/copy", "Editors/toolbar/paste",
};

Editors* Editors::self()
{
    if (!Private::self)
        new Editors();
    return Private::self;
}

Editors::Editors() : QObject(nullptr), d(new Private)
{
    setObjectName(QStringLiteral("vexa::Editors"));
    Private::self = this;
    installEditorFactory(new XQEditorFactory);
    Shell* shell = Shell::self();

    connect(this, &Editors::gotFocus, shell, &Shell::focusIn);
    connect(shell, &Shell::focusChanged, this, &Editors::focusChanged);
    // Undo and Redo are offered only when there is something to undo or redo.
    connect(QtUndoManager::manager(), &QtUndoManager::changed, this, &Editors::updateEditActions);
    // A file that cannot be written back opens read-only in the editor
    // that already has the focus.
    connect(this, &Editors::fileLoaded, this, &Editors::updateEditActions);
    connect(shell, &Shell::uiRebuilded, this, &Editors::addCloseButton);
    // Ahead of every other receiver, so the reopened files are recorded
    // before the recent menus attach; a later assembly reopens nothing.
    connect(shell, &Shell::uiRebuilded, this, &Editors::loadSessionFiles, Qt::SingleShotConnection);
    connect(shell, &Shell::uiRebuilded, this, &Editors::loadSession, Qt::SingleShotConnection);
    // The manager serves one main window; it goes when that window goes, so a
    // new window (a new run in the same process) gets a manager of its own.
    connect(shell, &QObject::destroyed, this, [this]() { delete this; });

    Action* toEditor =
        Actions::createAction(tr("Show Editor"), QStringLiteral("Editors/toEditor"), QKeySequence(),
                              this, SLOT(toEditor()), QStringLiteral("22x22_ToEditor"),
                              shell->actionGroup(QStringLiteral("stackButtons")));
    toEditor->addTo(shell->stackButtons());
    if (!toEditor->toolbuttons.isEmpty()) {
        QToolButton* button = toEditor->toolbuttons.first();
        d->editorsPopup = new QMenu(button);
        button->setMenu(d->editorsPopup);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        button->setMinimumWidth(36);
        connect(d->editorsPopup, &QMenu::aboutToShow, this, &Editors::updateEditorsPopup);
        connect(button, &QToolButton::clicked, this, &Editors::showEditorsPopupMenu);
    }
    connect(shell->workspace(), &WidgetStack::aboutToShow, this, &Editors::workspaceWidgetRaised);

    initActions();
    newEditor();
    updateEditActions();
}

Editors::~Editors()
{
    for (const auto& [name, factory] : d->factories)
        delete factory;
    if (Private::self == this)
        Private::self = nullptr;
    delete d;
}

void Editors::initActions()
{
    Shell* shell = Shell::self();
    struct Def {
        const char* text;
        const char* name;
        QKeySequence accel;
        const char* icon;
        const char* slot;
    };
    const Def defs[] = {
        {"&New", "Editors/new", QKeySequence(Qt::ALT | Qt::Key_N), "16x16_New", SLOT(newEditor())},
        {"New", "Editors/toolbar/new", QKeySequence(), "22x22_New", SLOT(newEditor())},
        {"&Open", "Editors/open", QKeySequence(Qt::CTRL | Qt::Key_O), "16x16_Open", SLOT(open())},
        {"Open", "Editors/toolbar/open", QKeySequence(), "22x22_Open", SLOT(open())},
        {"&Close", "Editors/close", QKeySequence(Qt::CTRL | Qt::Key_W), nullptr, SLOT(close())},
        {"&Save", "Editors/save", QKeySequence(Qt::CTRL | Qt::Key_S), "16x16_Save", SLOT(save())},
        {"Save", "Editors/toolbar/save", QKeySequence(), "22x22_Save", SLOT(save())},
        {"Save &as...", "Editors/saveAs", QKeySequence(), nullptr, SLOT(saveAs())},
        {"Save a&ll", "Editors/saveAll", QKeySequence(), nullptr, SLOT(saveAll())},
        {"&Undo", "Editors/undo", QKeySequence(Qt::CTRL | Qt::Key_Z), "16x16_Undo", SLOT(undo())},
        {"&Redo", "Editors/redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "16x16_Redo",
         SLOT(redo())},
        {"Undo", "Editors/toolbar/undo", QKeySequence(), "22x22_Undo", SLOT(undo())},
        {"Redo", "Editors/toolbar/redo", QKeySequence(), "22x22_Redo", SLOT(redo())},
        {"Cu&t", "Editors/cut", QKeySequence(Qt::CTRL | Qt::Key_X), "16x16_Cut", SLOT(cut())},
        {"&Copy", "Editors/copy", QKeySequence(Qt::CTRL | Qt::Key_C), "16x16_Copy", SLOT(copy())},
        {"&Paste", "Editors/paste", QKeySequence(Qt::CTRL | Qt::Key_V), "16x16_Paste",
         SLOT(paste())},
        {"Cut", "Editors/toolbar/cut", QKeySequence(), "22x22_Cut", SLOT(cut())},
        {"Copy", "Editors/toolbar/copy", QKeySequence(), "22x22_Copy", SLOT(copy())},
        {"Paste", "Editors/toolbar/paste", QKeySequence(), "22x22_Paste", SLOT(paste())},
        {"&Select All", "Editors/selectAll", QKeySequence(Qt::CTRL | Qt::Key_A), nullptr,
         SLOT(selectAll())},
        {"&Indent", "Editors/indent", QKeySequence(Qt::CTRL | Qt::Key_I), "16x16_Indent",
         SLOT(indent())},
        {"U&nindent", "Editors/unindent", QKeySequence(Qt::CTRL | Qt::Key_U), "16x16_Unindent",
         SLOT(unindent())},
        {"&Word wrap", "Editors/wrap", QKeySequence(Qt::Key_F2), nullptr, SLOT(wrap())},
        {"Next completion", "Editors/complete_next", QKeySequence(Qt::CTRL | Qt::Key_N), nullptr,
         SLOT(completeWordNext())},
        {"Prev completion", "Editors/complete_prev", QKeySequence(Qt::CTRL | Qt::Key_P), nullptr,
         SLOT(completeWordPrev())},
        {"P&rev Editor", "Editors/prev", QKeySequence(Qt::ALT | Qt::Key_Left), nullptr,
         SLOT(prevEditor())},
        {"N&ext Editor", "Editors/next", QKeySequence(Qt::ALT | Qt::Key_Right), nullptr,
         SLOT(nextEditor())},
        {"Configure &editor", "Editors/configure", QKeySequence(), "16x16_EditorSetup",
         SLOT(configure())},
        {"Configure &highlighting", "Editors/configure_hl", QKeySequence(), nullptr,
         SLOT(configureHighlighting())},
        {"&Editor window", "Editors/focus", QKeySequence(Qt::CTRL | Qt::Key_E), nullptr,
         SLOT(setFocus())},
    };
    for (const Def& def : defs)
        Actions::createAction(tr(def.text), QLatin1String(def.name), def.accel, this, def.slot,
                              QLatin1String(def.icon));
    if (Action* a = Actions::action(QStringLiteral("Editors/toolbar/open")))
        a->setUsesTextLabel(true);

    auto group = [shell](const char* path) { return shell->actionGroup(QLatin1String(path)); };
    group("menu/File/New")->add(QStringLiteral("Editors/new"));
    group("toolbar/File/New")->add(QStringLiteral("Editors/toolbar/new"));
    group("menu/File/Open")->add(QStringLiteral("Editors/open"));
    group("toolbar/File/Open")->add(QStringLiteral("Editors/toolbar/open"));
    ActionGroup* g = group("menu/File/Close");
    g->addSeparator();
    g->add(QStringLiteral("Editors/close"));
    g = group("menu/File/Save");
    g->addSeparator();
    for (const char* n : {"Editors/save", "Editors/saveAs", "Editors/saveAll"})
        g->add(QLatin1String(n));
    group("toolbar/File/Save")->add(QStringLiteral("Editors/toolbar/save"));
    g = group("menu/Edit/std");
    for (const char* n :
         {"Editors/undo", "Editors/redo", "-", "Editors/cut", "Editors/copy", "Editors/paste", "-",
          "Editors/selectAll", "-", "Editors/indent", "Editors/unindent", "Editors/wrap", "-",
          "Editors/complete_next", "Editors/complete_prev"}) {
        if (qstrcmp(n, "-") == 0)
            g->addSeparator();
        else
            g->add(QLatin1String(n));
    }
    g = group("menu/View/std");
    g->add(QStringLiteral("Editors/prev"));
    g->add(QStringLiteral("Editors/next"));
    g = group("toolbar/Edit");
    for (const char* n : {"Editors/toolbar/undo", "Editors/toolbar/redo", "-",
                          "Editors/toolbar/cut", "Editors/toolbar/copy", "Editors/toolbar/paste"}) {
        if (qstrcmp(n, "-") == 0)
            g->addSeparator();
        else
            g->add(QLatin1String(n));
    }
    g = group("menu/Options/std");
    g->add(QStringLiteral("Editors/configure"));
    g->add(QStringLiteral("Editors/configure_hl"));
    group("menu/Window/Docks")->add(QStringLiteral("Editors/focus"));
}

void Editors::installEditorFactory(EditorFactory* f)
{
    if (!f)
        return;
    EditorFactory*& slot = d->factories[f->name()];
    d->currentFactory = f;
    EditorFactory* old = std::exchange(slot, f);
    if (old && old != f)
        delete old;
}

Editor* Editors::current() const
{
    return d->currentEditor;
}

QList<Editor*> Editors::editors() const
{
    return d->editors();
}

bool Editors::replaceTabs()
{
    return current() ? current()->replaceTabs() : false;
}

int Editors::tabWidthInSpaces()
{
    return current() ? current()->tabWidthInSpaces() : 4;
}

void Editors::setFocus()
{
    if (current())
        current()->setFocus();
}

void Editors::setCurrentEditor(Editor* e)
{
    if (!e || e == d->currentEditor || !d->list.contains(e))
        return;
    d->currentEditor = e;
    // The editor is current: the window follows it (the panels told, the
    // caption, the page shown), from the event loop where it cannot get the
    // memory for that now.
    xqwidgets::nowOrLater(this, [this, shown = QPointer<Editor>(e)] {
        Editor* e = shown;
        if (!e || e != d->currentEditor)
            return;
        Q_EMIT currentChanged(e);
        Q_EMIT editorChanged();
        setCaption();
        // The editor shown takes the keyboard focus, the first one too,
        // which the workspace shows already.
        WidgetStack* ws = Shell::self()->workspace();
        if (ws->visibleWidget() != e)
            ws->raiseWidget(e);
        e->setFocus();
        updateEditActions();
    });
}

void Editors::editorFocusChanged(bool)
{
    if (current() && current()->hasFocus())
        Q_EMIT gotFocus();
}

void Editors::focusChanged(QObject* o)
{
    d->focused = o == this;
    d->focusKnown = true;
    updateEditActions();
}

void Editors::updateEditActions()
{
    // Within a macro (the edits of one command: Return's line break and
    // indentation, say) the history cannot be undone for a moment. The
    // actions follow the state the command ends in, not that moment: each
    // change of an action lays its tool bar and the window out again, twice
    // a key for nothing.
    if (const QtUndoStack* stack = QtUndoManager::manager()->currentStack();
        stack && stack->inMacro())
        return;
    const bool mine = d->focused || !d->focusKnown;
    // A read-only document (bytes the encoding cannot decode) must not
    // change: the commands that would change it are off while it is shown.
    const bool editable = !current() || !current()->isReadOnly();
    const bool canUndo = d->focused && editable && QtUndoManager::manager()->canUndo();
    const bool canRedo = d->focused && editable && QtUndoManager::manager()->canRedo();
    static const char* const changing[] = {"cut",      "paste",         "indent",
                                           "unindent", "complete_next", "complete_prev"};
    for (const char* name : focusBound) {
        Action* a = Actions::action(QLatin1String(name));
        if (!a)
            continue;
        const QByteArray n(name);
        const QByteArray command = n.mid(n.lastIndexOf('/') + 1);
        if (command == "undo")
            a->setEnabled(canUndo);
        else if (command == "redo")
            a->setEnabled(canRedo);
        else if (std::any_of(std::begin(changing), std::end(changing),
                             [&command](const char* c) { return command == c; }))
            a->setEnabled(mine && editable);
        else
            a->setEnabled(mine);
    }
}

void Editors::loadSession()
{
    // The cursors go back once the editors have their size: as the window
    // first shows, when it shows before the event loop runs (the current
    // editor is then placed in the size it shows with, before the window is
    // drawn), else a moment later. Whichever comes first does it, once.
    auto* once = new SessionCursors(this);
    Shell::self()->installEventFilter(once);
    QTimer::singleShot(1, once, [once] { once->restore(); });
}

void Editors::loadSessionFiles()
{
    // Nothing runs this as a command: memory running out here would end
    // the program as it starts. The session comes back whole or not at
    // all: the editors it made go, one it took (the first, untitled one)
    // is untitled and empty again, and the user is told.
    QList<Editor*> had;
    bool known = false;
    Editor* const before = current();
    try {
        had = d->editors();
        known = true;
        OpenFiles::loadFiles();
        // Current before the window shows: its editor is laid out as the
        // window first appears, instead of being switched to, and laid out
        // afresh (a pass over every line of a big file), once the window is
        // on the screen.
        OpenFiles::loadCurrent();
    } catch (const std::bad_alloc&) {
        xqwidgets::tryOrGiveUp([&] {
            for (Editor* e : d->editors()) {
                if (known && !had.contains(e))
                    dropMade(e, before);
            }
            if (before && d->list.contains(before) && !before->filename().isEmpty()) {
                newEditor();
                dropMade(before, current());
            }
        });
        Message::warnLater(
            [] { return tr("Not enough memory: the files of the last session were not opened."); });
    }
}

void Editors::loadSessionCurrent()
{
    // The cursors are put back from a timer: one that cannot get its
    // memory stays where opening put it, as a damaged record leaves it.
    xqwidgets::tryOrGiveUp([&] { OpenFiles::loadCursors(); });
}

void Editors::addCloseButton()
{
    if (d->closeButtonFrame)
        return;
    Shell* shell = Shell::self();
    auto* frame = new QFrame(shell);
    auto* layout = new QHBoxLayout(frame);
    const int m = frame->frameWidth();
    layout->setContentsMargins(m, m, m, m);
    layout->setSpacing(0);
    auto* button = new QToolButton(frame);
    button->setObjectName(QStringLiteral("close"));
    button->setToolTip(tr("Close"));
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(shell->style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, shell));
    button->setFixedSize(16, 14);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, qOverload<>(&Editors::close));
    layout->addWidget(button);
    layout->addSpacing(4);
    frame->setFixedSize(frame->minimumSizeHint());
    // The corner of the menu bar is where Qt 6 keeps a widget after the menus.
    shell->menuBar()->setCornerWidget(frame, Qt::TopRightCorner);
    frame->show();
    d->closeButtonFrame = frame;
}

void Editors::setCaption()
{
    Editor* e = current();
    if (!e)
        return;
    const QString path = e->filename();
    const QString sep = QDir::separator();
    QStringList parts = path.split(sep);
    QString caption;
    if (parts.size() <= 1) {
        caption = path;
    } else {
        const QString name = parts.takeLast();
        QString folder = parts.join(sep) + sep;
        // Only a whole leading home folder becomes "~": /home/al is no
        // prefix of /home/alice/.
        QString home = QDir::homePath();
        if (!home.endsWith(sep))
            home += sep;
        if (folder.startsWith(home))
            folder = QStringLiteral("~") + sep + folder.mid(home.length());
        caption =
            name + QStringLiteral(" : ") + folder + QStringLiteral(" - ") + Settings::appName();
    }
    Shell* shell = Shell::self();
    shell->setWindowTitle(caption);
    shell->statusMessage(QStringLiteral("default"), path);
    editorLineColChanged(e->cursorLine(), e->cursorColumn());
}

void Editors::newEditor()
{
    if (!d->currentFactory) {
        qDebug("no editors selected");
        return;
    }
    WidgetStack* ws = Shell::self()->workspace();
    Editor* before = current();
    // Deleted again when it cannot be taken in for want of memory.
    std::unique_ptr<Editor> made(d->currentFactory->createEditor(ws));
    if (!made)
        return;
    ws->addWidget(made.get());
    d->list.append(made.get());
    Editor* e = made.release();
    d->currentEditor = e;

    // A new editor is made whole or not at all: one that cannot be
    // connected, named in the tabs or made current for want of memory goes
    // again, and the editor before it is current as it was.
    try {
        connect(e, &Editor::filenameChanged, this, &Editors::followFileName);
        // The caption names the current editor's file from the moment it
        // has one.
        connect(e, &Editor::filenameChanged, this, [this, e]() {
            if (e == current())
                setCaption();
        });
        connect(e, &Editor::focusChanged, this, &Editors::editorFocusChanged);
        connect(e, &Editor::closing, this, &Editors::closeEditor);
        connect(e, &Editor::fileLoaded, this, &Editors::fileLoaded);
        connect(e, &Editor::modificationStatusChanged, this, &Editors::modifiedEditor);
        connect(e, &Editor::lineColChanged, this, &Editors::editorLineColChanged);
        connect(e, &Editor::overwriteModeChanged, this, &Editors::editorOverwriteModeChanged);

        updateTabNames();
        d->currentEditor = nullptr;
        setCurrentEditor(e);
        editorFocusChanged(true);
    } catch (const std::bad_alloc&) {
        dropMade(e, before);
        throw;
    }
}

void Editors::open()
{
    if (d->lastOpenSaveDir.isEmpty())
        d->lastOpenSaveDir = QStringLiteral(".");
    // A dialog object rather than the static call, which cannot show the
    // icons of the file types.
    QFileDialog dlg(Shell::self(), tr("Choose files"), d->lastOpenSaveDir,
                    QLatin1String(fileFilters));
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setIconProvider(FileTypeManager::self()->fileIconProvider());
    const QStringList files = runFileDialog(dlg) ? dlg.selectedFiles() : QStringList();
    for (const QString& f : files) {
        FileTypeManager::openFile(f);
        d->lastOpenSaveDir = QFileInfo(f).path();
    }
}

bool Editors::open(const QString& url)
{
    if (url.isEmpty())
        return false;
    // Editors report absolute, clean paths; a name given relative to the
    // working folder must find the editor that already holds the file.
    const QString path = QDir::cleanPath(QFileInfo(url).absoluteFilePath());
    for (Editor* e : d->editors()) {
        if (e->filename() == path) {
            setCurrentEditor(e);
            return true;
        }
    }
    Editor* before = current();
    Editor* target = before;
    // An open that cannot get its memory (std::bad_alloc) opens nothing: an
    // editor made for the file goes again, the one before is current again,
    // and the command tells the user.
    try {
        if (!before || !before->filename().isEmpty() || before->textLength() > 0) {
            const QList<Editor*> had = d->editors();
            try {
                newEditor();
            } catch (const std::bad_alloc&) {
                for (Editor* e : d->editors()) {
                    if (!had.contains(e))
                        dropMade(e, before);
                }
                throw;
            }
            target = current();
            if (target == before)
                return false;
        }
        if (!target)
            return false;
        if (target->open(path)) {
            // Only a file that opened is recorded: a recent entry that no
            // longer opens does not move to the front.
            RecentFiles::self()->addRecent(path);
            return true;
        }
    } catch (const std::bad_alloc&) {
        if (target && target != before)
            dropMade(target, before);
        throw;
    }
    // The editor said why; an editor made for this file goes again, and a
    // reused one keeps its former (empty) name.
    if (target != before) {
        discard(target);
        if (before)
            setCurrentEditor(before);
    }
    return false;
}

void Editors::dropMade(Editor* e, Editor* before)
{
    d->list.removeAll(e);
    if (d->currentEditor == e)
        d->currentEditor = nullptr;
    d->deleting = true;
    delete e;
    d->deleting = false;
    // Telling the rest of the window may not get its memory either: the
    // editor is gone all the same.
    xqwidgets::tryOrGiveUp([&] {
        if (before)
            setCurrentEditor(before);
        Q_EMIT listChanged();
    });
}

Editor* Editors::openEditor(const QString& file)
{
    // A folder or a device is no file to edit.
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile() || !open(info.absoluteFilePath()))
        return nullptr;
    // Only the editor that now holds the file counts; a file that failed to
    // load leaves the current editor as it was.
    Editor* e = current();
    return e && QFileInfo(e->filename()) == info ? e : nullptr;
}

bool Editors::save()
{
    Editor* e = current();
    return e && saveEditor(e);
}

bool Editors::refusedReadOnly(Editor* e)
{
    if (!e->isReadOnly())
        return false;
    Shell::self()->statusMessage(
        QStringLiteral("default"),
        tr("%1 is read-only: not saved").arg(e->hasFileName() ? e->filename() : tr("Untitled")));
    return true;
}

bool Editors::saveEditor(Editor* e)
{
    if (refusedReadOnly(e))
        return false;
    if (e->filename().isEmpty())
        return saveEditorAs(e);
    // Declined: the text stays in the editor, the file as it is.
    if (!d->mayOverwrite(e))
        return false;
    const bool ok = e->save();
    if (!ok)
        Private::saveFailed(e, e->filename());
    Q_EMIT fileSaved();
    return ok;
}

bool Editors::saveAs()
{
    Editor* e = current();
    return e && saveEditorAs(e);
}

bool Editors::saveEditorAs(Editor* e)
{
    // The dialog belongs to the editor shown.
    setCurrentEditor(e);
    if (refusedReadOnly(e))
        return false;
    if (d->lastOpenSaveDir.isEmpty())
        d->lastOpenSaveDir = QStringLiteral(".");
    const QString dir = e->hasFileName() ? QFileInfo(e->filename()).path() : d->lastOpenSaveDir;
    QFileDialog dlg(Shell::self(), tr("Save As"), dir, QLatin1String(saveFilters));
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // The replace question is the manager's own, asked once below.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setIconProvider(FileTypeManager::self()->fileIconProvider());
    if (!runFileDialog(dlg) || dlg.selectedFiles().isEmpty())
        return false;
    QString name = dlg.selectedFiles().constFirst();
    if (name.isEmpty())
        return false;
    const QString ext = Private::filterExtension(dlg.selectedNameFilter());
    if (!ext.isEmpty() && !name.endsWith(ext))
        name += ext;
    // Made before the file is written: after that nothing may fail.
    QString folder = QFileInfo(name).path();
    if (QFileInfo::exists(name)) {
        const int answer = Message::warning(
            tr("Warning"),
            tr("The file\n%1\nalready exists! Would you like to replace it?").arg(name),
            QMessageBox::Yes, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    const bool ok = saveEditorAs(e, name);
    d->lastOpenSaveDir.swap(folder);
    return ok;
}

bool Editors::saveAs(const QString& name)
{
    Editor* e = current();
    return e && saveEditorAs(e, name);
}

bool Editors::saveEditorAs(Editor* e, const QString& name)
{
    if (refusedReadOnly(e))
        return false;
    QString n = name;
    if (n.startsWith(QLatin1String("file:")))
        n = n.mid(5);
    const bool ok = e->saveAs(n);
    if (!ok)
        Private::saveFailed(e, QFileInfo(n).absoluteFilePath());
    // Told after the fact: the file is written or not all the same.
    xqwidgets::tryOrGiveUp([&] { Q_EMIT fileSaved(); });
    return ok;
}

void Editors::saveAll()
{
    // Each file is saved whole or not at all. One that cannot get its
    // memory ends the command; the files saved before it stay saved, and
    // the user is told which they are and which are not.
    std::vector<QString> saved;
    const QList<Editor*> list = d->editors();
    qsizetype at = 0;
    try {
        // The room for every name at once: noting a saved file never fails.
        saved.reserve(size_t(list.size()));
        for (; at < list.size(); ++at) {
            Editor* e = list.at(at);
            if (!e->isModified())
                continue;
            if (e->filename().isEmpty()) {
                setCurrentEditor(e);
                saveEditorAs(e);
            } else if (d->mayOverwrite(e) && !e->save()) {
                Private::saveFailed(e, e->filename());
            }
            if (!e->isModified())
                saved.push_back(e->filename());
        }
    } catch (const std::bad_alloc&) {
        if (saved.empty())
            throw;
        // Some files are saved: no longer "not completed".
        Message::warnLater([&] {
            QStringList notSaved;
            for (; at < list.size(); ++at) {
                if (list.at(at)->isModified())
                    notSaved << (list.at(at)->filename().isEmpty() ? tr("Untitled")
                                                                   : list.at(at)->filename());
            }
            QStringList done;
            for (const QString& f : saved)
                done << f;
            return tr("Not enough memory: Save All stopped. Saved:\n%1\nNot saved:\n%2")
                .arg(done.join(QLatin1Char('\n')), notSaved.join(QLatin1Char('\n')));
        });
    }
}

void Editors::close()
{
    close(current());
}

bool Editors::close(Editor* e)
{
    if (!e || !d->list.contains(e))
        return false;
    Editor* formerCurrent = current();
    bool saved = false;
    if (e->isModified()) {
        // The question and the save are about `e`, which is shown while asked.
        setCurrentEditor(e);
        const int answer = Message::warning(
            tr("Warning"),
            tr("The current document has been modified.\nWould you like to save it?"),
            QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel);
        // A save that failed or whose dialog was cancelled keeps the editor.
        if (answer == QMessageBox::Cancel || answer == 0 ||
            (answer == QMessageBox::Yes && !saveEditor(e))) {
            setCurrentEditor(formerCurrent);
            return false;
        }
        saved = answer == QMessageBox::Yes;
    }
    // The editor current after the close is chosen, and made current,
    // before `e` goes: once it is deleted nothing may fail.
    try {
        QList<Editor*> rest = d->editors();
        int index = int(rest.indexOf(e));
        if (index > 0)
            --index;
        rest.removeAll(e);
        Editor* next = nullptr;
        if (formerCurrent && formerCurrent != e && rest.contains(formerCurrent))
            next = formerCurrent;
        else if (!rest.isEmpty())
            next = index > 0 && index < rest.size() ? rest.at(index) : rest.first();
        if (next)
            setCurrentEditor(next);
        discard(e);
    } catch (const std::bad_alloc&) {
        // Refused whole: the editor that was current is current again. A
        // file saved on the way stays saved, and the user is told so.
        backTo(formerCurrent);
        if (!saved)
            throw;
        Message::warnLater([e] {
            return tr("Not enough memory: %1 was saved, but its editor could not be closed.")
                .arg(e->filename());
        });
        return false;
    }
    return true;
}

void Editors::backTo(Editor* e)
{
    if (!e || !d->list.contains(e))
        return;
    d->currentEditor = nullptr;
    try {
        setCurrentEditor(e);
    } catch (const std::bad_alloc&) {
        d->currentEditor = e;
    }
}

void Editors::discard(Editor* e)
{
    const qsizetype at = d->list.indexOf(e);
    if (at < 0)
        return;
    Editor* const wasCurrent = d->currentEditor;
    d->list.removeAt(at);
    if (d->currentEditor == e)
        d->currentEditor = nullptr;
    // The window is told first: an editor that cannot be taken out of the
    // tabs (or a last one not replaced) for want of memory stays, in its
    // place.
    try {
        if (d->editors().isEmpty())
            newEditor();
        else
            Q_EMIT listChanged();
    } catch (const std::bad_alloc&) {
        d->list.insert(at, e);
        d->currentEditor = wasCurrent;
        xqwidgets::tryOrGiveUp([&] { Q_EMIT listChanged(); });
        throw;
    }
    d->deleting = true;
    delete e;
    d->deleting = false;
}

void Editors::closeEditor()
{
    if (auto* e = qobject_cast<Editor*>(sender()))
        close(e);
}

bool Editors::closeAll()
{
    QStringList files;
    QStringList poses;
    for (Editor* e : d->editors()) {
        if (e->isModified()) {
            setCurrentEditor(e);
            const int answer =
                Message::warning(tr("Warning"),
                                 tr("The file\n%1\nhas been modified.\nWould you like to save it?")
                                     .arg(e->filename()),
                                 QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel);
            // Leaving the program with text that did not reach its file is
            // no option: a failed or cancelled save cancels the exit.
            if (answer == QMessageBox::Cancel || answer == 0 ||
                (answer == QMessageBox::Yes && !saveEditor(e)))
                return false;
        }
        files.append(e->filename());
        poses.append(QString::number(e->cursorLine()) + QLatin1Char(':') +
                     QString::number(e->cursorColumn()));
    }
    // The record of the session is written whole before the first editor
    // goes: one that cannot get its memory leaves the former record and
    // every editor, and the exit does not happen.
    const QList<Editor*> list = d->editors();
    Settings::write({{QStringLiteral("/editors/openedFiles"), files},
                     {QStringLiteral("/editors/openedFilePoses"), poses},
                     {QStringLiteral("/editors/openedCurrent"),
                      current() ? current()->filename() : QString()}});

    // The list and the current editor forget every editor before the first
    // one goes, so nothing can reach a deleted editor through the manager.
    d->list.clear();
    d->currentEditor = nullptr;
    d->deleting = true;
    qDeleteAll(list);
    d->deleting = false;
    // Told after the fact: the editors are gone, and the exit goes on.
    xqwidgets::tryOrGiveUp([&] { Q_EMIT listChanged(); });
    return true;
}

void Editors::undo()
{
    if (current())
        current()->undo();
}

void Editors::redo()
{
    if (current())
        current()->redo();
}

void Editors::cut()
{
    if (current())
        current()->cut();
}

void Editors::copy()
{
    if (current())
        current()->copy();
}

void Editors::paste()
{
    if (current())
        current()->paste();
}

bool Editors::find(const QString& text, bool caseSensitive, bool wholeWord, bool fromCursor,
                   bool inSelection)
{
    return current() && current()->find(text, caseSensitive, wholeWord, fromCursor, inSelection);
}

bool Editors::findRegexp(const QString& pattern, bool caseSensitive, bool wildcard, bool fromCursor)
{
    return current() && current()->findRegexp(pattern, caseSensitive, wildcard, fromCursor);
}

void Editors::replaceFound(const QString& text)
{
    if (current())
        current()->replaceFound(text);
}

void Editors::setWrap(bool b)
{
    if (current())
        current()->setWrap(b);
}

bool Editors::getWrap()
{
    return current() && current()->getWrap();
}

void Editors::selectAll()
{
    if (current())
        current()->selectAll();
}

void Editors::indent()
{
    if (current())
        current()->indent();
}

void Editors::unindent()
{
    if (current())
        current()->unindent();
}

void Editors::completeWordNext()
{
    if (current())
        current()->completeWordNext();
}

void Editors::completeWordPrev()
{
    if (current())
        current()->completeWordPrev();
}

void Editors::nextEditor()
{
    const QList<Editor*> list = d->editors();
    const int i = list.indexOf(current());
    if (i < 0)
        return;
    setCurrentEditor(i + 1 < list.size() ? list.at(i + 1) : list.first());
}

void Editors::prevEditor()
{
    const QList<Editor*> list = d->editors();
    const int i = list.indexOf(current());
    if (i < 0)
        return;
    setCurrentEditor(i > 0 ? list.at(i - 1) : list.last());
}

void Editors::changeEditorsOrder(Editor* ed1, Editor* ed2)
{
    static bool busy = false;
    if (busy)
        return;
    const int i = d->list.indexOf(ed1);
    const int j = d->list.indexOf(ed2);
    if (!ed1 || !ed2 || i < 0 || j < 0)
        return;
    d->list.swapItemsAt(i, j);
    busy = true;
    Q_EMIT listChanged();
    busy = false;
}

void Editors::configure()
{
    if (current())
        current()->configure();
}

void Editors::configureHighlighting()
{
    if (current())
        current()->configureHighlighting();
}

void Editors::toEditor() {}

void Editors::toEditor(bool) {}

void Editors::updateEditorsPopup()
{
    if (!d->editorsPopup)
        return;
    d->editorsPopup->clear();
    const QList<Editor*> list = d->editors();
    for (int i = 0; i < list.size(); ++i) {
        Editor* e = list.at(i);
        const QString name = e->filename().isEmpty() ? tr("Untitled") : e->filename();
        QAction* item = d->editorsPopup->addAction(name);
        connect(item, &QAction::triggered, this, [this, i]() { editorsPopupActivated(i); });
    }
}

void Editors::editorsPopupActivated(int id)
{
    const QList<Editor*> list = d->editors();
    if (id >= 0 && id < list.size())
        setCurrentEditor(list.at(id));
}

void Editors::editorLineColChanged(int line, int col)
{
    Shell::self()->statusMessage(QStringLiteral("line"), QString::number(line));
    Shell::self()->statusMessage(QStringLiteral("col"), QString::number(col));
}

void Editors::editorOverwriteModeChanged(bool overwrite)
{
    Shell::self()->statusMessage(QStringLiteral("insowr"),
                                 overwrite ? QStringLiteral("OWR") : QStringLiteral("INS"));
}

void Editors::updateTabNames()
{
    Q_EMIT listChanged();
    for (Editor* e : d->editors()) {
        const QString path = e->filename();
        const QString shortName = path.isEmpty() ? tr("Untitled") : Private::subName(path, 1);
        setCaption();
        e->setWindowTitle(shortName);
        e->setWindowIcon(FileTypeManager::self()->findType(shortName)->pixmap());
    }
}

void Editors::followFileName()
{
    xqwidgets::nowOrLater(this, [this] { updateTabNames(); });
}

void Editors::showEditorsPopupMenu()
{
    Action* a = Actions::action(QStringLiteral("Editors/toEditor"));
    if (a && !a->toolbuttons.isEmpty())
        a->toolbuttons.first()->showMenu();
}

void Editors::workspaceWidgetRaised(QWidget* w)
{
    if (d->deleting)
        return;
    if (!w)
        w = Shell::self()->workspace()->visibleWidget();
    if (auto* e = qobject_cast<Editor*>(w))
        setCurrentEditor(e);
}

void Editors::modifiedEditor(bool b)
{
    if (auto* e = qobject_cast<Editor*>(sender()))
        Q_EMIT editorModified(e, b);
}

void Editors::wrap()
{
    if (current())
        current()->setWrap(!current()->getWrap());
}

} // namespace vexa
