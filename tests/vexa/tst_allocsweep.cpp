// Allocation failures in the user commands listed here, each allocation of
// each command made to fail once. Each command runs again and again from
// the same state, the k-th allocation of the GUI thread failing
// (failingalloc.h), for k = 1, 2, ... until it runs through without
// reaching a k-th: every point up to kEveryPoint, then every kStride-th (a
// command may set its own two). The file is built twice, each build
// sweeping one area, so that the two run side by side; an area's failure
// points may be shared further between runs side by side (VEXA_SWEEP_PART,
// below), as CTest does with the window's.
//
// tst_vexa_allocsweep (VEXA_SWEEP_EDITING), the edits and the editor's
// view, each edit also undone and redone, and made from a history with a
// step to undo and one to redo:
//
// - typing a character into a narrow line, a wide line and a line of 4,096
//   characters; Return; paste of several lines, also in overwrite mode, and
//   of a block over a block selection; delete of a box over wide
//   characters; cut; delete of a selection; indent; unindent; word
//   completion (Ctrl+N), and the other way;
// - Replace All, plain and of an expression, with a replacement that holds
//   line breaks too, and of an expression with empty matches; Replace All
//   over 5,000 lines, each broken in two; typing and Replace All of an
//   expression after an Undo;
// - Replace with a question at each match, answered one by one and with
//   All, plain and of an expression;
// - go to line; folding a selection in the folding margin, and unfolding;
// - a new text's first paint and its idle colouring.
//
// tst_vexa_allocsweep_window, the window's commands:
//
// - open of a small file beside typing, of a line of 4,097 characters and
//   of one of 5 MB; save; Save As; save of the project;
// - the file explorer's paste of two files cut in another folder, its New
//   Folder, its Delete of a file, and its Cut and Copy into a buffer that
//   holds one of the files already;
// - the session written when the window closes (the open files, their
//   carets and the current one), and the one restored at start;
// - Find in a long line; search in files; the tags panel's refresh, and its
//   merge of a tree of 3,000 tags over many turns of the event loop;
// - starting make;
// - the project's New (with a project open), Options, Add files, Add files
//   to a folder (copied in from outside), Add folder, New Folder, Remove
//   from project of a file and of a folder, Open and Delete the file; the
//   file explorer's Clear buffer; adding a bookmark and managing them;
//   Configure scripts; starting run;
// - what the window keeps beside the texts: copy, select all, word wrap,
//   the previous and next editor, tag and Find Next, opening a tag; the
//   panels raised, shown and hidden; the explorer's open, back, forward, up
//   a level, first and last entry, orders and looks; the tags' orders; a
//   style.
//
// Every command of the actions table has a row here, or a reason in its
// place that reasonsHold() checks (kCommandTable, checked by
// commandTable()).
//
// After each run:
//
// - nothing escaped the command: in the program an exception out of an
//   event handler or a slot ends it;
// - what the command works on is exactly as before it or exactly as after
//   it: for an edit the text, the undo history, the modified flag and the
//   caret, and the history, undone and redone whole, gives back the texts
//   it should;
// - for an edit, one Undo and one Redo from there give the texts they
//   give from the state before the command, or after it, whichever it is
//   in: a refused change leaves the history as it was, the steps to redo
//   too;
// - the user was told of a failure exactly when the command was not made.
//
// The commands run in the real main window with the real editors, as the
// user gives them (keys to the window, clicks, the menu commands), and what
// the user is told is the message boxes they show. Colouring (a paint, idle
// time) may leave the rest of a line plain and says nothing; a search in
// files that stops keeps the rows it found and says below them that it
// stopped; a merge of tags that stops leaves the rows it reached, says so,
// and the next refresh shows the whole tree; a question answered is a
// change of its own, so Replace with a question that stops keeps the
// replacements of the answers before. Each command's failure points are
// printed as "<command>: <n> allocations".
//
// Only the GUI thread's allocations fail: the work of other threads has no
// fixed order. Key and mouse commands count from the first event their
// widget receives, so that the allocations of Qt's own input layer, before
// the program sees the event, are left out.

#include "ctags/fakeparser.h"
#include "ctags/treedump.h"
#include "editors/editorstest.h"
#include "factwait.h"

#include "vexa/actions.h"
#include "vexa/bookmarks/bookmarks.h"
#include "vexa/bookmarks/bookmarksdialog.h"
#include "vexa/ctags/tagspanel.h"
#include "vexa/ctags/tagspanel_p.h"
#include "vexa/ctags/tagsview.h"
#include "vexa/editors/editorstab.h"
#include "vexa/editors/hloptions.h"
#include "vexa/editors/xqeditor/xqeditor.h"
#include "vexa/explorer/explorerpanel.h"
#include "vexa/explorer/fileslist.h"
#include "vexa/filetype.h"
#include "vexa/messages/messageitem.h"
#include "vexa/messages/messageoutput.h"
#include "vexa/project/addfilesdialog.h"
#include "vexa/project/newprojectwizard.h"
#include "vexa/project/project.h"
#include "vexa/recentfiles.h"
#include "vexa/runmake.h"
#include "vexa/search/filesearch.h"
#include "vexa/search/searchdialogs.h"
#include "vexa/search/searchinfiles.h"
#include "vexa/search/searchmanager.h"
#include "vexa/settings.h"
#include "vexa/widgets/domlistview.h"
#include "vexa/widgets/widgetstack.h"
#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/slicescheduler.h"
#include "xqwidgets/xqeditor/editorcursor.h"
#include "xqwidgets/xqeditor/editormargins.h"
#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/highlight_p.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textfolding.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"

#include "failingalloc.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyleHints>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <set>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace vexa;
using namespace xqwidgets;

namespace
{

// Every failure point up to this one is tried, then every kStride-th: a
// command of more allocations (opening a file beside another, which makes
// an editor, some 5,000) is tried at all of its first ones and evenly
// beyond.
constexpr long kEveryPoint = 2000;
constexpr long kStride = 10;

// Where the sweep stands, for a run that ends the process.
char g_where[256] = "";

void sayWhereAndDie(int sig)
{
    static const char head[] = "\nThe process ended during the sweep at: ";
    (void)!::write(2, head, sizeof head - 1);
    (void)!::write(2, g_where, std::strlen(g_where));
    (void)!::write(2, "\n", 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Counts the allocations of the events `target` receives (of the types
// given) while a run is armed, and keeps what escapes an event handler:
// in the program it would leave the event loop and end the program.
class SweepApplication : public QApplication
{
public:
    using QApplication::QApplication;

    QObject* target = nullptr;
    QSet<QEvent::Type> types;
    bool escaped = false;

    bool notify(QObject* receiver, QEvent* e) override
    {
        const bool counted =
            target && receiver == target && types.contains(e->type()) && !failingalloc::counting();
        if (counted)
            failingalloc::setCounting(true);
        bool result = true;
        try {
            result = QApplication::notify(receiver, e);
        } catch (...) {
            escaped = true;
        }
        if (counted)
            failingalloc::setCounting(false);
        return result;
    }
};

SweepApplication* sweepApp()
{
    return static_cast<SweepApplication*>(QCoreApplication::instance());
}

// The test's own work inside a command (a dialog filled in, a box read)
// makes no failure point.
struct Paused {
    const bool was = failingalloc::counting();
    Paused() { failingalloc::setCounting(false); }
    ~Paused() { failingalloc::setCounting(was); }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;
};

// The attributes of each line coloured, one byte a character (a line not
// coloured yet: empty).
// How many lines hold colours, before the text's state: what a colouring
// command changes, which the state of an edit leaves out.
QString colouredState(const TextDocument* doc, const QString& docState)
{
    int coloured = 0;
    for (int i = 0; i <= doc->lastLine(); ++i)
        coloured += doc->lineOf(i)->isHighlighted();
    return QStringLiteral("%1 lines coloured|").arg(coloured) + docState;
}

// The text's state in colouredState()'s.
QString textStateOf(const QString& colouredState)
{
    return colouredState.mid(colouredState.indexOf(QLatin1Char('|')) + 1);
}

QList<QByteArray> coloursOf(const TextDocument* doc)
{
    QList<QByteArray> colours;
    for (int i = 0; i <= doc->lastLine(); ++i) {
        const TextLine* l = doc->lineOf(i);
        QByteArray a;
        if (l->isHighlighted()) {
            for (uint c = 0; c < uint(l->size()); ++c)
                a.append(char(l->attribute(c)));
        }
        colours << a;
    }
    return colours;
}

// Every line coloured is coloured as in `reference` up to some column and
// plain from there on; empty when so.
QString colouredOrPlain(const QList<QByteArray>& now, const QList<QByteArray>& reference)
{
    for (int i = 0; i < now.size(); ++i) {
        const QByteArray& a = now.at(i);
        const QByteArray& r = reference.value(i);
        qsizetype c = 0;
        while (c < a.size() && c < r.size() && a.at(c) == r.at(c))
            ++c;
        for (qsizetype p = c; p < a.size(); ++p) {
            if (a.at(p) != 0)
                return QStringLiteral("line %1 is coloured otherwise than it should be from column "
                                      "%2 on, and not plain")
                    .arg(i)
                    .arg(c);
        }
    }
    return QString();
}

// One user command: the state it starts from (made anew before each run),
// the command itself, what it works on, whether the user was told of a
// failure, and checks of its own after a run that failed (empty when all
// is well).
struct Command {
    QString name;
    std::function<void()> setUp;
    std::function<void()> run;
    std::function<QString()> state;
    std::function<bool()> told;
    std::function<QString()> check;
    // Judges a run in place of the before-or-after rule; empty when well.
    std::function<QString(const QString& before, const QString& after)> judge;
    // What one Undo and one Redo give from the present state, put back
    // after; empty when the command leaves them out.
    std::function<QString()> history;
    // The command run through its action, where `run` goes round it (a
    // dialog of Qt's): what a command that runs the same slot is held to.
    std::function<void()> viaAction;
    // The command makes no allocation that the sweep's allocator counts
    // (what it changes is the state of Qt's widgets, whose allocations are
    // Qt's own): nothing here can fail, and the row checks that it stays so.
    bool allocatesNothing = false;
    // Up to which failure point each is tried, and every how many past it:
    // a command of thousands of allocations that repeat a pattern (a merge
    // of thousands of tags, an item each) is tried evenly over all of them
    // in a time CI can give.
    long everyPoint = kEveryPoint;
    long stride = kStride;
};

// Runs `c` once with its k-th allocation failing (none for k = 0); true
// when it reached the k-th.
// The share of each row's failure points this run makes to fail:
// VEXA_SWEEP_PART=<number>/<of> takes the points number, number + of,
// number + 2 of, ... of each row's sequence (counted from 1), so that `of`
// runs side by side sweep every point of an area between them, each in
// about 1/of of the time, however unevenly the cost is spread over the rows
// (one row of the window's takes a fifth of its area). CTest runs the
// window's area so. Unset, all points.
struct SweepPart {
    int number = 1;
    int of = 1;
    bool valid = true;
};

SweepPart sweepPart()
{
    const QString given = qEnvironmentVariable("VEXA_SWEEP_PART");
    if (given.isEmpty())
        return {};
    const QStringList parts = given.split(QLatin1Char('/'));
    SweepPart part;
    bool numberOk = false;
    bool ofOk = false;
    if (parts.size() == 2) {
        part.number = parts.at(0).toInt(&numberOk);
        part.of = parts.at(1).toInt(&ofOk);
    }
    part.valid = numberOk && ofOk && part.of >= 1 && part.number >= 1 && part.number <= part.of;
    return part.valid ? part : SweepPart{1, 1, false};
}

bool runArmed(const Command& c, long k, bool* escaped, long* counted = nullptr)
{
    SweepApplication* app = sweepApp();
    app->escaped = false;
    failingalloc::arm(k);
    try {
        c.run();
    } catch (...) {
        app->escaped = true;
    }
    const long n = failingalloc::disarm();
    if (counted)
        *counted = n;
    app->target = nullptr;
    *escaped = app->escaped;
    // What the command queued for later (the box that says an edit was
    // refused comes once the command has returned).
    QCoreApplication::processEvents();
    return failingalloc::failed();
}

// Every command of the actions table: the sweep's row that runs it (in the
// executable of its area), or a reason in place of a row that a check
// holds (reasonsHold()): the command runs the slot of another command,
// which has a row, and ends as that one does from the same state; or the
// command changes nothing the program keeps (keptState()). A command that
// changes any of that has a row. commandTable() fails on a command missing
// here, on a row that does not exist and on a name that is no longer a
// command. A "*" in a name stands for any characters; its row runs one of
// the commands it names (the styles: one slot, each with a style of its
// own).
enum class Swept { Editing, Window, SameSlot, Unchanged };
struct TableEntry {
    const char* action;
    Swept swept;
    // The row; for SameSlot the command whose slot it runs; for Unchanged
    // what it does instead.
    const char* rowOrReason;
};
constexpr TableEntry kCommandTable[] = {
    // Editing.
    {"Editors/undo", Swept::Editing, "type a character, narrow line, undone"},
    {"Editors/redo", Swept::Editing, "type a character, narrow line, redone"},
    {"Editors/cut", Swept::Editing, "cut"},
    {"Editors/paste", Swept::Editing, "paste of several lines"},
    {"Editors/indent", Swept::Editing, "indent"},
    {"Editors/unindent", Swept::Editing, "unindent"},
    {"Editors/complete_next", Swept::Editing, "word completion"},
    {"Editors/complete_prev", Swept::Editing, "word completion, the other way"},
    {"Editors/toolbar/undo", Swept::SameSlot, "Editors/undo"},
    {"Editors/toolbar/redo", Swept::SameSlot, "Editors/redo"},
    {"Editors/toolbar/cut", Swept::SameSlot, "Editors/cut"},
    {"Editors/toolbar/paste", Swept::SameSlot, "Editors/paste"},
    {"Editors/copy", Swept::Window, "copy"},
    {"Editors/toolbar/copy", Swept::SameSlot, "Editors/copy"},
    {"Editors/selectAll", Swept::Window, "select all"},
    {"Editors/wrap", Swept::Window, "word wrap"},
    {"Search/Replace", Swept::Editing, "Replace All"},
    {"Search/goToLine", Swept::Editing, "go to line"},
    // Files and editors.
    {"Editors/new", Swept::Window, "New"},
    {"Editors/toolbar/new", Swept::SameSlot, "Editors/new"},
    {"Editors/open", Swept::Window, "open small.txt"},
    {"Editors/toolbar/open", Swept::SameSlot, "Editors/open"},
    {"Editors/save", Swept::Window, "save"},
    {"Editors/toolbar/save", Swept::SameSlot, "Editors/save"},
    {"Editors/saveAs", Swept::Window, "Save As"},
    {"Editors/saveAll", Swept::Window, "Save All"},
    {"Editors/close", Swept::Window, "Close"},
    {"Editors/prev", Swept::Window, "previous editor"},
    {"Editors/next", Swept::Window, "next editor"},
    {"Editors/toEditor", Swept::Unchanged,
     "its slot does nothing; the button's menu raises editors"},
    {"Editors/focus", Swept::Unchanged, "gives the current editor the keyboard focus"},
    {"Editors/prevFunction", Swept::Window, "previous tag"},
    {"Editors/nextFunction", Swept::Window, "next tag"},
    {"Shell/exit", Swept::Window, "the session written when the window closes"},
    // Search, run and make.
    {"Search/Find", Swept::Window, "Find in a long line"},
    {"Search/toolbar/Find", Swept::SameSlot, "Search/Find"},
    {"Search/FindNext", Swept::Window, "Find Next"},
    {"Search/toolbar/FindNext", Swept::SameSlot, "Search/FindNext"},
    {"Search/FindInFiles", Swept::Window, "search in files"},
    {"Search/toolbar/FindInFiles", Swept::SameSlot, "Search/FindInFiles"},
    {"RunMake/make", Swept::Window, "starting make"},
    {"RunMake/run", Swept::Window, "starting run"},
    {"RunMake/configure", Swept::Window, "Configure scripts"},
    // Projects.
    {"Project/create", Swept::Window, "Project New"},
    {"Project/open", Swept::Window, "Project Open"},
    {"Project/save", Swept::Window, "save of the project"},
    {"Project/close", Swept::Window, "Project close"},
    {"Project/options", Swept::Window, "Project Options"},
    {"Project/addfiles", Swept::Window, "Project Add Files"},
    {"Project/addfilesto", Swept::Window, "Project Add Files to a folder"},
    {"Project/addfolder", Swept::Window, "Project Add Folder"},
    {"Project/addfolderto", Swept::Window, "Project New Folder"},
    {"Project/context/removefile", Swept::Window, "Project remove a file"},
    {"Project/context/removefolder", Swept::Window, "Project remove a folder"},
    {"Project/context/deletefile", Swept::Window, "Project delete a file"},
    {"Project/context/openfile", Swept::Window, "Project open a file"},
    {"Project/focus", Swept::Window, "raise the project panel"},
    {"leftDock/project", Swept::SameSlot, "Project/focus"},
    // The file explorer and its bookmarks.
    {"ExplorerPanel/action/NewFolder", Swept::Window, "explorer new folder"},
    {"ExplorerPanel/action/delete", Swept::Window, "explorer delete"},
    {"ExplorerPanel/action/paste", Swept::Window, "explorer paste"},
    {"ExplorerPanel/action/cut", Swept::Window, "explorer cut"},
    {"ExplorerPanel/action/copy", Swept::Window, "explorer copy"},
    {"ExplorerPanel/clearBuffer", Swept::Window, "explorer clear buffer"},
    {"ExplorerPanel/action/open", Swept::Window, "explorer open a file"},
    {"ExplorerPanel/bookmarks/add", Swept::Window, "add a bookmark"},
    {"ExplorerPanel/bookmarks/manage", Swept::Window, "manage bookmarks"},
    {"ExplorerPanel/bookmarks/showMenu", Swept::Unchanged, "shows the bookmarks' menu"},
    {"ExplorerPanel/navigation/back", Swept::Window, "explorer back"},
    {"ExplorerPanel/navigation/forward", Swept::Window, "explorer forward"},
    {"ExplorerPanel/navigation/cdup", Swept::Window, "explorer up a level"},
    {"ExplorerPanel/navigation/tofirst", Swept::Window, "explorer to the first entry"},
    {"ExplorerPanel/navigation/tolast", Swept::Window, "explorer to the last entry"},
    {"ExplorerPanel/sort/name", Swept::Window, "explorer sorted by name"},
    {"ExplorerPanel/sort/date", Swept::Window, "explorer sorted by date"},
    {"ExplorerPanel/sort/size", Swept::Window, "explorer sorted by size"},
    {"ExplorerPanel/viewMode/list", Swept::Window, "explorer list view"},
    {"ExplorerPanel/viewMode/detailed", Swept::Window, "explorer detailed view"},
    {"ExplorerPanel/focus", Swept::Window, "raise the explorer"},
    {"leftDock/files", Swept::SameSlot, "ExplorerPanel/focus"},
    // The tags, the panels, the look.
    {"leftDock/classes", Swept::Window, "raise the tags panel"},
    {"Classes/context/open", Swept::Window, "open a tag"},
    {"Classes/context/class/sortByName", Swept::Window, "tags sorted by name"},
    {"Classes/context/class/sortByLineNumber", Swept::Window, "tags sorted by line number"},
    {"Classes/context/function/sortByName", Swept::SameSlot, "Classes/context/class/sortByName"},
    {"Classes/context/function/sortByLineNumber", Swept::SameSlot,
     "Classes/context/class/sortByLineNumber"},
    {"ClassesAll/context/function/sortByName", Swept::Window, "all tags sorted by name"},
    {"ClassesAll/context/function/sortByLineNumber", Swept::Window,
     "all tags sorted by line number"},
    {"bottomDock/messages", Swept::Unchanged,
     "raises the messages panel, which is the one page of its dock and always raised"},
    {"Shell/showHideLeftPanel", Swept::Window, "hide the left panel"},
    {"Shell/showHideBottomPanel", Swept::Window, "show the bottom panel"},
    {"StylesMenu/*", Swept::Window, "another style"},
    {"Editors/configure", Swept::Window, "Configure editor"},
    {"Editors/configure_hl", Swept::Window, "Configure highlighting"},
};

const TableEntry* entryOf(const char* action)
{
    for (const TableEntry& e : kCommandTable)
        if (qstrcmp(e.action, action) == 0)
            return &e;
    return nullptr;
}

// Where `now` first differs from `want`: a stretch of each around it.
QString whereDiffers(const QString& want, const QString& now)
{
    qsizetype at = 0;
    while (at < want.size() && at < now.size() && want.at(at) == now.at(at))
        ++at;
    const qsizetype from = qMax<qsizetype>(0, at - 60);
    return QStringLiteral("from character %1:\n    want ...%2\n    got  ...%3")
        .arg(at)
        .arg(want.mid(from, 160), now.mid(from, 160));
}

// Whether `name` matches `pattern`, where "*" stands for any characters.
bool matchesEntry(const QString& name, const char* pattern)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QLatin1String(pattern))
            .replace(QStringLiteral("\\*"), QStringLiteral(".*"))));
    return re.match(name).hasMatch();
}

} // namespace

