// Every allocation of every user command made to fail once. Each command
// runs again and again from the same state, the k-th allocation of the GUI
// thread failing (failingalloc.h), for k = 1, 2, ... until it runs through
// without reaching a k-th: every point up to kEveryPoint, then every
// kStride-th. After each run:
//
// - nothing escaped the command: in the program an exception out of an
//   event handler or a slot ends it;
// - what the command works on is exactly as before it or exactly as after
//   it: for an edit the text, the undo history, the modified flag and the
//   caret, and the history, undone and redone whole, gives back the texts
//   it should;
// - the user was told of a failure exactly when the command was not made.
//
// The commands run in the real main window with the real editors, as the
// user gives them (keys to the window, the Edit and Search commands), and
// what the user is told is the message boxes they show. Colouring (a
// paint, idle time) may leave the rest of a line plain and says nothing; a
// search in files that stops keeps the rows it found and says below them
// that it stopped. Each command's failure points are printed as
// "<command>: <n> allocations".
//
// Only the GUI thread's allocations fail: the work of other threads has no
// fixed order. Key and mouse commands count from the first event their
// widget receives, so that the allocations of Qt's own input layer, before
// the program sees the event, are left out.

#include "ctags/fakeparser.h"
#include "ctags/treedump.h"
#include "editors/editorstest.h"

#include "vexa/actions.h"
#include "vexa/ctags/tagspanel.h"
#include "vexa/ctags/tagsview.h"
#include "vexa/editors/xqeditor/xqeditor.h"
#include "vexa/filetype.h"
#include "vexa/messages/messageitem.h"
#include "vexa/messages/messageoutput.h"
#include "vexa/search/filesearch.h"
#include "vexa/search/searchdialogs.h"
#include "vexa/search/searchinfiles.h"
#include "vexa/search/searchmanager.h"
#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/xqeditor/editorcursor.h"
#include "xqwidgets/xqeditor/highlight_p.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"

#include "failingalloc.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSet>

#include <csignal>
#include <cstring>
#include <exception>
#include <unistd.h>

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
};

// Runs `c` once with its k-th allocation failing (none for k = 0); true
// when it reached the k-th.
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

} // namespace

class TestAllocSweep : public QObject
{
    Q_OBJECT

    Shell* shell = nullptr;
    QTemporaryDir dir;
    // The editor of the editing commands, the one the window shows.
    XQEditor* xq = nullptr;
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
        closeOthers();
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
            if (e != xq)
                Editors::self()->close(e);
        }
        Editors::self()->setCurrentEditor(xq);
        ed->view()->setFocus();
    }
    void clearBoxes()
    {
        boxes.clear();
        memoryBoxes = 0;
    }
    // The window's commands, as their keys or menu items run them; found
    // before the sweep, so that finding them is not part of a command.
    QHash<QByteArray, QAction*> actions;
    void trigger(const char* name) const
    {
        actions.value(QByteArray::fromRawData(name, qstrlen(name)))->trigger();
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
        return QStringLiteral(
                   "%1|%2|%3|clean %4|modified %5|caret %6,%7|selection %8,%9-%10,%11|%12")
            .arg(stack()->undoList().join(QLatin1Char('/')),
                 stack()->redoList().join(QLatin1Char('/')))
            .arg(stack()->inMacro() ? QStringLiteral("in macro") : QString())
            .arg(stack()->isClean())
            .arg(doc()->isModified())
            .arg(c->line())
            .arg(c->column())
            .arg(sel.top())
            .arg(sel.left())
            .arg(sel.bottom())
            .arg(sel.right())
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

    // An edit command on the frame: `prepare` after loading `text`, then
    // `run`; the history starts from the text loaded.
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
        commands << c;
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
    void addFileCommands();
    void addSearchCommands();
    void addColouringCommands();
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
    void sweep_data();
    void sweep();
};

void TestAllocSweep::initTestCase()
{
    if (!failingalloc::available())
        QSKIP("the allocator cannot be replaced in this build (AddressSanitizer has its own)");
    QVERIFY(dir.isValid());
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
        std::signal(sig, sayWhereAndDie);
    std::set_terminate([] {
        sayWhereAndDie(SIGABRT);
        std::abort();
    });

    shellfixture::useAppSettings();
    shellfixture::clearSettings();
    shell = editorstest::startShell();
    QVERIFY(shell);
    shell->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(shell));
    fake = new fakeparser::FakeParser;
    fakeparser::setParserOfAllTypes(fake);
    for (const char* name :
         {"Editors/undo", "Editors/redo", "Editors/cut", "Editors/paste", "Editors/indent",
          "Editors/unindent", "Editors/save", "Search/Replace", "Search/Find"}) {
        actions.insert(name, Actions::action(QLatin1String(name)));
        QVERIFY2(actions.value(name), name);
    }
    xq = qobject_cast<XQEditor*>(Editors::self()->current());
    QVERIFY(xq);
    ed = xq->textEditor();
    ed->view()->setFocus();
    Message::setResponder([this](QMessageBox* box) -> QAbstractButton* {
        const Paused paused;
        boxes << box->text();
        if (box->text().contains(QLatin1String("memory"), Qt::CaseInsensitive))
            ++memoryBoxes;
        return box->buttons().isEmpty() ? nullptr : box->buttons().constFirst();
    });
    addEditCommands();
    addFileCommands();
    addSearchCommands();
    addColouringCommands();
    for (const auto& colour : referenceColours)
        colour();
}

