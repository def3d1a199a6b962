#include "vexa/search/searchmanager.h"

#include "vexa/actions.h"
#include "vexa/editors/editor.h"
#include "vexa/editors/editors.h"
#include "vexa/message.h"
#include "vexa/messages/messageoutput.h"
#include "vexa/search/filesearch.h"
#include "vexa/search/searchdialogs.h"
#include "vexa/search/searchinfiles.h"
#include "vexa/shell.h"
#include "vexa/stoppablerun.h"
#include "vexa/utils.h"
#include "xqwidgets/memoryrule.h"
#include "xqwidgets/slicescheduler.h"
#include "xqwidgets/xqeditor/texteditor.h"

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QWindow>

#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace vexa
{

namespace
{

SearchManager* instance = nullptr;

// A pattern the editor's find cannot use says so in a box of its own: a
// failure must not look like a search without matches. True when it can.
bool validPattern(const QString& pattern, bool caseSensitive)
{
    const QString error = FileSearch::error(SearchOptions{pattern, caseSensitive, false, true});
    if (error.isEmpty())
        return true;
    Message::information(
        QObject::tr("Invalid regular expression"),
        QObject::tr("The regular expression\n%1\nis not valid: %2").arg(pattern, error));
    return false;
}

void notFound(bool inSelection)
{
    Message::information(QStringLiteral("Not found..."),
                         inSelection ? QStringLiteral("End of selection reached.")
                                     : QStringLiteral("End of document reached."));
}

// Whether `e` is a press of the exit command's key (or the shortcut check
// before it). Asked of every input event in an event filter, where nothing
// may throw: it allocates nothing.
bool isExitKey(const QEvent* e)
{
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
        return false;
    const Action* exit = Actions::action(QStringLiteral("Shell/exit"));
    if (!exit)
        return false;
    const QKeySequence key = exit->shortcut();
    return key.count() == 1 && key[0] == static_cast<const QKeyEvent*>(e)->keyCombination();
}

// The user's input while a long run is on: none of it reaches the program
// (the text must not change under the search), and an Escape among it stops
// the run, as the box's Stop does. Only the box, once it shows, gets its
// input. The box is not modal: a modal box would block the window before it
// takes the keyboard itself, and a key pressed in between would reach
// neither (the platform drops input to a blocked window before any filter
// sees it). Holding here keeps the window from the user all the way through.
// The exit is heard all the same, from its key in any window and from the
// main window's close button: it stops the run and then quits
// (Shell::exit).
class HeldInput : public QObject
{
public:
    HeldInput() { qApp->installEventFilter(this); }
    ~HeldInput() override { qApp->removeEventFilter(this); }
    bool escaped() const { return m_escaped; }
    void letThrough(QWidget* box) { m_box = box; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Closing another window (its title bar's button) waits too, as it
        // would behind a modal box; closing the main window is the exit.
        const bool closing = e->type() == QEvent::Close && o->isWidgetType() &&
                             static_cast<QWidget*>(o)->isWindow() && o != Shell::self();
        if (!closing && !e->isInputEvent() && e->type() != QEvent::InputMethod &&
            e->type() != QEvent::Drop)
            return false;
        // The key is held as a key, so that no other command takes it, and
        // its press runs the exit once.
        if (isExitKey(e)) {
            e->accept();
            if (e->type() == QEvent::KeyPress)
                Actions::action(QStringLiteral("Shell/exit"))->trigger();
            return true;
        }
        if (ofBox(o))
            return false;
        // A key asks first whether it is taken as a shortcut: taken here, it
        // runs no command.
        if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) &&
            static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
            m_escaped = true;
        if (closing || e->type() == QEvent::Drop)
            e->ignore();
        else
            e->accept();
        return true;
    }

private:
    bool ofBox(QObject* o) const
    {
        if (!m_box)
            return false;
        if (o == static_cast<QObject*>(m_box->windowHandle()))
            return true;
        auto* w = qobject_cast<QWidget*>(o);
        return w && (w == m_box || m_box->isAncestorOf(w));
    }

    bool m_escaped = false;
    QPointer<QWidget> m_box;
};

// While it lives, a find or replace that runs long keeps the window alive:
// after half a second a box shows how far it got and offers Stop, and the
// events of the program run meanwhile. Input to the rest of the program is
// held until the run ends, so the text cannot be edited under the search.
// Before the box shows, what the user types waits, and a run that ends by
// then hands it on; when the box comes, what waited is read and dropped, but
// an Escape in it stops the run at once.
// The half second is a delay on the GUI thread's scheduler, read with the
// rest of its sliced work; where its timer could not be started for want of
// memory, the run's own clock tells it.
class LongRunProgress
{
public:
    LongRunProgress()
        : m_quietEnds(nullptr, [this](const xqwidgets::SliceBudget&) {
              m_quietOver = true;
              return false;
          })
    {
        m_since.start();
        m_scheduled = m_quietEnds.schedule(kQuietMs);
        xqwidgets::TextEditor::setLongRunHandler(
            [this](int line, int lines) { return step(line, lines); });
    }
    ~LongRunProgress()
    {
        xqwidgets::TextEditor::setLongRunHandler({});
        delete m_box;
    }
    LongRunProgress(const LongRunProgress&) = delete;
    LongRunProgress& operator=(const LongRunProgress&) = delete;

    // Whether the exit stopped the run: its end is not told.
    bool stoppedToQuit() const { return m_run.stoppedToQuit(); }

private:
    bool step(int line, int lines)
    {
        if (!m_box) {
            // Made at the first step only: a short run costs nothing.
            if (!m_held)
                m_held.emplace();
            const bool quiet = !m_quietOver && (m_scheduled || m_since.elapsed() < kQuietMs);
            // What waited is handed on only when the loop next looks at the
            // window system, which it does when woken (or at new events).
            if (!quiet)
                QCoreApplication::eventDispatcher()->wakeUp();
            QCoreApplication::processEvents(quiet ? QEventLoop::ExcludeUserInputEvents
                                                  : QEventLoop::AllEvents);
            if (m_held->escaped() || m_run.stoppedToQuit())
                return false;
            if (quiet)
                return true;
            m_box = new QProgressDialog(QObject::tr("Searching..."), QObject::tr("Stop"), 0, lines,
                                        Shell::self());
            m_box->setWindowTitle(QObject::tr("Search"));
            m_box->setMinimumDuration(0);
            m_box->setAutoReset(false);
            m_box->setAutoClose(false);
            m_held->letThrough(m_box);
            m_box->show();
        }
        m_box->setMaximum(lines);
        m_box->setValue(qMin(line, lines));
        QCoreApplication::processEvents();
        return !m_held->escaped() && !m_box->wasCanceled() && !m_run.stoppedToQuit();
    }

    static constexpr int kQuietMs = 500;
    // Asked at each step.
    StoppableRun m_run;
    xqwidgets::SliceClient m_quietEnds;
    bool m_quietOver = false;
    bool m_scheduled = false;
    QElapsedTimer m_since;
    std::optional<HeldInput> m_held;
    QPointer<QProgressDialog> m_box;
};

enum class FindResult { Found, NotFound, Stopped };

// A regular-expression find with the progress box up, `find` searching on
// from the cursor or from where the last one ended. A line the engine could
// not decide on ends the find with a question: the user may go on after it
// (the cursor at the next line's start) or end there.
FindResult findDecided(Editor* e, const std::function<bool()>& find)
{
    for (;;) {
        bool found;
        try {
            LongRunProgress progress;
            found = find();
        } catch (const std::bad_alloc&) {
            // A match could not get its memory: the find ends there, as a
            // search in files does.
            Message::information(QObject::tr("Search"),
                                 QObject::tr("Search stopped: not enough memory."));
            return FindResult::Stopped;
        }
        if (found)
            return FindResult::Found;
        if (e->searchStopped())
            return FindResult::Stopped;
        const QList<int> lines = e->unsearchedLines();
        if (lines.isEmpty())
            return FindResult::NotFound;
        const int answer = Message::information(
            QObject::tr("Search"),
            QObject::tr("Line %1 could not be searched: the expression needs too much work "
                        "there.")
                .arg(lines.first() + 1),
            QObject::tr("&Go on"), QObject::tr("&Stop"), QString(), 0, 1);
        if (answer != 0)
            return FindResult::Stopped;
        if (lines.first() + 1 >= e->lineCount())
            return FindResult::NotFound;
        e->setCursorPosition(lines.first() + 1, 0);
    }
}

FindResult findRegexp(Editor* e, const QString& pattern, bool caseSensitive, bool fromCursor)
{
    return findDecided(e, [&] {
        const bool found = e->findRegexp(pattern, caseSensitive, false, fromCursor);
        fromCursor = true;
        return found;
    });
}

// What ends a Replace All: how many matches it replaced, and the lines it
// could not search.
void replacedMessage(int count, const QList<int>& unsearched);

// A Replace All with the progress box up, and the message that ends it
// (none when it was stopped: it replaced nothing); returns how many it
// replaced. A refused one says so itself (the editor's box), not that it
// replaced nothing; a message that cannot get its memory is left unsaid,
// the replacement being made and in sight.
int replaceAll(Editor* e, bool regExp, const std::function<int()>& run)
{
    int count;
    bool quitting;
    {
        LongRunProgress progress;
        count = run();
        quitting = progress.stoppedToQuit();
    }
    xqwidgets::tryOrGiveUp([&] {
        if (!quitting && !e->replaceRefused() && (!regExp || !e->searchStopped()))
            replacedMessage(count, regExp ? e->unsearchedLines() : QList<int>());
    });
    return count;
}

// Replace All from the cursor.
int replaceAll(Editor* e, const QString& s, const QString& r, bool cs, bool words, bool regExp,
               bool inSelection)
{
    return replaceAll(e, regExp,
                      [&] { return e->replaceAll(s, r, cs, words, regExp, inSelection); });
}

// Where the caret and the selection stand, to put them back.
struct Place {
    int line1, col1, line2, col2;
    bool selected;
    int line, col;
    explicit Place(Editor* e)
        : selected(e->selectionRange(&line1, &col1, &line2, &col2)), line(e->cursorLine()),
          col(e->cursorColumn())
    {
    }
    // Where the caret cannot be moved for want of memory, it stays.
    void restore(Editor* e) const noexcept
    {
        xqwidgets::tryOrGiveUp([&] {
            if (selected)
                e->setSelection(line1, col1, line2, col2);
            else
                e->setCursorPosition(line, col);
        });
    }
};

// The question asked about each match (its box made at the first), and
// the undo group its replacements make, opened at the first.
class Questions
{
public:
    Questions(Editor* e, const QString& s) : m_editor(e), m_text(s + QStringLiteral(" ?")) {}
    ~Questions()
    {
        if (m_grouped)
            m_editor->endUndoGroup();
    }
    Questions(const Questions&) = delete;
    Questions& operator=(const Questions&) = delete;

    ReplaceAskDialog::Answer ask()
    {
        if (!m_ask) {
            m_ask = std::make_unique<ReplaceAskDialog>(Shell::self());
            m_ask->labelText->setText(m_text);
        }
        return ReplaceAskDialog::Answer(Message::exec(*m_ask));
    }
    // Before a replacement.
    void group()
    {
        if (!m_grouped)
            m_editor->beginUndoGroup();
        m_grouped = true;
    }

private:
    Editor* m_editor;
    QString m_text;
    std::unique_ptr<ReplaceAskDialog> m_ask;
    bool m_grouped = false;
};

// Replace of an expression from the cursor, with a question per match
// unless `all`: the matches Replace All replaces, matches of nothing too,
// in its order.
void replaceRegexp(Editor* e, const QString& s, const QString& r, bool cs, bool all)
{
    if (all) {
        // Closed however the replacement ends; a group with nothing in it
        // leaves no step.
        e->beginUndoGroup();
        const auto group = qScopeGuard([e] { e->endUndoGroup(); });
        replaceAll(e, s, r, cs, false, true, false);
        return;
    }
    const std::unique_ptr<Editor::RegexpWalk> walk = e->walkRegexp(s, cs);
    if (!walk)
        return;
    Questions questions(e, s);
    while (findDecided(e, [&] { return walk->next(); }) == FindResult::Found) {
        const ReplaceAskDialog::Answer answer = questions.ask();
        if (answer == ReplaceAskDialog::Cancel)
            break;
        if (answer == ReplaceAskDialog::No)
            continue;
        questions.group();
        if (answer == ReplaceAskDialog::All) {
            // This match and all after it as one edit.
            replaceAll(e, true, [&] { return walk->replaceRest(r); });
            break;
        }
        // One the editor refused for want of memory (and said so) ends
        // the command: the questions after it would be about a text the
        // user believes replaced.
        if (!walk->replace(r))
            break;
    }
}

void replacedMessage(int count, const QList<int>& unsearched)
{
    QString text = count == 1 ? QObject::tr("1 match replaced.")
                              : QObject::tr("%1 matches replaced.").arg(count);
    if (!unsearched.isEmpty()) {
        QStringList numbers;
        for (int line : unsearched)
            numbers.append(QString::number(line + 1));
        text += QLatin1Char('\n') +
                (unsearched.size() == 1
                     ? QObject::tr("Line %1 could not be searched: the expression needs too "
                                   "much work there.")
                           .arg(numbers.first())
                     : QObject::tr("%1 lines could not be searched: the expression needs too "
                                   "much work there: %2.")
                           .arg(unsearched.size())
                           .arg(numbers.join(QStringLiteral(", "))));
    }
    Message::information(QObject::tr("Replace"), text);
}

bool before(int line1, int col1, int line2, int col2)
{
    return line1 < line2 || (line1 == line2 && col1 < col2);
}

} // namespace

class SearchManager::Private
{
public:
    QPointer<FindDialog> findDialog;
    QPointer<GotoLineDialog> gotoLineDialog;
    QPointer<ReplaceDialog> replaceDialog;

    FindDialog* find()
    {
        if (!findDialog)
            findDialog = new FindDialog(Shell::self());
        return findDialog;
    }
};

SearchManager* SearchManager::self()
{
    if (!instance)
        new SearchManager(Shell::self());
    return instance;
}

SearchManager::SearchManager(QObject* parent) : QObject(parent), d(new Private)
{
    instance = this;
    Shell* shell = Shell::self();
    auto make = [this](ActionGroup* group, const char* text, const char* name,
                       const QKeySequence& key, const char* icon, const char* slot) {
        Actions::createAction(QLatin1String(text), QLatin1String(name), key, this, slot,
                              QLatin1String(icon), group);
    };
    ActionGroup* find = shell->actionGroup(QStringLiteral("menu/Search/Find"));
    make(find, "&Find", "Search/Find", QKeySequence(Qt::CTRL | Qt::Key_F), "16x16_Find",
         SLOT(findText()));
    make(find, "Find &Next", "Search/FindNext", QKeySequence(Qt::Key_F3), "16x16_FindNext",
         SLOT(findNext()));
    make(find, "&Search in files", "Search/FindInFiles",
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F), "16x16_FindInFiles", SLOT(findInFiles()));
    find->addSeparator();
    ActionGroup* replace = shell->actionGroup(QStringLiteral("menu/Search/Replace"));
    make(replace, "&Replace", "Search/Replace", QKeySequence(Qt::CTRL | Qt::Key_R), "16x16_Replace",
         SLOT(replace()));
    replace->addSeparator();
    // "Misk", not the window's own "Misc": Go to Line follows the Search sections.
    make(shell->actionGroup(QStringLiteral("menu/Search/Misk")), "&Go to Line", "Search/goToLine",
         QKeySequence(Qt::CTRL | Qt::Key_G), nullptr, SLOT(goToLine()));
    ActionGroup* bar = shell->actionGroup(QStringLiteral("toolbar/Search"));
    make(bar, "Find", "Search/toolbar/Find", QKeySequence(), "22x22_Find", SLOT(findText()));
    make(bar, "Find Next", "Search/toolbar/FindNext", QKeySequence(), "22x22_FindNext",
         SLOT(findNext()));
    make(bar, "Search in files", "Search/toolbar/FindInFiles", QKeySequence(), "22x22_FindInFiles",
         SLOT(findInFiles()));
}