class TestAllocSweep : public QObject
{
    Q_OBJECT

    Shell* shell = nullptr;
    QTemporaryDir dir;
    // The editor of the editing commands, the one the window shows (made
    // anew after the session row closed every editor).
    QPointer<XQEditor> xq;
    TextEditor* ed = nullptr;
    QString base; // the text the history starts from
    // The message boxes shown since setUp: all, and those about memory.
    QStringList boxes;
    int memoryBoxes = 0;
    QList<Command> commands;
    // Colour the texts of the colouring commands whole, before the sweep.
    QList<std::function<void()>> referenceColours;
    // The tags panel's parser, which runs nothing.
    fakeparser::FakeParser* fake = nullptr;
    fakeparser::FakeParser* parser() const { return fake; }

    TextDocument* doc() const { return ed->document(); }
    QtUndoStack* stack() const { return doc()->undoStack(); }
    QString path(const QString& name) const { return dir.filePath(name); }

    // The editor holds `text`, unmodified and without history, the caret
    // at (line, col) and the selection, if any, up to (toLine, toCol).
    void load(const QString& text, int line = 0, int col = 0, int toLine = -1, int toCol = -1)
    {
        if (!xq) {
            Editors::self()->newEditor();
            xq = qobject_cast<XQEditor*>(Editors::self()->current());
            ed = xq->textEditor();
        }
        if (Project::self()->hasProject())
            Project::self()->close();
        closeOthers();
        // The modes a command may have set go back to the plain ones.
        ed->manager()->setOverwriteMode(false);
        ed->manager()->setVerticalSelection(false);
        doc()->folding()->clearAllFolds();
        xq->setFileName(QString());
        doc()->loadText(text);
        base = ed->text();
        ed->view()->setCursorPosition(line, col, false);
        if (toLine >= 0)
            ed->view()->setCursorPosition(toLine, toCol, true);
        QCoreApplication::processEvents();
        clearBoxes();
    }
    // Only the editor of the editing commands stays open, and current.
    void closeOthers()
    {
        for (Editor* e : Editors::self()->editors()) {
            if (e == xq)
                continue;
            // Its typing is dropped: closed modified it would be asked
            // about, and the answer given (the first button) saves it into
            // the file the next run starts from.
            if (auto* x = qobject_cast<XQEditor*>(e))
                x->textEditor()->setModified(false);
            Editors::self()->close(e);
        }
        Editors::self()->setCurrentEditor(xq);
        ed->view()->setFocus();
    }
    void clearBoxes()
    {
        boxes.clear();
        memoryBoxes = 0;
        answer = QMessageBox::NoButton;
    }
    // The button a question is answered with when it has it (set after
    // clearBoxes()); else its first one.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // The window's commands, as their keys or menu items run them; found
    // before the sweep, so that finding them is not part of a command.
    QHash<QByteArray, QAction*> actions;
    // While set, the command `standIn.first` is triggered as
    // `standIn.second` (reasonsHold()), counted in `standInsRun`.
    std::pair<QByteArray, QByteArray> standIn;
    mutable int standInsRun = 0;
    void trigger(const char* name) const
    {
        QByteArray key = QByteArray::fromRawData(name, qstrlen(name));
        if (!standIn.first.isEmpty() && key == standIn.first) {
            key = standIn.second;
            ++standInsRun;
        }
        actions.value(key)->trigger();
    }
    // Keys as the window's platform sends them, to the focus widget (the
    // view); counted from the first event the view receives.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        SweepApplication* app = sweepApp();
        const bool counting = failingalloc::counting();
        failingalloc::setCounting(false);
        app->target = counting ? ed->view() : nullptr;
        app->types = {QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease};
        QTest::keyClick(shell->windowHandle(), Qt::Key(k), mods);
        app->target = nullptr;
        failingalloc::setCounting(counting);
    }

    // The document as the user knows it: text, history, flags, caret.
    QString docState() const
    {
        const EditorCursor* c = ed->view()->cursor();
        const QRect sel = ed->view()->selection();
        return QStringLiteral("caret %1,%2|selection %3,%4-%5,%6|")
                   .arg(c->line())
                   .arg(c->column())
                   .arg(sel.top())
                   .arg(sel.left())
                   .arg(sel.bottom())
                   .arg(sel.right()) +
               editState();
    }
    // The same without the caret: the text, its history and its flags.
    QString editState() const
    {
        return QStringLiteral("%1|%2|%3|clean %4|modified %5|%6")
            .arg(stack()->undoList().join(QLatin1Char('/')),
                 stack()->redoList().join(QLatin1Char('/')))
            .arg(stack()->inMacro() ? QStringLiteral("in macro") : QString())
            .arg(stack()->isClean())
            .arg(doc()->isModified())
            .arg(ed->text());
    }
    // The history undone whole gives back `base`, and redone whole the
    // text it started from.
    QString historyWhole(const QString& base) const
    {
        const QString now = ed->text();
        const int undos = int(stack()->undoList().size());
        stack()->undo(undos);
        if (ed->text() != base)
            return QStringLiteral("the history undone whole does not give the text back");
        stack()->redo(undos);
        if (ed->text() != now)
            return QStringLiteral("the history redone does not give the text back");
        return QString();
    }

    // Whether the history can be undone and redone, and the text one Undo
    // and one Redo give, from here; the state is put back after each. (The
    // actions may keep their old state after a failure until the next
    // change: the history is what holds.)
    QString undoRedoTexts() const
    {
        QString result = QStringLiteral("Undo ");
        if (stack()->canUndo()) {
            stack()->undo();
            result += QStringLiteral("gives ") + ed->text();
            stack()->redo();
        } else {
            result += QStringLiteral("off");
        }
        result += QStringLiteral("|Redo ");
        if (stack()->canRedo()) {
            stack()->redo();
            result += QStringLiteral("gives ") + ed->text();
            stack()->undo();
        } else {
            result += QStringLiteral("off");
        }
        return result;
    }

    // Text committed by an input method, as the platform sends it: to the
    // focus object (the view); counted from the event.
    void commitText(const QString& text, int replaceFrom = 0, int replaceLength = 0)
    {
        SweepApplication* app = sweepApp();
        const bool counting = failingalloc::counting();
        failingalloc::setCounting(false);
        app->target = counting ? ed->view() : nullptr;
        app->types = {QEvent::InputMethod};
        QInputMethodEvent ev;
        ev.setCommitString(text, replaceFrom, replaceLength);
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &ev);
        app->target = nullptr;
        failingalloc::setCounting(counting);
    }

    // An edit command on the frame: `prepare` after loading `text`, then
    // `run`; the history starts from the text loaded. It runs also from a
    // history with a step to undo (a character typed at the end) and one
    // to redo (a line break there, undone): a refused change must leave
    // both.
    void addEdit(const QString& name, const QString& text, const std::function<void()>& prepare,
                 const std::function<void()>& run)
    {
        // Each one's set-up: the text loaded and prepared, then the steps
        // that come before the one under test (the command, its undo).
        auto setUpAfter = [this, text, prepare, run](int steps) {
            return [this, text, prepare, run, steps] {
                load(text);
                prepare();
                if (steps > 0)
                    run();
                if (steps > 1)
                    trigger("Editors/undo");
                clearBoxes();
            };
        };
        Command c;
        c.name = name;
        c.setUp = setUpAfter(0);
        c.run = run;
        c.state = [this] { return docState(); };
        c.told = [this] { return memoryBoxes > 0; };
        c.check = [this] { return historyWhole(base); };
        c.history = [this] { return undoRedoTexts(); };
        commands << c;
        Command redoable = c;
        redoable.name = name + QStringLiteral(", with something to redo");
        redoable.setUp = [this, text, prepare] {
            load(text);
            const int last = doc()->lastLine();
            ed->view()->setCursorPosition(last, int(doc()->lineOf(last)->size()), false);
            key(Qt::Key_Q);
            key(Qt::Key_Return);
            trigger("Editors/undo");
            prepare();
            clearBoxes();
        };
        commands << redoable;
        // Its undo, and the redo of that.
        Command undo = c;
        undo.name = name + QStringLiteral(", undone");
        undo.setUp = setUpAfter(1);
        undo.run = [this] { trigger("Editors/undo"); };
        commands << undo;
        Command redo = c;
        redo.name = name + QStringLiteral(", redone");
        redo.setUp = setUpAfter(2);
        redo.run = [this] { trigger("Editors/redo"); };
        commands << redo;
    }

    void addEditCommands();
    void addQuestionCommands();
    void addViewCommands();
    void addFileCommands();
    void addExplorerCommands();
    void addSessionCommand();
    void addSearchCommands();
    void addMakeCommand();
    void addColouringCommands();
    // A click of `button` at `at` in `widget`, counted from the first event
    // the widget receives.
    static void click(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        SweepApplication* app = sweepApp();
        const bool counting = failingalloc::counting();
        failingalloc::setCounting(false);
        app->target = counting ? widget : nullptr;
        app->types = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
        QTest::mouseClick(widget, button, Qt::NoModifier, at);
        app->target = nullptr;
        failingalloc::setCounting(counting);
    }
    // Whether the program asked its event loop to end since the last call.
    // It ends none while none runs, but a loop started now would end at
    // once; QApplication::exec() forgets the request.
    static bool takeExitRequest()
    {
        QEventLoop probe;
        QTimer::singleShot(0, &probe, [&probe] { probe.exit(0); });
        if (probe.exec() != -1)
            return false;
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QApplication::exec();
        return true;
    }
    // The tags panel's own timers (the refresh every 5 s, the one once
    // typing rests) stopped: the commands run what they run themselves, so
    // that no refresh lands inside a run when the machine's clock says.
    static void stopTagsTimers()
    {
        for (QTimer* t : TagsPanel::self()->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            t->stop();
    }
    // Make reads "Make" again: what an earlier run started has ended.
    void stopMake()
    {
        QAction* make = actions.value("RunMake/make");
        if (make->text() == QLatin1String("Stop"))
            make->trigger();
        QVERIFY(QTest::qWaitFor([make] { return make->text() == QLatin1String("Make"); },
                                testsandbox::factWaitMs));
    }
    void addBigTextHoldCommand();
    void addProjectCommands();
    void addBookmarkCommands();
    void addProjectFolderCommands();
    void addExplorerBufferCommands();
    void addProjectLifeCommands();
    void addSettingsCommands();
    void addEditorsCommands();
    void addMoveCommands();
    void addPanelCommands();
    // A command of the window by its action, from the state `setUp` makes
    // beside an empty text, its state keptState().
    void addKept(const QString& name, const std::function<void()>& setUp, const QByteArray& action,
                 bool allocatesNothing = false);
    // The tags of the current text shown, from `tags` ("name kind start").
    void showTags(const QStringList& tags);
    // What the program keeps beside the texts of the editing commands: the
    // open editors (editorsState()) and the current one's caret, selection,
    // wrap, length and mark; the explorer's folder, entry, order and look;
    // the panels shown and raised; the tags' order; the style; the
    // clipboard; the recent files and projects; the open project; every
    // setting. A command of the window that changes none of it changes
    // nothing the program keeps.
    QString keptState() const;
    // The open editors as the user sees them: each one's file and modified
    // mark, the current one, the tabs and the page the workspace shows.
    QString editorsState() const;
    // Opens `files` beside the editor of the editing commands, each in an
    // editor of its own, the last one current.
    static void openBeside(const QStringList& files)
    {
        for (const QString& f : files)
            QVERIFY(Editors::self()->open(f));
    }
    // The project of p.vexa in the folder "project" loaded afresh from
    // `xml`, its files on disk.
    void loadProject(const QByteArray& xml);
    // The project as the user has it: its tree (the document), the tree
    // the panel shows, and the files of its folder.
    static QString projectState();
    // The entries of a folder, by name.
    static QString folderEntries(const QString& path);
    // Answers the next dialog of ours by `fill`, and accepts it.
    static void answerDialog(const std::function<void(QDialog&)>& fill)
    {
        Message::setDialogRunner([fill](QDialog& d) {
            const Paused paused;
            fill(d);
            return int(QDialog::Accepted);
        });
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void commandTable();
    void sweep_data();
    void sweep();
    void reasonsHold();
};

void TestAllocSweep::initTestCase()
{
    if (!failingalloc::available())
        QSKIP("the allocator cannot be replaced in this build (AddressSanitizer has its own)");
    QVERIFY2(sweepPart().valid, "VEXA_SWEEP_PART is not <number>/<of>, 1 <= number <= of");
    QVERIFY(dir.isValid());
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
        std::signal(sig, sayWhereAndDie);
    std::set_terminate([] {
        sayWhereAndDie(SIGABRT);
        std::abort();
    });

    shellfixture::useAppSettings();
    shellfixture::clearSettings();
    // A caret that does not blink: whether it is shown after a command is
    // then a fact of the command, not of the time it took.
    QApplication::setCursorFlashTime(0);
    shell = editorstest::startShell();
    QVERIFY(shell);
    shell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(shell));
    fake = new fakeparser::FakeParser;
    fakeparser::setParserOfAllTypes(fake);
    // Every command of the actions table, as the rows trigger them.
    for (const QString& name : Actions::names())
        actions.insert(name.toLatin1(), Actions::action(name));
    xq = qobject_cast<XQEditor*>(Editors::self()->current());
    QVERIFY(xq);
    ed = xq->textEditor();
    ed->view()->setFocus();
    Message::setResponder([this](QMessageBox* box) -> QAbstractButton* {
        const Paused paused;
        boxes << box->text();
        if (box->text().contains(QLatin1String("memory"), Qt::CaseInsensitive))
            ++memoryBoxes;
        if (QAbstractButton* chosen = box->button(answer))
            return chosen;
        return box->buttons().isEmpty() ? nullptr : box->buttons().constFirst();
    });
    // The merges of tags in slices of a few steps, the same in every run.
    TagsPanel::setTimedMerge(false);
    ed->manager()->setFoldingMarginVisible(true);
#ifdef VEXA_SWEEP_EDITING
    addEditCommands();
    addQuestionCommands();
    addViewCommands();
    addColouringCommands();
#else
    addFileCommands();
    addExplorerCommands();
    addSessionCommand();
    addSearchCommands();
    addMakeCommand();
    addBigTextHoldCommand();
    addProjectCommands();
    addBookmarkCommands();
    addProjectFolderCommands();
    addExplorerBufferCommands();
    addProjectLifeCommands();
    addSettingsCommands();
    addEditorsCommands();
    addMoveCommands();
    addPanelCommands();
#endif
    for (const auto& colour : referenceColours)
        colour();
}

void TestAllocSweep::cleanupTestCase()
{
    stopMake();
    Editors::setFileDialogRunner({});
    Message::setResponder({});
    Message::setDialogRunner({});
}

