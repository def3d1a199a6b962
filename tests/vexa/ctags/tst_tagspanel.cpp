// The tags panel in the real main window with the real text editors and a
// parser of the test's own that delivers what the test hands it: which trees
// are shown and which dropped, what an unchanged editor costs, clicks and the
// previous / next symbol keys, the editors list's share of the height, the
// settings; and once with the real ctags program.

#include "../editors/editorstest.h"
#include "../shellfixture.h"
#include "fakeparser.h"
#include "treedump.h"
#include "waitwithoutevents.h"

#include "factwait.h"
#include "sliceturns.h"
#include "vexa/actions.h"
#include "vexa/ctags/ctagsparser.h"
#include "vexa/ctags/tagspanel.h"
#include "vexa/ctags/tagspanel_p.h"
#include "vexa/ctags/tagsview.h"
#include "vexa/editors/editorslist.h"
#include "vexa/explorer/explorerpanel.h"
#include "vexa/explorer/fileslist.h"
#include "vexa/filetype.h"
#include "vexa/project/project.h"
#include "vexa/recentfiles.h"
#include "xqwidgets/slicescheduler.h"
#include "xqwidgets/xqeditor/textblocks.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

using namespace vexa;
using namespace editorstest;
using namespace fakeparser;

namespace
{

// A tree for `text` whose symbols stand on the given lines ("name line",
// indented two blanks a level), placed where the ctags parser places them.
Node* symbolsAt(const QString& text, const QStringList& lines)
{
    QStringList withPositions;
    for (const QString& l : lines) {
        const QStringList f = l.trimmed().split(QLatin1Char(' '));
        withPositions << QString(l.size() - l.trimmed().size(), QLatin1Char(' ')) + f.at(0) +
                             QStringLiteral(" 103 ") +
                             QString::number(Parser::xy2pos(0, f.at(1).toInt(), text));
    }
    return treeOf(withPositions);
}

} // namespace

class TestTagsPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void staleTreesAreDropped();
    void unchangedEditorCostsNothing();
    void clickMovesTheCursorOnly();
    void previousAndNext_data();
    void previousAndNext();
    void altUpBelongsToTheFocusedSide();
    void filesListShare();
    void badInput();
    void realCtags();
    void runsInFlight();
    void noAnswer();
    void bigTextCopiedWhole();
    void bigTextHeldInSteps();
    void holdKeepsToItsBudget();
    void firstTreeIsAnnounced();
    void closedDuringMerge();
    void closedFilesLeaveNothing();
    void settings();
    void pageSaysWhatItDoesFromTheStart();
    void quitDuringRun();

private:
    TagsPanel* panel() const { return TagsPanel::self(); }
    // The timer that asks for a big text once its cursor has rested.
    QTimer* quietTimer() const
    {
        for (QTimer* t : panel()->findChildren<QTimer*>()) {
            if (t->interval() == kQuietMs)
                return t;
        }
        return nullptr;
    }
    TagsView* view() const { return panel()->classesView(); }
    Editor* current() const { return Editors::self()->current(); }
    QString file(const QString& name, const QByteArray& content)
    {
        const QString path = dir->filePath(name);
        writeFile(path, content);
        return path;
    }
    // Opens a file in an editor of its own; the panel asks for its tree.
    Editor* openFile(const QString& path)
    {
        fake->requests.clear();
        Editors::self()->open(path);
        Editor* e = current();
        [&] { QCOMPARE(e->filename(), path); }();
        return e;
    }
    // Finishes a parse with `root` and waits until the tree is merged: a
    // small tree is merged before this returns, unless the merge's first
    // slice ran out of time (a busy machine) and the rest comes from the
    // event loop. `merged` false: returns as the merge starts.
    void deliver(int key, const QString& file, Node* root, bool merged = true)
    {
        fake->finish(key, file, root);
        if (merged)
            VEXA_TRY_VERIFY(!view()->isMerging());
    }
    // The same for the current editor's text, and waits until the panel
    // moves by the tree of that text and shows it. A text the parser had a
    // tree of already (an earlier step had the same) is answered from its
    // cache, from the event loop: that answer is the tree, and is waited
    // for; `root`, which should say the same, is not handed in as a second
    // answer, which the cache's would follow and replace.
    void deliverForCurrent(Node* root, bool merged = true)
    {
        panel()->reparse(); // as the timer would: the panel takes the parser's trees
        const QString name =
            current()->filename().isEmpty() ? QStringLiteral("Untitled") : current()->filename();
        const int key = Parser::calculateKey(current()->text());
        if (!fake->waitsForTest(key, name) && fake->inFlight(key, name)) {
            delete root;
            VEXA_TRY_VERIFY(!fake->inFlight(key, name));
            root = panel()->rootNode();
            QVERIFY(root);
        } else {
            deliver(key, name, root, merged);
        }
        if (merged)
            VEXA_TRY_VERIFY(panel()->rootNode() == root && !view()->isMerging());
    }
    QStringList recentFiles()
    {
        RecentFiles::self()->updateRecentMenu();
        QStringList files;
        for (QAction* a : RecentFiles::self()->recentFilesMenu()->actions())
            files.append(a->data().toString());
        return files;
    }
    void closeAllBut(Editor* keep)
    {
        Boxes boxes;
        boxes.answers = {QMessageBox::No};
        for (Editor* e : Editors::self()->editors()) {
            if (e != keep)
                Editors::self()->close(e);
        }
    }

    // Puts a stand-in "ctags" running `body` (sh) first on PATH; it logs its
    // pid to `log` first.
    void standIn(const QByteArray& body)
    {
        bin = std::make_unique<QTemporaryDir>();
        log = bin->filePath(QStringLiteral("log"));
        QFile f(bin->filePath(QStringLiteral("ctags")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho $$ >> '" + log.toLocal8Bit() + "'\n" + body + "\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", bin->path().toLocal8Bit() + ":" + path);
    }
    QList<qint64> loggedPids() const
    {
        QFile f(log);
        QList<qint64> pids;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray& l : f.readAll().split('\n')) {
                if (!l.isEmpty())
                    pids << l.toLongLong();
            }
        }
        return pids;
    }

    Shell* shell = nullptr;
    FakeParser* fake = nullptr;
    QByteArray path = qgetenv("PATH");
    std::unique_ptr<QTemporaryDir> bin;
    QString log;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestTagsPanel::initTestCase()
{
    shellfixture::useAppSettings();
    shellfixture::clearSettings();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    shell = startShell();
    QVERIFY(QTest::qWaitForWindowActive(shell));
    // The real parser's run for the first editor ends before the fake takes
    // its place.
    VEXA_TRY_COMPARE(CTagsParser::self()->runCount(), 0);
    fake = new FakeParser;
    setParserOfAllTypes(fake);
    panel()->makeVisible();
}

