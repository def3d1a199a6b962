// The search commands on the real text editor: Find seeding and its
// messages, Find Next, the replace loop (answers, termination, the selected
// area, one undo step, read-only text), Go to Line, and the dialogs' rules.

#include "../editors/editorstest.h"
#include "../shellfixture.h"
#include "factwait.h"
#include "screencheck.h"

#include "vexa/actions.h"
#include "vexa/message.h"
#include "vexa/search/searchdialogs.h"
#include "vexa/search/searchmanager.h"
#include "xqwidgets/slicescheduler.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace vexa;
using namespace editorstest;

namespace
{

Editor* editor()
{
    return Editors::self()->current();
}

QStringList items(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out.append(combo->itemText(i));
    return out;
}

// Widgets in the order Tab visits them, starting at the first one given.
QList<QWidget*> tabOrder(QWidget* first, const QList<QWidget*>& among)
{
    QList<QWidget*> out{first};
    for (QWidget* w = first->nextInFocusChain(); w != first && out.size() < among.size();
         w = w->nextInFocusChain())
        if (among.contains(w))
            out.append(w);
    return out;
}

} // namespace

class TestSearchManager : public QObject
{
    Q_OBJECT
private:
    QPointer<Shell> shell;
    // What the runner did with each dialog it was given, by class name.
    QStringList ran;
    // Fills the next find, replace or go-to-line dialog; answers questions.
    std::function<void(FindDialog*)> onFind;
    std::function<void(ReplaceDialog*)> onReplace;
    std::function<void(GotoLineDialog*)> onGoto;
    QList<int> answers;
    // Answers the boxes a test does not look at (the end of a Replace All).
    std::unique_ptr<Boxes> quiet;
    // Called with each question before it is answered.
    std::function<void()> onAsk;
    int questions = 0;
    QString askText;

    void setText(const QString& text)
    {
        editor()->setText(text);
        editor()->setCursorPosition(0, 0);
    }
    // One line of ten million characters, and a Find of "(a|aa)*b" in it
    // from its start, which runs for minutes unless stopped: the box's half
    // second of quiet passes long before it could end on any machine
    // (".*.*.*.*.*b" ends here in under a second, and on a fast one before
    // the box).
    void setUpLongFind()
    {
        setText(QString(10000000, u'a'));
        onFind = [](FindDialog* dlg) {
            dlg->findString->setEditText(QStringLiteral("(a|aa)*b"));
            dlg->regExp->setChecked(true);
            dlg->fromCursor->setChecked(false);
        };
    }
    void replaceWith(const QString& s, const QString& r, bool all, const QString& flags = {})
    {
        onReplace = [=](ReplaceDialog* dlg) {
            dlg->findString->setEditText(s);
            dlg->replaceString->setEditText(r);
            dlg->replaceAll->setChecked(all);
            dlg->regExp->setChecked(flags.contains('r'));
            // "S": the area ticked with nothing selected.
            dlg->inSelection->setChecked(flags.contains('s') || flags.contains('S'));
            dlg->fromCursor->setChecked(flags.contains('f'));
            dlg->caseSensitive->setChecked(true);
            dlg->wholeWordsOnly->setChecked(flags.contains('w'));
        };
        SearchManager::self()->replace();
    }

private Q_SLOTS:
    void initTestCase()
    {
        shellfixture::useAppSettings();
        installRunner();
    }
    void installRunner()
    {
        Message::setDialogRunner([this](QDialog& dlg) {
            ran.append(dlg.metaObject()->className());
            if (auto* f = qobject_cast<FindDialog*>(&dlg))
                return onFind ? (onFind(f), 1) : 0;
            if (auto* r = qobject_cast<ReplaceDialog*>(&dlg))
                return onReplace ? (onReplace(r), 1) : 0;
            if (auto* g = qobject_cast<GotoLineDialog*>(&dlg))
                return onGoto ? (onGoto(g), 1) : 0;
            ++questions;
            if (onAsk)
                onAsk();
            if (auto* a = qobject_cast<ReplaceAskDialog*>(&dlg))
                askText = a->labelText->text();
            return answers.isEmpty() ? int(ReplaceAskDialog::Cancel) : answers.takeFirst();
        });
    }
    void cleanupTestCase() { Message::setDialogRunner({}); }
    void init()
    {
        shellfixture::clearSettings();
        shell = startShell();
        quiet = std::make_unique<Boxes>();
        ran.clear();
        answers.clear();
        questions = 0;
        onFind = {};
        onReplace = {};
        onGoto = {};
        onAsk = {};
    }
    void cleanup()
    {
        quiet.reset();
        Message::setResponder({});
        delete shell;
    }

