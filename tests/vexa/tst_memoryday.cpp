// A day of everyday work, run cycle after cycle on the real main window on
// an X server, as a user does it: fifty files opened with Ctrl+O in the
// real file dialog (one clicked, every one selected with Ctrl+A, Open),
// every tab visited with Alt+Right, typed into and undone, its Tags page
// shown by the real ctags, then Find, Replace All and its Undo, a search in
// files, a project made and closed, make run, and every file closed with
// Ctrl+W. The same work done again must leave the heap as it found it:
// after the second cycle (the first fills the caches meant to stay, the
// histories of the dialogs) a cycle keeps no more than a few kilobytes.

#include "editors/editorstest.h"
#include "shellfixture.h"

#include "factwait.h"
#include "vexa/actions.h"
#include "vexa/ctags/ctagsparser.h"
#include "vexa/ctags/tagspanel.h"
#include "vexa/ctags/tagsview.h"
#include "vexa/messages/messageitem.h"
#include "vexa/messages/messageoutput.h"
#include "vexa/project/newprojectwizard.h"
#include "vexa/project/project.h"
#include "vexa/runmake.h"
#include "vexa/search/searchdialogs.h"
#include "vexa/search/searchinfiles.h"
#include "vexa/search/searchmanager.h"
#include "vexa/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <malloc.h>

#include <algorithm>
#include <vector>

using namespace vexa;
using namespace editorstest;

namespace
{

// One arena for every thread, set before the first thread starts: the heap
// in use that mallinfo2() reports is then the whole program's, not only the
// main thread's.
const int oneArena = mallopt(M_ARENA_MAX, 1);

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

QByteArray source(int n)
{
    QByteArray text = "// file " + QByteArray::number(n) + "\n#include <cstdio>\n\n";
    for (int i = 0; i < 40; ++i) {
        text += "int needle" + QByteArray::number(i) + "(int a)\n{\n    return a + " +
                QByteArray::number(i * n) + ";\n}\n\n";
    }
    text += "struct Holder\n{\n    int needle = 0;\n    void run();\n};\n";
    return text;
}

} // namespace

class TestMemoryDay : public QObject
{
    Q_OBJECT
private:
    Shell* shell = nullptr;
    QTemporaryDir dir;
    QString tree;
    static constexpr int kCycles = 12;
    static constexpr int kFiles = 50;
    std::function<void(QDialog&)> onDialog;