void TestAllocSweep::addEditCommands()
{
    const QString code = QStringLiteral("def alpha(x):\n"
                                        "    return x + 1\n"
                                        "\n"
                                        "class Beta:\n"
                                        "    gamma = \"delta\"\n"
                                        "    # epsilon\n");
    const QString wide =
        QStringLiteral("    s = '\u03b1\u03b2\u03b3 \u03b4' * 3  # \u03c9\u03c8\n") + code;
    const QString full = QString(TextLine::kNarrowMax, QLatin1Char('a')) + QStringLiteral("\nb\n");
    auto at = [this](int line, int col) {
        return [this, line, col] { ed->view()->setCursorPosition(line, col, false); };
    };
    auto selecting = [this](int l1, int c1, int l2, int c2) {
        return [this, l1, c1, l2, c2] {
            ed->view()->setCursorPosition(l1, c1, false);
            ed->view()->setCursorPosition(l2, c2, true);
        };
    };

    addEdit(QStringLiteral("type a character, narrow line"), code, at(1, 11),
            [this] { key(Qt::Key_Y); });
    addEdit(QStringLiteral("type a character, wide line"), wide, at(0, 9),
            [this] { key(Qt::Key_Y); });
    addEdit(QStringLiteral("type a character at 4096 characters"), full,
            at(0, int(TextLine::kNarrowMax)), [this] { key(Qt::Key_Y); });
    addEdit(QStringLiteral("Return"), code, at(1, 10), [this] { key(Qt::Key_Return); });
    addEdit(
        QStringLiteral("paste of several lines"), code,
        [at] {
            at(4, 4)();
            QApplication::clipboard()->setText(QStringLiteral("one\n  two\nthree"));
        },
        [this] { trigger("Editors/paste"); });
    // The same over the text in overwrite mode: a piece overwrites, and a
    // line break still breaks the line.
    addEdit(
        QStringLiteral("paste of several lines in overwrite mode"), code,
        [this, at] {
            at(1, 4)();
            ed->manager()->setOverwriteMode(true);
            QApplication::clipboard()->setText(QStringLiteral("one\n  two\nthree"));
        },
        [this] { trigger("Editors/paste"); });
    // A block copied (its rows) over a block selection: the block goes, and
    // each row lands on a line of its own at the block's column, the last
    // one on a line made past the end.
    addEdit(
        QStringLiteral("paste of a block over a block selection"), code,
        [this, selecting] {
            ed->manager()->setVerticalSelection(true);
            selecting(4, 1, 5, 3)();
            QApplication::clipboard()->setText(QStringLiteral("AB\nCD\nEF\nGH"));
        },
        [this] { trigger("Editors/paste"); });
    // Delete of a box over an emoji, an ideograph and letters: on each line
    // the characters whose cells it spans go, each whole.
    addEdit(
        QStringLiteral("delete a box over wide characters"),
        QStringLiteral("ab\U0001F600cd\u4E2Def\n") + wide,
        [this, selecting] {
            ed->manager()->setVerticalSelection(true);
            selecting(0, 3, 2, 6)();
        },
        [this] { key(Qt::Key_Delete); });
    // Cut: the text removed is on the clipboard.
    addEdit(QStringLiteral("cut"), code, selecting(1, 4, 4, 8), [this] { trigger("Editors/cut"); });
    commands.last().check = [this] {
        const QString whole = historyWhole(base);
        if (!whole.isEmpty())
            return whole;
        if (ed->text() != base && QApplication::clipboard()->text() !=
                                      QStringLiteral("return x + 1\n\nclass Beta:\n    gamm"))
            return QStringLiteral("the text was cut, but is not on the clipboard");
        return QString();
    };
    addEdit(QStringLiteral("delete a selection"), code, selecting(0, 4, 3, 6),
            [this] { key(Qt::Key_Delete); });
    // A composed letter, or an input method's text, over a selection; and
    // over the characters before the caret it takes back.
    addEdit(QStringLiteral("input method commit over a selection"), wide, selecting(0, 9, 0, 12),
            [this] { commitText(QStringLiteral("\u00e9\U0001F600")); });
    addEdit(QStringLiteral("input method commit replacing characters"), wide, at(0, 11),
            [this] { commitText(QStringLiteral("\u4f60\u597d"), -2, 2); });
    addEdit(QStringLiteral("input method commit replacing characters, a line break and a tab"),
            wide, at(0, 11), [this] { commitText(QStringLiteral("\u4f60\n\t\u597d"), -2, 2); });
    addEdit(QStringLiteral("indent"), code, selecting(0, 0, 4, 3),
            [this] { trigger("Editors/indent"); });
    addEdit(QStringLiteral("unindent"), code, selecting(0, 0, 5, 3),
            [this] { trigger("Editors/unindent"); });
    // The next of the words that begin like the one before the caret, in
    // its place (Ctrl+N).
    addEdit(QStringLiteral("word completion"), QStringLiteral("alpha alphabet alpine\nx alp y\n"),
            at(1, 5), [this] { trigger("Editors/complete_next"); });
    addEdit(QStringLiteral("word completion, the other way"),
            QStringLiteral("alpha alphabet alpine\nx alp y\n"), at(1, 5),
            [this] { trigger("Editors/complete_prev"); });

    // Replace All as the Replace dialog gives it, plain and as an
    // expression that matches nothing between the characters too.
    QString lines;
    for (int i = 0; i < 20; ++i)
        lines += QStringLiteral("a%1 ba, ab a\n").arg(i);
    auto replaceDialog = [](const QString& find, const QString& with, bool expression) {
        return [find, with, expression] {
            answerDialog([find, with, expression](QDialog& d) {
                auto& r = dynamic_cast<ReplaceDialog&>(d);
                r.findString->setEditText(find);
                r.replaceString->setEditText(with);
                r.regExp->setChecked(expression);
                r.replaceAll->setChecked(true);
                r.fromCursor->setChecked(false);
                r.inSelection->setChecked(false);
                r.caseSensitive->setChecked(true);
                r.wholeWordsOnly->setChecked(false);
            });
        };
    };
    addEdit(QStringLiteral("Replace All"), lines,
            replaceDialog(QStringLiteral("a"), QStringLiteral("bb"), false),
            [this] { trigger("Search/Replace"); });
    addEdit(QStringLiteral("Replace All of an expression with empty matches"), lines.left(120),
            replaceDialog(QStringLiteral("b*"), QStringLiteral("-"), true),
            [this] { trigger("Search/Replace"); });

    // Replace All of an expression after an Undo, the caret away from the
    // start: refused for want of memory, its group leaves the Redo, and the
    // command the caret, as they were.
    Command afterUndo;
    afterUndo.name = QStringLiteral("Replace All of an expression after an undo");
    afterUndo.setUp = [this, lines, replaceDialog] {
        load(lines, 2, 0);
        key(Qt::Key_Y);
        trigger("Editors/undo");
        replaceDialog(QStringLiteral("a\\d+"), QStringLiteral("z"), true)();
        clearBoxes();
    };
    afterUndo.run = [this] { trigger("Search/Replace"); };
    afterUndo.state = [this] { return docState(); };
    afterUndo.told = [this] { return memoryBoxes > 0; };
    afterUndo.history = [this] { return undoRedoTexts(); };
    commands << afterUndo;

    // A word typed at the start and undone, then a character typed in the
    // middle: refused for want of memory, it leaves the word to redo, and
    // an Undo has nothing to take away.
    Command typedAfterUndo;
    typedAfterUndo.name = QStringLiteral("type a character after an undo");
    typedAfterUndo.setUp = [this] {
        load(QStringLiteral("hello world"));
        for (const int k : {Qt::Key_A, Qt::Key_B, Qt::Key_C})
            key(k);
        trigger("Editors/undo");
        ed->view()->setCursorPosition(0, 5, false);
        clearBoxes();
    };
    typedAfterUndo.run = [this] { key(Qt::Key_X); };
    typedAfterUndo.state = [this] { return docState(); };
    typedAfterUndo.told = [this] { return memoryBoxes > 0; };
    typedAfterUndo.check = [this] { return historyWhole(base); };
    typedAfterUndo.history = [this] { return undoRedoTexts(); };
    commands << typedAfterUndo;

    // Moves change no text: one that cannot get its memory (the rows of a
    // long wrapped line up to the caret, say) leaves the caret and the
    // selection as they were, the caret shown, and says so as a move, never
    // as a change that was not made.
    const QString wrapped(20000, QLatin1Char('a'));
    auto moving = [this, wrapped](const QString& name, int k, Qt::KeyboardModifiers mods) {
        Command c;
        c.name = name;
        c.setUp = [this, wrapped] {
            load(wrapped + QStringLiteral("\nb\n") + wrapped, 0, 2);
            QVERIFY(doc()->getWrap());
        };
        c.run = [this, k, mods] { key(k, mods); };
        c.state = [this] { return docState(); };
        c.told = [this] {
            return boxes.contains(QStringLiteral("Not enough memory: the cursor was not moved."));
        };
        c.check = [this] {
            if (!boxes.filter(QStringLiteral("change")).isEmpty())
                return QStringLiteral("a move was told as a change: ") + boxes.join(u'|');
            if (!ed->view()->cursor()->isEnabled())
                return QStringLiteral("the caret is hidden");
            return QString();
        };
        commands << c;
    };
    moving(QStringLiteral("End on a wrapped line of 20,000 characters"), Qt::Key_End,
           Qt::NoModifier);
    moving(QStringLiteral("Ctrl+End"), Qt::Key_End, Qt::ControlModifier);
    moving(QStringLiteral("Shift+Ctrl+Home"), Qt::Key_Home,
           Qt::ControlModifier | Qt::ShiftModifier);
    // Replacements that break their lines: the lines they break off are
    // placed below the changed ones, in the command, its undo and its redo.
    addEdit(QStringLiteral("Replace All with line breaks"), lines,
            replaceDialog(QStringLiteral("ab"), QStringLiteral("x\ny"), false),
            [this] { trigger("Search/Replace"); });
    addEdit(QStringLiteral("Replace All of an expression with line breaks"), lines,
            replaceDialog(QStringLiteral("[0-9]+ "), QStringLiteral("#\n"), true),
            [this] { trigger("Search/Replace"); });
    // One that changes 5,000 lines, each broken in two: its room is got
    // in blocks, and its undo and redo move thousands of lines.
    QString many;
    for (int i = 0; i < 5000; ++i)
        many += QStringLiteral("x%1 = y%1;\n").arg(i);
    addEdit(QStringLiteral("Replace All over 5,000 lines"), many,
            replaceDialog(QStringLiteral(" = "), QStringLiteral(" =\n    "), false),
            [this] { trigger("Search/Replace"); });
}

void TestAllocSweep::addQuestionCommands()
{
    // Replace with a question at each match, as the Replace dialog gives it
    // ("Replace all" off), the questions answered in turn by `answers`.
    // Each answer is a change of its own: a run that stops keeps the
    // replacements of the answers before it and says so. The text and the
    // history are those after some of the answers; the caret is where the
    // search stood. Past the answers given, a question is cancelled.
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("one cat, two cats %1\n").arg(i);
    auto question = [this, text](const QString& name, const QString& find, const QString& with,
                                 bool expression, const QList<int>& answers) {
        // The answers given in this run, and how many before a Cancel.
        auto given = std::make_shared<qsizetype>(0);
        auto upTo = std::make_shared<qsizetype>(answers.size());
        auto setUpWith = [this, text, find, with, expression, answers, given, upTo](qsizetype n) {
            load(text);
            *given = 0;
            *upTo = n;
            Message::setDialogRunner([=](QDialog& d) {
                const Paused paused;
                if (auto* r = dynamic_cast<ReplaceDialog*>(&d)) {
                    r->findString->setEditText(find);
                    r->replaceString->setEditText(with);
                    r->regExp->setChecked(expression);
                    r->replaceAll->setChecked(false);
                    r->fromCursor->setChecked(false);
                    r->inSelection->setChecked(false);
                    r->caseSensitive->setChecked(true);
                    r->wholeWordsOnly->setChecked(false);
                    return int(QDialog::Accepted);
                }
                return *given < *upTo ? answers.at((*given)++) : int(ReplaceAskDialog::Cancel);
            });
            clearBoxes();
        };
        // The text and history after the first n answers, n = 0, 1, ...
        auto afterAnswers = std::make_shared<QStringList>();
        Command c;
        c.name = name;
        c.setUp = [this, answers, setUpWith, afterAnswers] {
            for (qsizetype n = afterAnswers->size(); n <= answers.size(); ++n) {
                setUpWith(n);
                trigger("Search/Replace");
                QCoreApplication::processEvents();
                *afterAnswers << editState();
            }
            setUpWith(answers.size());
        };
        c.run = [this] { trigger("Search/Replace"); };
        c.state = [this] { return docState(); };
        c.told = [this] { return memoryBoxes > 0; };
        c.judge = [this, afterAnswers](const QString&, const QString& after) {
            const QString now = docState();
            const bool told = memoryBoxes > 0;
            if (!afterAnswers->contains(editState()))
                return QStringLiteral("the text is not that after some of the answers:\n  %1")
                    .arg(now.left(300));
            // With every answer made, a failure after the last one (the
            // search for a further match, its question) may be said: the
            // command could not look further.
            if (editState() != afterAnswers->constLast() && !told)
                return QStringLiteral("stopped before the last answer, and nothing was said");
            if (now != after && !told)
                return QStringLiteral("ran to the end, but not as without a failure:\n  %1")
                    .arg(now.left(300));
            return QString();
        };
        c.check = [this] { return historyWhole(base); };
        commands << c;
    };
    using A = ReplaceAskDialog;
    question(QStringLiteral("Replace with a question"), QStringLiteral("cat"),
             QStringLiteral("dog"), false, {A::Yes, A::No, A::Yes, A::Yes, A::No, A::Yes});
    question(QStringLiteral("Replace with a question, then All"), QStringLiteral("cat"),
             QStringLiteral("do\ng"), false, {A::No, A::Yes, A::All});
    question(QStringLiteral("Replace of an expression with a question"), QStringLiteral("cats?"),
             QStringLiteral("dog"), true, {A::Yes, A::No, A::Yes, A::Yes, A::No, A::Yes});
    question(QStringLiteral("Replace of an expression with a question, then All"),
             QStringLiteral("cats?"), QStringLiteral("do\ng"), true, {A::Yes, A::All});
}

void TestAllocSweep::addViewCommands()
{
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("line %1 of the text\n").arg(i);

    // Search > Go to Line: the caret at the start of line 15.
    Command go;
    go.name = QStringLiteral("go to line");
    go.setUp = [this, text] {
        load(text, 3, 4);
        answerDialog([](QDialog& d) {
            dynamic_cast<GotoLineDialog&>(d).comboLine->setEditText(QStringLiteral("15"));
        });
    };
    go.run = [this] { trigger("Search/goToLine"); };
    go.state = [this] { return docState(); };
    go.told = [this] { return memoryBoxes > 0; };
    commands << go;

    // Clicks in the folding margin: beside a selection of several lines it
    // folds them (the fold closed), on a closed fold's head it opens it.
    auto foldState = [this] {
        QStringList folds;
        for (const FolderInfo& f : doc()->folding()->foldersState())
            folds << QStringLiteral("%1-%2 %3")
                         .arg(f.firstLine)
                         .arg(f.lastLine)
                         .arg(f.isOpened ? QStringLiteral("open") : QStringLiteral("closed"));
        QString shown;
        for (int i = 0; i <= doc()->lastLine(); ++i)
            shown += doc()->lineOf(i)->isFoldVisible ? QLatin1Char('+') : QLatin1Char('-');
        return QStringLiteral("folds %1|shown %2|").arg(folds.join(QLatin1Char(',')), shown) +
               docState();
    };
    auto clickBeside = [this](int line) {
        TextView* v = ed->view();
        click(v->foldingMargin(),
              QPoint(6, line * v->lineHeight() - v->contentsY() + v->lineHeight() / 2));
    };
    Command fold;
    fold.name = QStringLiteral("folding a selection");
    // Beside a fold made before, which the new one must not cross.
    fold.setUp = [this, text] {
        load(text);
        QVERIFY(doc()->folding()->createFold(12, 14));
        ed->view()->setCursorPosition(4, 2, false);
        ed->view()->setCursorPosition(9, 3, true);
    };
    fold.run = [clickBeside] { clickBeside(6); };
    fold.state = foldState;
    fold.told = [this] { return memoryBoxes > 0; };
    commands << fold;
    Command unfold = fold;
    unfold.name = QStringLiteral("unfolding");
    unfold.setUp = [this, text] {
        load(text);
        QVERIFY(doc()->folding()->createFold(4, 9));
        QVERIFY(doc()->folding()->createFold(12, 14));
        ed->view()->setCursorPosition(20, 1, false);
    };
    unfold.run = [clickBeside] { clickBeside(4); };
    commands << unfold;
}

void TestAllocSweep::addFileCommands()
{
    // File > Open of a file: beside unsaved typing it opens in an editor of
    // its own (the small file); into the empty untitled editor the window
    // shows, that editor takes it (the long lines). It opens, or not at all
    // and the editors are as they were.
    auto opening = [this](const QString& name, const QByteArray& content, bool beside) {
        const QString file = path(name);
        editorstest::writeFile(file, content);
        Command c;
        c.name = QStringLiteral("open %1").arg(name);
        c.setUp = [this, beside] {
            load(beside ? QStringLiteral("typing") : QString());
            if (beside)
                key(Qt::Key_X);
        };
        // What File > Open does with the file chosen in its dialog (the
        // dialog is Qt's), as a command of the menu.
        c.run = [file] { Actions::runCommand([&] { FileTypeManager::openFile(file); }); };
        c.viaAction = [this, file] {
            Editors::setFileDialogRunner([file](QFileDialog& d) {
                d.setDirectory(QFileInfo(file).absolutePath());
                d.selectFile(QFileInfo(file).fileName());
                return true;
            });
            trigger("Editors/open");
            Editors::setFileDialogRunner({});
        };
        c.state = [this] {
            Editor* e = Editors::self()->current();
            QString s = QStringLiteral("%1 editors, current %2|")
                            .arg(Editors::self()->editors().size())
                            .arg(e ? e->filename() : QString());
            if (auto* x = qobject_cast<XQEditor*>(e)) {
                const TextDocument* d = x->textEditor()->document();
                s += QStringLiteral("modified %1|history %2|%3 characters|%4")
                         .arg(d->isModified())
                         .arg(d->undoStack()->undoList().join(QLatin1Char('/')))
                         .arg(x->textLength())
                         .arg(x->line(0).left(100));
            }
            return s + QStringLiteral("|typed: ") + docState();
        };
        c.told = [this] { return memoryBoxes > 0; };
        commands << c;
    };
    opening(QStringLiteral("small.txt"), "small\nfile\n", true);
    opening(QStringLiteral("line4097.txt"), QByteArray(4097, 'q') + '\n', false);
    opening(QStringLiteral("line5mb.txt"), QByteArray(5 * 1024 * 1024, 'r') + '\n', false);

    // File > Save of typing into a file: the file gets the new text and the
    // editor is unmodified, or the file and the editor are as they were.
    Command save;
    save.name = QStringLiteral("save");
    save.setUp = [this] {
        load(QStringLiteral("old text\nline two\n"));
        editorstest::writeFile(path("saved/file.txt"), "old text\nline two\n");
        xq->setFileName(path("saved/file.txt"));
        key(Qt::Key_N);
        clearBoxes();
    };
    save.run = [this] { trigger("Editors/save"); };
    save.state = [this] {
        return docState() + QStringLiteral("|file: ") +
               QString::fromLatin1(editorstest::readFile(path("saved/file.txt"))) +
               QStringLiteral("|folder: ") +
               QDir(path("saved")).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' '));
    };
    save.told = [this] { return memoryBoxes > 0; };
    QVERIFY(QDir().mkpath(path("saved")));
    commands << save;

    // File > Save As of typing into an untitled editor, a new file's name
    // chosen in its dialog: the file holds the text and the editor is that
    // file's, unmodified; or there is no file and the editor is as it was.
    const QString saveAsFile = path("saved/new.txt");
    Command saveAs;
    saveAs.name = QStringLiteral("Save As");
    saveAs.setUp = [this, saveAsFile] {
        load(QStringLiteral("typed text\nline two\n"));
        key(Qt::Key_N);
        QFile::remove(saveAsFile);
        Editors::setFileDialogRunner([saveAsFile](QFileDialog& d) {
            const Paused paused;
            d.setDirectory(QFileInfo(saveAsFile).absolutePath());
            d.selectFile(QFileInfo(saveAsFile).fileName());
            return true;
        });
        clearBoxes();
    };
    saveAs.run = [this] { trigger("Editors/saveAs"); };
    saveAs.state = [this, saveAsFile] {
        return docState() + QStringLiteral("|editor of ") + xq->filename() +
               QStringLiteral("|file: ") +
               (QFile::exists(saveAsFile) ? QString::fromLatin1(editorstest::readFile(saveAsFile))
                                          : QStringLiteral("none")) +
               QStringLiteral("|folder: ") +
               QDir(path("saved")).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' '));
    };
    saveAs.told = [this] { return memoryBoxes > 0; };
    commands << saveAs;

    // Project > Save project of a project changed since it was opened: the
    // file holds the change, or the file is as it was.
    const QString projectFile = path("project/p.vexa");
    const QByteArray projectXml =
        "<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" name=\"Demo\">\n"
        "  <folder name=\"src\">\n   <cpp name=\"a.cpp\" type=\"file\"/>\n  </folder>\n"
        " </project>\n</vexaproject>\n";
    QVERIFY(QDir().mkpath(path("project")));
    Command project;
    project.name = QStringLiteral("save of the project");
    project.setUp = [this, projectFile, projectXml] {
        load(QString());
        editorstest::writeFile(projectFile, projectXml);
        Project::self()->load(projectFile);
        Project::self()->setAttribute(QStringLiteral("description"),
                                      QStringLiteral("changed since it was opened"));
        clearBoxes();
    };
    project.run = [this] { trigger("Project/save"); };
    project.state = [this, projectFile] {
        return QStringLiteral("open %1|file: ").arg(Project::self()->filePath()) +
               QString::fromUtf8(editorstest::readFile(projectFile)) + QStringLiteral("|folder: ") +
               QDir(path("project")).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' '));
    };
    project.told = [this] { return memoryBoxes > 0; };
    commands << project;
}