SearchManager::~SearchManager()
{
    if (instance == this)
        instance = nullptr;
    delete d;
}

void SearchManager::findInFiles()
{
    // One dialog per run, kept with its fields; its rows go to the messages panel.
    static QPointer<SearchInFiles> dialog;
    if (!dialog) {
        dialog = new SearchInFiles(Shell::self());
        connect(dialog, &SearchInFiles::newEntry, MessageOutput::self(),
                qOverload<const QString&, int, const QString&>(&MessageOutput::insertItem));
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->comboSearch->setFocus();
    MessageOutput::self()->clear();
}

void SearchManager::findText()
{
    const bool made = !d->findDialog;
    FindDialog* dlg = d->find();
    if (made)
        dlg->findString->setDuplicatesEnabled(false);
    const QString selected = Editors::self()->current()->selection();
    const bool lines = selected.contains(QLatin1Char('\n'));
    dlg->inSelection->setChecked(lines);
    if (!lines && !selected.isEmpty()) {
        dlg->findString->insertItem(0, selected);
        dlg->findString->setEditText(selected);
    }
    dlg->findString->lineEdit()->selectAll();
    dlg->findString->setFocus();
    if (Message::exec(*dlg) != QDialog::Accepted)
        return;
    const QString text = dlg->findString->currentText();
    dlg->findString->insertItem(0, text);
    dlg->findString->setEditText(text);
    const bool cs = dlg->caseSensitive->isChecked();
    if (dlg->regExp->isChecked() && !validPattern(text, cs))
        return;
    Editor* e = Editors::self()->current();
    FindResult result;
    if (dlg->regExp->isChecked()) {
        result = findRegexp(e, text, cs, dlg->fromCursor->isChecked());
    } else {
        LongRunProgress progress;
        result = e->find(text, cs, dlg->wholeWordsOnly->isChecked(), dlg->fromCursor->isChecked(),
                         dlg->inSelection->isChecked())
                     ? FindResult::Found
                     : FindResult::NotFound;
    }
    // A search the user stopped has not reached the end: nothing is said.
    if (result == FindResult::NotFound)
        notFound(dlg->inSelection->isChecked());
}

void SearchManager::findNext()
{
    if (Editors::self()->current()->findNext())
        return;
    notFound(d->find()->inSelection->isChecked());
}

void SearchManager::replace()
{
    if (!d->replaceDialog)
        d->replaceDialog = new ReplaceDialog(Shell::self());
    ReplaceDialog* dlg = d->replaceDialog;
    dlg->findString->setFocus();
    if (Message::exec(*dlg) != QDialog::Accepted)
        return;
    const QString s = dlg->findString->currentText();
    const QString r = dlg->replaceString->currentText();
    bool all = dlg->replaceAll->isChecked();
    const bool cs = dlg->caseSensitive->isChecked();
    const bool regExp = dlg->regExp->isChecked();
    const bool words = dlg->wholeWordsOnly->isChecked();
    const bool inSelection = dlg->inSelection->isChecked() && !regExp;
    // An empty text would match at the cursor for ever.
    if (s.isEmpty() || (regExp && !validPattern(s, cs)))
        return;

    Editor* e = Editors::self()->current();
    if (regExp) {
        // Replace All is one edit: refused for want of memory, it replaced
        // nothing, and the caret and the selection go back to where the
        // command began (a replace from the start moved them).
        const Place start(e);
        const auto putBack = qScopeGuard([&] {
            if (all && (std::uncaught_exceptions() > 0 || e->replaceRefused()))
                start.restore(e);
        });
        if (!dlg->fromCursor->isChecked())
            e->setCursorPosition(0, 0);
        replaceRegexp(e, s, r, cs, all);
        return;
    }
    // The region is the selection when the command began: every match inside
    // it is visited, its end moving with the replacements on its last line.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (inSelection)
        e->selectionRange(&top, &left, &bottom, &right);
    auto search = [&](bool fromCursor) {
        LongRunProgress progress;
        if (inSelection && fromCursor)
            e->setSelection(e->cursorLine(), e->cursorColumn(), bottom, right);
        return e->find(s, cs, words, fromCursor, dlg->inSelection->isChecked());
    };

    // A command stopped for want of memory before it replaced anything
    // puts the caret and the selection back to where it began (the finds
    // moved them).
    const Place start(e);
    bool replaced = false;
    auto putBack = qScopeGuard([&] {
        if (!replaced && std::uncaught_exceptions() > 0)
            start.restore(e);
    });
    Questions questions(e, s);
    // Where the last match ended: a match must end further on, or the loop
    // would stand still.
    int lastLine = -1, lastCol = -1;
    for (bool found = search(dlg->fromCursor->isChecked()); found; found = search(true)) {
        int l1, c1, l2, c2;
        if (!e->selectionRange(&l1, &c1, &l2, &c2) || !before(lastLine, lastCol, l2, c2))
            break;
        lastLine = l2;
        lastCol = c2;
        if (!all) {
            const ReplaceAskDialog::Answer answer = questions.ask();
            if (answer == ReplaceAskDialog::Cancel)
                break;
            if (answer == ReplaceAskDialog::No)
                continue;
            all = answer == ReplaceAskDialog::All;
        }
        questions.group();
        if (all) {
            // This match and all after it (in the region) as one edit: the
            // editor records them compactly, and the view repaints once.
            if (inSelection)
                e->setSelection(l1, c1, bottom, right);
            else
                e->setCursorPosition(l1, c1);
            replaceAll(e, s, r, cs, words, false, inSelection);
            // Refused before anything of the command was replaced: the
            // caret and the selection go back to where it began.
            if (e->replaceRefused() && !replaced)
                start.restore(e);
            break;
        }
        // Refused for want of memory (the editor said so): the command
        // ends with the replacements made before.
        if (!e->replaceFound(r))
            break;
        replaced = true;
        lastLine = e->cursorLine();
        lastCol = e->cursorColumn();
        if (inSelection) {
            const int feeds = int(r.count(QLatin1Char('\n')));
            if (l2 == bottom) {
                right = e->cursorColumn() + (right - c2);
                bottom = e->cursorLine();
            } else {
                bottom += feeds;
            }
        }
    }
}

void SearchManager::goToLine()
{
    if (!d->gotoLineDialog)
        d->gotoLineDialog = new GotoLineDialog(Shell::self());
    GotoLineDialog* dlg = d->gotoLineDialog;
    dlg->comboLine->setFocus();
    if (Message::exec(*dlg) != QDialog::Accepted)
        return;
    // Counted from 1 in the dialog, from 0 in the editor; text that is no
    // number is 0, and a number too long for 64 bits keeps its sign.
    const QString text = dlg->comboLine->currentText().trimmed();
    bool ok = false;
    qint64 n = text.toLongLong(&ok, 10);
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!ok)
        n = !digits.match(text).hasMatch()      ? 0
            : text.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                : std::numeric_limits<qint64>::max();
    const qint64 line = n > std::numeric_limits<qint64>::min() ? n - 1 : n;
    const qint64 last = std::numeric_limits<int>::max();
    Editors::self()->current()->setCursorPosition(int(qBound(qint64(0), line, last)), 0);
}

} // namespace vexa