    QString path(const QString& name) const { return dir.filePath(name); }
    Action* action(const char* name) const { return Actions::action(QLatin1String(name)); }
    // Keys and clicks go where the platform sends them: to a window, which
    // hands a key to its focus widget.
    static void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(w->window()->windowHandle(), k, m);
    }
    static void click(QWidget* w, QPoint at)
    {
        QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {},
                          w->mapTo(w->window(), at));
    }

    // Ctrl+O, and in the file dialog it opens on the folder of the files
    // (the working folder at first, then the folder of the last file
    // opened): the first file clicked once the folder is listed, Ctrl+A,
    // and Open clicked.
    void openAllWithTheDialog()
    {
        bool chosen = false;
        whenModal<QFileDialog>([&](QFileDialog* dlg) {
            auto* view = dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
            auto* buttons = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            auto done = qScopeGuard([dlg] {
                if (dlg->isVisible())
                    dlg->reject();
            });
            QVERIFY(view && buttons);
            // A click goes where the user's would once the dialog has the
            // keyboard: before, on a busy X server, it leaves the focus in
            // the window behind.
            VEXA_TRY_VERIFY(dlg->isActiveWindow() && view->isVisible() &&
                            QDir(dlg->directory()) == QDir(path(QStringLiteral("open"))) &&
                            view->model()->rowCount(view->rootIndex()) == kFiles);
            const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
            click(view->viewport(), view->visualRect(first).center());
            QCOMPARE(QApplication::focusWidget(), view);
            key(view, Qt::Key_A, Qt::ControlModifier);
            QCOMPARE(dlg->selectedFiles().size(), kFiles);
            QPushButton* open = buttons->button(QDialogButtonBox::Open);
            QVERIFY(open && open->isEnabled());
            click(open, open->rect().center());
            chosen = true;
        });
        key(shell, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(chosen);
        QCOMPARE(Editors::self()->editors().size(), kFiles);
    }

    QString lastRow() const
    {
        const MessageOutput* panel = MessageOutput::self();
        return panel->count() > 0 ? panel->item(panel->count() - 1)->rawText() : QString();
    }

    // Lets the work of the cycle end: deferred deletes, the runs of ctags
    // and of make, the freeing of trees on the parser's worker; then waits
    // until the heap holds still.
    void settle()
    {
        VEXA_TRY_COMPARE(CTagsParser::self()->runCount(), 0);
        VEXA_TRY_COMPARE(action("RunMake/make")->text(), QStringLiteral("Make"));
        size_t last = 0;
        int still = 0;
        QElapsedTimer t;
        t.start();
        while (still < 3 && t.elapsed() < testsandbox::factWaitMs) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qWait(100);
            const size_t now = heapInUse();
            still = now == last ? still + 1 : 0;
            last = now;
        }
    }

    void cycle()
    {
        Boxes boxes;
        boxes.answers = {QMessageBox::No};

        // Files opened with the dialog; every tab visited, typed into and
        // undone, its tags shown.
        openAllWithTheDialog();
        if (QTest::currentTestFailed())
            return;
        TagsPanel::self()->makeVisible();
        for (int i = 0; i < kFiles; ++i) {
            Editor* before = Editors::self()->current();
            key(shell, Qt::Key_Right, Qt::AltModifier);
            Editor* e = Editors::self()->current();
            QVERIFY(e && e != before);
            QCOMPARE(QApplication::focusWidget(), e->focusProxy());
            e->setCursorPosition(3, 0);
            for (const QChar c : QStringLiteral("int added = 1;"))
                QTest::keyClick(shell->windowHandle(), c.toLatin1());
            key(shell, Qt::Key_Return);
            QVERIFY(e->isModified());
            for (int k = 0; k < 40 && e->isModified(); ++k)
                key(shell, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY(!e->isModified());
            VEXA_TRY_VERIFY(TagsPanel::self()->rootNode() &&
                            !TagsPanel::self()
                                 ->classesView()
                                 ->findItems(QStringLiteral("Holder"), Qt::MatchExactly)
                                 .isEmpty() &&
                            !TagsPanel::self()->classesView()->isMerging());
        }

        // Find, then Replace All and its Undo, in the last file.
        Editor* e = Editors::self()->current();
        const QString text = e->text();
        e->setCursorPosition(0, 0);
        onDialog = [](QDialog& d) {
            auto* f = qobject_cast<FindDialog*>(&d);
            QVERIFY(f);
            f->findString->setEditText(QStringLiteral("needle1"));
            f->regExp->setChecked(false);
            f->fromCursor->setChecked(true);
        };
        SearchManager::self()->findText();
        QCOMPARE(e->selection(), QStringLiteral("needle1"));
        onDialog = [](QDialog& d) {
            auto* r = qobject_cast<ReplaceDialog*>(&d);
            QVERIFY(r);
            r->findString->setEditText(QStringLiteral("needle"));
            r->replaceString->setEditText(QStringLiteral("pin"));
            r->replaceAll->setChecked(true);
            r->regExp->setChecked(false);
            r->inSelection->setChecked(false);
            r->fromCursor->setChecked(false);
        };
        SearchManager::self()->replace();
        QVERIFY(!e->text().contains(QLatin1String("needle")));
        QTest::keyClick(e->focusProxy(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(e->text(), text);

        // A search in the files of a small tree.
        action("Search/FindInFiles")->trigger();
        const QList<SearchInFiles*> dialogs = shell->findChildren<SearchInFiles*>();
        QCOMPARE(dialogs.size(), 1);
        SearchInFiles* search = dialogs.first();
        search->comboDirectory->setEditText(tree);
        search->comboPattern->setEditText(QStringLiteral("*.cpp"));
        search->comboSearch->setEditText(QStringLiteral("needle3"));
        QTest::mouseClick(search->buttonSearch, Qt::LeftButton);
        VEXA_TRY_VERIFY(!search->isVisible() &&
                        search->buttonSearch->text() == QStringLiteral("Search"));
        VEXA_TRY_VERIFY(MessageOutput::self()->count() > 0);

        // A project made and closed.
        QFile::remove(path("proj/day.vexa"));
        onDialog = [this](QDialog& d) {
            auto* w = qobject_cast<NewProjectWizard*>(&d);
            QVERIFY(w);
            w->show();
            w->lineName->setText(QStringLiteral("Day"));
            w->lineDirectory->setText(path("proj"));
            w->lineFileName->setText(QStringLiteral("day.vexa"));
            QTest::mouseClick(w->buttonOk, Qt::LeftButton);
        };
        action("Project/create")->trigger();
        QCOMPARE(Project::self()->filePath(), path("proj/day.vexa"));
        QVERIFY(Project::self()->close());

        // make, three times.
        for (int i = 0; i < 3; ++i) {
            MessageOutput::self()->clear();
            RunMake::self()->make();
            VEXA_TRY_VERIFY(lastRow().contains(QLatin1String(" finished. Exit code ")));
        }

        // All closed, one Ctrl+W after another.
        for (int i = 0; i < kFiles; ++i)
            key(shell, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(Editors::self()->editors().size(), 1);
        QVERIFY(Editors::self()->current()->filename().isEmpty());
        onDialog = nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(oneArena, 1);
        if (QStandardPaths::findExecutable(QStringLiteral("ctags")).isEmpty())
            QSKIP("no ctags on PATH");
        QVERIFY(dir.isValid());
        shellfixture::useAppSettings();
        shellfixture::clearSettings();
        QDir().mkpath(path(QStringLiteral("open")));
        QVERIFY(QDir::setCurrent(path(QStringLiteral("open"))));
        for (int i = 0; i < kFiles; ++i)
            writeFile(path(QStringLiteral("open/f%1.cpp").arg(i)), source(i));
        tree = path(QStringLiteral("tree"));
        for (int i = 0; i < 60; ++i) {
            const QString sub = tree + QStringLiteral("/d%1").arg(i % 6);
            QDir().mkpath(sub);
            writeFile(sub + QStringLiteral("/s%1.cpp").arg(i), source(i));
        }
        writeFile(path("make.sh"), "#!/bin/sh\nfor i in 1 2 3 4 5; do echo line $i; done\n");
        QFile(path("make.sh"))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Settings::write(QStringLiteral("/scripts/makeProject"), path("make.sh"));
        Settings::write(QStringLiteral("/scripts/makeProjectArgs"), QString());
        Message::setDialogRunner([this](QDialog& d) {
            if (!onDialog)
                return int(QDialog::Rejected);
            onDialog(d);
            return qobject_cast<NewProjectWizard*>(&d) ? d.result() : int(QDialog::Accepted);
        });
        shell = startShell();
        // On an X server without a window manager the window is active
        // once it asks.
        shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shell, testsandbox::factWaitMs));
    }

    void cleanupTestCase()
    {
        Message::setDialogRunner({});
        delete shell;
    }

    // The same day again and again holds the same heap.
    void repeatedDayKeepsTheHeap()
    {
        constexpr int cycles = kCycles;
        // A sound day still moves by a few KB a cycle (3.4 KB in the
        // median on a loaded machine); the faults this guards against kept
        // 13 KB a cycle and more.
        constexpr size_t perCycle = 8 * 1024;
        std::vector<size_t> after;
        for (int i = 0; i < cycles; ++i) {
            cycle();
            if (QTest::currentTestFailed())
                return;
            settle();
            after.push_back(heapInUse());
        }
        QStringList figures;
        for (size_t a : after)
            figures << QString::number(qint64(a) - qint64(after.at(1)));
        qInfo("heap in use after each cycle, against the second (bytes): %s",
              qPrintable(figures.join(QLatin1Char(' '))));
        // What a cycle keeps is the median of the cycles' steps after the
        // second: a leak shows in every step, while a one-time cache filled
        // late on a busy machine (a step once, then flat) does not grow a day.
        std::vector<qint64> steps;
        for (size_t i = 2; i < after.size(); ++i)
            steps.push_back(qint64(after.at(i)) - qint64(after.at(i - 1)));
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        const qint64 perCycleKept = steps.at(steps.size() / 2);
        QVERIFY2(perCycleKept < qint64(perCycle),
                 qPrintable(QStringLiteral("%1 bytes kept a cycle (the median of %2 cycles)")
                                .arg(perCycleKept)
                                .arg(steps.size())));
    }
};

QTEST_MAIN(TestMemoryDay)
#include "tst_memoryday.moc"