// The explorer's files list as the user sees it: its entries (a cut one
// greyed, marked "~"), the current one and the selected ones.
static QString explorerListState()
{
    FilesList* list = ExplorerPanel::self()->filesList;
    QStringList rows, selected;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const auto* item = static_cast<FilesListItem*>(list->topLevelItem(i));
        rows << (item->grayed() ? QStringLiteral("~") : QString()) + item->fileName;
        if (item->isSelected())
            selected << item->fileName;
    }
    return QStringLiteral("list %1|current %2|selected %3")
        .arg(rows.join(QLatin1Char(' ')), list->currentItemName(), selected.join(QLatin1Char(' ')));
}

// The files list shows `folder` with the entries named selected, and the
// explorer has the focus, so that its commands are on.
static void showInExplorer(const QString& folder, const QStringList& selected)
{
    ExplorerPanel* panel = ExplorerPanel::self();
    panel->makeVisible();
    panel->filesList->go(folder);
    panel->filesList->reload();
    panel->filesList->clearSelection();
    for (int i = 0; i < panel->filesList->topLevelItemCount(); ++i) {
        auto* item = static_cast<FilesListItem*>(panel->filesList->topLevelItem(i));
        if (selected.contains(item->fileName))
            item->setSelected(true);
    }
    panel->setFocus();
}

void TestAllocSweep::addExplorerCommands()
{
    // Edit > Paste in the file explorer of two files cut in another folder:
    // both are moved, the buffer is emptied and hidden, and the list shows
    // them in this folder; or nothing moved and the buffer is as it was.
    // Once a file has moved the paste gives up the rest rather than throw;
    // the list alone may then still show what it showed (read again at the
    // next reload), and nothing is said.
    const QString from = path("explorer/A");
    const QString to = path("explorer/B");
    QVERIFY(QDir().mkpath(from));
    QVERIFY(QDir().mkpath(to));
    auto listed = [] {
        FilesList* list = ExplorerPanel::self()->filesList;
        QStringList names;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QString name = static_cast<FilesListItem*>(list->topLevelItem(i))->fileName;
            if (name != QLatin1String(".."))
                names << name;
        }
        return names.join(QLatin1Char(' '));
    };
    auto shownBefore = std::make_shared<QString>();
    Command paste;
    paste.name = QStringLiteral("explorer paste");
    paste.setUp = [this, from, to, listed, shownBefore] {
        load(QString());
        for (const char* name : {"one", "two"}) {
            QFile::remove(from + QLatin1Char('/') + QLatin1String(name));
            QFile::rename(to + QLatin1Char('/') + QLatin1String(name),
                          from + QLatin1Char('/') + QLatin1String(name));
            editorstest::writeFile(from + QLatin1Char('/') + QLatin1String(name), name);
        }
        ExplorerPanel* panel = ExplorerPanel::self();
        panel->showBuffer(false);
        panel->makeVisible();
        panel->filesList->go(from);
        for (int i = 0; i < panel->filesList->topLevelItemCount(); ++i) {
            auto* item = static_cast<FilesListItem*>(panel->filesList->topLevelItem(i));
            item->setSelected(item->fileName != QLatin1String(".."));
        }
        panel->cut();
        panel->filesList->go(to);
        panel->setFocus();
        QVERIFY(QTest::qWaitFor(
            [this] { return actions.value("ExplorerPanel/action/paste")->isEnabled(); },
            testsandbox::factWaitMs));
        *shownBefore = listed();
        clearBoxes();
    };
    paste.run = [this] { trigger("ExplorerPanel/action/paste"); };
    paste.state = [from, to] {
        ExplorerPanel* panel = ExplorerPanel::self();
        QStringList buffered;
        for (int i = 0; i < panel->bufferList->topLevelItemCount(); ++i)
            buffered << static_cast<FilesListItem*>(panel->bufferList->topLevelItem(i))->fileName;
        const auto all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        return QStringLiteral("A: %1|B: %2|buffer %3%4|greyed %5")
            .arg(QDir(from).entryList(all).join(QLatin1Char(' ')),
                 QDir(to).entryList(all).join(QLatin1Char(' ')), buffered.join(QLatin1Char(' ')),
                 panel->bufferList->isHidden() ? QStringLiteral(", hidden") : QString(),
                 panel->filesList->excludeFilePaths().join(QLatin1Char(' ')));
    };
    paste.told = [this] { return memoryBoxes > 0; };
    paste.check = [listed, shownBefore, to] {
        const QString shown = listed();
        const auto all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        if (shown != QDir(to).entryList(all).join(QLatin1Char(' ')) && shown != *shownBefore)
            return QStringLiteral("the list shows neither the folder nor what it showed: %1")
                .arg(shown);
        return QString();
    };
    commands << paste;

    // What a box said about memory: that the command was not made, or what
    // of it was made (a change already on disk when memory ran out).
    auto saidNotMade = [this] {
        for (const QString& text : std::as_const(boxes)) {
            if (text.contains(QLatin1String("memory"), Qt::CaseInsensitive) &&
                !text.contains(QLatin1String(" was made")) &&
                !text.contains(QLatin1String(" deleted")))
                return true;
        }
        return false;
    };
    auto said = [this](const char* what) { return !boxes.filter(QLatin1String(what)).isEmpty(); };

    // New Folder (Ctrl+N) named "made" in a folder of one file: the folder
    // is made, and the list shows it as its current entry; or nothing is
    // made and the list is as it was. Once the folder is made, what follows
    // gives up rather than throw: the list is read again from the event
    // loop, and a box may say that the folder was made, never that the
    // command was not.
    const QString place = path("explorer/N");
    QVERIFY(QDir().mkpath(place));
    editorstest::writeFile(place + QStringLiteral("/a.txt"), "a");
    Command folder;
    folder.name = QStringLiteral("explorer new folder");
    folder.setUp = [this, place] {
        load(QString());
        QDir(place).rmdir(QStringLiteral("made"));
        ExplorerPanel::self()->showBuffer(false);
        showInExplorer(place, {QStringLiteral("a.txt")});
        QVERIFY(actions.value("ExplorerPanel/action/NewFolder")->isEnabled());
        answerDialog([](QDialog& d) {
            dynamic_cast<QInputDialog&>(d).setTextValue(QStringLiteral("made"));
        });
        // What the set-up queued (the reread of an emptied buffer) is its own.
        QCoreApplication::processEvents();
        clearBoxes();
    };
    folder.run = [this] { trigger("ExplorerPanel/action/NewFolder"); };
    folder.state = [place] {
        return QStringLiteral("disk: ") + folderEntries(place) + QLatin1Char('|') +
               explorerListState();
    };
    folder.told = saidNotMade;
    folder.check = [place, said] {
        if (said(" was made") && !QFileInfo(place + QStringLiteral("/made")).isDir())
            return QStringLiteral("a box says the folder was made, and it was not");
        return QString();
    };
    commands << folder;

    // Delete of the middle one of three files, "Delete" answered: it is
    // gone, and the list shows the other two, the one that followed it
    // current; or nothing is deleted and the list is as it was. Once the
    // file is gone, what follows gives up rather than throw, as New
    // Folder's does.
    const QString doomed = path("explorer/D");
    QVERIFY(QDir().mkpath(doomed));
    Command erase;
    erase.name = QStringLiteral("explorer delete");
    erase.setUp = [this, doomed] {
        load(QString());
        for (const char* name : {"one", "three", "two"})
            editorstest::writeFile(doomed + QLatin1Char('/') + QLatin1String(name), name);
        ExplorerPanel::self()->showBuffer(false);
        showInExplorer(doomed, {QStringLiteral("three")});
        QVERIFY(actions.value("ExplorerPanel/action/delete")->isEnabled());
        QCoreApplication::processEvents();
        clearBoxes();
    };
    erase.run = [this] { trigger("ExplorerPanel/action/delete"); };
    erase.state = [doomed] {
        return QStringLiteral("disk: ") + folderEntries(doomed) + QLatin1Char('|') +
               explorerListState();
    };
    erase.told = saidNotMade;
    erase.check = [doomed, said] {
        if (said(" deleted") && QFileInfo::exists(doomed + QStringLiteral("/three")))
            return QStringLiteral("a box says the file was deleted, and it was not");
        return QString();
    };
    commands << erase;
}

void TestAllocSweep::addSessionCommand()
{
    // The window closed (by its close button, or File > Exit) with two
    // files open, the second current, nothing unsaved: the editors go, the
    // open files, the carets and the current file are written for the next
    // start, and the program asks its event loop to end; or the window
    // stays as it was, its editors and the former record with it.
    const QString a = path("session/a.txt");
    const QString b = path("session/b.txt");
    QVERIFY(QDir().mkpath(path("session")));
    editorstest::writeFile(a, "first\nfile\n");
    editorstest::writeFile(b, "second\nfile\nhere\n");
    auto exitAsked = std::make_shared<bool>(false);
    Command session;
    session.name = QStringLiteral("the session written when the window closes");
    session.setUp = [this, a, b, exitAsked] {
        load(QString());
        for (const QString& f : {a, b}) {
            FileTypeManager::openFile(f);
            Editors::self()->current()->setCursorPosition(1, 2);
        }
        Settings::write(QStringLiteral("/editors/openedFiles"),
                        QStringList{QStringLiteral("older")});
        Settings::write(QStringLiteral("/editors/openedFilePoses"),
                        QStringList{QStringLiteral("0:0")});
        Settings::write(QStringLiteral("/editors/openedCurrent"), QStringLiteral("older"));
        *exitAsked = false;
        clearBoxes();
    };
    session.run = [this, exitAsked] {
        shell->close();
        const Paused paused;
        *exitAsked = takeExitRequest();
    };
    session.state = [exitAsked] {
        QStringList open;
        for (Editor* e : Editors::self()->editors())
            open << QStringLiteral("%1 %2:%3")
                        .arg(e->filename())
                        .arg(e->cursorLine())
                        .arg(e->cursorColumn());
        Editor* current = Editors::self()->current();
        return QStringLiteral("editors %1|current %2|record %3|%4|%5|exit %6")
            .arg(open.join(QLatin1Char(',')), current ? current->filename() : QString(),
                 Settings::readList(QStringLiteral("/editors/openedFiles")).join(QLatin1Char(',')),
                 Settings::readList(QStringLiteral("/editors/openedFilePoses"))
                     .join(QLatin1Char(',')),
                 Settings::read(QStringLiteral("/editors/openedCurrent")))
            .arg(*exitAsked);
    };
    session.told = [this] { return memoryBoxes > 0; };
    commands << session;
}

void TestAllocSweep::addSearchCommands()
{
    // Search > Find of a word at the end of a line of 100,000 characters.
    Command find;
    find.name = QStringLiteral("Find in a long line");
    find.setUp = [this] {
        load(QString(100000, QLatin1Char('x')) + QStringLiteral(" needle x\nnext\n"));
        answerDialog([](QDialog& d) {
            auto& f = dynamic_cast<FindDialog&>(d);
            f.findString->setEditText(QStringLiteral("needle"));
            f.regExp->setChecked(false);
            f.fromCursor->setChecked(false);
            f.inSelection->setChecked(false);
            f.wholeWordsOnly->setChecked(false);
            f.caseSensitive->setChecked(true);
        });
    };
    find.run = [this] { trigger("Search/Find"); };
    find.state = [this] { return docState(); };
    find.told = [this] { return memoryBoxes > 0; };
    commands << find;

    // Search in files: the rows of every hit, or those found before the
    // search stopped and a last row that says so.
    const QString tree = path("tree");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub")));
    editorstest::writeFile(tree + QStringLiteral("/a.txt"), "one needle\ntwo\nneedle three\n");
    editorstest::writeFile(tree + QStringLiteral("/b.c"), "int needle = 1;\n");
    editorstest::writeFile(tree + QStringLiteral("/sub/c.txt"),
                           QByteArray(3000, 'y') + " needle\n");
    Command files;
    files.name = QStringLiteral("search in files");
    files.setUp = [this, tree] {
        load(QString());
        trigger("Search/FindInFiles");
        SearchInFiles* dialog = shell->findChild<SearchInFiles*>();
        dialog->comboDirectory->setEditText(tree);
        dialog->comboPattern->setEditText(QString());
        dialog->comboSearch->setEditText(QStringLiteral("needle"));
        MessageOutput::self()->clear();
        QCoreApplication::processEvents();
        clearBoxes();
    };
    files.run = [this] {
        SweepApplication* app = sweepApp();
        SearchInFiles* dialog = shell->findChild<SearchInFiles*>();
        const bool counting = failingalloc::counting();
        failingalloc::setCounting(false);
        app->target = dialog->buttonSearch;
        app->types = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
        QTest::mouseClick(dialog->buttonSearch, Qt::LeftButton);
        app->target = nullptr;
        failingalloc::setCounting(counting);
    };
    files.state = [this] {
        QStringList rows;
        for (int i = 0; i < MessageOutput::self()->count(); ++i)
            rows << MessageOutput::self()->item(i)->rawText();
        SearchInFiles* dialog = shell->findChild<SearchInFiles*>();
        return rows.join(QLatin1Char('\n')) + QStringLiteral("|state %1|%2")
                                                  .arg(int(dialog->state()))
                                                  .arg(dialog->buttonSearch->text());
    };
    files.told = [] {
        const int n = MessageOutput::self()->count();
        return n > 0 && MessageOutput::self()->item(n - 1)->rawText() == FileSearch::stoppedRow();
    };
    files.judge = [files](const QString&, const QString& after) {
        const QString now = files.state();
        if (now == after)
            return QString();
        // The rows found before it stopped, and the row that says so.
        const QString stopped = FileSearch::stoppedRow();
        const qsizetype cut = now.lastIndexOf(stopped);
        if (cut < 0)
            return QStringLiteral("some rows are missing and nothing says so:\n%1").arg(now);
        const QString found = now.left(cut);
        const QString tail = now.mid(cut + stopped.size());
        if (!after.startsWith(found) || !after.endsWith(tail) ||
            (!found.isEmpty() && !found.endsWith(QLatin1Char('\n'))))
            return QStringLiteral("the rows are not those of the search:\n%1").arg(now);
        return QString();
    };
    commands << files;

    // The tags panel's refresh of the current editor once typing rests (what
    // its quiet timer runs): the text typed since the last tree asked for,
    // and the tree that comes for it shown; or nothing asked, the last tree
    // still shown, and the page says that memory ran out.
    auto answer = [this](const QStringList& tags) {
        const QList<fakeparser::FakeParser::Request> asked = parser()->requests;
        for (const fakeparser::FakeParser::Request& r : asked) {
            parser()->finish(r.key, r.file, [&] {
                const Paused paused;
                return treeOf(tags);
            }());
        }
        // A tree the parser keeps comes from the event loop.
        QCoreApplication::processEvents();
        while (TagsPanel::self()->classesView()->isMerging())
            QCoreApplication::processEvents();
    };
    // Made here: the test's own lists make no failure point.
    const QStringList older{QStringLiteral("alpha 109 1"), QStringLiteral("beta 109 2")};
    const QStringList newer = older + QStringList{QStringLiteral("gamma 109 3")};
    // The text typed into with `tree` shown for it; typed into again, so
    // that a refresh asks for the new text's tree.
    auto typedWith = [this, answer](const QString& text, const QStringList& tree) {
        return [this, answer, text, tree] {
            load(text);
            key(Qt::Key_Z);
            TagsPanel::self()->reparse();
            answer(tree);
            parser()->requests.clear();
            // Typed into a text already modified: only the quiet timer asks.
            key(Qt::Key_Y);
            stopTagsTimers();
            QCoreApplication::processEvents();
            clearBoxes();
        };
    };
    auto refreshTo = [answer](const QStringList& tree) {
        return [answer, tree] {
            TagsPanel::self()->reparse();
            answer(tree);
        };
    };
    Command tags;
    tags.name = QStringLiteral("the tags panel's refresh");
    tags.setUp = typedWith(QStringLiteral("int alpha;\nint beta;\n"), older);
    tags.run = refreshTo(newer);
    tags.state = [this] {
        QStringList shown;
        for (int i = 0; i < TagsPanel::self()->classesView()->topLevelItemCount(); ++i)
            shown << TagsPanel::self()->classesView()->topLevelItem(i)->text(0);
        return docState() + QStringLiteral("|shown ") + shown.join(QLatin1Char(' '));
    };
    tags.told = [] {
        auto* status = TagsPanel::self()->findChild<QLabel*>(QStringLiteral("tagsStatus"));
        return !status->isHidden() && status->text().contains(QLatin1String("memory"));
    };
    // A refresh that did not come through is made by the next one.
    tags.check = [this, tags, answer, newer] {
        const QString now = tags.state();
        parser()->requests.clear();
        TagsPanel::self()->reparse();
        answer(newer);
        if (!tags.state().endsWith(QStringLiteral("|shown alpha beta gamma")))
            return QStringLiteral("the next refresh does not show the new tree:\n%1").arg(now);
        return QString();
    };
    commands << tags;

    // The same refresh with a tree of 3,000 tags (60 classes of 49 members)
    // in place of one of 600: merged into the rows shown over many turns of
    // the event loop. It ends with the whole tree shown; or, stopped, with
    // the rows it reached, the page saying that memory ran out, and the
    // next refresh shows the whole tree.
    auto classes = [](int count, int members) {
        QStringList lines;
        for (int c = 0; c < count; ++c) {
            lines << QStringLiteral("C%1 102 %2").arg(c).arg(c * 100);
            for (int m = 0; m < members; ++m)
                lines << QStringLiteral("  m%1 109 %2").arg(m).arg(c * 100 + m + 1);
        }
        return lines;
    };
    const QStringList fewer = classes(30, 19);
    const QStringList more = classes(60, 49);
    auto shown = [] { return items(TagsPanel::self()->classesView()->invisibleRootItem()); };
    auto expected = std::make_shared<QString>();
    Command merge = tags;
    merge.name = QStringLiteral("the merge of a tree of 3,000 tags");
    merge.everyPoint = 600;
    merge.stride = 10;
    merge.setUp = typedWith(QStringLiteral("class C0 {};\n"), fewer);
    merge.run = refreshTo(more);
    merge.state = [this, shown] { return docState() + QStringLiteral("|shown ") + shown(); };
    merge.judge = [merge, expected](const QString&, const QString& after) {
        *expected = after;
        const bool told = merge.told();
        if (merge.state() == after)
            return told ? QStringLiteral("merged, and a failure was said") : QString();
        return told ? QString() : QStringLiteral("not merged, and nothing was said");
    };
    merge.check = [this, merge, answer, more, expected] {
        parser()->requests.clear();
        TagsPanel::self()->reparse();
        answer(more);
        if (merge.state() != *expected)
            return QStringLiteral("the next refresh does not show the whole tree");
        return QString();
    };
    commands << merge;
}