void TestTagsPanel::cleanupTestCase()
{
    qputenv("PATH", path);
    delete shell;
    delete fake;
}

void TestTagsPanel::init()
{
    setParserOfAllTypes(fake);
    fake->fail = false;
    fake->requests.clear();
}

void TestTagsPanel::staleTreesAreDropped()
{
    const QString a = file("a.cpp", "int alpha;\nint beta;\n");
    const QString b = file("b.cpp", "int alpha;\nint gamma;\nint delta;\n");
    Editor* ea = openFile(a);
    QVERIFY(!fake->requests.isEmpty());
    const int firstKey = fake->requests.last().key;
    QCOMPARE(firstKey, Parser::calculateKey(ea->text()));

    // The text changes before its tree arrives: the tree is dropped.
    QTest::keyClick(ea->focusProxy(), Qt::Key_X);
    const QString before = items(view()->invisibleRootItem());
    deliver(firstKey, a, treeOf({"alpha 109 1", "beta 109 2"}));
    QCOMPARE(items(view()->invisibleRootItem()), before);

    // The next tick asks for the text the editor holds; that tree shows.
    fake->requests.clear();
    panel()->reparse();
    QCOMPARE(fake->requests.size(), 1);
    QCOMPARE(fake->requests.at(0).key, Parser::calculateKey(ea->text()));
    deliver(fake->requests.at(0).key, a, treeOf({"alpha 109 1", "beta 109 2"}));
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("alpha:1 beta:2"));
    QTreeWidgetItem* alpha = view()->topLevelItem(0);

    // Another editor becomes current; a late tree of the one just left is
    // dropped, the new one's is merged (alpha keeps its item).
    Editor* eb = openFile(b);
    const int bKey = fake->requests.last().key;
    deliver(Parser::calculateKey(ea->text()), a, treeOf({"alpha 109 7", "beta 109 8"}));
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("alpha:1 beta:2"));
    deliver(bKey, b, treeOf({"alpha 109 1", "gamma 109 2", "delta 109 3"}));
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("alpha:1 gamma:2 delta:3"));
    QCOMPARE(view()->topLevelItem(0), alpha);

    // The shown tree is held: newer trees of the file do not free it.
    Node* shown = panel()->rootNode();
    QTest::keyClick(eb->focusProxy(), Qt::Key_Y);
    fake->requests.clear();
    panel()->reparse();
    QTest::keyClick(eb->focusProxy(), Qt::Key_Z);
    deliver(fake->requests.at(0).key, b, treeOf({"alpha 109 1"}));
    QCOMPARE(panel()->rootNode(), shown);
    QVERIFY(fake->generation(shown) != 0);
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("alpha:1 gamma:2 delta:3"));
    // Once a newer tree is shown the old one is let go and freed.
    fake->requests.clear();
    panel()->reparse();
    deliver(fake->requests.at(0).key, b, treeOf({"alpha 109 1", "omega 109 3"}));
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("alpha:1 omega:3"));
    QCOMPARE(fake->generation(shown), quint64(0));
    closeAllBut(ea);
}