    void menuAndToolBar()
    {
        QMenu* search = nullptr;
        for (QAction* a : shell->menuBar()->actions())
            if (a->text().remove(QLatin1Char('&')) == QLatin1String("Search"))
                search = a->menu();
        QVERIFY(search);
        QStringList texts;
        for (QAction* a : search->actions())
            texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, (QStringList{"&Find", "Find &Next", "&Search in files", "-", "&Replace",
                                     "-", "&Go to Line"}));
        for (QAction* a : search->actions())
            QVERIFY(a->isSeparator() || a->isEnabled());
        QStringList bar;
        for (Action* a : shell->actionGroup(QStringLiteral("toolbar/Search"))->actions())
            bar.append(a->text());
        QCOMPARE(bar, (QStringList{"Find", "Find Next", "Search in files"}));
        QCOMPARE(Actions::action(QStringLiteral("Search/goToLine"))->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_G));
    }

    // Find takes a one-line selection as its text; more lines tick the
    // selected area and keep the old text; no selection unticks it.
    void findSeeding()
    {
        setText(QStringLiteral("alpha beta\ngamma beta\n"));
        QString shownText;
        bool ticked = true;
        QString selectedInField;
        onFind = [&](FindDialog* dlg) {
            shownText = dlg->findString->currentText();
            ticked = dlg->inSelection->isChecked();
            selectedInField = dlg->findString->lineEdit()->selectedText();
        };
        editor()->setSelection(0, 6, 0, 10);
        SearchManager::self()->findText();
        QCOMPARE(shownText, QStringLiteral("beta"));
        QCOMPARE(selectedInField, QStringLiteral("beta"));
        QVERIFY(!ticked);
        // Found from the start: the first "beta" is selected.
        int l1, c1, l2, c2;
        QVERIFY(editor()->selectionRange(&l1, &c1, &l2, &c2));
        QCOMPARE(QList<int>({l1, c1, l2, c2}), QList<int>({0, 6, 0, 10}));

        editor()->setSelection(0, 2, 1, 3);
        SearchManager::self()->findText();
        QVERIFY(ticked);
        QCOMPARE(shownText, QStringLiteral("beta"));

        editor()->setCursorPosition(0, 0);
        SearchManager::self()->findText();
        QVERIFY(!ticked);
        FindDialog* dlg = shell->findChild<FindDialog*>();
        QVERIFY(dlg);
        // Each use puts its text on top again, and the seeding too.
        QCOMPARE(items(dlg->findString), (QStringList{"beta", "beta", "beta", "beta"}));
        QCOMPARE(shell->findChildren<FindDialog*>().size(), 1);
    }

    void notFoundTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("regExp");
        QTest::addColumn<bool>("inSelection");
        QTest::addColumn<QString>("box");
        QTest::newRow("document") << "zzz" << false << false << "End of document reached.";
        QTest::newRow("selection") << "zzz" << false << true << "End of selection reached.";
        QTest::newRow("regex, selection ticked")
            << "z+" << true << true << "End of selection reached.";
        QTest::newRow("regex") << "z+" << true << false << "End of document reached.";
    }
    void notFoundTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, regExp);
        QFETCH(bool, inSelection);
        QFETCH(QString, box);
        setText(QStringLiteral("abc\nabc\n"));
        editor()->setSelection(0, 0, 1, 2);
        onFind = [&](FindDialog* dlg) {
            dlg->findString->setEditText(text);
            dlg->regExp->setChecked(regExp);
            dlg->inSelection->setChecked(inSelection);
        };
        Boxes boxes;
        SearchManager::self()->findText();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().caption, QStringLiteral("Not found..."));
        QCOMPARE(boxes.shown.first().text, box);
    }

    // Ctrl+F after a find: the field holds the text found, all of it selected
    // so that typing replaces it, and the focus. One Return finds. Every key
    // goes where the platform sends it: to the dialog's window, which hands
    // it to its focus widget, the editable combo box, which hands it on to
    // its line edit directly; there the inline completion, still holding the
    // text typed before, took the first Return as accepting a completion.
    // The same in both fields of Replace, with their lists holding the text.
    void returnInKeptText()
    {
        // Shows `dlg` as its run would, with the focus in `field`, types
        // `keys`, selects the field's whole text (as Ctrl+F leaves it, or
        // Tab) and types one Return; whether that closed the dialog.
        auto typeAndReturn = [](QDialog* dlg, QComboBox* field, const QString& keys) {
            dlg->show();
            field->setFocus();
            for (const QChar c : keys)
                QTest::keyClick(dlg->windowHandle(), c.toLatin1());
            field->lineEdit()->selectAll();
            [&] {
                QCOMPARE(dlg->focusWidget(), field);
                QCOMPARE(field->lineEdit()->selectedText(), field->currentText());
                QVERIFY(!field->currentText().isEmpty());
            }();
            QTest::keyClick(dlg->windowHandle(), Qt::Key_Return);
            return !dlg->isVisible();
        };
        QString keys;
        bool closed = false;
        Message::setDialogRunner([&](QDialog& dlg) {
            auto* f = qobject_cast<FindDialog*>(&dlg);
            if (!f)
                return 0;
            f->fromCursor->setChecked(true);
            closed = typeAndReturn(f, f->findString, keys);
            return f->result();
        });
        setText(QStringLiteral("needle one\nneedle two"));
        keys = QStringLiteral("needle");
        SearchManager::self()->findText();
        QVERIFY(closed);
        QCOMPARE(editor()->cursorLine(), 0);
        keys.clear();
        closed = false;
        SearchManager::self()->findText();
        QVERIFY(closed);
        QCOMPARE(editor()->cursorLine(), 1);
        QCOMPARE(editor()->selection(), QStringLiteral("needle"));

        for (const bool inReplacement : {false, true}) {
            setText(QStringLiteral("abc one\nabc two"));
            closed = false;
            Message::setDialogRunner([&](QDialog& dlg) {
                auto* r = qobject_cast<ReplaceDialog*>(&dlg);
                if (!r)
                    return int(ReplaceAskDialog::Cancel);
                for (QComboBox* field : {r->findString, r->replaceString}) {
                    field->clear();
                    field->addItem(field == r->findString ? QStringLiteral("two")
                                                          : QStringLiteral("2"));
                    field->clearEditText();
                }
                r->replaceAll->setChecked(true);
                QComboBox* typed = inReplacement ? r->replaceString : r->findString;
                QComboBox* other = inReplacement ? r->findString : r->replaceString;
                other->setEditText(other->itemText(0));
                closed = typeAndReturn(r, typed, typed->itemText(0));
                return r->result();
            });
            SearchManager::self()->replace();
            QVERIFY(closed);
            QCOMPARE(editor()->text(), QStringLiteral("abc one\nabc 2"));
        }
        installRunner();
    }

    // Find with an expression that backtracks without end ("(x+x+)+y" over
    // lines of forty x's and "zy"): each line the engine gives up on is
    // decided with more work and holds no match, so the match after them is
    // found. Replace-all over the same lines replaces only the real match
    // and says so.
    void hostileExpression()
    {
        QString text;
        for (int i = 0; i < 2000; ++i)
            text += QString(40, u'x') + QStringLiteral("zy\n");
        text += QStringLiteral("a xxy");
        setText(text);
        onFind = [](FindDialog* dlg) {
            dlg->findString->setEditText(QStringLiteral("(x+x+)+y"));
            dlg->regExp->setChecked(true);
            dlg->caseSensitive->setChecked(true);
            dlg->fromCursor->setChecked(false);
        };
        {
            Boxes boxes;
            SearchManager::self()->findText();
            QCOMPARE(boxes.shown.size(), 0);
            QCOMPARE(editor()->selection(), QStringLiteral("xxy"));
            QCOMPARE(editor()->cursorLine(), 2000);
        }
        Boxes boxes;
        replaceWith(QStringLiteral("(x+x+)+y"), QStringLiteral("<>"), true, QStringLiteral("r"));
        QCOMPARE(editor()->line(2000), QStringLiteral("a <>"));
        QCOMPARE(editor()->line(0), QString(40, u'x') + QStringLiteral("zy"));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text, QStringLiteral("1 match replaced."));
    }

    // The long find above: the box with Stop shows while the match runs,
    // and Stop ends the find, silently (it did not reach the end of the
    // document).
    void stopInOneLongLine()
    {
        setUpLongFind();
        // Stop, pressed as soon as the box shows (a timer runs inside the
        // search, as the event loop does).
        bool pressed = false;
        QTimer stopper;
        connect(&stopper, &QTimer::timeout, this, [&]() {
            auto* box = shell->findChild<QProgressDialog*>();
            if (pressed || !box || !box->isVisible())
                return;
            // The window takes no input while the box shows.
            QTest::keyClick(shell->windowHandle(), Qt::Key_X);
            auto* stop = box->findChild<QPushButton*>();
            QVERIFY(stop);
            QCOMPARE(stop->text(), QStringLiteral("Stop"));
            pressed = true;
            QTest::mouseClick(stop, Qt::LeftButton);
        });
        stopper.start(1);
        Boxes boxes;
        SearchManager::self()->findText();
        stopper.stop();
        QVERIFY(pressed);
        QCOMPARE(boxes.shown.size(), 0);
        QCOMPARE(editor()->selection(), QString());
        QVERIFY(!shell->findChild<QProgressDialog*>());
        QCOMPARE(editor()->text(), QString(10000000, u'a'));
    }

    // The half second of quiet before the box is a delay on the GUI
    // thread's scheduler, read with the rest of its sliced work: on a clock
    // of the scheduler held still, the box does not come, however long the
    // find runs in real time; once that clock is past the half second, it
    // comes. (The quiet ended on a clock of its own, or at the find's first
    // step, passed every other test.)
    void quietStartKeepsToTheScheduler()
    {
        setUpLongFind();
        static qint64 clockNs = 0;
        xqwidgets::SliceScheduler& s = xqwidgets::SliceScheduler::gui();
        s.setClock([] { return clockNs; });
        const auto realClock = qScopeGuard([&s] { s.setClock(nullptr); });
        const qint64 start = clockNs;
        QElapsedTimer real;
        real.start();
        // Inside the find, as the event loop runs there: the clock held for
        // a second of real time, then moved 100 ms at each tick; the box's
        // coming, on that clock, and Stop pressed at it.
        qint64 shownAt = -1;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            auto* box = shell->findChild<QProgressDialog*>();
            if (shownAt < 0 && box && box->isVisible()) {
                shownAt = clockNs - start;
                QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
            } else if (real.elapsed() >= 1000) {
                clockNs += 100'000'000;
            }
            if (real.elapsed() > testsandbox::factWaitMs)
                QTest::keyClick(shell->windowHandle(), Qt::Key_Escape);
        });
        ticker.start(1);
        Boxes boxes;
        SearchManager::self()->findText();
        ticker.stop();
        QVERIFY2(shownAt >= 500'000'000,
                 qPrintable(QStringLiteral("the box came at %1 ms of the scheduler's clock")
                                .arg(shownAt / 1'000'000)));
        QVERIFY(editor()->searchStopped());
        QCOMPARE(editor()->text().size(), 10000000);
    }

    // The same run with an Escape pressed before the box shows (the
    // window gets it at the run's first step): it stops the run as the
    // box's Stop does, and no command or editor sees the key.
    void escapeBeforeTheBoxStops()
    {
        setUpLongFind();
        bool pressed = false;
        QTimer::singleShot(0, this, [&] {
            QVERIFY(!shell->findChild<QProgressDialog*>());
            pressed = true;
            QTest::keyClick(shell->windowHandle(), Qt::Key_Escape);
        });
        Boxes boxes;
        SearchManager::self()->findText();
        QVERIFY(pressed);
        QCOMPARE(boxes.shown.size(), 0);
        QVERIFY(editor()->searchStopped());
        QVERIFY(!shell->findChild<QProgressDialog*>());
        QCOMPARE(editor()->text().size(), 10000000);
    }

    // An Escape pressed at the window as the box shows, before it takes the
    // keyboard (on a desktop, between its showing and its activation, the
    // window still has the keyboard): it stops the run as the box's Stop
    // does.
    void escapeAsTheBoxShowsStops()
    {
        setUpLongFind();
        struct AsTheBoxShows : QObject {
            QWindow* window = nullptr;
            bool pressed = false;
            bool eventFilter(QObject* o, QEvent* e) override
            {
                const bool boxShows =
                    e->type() == QEvent::Show && qobject_cast<QProgressDialog*>(o);
                const bool windowBlocked = o == window && e->type() == QEvent::WindowBlocked;
                if (!pressed && (boxShows || windowBlocked)) {
                    pressed = true;
                    QTest::keyClick(window, Qt::Key_Escape);
                }
                return false;
            }
        } press;
        press.window = shell->windowHandle();
        qApp->installEventFilter(&press);
        Boxes boxes;
        SearchManager::self()->findText();
        qApp->removeEventFilter(&press);
        QVERIFY(press.pressed);
        QCOMPARE(boxes.shown.size(), 0);
        QVERIFY(editor()->searchStopped());
        QVERIFY(!shell->findChild<QProgressDialog*>());
        QCOMPARE(editor()->text().size(), 10000000);
    }

    void quitDuringLongFind_data()
    {
        // Where the exit comes from: Ctrl+Q at the window as the find
        // starts (held until the box shows), Ctrl+Q at the box once it
        // shows, the main window's close button once the box shows.
        QTest::addColumn<QString>("from");
        // The answer to the question about the unsaved text.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("quits");
        // The run: Find, or Replace All with the same expression.
        QTest::addColumn<bool>("replacing");
        QTest::newRow("Ctrl+Q at the window, the text given up")
            << "window" << int(QMessageBox::No) << true << false;
        QTest::newRow("Ctrl+Q at the box, the text given up")
            << "box" << int(QMessageBox::No) << true << false;
        QTest::newRow("close button, the text kept")
            << "close" << int(QMessageBox::Cancel) << false << false;
        QTest::newRow("Replace All, Ctrl+Q at the box, the text kept")
            << "box" << int(QMessageBox::Cancel) << false << true;
    }
    // The exit during the long find above (or a Replace All as long), which
    // holds the window's input: the run stops, silently, and the program
    // ends as it does otherwise, the question about the unsaved text
    // included; kept, the program goes on with its text.
    void quitDuringLongFind()
    {
        QFETCH(QString, from);
        QFETCH(int, answer);
        QFETCH(bool, quits);
        QFETCH(bool, replacing);
        setUpLongFind();
        const std::function<void()> start = [this, replacing] {
            if (replacing)
                replaceWith(QStringLiteral("(a|aa)*b"), QStringLiteral("x"), true,
                            QStringLiteral("r"));
            else
                SearchManager::self()->findText();
        };
        QVERIFY(editor()->isModified());
        QStringList said;
        int asked = 0;
        Message::setResponder([&](QMessageBox* box) -> QAbstractButton* {
            said.append(box->text());
            if (!box->text().contains(QLatin1String("modified")))
                return box->buttons().value(0);
            ++asked;
            // Kept, the program goes on: the test ends the loop itself.
            if (!quits)
                QTimer::singleShot(0, qApp, [] { QApplication::exit(2); });
            return box->button(QMessageBox::StandardButton(answer));
        });
        // Each exit is made once; a box still showing after it, or at the
        // bound, says that the find went on: Stop ends it, and the loop.
        struct Exits : QObject {
            QString from;
            QPointer<QProgressDialog> box;
            bool made = false;
            bool wentOn = false;
            void exit()
            {
                made = true;
                if (from == QLatin1String("close"))
                    Shell::self()->windowHandle()->close();
                else
                    QTest::keyClick(from == QLatin1String("box") ? box->windowHandle()
                                                                 : Shell::self()->windowHandle(),
                                    Qt::Key_Q, Qt::ControlModifier);
            }
            void endRun()
            {
                wentOn = true;
                if (box)
                    QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
                QTimer::singleShot(0, qApp, [] { QApplication::exit(1); });
            }
            bool eventFilter(QObject* o, QEvent* e) override
            {
                auto* shown = qobject_cast<QProgressDialog*>(o);
                if (!shown || e->type() != QEvent::Show)
                    return false;
                box = shown;
                QTimer::singleShot(0, this, [this] {
                    if (made) {
                        endRun();
                        return;
                    }
                    exit();
                    QTimer::singleShot(testsandbox::factWaitMs, this, [this] {
                        if (box)
                            endRun();
                    });
                });
                return false;
            }
        } exits;
        exits.from = from;
        qApp->installEventFilter(&exits);
        if (from == QLatin1String("window"))
            QTimer::singleShot(0, this, [&] {
                QTimer::singleShot(0, &exits, [&] { exits.exit(); });
                start();
            });
        else
            QTimer::singleShot(0, this, start);
        const int status = QApplication::exec();
        qApp->removeEventFilter(&exits);
        QVERIFY(!exits.wentOn);
        QCOMPARE(status, quits ? 0 : 2);
        QCOMPARE(said.size(), 1); // the question, and no word of the find
        QCOMPARE(asked, 1);
        QVERIFY(!shell->findChild<QProgressDialog*>());
        if (quits) {
            QVERIFY(Editors::self()->editors().isEmpty());
        } else {
            QVERIFY(editor()->searchStopped());
            QCOMPARE(editor()->text().size(), 10000000);
            QVERIFY(editor()->isModified());
            QVERIFY(shell->isVisible());
        }
    }

    // A line not even more work decides (a back reference over a line where
    // backtracking explodes): Find names it and, told to go on, finds the
    // match after it; Replace All replaces the others and names it.
    void unsearchableLine()
    {
        const QString hostile =
            QStringLiteral("word ").repeated(12) + QStringLiteral("end! x = y;");
        setText(QStringLiteral("ab ab ;\n") + hostile + QStringLiteral("\nab ab ;"));
        editor()->setCursorPosition(0, 7);
        const QString pattern = QStringLiteral("(\\w+\\s?)+\\1;");
        onFind = [&](FindDialog* dlg) {
            dlg->findString->setEditText(pattern);
            dlg->regExp->setChecked(true);
            dlg->fromCursor->setChecked(true);
        };
        Boxes boxes;
        SearchManager::self()->findText();
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text,
                 QStringLiteral(
                     "Line 2 could not be searched: the expression needs too much work there."));
        QCOMPARE(editor()->selection(), QStringLiteral("ab ab ;"));
        QCOMPARE(editor()->cursorLine(), 2);

        editor()->setCursorPosition(0, 0);
        boxes.shown.clear();
        replaceWith(pattern, QStringLiteral("="), true, QStringLiteral("r"));
        QCOMPARE(editor()->text(), QStringLiteral("=\n") + hostile + QStringLiteral("\n="));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text,
                 QStringLiteral("2 matches replaced.\nLine 2 could not be searched: the "
                                "expression needs too much work there."));

        // With a question per match: the line is named once, and the walk
        // goes on after it.
        setText(QStringLiteral("ab ab ;\n") + hostile + QStringLiteral("\nab ab ;"));
        boxes.shown.clear();
        answers = {ReplaceAskDialog::Yes, ReplaceAskDialog::Yes};
        replaceWith(pattern, QStringLiteral("="), false, QStringLiteral("r"));
        QCOMPARE(editor()->text(), QStringLiteral("=\n") + hostile + QStringLiteral("\n="));
        QCOMPARE(questions, 2);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text,
                 QStringLiteral(
                     "Line 2 could not be searched: the expression needs too much work there."));
    }

    // Find Next repeats the last find; with the find dialog never opened it
    // makes it silently and names the end of the document.
    void findNext()
    {
        setText(QStringLiteral("one two one"));
        Boxes boxes;
        SearchManager::self()->findNext();
        QVERIFY(ran.isEmpty());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text, QStringLiteral("End of document reached."));
        QVERIFY(shell->findChild<FindDialog*>());
        QVERIFY(!shell->findChild<FindDialog*>()->isVisible());

        onFind = [](FindDialog* dlg) { dlg->findString->setEditText(QStringLiteral("one")); };
        SearchManager::self()->findText();
        QCOMPARE(editor()->cursorColumn(), 3);
        SearchManager::self()->findNext();
        QCOMPARE(editor()->cursorColumn(), 11);
        QCOMPARE(boxes.shown.size(), 1);
    }

    void invalidPatterns()
    {
        for (const QString& pattern : {QStringLiteral("("), QStringLiteral("[z-a]"),
                                       QStringLiteral("[\U0001F64F-\U0001F600]")}) {
            setText(QStringLiteral("a(b"));
            Boxes boxes;
            onFind = [&](FindDialog* dlg) {
                dlg->findString->setEditText(pattern);
                dlg->regExp->setChecked(true);
            };
            SearchManager::self()->findText();
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(boxes.shown.first().caption, QStringLiteral("Invalid regular expression"));
            replaceWith(pattern, QStringLiteral("x"), true, QStringLiteral("r"));
            QCOMPARE(boxes.shown.size(), 2);
            QCOMPARE(boxes.shown.last().caption, QStringLiteral("Invalid regular expression"));
            QCOMPARE(editor()->text(), QStringLiteral("a(b"));
        }
    }

    void replaceLoop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("s");
        QTest::addColumn<QString>("r");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("asked");

        using A = QList<int>;
        const int yes = ReplaceAskDialog::Yes, no = ReplaceAskDialog::No,
                  all = ReplaceAskDialog::All, cancel = ReplaceAskDialog::Cancel;
        QTest::newRow("all from the start") << "a b a b a"
                                            << "a"
                                            << "x" << true << "" << A{} << "x b x b x" << 0;
        QTest::newRow("yes yes cancel")
            << "a a a a"
            << "a"
            << "x" << false << "" << A{yes, yes, cancel} << "x x a a" << 3;
        QTest::newRow("no everywhere") << "a a a"
                                       << "a"
                                       << "x" << false << "" << A{no, no, no} << "a a a" << 3;
        QTest::newRow("all after a no") << "a a a"
                                        << "a"
                                        << "x" << false << "" << A{no, all} << "a x x" << 2;
        QTest::newRow("replacement holds the text")
            << "ab ab"
            << "ab"
            << "abab" << true << "" << A{} << "abab abab" << 0;
        QTest::newRow("replacement with line feeds")
            << "a a"
            << "a"
            << "1\n2" << true << "" << A{} << "1\n2 1\n2" << 0;
        QTest::newRow("empty text refused") << "a a"
                                            << ""
                                            << "x" << true << "" << A{} << "a a" << 0;
        QTest::newRow("star matches nothing everywhere")
            << "aaa"
            << "x*"
            << "y" << true << "r" << A{} << "yayayay" << 0;
        QTest::newRow("caret") << "aaa\nbbb"
                               << "^"
                               << "y" << true << "r" << A{} << "yaaa\nybbb" << 0;
        QTest::newRow("dollar") << "aaa\nbbb"
                                << "$"
                                << "y" << true << "r" << A{} << "aaay\nbbby" << 0;
        QTest::newRow("regex all") << "a1 b22 c"
                                   << "[0-9]+"
                                   << "#" << true << "r" << A{} << "a# b# c" << 0;
        QTest::newRow("regex, all after a no")
            << "a1 b22 c333"
            << "[0-9]+"
            << "#" << false << "r" << A{no, all} << "a1 b# c#" << 2;
        // All after some answers goes on as the questions did: the line
        // matched as it was, no match of nothing asked about again.
        QTest::newRow("regex, all after a yes")
            << "a b"
            << "a|\\b"
            << "-" << false << "r" << A{yes, all} << "-- -b-" << 2;
        QTest::newRow("regex, all after a no at a match of nothing")
            << "ab"
            << "(?=a)|a"
            << "-" << false << "r" << A{no, all} << "-b" << 2;
        QTest::newRow("regex, matches of nothing too")
            << "aa b aa"
            << "a*"
            << "x" << true << "r" << A{} << "xx xbx xx" << 0;
        QTest::newRow("whole words, all") << "ab xab ab ab_"
                                          << "ab"
                                          << "X" << true << "w" << A{} << "X xab X ab_" << 0;
        // The selection runs from line 0 column 2 to line 2 column 1.
        QTest::newRow("inside the selection only")
            << "a a\na a\na a\na a"
            << "a"
            << "xx" << true << "s" << A{} << "a xx\nxx xx\nxx a\na a" << 0;
        QTest::newRow("selection with questions")
            << "a a\na a\na a\na a"
            << "a"
            << "xx" << false << "s" << A{yes, no, yes, yes} << "a xx\na xx\nxx a\na a" << 4;
        QTest::newRow("area ticked, nothing selected") << "a a"
                                                       << "a"
                                                       << "x" << true << "S" << A{} << "a a" << 0;
        QTest::newRow("selection, yes then all")
            << "a a\na a\na a\na a"
            << "a"
            << "xx" << false << "s" << A{yes, all} << "a xx\nxx xx\nxx a\na a" << 2;
        QTest::newRow("selection, line feeds")
            << "a a\na a\na a\na a"
            << "a"
            << "1\n2" << true << "s" << A{} << "a 1\n2\n1\n2 1\n2\n1\n2 a\na a" << 0;
    }
    // The loop always ends, and one Undo gives the text back.
    void replaceLoop()
    {
        QFETCH(QString, text);
        QFETCH(QString, s);
        QFETCH(QString, r);
        QFETCH(bool, all);
        QFETCH(QString, flags);
        QFETCH(QList<int>, answers);
        QFETCH(QString, result);
        QFETCH(int, asked);
        setText(text);
        if (flags.contains('s'))
            editor()->setSelection(0, 2, 2, 1);
        this->answers = answers;
        replaceWith(s, r, all, flags);
        QCOMPARE(editor()->text(), result);
        QCOMPARE(questions, asked);
        if (result != text) {
            editor()->undo();
            QCOMPARE(editor()->text(), text);
        }
    }

    // Replace with a question per match of an expression visits the matches
    // Replace All replaces, matches of nothing too, in its order: Yes to
    // every question gives Replace All's text and count (one Undo gives the
    // text back); No to every question asks at places that, replaced, give
    // Replace All's text, each after the one before, and changes nothing.
    void questionsVisitWhatReplaceAllReplaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("with");
        QTest::newRow("line starts") << "a\nb\n\nc"
                                     << "^"
                                     << "# ";
        QTest::newRow("line ends") << "a\n\nb"
                                   << "$"
                                   << ";";
        QTest::newRow("x* everywhere") << "abxd\nxx"
                                       << "x*"
                                       << "Z";
        QTest::newRow("a* after a match") << "baac"
                                          << "a*"
                                          << "-";
        QTest::newRow("trailing blanks") << "a  \nb "
                                         << "\\s*$"
                                         << "";
        QTest::newRow("word boundaries") << "ab cd\n-e-"
                                         << "\\b"
                                         << "|";
        // After "a" becomes "-" the place before the blank is no boundary
        // any more; the line is matched as it was.
        QTest::newRow("boundary after a replacement") << "a b"
                                                      << "a|\\b"
                                                      << "-";
        QTest::newRow("empty alternative") << "abc"
                                           << "b|"
                                           << "-";
        // A match of nothing, then one of something at the same place.
        QTest::newRow("nothing, then a letter") << "ab"
                                                << "(?=a)|a"
                                                << "-";
        QTest::newRow("line feeds in the replacement") << "a1b\nc"
                                                       << "[0-9]*"
                                                       << "<\n>";
        QTest::newRow("beyond U+FFFF") << "\U0001F600\U0001F600x"
                                       << "\U0001F600*"
                                       << "-";
    }
    void questionsVisitWhatReplaceAllReplaces()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QString, with);
        // Replace All, and how many it says it replaced.
        setText(text);
        Boxes boxes;
        replaceWith(pattern, with, true, QStringLiteral("r"));
        QCOMPARE(boxes.shown.size(), 1);
        static const QRegularExpression said(QStringLiteral("^(\\d+) match"));
        const QRegularExpressionMatch count = said.match(boxes.shown.first().text);
        QVERIFY2(count.hasMatch(), qPrintable(boxes.shown.first().text));
        const QString replaced = editor()->text();
        QVERIFY(replaced != text);

        // Where each question is asked: line, column, length.
        QList<QList<int>> asked;
        onAsk = [&] {
            int l1, c1, l2, c2;
            editor()->selectionRange(&l1, &c1, &l2, &c2);
            asked.append({l1, c1, c2 - c1});
        };
        const int yes = ReplaceAskDialog::Yes, no = ReplaceAskDialog::No;
        setText(text);
        answers = QList<int>(100, yes);
        replaceWith(pattern, with, false, QStringLiteral("r"));
        QCOMPARE(editor()->text(), replaced);
        QCOMPARE(questions, count.captured(1).toInt());
        QCOMPARE(boxes.shown.size(), 1);
        editor()->undo();
        QCOMPARE(editor()->text(), text);

        setText(text);
        asked.clear();
        questions = 0;
        answers = QList<int>(100, no);
        replaceWith(pattern, with, false, QStringLiteral("r"));
        QCOMPARE(editor()->text(), text);
        QCOMPARE(questions, count.captured(1).toInt());
        QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = asked.size(); i-- > 0;) {
            const QList<int>& m = asked.at(i);
            // Each after the one before: from its end on, and not a match
            // of nothing twice at one place.
            if (i > 0) {
                const QList<int>& before = asked.at(i - 1);
                const int end = before.at(1) + before.at(2);
                QVERIFY(before.at(0) < m.at(0) ||
                        (before.at(0) == m.at(0) &&
                         (m.at(1) > end || (m.at(1) == end && (before.at(2) > 0 || m.at(2) > 0)))));
            }
            lines[m.at(0)].replace(m.at(1), m.at(2), with);
        }
        QCOMPARE(lines.join(QLatin1Char('\n')), replaced);
    }

    // A replace that finds nothing changes nothing, so what could be redone
    // before it can be still: type, Undo, replace what is not there, Redo.
    void replaceOfNothingKeepsRedo_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("all");
        QTest::newRow("expression, all") << "r" << true;
        QTest::newRow("text, all") << "" << true;
        QTest::newRow("expression, asked") << "r" << false;
    }
    void replaceOfNothingKeepsRedo()
    {
        QFETCH(QString, flags);
        QFETCH(bool, all);
        setText(QString());
        shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shell));
        editor()->setFocus();
        for (char c : {'a', 'b', 'c'})
            QTest::keyClick(shell->windowHandle(), c);
        QCOMPARE(editor()->text(), QStringLiteral("abc"));
        Actions::action(QStringLiteral("Editors/undo"))->trigger();
        QCOMPARE(editor()->text(), QString());
        replaceWith(QStringLiteral("z+q"), QStringLiteral("y"), all, flags);
        QCOMPARE(editor()->text(), QString());
        QAction* redo = Actions::action(QStringLiteral("Editors/redo"));
        QVERIFY(redo->isEnabled());
        redo->trigger();
        QCOMPARE(editor()->text(), QStringLiteral("abc"));
    }

    // Cancel leaves the match in question selected.
    void cancelKeepsMatchSelected()
    {
        setText(QStringLiteral("a a a a"));
        answers = {ReplaceAskDialog::Yes, ReplaceAskDialog::Yes, ReplaceAskDialog::Cancel};
        replaceWith(QStringLiteral("a"), QStringLiteral("x"), false);
        int l1, c1, l2, c2;
        QVERIFY(editor()->selectionRange(&l1, &c1, &l2, &c2));
        QCOMPARE(QList<int>({l1, c1, l2, c2}), QList<int>({0, 4, 0, 5}));
        QCOMPARE(editor()->selection(), QStringLiteral("a"));
        // The question showed the text searched for and went with the command.
        QCOMPARE(askText, QStringLiteral("a ?"));
        QVERIFY(shell->findChildren<ReplaceAskDialog*>().isEmpty());
    }

    // A line of 5 MB with 100k matches: one answered, then all the rest.
    void longLine()
    {
        const QString piece = QStringLiteral("needle") + QString(44, QLatin1Char('.'));
        const QString text = piece.repeated(100000);
        setText(text);
        answers = {ReplaceAskDialog::Yes, ReplaceAskDialog::All};
        replaceWith(QStringLiteral("needle"), QStringLiteral("pin"), false);
        QCOMPARE(questions, 2);
        const QString pinned =
            (QStringLiteral("pin") + QString(44, QLatin1Char('.'))).repeated(100000);
        QVERIFY(editor()->text() == pinned);
        QCOMPARE(editor()->cursorColumn(), 47 * 100000 - 44);
        editor()->undo();
        QVERIFY(editor()->text() == text);
    }

    // A document that could not be decoded stays as it is; the loop ends.
    void readOnlyDocument()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.txt"));
        writeFile(path, "a \xff a\n");
        Boxes boxes;
        Editors::self()->open(path);
        const QString before = editor()->text();
        replaceWith(QStringLiteral("a"), QStringLiteral("x"), true);
        QCOMPARE(editor()->text(), before);
        QVERIFY(!editor()->isModified());
    }

    void goToLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::newRow("12") << "12" << 11;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("negative") << "-5" << 0;
        QTest::newRow("lowest int") << "-2147483648" << 0;
        QTest::newRow("past the end") << "500" << 29;
        QTest::newRow("twenty digits") << "12345678901234567890" << 29;
        QTest::newRow("twenty digits, negative") << "-12345678901234567890" << 0;
        QTest::newRow("blanks around") << " 7 " << 6;
    }
    void goToLine()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        QString lines;
        for (int i = 0; i < 30; ++i)
            lines += QStringLiteral("line %1\n").arg(i);
        lines.chop(1);
        setText(lines);
        editor()->setCursorPosition(5, 3);
        onGoto = [&](GotoLineDialog* dlg) { dlg->comboLine->setEditText(text); };
        SearchManager::self()->goToLine();
        QCOMPARE(editor()->cursorLine(), line);
        QCOMPARE(editor()->cursorColumn(), 0);
        QCOMPARE(shell->findChild<GotoLineDialog*>()->comboLine->count(), 0);
    }

    // What the window shows while a question waits, and after Go to Line,
    // is what a full repaint of it shows.
    void screenFollows()
    {
        shell->resize(800, 600);
        QString lines;
        for (int i = 0; i < 60; ++i)
            lines += QStringLiteral("line %1 a\n").arg(i);
        setText(lines);
        QStringList seen;
        onAsk = [&]() { seen.append(screencheck::mismatch(shell)); };
        answers = {ReplaceAskDialog::Yes, ReplaceAskDialog::Yes, ReplaceAskDialog::No,
                   ReplaceAskDialog::All};
        replaceWith(QStringLiteral("a"), QStringLiteral("XYZ"), false);
        QCOMPARE(seen, QStringList(4, QString()));
        QCOMPARE(editor()->line(59), QStringLiteral("line 59 XYZ"));
        QCOMPARE(screencheck::mismatch(shell), QString());

        onGoto = [&](GotoLineDialog* dlg) { dlg->comboLine->setEditText(QStringLiteral("45")); };
        SearchManager::self()->goToLine();
        QCOMPARE(editor()->cursorLine(), 44);
        QCOMPARE(screencheck::mismatch(shell), QString());
    }

    void dialogRules()
    {
        FindDialog find(shell);
        QCOMPARE(find.objectName(), QStringLiteral("FindDialog"));
        QCOMPARE(find.windowTitle(), QStringLiteral("Find..."));
        find.wholeWordsOnly->setChecked(true);
        find.regExp->setChecked(true);
        QVERIFY(!find.wholeWordsOnly->isEnabled());
        QVERIFY(find.wholeWordsOnly->isChecked());
        find.regExp->setChecked(false);
        QVERIFY(find.wholeWordsOnly->isEnabled());
        QCOMPARE(tabOrder(find.findString, {find.findString, find.caseSensitive, find.fromCursor,
                                            find.regExp, find.wholeWordsOnly, find.inSelection,
                                            find.buttonOk, find.buttonCancel}),
                 (QList<QWidget*>{find.findString, find.caseSensitive, find.fromCursor, find.regExp,
                                  find.wholeWordsOnly, find.inSelection, find.buttonOk,
                                  find.buttonCancel}));
        ReplaceDialog rep(shell);
        QCOMPARE(tabOrder(rep.findString,
                          {rep.findString, rep.replaceString, rep.caseSensitive, rep.wholeWordsOnly,
                           rep.regExp, rep.inSelection, rep.fromCursor, rep.replaceAll,
                           rep.buttonOk, rep.buttonCancel}),
                 (QList<QWidget*>{rep.findString, rep.replaceString, rep.caseSensitive,
                                  rep.wholeWordsOnly, rep.regExp, rep.inSelection, rep.fromCursor,
                                  rep.replaceAll, rep.buttonOk, rep.buttonCancel}));
        rep.regExp->setChecked(true);
        QVERIFY(!rep.wholeWordsOnly->isEnabled());
        GotoLineDialog go(shell);
        QCOMPARE(tabOrder(go.comboLine, {go.comboLine, go.buttonOk, go.buttonCancel}),
                 (QList<QWidget*>{go.comboLine, go.buttonOk, go.buttonCancel}));

        // Return in an editable field accepts; Esc cancels.
        const QList<QPair<QDialog*, QComboBox*>> fields{{&find, find.findString},
                                                        {&rep, rep.findString},
                                                        {&rep, rep.replaceString},
                                                        {&go, go.comboLine}};
        for (const auto& [dlg, field] : fields) {
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg));
            field->setEditText(QStringLiteral("12"));
            QTest::keyClick(field->lineEdit(), Qt::Key_Return);
            QCOMPARE(dlg->result(), int(QDialog::Accepted));
            QVERIFY(!dlg->isVisible());
            QCOMPARE(field->count(), 0);
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg));
            QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
            QCOMPARE(dlg->result(), int(QDialog::Rejected));
            QVERIFY(!dlg->isVisible());
        }

        // The question: closed by its frame it answers Cancel.
        ReplaceAskDialog ask(shell);
        QCOMPARE(ask.windowTitle(), QStringLiteral("Replace"));
        QVERIFY(ask.buttonYes->isDefault());
        ask.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ask));
        ask.close();
        QCOMPARE(ask.result(), int(ReplaceAskDialog::Cancel));
        const QList<QPair<QPushButton*, int>> buttons{{ask.buttonYes, ReplaceAskDialog::Yes},
                                                      {ask.buttonNo, ReplaceAskDialog::No},
                                                      {ask.buttonAll, ReplaceAskDialog::All},
                                                      {ask.buttonCancel, ReplaceAskDialog::Cancel}};
        for (const auto& [button, result] : buttons) {
            ask.show();
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(ask.result(), result);
        }
    }
};

QTEST_MAIN(TestSearchManager)
#include "tst_searchmanager.moc"