void TestAllocSweep::addMakeCommand()
{
    // Make (F9) with the global make command: the messages panel shows its
    // command line alone and Make reads "Stop" while it runs; or the panel
    // keeps its rows, nothing runs, and the user is told why. The command
    // runs until stopped, so that what is seen is the start alone.
    Command make;
    make.name = QStringLiteral("starting make");
    make.setUp = [this] {
        load(QString());
        stopMake();
        // A Make pressed right after a Stop starts nothing; here every
        // run starts right after the last run's make was stopped.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
        Settings::write(QStringLiteral("/scripts/makeProject"), QStringLiteral("sleep"));
        Settings::write(QStringLiteral("/scripts/makeProjectArgs"), QStringLiteral("1000"));
        MessageOutput::self()->clear();
        MessageOutput::self()->insertItem(QStringLiteral("a row of the last make"));
        QCoreApplication::processEvents();
        clearBoxes();
    };
    make.run = [this] { trigger("RunMake/make"); };
    auto rows = [] {
        QStringList rows;
        for (int i = 0; i < MessageOutput::self()->count(); ++i)
            rows << MessageOutput::self()->item(i)->rawText();
        return rows.join(QLatin1Char('\n'));
    };
    // The rows, the programs running, and what Make reads.
    make.state = [this, rows] {
        int running = 0;
        for (const QProcess* p : RunMake::self()->findChildren<QProcess*>())
            running += p->state() != QProcess::NotRunning;
        return rows() + QStringLiteral("|%1 running|").arg(running) +
               actions.value("RunMake/make")->text();
    };
    make.told = [this, rows] {
        return memoryBoxes > 0 || rows().contains(QLatin1String("Can't run"));
    };
    // A start that fails leaves the panel as it was, or shows the command
    // and that it could not run; Make reads "Make" and the user is told.
    make.judge = [make](const QString& before, const QString& after) {
        const QString now = make.state();
        const bool told = make.told();
        if (now == after)
            return told ? QStringLiteral("made, and a failure was said") : QString();
        if (!told)
            return QStringLiteral("not made, and nothing was said");
        const QString command = after.left(after.indexOf(QLatin1Char('|')));
        if (now == before ||
            (now.startsWith(command) && now.endsWith(QLatin1String("|0 running|Make"))))
            return QString();
        return QStringLiteral("neither as before nor the command and its failure:\n  %1").arg(now);
    };
    // The rows reach the list: one the panel could not show at once comes
    // with the next.
    make.check = [] {
        MessageOutput* panel = MessageOutput::self();
        panel->insertItem(QStringLiteral("a later row"));
        QCoreApplication::processEvents();
        if (panel->model()->rowCount() != panel->count())
            return QStringLiteral("the list shows %1 of the %2 rows")
                .arg(panel->model()->rowCount())
                .arg(panel->count());
        return QString();
    };
    commands << make;

    // Run (F5) with the global run command: as Make, its own command.
    Command run = make;
    run.name = QStringLiteral("starting run");
    run.setUp = [this, setUp = make.setUp] {
        // What an earlier run started is ended: a run has no Stop.
        for (QProcess* p : RunMake::self()->findChildren<QProcess*>()) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->kill();
            QVERIFY(p->waitForFinished(testsandbox::factWaitMs));
        }
        setUp();
        Settings::write(QStringLiteral("/scripts/runProject"), QStringLiteral("sleep"));
        Settings::write(QStringLiteral("/scripts/runProjectArgs"), QStringLiteral("1001"));
        clearBoxes();
    };
    run.run = [this] { trigger("RunMake/run"); };
    commands << run;
}

void TestAllocSweep::addColouringCommands()
{
    // A colouring of `text` (set up by `c.setUp`, made by `c.run`): the text
    // as it was, and its lines coloured as they should be or plain from
    // where memory ran out; nothing is said.
    auto addColouring = [this](Command c, const QString& text) {
        c.state = [this] { return colouredState(doc(), docState()); };
        c.told = [this] { return memoryBoxes > 0; };
        auto reference = std::make_shared<QList<QByteArray>>();
        c.judge = [this, reference](const QString& before, const QString&) {
            setHighlightStepBudget(0);
            if (docState() != textStateOf(before))
                return QStringLiteral("the text changed");
            return colouredOrPlain(coloursOf(doc()), *reference);
        };
        commands << c;
        // The reference: the same text coloured whole.
        referenceColours << [this, text, reference] {
            load(text);
            for (int i = 0; i <= doc()->lastLine(); ++i)
                doc()->colourLine(ed->view(), i);
            *reference = coloursOf(doc());
        };
    };

    // A new text's first paint and its idle colouring.
    QString code;
    for (int i = 0; i < 30; ++i)
        code += QStringLiteral("def f%1(x):  # comment %1\n    return \"s%1\" + x\n").arg(i);
    code += QStringLiteral("s = \"") + QString(5000, QLatin1Char('w')) + QStringLiteral("\"\n");
    for (const bool idle : {false, true}) {
        Command c;
        c.name = idle ? QStringLiteral("idle colouring of a new text")
                      : QStringLiteral("first paint of a new text");
        c.setUp = [this, code, idle] {
            load(QString());
            if (idle)
                setHighlightStepBudget(20);
            doc()->loadText(code);
            ed->view()->setCursorPosition(0, 0, false);
            clearBoxes();
        };
        c.run = [this, idle] {
            if (!idle) {
                ed->view()->repaint();
                return;
            }
            for (int slices = 0; doc()->highlightPending() && slices < 100000; ++slices)
                doc()->resumeHighlighting();
            setHighlightStepBudget(0);
        };
        addColouring(c, code);
    }

    // The document's one call that colours all of it (a print), on a text
    // longer than the window shows, with a line long enough below it that
    // its passes keep states (the context pass's take memory).
    const QString longer = code.repeated(4) + QStringLiteral("s = \"") +
                           QString(9000, QLatin1Char('w')) + QStringLiteral("\"\n") +
                           code.repeated(4);
    Command whole;
    whole.name = QStringLiteral("colour a whole text");
    whole.setUp = [this, longer] {
        load(longer);
        clearBoxes();
    };
    whole.run = [this] { doc()->colourToEnd(ed->view()); };
    addColouring(whole, longer);
}

void TestAllocSweep::addBigTextHoldCommand()
{
    // The tags panel's refresh of a big text, once typing rests: the text
    // held a step at a time from the event loop, then joined on a worker. The tree
    // of the text typed comes; or nothing is asked, the last tree stays and
    // the page says that memory ran out. Counted: the request and the steps.
    QString big;
    for (int i = 0; i <= kKeyLines; ++i)
        big += QStringLiteral("int v%1;\n").arg(i);
    QTimer* quiet = nullptr;
    for (QTimer* t : TagsPanel::self()->findChildren<QTimer*>()) {
        if (t->interval() == kQuietMs)
            quiet = t;
    }
    // The steps are slices of the GUI thread's scheduler: its timer's events.
    QObject* step = xqwidgets::SliceScheduler::gui().timerObject();
    QVERIFY(quiet && step);
    auto answer = [this](const QStringList& tags) {
        const Paused paused;
        for (const fakeparser::FakeParser::Request& r : parser()->requests)
            parser()->finish(r.key, r.file, treeOf(tags));
        parser()->requests.clear();
        QCoreApplication::processEvents();
        while (TagsPanel::self()->classesView()->isMerging())
            QCoreApplication::processEvents();
    };
    auto* status = TagsPanel::self()->findChild<QLabel*>(QStringLiteral("tagsStatus"));
    auto told = [status] {
        return !status->isHidden() && status->text().contains(QLatin1String("memory"));
    };
    // As the quiet timer does: asks now; the steps follow from the event
    // loop until the text reaches the parser or the page says why not.
    auto rested = [this, quiet, step, told] {
        quiet->stop();
        TagsPanel::self()->reparse();
        SweepApplication* app = sweepApp();
        const bool counting = failingalloc::counting();
        failingalloc::setCounting(false);
        app->target = counting ? step : nullptr;
        app->types = {QEvent::Timer};
        while (parser()->requests.isEmpty() && !told())
            QCoreApplication::processEvents();
        app->target = nullptr;
        failingalloc::setCounting(counting);
    };
    const QStringList older{QStringLiteral("alpha 109 1"), QStringLiteral("beta 109 2")};
    const QStringList newer = older + QStringList{QStringLiteral("gamma 109 3")};
    auto shown = [this] {
        QStringList names;
        for (int i = 0; i < TagsPanel::self()->classesView()->topLevelItemCount(); ++i)
            names << TagsPanel::self()->classesView()->topLevelItem(i)->text(0);
        return docState() + QStringLiteral("|shown ") + names.join(QLatin1Char(' '));
    };
    Command held;
    held.name = QStringLiteral("the tags panel's refresh of a big text");
    held.setUp = [this, big, rested, answer, older] {
        // A thousand lines a step, so that the text takes several.
        setHoldStepsOfOneLook(true);
        load(big);
        key(Qt::Key_Z);
        rested();
        answer(older);
        key(Qt::Key_Y);
        QCoreApplication::processEvents();
        clearBoxes();
    };
    held.run = [rested, answer, newer] {
        rested();
        answer(newer);
    };
    held.state = shown;
    held.told = told;
    held.check = [this, quiet, rested, answer, newer, shown, told] {
        const QString now = shown();
        if (now.endsWith(QStringLiteral("|shown alpha beta gamma")) && !told()) {
            // Made whole: the failure was one the steps got over (the
            // scheduler's timer, restarted at the end of a turn, is tried
            // again at the next). The tree is current then, and a refresh
            // asks nothing: waiting for its request would wait for ever.
            quiet->stop();
            TagsPanel::self()->reparse();
            if (!parser()->requests.isEmpty())
                return QStringLiteral("a refresh of the tree shown asks for it again");
            return QString();
        }
        rested();
        answer(newer);
        if (!shown().endsWith(QStringLiteral("|shown alpha beta gamma")))
            return QStringLiteral("the next refresh does not show the new tree:\n%1")
                .arg(now.right(200));
        return QString();
    };
    commands << held;
}

void TestAllocSweep::loadProject(const QByteArray& xml)
{
    load(QString());
    const QString projectFile = path("tree/p.vexa");
    QDir(path("tree")).removeRecursively();
    QVERIFY(QDir().mkpath(path("tree/src")));
    for (const char* name : {"src/a.cpp", "src/b.h", "src/c.txt", "notes.txt"})
        editorstest::writeFile(path("tree/") + QLatin1String(name), name);
    editorstest::writeFile(projectFile, xml);
    Project::self()->load(projectFile);
    QVERIFY(Project::self()->hasProject());
    Project::self()->makeVisible();
}

QString TestAllocSweep::projectState()
{
    // The tree the panel shows, each item under its parent.
    std::function<void(const QTreeWidgetItem*, int, QString&)> items =
        [&items](const QTreeWidgetItem* item, int depth, QString& out) {
            out += QString(depth, QLatin1Char(' ')) + item->text(0) + QLatin1Char('\n');
            for (int i = 0; i < item->childCount(); ++i)
                items(item->child(i), depth + 1, out);
        };
    QString shown;
    DomListView* view = Project::self()->domView();
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        items(view->topLevelItem(i), 0, shown);
    return QStringLiteral("document:\n%1|shown:\n%2")
        .arg(Project::self()->domDocument().toString(1), shown);
}

QString TestAllocSweep::folderEntries(const QString& path)
{
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    return QDir(path).entryList(all, QDir::Name).join(QLatin1Char(' '));
}

void TestAllocSweep::addProjectCommands()
{
    const QByteArray xml =
        "<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" name=\"Tree\">\n"
        "  <folder name=\"src\">\n   <cpp name=\"a.cpp\" type=\"file\"/>\n"
        "   <h name=\"b.h\" type=\"file\"/>\n  </folder>\n"
        " </project>\n</vexaproject>\n";
    auto state = [this] {
        return projectState() + folderEntries(path("tree")) + QLatin1Char('|') +
               folderEntries(path("tree/src"));
    };
    // The item of the tree that shows the node of `localName`.
    auto itemOf = [](const QString& localName) -> QTreeWidgetItem* {
        const QDomNode node = Project::self()->localName2node(localName);
        DomListView* view = Project::self()->domView();
        for (QTreeWidgetItemIterator it(view); *it; ++it)
            if (static_cast<DomListViewItem*>(*it)->node == node)
                return *it;
        return nullptr;
    };

    // Project > Add files of two files of the project folder, one of them
    // in a folder the project does not have yet: both nodes go into the
    // tree and the panel shows them, or neither.
    Command add;
    add.name = QStringLiteral("Project Add Files");
    add.setUp =
        [this, xml] {
            loadProject(xml);
            answerDialog([](QDialog& d) {
                auto& dialog = dynamic_cast<AddFilesDialog&>(d);
                dialog.addedFilePaths.clear();
                dialog.addedFilePaths
                    << QDir::cleanPath(Project::self()->dirPath() + QStringLiteral("/src/c.txt"))
                    << QDir::cleanPath(Project::self()->dirPath() + QStringLiteral("/notes.txt"));
            });
            clearBoxes();
        };
    add.run = [this] { trigger("Project/addfiles"); };
    add.state = state;
    add.told = [this] { return memoryBoxes > 0; };
    commands << add;

    // Remove from project of the current file item: its node leaves the
    // tree and the panel, the file stays on disk.
    Command remove;
    remove.name = QStringLiteral("Project remove a file");
    remove.setUp = [this, xml, itemOf] {
        loadProject(xml);
        QTreeWidgetItem* item = itemOf(QStringLiteral("/src/a.cpp"));
        QVERIFY(item);
        Project::self()->domView()->setCurrentItem(item);
        clearBoxes();
    };
    remove.run = [this] { trigger("Project/context/removefile"); };
    remove.state = state;
    remove.told = [this] { return memoryBoxes > 0; };
    commands << remove;

    // Remove from project of the folder item "src": its node and those of
    // its files leave the tree and the panel; the folder stays on disk.
    Command removeFolder = remove;
    removeFolder.name = QStringLiteral("Project remove a folder");
    removeFolder.setUp = [this, xml, itemOf] {
        loadProject(xml);
        QTreeWidgetItem* item = itemOf(QStringLiteral("/src"));
        QVERIFY(item);
        Project::self()->domView()->setCurrentItem(item);
        clearBoxes();
    };
    removeFolder.run = [this] { trigger("Project/context/removefolder"); };
    commands << removeFolder;

    // Open of the current file item, whose file is open in a tab behind
    // another (opening a file is the open rows'): its editor is current and
    // the file first of the recent files; or the editors and the recent
    // files are as they were.
    Command open;
    open.name = QStringLiteral("Project open a file");
    open.setUp = [this, xml, itemOf] {
        loadProject(xml);
        openBeside({path("tree/src/a.cpp"), path("tree/src/b.h")});
        QTreeWidgetItem* item = itemOf(QStringLiteral("/src/a.cpp"));
        QVERIFY(item);
        Project::self()->domView()->setCurrentItem(item);
        clearBoxes();
    };
    open.run = [this] { trigger("Project/context/openfile"); };
    open.state = [this] { return keptState(); };
    open.told = [this] { return memoryBoxes > 0; };
    commands << open;

    // Delete the file of the current file item, Yes to the question: the
    // file leaves the disk and its node the tree, or neither.
    Command erase;
    erase.name = QStringLiteral("Project delete a file");
    erase.setUp = [this, xml, itemOf] {
        loadProject(xml);
        QTreeWidgetItem* item = itemOf(QStringLiteral("/src/a.cpp"));
        QVERIFY(item);
        Project::self()->domView()->setCurrentItem(item);
        clearBoxes();
    };
    erase.run = [this] { trigger("Project/context/deletefile"); };
    erase.state = state;
    erase.told = [this] { return memoryBoxes > 0; };
    commands << erase;

    // New Folder in the project's context menu, on the folder "src": the
    // folder is made on disk and in the tree, or neither.
    Command folder;
    folder.name = QStringLiteral("Project New Folder");
    folder.setUp = [this, xml, itemOf] {
        loadProject(xml);
        QTreeWidgetItem* item = itemOf(QStringLiteral("/src"));
        QVERIFY(item);
        Project::self()->domView()->setCurrentItem(item);
        answerDialog([](QDialog& d) {
            dynamic_cast<QInputDialog&>(d).setTextValue(QStringLiteral("made"));
        });
        clearBoxes();
    };
    folder.run = [this] { trigger("Project/addfolderto"); };
    // The tree: a folder made on disk may stay when its node could not be
    // added (the project does not list it).
    folder.state = [] { return projectState(); };
    folder.told = [this] { return memoryBoxes > 0; };
    commands << folder;

    // Add files in the context menu of the folder "src", of two files from
    // outside the project folder: copied in and both nodes added.
    const QString outside = path("outside");
    QVERIFY(QDir().mkpath(outside));
    for (const char* name : {"x.txt", "y.cpp"})
        editorstest::writeFile(outside + QLatin1Char('/') + QLatin1String(name), name);
    Command addTo;
    addTo.name = QStringLiteral("Project Add Files to a folder");
    addTo.setUp = [this, xml, itemOf, outside] {
        loadProject(xml);
        QTreeWidgetItem* item = itemOf(QStringLiteral("/src"));
        QVERIFY(item);
        Project::self()->domView()->setCurrentItem(item);
        Editors::setFileDialogRunner([outside](QFileDialog& d) {
            const Paused paused;
            d.setDirectory(outside);
            d.selectFile(QStringLiteral("\"x.txt\" \"y.cpp\""));
            return true;
        });
        clearBoxes();
    };
    addTo.run = [this] { trigger("Project/addfilesto"); };
    addTo.state = state;
    addTo.told = [this] { return memoryBoxes > 0; };
    // Once the copy has begun, the files it brought stay when their nodes
    // cannot be added: the project is then as before, and one message names
    // exactly the files copied and does not call the command undone.
    addTo.judge = [this, state](const QString& before, const QString& after) {
        const QString now = state();
        const bool told = memoryBoxes > 0;
        if (now == after)
            return told ? QStringLiteral("made, and a failure was said") : QString();
        if (!told)
            return QStringLiteral("not made, and nothing was said");
        auto project = [](const QString& s) { return s.left(s.lastIndexOf(QLatin1Char('\n'))); };
        if (project(now) != project(before))
            return QStringLiteral("the project is neither as before nor as after:\n  %1")
                .arg(now.left(300));
        QString note;
        for (const QString& box : std::as_const(boxes))
            if (box.contains(QLatin1String("copied")))
                note = box;
        for (const char* name : {"x.txt", "y.cpp"}) {
            const bool copied = QFileInfo::exists(path("tree/src/") + QLatin1String(name));
            if (copied != note.contains(QStringLiteral("/src/") + QLatin1String(name)))
                return QStringLiteral("%1 %2 copied, and the message says otherwise: %3")
                    .arg(QLatin1String(name),
                         copied ? QStringLiteral("was") : QStringLiteral("was not"),
                         boxes.join(QLatin1String(" / ")));
        }
        if (!note.isEmpty() && boxes.size() != 1)
            return QStringLiteral("files copied, and more was said: %1")
                .arg(boxes.join(QLatin1String(" / ")));
        return QString();
    };
    commands << addTo;
}