void TestTagsPanel::unchangedEditorCostsNothing()
{
    Editor* e = openFile(file("same.cpp", "int one;\nint two;\n"));
    deliver(fake->requests.last().key, e->filename(),
            treeOf({"one 109 1", "two 109 2", "  inner 109 3"}));
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("one:1 two:2+[inner:3]"));

    // Ticks on an unchanged editor ask nothing, also after a cursor move.
    fake->requests.clear();
    e->setCursorPosition(1, 2);
    panel()->reparse();
    panel()->reparse();
    QCOMPARE(fake->requests.size(), 0);

    // The cached tree delivered again changes no item, and the project's
    // signals change nothing either.
    QSignalSpy inserted(view()->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(view()->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(view()->model(), &QAbstractItemModel::dataChanged);
    Node* root = panel()->rootNode();
    QSignalSpy delivered(fake, &Parser::nodes);
    fake->parse(e->text(), e->filename());
    QVERIFY(delivered.wait(5000));
    QCOMPARE(delivered.at(0).at(1).value<Node*>(), root);
    QMetaObject::invokeMethod(Project::self(), "loaded");
    QMetaObject::invokeMethod(Project::self(), "closed");
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(panel()->rootNode(), root);

    // Any edit, undone or not, asks again (the undone text is a cache hit).
    QTest::keyClick(e->focusProxy(), Qt::Key_A);
    panel()->reparse();
    QCOMPARE(fake->requests.size(), 1);
    delivered.clear();
    e->undo();
    QCOMPARE(e->text(), QStringLiteral("int one;\nint two;"));
    panel()->reparse();
    QVERIFY(delivered.wait(5000));
    QCOMPARE(delivered.at(0).at(1).value<Node*>(), root);
    closeAllBut(e);
}

void TestTagsPanel::clickMovesTheCursorOnly()
{
    const QString text = QStringLiteral("// head\nint f() {}\n\nint g() {}\n");
    Editor* e = openFile(file("click.cpp", text.toUtf8()));
    deliverForCurrent(symbolsAt(e->text(), {"f 1", "g 3"}));
    QCOMPARE(view()->topLevelItemCount(), 2);
    // A merge whose first slice ran out of time (a busy machine) goes on
    // from the event loop with the rows' layout held off: the tree is shown
    // and laid out only at its end, and a click before hits no row.
    VEXA_TRY_VERIFY(!view()->isMerging());
    const int editors = Editors::self()->editors().size();
    const QStringList recent = recentFiles();

    QTreeWidgetItem* g = view()->topLevelItem(1);
    QCOMPARE(g->text(0), QStringLiteral("g"));
    view()->setFocus();
    VEXA_TRY_VERIFY(view()->hasFocus());
    QVERIFY(view()->viewport()->rect().contains(view()->visualItemRect(g).center()));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->visualItemRect(g).center());
    QCOMPARE(e->cursorLine(), 3);
    QCOMPARE(e->cursorColumn(), 0);
    VEXA_TRY_VERIFY(e->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(Editors::self()->editors().size(), editors);
    QCOMPARE(recentFiles(), recent);
    QCOMPARE(current(), e);

    // "Open" of the context menu does what the click does.
    e->setCursorPosition(0, 3);
    view()->setCurrentItem(view()->topLevelItem(0));
    Actions::action(QStringLiteral("Classes/context/open"))->trigger();
    QCOMPARE(e->cursorLine(), 1);
    QCOMPARE(e->cursorColumn(), 0);
}

void TestTagsPanel::previousAndNext_data()
{
    QTest::addColumn<QStringList>("symbols");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    // Symbols on lines 1, 3 and 4 (the last nested in the one on line 3) of
    // a text of 7 lines.
    const QStringList three = {"a 1", "b 3", "  c 4"};
    QTest::newRow("down from the top") << three << 0 << int(Qt::Key_Down) << 1;
    QTest::newRow("down from a symbol") << three << 1 << int(Qt::Key_Down) << 3;
    QTest::newRow("down into a child") << three << 3 << int(Qt::Key_Down) << 4;
    QTest::newRow("down on the last symbol") << three << 4 << int(Qt::Key_Down) << 4;
    QTest::newRow("down below the last") << three << 6 << int(Qt::Key_Down) << 6;
    QTest::newRow("up on a symbol's line") << three << 3 << int(Qt::Key_Up) << 1;
    QTest::newRow("up between symbols") << three << 2 << int(Qt::Key_Up) << 1;
    QTest::newRow("up below the last") << three << 5 << int(Qt::Key_Up) << 4;
    QTest::newRow("up on the first symbol") << three << 1 << int(Qt::Key_Up) << 1;
    // A text without symbols (of its own: the parser has the tree of the
    // text above): one node at position 0.
    const QStringList none = {"none"};
    QTest::newRow("no tags, up") << none << 5 << int(Qt::Key_Up) << 0;
    QTest::newRow("no tags, down") << none << 3 << int(Qt::Key_Down) << 3;
}

void TestTagsPanel::previousAndNext()
{
    QFETCH(QStringList, symbols);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    Editor* e = current();
    if (symbols == QStringList{"none"}) {
        e->setText(QStringLiteral("// 0\n// 1\n// 2\n// 3\n// 4\n// 5\n// 6"));
        deliverForCurrent(treeOf({"No_tags_found 0 0"}));
    } else {
        e->setText(QStringLiteral("// 0\nint a;\n\nint b;\nint c;\n// 5\n// 6"));
        deliverForCurrent(symbolsAt(e->text(), symbols));
    }
    QVERIFY(panel()->rootNode());
    e->setCursorPosition(from, 2);
    e->setFocus();
    VEXA_TRY_VERIFY(e->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
    QCOMPARE(e->cursorLine(), to);
    QCOMPARE(e->cursorColumn(), to == from ? 2 : 0);
    QVERIFY(e->isAncestorOf(QApplication::focusWidget()));
}

void TestTagsPanel::altUpBelongsToTheFocusedSide()
{
    // The explorer in a folder that has a parent, its folder changed while
    // the editor has the focus: Alt+Up in the editor is the previous symbol.
    Editor* e = current();
    e->setText(QStringLiteral("int a;\n\nint b;\n"));
    deliverForCurrent(symbolsAt(e->text(), {"a 0", "b 2"}));
    FilesList* list = ExplorerPanel::self()->filesList;
    e->setFocus();
    VEXA_TRY_VERIFY(e->isAncestorOf(QApplication::focusWidget()));
    ExplorerPanel::self()->cdUp();
    const QString folder = list->path();
    QVERIFY(folder != QStringLiteral("/"));
    e->setCursorPosition(2, 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(e->cursorLine(), 0);
    QCOMPARE(list->path(), folder);
    // With the explorer's list focused, Alt+Up is the explorer's.
    e->setCursorPosition(2, 0);
    ExplorerPanel::self()->setFocus();
    VEXA_TRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(list->path(), QFileInfo(folder).absolutePath());
    QCOMPARE(e->cursorLine(), 2);
}

void TestTagsPanel::filesListShare()
{
    EditorsList* list = panel()->editorsList();
    QListWidget* box = list->listBox();
    auto stretches = [&] {
        return QPair<int, int>(view()->sizePolicy().verticalStretch(),
                               list->sizePolicy().verticalStretch());
    };
    // Heights set by hand (the layout runs only from the event loop): view
    // and list 600 pixels together, entries 15 pixels high.
    auto divide = [&](int editors) {
        while (Editors::self()->editors().size() < editors)
            Editors::self()->newEditor();
        QCOMPARE(box->count(), editors);
        for (int i = 0; i < box->count(); ++i)
            box->item(i)->setSizeHint(QSize(50, 15));
        view()->resize(view()->width(), 450);
        list->resize(list->width(), 150);
        panel()->showFilesList(true);
    };
    divide(20);
    QCOMPARE(stretches(), qMakePair(170, 85));
    closeAllBut(current());
    divide(2);
    QCOMPARE(stretches(), qMakePair(238, 17));

    // A collapsed dock: nothing to divide, the shares stay.
    view()->resize(view()->width(), 0);
    list->resize(list->width(), 0);
    panel()->showFilesList(true);
    QCOMPARE(stretches(), qMakePair(238, 17));

    // Hiding: no share, the label greyed, the button offers to show again;
    // hiding twice changes nothing; the button shows it again.
    auto* label = panel()->findChild<QLabel*>(QStringLiteral("labelFiles"));
    QVERIFY(label);
    panel()->showFilesList(false);
    QVERIFY(list->isHidden());
    QCOMPARE(list->sizePolicy().verticalStretch(), 0);
    const QColor grey = label->palette().color(QPalette::Window);
    QCOMPARE(grey, label->palette().color(QPalette::Mid));
    QSizePolicy probe = list->sizePolicy();
    probe.setVerticalStretch(7);
    list->setSizePolicy(probe);
    panel()->showFilesList(false);
    QCOMPARE(list->sizePolicy().verticalStretch(), 7);
    QCOMPARE(label->palette().color(QPalette::Window), grey);
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(!list->isHidden());
    QVERIFY(label->palette().color(QPalette::Window) != grey);
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(list->isHidden());
    panel()->showHideFilesList();
    QVERIFY(!list->isHidden());
    closeAllBut(current());
}

void TestTagsPanel::badInput()
{
    Editor* e = current();
    e->setText(QStringLiteral("one\ntwo\nthree"));
    deliverForCurrent(treeOf({"x 103 2", "y 103 9"}));
    const QString shown = items(view()->invisibleRootItem());
    QCOMPARE(shown, QStringLiteral("x:2 y:9"));

    // Positions beyond the end of the text: the last line.
    panel()->gotoTextPos(100000, QString());
    QCOMPARE(e->cursorLine(), 2);

    // The parser cannot run: the tree shown stays, nothing is reported.
    fake->fail = true;
    e->setText(QStringLiteral("one\ntwo\nthree\nfour"));
    panel()->reparse();
    QCOMPARE(items(view()->invisibleRootItem()), shown);
    fake->fail = false;
    // A request that ended without a tree is made again at the next tick,
    // though the text is the same.
    fake->requests.clear();
    panel()->reparse();
    QCOMPARE(fake->requests.size(), 1);
    QCOMPARE(fake->requests.at(0).key, Parser::calculateKey(e->text()));

    // No parser for the file type: no request, no move.
    fake->requests.clear();
    setParserOfAllTypes(nullptr);
    e->setText(QStringLiteral("one\ntwo\nthree\nfour\nfive"));
    panel()->reparse();
    e->setCursorPosition(4, 1);
    panel()->prevFunction();
    panel()->gotoTextPos(0, QString());
    QCOMPARE(e->cursorLine(), 4);
    QCOMPARE(fake->requests.size(), 0);
    setParserOfAllTypes(fake);

    // An editor closed while its parse runs: its late tree is dropped.
    Editor* other = openFile(file("closed.cpp", "int closed;\n"));
    const auto request = fake->requests.last();
    closeAllBut(e);
    QVERIFY(!Editors::self()->editors().contains(other));
    deliver(request.key, request.file, treeOf({"closed 109 1"}));
    QCOMPARE(items(view()->invisibleRootItem()), shown);

    // A tree 10000 levels deep, then many equal names.
    auto* deep = new Node;
    deep->name = QStringLiteral("n");
    for (Node* last = deep; last->start < 9999; last = last->child) {
        last->child = new Node(last);
        last->child->name = last->name;
        last->child->start = last->start + 1;
    }
    // A big tree is merged in slices from the event loop; the view nests
    // its levels only so deep (the rest shows flattened).
    deliverForCurrent(deep);
    VEXA_TRY_VERIFY(!view()->isMerging());
    QTreeWidgetItem* it = view()->topLevelItem(0);
    int depth = 1;
    for (; it->childCount() && it->child(it->childCount() - 1)->childCount();
         it = it->child(it->childCount() - 1))
        ++depth;
    QCOMPARE(depth + 1, TagsView::kMaxDepth);
    QCOMPARE(it->childCount(), 10000 - TagsView::kMaxDepth + 2);
    e->setCursorPosition(0, 0);
    panel()->nextFunction();
    QCOMPARE(e->cursorLine(), 1); // position 3, the first newline
    e->setText(e->text() + QLatin1Char(' '));
    QStringList same;
    for (int i = 0; i < 3000; ++i)
        same << QStringLiteral("same 103 %1").arg(i);
    deliverForCurrent(treeOf(same));
    VEXA_TRY_VERIFY(!view()->isMerging());
    QCOMPARE(view()->topLevelItemCount(), 3000);
}

void TestTagsPanel::realCtags()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ctags")).isEmpty())
        QSKIP("no ctags on PATH");
    setParserOfAllTypes(CTagsParser::self());
    QFile sample(QStringLiteral(VEXA_CTAGS_DATA "/sample.cpp"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QString path = file("sample.cpp", sample.readAll());
    Editors::self()->open(path);
    QCOMPARE(current()->filename(), path);
    VEXA_TRY_COMPARE(view()->findItems(QStringLiteral("main"), Qt::MatchExactly).size(), 1);
    for (const char* name : {"MAXV", "N", "S", "U", "globalVar", "helper"})
        QCOMPARE(view()->findItems(QLatin1String(name), Qt::MatchExactly).size(), 1);
    const QList<QTreeWidgetItem*> a =
        view()->findItems(QStringLiteral("A"), Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(a.size(), 1);
    QCOMPARE(a.at(0)->parent()->text(0), QStringLiteral("N"));
    QStringList members;
    for (int i = 0; i < a.at(0)->childCount(); ++i)
        members << a.at(0)->child(i)->text(0);
    QCOMPARE(members, QStringList({"member", "method"}));
    QCOMPARE(static_cast<TagsViewItem*>(a.at(0))->typeName, QStringLiteral("Class"));
    closeAllBut(current());
}

void TestTagsPanel::runsInFlight()
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("ctags"));
    if (real.isEmpty())
        QSKIP("no ctags on PATH");
    // ctags a little slow, so that edits and closes come while it runs.
    standIn("sleep 0.3; exec '" + real.toLocal8Bit() + "' \"$@\"");
    CTagsParser* parser = CTagsParser::self();
    setParserOfAllTypes(parser);
    VEXA_TRY_COMPARE(parser->runCount(), 0);
    QSignalSpy delivered(parser, &Parser::nodes);

    // Edited while its run is in flight: that run stops, the newest text's
    // tree is the one that comes and shows.
    Editor* a = openFile(file("inflight.cpp", "int alpha;\n"));
    const int first = Parser::calculateKey(a->text());
    QVERIFY(parser->inFlight(first, a->filename()));
    a->setCursorPosition(1, 0);
    QTest::keyClicks(a->focusProxy(), "int beta;");
    panel()->reparse();
    const int newest = Parser::calculateKey(a->text());
    QVERIFY(!parser->inFlight(first, a->filename()));
    QVERIFY(parser->inFlight(newest, a->filename()));
    VEXA_TRY_COMPARE(view()->findItems(QStringLiteral("beta"), Qt::MatchExactly).size(), 1);
    VEXA_TRY_COMPARE(parser->runCount(), 0);
    QList<int> keys;
    for (const QList<QVariant>& args : delivered)
        keys << args.at(0).toInt();
    QVERIFY(keys.contains(newest));
    QVERIFY(!keys.contains(first));
    QCOMPARE(view()->findItems(QStringLiteral("alpha"), Qt::MatchExactly).size(), 1);

    // An editor closed while its run is in flight: nothing of it lands.
    Editor* b = openFile(file("closed.cpp", "int gamma;\n"));
    QVERIFY(b != a);
    QVERIFY(parser->inFlight(Parser::calculateKey(b->text()), b->filename()));
    closeAllBut(a);
    QCOMPARE(current(), a);
    VEXA_TRY_COMPARE(parser->runCount(), 0);
    QCoreApplication::processEvents();
    QVERIFY(!view()->isMerging());
    QCOMPARE(view()->findItems(QStringLiteral("gamma"), Qt::MatchExactly).size(), 0);
    QCOMPARE(view()->findItems(QStringLiteral("beta"), Qt::MatchExactly).size(), 1);
    qputenv("PATH", path);
    setParserOfAllTypes(fake);
}

void TestTagsPanel::noAnswer()
{
    // A parse that ran out of time is said on the page and not asked for
    // again until the text changes.
    QLabel* status = panel()->findChild<QLabel*>(QStringLiteral("tagsStatus"));
    QVERIFY(status);
    Editor* e = openFile(file("late.cpp", "int late;\n"));
    QCOMPARE(fake->requests.size(), 1);
    fake->timeOut(fake->requests.last().key, e->filename());
    QVERIFY(status->isVisible());
    QVERIFY2(status->text().contains(QLatin1String("ctags did not answer")),
             qPrintable(status->text()));
    fake->requests.clear();
    panel()->reparse();
    panel()->reparse();
    QCOMPARE(fake->requests.size(), 0);
    QVERIFY(status->isVisible());
    QTest::keyClick(e->focusProxy(), Qt::Key_X);
    panel()->reparse();
    QCOMPARE(fake->requests.size(), 1);
    QVERIFY(!status->text().contains(QLatin1String("ctags did not answer")));
    deliver(fake->requests.last().key, e->filename(), treeOf({"late 109 1"}));
    QVERIFY(status->isHidden());

    // The same with ctags itself, a script whose child hangs: one run, no
    // process left, and the 5 s tick starts none.
    standIn("sleep 1000 & echo $! >> \"$(dirname \"$0\")/log\"; wait");
    CTagsParser* parser = CTagsParser::self();
    setParserOfAllTypes(parser);
    parser->setTimeLimit(300);
    QSignalSpy noAnswer(parser, &Parser::noAnswer);
    QTest::keyClick(e->focusProxy(), Qt::Key_Y);
    panel()->reparse();
    // The limit runs out only while events are handled: none are until the
    // stand-in has logged its child, so that the stop has the child to reach.
    QVERIFY(waitWithoutEvents([this] { return loggedPids().size() == 2; }));
    QVERIFY(noAnswer.wait(20000));
    VEXA_TRY_COMPARE(parser->runCount(), 0);
    QVERIFY(status->isVisible());
    QVERIFY(status->text().contains(QLatin1String("ctags did not answer")));
    const QList<qint64> pids = loggedPids();
    QCOMPARE(pids.size(), 2);
    for (qint64 pid : pids)
        VEXA_TRY_VERIFY(::kill(pid_t(pid), 0) != 0);
    panel()->reparse();
    QCOMPARE(parser->runCount(), 0);
    QCOMPARE(loggedPids(), pids);
    parser->setTimeLimit(30000);
    qputenv("PATH", path);
    setParserOfAllTypes(fake);
    closeAllBut(e);
}

void TestTagsPanel::bigTextCopiedWhole()
{
    // A big text: its lines are held (shared with the document) and joined
    // on a worker; the request is for exactly the editor's text, and its
    // tree shows.
    QByteArray content;
    for (int i = 0; i < 30000; ++i)
        content += "int v" + QByteArray::number(i) + ";\n";
    Editor* e = openFile(file("bigcopy.cpp", content));
    VEXA_TRY_COMPARE(fake->requests.size(), 1);
    const QString text = e->text();
    QCOMPARE(fake->requests.at(0).key, Parser::calculateKey(text));
    deliver(fake->requests.at(0).key, e->filename(), treeOf({"v0 109 1", "v1 109 2"}));
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("v0:1 v1:2"));

    // A held text stays as it was when lines are edited, added and removed
    // after, and is read on another thread. Steps of no time each take a
    // part of it.
    const std::unique_ptr<Editor::TextHold> held = e->holdText();
    int steps = 1;
    const xqwidgets::SliceBudget spent(&xqwidgets::SliceScheduler::gui(), 0);
    for (; held->holdMore(spent) == Editor::TextHold::More; ++steps) {
    }
    QVERIFY(steps > 1);
    // A step ends once its budget is spent on the scheduler's clock (wall
    // time), however little processor time it took: on a clock that moves
    // 50 us at each look, a budget of 200 us takes a few looks of lines a
    // step, where the text's 30 looks take far less than a step of real time.
    {
        xqwidgets::SliceScheduler& s = xqwidgets::SliceScheduler::gui();
        static qint64 clockNs = 0;
        s.setClock([] { return clockNs += 50'000; });
        const auto realClock = qScopeGuard([&s] { s.setClock(nullptr); });
        const std::unique_ptr<Editor::TextHold> timed = e->holdText();
        int timedSteps = 1;
        while (timed->holdMore(xqwidgets::SliceBudget(&s, s.now() + 200'000)) ==
               Editor::TextHold::More)
            ++timedSteps;
        QVERIFY2(timedSteps > 3 && timedSteps < steps, qPrintable(QString::number(timedSteps)));
    }
    e->setCursorPosition(0, 0);
    QTest::keyClicks(e->focusProxy(), "xy");
    QTest::keyClick(e->focusProxy(), Qt::Key_Return);
    e->setCursorPosition(5, 0);
    QTest::keyClick(e->focusProxy(), Qt::Key_Backspace);
    QVERIFY(e->text() != text);
    QString joined;
    std::thread reader([&] { joined = held->joined(); });
    reader.join();
    QCOMPARE(joined, text);
    // A join that was stopped (this text is long enough to be looked at
    // for a stop) gives nothing.
    const std::atomic<bool> stop{true};
    QVERIFY(!held->joined(stop));
    closeAllBut(e);
}

void TestTagsPanel::bigTextHeldInSteps()
{
    // A big text is held a step at a time, turns of the event loop between.
    // A text changed between two steps loses the hold: the tree asked for
    // is that of the text typed, never one of a text the editor never had
    // (lines held before the change and lines held after it). An editor
    // closed between two steps asks for nothing, and its text is let go of.
    setHoldStepsOfOneLook(true);
    const auto restore = qScopeGuard([] { setHoldStepsOfOneLook(false); });
    QByteArray content;
    for (int i = 0; i < 30000; ++i)
        content += "int w" + QByteArray::number(i) + ";\n";
    // A big text is asked for once the cursor has rested: as its timer does
    // then, here and now, with the first step of the hold taken before this
    // returns.
    QTimer* quiet = quietTimer();
    QVERIFY(quiet);
    auto rested = [&] {
        quiet->stop();
        panel()->reparse();
    };
    Editor* e = openFile(file("bigsteps.cpp", content));
    const QString original = e->text();
    rested();
    // Into lines already held and lines not yet held.
    e->setCursorPosition(0, 0);
    QTest::keyClick(e->focusProxy(), Qt::Key_Z);
    e->setCursorPosition(29999, 0);
    QTest::keyClick(e->focusProxy(), Qt::Key_Z);
    const QString typed = e->text();
    VEXA_TRY_VERIFY(!fake->requests.isEmpty() &&
                    fake->requests.last().key == Parser::calculateKey(typed));
    for (const FakeParser::Request& r : std::as_const(fake->requests)) {
        QVERIFY2(r.key == Parser::calculateKey(original) || r.key == Parser::calculateKey(typed),
                 "a tree was asked for a text the editor never had");
    }

    // The editor that becomes current has no parser: it asks for nothing
    // in its place.
    FileTypeManager::self()->findType(QStringLiteral("small.txt"))->setParser(nullptr);
    Editor* small = openFile(file("small.txt", "s\n"));
    closeAllBut(small);
    const size_t blocks = xqwidgets::TextBlocks::count();
    Editor* big = openFile(file("bigclosed.cpp", content));
    QVERIFY(xqwidgets::TextBlocks::count() > blocks);
    rested();
    QVERIFY(fake->requests.isEmpty());
    Editors::self()->close(big);
    QCOMPARE(current(), small);
    VEXA_TRY_COMPARE(xqwidgets::TextBlocks::count(), blocks);
    for (const FakeParser::Request& r : std::as_const(fake->requests))
        QVERIFY2(!r.file.endsWith(QLatin1String("bigclosed.cpp")), qPrintable(r.file));
}

void TestTagsPanel::holdKeepsToItsBudget()
{
    // The steps of a big text's hold are slices of the GUI thread's
    // scheduler that keep to its budget. Staged on a clock that moves a
    // fifth of the budget at each reading and at no other time, so that what
    // the lines take in real time plays no part: each turn lasts its budget
    // and the one look at the clock past it, and the text of 60,000 lines is
    // held over many turns. A hold that ignored its budget (every line held
    // in the step taken with the request, or steps that run on past their
    // budget) passed every other test.
    QByteArray content;
    for (int i = 0; i < 60000; ++i)
        content += "int h" + QByteArray::number(i) + ";\n";
    Editor* e = openFile(file("bigturns.txt", content));
    VEXA_TRY_COMPARE(fake->requests.size(), 1); // its first hold, on the real clock
    QTest::keyClick(e->focusProxy(), Qt::Key_Q);
    QTimer* quiet = quietTimer();
    QVERIFY(quiet);
    quiet->stop();
    const QString typed = e->text();
    fake->requests.clear();

    xqwidgets::SliceScheduler& s = xqwidgets::SliceScheduler::gui();
    const qint64 tickNs = s.turnBudgetNs() / 5;
    std::vector<qint64> turns;
    {
        sliceturns::TickingClock clock(tickNs);
        // As the quiet timer would: the hold begins, its first step taken now.
        panel()->reparse();
        turns = clock.turnsUntil([&s] { return s.queued() == 0; }, 100000);
    }
    QCOMPARE(s.queued(), 0);
    // The budget, the look past it, and the scheduler's own readings at
    // the turn's start and end.
    const qint64 longest = turns.empty() ? 0 : *std::max_element(turns.cbegin(), turns.cend());
    QVERIFY2(longest <= s.turnBudgetNs() + 3 * tickNs,
             qPrintable(QStringLiteral("%1 ns in one turn of %2").arg(longest).arg(turns.size())));
    QVERIFY2(turns.size() >= 5, qPrintable(QStringLiteral("%1 turns").arg(turns.size())));
    // The whole text was held: the tree asked for is that of the text typed.
    VEXA_TRY_COMPARE(fake->requests.size(), 1);
    QCOMPARE(fake->requests.at(0).key, Parser::calculateKey(typed));
    closeAllBut(e);
}

void TestTagsPanel::firstTreeIsAnnounced()
{
    // While the first tree of an editor's text is made, the page says so;
    // once it is in, a refresh keeps it shown and says nothing.
    QLabel* status = panel()->findChild<QLabel*>(QStringLiteral("tagsStatus"));
    QVERIFY(status);
    // Opened into the untitled editor, emptied while its own tree is
    // shown: the file's first tree is still to come.
    Editors::self()->newEditor();
    Editor* untitled = current();
    QTest::keyClicks(untitled->focusProxy(), "int u;");
    deliverForCurrent(treeOf({"u 109 1"}));
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("u:1"));
    QVERIFY(status->isHidden());
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(untitled->focusProxy(), Qt::Key_Backspace);
    QCOMPARE(untitled->textLength(), 0);
    Editor* e = openFile(file("first.cpp", "int first;\n"));
    QCOMPARE(e, untitled);
    QCOMPARE(fake->requests.size(), 1);
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Making the tags of first.cpp…"));
    deliver(fake->requests.last().key, e->filename(), treeOf({"first 109 1"}));
    QVERIFY(status->isHidden());
    QTest::keyClick(e->focusProxy(), Qt::Key_X);
    fake->requests.clear();
    panel()->reparse();
    QCOMPARE(fake->requests.size(), 1);
    QVERIFY(status->isHidden());
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("first:1"));
    // A parser that cannot start leaves no promise on the page.
    fake->fail = true;
    Editor* other = openFile(file("second.cpp", "int second;\n"));
    QVERIFY(other != e);
    QVERIFY(status->isHidden());
    fake->fail = false;
    closeAllBut(e);

    // A first tree merged over several turns of the event loop: the view
    // is not drawn until it is all in, and the page says it is making the
    // tags until then.
    openFile(file("third.cpp", "int third;\n"));
    QStringList lines;
    for (int i = 0; i < 60000; ++i)
        lines << QStringLiteral("t%1 109 %1").arg(i);
    deliver(fake->requests.last().key, current()->filename(), treeOf(lines), false);
    QVERIFY(view()->isMerging());
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Making the tags of third.cpp…"));
    VEXA_TRY_VERIFY(!view()->isMerging());
    QVERIFY(status->isHidden());
    closeAllBut(e);
}

void TestTagsPanel::closedDuringMerge()
{
    // A tree big enough to be merged over several turns of the event loop.
    Editor* a = current();
    a->setText(QStringLiteral("int kept;\n"));
    deliverForCurrent(treeOf({"kept 109 1"}));
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("kept:1"));
    Editor* b = openFile(file("big.cpp", "int big;\n"));
    QStringList lines;
    for (int i = 0; i < 60000; ++i)
        lines << QStringLiteral("big%1 109 %1").arg(i);
    deliverForCurrent(treeOf(lines), false);
    QVERIFY(view()->isMerging());

    // Closed while its tree comes in: the rest of it never lands, and it is
    // no longer the tree the panel moves through. The tree of the editor
    // now current, cached, comes back from the event loop. (On a fast
    // machine the first slice may have put in every row, the merge going
    // on with their layout: then there is no rest.)
    const int landed = view()->topLevelItemCount();
    closeAllBut(a);
    QCOMPARE(current(), a);
    QVERIFY(!view()->isMerging());
    QVERIFY(!panel()->rootNode());
    QVERIFY(view()->updatesEnabled());
    QVERIFY(view()->topLevelItemCount() <= landed);
    // Waited for as such: the merge stopped may have left the view as it
    // was, with "kept" in it.
    VEXA_TRY_VERIFY(panel()->rootNode() && !view()->isMerging());
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("kept:1"));
    QVERIFY(!Editors::self()->editors().contains(b));
}

void TestTagsPanel::closedFilesLeaveNothing()
{
    // Every file that was once current had its tree; once closed, the
    // parser keeps nothing of it: not its newest tree, not the one the page
    // showed (let go of once another shows), not a tree that comes after
    // the file closed, not the record of a run out of time.
    closeAllBut(current());
    Editor* keep = current();
    keep->setText(QStringLiteral("int kept;\n"));
    deliverForCurrent(treeOf({"kept 109 1"}));
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files << file(QStringLiteral("day%1.cpp").arg(i), "int f" + QByteArray::number(i) + ";\n");
        openFile(files.last());
        deliverForCurrent(treeOf({QStringLiteral("f%1 109 1").arg(i)}));
        QVERIFY(fake->keepsFile(files.last()));
    }
    const QString late = file("late.cpp", "int late;\n");
    const int lateKey = Parser::calculateKey(openFile(late)->text());
    QVERIFY(fake->inFlight(lateKey, late));
    const QString slow = file("slow.cpp", "int slow;\n");
    fake->timeOut(Parser::calculateKey(openFile(slow)->text()), slow);
    QVERIFY(fake->keepsFile(slow));
    files << late << slow;

    closeAllBut(keep);
    QCOMPARE(current(), keep);
    for (const QString& f : files)
        QVERIFY2(!fake->keepsFile(f), qPrintable(f));
    // The kept editor's tree, shown again from the cache, is the only one.
    VEXA_TRY_COMPARE(fake->treeCount(), 1);
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("kept:1"));
    fake->finish(lateKey, late, treeOf({"late 109 1"}));
    QCOMPARE(fake->treeCount(), 1);
    QVERIFY(!fake->keepsFile(late));
    QVERIFY(!fake->inFlight(lateKey, late));

    // Opened again before its tree came: the tree is the file's and stays.
    openFile(late);
    QVERIFY(fake->inFlight(lateKey, late));
    closeAllBut(keep);
    QVERIFY(!fake->keepsFile(late));
    openFile(late);
    deliver(lateKey, late, treeOf({"late 109 1"}));
    QVERIFY(fake->keepsFile(late));
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("late:1"));
    closeAllBut(keep);
    VEXA_TRY_COMPARE(fake->treeCount(), 1);
}

