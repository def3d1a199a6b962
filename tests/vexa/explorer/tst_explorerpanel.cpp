// The explorer panel on the real main window, offscreen: first start and
// stored state, its commands switched by the focus (with real key events,
// also for the keys other commands share), the path and bookmark menus, and
// cut, copy, paste, delete and new folder on real fixture folders, the
// questions answered through the message responder.

#include "../shellfixture.h"
#include "vexa/actions.h"
#include "vexa/bookmarks/bookmarks.h"
#include "vexa/editors/editor.h"
#include "vexa/editors/editors.h"
#include "vexa/explorer/explorerpanel.h"
#include "vexa/explorer/fileslist.h"
#include "vexa/message.h"
#include "vexa/settings.h"
#include "vexa/shell.h"

#include "factwait.h"
#include "xqwidgets/xqfileoperator/fileoperator.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexa;

// Drives the explorer panel inside a real main window opened by the shell fixture, with a fresh
// window and temporary folder for each test function. init clears the settings, makes a new
// temporary folder and installs a message responder that records every box's text into asked and
// answers with the button named by answer. cleanup removes that responder and the dialog runner,
// then deletes the shell and the folder. Tests write settings before start so the panel reads them
// as it is built, and stop deletes the shell so the panel writes its state back. The helpers reach
// the panel through its static self accessor, so they only work while a shell is open.
class TestExplorerPanel : public QObject
{
    Q_OBJECT
private:
    // A QPointer turns null once the shell is destroyed, so deleting it in stop and again in
    // cleanup deletes it only once.
    QPointer<Shell> shell;
    // Created in init and deleted in cleanup; at() and every fixture file depend on it.
    QTemporaryDir* dir = nullptr;
    QStringList asked; // texts of the message boxes, in order
    // "OK" picks the box's first button whatever its text; any other text picks the button with
    // exactly that text; an empty or unmatched text makes the responder return null.
    QString answer;    // the button pressed on each box; empty: Escape