void TestAllocSweep::addBookmarkCommands()
{
    // The explorer's bookmarks (their category is the panel's): the store,
    // the settings that hold it and the settings file on disk.
    const QString category = QStringLiteral("ExplorerPanel");
    auto state = [category] {
        QString s = QStringLiteral("store:");
        const QMap<QString, QString> marks = Bookmarks::self()->bookmarks(category);
        for (auto it = marks.cbegin(); it != marks.cend(); ++it)
            s += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value();
        s += QStringLiteral("|settings:");
        QStringList keys = Settings::self()->allKeys();
        keys.sort();
        for (const QString& k : std::as_const(keys))
            if (k.contains(QLatin1String("bookmark")) && !k.contains(QLatin1String("dialog")))
                s += QLatin1Char(' ') + k + QLatin1Char('=') +
                     Settings::self()->value(k).toStringList().join(QLatin1Char(','));
        s += QStringLiteral("|disk:");
        const QList<QByteArray> lines =
            editorstest::readFile(Settings::self()->fileName()).split('\n');
        for (const QByteArray& line : lines)
            if (line.contains("bookmark") && !line.contains("dialog"))
                s += QLatin1Char(' ') + QString::fromUtf8(line);
        return s;
    };
    // The store set to one bookmark, through the manage dialog, and the
    // explorer in the folder "marks".
    const QString marked = path("marks");
    QVERIFY(QDir().mkpath(marked));
    auto reset = [this, category, marked] {
        load(QString());
        Message::setDialogRunner([](QDialog& d) {
            dynamic_cast<BookmarksDialog&>(d).setBookmarks(
                {{QStringLiteral("home"), QStringLiteral("/home")}});
            return int(QDialog::Accepted);
        });
        Bookmarks::self()->showManageDialog(category);
        Message::setDialogRunner({});
        ExplorerPanel::self()->makeVisible();
        ExplorerPanel::self()->filesList->go(marked);
    };

    // Add bookmark of the explorer's folder: in the store and written, or
    // neither.
    Command add;
    add.name = QStringLiteral("add a bookmark");
    add.setUp = [this, reset] {
        reset();
        clearBoxes();
    };
    add.run = [this] { trigger("ExplorerPanel/bookmarks/add"); };
    add.state = state;
    add.told = [this] { return memoryBoxes > 0; };
    commands << add;

    // Manage bookmarks, OK with one row removed and two added.
    Command manage;
    manage.name = QStringLiteral("manage bookmarks");
    manage.setUp = [this, reset] {
        reset();
        answerDialog([](QDialog& d) {
            dynamic_cast<BookmarksDialog&>(d).setBookmarks(
                {{QStringLiteral("src"), QStringLiteral("/usr/src")},
                 {QStringLiteral("tmp"), QStringLiteral("/tmp")}});
        });
        clearBoxes();
    };
    manage.run = [this] { trigger("ExplorerPanel/bookmarks/manage"); };
    manage.state = state;
    manage.told = [this] { return memoryBoxes > 0; };
    commands << manage;
}

void TestAllocSweep::addProjectFolderCommands()
{
    const QByteArray xml =
        "<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" name=\"Tree\">\n"
        "  <folder name=\"src\">\n   <cpp name=\"a.cpp\" type=\"file\"/>\n"
        "   <h name=\"b.h\" type=\"file\"/>\n  </folder>\n"
        " </project>\n</vexaproject>\n";
    // Add folder (Project::addFolder, in no menu) of two levels: made on
    // disk and in the tree; or the tree as it was (a folder made on disk
    // may stay: the project does not list it).
    Command folder;
    folder.name = QStringLiteral("Project Add Folder");
    folder.setUp = [this, xml] {
        QDir(path("tree/extra")).removeRecursively();
        loadProject(xml);
        answerDialog([](QDialog& d) {
            dynamic_cast<QInputDialog&>(d).setTextValue(QStringLiteral("/extra/deep"));
        });
        clearBoxes();
    };
    folder.run = [this] { trigger("Project/addfolder"); };
    folder.state = [] { return projectState(); };
    folder.told = [this] { return memoryBoxes > 0; };
    commands << folder;
}

void TestAllocSweep::addExplorerBufferCommands()
{
    // Clear buffer (Escape) after a Cut of two of three files: the buffer
    // empties and hides, and nothing is greyed; or it is as it was.
    const QString folder = path("buffered");
    QVERIFY(QDir().mkpath(folder));
    for (const char* name : {"one.txt", "two.txt", "kept.txt"})
        editorstest::writeFile(folder + QLatin1Char('/') + QLatin1String(name), name);
    Command clear;
    clear.name = QStringLiteral("explorer clear buffer");
    clear.setUp = [this, folder] {
        load(QString());
        ExplorerPanel* panel = ExplorerPanel::self();
        panel->showBuffer(false);
        panel->makeVisible();
        panel->filesList->go(folder);
        panel->filesList->reload();
        for (int i = 0; i < panel->filesList->topLevelItemCount(); ++i) {
            auto* item = static_cast<FilesListItem*>(panel->filesList->topLevelItem(i));
            item->setSelected(item->fileName == QLatin1String("one.txt") ||
                              item->fileName == QLatin1String("two.txt"));
        }
        panel->cut();
        panel->setFocus();
        clearBoxes();
    };
    clear.run = [this] { trigger("ExplorerPanel/clearBuffer"); };
    clear.state = [] {
        ExplorerPanel* panel = ExplorerPanel::self();
        QStringList buffered;
        for (int i = 0; i < panel->bufferList->topLevelItemCount(); ++i)
            buffered << static_cast<FilesListItem*>(panel->bufferList->topLevelItem(i))->fileName;
        return QStringLiteral("buffer %1%2|greyed %3")
            .arg(buffered.join(QLatin1Char(' ')),
                 panel->bufferList->isHidden() ? QStringLiteral(", hidden") : QString(),
                 panel->filesList->excludeFilePaths().join(QLatin1Char(' ')));
    };
    clear.told = [this] { return memoryBoxes > 0; };
    commands << clear;

    // Cut and Copy of two of three files, one of them in the buffer already
    // from a Copy: the other joins it, the buffer shows, and the entry
    // after them becomes current; a Cut marks both cut (and greys them, so
    // that a paste moves them). Or the buffer, the greyed entries, the
    // current one and the selection are as they were.
    auto bufferState = [] {
        ExplorerPanel* panel = ExplorerPanel::self();
        QStringList buffered;
        for (int i = 0; i < panel->bufferList->topLevelItemCount(); ++i)
            buffered << static_cast<FilesListItem*>(panel->bufferList->topLevelItem(i))->fileName;
        return QStringLiteral("buffer %1%2|greyed %3|paste %4|")
                   .arg(buffered.join(QLatin1Char(' ')),
                        panel->bufferList->isHidden() ? QStringLiteral(", hidden") : QString(),
                        panel->filesList->excludeFilePaths().join(QLatin1Char(' ')))
                   .arg(
                       Actions::action(QStringLiteral("ExplorerPanel/action/paste"))->isEnabled()) +
               explorerListState();
    };
    for (const bool cut : {true, false}) {
        Command c;
        c.name = cut ? QStringLiteral("explorer cut") : QStringLiteral("explorer copy");
        c.setUp = [this, folder] {
            load(QString());
            ExplorerPanel* panel = ExplorerPanel::self();
            panel->showBuffer(false);
            showInExplorer(folder, {QStringLiteral("one.txt")});
            panel->copy();
            showInExplorer(folder, {QStringLiteral("kept.txt"), QStringLiteral("one.txt")});
            // What the set-up queued (the reread of the emptied buffer) is its own.
            QCoreApplication::processEvents();
            clearBoxes();
        };
        c.run = [this, cut] {
            trigger(cut ? "ExplorerPanel/action/cut" : "ExplorerPanel/action/copy");
        };
        c.state = bufferState;
        c.told = [this] { return memoryBoxes > 0; };
        commands << c;
    }
}

void TestAllocSweep::addProjectLifeCommands()
{
    const QByteArray xml =
        "<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" name=\"Tree\">\n"
        "  <folder name=\"src\">\n   <cpp name=\"a.cpp\" type=\"file\"/>\n  </folder>\n"
        " </project>\n</vexaproject>\n";

    // Project > Options, OK with the make command changed: the project's
    // attributes hold the four fields, or are as they were.
    Command options;
    options.name = QStringLiteral("Project Options");
    options.setUp = [this, xml] {
        loadProject(xml);
        Message::setDialogRunner([](QDialog& d) {
            {
                const Paused paused;
                const auto fields = d.findChildren<QLineEdit*>();
                for (QLineEdit* field : fields)
                    field->setText(field->objectName() + QStringLiteral(" set"));
            }
            // OK as the user clicks it: what it stores is the command's.
            for (QPushButton* b : d.findChildren<QPushButton*>())
                if (b->text() == QLatin1String("&OK"))
                    b->click();
            return d.result();
        });
        clearBoxes();
    };
    options.run = [this] { trigger("Project/options"); };
    options.state = [] { return projectState(); };
    options.told = [this] { return memoryBoxes > 0; };
    commands << options;

    // Project > Close of a project changed since it was opened: saved and
    // closed, or open and its file as it was; once the file is written, what
    // follows the close may give up, but not say the command failed.
    Command close;
    close.name = QStringLiteral("Project close");
    close.setUp = [this, xml] {
        loadProject(xml);
        Project::self()->setAttribute(QStringLiteral("description"), QStringLiteral("changed"));
        clearBoxes();
    };
    close.run = [this] { trigger("Project/close"); };
    close.state = [this] {
        const bool open = Project::self()->hasProject();
        return QStringLiteral("open %1|file: ").arg(open) +
               QString::fromUtf8(editorstest::readFile(path("tree/p.vexa"))) +
               (open ? projectState() : QString());
    };
    close.told = [this] { return memoryBoxes > 0; };
    commands << close;

    // Which project is open, the file of the one open at the start (its
    // close saves a change made since it was opened) and the tree.
    const QString oldFile = path("tree/p.vexa");
    auto lifeState = [this, oldFile](const QString& newFile) {
        const QString open = Project::self()->filePath();
        return QStringLiteral("open %1|old file: ").arg(open) +
               QString::fromUtf8(editorstest::readFile(oldFile)) + QStringLiteral("|new file: ") +
               (QFileInfo::exists(newFile) ? QString::fromUtf8(editorstest::readFile(newFile))
                                           : QStringLiteral("none")) +
               QLatin1Char('|') + (open.isEmpty() ? QString() : projectState());
    };
    auto changed = [this, xml] {
        loadProject(xml);
        Project::self()->setAttribute(QStringLiteral("description"), QStringLiteral("changed"));
    };

    // The judge of a switch to another project (New, Open): as after it, as
    // before it and said, or the open one closed (its file as the close
    // writes it, no project open, the new file as after it, or none for a
    // new project) and the message says that it was closed.
    auto switchJudge = [this](const std::function<QString()>& state, const QString& verb,
                              bool newFileKept) {
        return [this, state, verb, newFileKept](const QString& before, const QString& after) {
            const QString now = state();
            const bool told = memoryBoxes > 0;
            if (now == after)
                return told ? verb + QStringLiteral(", and a failure was said") : QString();
            if (!told)
                return QStringLiteral("not %1, and nothing was said").arg(verb);
            if (now == before)
                return QString();
            const QString oldSaved = after.section(QStringLiteral("|new file: "), 0, 0)
                                         .section(QStringLiteral("|old file: "), 1);
            const QString newFile = newFileKept ? after.section(QStringLiteral("|new file: "), 1)
                                                      .section(QLatin1Char('|'), 0, 0)
                                                : QStringLiteral("none");
            const QString closed =
                QStringLiteral("open |old file: %1|new file: %2|").arg(oldSaved, newFile);
            if (now != closed)
                return QStringLiteral("neither as before, nor as after, nor closed:\n  %1")
                    .arg(now.left(400));
            if (!boxes.join(QLatin1Char('\n')).contains(QLatin1String("was closed")))
                return QStringLiteral(
                           "the open project was closed, and the message does not say so: %1")
                    .arg(boxes.join(QLatin1String(" / ")));
            return QString();
        };
    };

    // Project > New with a project open: the open one saved and closed, the
    // new file written and open, its description in the document; or the
    // open one as it was and no new file. Once the open one is closed, a
    // new project that cannot be made leaves none open, and the message
    // says that the one open before was closed.
    const QString newFile = path("made/fresh.vexa");
    Command create;
    create.name = QStringLiteral("Project New");
    create.setUp = [this, changed, newFile] {
        changed();
        QDir(path("made")).removeRecursively();
        answerDialog([newFile](QDialog& d) {
            auto& w = dynamic_cast<NewProjectWizard&>(d);
            w.lineName->setText(QStringLiteral("Fresh"));
            w.lineDirectory->setText(QFileInfo(newFile).absolutePath());
            w.lineFileName->setText(QFileInfo(newFile).fileName());
            w.textEditDescription->setPlainText(QStringLiteral("about it"));
        });
        clearBoxes();
    };
    create.run = [this] { trigger("Project/create"); };
    create.state = [lifeState, newFile] { return lifeState(newFile); };
    create.told = [this] { return memoryBoxes > 0; };
    create.judge = switchJudge(create.state, "made", false);
    commands << create;

    // Project > Open of another project with one open and changed: the open
    // one saved and closed and the other open, its tree shown; or the open
    // one as it was. Once the open one is closed, the other that cannot be
    // opened leaves none open, and the message says that the one open
    // before was closed.
    const QString otherFile = path("other/o.vexa");
    const QByteArray otherXml =
        "<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" name=\"Other\">\n"
        "  <folder name=\"lib\">\n   <h name=\"o.h\" type=\"file\"/>\n  </folder>\n"
        " </project>\n</vexaproject>\n";
    Command open;
    open.name = QStringLiteral("Project Open");
    open.setUp = [this, changed, otherFile, otherXml] {
        changed();
        QDir(path("other")).removeRecursively();
        QVERIFY(QDir().mkpath(path("other/lib")));
        editorstest::writeFile(path("other/lib/o.h"), "o.h");
        editorstest::writeFile(otherFile, otherXml);
        Editors::setFileDialogRunner([otherFile](QFileDialog& d) {
            const Paused paused;
            d.setDirectory(QFileInfo(otherFile).absolutePath());
            d.selectFile(QFileInfo(otherFile).fileName());
            return true;
        });
        clearBoxes();
    };
    open.run = [this] { trigger("Project/open"); };
    open.state = [lifeState, otherFile] { return lifeState(otherFile); };
    open.told = [this] { return memoryBoxes > 0; };
    open.judge = switchJudge(open.state, "opened", true);
    commands << open;
}

void TestAllocSweep::addSettingsCommands()
{
    // Options > Configure scripts, OK with every field changed: the four
    // commands and the flag stored, or as they were.
    const char* const keys[] = {"/scripts/runProject", "/scripts/runProjectArgs",
                                "/scripts/makeProject", "/scripts/makeProjectArgs",
                                "/scripts/useDefaultsForProjects"};
    Command scripts;
    scripts.name = QStringLiteral("Configure scripts");
    scripts.setUp = [this, keys] {
        load(QString());
        for (const char* k : keys)
            Settings::write(QLatin1String(k), QStringLiteral("old"));
        Message::setDialogRunner([](QDialog& d) {
            const Paused paused;
            for (QLineEdit* field : d.findChildren<QLineEdit*>())
                field->setText(QStringLiteral("new ") + field->objectName());
            for (QCheckBox* box : d.findChildren<QCheckBox*>())
                box->setChecked(true);
            return int(QDialog::Accepted);
        });
        clearBoxes();
    };
    scripts.run = [this] { trigger("RunMake/configure"); };
    scripts.state = [keys] {
        QString s;
        for (const char* k : keys)
            s += QLatin1Char('|') + Settings::read(QLatin1String(k));
        return s;
    };
    scripts.told = [this] { return memoryBoxes > 0; };
    commands << scripts;
}