void TestTagsPanel::settings()
{
    // Runs last: it makes the panel anew.
    auto checked = [](const char* name) {
        return Actions::action(QLatin1String(name))->isChecked();
    };
    // Nothing stored: by position, "Line number" ticked in both menus; the
    // all-classes view classes first with neither of its commands ticked.
    QCOMPARE(view()->sortingMode(), 0);
    QVERIFY(checked("Classes/context/class/sortByLineNumber"));
    QVERIFY(checked("Classes/context/function/sortByLineNumber"));
    QVERIFY(!checked("Classes/context/class/sortByName"));
    QCOMPARE(panel()->classesViewAll()->sortingMode(), 2);
    QVERIFY(!checked("ClassesAll/context/function/sortByName"));
    QVERIFY(!checked("ClassesAll/context/function/sortByLineNumber"));

    // Choosing "Name" in one menu ticks it in both; the choice is kept.
    Actions::action(QStringLiteral("Classes/context/function/sortByName"))->trigger();
    QCOMPARE(view()->sortingMode(), 1);
    QVERIFY(checked("Classes/context/class/sortByName"));
    QVERIFY(!checked("Classes/context/class/sortByLineNumber"));
    panel()->showFilesList(false);
    delete panel();
    QCOMPARE(Settings::readNum(QStringLiteral("/classes/sortMode"), -1), 1);
    QCOMPARE(Settings::readNum(QStringLiteral("/classes/sortModeClassesAll"), -1), 2);
    QCOMPARE(Settings::readBool(QStringLiteral("/geometry/tagsPanel/showEditorsList"), true),
             false);

    // A stored mode 2: classes first, neither per-file command ticked.
    Settings::write(QStringLiteral("/classes/sortMode"), 2);
    QCOMPARE(view()->sortingMode(), 2);
    QVERIFY(!checked("Classes/context/class/sortByName"));
    QVERIFY(!checked("Classes/context/class/sortByLineNumber"));
    QVERIFY(!checked("Classes/context/function/sortByName"));
    QVERIFY(!checked("Classes/context/function/sortByLineNumber"));
    QVERIFY(checked("ClassesAll/context/function/sortByLineNumber"));
    QVERIFY(panel()->editorsList()->isHidden());
}