    ExplorerPanel* panel() { return ExplorerPanel::self(); }
    FilesList* list() { return panel()->filesList; }
    Action* action(const char* name) { return Actions::action(QLatin1String(name)); }
    // Plain concatenation, so at("A/one") gives dir->path() + "/A/one" and names with slashes
    // reach subfolders.
    QString at(const QString& name) const { return dir->path() + QLatin1Char('/') + name; }
    // The content is the name itself, so "A/two" holds the bytes "A/two"; cutCopyPaste checks
    // exactly that after pasting back into the same folder. A failing QVERIFY here returns only
    // from this helper.
    void makeFile(const QString& name)
    {
        QFile f(at(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
    }
    // Reads fileName of every top-level item in display order, including the ".." entry where the
    // list shows one.
    QStringList names(FilesList* l)
    {
        QStringList n;
        for (int i = 0; i < l->topLevelItemCount(); ++i)
            n << static_cast<FilesListItem*>(l->topLevelItem(i))->fileName;
        return n;
    }
    // Clears first so each call replaces the selection; names the list does not show are ignored,
    // and select({".."}) selects only the parent entry.
    void select(const QStringList& which)
    {
        list()->clearSelection();
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            auto* item = static_cast<FilesListItem*>(list()->topLevelItem(i));
            if (which.contains(item->fileName))
                item->setSelected(true);
        }
    }
    // The window is made active and waited for because the focus tests need it to take keyboard
    // focus and real key events.
    void start()
    {
        QVERIFY(shellfixture::openShell(shell, shellfixture::Titled | shellfixture::Services |
                                                   shellfixture::Shown));
        QApplication::setActiveWindow(shell);
        QVERIFY(QTest::qWaitForWindowActive(shell));
    }
    // Deleting the shell is what makes the panel store its state, which the settings checks after
    // stop rely on.
    void stop() { delete shell; }
    // Returns false at the first focus action whose enabled state differs from on, skipping back,
    // forward and cdup.
    bool focusActionsOn(bool on)
    {
        for (Action* a : panel()->focusActions())
            // Back, forward and up also follow what the list offers.
            if (a->isEnabled() != on && a != action("ExplorerPanel/navigation/back") &&
                a != action("ExplorerPanel/navigation/forward") &&
                a != action("ExplorerPanel/navigation/cdup"))
                return false;
        return true;
    }

private Q_SLOTS:
    // Runs once for the whole run, before any init.
    void initTestCase() { shellfixture::useAppSettings(); }
    void init()
    {
        // Each test starts from empty settings, so stored state from one test cannot reach the
        // next.
        shellfixture::clearSettings();
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        asked.clear();
        answer.clear();
        // Replaced in every init; captures this so it reads the current answer and appends to
        // asked.
        Message::setResponder([this](QMessageBox* box) -> QAbstractButton* {
            asked << box->text();
            if (answer == QLatin1String("OK"))
                return box->buttons().value(0);
            for (QAbstractButton* b : box->buttons())
                if (!answer.isEmpty() && b->text() == answer)
                    return b;
            // A null button stands for Escape, as for an empty or unmatched answer.
            return nullptr; // Escape
        });
    }
    void cleanup()
    {
        // Empty function objects remove both hooks so the next test starts without them.
        Message::setResponder({});
        Message::setDialogRunner({});
        delete shell;
        delete dir;
    }

    void firstStartAndStoredState()
    {
        start();
        // With cleared settings the panel opens the home folder, in the list view, sorted by name.
        QCOMPARE(list()->path(), QDir::homePath());
        QVERIFY(action("ExplorerPanel/viewMode/list")->isChecked());
        QVERIFY(!action("ExplorerPanel/viewMode/detailed")->isChecked());
        QVERIFY(action("ExplorerPanel/sort/name")->isChecked());
        QCOMPARE(list()->viewMode(), int(FilesList::Simple));
        QVERIFY(panel()->bufferList->isHidden());
        QVERIFY(panel()->bufferLabel->isHidden());
        // Paste is a focus action: disabled while the panel lacks the focus, enabled once it has
        // it, even with an empty buffer.
        QVERIFY(!action("ExplorerPanel/action/paste")->isEnabled());
        panel()->setFocus();
        QVERIFY(action("ExplorerPanel/action/paste")->isEnabled());
        // Detailed, by size, a folder and a file: kept at exit.
        makeFile("b.txt");
        QVERIFY(QDir(dir->path()).mkdir("sub"));
        list()->go(dir->path());
        action("ExplorerPanel/viewMode/detailed")->trigger();
        action("ExplorerPanel/sort/size")->trigger();
        list()->setCurrentItem(QStringLiteral("b.txt"));
        stop();
        // Detailed is stored as 2 and the size sort as 2, next to the last folder and the current
        // file name.
        QCOMPARE(Settings::readNum("/fileexplorer/listMode"), 2);
        QCOMPARE(Settings::readNum("/fileexplorer/sortMode"), 2);
        QCOMPARE(Settings::read("/fileexplorer/lastPath"), dir->path());
        QCOMPARE(Settings::read("/fileexplorer/lastFile"), QStringLiteral("b.txt"));
        // The second start restores folder, current entry, view and sort from those settings.
        start();
        QCOMPARE(list()->path(), dir->path());
        QCOMPARE(list()->currentItemName(), QStringLiteral("b.txt"));
        QCOMPARE(list()->viewMode(), int(FilesList::Detailed));
        QVERIFY(action("ExplorerPanel/sort/size")->isChecked());
        stop();

        // A view mode 0 ticks neither view and is written back; a stored
        // folder that is gone gives home; a file not in it is not found.
        Settings::write("/fileexplorer/listMode", 0);
        Settings::write("/fileexplorer/lastPath", at("gone"));
        Settings::write("/fileexplorer/lastFile", QStringLiteral("b.txt"));
        start();
        QVERIFY(!action("ExplorerPanel/viewMode/list")->isChecked());
        QVERIFY(!action("ExplorerPanel/viewMode/detailed")->isChecked());
        QCOMPARE(list()->path(), QDir::homePath());
        // The stored folder is gone, so home is shown and the stored file name is not made current
        // there.
        QVERIFY(list()->currentItemName() != QLatin1String("b.txt"));
        stop();
        // The 0 is still stored after this run.
        QCOMPARE(Settings::readNum("/fileexplorer/listMode"), 0);
        // A view mode that is no number: the list view.
        Settings::write("/fileexplorer/listMode", QStringLiteral("detailed"));
        // A non-numeric view mode falls back to the list view being ticked.
        start();
        QVERIFY(action("ExplorerPanel/viewMode/list")->isChecked());
    }

    void commandsFollowTheFocus()
    {
        makeFile("a.txt");
        makeFile("b.txt");
        QVERIFY(QDir(dir->path()).mkdir("sub"));
        // Starting in sub means ".." leads to the temporary folder, which Alt+Up is checked
        // against below.
        Settings::write("/fileexplorer/lastPath", at("sub"));
        start();
        Editor* editor = Editors::self()->current();
        // The cursor sits at column 3, the space in "one two"; Right moves to 4, Left back to 3,
        // and Delete then removes the space, leaving "onetwo\n".
        editor->setText(QStringLiteral("one two\n"));
        editor->setCursorPosition(0, 3);

        panel()->setFocus();
        VEXA_TRY_VERIFY(list()->hasFocus());
        QVERIFY(focusActionsOn(true));
        // The panel exposes 17 focus actions; all but the three navigation ones are enabled while
        // the list has the focus.
        QCOMPARE(panel()->focusActions().size(), 17);
        editor->setFocus();
        VEXA_TRY_VERIFY(editor->hasFocus());
        // With the editor focused those actions are off, so the keys they share with the editor go
        // to the editor.
        QVERIFY(focusActionsOn(false));
        // Left, Right and Delete reach the editor.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(editor->cursorColumn(), 4);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QCOMPARE(editor->text().left(7), QStringLiteral("onetwo\n"));
        // Delete in the editor raised no delete question.
        QVERIFY(asked.isEmpty());

        // The buffer list is the panel's too; a widget that never reports
        // the focus still takes the keys away.
        panel()->bufferList->show();
        panel()->bufferList->setFocus();
        VEXA_TRY_VERIFY(panel()->bufferList->hasFocus());
        QVERIFY(focusActionsOn(true));
        // A child of the shell on the stack, destroyed when this function returns, before cleanup
        // deletes the shell.
        QLineEdit other(shell);
        other.show();
        other.setFocus();
        VEXA_TRY_VERIFY(other.hasFocus());
        QVERIFY(focusActionsOn(false));

        // Alt+Up and F3: one command each, the explorer's while its list has
        // the focus, the other one's elsewhere.
        Action* prevFunction = action("Editors/prevFunction");
        Action* findNext = action("Search/FindNext");
        // Both are enabled so a trigger could happen; zero counts while the list is focused show
        // the explorer took these keys.
        prevFunction->setEnabled(true);
        findNext->setEnabled(true);
        QSignalSpy prev(prevFunction, &QAction::triggered);
        QSignalSpy next(findNext, &QAction::triggered);
        QSignalSpy loaded(list(), &FilesList::filesListLoaded);
        panel()->setFocus();
        VEXA_TRY_VERIFY(list()->hasFocus());
        // Alt+Up in the list goes from sub up to the temporary folder.
        QTest::keyClick(list(), Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(list()->path(), dir->path());
        // F3 in the list switches to the date sort and ticks its action.
        QTest::keyClick(list(), Qt::Key_F3);
        QCOMPARE(list()->sortMode(), int(FilesList::Date));
        QVERIFY(action("ExplorerPanel/sort/date")->isChecked());
        QCOMPARE(loaded.count(), 2);
        QCOMPARE(prev.count(), 0);
        QCOMPARE(next.count(), 0);
        // Left and Right in the list: the first and the last entry.
        QTest::keyClick(list(), Qt::Key_Right);
        // Right jumps to the last entry and Left to the first, which is "..".
        QCOMPARE(list()->currentItemName(), names(list()).last());
        QTest::keyClick(list(), Qt::Key_Left);
        QCOMPARE(list()->currentItemName(), QStringLiteral(".."));
        editor->setFocus();
        VEXA_TRY_VERIFY(editor->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        // In the editor the same two keys fire the editor's and the search's commands once each.
        QCOMPARE(prev.count(), 1);
        QCOMPARE(next.count(), 1);
        // Still 2, so the keys pressed in the editor loaded nothing into the list.
        QCOMPARE(loaded.count(), 2);
    }

    void focusWritesTheFolderIntoTheStatusBar()
    {
        // Whatever gives the list the focus: Ctrl+T from the editor, the
        // dock's "Files" command.
        QVERIFY(QDir(dir->path()).mkdir("sub"));
        Settings::write("/fileexplorer/lastPath", dir->path());
        start();
        Editor* editor = Editors::self()->current();
        // The first QLabel of the status bar is taken as the message text.
        auto status = [this] {
            return shell->statusBar()->findChildren<QLabel*>().first()->text();
        };
        for (const char* route : {"Ctrl+T", "leftDock/files"}) {
            editor->setFocus();
            VEXA_TRY_VERIFY(editor->hasFocus());
            // The status is set to something else first, so the comparison proves gaining the
            // focus rewrote it with the folder.
            shell->statusMessage(QStringLiteral("default"), QStringLiteral("elsewhere"));
            if (route == QLatin1String("Ctrl+T"))
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
            else
                action(route)->trigger();
            // Waits up to the fact timeout because the focus may arrive after the event; the route
            // names the failing case.
            QTRY_VERIFY2_WITH_TIMEOUT(list()->hasFocus(), route, testsandbox::factWaitMs);
            QCOMPARE(status(), dir->path());
        }
    }

    void pathMenuAndBookmarks()
    {
        QVERIFY(QDir().mkpath(at("home/user/src")));
        Settings::write("/fileexplorer/lastPath", at("home/user/src"));
        start();
        QMenu* menu = panel()->pathMenu();
        // If the folder were /t/x/home/user/src, parts would be t, x, home, user, src, so n is 5
        // and the menu has six entries: "/" with data 0, then each part indented by two spaces per
        // depth, "src" by ten.
        const QStringList parts = at("home/user/src").split('/', Qt::SkipEmptyParts);
        const QList<QAction*> items = menu->actions();
        QCOMPARE(items.size(), parts.size() + 1);
        QCOMPARE(items.at(0)->text(), QStringLiteral("/"));
        QCOMPARE(items.at(0)->data().toInt(), 0);
        const int n = int(parts.size());
        QCOMPARE(items.at(n)->text(), QString(2 * n, ' ') + QStringLiteral("src"));
        QCOMPARE(items.at(n - 1)->text(), QString(2 * (n - 1), ' ') + QStringLiteral("user"));
        QCOMPARE(items.at(n - 1)->data().toInt(), n - 1);
        // Triggering an entry opens the folder of that depth.
        items.at(n - 1)->trigger();
        QCOMPARE(list()->path(), at("home/user"));
        panel()->cdUp();
        QCOMPARE(list()->path(), at("home"));
        // The first entry, "/", opens the root, where cdUp has nowhere to go.
        panel()->pathMenu()->actions().at(0)->trigger();
        QCOMPARE(list()->path(), QStringLiteral("/"));
        QSignalSpy loaded(list(), &FilesList::filesListLoaded);
        panel()->cdUp(); // at the root: nothing
        QCOMPARE(loaded.count(), 0);

        // The bookmark menu, rebuilt on show in name order.
        list()->go(at("home"));
        // Bookmarks the folder shown, named by its path; the two direct additions give names
        // sorting before it.
        panel()->addBookmark();
        Bookmarks::self()->addBookmark("ExplorerPanel", at("b"), at("home/user/src"));
        Bookmarks::self()->addBookmark("ExplorerPanel", at("a"), at("home/user"));
        QMenu* marks = panel()->bookmarkMenu();
        // Only actions with data count, which leaves out the add command at the top.
        auto shown = [marks] {
            QStringList t;
            for (QAction* a : marks->actions())
                if (a->data().isValid())
                    t << a->text();
            return t;
        };
        // Emitting aboutToShow rebuilds the menu without opening it.
        QMetaObject::invokeMethod(marks, "aboutToShow");
        QCOMPARE(shown(), QStringList({at("a"), at("b"), at("home")}));
        QCOMPARE(marks->actions().at(0), action("ExplorerPanel/bookmarks/add"));
        QMetaObject::invokeMethod(marks, "aboutToShow");
        // A second rebuild still shows three bookmarks, so rebuilding replaces the entries instead
        // of appending.
        QCOMPARE(shown().size(), 3);
        // The folder shown is not listed again.
        loaded.clear();
        // The last entry points at the folder already shown, so triggering it loads nothing.
        marks->actions().last()->trigger();
        QCOMPARE(loaded.count(), 0);
        // Three from the end is the one named at("a"), which leads to home/user.
        marks->actions().at(marks->actions().size() - 3)->trigger();
        QCOMPARE(list()->path(), at("home/user"));
    }

    void cutCopyPaste()
    {
        QVERIFY(QDir(dir->path()).mkpath("A"));
        QVERIFY(QDir(dir->path()).mkpath("B"));
        makeFile("A/one");
        makeFile("A/two");
        makeFile("A/three");
        Settings::write("/fileexplorer/lastPath", at("A"));
        start();
        panel()->setFocus();

        // Nothing selected: nothing changes.
        select({".."});
        panel()->cut();
        panel()->copy();
        panel()->erase();
        QVERIFY(panel()->bufferList->isHidden());
        QVERIFY(asked.isEmpty());

        // Copied, then cut: one buffer entry, and it is moved.
        select({"one"});
        panel()->copy();
        QVERIFY(!panel()->bufferList->isHidden());
        QVERIFY(action("ExplorerPanel/action/paste")->isEnabled());
        // Copying "one" again and then cutting it with "three" still leaves one entry per file,
        // both marked as cut.
        select({"one"});
        panel()->copy();
        select({"one", "three"});
        panel()->cut();
        QCOMPARE(names(panel()->bufferList), QStringList({"one", "three"}));
        // The cut files are listed as excluded from the file list until they are pasted or the
        // buffer is cleared.
        QCOMPARE(list()->excludeFilePaths(), QStringList({at("A/one"), at("A/three")}));
        list()->go(at("B"));
        // Pasting cut entries moves them: present in B, gone from A, buffer emptied and hidden,
        // exclusions cleared.
        panel()->paste();
        QVERIFY(QFile::exists(at("B/one")));
        QVERIFY(!QFile::exists(at("A/one")));
        QVERIFY(!QFile::exists(at("A/three")));
        QVERIFY(panel()->bufferList->isHidden());
        QCOMPARE(panel()->bufferList->topLevelItemCount(), 0);
        QVERIFY(list()->excludeFilePaths().isEmpty());

        // An aborted move copies nothing and keeps the buffer.
        list()->go(at("A"));
        select({"two"});
        panel()->copy();
        makeFile("A/four");
        // "four" was made after the folder was read, so a reload is needed before it can be
        // selected.
        list()->reload();
        select({"four"});
        panel()->cut();
        makeFile("B/four");
        list()->go(at("B"));
        // B/four already exists, so the paste asks the overwrite question; the answer given to it
        // here aborts the whole paste, and the copied "two" does not arrive either.
        xqwidgets::FileOperator::self()->setAnswerer(
            [](xqwidgets::FileOperator::Question q, const QString&, const QString&,
               const QString&) { return q == xqwidgets::FileOperator::OverwriteQuestion ? 4 : 0; });
        panel()->paste();
        // Resetting the answerer keeps it from reaching later pastes.
        xqwidgets::FileOperator::self()->setAnswerer({});
        QVERIFY(!QFile::exists(at("B/two")));
        QVERIFY(QFile::exists(at("A/four")));
        QCOMPARE(names(panel()->bufferList), QStringList({"two", "four"}));
        QVERIFY(!panel()->bufferList->isHidden());

        // A buffered entry that vanished: named, nothing done, buffer kept.
        QVERIFY(QFile::remove(at("A/four")));
        answer = QStringLiteral("OK");
        panel()->paste();
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().startsWith(at("A/four")));
        QVERIFY(!QFile::exists(at("B/two")));
        QCOMPARE(names(panel()->bufferList), QStringList({"two", "four"}));
        // Escape clears the buffer while the panel has the focus.
        panel()->setFocus();
        // Escape in the focused list empties and hides the buffer and clears the exclusions.
        QTest::keyClick(list(), Qt::Key_Escape);
        QVERIFY(panel()->bufferList->isHidden());
        QVERIFY(list()->excludeFilePaths().isEmpty());

        // Pasted into the folder they came from: the same files, passed over intact.
        list()->go(at("A"));
        select({"two"});
        panel()->cut();
        panel()->paste();
        // Cut and pasted into its own folder, "two" keeps the content makeFile gave it.
        QFile two(at("A/two"));
        QVERIFY(two.open(QIODevice::ReadOnly));
        QCOMPARE(two.readAll(), QByteArray("A/two"));
    }

    void activatingABufferedFolderKeepsTheBuffer()
    {
        // The buffer will hold a folder with content, so the paste below can show only that folder
        // arrives.
        QVERIFY(QDir(dir->path()).mkpath("A/sub"));
        QVERIFY(QDir(dir->path()).mkpath("B"));
        makeFile("A/one");
        makeFile("A/sub/inner");
        Settings::write("/fileexplorer/lastPath", at("A"));
        start();
        panel()->setFocus();
        select({"sub"});
        panel()->copy();
        FilesList* buffer = panel()->bufferList;
        buffer->setFocus();
        VEXA_TRY_VERIFY(buffer->hasFocus());
        buffer->setCurrentItem(QStringLiteral("sub"));
        // Return on the buffer's folder entry neither opens it in the buffer nor changes the
        // buffer.
        QTest::keyClick(buffer, Qt::Key_Return);
        QCOMPARE(names(buffer), QStringList{"sub"});
        // A double click on the same entry leaves the buffer as it was, still pointing at A/sub.
        QTest::mouseDClick(buffer->viewport(), Qt::LeftButton, {},
                           buffer->visualItemRect(buffer->topLevelItem(0)).center());
        QCOMPARE(names(buffer), QStringList{"sub"});
        QCOMPARE(static_cast<FilesListItem*>(buffer->topLevelItem(0))->filePath, at("A/sub"));
        // Exactly the copied folder arrives.
        list()->go(at("B"));
        panel()->paste();
        // Hidden entries included and dot entries excluded, so the comparisons prove nothing else
        // was copied.
        const auto all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        QCOMPARE(QDir(at("B")).entryList(all), QStringList{"sub"});
        QCOMPARE(QDir(at("B/sub")).entryList(all), QStringList{"inner"});
        QVERIFY(buffer->isHidden());
    }

    void pasteIntoItsOwnFolder()
    {
        QVERIFY(QDir(dir->path()).mkpath("A"));
        QVERIFY(QDir(dir->path()).mkpath("B"));
        makeFile("A/one");
        makeFile("A/two");
        makeFile("B/three");
        Settings::write("/fileexplorer/lastPath", at("A"));
        start();
        panel()->setFocus();
        FilesList* buffer = panel()->bufferList;
        auto status = [this] {
            return shell->statusBar()->findChildren<QLabel*>().first()->text();
        };
        const auto all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;

        // Nothing is copied under another name, and the buffer stays.
        select({"one"});
        panel()->copy();
        // Copied and pasted into its own folder: no second file appears, the buffer stays shown,
        // and the status names the entry.
        panel()->paste();
        QCOMPARE(QDir(at("A")).entryList(all), QStringList({"one", "two"}));
        QCOMPARE(names(buffer), QStringList{"one"});
        QVERIFY(!buffer->isHidden());
        QCOMPARE(status(), QStringLiteral("Already in this folder: one"));

        // Beside a cut entry of this folder, one from elsewhere: only that
        // one is pasted; the others stay buffered as they were.
        select({"two"});
        panel()->cut();
        list()->go(at("B"));
        select({"three"});
        panel()->copy();
        list()->go(at("A"));
        // The buffer holds "one" copied and "two" cut from A, and "three" copied from B; pasting
        // in A copies only "three".
        panel()->paste();
        QCOMPARE(QDir(at("A")).entryList(all), QStringList({"one", "three", "two"}));
        QStringList left = names(buffer);
        left.sort();
        QCOMPARE(left, QStringList({"one", "two"}));
        // The cut "two" stays excluded, since it was not moved.
        QCOMPARE(list()->excludeFilePaths(), QStringList{at("A/two")});
        QVERIFY(status().startsWith(QStringLiteral("Already in this folder: ")));
        list()->go(at("B"));
        // Pasting the rest in B copies "one" and moves "two" out of A; the buffer then empties,
        // and no question is asked.
        panel()->paste();
        QCOMPARE(QDir(at("A")).entryList(all), QStringList({"one", "three"}));
        QCOMPARE(QDir(at("B")).entryList(all), QStringList({"one", "three", "two"}));
        QVERIFY(buffer->isHidden());
        QVERIFY(asked.isEmpty());
    }

    void namesThatAreNotUtf8()
    {
        // Such a name is shown with replacement characters; every file
        // operation still reaches the file by the bytes the folder gave.
        QVERIFY(QDir(dir->path()).mkpath("A"));
        QVERIFY(QDir(dir->path()).mkpath("B"));
        // The temporary folder's removal cannot name such entries.
        struct RemoveAll {
            QByteArray folder;
            ~RemoveAll() { ::system(("rm -rf '" + folder + "'").constData()); }
        } removeAll{QFile::encodeName(dir->path())};
        const QByteArray a = QFile::encodeName(at("A")) + '/';
        // 0xFF and 0xFE never occur in UTF-8, so these names cannot be decoded as such.
        const QByteArray file = a + "bad\xff.txt";
        const QByteArray folder = a + "dir\xfe";
        const QByteArray vanishing = a + "gone\xff";
        // The fixture is made through POSIX calls on raw byte paths, each file holding the five
        // bytes "bytes".
        for (const QByteArray& f : {file, vanishing}) {
            const int fd = ::open(f.constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "bytes", 5), 5);
            ::close(fd);
        }
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        // close returns 0 only if open gave a valid descriptor, so this checks the empty file x
        // was created.
        QCOMPARE(::close(::open((folder + "/x").constData(), O_WRONLY | O_CREAT, 0644)), 0);
        // lstat reports the entry itself without following links.
        auto lstatOk = [](const QByteArray& p) {
            struct stat st;
            return ::lstat(p.constData(), &st) == 0;
        };
        // Matches items by their native path bytes and returns the count selected, so each call
        // can check every entry was found.
        auto selectNative = [this](const QList<QByteArray>& which) {
            list()->clearSelection();
            for (int i = 0; i < list()->topLevelItemCount(); ++i) {
                auto* item = static_cast<FilesListItem*>(list()->topLevelItem(i));
                if (which.contains(item->nativePath))
                    item->setSelected(true);
            }
            return list()->selectedItems().size();
        };
        Settings::write("/fileexplorer/lastPath", at("A"));
        start();
        panel()->setFocus();

        // Copied and pasted: the same bytes in the name and the content.
        QCOMPARE(selectNative({file, folder}), 2);
        panel()->copy();
        list()->go(at("B"));
        panel()->paste();
        const QByteArray b = QFile::encodeName(at("B")) + '/';
        // Zero-filled, so the QByteArray built from it stops after the five bytes read.
        char content[16] = {};
        const int fd = ::open((b + "bad\xff.txt").constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::read(fd, content, sizeof content), 5);
        ::close(fd);
        QCOMPARE(QByteArray(content), QByteArray("bytes"));
        QVERIFY(lstatOk(b + "dir\xfe/x"));

        // Deleted.
        list()->go(at("A"));
        answer = QStringLiteral("Delete");
        QCOMPARE(selectNative({file, folder}), 2);
        // The Delete key removes both entries after a single confirmation.
        QTest::keyClick(list(), Qt::Key_Delete);
        QVERIFY(!lstatOk(file));
        QVERIFY(!lstatOk(folder));
        QCOMPARE(asked, QStringList{"Do you really want to delete it?"});

        // One that vanished meanwhile is named, not passed over in silence.
        QCOMPARE(selectNative({vanishing}), 1);
        // The entry is removed after being selected, so the list still shows it.
        QCOMPARE(::unlink(vanishing.constData()), 0);
        asked.clear();
        answer = QStringLiteral("Delete");
        panel()->erase();
        // Two boxes: the confirmation, then a message naming the missing entry and saying nothing
        // was deleted.
        QCOMPARE(asked.size(), 2);
        QVERIFY(asked.last().endsWith(" no longer exists.\nNothing was deleted."));
    }

    void deleteAndNewFolder()
    {
        for (const char* n : {"a", "b", "c", "d", "e"})
            makeFile(QLatin1String(n));
        Settings::write("/fileexplorer/lastPath", dir->path());
        start();
        panel()->setFocus();

        // Cancel or Escape deletes nothing.
        select({"b", "c"});
        answer = QStringLiteral("Cancel");
        panel()->erase();
        answer.clear();
        QTest::keyClick(list(), Qt::Key_Delete);
        // Cancel through erase and Escape through the Delete key each asked once and deleted
        // nothing.
        QCOMPARE(asked, QStringList(2, QStringLiteral("Do you really want to delete it?")));
        QVERIFY(QFile::exists(at("b")));
        QVERIFY(QFile::exists(at("c")));
        // Delete: gone, the cursor on the entry after the last deleted one.
        answer = QStringLiteral("Delete");
        select({"b", "c"});
        QTest::keyClick(list(), Qt::Key_Delete);
        QVERIFY(!QFile::exists(at("b")));
        QVERIFY(!QFile::exists(at("c")));
        QCOMPARE(names(list()), QStringList({"..", "a", "d", "e"}));
        // b and c gone, the cursor lands on d, the entry after the last deleted one.
        QCOMPARE(list()->currentItemName(), QStringLiteral("d"));
        // The last entry deleted: it was the cursor's, which then finds none.
        select({"e"});
        // Deleting the last entry, e, still removes the file though no entry follows it.
        panel()->erase();
        QVERIFY(!QFile::exists(at("e")));

        // New folder: names that leave the folder, and an existing one, are refused.
        answer = QStringLiteral("OK");
        asked.clear();
        QString name;
        // Accepts only when the dialog offers the default "New folder", then replaces it with
        // name; anything else is rejected.
        Message::setDialogRunner([&name](QDialog& d) {
            auto& input = static_cast<QInputDialog&>(d);
            if (input.textValue() != QLatin1String("New folder"))
                return int(QDialog::Rejected);
            input.setTextValue(name);
            return int(QDialog::Accepted);
        });
        // Five refused names: two that leave the folder, one with a slash, one that exists and an
        // empty one; each gives the same message, dismissed with OK.
        for (const QString& bad : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("x/y"),
                                   QStringLiteral("a"), QString()}) {
            name = bad;
            panel()->newFolder();
        }
        QCOMPARE(asked,
                 QStringList(5, QStringLiteral("Can't create new folder in ") + dir->path()));
        // "x/y" created no x folder either.
        QVERIFY(!QFileInfo::exists(at("x")));
        name = QStringLiteral("fresh");
        panel()->newFolder();
        QVERIFY(QFileInfo(at("fresh")).isDir());
        // The new folder becomes the current entry, without any further question.
        QCOMPARE(list()->currentItemName(), QStringLiteral("fresh"));
        QCOMPARE(asked.size(), 5);
    }