QString TestAllocSweep::editorsState() const
{
    auto nameOf = [](Editor* e) {
        return e ? (e->filename().isEmpty() ? QStringLiteral("Untitled")
                                            : QFileInfo(e->filename()).fileName())
                 : QStringLiteral("none");
    };
    QStringList open;
    for (Editor* e : Editors::self()->editors())
        open << nameOf(e) + (e->isModified() ? QStringLiteral("*") : QString());
    QStringList tabs;
    const EditorsTab* bar = shell->findChild<EditorsTab*>();
    for (int id = bar->firstTab(); id >= 0 && tabs.size() < 100; id = bar->nextTab(id))
        tabs << bar->tabTitle(id) + (id == bar->currentTab() ? QStringLiteral("<") : QString());
    auto* shown = qobject_cast<Editor*>(shell->workspace()->visibleWidget());
    return QStringLiteral("editors %1|current %2|tabs %3|shown %4|title %5")
        .arg(open.join(QLatin1Char(' ')), nameOf(Editors::self()->current()),
             tabs.join(QLatin1Char(' ')), nameOf(shown), shell->windowTitle());
}

QString TestAllocSweep::keptState() const
{
    QString s = editorsState();
    if (Editor* e = Editors::self()->current())
        s += QStringLiteral("|caret %1,%2|selected %3|wrap %4|%5 characters")
                 .arg(e->cursorLine())
                 .arg(e->cursorColumn())
                 .arg(e->selection())
                 .arg(e->getWrap())
                 .arg(e->textLength());
    ExplorerPanel* explorer = ExplorerPanel::self();
    s += QStringLiteral("|explorer %1 at %2, sort %3, view %4, buffer %5")
             .arg(explorer->filesList->path(), explorer->filesList->currentItemName())
             .arg(explorer->sortMode())
             .arg(explorer->viewMode())
             .arg(explorer->bufferList->isHidden() ? QStringLiteral("hidden")
                                                   : QStringLiteral("shown"));
    auto raised = [](WidgetStack* dock) { return dock->id(dock->visibleWidget()); };
    s += QStringLiteral("|left %1 %2|bottom %3 %4")
             .arg(shell->leftDockWidget()->isHidden() ? QStringLiteral("hidden")
                                                      : QStringLiteral("shown"))
             .arg(raised(shell->leftDock()))
             .arg(shell->bottomDockWidget()->isHidden() ? QStringLiteral("hidden")
                                                        : QStringLiteral("shown"))
             .arg(raised(shell->bottomDock()));
    s += QStringLiteral("|tags sorted %1, all %2|tags shown %3|all %4")
             .arg(TagsPanel::self()->classesView()->sortingMode())
             .arg(TagsPanel::self()->classesViewAll()->sortingMode())
             .arg(items(TagsPanel::self()->classesView()->invisibleRootItem()),
                  items(TagsPanel::self()->classesViewAll()->invisibleRootItem()));
    s += QStringLiteral("|style %1|clipboard %2")
             .arg(QApplication::style()->name(), QApplication::clipboard()->text());
    s += QStringLiteral("|recent %1|projects %2")
             .arg(RecentFiles::self()->recentFiles().join(QLatin1Char(',')),
                  RecentFiles::self()->recentProjects().join(QLatin1Char(',')));
    s += QStringLiteral("|project %1").arg(Project::self()->filePath());
    if (Project::self()->hasProject())
        s += QLatin1Char(' ') + Project::self()->domDocument().toString(-1);
    QStringList keys = Settings::self()->allKeys();
    keys.sort();
    s += QStringLiteral("|settings");
    for (const QString& k : std::as_const(keys)) {
        const QVariant v = Settings::self()->value(k);
        s += QLatin1Char(' ') + k + QLatin1Char('=') +
             (v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(','))
                                                   : v.toString());
    }
    return s;
}

void TestAllocSweep::addEditorsCommands()
{
    const QString folder = path("editors");
    QVERIFY(QDir().mkpath(folder));
    const QString a = folder + QStringLiteral("/a.txt");
    const QString b = folder + QStringLiteral("/b.txt");
    const QString c = folder + QStringLiteral("/c.txt");

    // File > New beside an open file: a new untitled editor, current, with
    // its tab; or the editors and tabs as they were.
    Command made;
    made.name = QStringLiteral("New");
    made.setUp = [this, a] {
        load(QStringLiteral("kept\n"));
        editorstest::writeFile(a, "a\n");
        openBeside({a});
        clearBoxes();
    };
    made.run = [this] { trigger("Editors/new"); };
    made.state = [this] { return editorsState(); };
    made.told = [this] { return memoryBoxes > 0; };
    commands << made;

    // File > Close of the current of three editors, unmodified: it goes
    // with its tab and the one before it is current; or all is as it was.
    Command close;
    close.name = QStringLiteral("Close");
    close.setUp = [this, a, b] {
        load(QStringLiteral("kept\n"));
        editorstest::writeFile(a, "a\n");
        editorstest::writeFile(b, "b\n");
        openBeside({a, b});
        clearBoxes();
    };
    close.run = [this] { trigger("Editors/close"); };
    close.state = [this] { return editorsState(); };
    close.told = [this] { return memoryBoxes > 0; };
    commands << close;

    // Typing into open files (a line at the top, through the editor).
    auto typeInto = [](const QString& file) {
        auto* x = qobject_cast<XQEditor*>(Editors::self()->openEditor(file));
        QVERIFY(x);
        x->textEditor()->insertLine(QStringLiteral("typed"), 0);
        QVERIFY(x->isModified());
    };
    auto disk = [](const QString& file) {
        return QString::fromLatin1(editorstest::readFile(file)).replace(QLatin1Char('\n'), u'/');
    };

    // Close of a modified file, the question answered Yes: saved and
    // closed; or not saved and open as it was; or, once the file is
    // written, saved and still open, and the user told that it was saved.
    Command closeSaved;
    closeSaved.name = QStringLiteral("Close of a modified file, saved");
    closeSaved.setUp = [this, a, b, typeInto] {
        load(QStringLiteral("kept\n"));
        editorstest::writeFile(a, "a\n");
        editorstest::writeFile(b, "b\n");
        openBeside({a, b});
        typeInto(b);
        clearBoxes();
        answer = QMessageBox::Yes;
    };
    closeSaved.run = [this] { trigger("Editors/close"); };
    closeSaved.state = [this, b, disk] {
        return editorsState() + QStringLiteral("|b: ") + disk(b);
    };
    closeSaved.told = [this] { return memoryBoxes > 0; };
    closeSaved.judge = [this, closeSaved, b, disk](const QString& before, const QString& after) {
        const QString now = closeSaved.state();
        const bool told = closeSaved.told();
        if (now == after)
            return told ? QStringLiteral("made, and a failure was said") : QString();
        if (now == before)
            return told ? QString() : QStringLiteral("not made, and nothing was said");
        // Saved, not closed: b is open, unmodified, and holds what was typed.
        const bool savedOpen =
            QStringLiteral("|b: ") + disk(b) == after.mid(after.lastIndexOf(u'|')) &&
            now.contains(QStringLiteral("editors Untitled a.txt b.txt|"));
        if (savedOpen && boxes.filter(QStringLiteral("b.txt was saved")).size() == 1 &&
            boxes.filter(QStringLiteral("could not be completed")).isEmpty())
            return QString();
        return QStringLiteral("neither as before nor as after, nor saved and said so:\n  %1|%2")
            .arg(now, boxes.join(u'|'));
    };
    commands << closeSaved;

    // File > Save all of two modified files of three: each file saved whole
    // (its editor unmodified) or as it was (its editor modified); all
    // saved and nothing said, none and the failure said, or some, and the
    // user told which files were saved and which were not.
    Command saveAll;
    saveAll.name = QStringLiteral("Save All");
    saveAll.setUp = [this, a, b, c, typeInto] {
        load(QStringLiteral("kept\n"));
        for (const QString& f : {a, b, c})
            editorstest::writeFile(f, QFileInfo(f).baseName().toLatin1() + "\n");
        openBeside({a, b, c});
        typeInto(a);
        typeInto(c);
        clearBoxes();
    };
    saveAll.run = [this] { trigger("Editors/saveAll"); };
    saveAll.state = [this, a, b, c, disk] {
        return editorsState() + QStringLiteral("|a: %1|b: %2|c: %3").arg(disk(a), disk(b), disk(c));
    };
    saveAll.told = [this] { return memoryBoxes > 0; };
    saveAll.judge = [this, saveAll, a, c, disk](const QString& before, const QString& after) {
        const QString now = saveAll.state();
        const bool told = saveAll.told();
        if (now == after)
            return told ? QStringLiteral("made, and a failure was said") : QString();
        if (now == before)
            return told ? QString() : QStringLiteral("not made, and nothing was said");
        // Some saved: each file whole or as it was; each one not saved is
        // named in a box, and none says that the command was not made.
        const QString all = boxes.join(u'|');
        if (!boxes.filter(QStringLiteral("could not be completed")).isEmpty())
            return QStringLiteral("a part was saved, and the box says otherwise: %1").arg(all);
        for (const QString& f : {a, c}) {
            const QString name = QFileInfo(f).fileName();
            const bool marked = now.contains(name + QLatin1Char('*'));
            const bool was = disk(f) == QFileInfo(f).baseName() + QLatin1Char('/');
            if (was != marked)
                return QStringLiteral("%1 is neither saved nor as it was:\n  %2").arg(name, now);
            if (was && !all.contains(f))
                return QStringLiteral("%1 was not saved, and no box says so: %2").arg(name, all);
        }
        // A box that lists the files saved names them there.
        for (const QString& box : boxes) {
            const qsizetype split = box.indexOf(QStringLiteral("Not saved:"));
            if (!box.contains(QStringLiteral("Saved:")) || split < 0)
                continue;
            for (const QString& f : {a, c}) {
                const bool saved = !now.contains(QFileInfo(f).fileName() + QLatin1Char('*'));
                const qsizetype at = box.indexOf(f);
                if (at < 0 || (at < split) != saved)
                    return QStringLiteral("the box does not say which files were saved: %1")
                        .arg(box);
            }
        }
        return QString();
    };
    commands << saveAll;

    // Options > Configure editor, OK with every option changed: the
    // options stored and taken by the editors, or both as they were.
    const char* const options[] = {"AutoIndent",        "BackspaceIndent",
                                   "SmartHome",         "WrapCursor",
                                   "ReplaceTabs",       "RemoveSpacer",
                                   "IndicatorMargin",   "LineNumberMargin",
                                   "SelectionMargin",   "VerticalSelection",
                                   "TabWidth",          "WordWrap",
                                   "IndentationGuides", "Font"};
    Command configure;
    configure.name = QStringLiteral("Configure editor");
    configure.setUp = [this, options] {
        load(QString());
        for (const char* k : options)
            Settings::remove(QStringLiteral("/xqeditor/") + QLatin1String(k));
        Settings::write(QStringLiteral("/xqeditor/Font"), QStringLiteral("Monospace,10"));
        XQEditor::loadConfig();
        Message::setDialogRunner([](QDialog& d) {
            const Paused paused;
            for (QCheckBox* box : d.findChildren<QCheckBox*>())
                box->setChecked(!box->isChecked());
            d.findChild<QLineEdit*>(QStringLiteral("lTabWidth"))->setText(QStringLiteral("5"));
            d.findChild<QLabel*>(QStringLiteral("fontViewLabel"))
                ->setFont(QFont(QStringLiteral("Monospace"), 13));
            return int(QDialog::Accepted);
        });
        clearBoxes();
    };
    configure.run = [this] { trigger("Editors/configure"); };
    configure.state = [options] {
        QString s = QStringLiteral("stored:");
        for (const char* k : options)
            s += QLatin1Char(' ') + Settings::read(QStringLiteral("/xqeditor/") + QLatin1String(k));
        const xqwidgets::TextEditorManager* m = XQEditor::manager();
        return s + QStringLiteral("|taken: %1%2%3%4%5%6%7 %8%9%10%11 tab %12 %13")
                       .arg(m->fAutoIndent)
                       .arg(m->fBackspaceIndent)
                       .arg(m->fSmartHome)
                       .arg(m->fCursorWrap)
                       .arg(m->fSaveTab)
                       .arg(m->fRemoveSpaces)
                       .arg(m->fLineWrap)
                       .arg(m->isIndicatorMarginVisible())
                       .arg(m->isLineNumberMarginVisible())
                       .arg(m->isSelectionMarginVisible())
                       .arg(m->fVerticalSelection)
                       .arg(m->tabWidth())
                       .arg(m->font().toString());
    };
    configure.told = [this] { return memoryBoxes > 0; };
    commands << configure;

    // Options > Configure highlighting, OK with a definition's file masks
    // and an item's style changed: every override stored and written, and
    // the registry taking the masks; or all as it was.
    xqwidgets::HighlightDict* dict =
        xqwidgets::TextHighlightManager::highlights(XQEditor::manager());
    std::vector<std::pair<xqwidgets::HighlightData*, QString>> masks;
    for (xqwidgets::HighlightData* entry : dict->entries())
        masks.emplace_back(entry, entry->mask);
    Command highlighting;
    highlighting.name = QStringLiteral("Configure highlighting");
    // Some 14,000 allocations, a few hundred keys alike, of a fifth of a
    // second a run.
    highlighting.everyPoint = 600;
    highlighting.stride = 40;
    highlighting.setUp = [this, masks] {
        load(QString());
        Settings::self()->QSettings::remove(QStringLiteral("xqeditor/hl"));
        Settings::self()->sync();
        for (const auto& [entry, mask] : masks)
            entry->mask = mask;
        Message::setDialogRunner([](QDialog& d) {
            {
                const Paused paused;
                auto& h = dynamic_cast<HLOptionsBase&>(d);
                h.listHl->setCurrentRow(1);
                h.lineFileMask->setText(QStringLiteral("*.zz;*.zzz"));
                h.listItems->setCurrentRow(1);
                h.checkBold->setChecked(!h.checkBold->isChecked());
            }
            // OK as the user clicks it: what it stores is the command's,
            // counted from here.
            failingalloc::setCounting(true);
            dynamic_cast<HLOptionsBase&>(d).buttonOk->click();
            failingalloc::setCounting(false);
            return d.result();
        });
        clearBoxes();
    };
    // Counted from OK: making the dialog (some 70,000 allocations, the
    // copies of every definition) changes nothing, and a run takes a good
    // part of a second.
    highlighting.run = [this] {
        failingalloc::setCounting(false);
        trigger("Editors/configure_hl");
    };
    highlighting.state = [dict] {
        QString s = QStringLiteral("stored:");
        Settings* store = Settings::self();
        QStringList keys = store->allKeys().filter(QStringLiteral("xqeditor/hl/"));
        keys.sort();
        for (const QString& k : std::as_const(keys))
            s += QLatin1Char(' ') + k + QLatin1Char('=') + store->value(k).toString();
        s += QStringLiteral("|written:");
        for (const QByteArray& line : editorstest::readFile(store->fileName()).split('\n'))
            if (line.startsWith("hl\\"))
                s += QLatin1Char(' ') + QString::fromUtf8(line);
        s += QStringLiteral("|masks:");
        for (const xqwidgets::HighlightData* entry : dict->entries())
            s += QLatin1Char(' ') + entry->mask;
        return s;
    };
    highlighting.told = [this] { return memoryBoxes > 0; };
    commands << highlighting;

    // The session restored at start (no command of a menu: the window
    // runs it as it is built), two files recorded, the first current: both
    // open, the first in the untitled editor the window starts with; or
    // that editor alone, untitled and empty, and the user told.
    Command session;
    session.name = QStringLiteral("the session restored at start");
    session.setUp = [this, a, b] {
        load(QString());
        editorstest::writeFile(a, "a\nfirst\n");
        editorstest::writeFile(b, "b\nsecond\n");
        Settings::write(QStringLiteral("/editors/openedFiles"), QStringList{a, b});
        Settings::write(QStringLiteral("/editors/openedFilePoses"),
                        QStringList{QStringLiteral("1:2"), QStringLiteral("1:3")});
        Settings::write(QStringLiteral("/editors/openedCurrent"), a);
        clearBoxes();
    };
    session.run = [] { Editors::self()->loadSessionFiles(); };
    session.state = [this] {
        QString s = editorsState();
        for (Editor* e : Editors::self()->editors())
            s += QStringLiteral("|%1 characters").arg(e->textLength());
        return s;
    };
    session.told = [this] { return memoryBoxes > 0; };
    // A file of the session that does not open is said and left out; the
    // recorded current one is opened once more after the others, so it may
    // be open all the same, after them. Nothing is open twice or in part.
    session.judge = [this, session](const QString& before, const QString& after) {
        const QString now = session.state();
        const bool told = session.told();
        if (now == after)
            return told ? QStringLiteral("made, and a failure was said") : QString();
        if (now == before)
            return told ? QString() : QStringLiteral("not made, and nothing was said");
        // Which editors, and the characters each holds, in any order.
        auto opened = [](const QString& state) {
            const QStringList parts = state.split(QLatin1Char('|'));
            QStringList names = parts.value(0).split(QLatin1Char(' ')) + parts.mid(5);
            names.sort();
            return names;
        };
        auto current = [](const QString& state) { return state.section(QLatin1Char('|'), 1, 1); };
        const QStringList all = opened(after);
        const QStringList some = opened(now);
        const bool part = std::all_of(some.cbegin(), some.cend(), [&](const QString& x) {
            return some.count(x) <= all.count(x);
        });
        if (part && current(now) == current(after) && !boxes.isEmpty())
            return QString();
        return QStringLiteral("neither as before, nor as after, nor files of it open and a "
                              "failure said:\n  %1")
            .arg(now.left(300));
    };
    commands << session;
}

void TestAllocSweep::showTags(const QStringList& tags)
{
    stopTagsTimers();
    TagsPanel::self()->reparse();
    {
        const Paused paused;
        for (const fakeparser::FakeParser::Request& r : parser()->requests)
            parser()->finish(r.key, r.file, treeOf(tags));
        parser()->requests.clear();
    }
    QCoreApplication::processEvents();
    while (TagsPanel::self()->classesView()->isMerging())
        QCoreApplication::processEvents();
}

void TestAllocSweep::addKept(const QString& name, const std::function<void()>& setUp,
                             const QByteArray& action, bool allocatesNothing)
{
    Command c;
    c.name = name;
    c.setUp = [this, setUp] {
        load(QString());
        // Both docks shown, the explorer raised: a row that hid or raised
        // another is undone.
        shell->leftDockWidget()->show();
        shell->bottomDockWidget()->show();
        ExplorerPanel::self()->makeVisible();
        setUp();
        QCoreApplication::processEvents();
        clearBoxes();
    };
    c.run = [this, action] { trigger(action.constData()); };
    c.state = [this] { return keptState(); };
    c.told = [this] { return memoryBoxes > 0; };
    c.allocatesNothing = allocatesNothing;
    commands << c;
}