void TestTagsPanel::pageSaysWhatItDoesFromTheStart()
{
    // Runs late: it makes the panel anew. A panel made after its editor
    // opened (the files named at start) asks for the tree from the event
    // loop, not at the first tick, and the page says so when shown.
    // (Its first request ends without a tree: none is in flight to join.)
    fake->fail = true;
    Editor* e = openFile(file("early.cpp", "int early;\n"));
    fake->fail = false;
    delete panel();
    QLabel* status = panel()->findChild<QLabel*>(QStringLiteral("tagsStatus"));
    QCoreApplication::processEvents(); // the first turn of the event loop
    QCOMPARE(fake->requests.size(), 1);
    QCOMPARE(fake->requests.at(0).file, e->filename());
    panel()->makeVisible();
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Making the tags of early.cpp…"));

    // A request that ended without a tree is made again when the page is
    // shown, not at the next tick, and the page says so at once.
    fake->fail = true;
    QTest::keyClick(e->focusProxy(), Qt::Key_X);
    panel()->reparse();
    QVERIFY(status->isHidden());
    fake->fail = false;
    fake->requests.clear();
    panel()->makeVisible();
    QCOMPARE(fake->requests.size(), 1);
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QStringLiteral("Making the tags of early.cpp…"));
    deliver(fake->requests.at(0).key, e->filename(), treeOf({"early 109 1"}));
    QVERIFY(status->isHidden());
    QCOMPARE(items(view()->invisibleRootItem()), QStringLiteral("early:1"));
}