void TestAllocSweep::cleanupTestCase()
{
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
    addEdit(QStringLiteral("indent"), code, selecting(0, 0, 4, 3),
            [this] { trigger("Editors/indent"); });
    addEdit(QStringLiteral("unindent"), code, selecting(0, 0, 5, 3),
            [this] { trigger("Editors/unindent"); });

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
        SearchManager::self()->findInFiles();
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
    Command tags;
    tags.name = QStringLiteral("the tags panel's refresh");
    tags.setUp = [this, answer, older] {
        load(QStringLiteral("int alpha;\nint beta;\n"));
        key(Qt::Key_Z);
        TagsPanel::self()->reparse();
        answer(older);
        parser()->requests.clear();
        // Typed into a text already modified: only the quiet timer asks.
        key(Qt::Key_Y);
        QCoreApplication::processEvents();
        clearBoxes();
    };
    tags.run = [answer, newer] {
        TagsPanel::self()->reparse();
        answer(newer);
    };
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
}

void TestAllocSweep::addColouringCommands()
{
    // A new text's first paint and its idle colouring: colours as they
    // should be, or plain from where memory ran out; nothing is said.
    QString code;
    for (int i = 0; i < 30; ++i)
        code += QStringLiteral("def f%1(x):  # comment %1\n    return \"s%1\" + x\n").arg(i);
    code += QStringLiteral("s = \"") + QString(5000, QLatin1Char('w')) + QStringLiteral("\"\n");
    auto colouring = [this, code](const QString& name, bool idle) {
        Command c;
        c.name = name;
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
        c.state = [this] { return docState(); };
        c.told = [this] { return memoryBoxes > 0; };
        auto reference = std::make_shared<QList<QByteArray>>();
        c.judge = [this, reference](const QString& before, const QString&) {
            setHighlightStepBudget(0);
            if (docState() != before)
                return QStringLiteral("the text changed");
            return colouredOrPlain(coloursOf(doc()), *reference);
        };
        commands << c;
        // The reference: the same text coloured whole.
        referenceColours << [this, code, reference] {
            load(code);
            for (int i = 0; i <= doc()->lastLine(); ++i)
                doc()->colourLine(ed->view(), i);
            *reference = coloursOf(doc());
        };
    };
    colouring(QStringLiteral("first paint of a new text"), false);
    colouring(QStringLiteral("idle colouring of a new text"), true);

    // The document's one call that colours all of it (a print), on a text
    // longer than the window shows, with a line long enough below it that
    // its passes keep states (the context pass's take memory): the lines as
    // they should be, or plain from where memory ran out.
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
    whole.state = [this] { return docState(); };
    whole.told = [this] { return memoryBoxes > 0; };
    auto reference = std::make_shared<QList<QByteArray>>();
    whole.judge = [this, reference](const QString& before, const QString&) {
        if (docState() != before)
            return QStringLiteral("the text changed");
        return colouredOrPlain(coloursOf(doc()), *reference);
    };
    commands << whole;
    referenceColours << [this, longer, reference] {
        load(longer);
        for (int i = 0; i <= doc()->lastLine(); ++i)
            doc()->colourLine(ed->view(), i);
        *reference = coloursOf(doc());
    };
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
    c.setUp();
    const QString before = c.state();
    long total = 0;
    QElapsedTimer clock;
    clock.start();
    runArmed(c, 0, &escaped, &total);
    const qint64 ms = clock.elapsed();
    const QString after = c.state();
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
    long k = only > 0 ? only : 1;
    long failedRuns = 0;
    int faults = 0;
    for (;; k = k < kEveryPoint ? k + 1 : k + kStride) {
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
            fault = QStringLiteral("ran through, but not as without a failure");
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
                                   "  now    %3")
                        .arg(before.left(300), after.left(300), now.left(300));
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
    qInfo("%s: %ld allocations, %ld runs with one failing", qPrintable(c.name), k - 1, failedRuns);
}

int main(int argc, char** argv)
{
    SweepApplication app(argc, argv);
    TestAllocSweep test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_allocsweep.moc"