void TestAllocSweep::addMoveCommands()
{
    // Commands that change what the window keeps beside the texts (the
    // caret, the current editor, the clipboard, a view's mode), each from
    // a state where it changes something: made, or all as it was and the
    // user told (keptState()).
    addKept(
        QStringLiteral("copy"),
        [this] {
            load(QStringLiteral("alpha beta\nline\n"), 0, 6, 0, 10);
            QApplication::clipboard()->setText(QStringLiteral("before"));
        },
        "Editors/copy");
    addKept(
        QStringLiteral("select all"), [this] { load(QStringLiteral("one\ntwo\nthree\n"), 1, 1); },
        "Editors/selectAll");
    addKept(
        QStringLiteral("word wrap"),
        [this] {
            load(QString(300, QLatin1Char('w')) + QStringLiteral("\nshort\n"), 1, 2);
            if (xq->getWrap())
                xq->setWrap(false);
        },
        "Editors/wrap");
    const QString a = path("moves/a.txt");
    const QString b = path("moves/b.txt");
    QVERIFY(QDir().mkpath(path("moves")));
    editorstest::writeFile(a, "a\n");
    editorstest::writeFile(b, "b\n");
    addKept(
        QStringLiteral("previous editor"),
        [a, b] {
            openBeside({a, b});
        },
        "Editors/prev");
    addKept(
        QStringLiteral("next editor"),
        [a, b] {
            openBeside({a, b});
        },
        "Editors/next");

    // The tags of the typed text shown, the caret on the line of the
    // second: the commands move it to the first or third tag's line, and
    // Open moves it to the tag made current in the panel.
    const QString code = QStringLiteral("int a;\nint b;\nint c;\n");
    const QStringList tags{QStringLiteral("a 109 4"), QStringLiteral("b 109 11"),
                           QStringLiteral("c 109 18")};
    auto tagged = [this, code, tags] {
        load(code, 1, 0);
        key(Qt::Key_Z);
        showTags(tags);
        TagsPanel::self()->makeVisible();
        ed->view()->setCursorPosition(1, 0, false);
    };
    addKept(QStringLiteral("previous tag"), tagged, "Editors/prevFunction");
    addKept(QStringLiteral("next tag"), tagged, "Editors/nextFunction");
    addKept(
        QStringLiteral("open a tag"),
        [tagged] {
            tagged();
            TagsView* view = TagsPanel::self()->classesView();
            view->setCurrentItem(view->topLevelItem(view->topLevelItemCount() - 1));
        },
        "Classes/context/open");

    // Find Next after a Find found the first of three: the second selected.
    addKept(
        QStringLiteral("Find Next"),
        [this] {
            load(QStringLiteral("needle one\nneedle two\nneedle three\n"));
            answerDialog([](QDialog& d) {
                auto& f = dynamic_cast<FindDialog&>(d);
                f.findString->setEditText(QStringLiteral("needle"));
                f.regExp->setChecked(false);
                f.fromCursor->setChecked(false);
                f.inSelection->setChecked(false);
                f.wholeWordsOnly->setChecked(false);
                f.caseSensitive->setChecked(true);
            });
            trigger("Search/Find");
        },
        "Search/FindNext");
}

void TestAllocSweep::addPanelCommands()
{
    // The panels raised, shown and hidden, the explorer's folder, entry,
    // order and look, the tags' order, the style: what the window writes
    // into its settings as it ends.
    addKept(
        QStringLiteral("raise the project panel"), [] {}, "Project/focus");
    addKept(
        QStringLiteral("raise the explorer"), [] { Project::self()->makeVisible(); },
        "ExplorerPanel/focus");
    addKept(
        QStringLiteral("raise the tags panel"), [] {}, "leftDock/classes");
    addKept(
        QStringLiteral("hide the left panel"), [] {}, "Shell/showHideLeftPanel");
    addKept(
        QStringLiteral("show the bottom panel"), [this] { shell->bottomDockWidget()->hide(); },
        "Shell/showHideBottomPanel", true);

    // A folder of three files of three sizes and times, and one below it.
    const QString folder = path("browse");
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    const QDateTime then = QDateTime::currentDateTime().addDays(-3);
    for (const auto& [name, size, days] :
         {std::tuple{"big.txt", 300, 2}, std::tuple{"mid.txt", 200, 0},
          std::tuple{"tiny.txt", 100, 1}}) {
        const QString file = folder + QLatin1Char('/') + QLatin1String(name);
        editorstest::writeFile(file, QByteArray(size, 'x'));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(then.addDays(days), QFileDevice::FileModificationTime));
    }
    auto browsing = [folder](const QString& at, const QString& current) {
        return [folder, at, current] {
            showInExplorer(folder + at, {});
            ExplorerPanel::self()->filesList->setCurrentItem(current);
        };
    };
    addKept(QStringLiteral("explorer open a file"), browsing(QString(), QStringLiteral("mid.txt")),
            "ExplorerPanel/action/open");
    addKept(
        QStringLiteral("explorer back"),
        [folder] {
            showInExplorer(folder, {});
            showInExplorer(folder + QStringLiteral("/sub"), {});
        },
        "ExplorerPanel/navigation/back");
    addKept(
        QStringLiteral("explorer forward"),
        [folder] {
            showInExplorer(folder, {});
            showInExplorer(folder + QStringLiteral("/sub"), {});
            ExplorerPanel::self()->back();
        },
        "ExplorerPanel/navigation/forward");
    addKept(QStringLiteral("explorer up a level"), browsing(QStringLiteral("/sub"), QString()),
            "ExplorerPanel/navigation/cdup");
    addKept(QStringLiteral("explorer to the first entry"),
            browsing(QString(), QStringLiteral("mid.txt")), "ExplorerPanel/navigation/tofirst");
    addKept(QStringLiteral("explorer to the last entry"),
            browsing(QString(), QStringLiteral("mid.txt")), "ExplorerPanel/navigation/tolast");
    // Each order and look from another one.
    for (const auto& [name, from, action] :
         {std::tuple{"explorer sorted by name", "ExplorerPanel/sort/size",
                     "ExplorerPanel/sort/name"},
          std::tuple{"explorer sorted by date", "ExplorerPanel/sort/name",
                     "ExplorerPanel/sort/date"},
          std::tuple{"explorer sorted by size", "ExplorerPanel/sort/name",
                     "ExplorerPanel/sort/size"},
          std::tuple{"explorer list view", "ExplorerPanel/viewMode/detailed",
                     "ExplorerPanel/viewMode/list"},
          std::tuple{"explorer detailed view", "ExplorerPanel/viewMode/list",
                     "ExplorerPanel/viewMode/detailed"}}) {
        addKept(
            QLatin1String(name),
            [this, browsing, from = from] {
                browsing(QString(), QStringLiteral("mid.txt"))();
                trigger(from);
            },
            action);
    }

    // The tags in each order from the other. Nothing fills the page of all
    // classes: it is given two items here.
    const QStringList tags{QStringLiteral("zeta 109 4"), QStringLiteral("alpha 109 11")};
    for (const auto& [name, from, action] :
         {std::tuple{"tags sorted by name", "Classes/context/class/sortByLineNumber",
                     "Classes/context/class/sortByName"},
          std::tuple{"tags sorted by line number", "Classes/context/class/sortByName",
                     "Classes/context/class/sortByLineNumber"},
          std::tuple{"all tags sorted by name", "ClassesAll/context/function/sortByLineNumber",
                     "ClassesAll/context/function/sortByName"},
          std::tuple{"all tags sorted by line number", "ClassesAll/context/function/sortByName",
                     "ClassesAll/context/function/sortByLineNumber"}}) {
        // Sorting the page of all classes is Qt's alone.
        const bool qtAlone = QByteArray(name).startsWith("all ");
        addKept(
            QLatin1String(name),
            [this, tags, from = from] {
                load(QStringLiteral("int zeta;\nint alpha;\n"));
                key(Qt::Key_Z);
                showTags(tags);
                TagsView* all = TagsPanel::self()->classesViewAll();
                all->clear();
                (new TagsViewItem(all, QStringLiteral("zeta")))->pos1 = 4;
                (new TagsViewItem(all, QStringLiteral("alpha")))->pos1 = 11;
                TagsPanel::self()->makeVisible();
                trigger(from);
            },
            action, qtAlone);
    }

    // Another style from the menu's first.
    const QStringList styles =
        Actions::names().filter(QRegularExpression(QStringLiteral("^StylesMenu/")));
    QVERIFY(styles.size() > 1);
    const QByteArray first = styles.first().toLatin1();
    const QByteArray other = styles.last().toLatin1();
    addKept(
        QStringLiteral("another style"), [this, first] { trigger(first.constData()); }, other);
}

void TestAllocSweep::commandTable()
{
#ifdef VEXA_SWEEP_EDITING
    const Swept here = Swept::Editing;
#else
    const Swept here = Swept::Window;
#endif
    const QStringList names = Actions::names();
    QVERIFY(names.size() > 50);
    QStringList rows;
    for (const Command& c : std::as_const(commands))
        rows << c.name;
    QStringList faults;
    for (const QString& name : names) {
        bool listed = false;
        for (const TableEntry& e : kCommandTable)
            listed = listed || matchesEntry(name, e.action);
        if (!listed)
            faults << name + QStringLiteral(": a command with neither a sweep row nor a reason");
    }
    for (const TableEntry& e : kCommandTable) {
        bool known = false;
        for (const QString& name : names)
            known = known || matchesEntry(name, e.action);
        if (!known)
            faults << QLatin1String(e.action) + QStringLiteral(": no such command");
        const QString text = QLatin1String(e.rowOrReason);
        if (e.swept == here && !rows.contains(text))
            faults << QLatin1String(e.action) + QStringLiteral(": no row \"%1\"").arg(text);
        if (e.swept == Swept::Unchanged && text.isEmpty())
            faults << QLatin1String(e.action) + QStringLiteral(": no reason");
        // The command whose slot it runs has a row of its own.
        const TableEntry* original = e.swept == Swept::SameSlot ? entryOf(e.rowOrReason) : nullptr;
        if (e.swept == Swept::SameSlot &&
            (!original || original == &e ||
             (original->swept != Swept::Editing && original->swept != Swept::Window)))
            faults << QLatin1String(e.action) +
                          QStringLiteral(": %1 is no command with a row").arg(text);
        qInfo("%-36s %s: %s", e.action,
              e.swept == Swept::SameSlot    ? "the slot of"
              : e.swept == Swept::Unchanged ? "changes nothing kept"
              : e.swept == Swept::Editing   ? "row (editing)"
                                            : "row (window)",
              e.rowOrReason);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestAllocSweep::reasonsHold()
{
    if (sweepPart().number != 1)
        QSKIP("checked by the first part of the area's rows");
#ifdef VEXA_SWEEP_EDITING
    const Swept here = Swept::Editing;
#else
    const Swept here = Swept::Window;
#endif
    QStringList faults;
    // A command that runs the slot of another, in the area of that one's
    // row: the row run with it triggered in the other's place ends as the
    // row does.
    for (const TableEntry& e : kCommandTable) {
        const TableEntry* original = e.swept == Swept::SameSlot ? entryOf(e.rowOrReason) : nullptr;
        if (!original || original->swept != here)
            continue;
        const auto row = std::find_if(commands.cbegin(), commands.cend(), [&](const Command& c) {
            return c.name == QLatin1String(original->rowOrReason);
        });
        QVERIFY(row != commands.cend());
        const std::function<void()> run = row->viaAction ? row->viaAction : row->run;
        row->setUp();
        run();
        QCoreApplication::processEvents();
        const QString want = row->state();
        standIn = {QByteArray(original->action), QByteArray(e.action)};
        standInsRun = 0;
        row->setUp();
        run();
        QCoreApplication::processEvents();
        const QString got = row->state();
        standIn = {};
        if (standInsRun == 0)
            faults << QStringLiteral("%1: the row \"%2\" does not run %3 through its action")
                          .arg(QLatin1String(e.action), row->name, QLatin1String(original->action));
        else if (got != want)
            faults << QStringLiteral("%1: ends otherwise than %2, %3")
                          .arg(QLatin1String(e.action), QLatin1String(original->action),
                               whereDiffers(want, got));
    }
#ifndef VEXA_SWEEP_EDITING
    // A command that changes nothing kept, run where it is on from the
    // state each row of the area sets up (a project open, a folder listed,
    // files open, a tree of tags, ...), not only from one where it may find
    // nothing to act on: what the program keeps is as it was.
    std::vector<const TableEntry*> unchanged;
    for (const TableEntry& e : kCommandTable) {
        if (e.swept == Swept::Unchanged)
            unchanged.push_back(&e);
    }
    std::set<const TableEntry*> ranSomewhere;
    for (const Command& c : std::as_const(commands)) {
        bool setUp = false;
        for (const TableEntry* e : unchanged) {
            if (!setUp) {
                c.setUp();
                ExplorerPanel::self()->makeVisible();
                QCoreApplication::processEvents();
                setUp = true;
            }
            QAction* a = actions.value(e->action);
            QVERIFY(a);
            if (!a->isEnabled())
                continue;
            ranSomewhere.insert(e);
            const QString before = keptState();
            a->trigger();
            QCoreApplication::processEvents();
            const QString after = keptState();
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (after != before) {
                faults << QStringLiteral("%1: changes what the program keeps, from the set-up of "
                                         "\"%2\", %3")
                              .arg(QLatin1String(e->action), c.name, whereDiffers(before, after));
                setUp = false;
            }
        }
    }
    for (const TableEntry* e : unchanged) {
        if (!ranSomewhere.count(e))
            faults << QLatin1String(e->action) +
                          QStringLiteral(": off in every state, so that it runs nothing");
    }
#endif
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestAllocSweep::sweep_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < commands.size(); ++i)
        QTest::newRow(qPrintable(commands.at(i).name)) << i;
}

void TestAllocSweep::sweep()
{
    QFETCH(int, index);
    const Command& c = commands.at(index);
    auto where = [&](long k) {
        std::snprintf(g_where, sizeof g_where, "%s, allocation %ld", qPrintable(c.name), k);
    };
    bool escaped = false;
    // The first run makes what a process makes once (caches); the second
    // is the reference.
    where(0);
    c.setUp();
    runArmed(c, 0, &escaped);
    QVERIFY2(!escaped, "something escaped the command without a failure");
    // What one Undo and one Redo give before the command and after it,
    // each from a state of its own (the probe moves the caret).
    c.setUp();
    QString historyBefore;
    if (c.history) {
        historyBefore = c.history();
        c.setUp();
    }
    const QString before = c.state();
    long total = 0;
    QElapsedTimer clock;
    clock.start();
    runArmed(c, 0, &escaped, &total);
    const qint64 ms = clock.elapsed();
    const QString after = c.state();
    const QString historyAfter = c.history ? c.history() : QString();
    // A command that allocates nothing or changes nothing here was not run
    // as the row means it (a set-up that leaves it nothing to do): its
    // sweep could not fail.
    QVERIFY2(before != after, "the command changed nothing");
    if (c.allocatesNothing) {
        QVERIFY2(total == 0,
                 qPrintable(QStringLiteral("%1 allocation(s) now: sweep them").arg(total)));
        return;
    }
    QVERIFY2(total > 0, "the command made no allocation to fail");
    if (qEnvironmentVariableIsSet("VEXA_SWEEP_COUNT")) {
        qInfo("%s: %ld allocations, %lld ms a run", qPrintable(c.name), total, ms);
        if (qEnvironmentVariableIsSet("VEXA_SWEEP_STATES"))
            qInfo("before: %s\nafter: %s", qPrintable(before.left(400)),
                  qPrintable(after.left(400)));
        return;
    }
    QVERIFY(!c.told());

    // VEXA_SWEEP_POINT=<k> runs that failure point alone, to look at it
    // in a debugger.
    const long only = qEnvironmentVariableIntValue("VEXA_SWEEP_POINT");
    const bool goOn = qEnvironmentVariableIsSet("VEXA_SWEEP_GO_ON");
    const SweepPart part = sweepPart();
    long k = only > 0 ? only : 1;
    long failedRuns = 0;
    int faults = 0;
    for (long point = 0;; k = k < c.everyPoint ? k + 1 : k + c.stride, ++point) {
        // Another run's point (VEXA_SWEEP_PART); each run ends at its first
        // point past the command's allocations.
        if (only <= 0 && point % part.of != part.number - 1)
            continue;
        where(k);
        c.setUp();
        const bool hit = runArmed(c, k, &escaped);
        // VEXA_SWEEP_TRACE: the stack of every allocation made to fail.
        if (hit && qEnvironmentVariableIsSet("VEXA_SWEEP_TRACE")) {
            qInfo("%s at allocation %ld:", qPrintable(c.name), k);
            failingalloc::printFailedStack();
        }
        const QString now = c.state();
        const bool told = c.told();
        QString fault;
        if (escaped)
            fault = QStringLiteral("std::bad_alloc escaped the command");
        else if (!hit && (now != after || told))
            fault = QStringLiteral("ran through, but not as without a failure (told: %1):\n  %2")
                        .arg(told)
                        .arg(now.left(300));
        else if (!hit)
            break;
        else if (c.judge)
            fault = c.judge(before, after);
        else if (now == after && told)
            fault = QStringLiteral("made, and a failure was said");
        else if (now == before && !told && before != after)
            fault = QStringLiteral("not made, and nothing was said");
        else if (now != after && now != before)
            fault = QStringLiteral("neither as before nor as after:\n  before %1\n  after  %2\n"
                                   "  now    %3\n  against before, %4\n  against after, %5")
                        .arg(before.left(300), after.left(300), now.left(300),
                             whereDiffers(before, now), whereDiffers(after, now));
        if (fault.isEmpty() && c.history && (now == before || now == after)) {
            const QString history = c.history();
            const QString& want = now == before ? historyBefore : historyAfter;
            if (history != want)
                fault = QStringLiteral("one Undo and one Redo from here do not give what they give "
                                       "%1 the command:\n  want %2\n  got  %3")
                            .arg(now == before ? QStringLiteral("before") : QStringLiteral("after"),
                                 want.left(300), history.left(300));
        }
        if (fault.isEmpty() && c.check)
            fault = c.check();
        ++failedRuns;
        if (!fault.isEmpty()) {
            qWarning("%s at allocation %ld: %s; the allocation that failed:", qPrintable(c.name), k,
                     qPrintable(fault));
            failingalloc::printFailedStack();
            ++faults;
            if (!goOn)
                break;
        }
        if (only > 0)
            break;
    }
    QVERIFY2(faults == 0, qPrintable(QStringLiteral("%1 fault(s), the first above").arg(faults)));
    qInfo("%s: %ld allocations, %ld runs with one failing", qPrintable(c.name), total, failedRuns);
}

int main(int argc, char** argv)
{
    // A row runs its command hundreds of times: on a loaded machine it may
    // take longer than Qt Test's five minutes a function, and the limit
    // that counts is the one on the whole run (CTest's).
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    SweepApplication app(argc, argv);
    TestAllocSweep test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_allocsweep.moc"