void TestTagsPanel::quitDuringRun()
{
    // Runs last: the window goes while ctags runs for the current editor.
    // The program is killed and its file removed before the window is gone.
    // The stand-in notes the signal that ends it: one that ended by itself
    // was waited for, not stopped.
    standIn("trap 'echo TERM >> \"$(dirname \"$0\")/signal\"; exit 143' TERM\n"
            "sleep 60 & wait $!");
    QTemporaryDir tmp;
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    setParserOfAllTypes(CTagsParser::self());
    current()->setText(QStringLiteral("int quit;\n"));
    panel()->reparse();
    VEXA_TRY_COMPARE(loggedPids().size(), 1);
    const pid_t pid = pid_t(loggedPids().at(0));
    QCOMPARE(::kill(pid, 0), 0);
    const auto files = [&] { return QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden); };
    QCOMPARE(files().size(), 1);
    delete shell;
    shell = nullptr;
    qunsetenv("TMPDIR");
    QCOMPARE(::kill(pid, 0), -1);
    QFile signal(bin->filePath(QStringLiteral("signal")));
    QVERIFY2(signal.open(QIODevice::ReadOnly), "the stand-in ended without the program's signal");
    QCOMPARE(signal.readAll(), QByteArray("TERM\n"));
    QCOMPARE(files(), QStringList());
}

QTEST_MAIN(TestTagsPanel)
#include "tst_tagspanel.moc"