    void bufferStretch()
    {
        int files = 95, buffer = 5;
        // With these inputs the outputs become 206 and 48.
        QVERIFY(ExplorerPanel::bufferStretch(600, 0, false, 5, 18, &files, &buffer));
        QCOMPARE(files, 206);
        QCOMPARE(buffer, 48);
        // Capped at a third of the space; an empty buffer wants 25 of at least 70.
        QVERIFY(ExplorerPanel::bufferStretch(100, 50, true, 30, 18, &files, &buffer));
        // 50 * 255 / 150 is 85 in integer arithmetic.
        QCOMPARE(buffer, 50 * 255 / 150);
        QVERIFY(ExplorerPanel::bufferStretch(0, 0, false, 0, 18, &files, &buffer));
        // 25 * 255 / 70 is 91 in integer arithmetic; files and buffer carry over between calls, so
        // only buffer is checked.
        QCOMPARE(buffer, 25 * 255 / 70);
        // No height at all with entries: the factors stay.
        files = 1;
        buffer = 2;
        // A false return leaves both outputs untouched.
        QVERIFY(!ExplorerPanel::bufferStretch(0, 0, true, 3, 18, &files, &buffer));
        QCOMPARE(files, 1);
        QCOMPARE(buffer, 2);
    }
};

// QTEST_MAIN builds the application and runs every private slot as a test, with init and cleanup
// around each.
QTEST_MAIN(TestExplorerPanel)
#include "tst_explorerpanel.moc"
