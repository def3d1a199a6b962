// The tags view: merging trees into the items shown, overloads, sorting in
// the three modes, clicks, context menus per type name.

#include "../shellfixture.h"
#include "../testeditor.h"
#include "failingalloc.h"
#include "fakeparser.h"
#include "largepagecheck.h"
#include "treedump.h"

#include "factwait.h"
#include "sliceturns.h"
#include "vexa/actions.h"
#include "vexa/ctags/node.h"
#include "vexa/ctags/tagsview.h"
#include "vexa/filetype.h"
#include "vexa/settings.h"
#include "vexa/shell.h"
#include "xqwidgets/slicescheduler.h"

#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <new>

using namespace vexa;

class TestTagsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        shellfixture::useAppSettings();
        shell = new Shell(nullptr, "vexa::Shell");
        useTestEditors();
    }
    void cleanupTestCase() { delete shell; }

    void mergeKeepsWhatStays()
    {
        TagsView view;
        view.setSortingMode(1);
        view.sortItems(0, Qt::AscendingOrder);
        std::unique_ptr<Node> first(
            treeOf({"A 102 10", "  a1 103 11", "C 102 30", "  c1 103 31", "D 102 40"}));
        view.updateSubTree(nullptr, {first.get()});
        QCOMPARE(items(view.invisibleRootItem()), "A:10+[a1:11] C:30+[c1:31] D:40");
        view.topLevelItem(0)->setExpanded(false);
        QTreeWidgetItem* a = view.topLevelItem(0);
        QTreeWidgetItem* c = view.topLevelItem(1);

        std::unique_ptr<Node> second(treeOf(
            {"A 102 12", "  a1 103 13", "  a2 103 14", "B 102 20", "  b1 103 21", "C 102 32"}));
        view.updateSubTree(nullptr, {second.get()});
        // A keeps its closed state and gets a2; B comes open; C keeps its
        // item and loses its children; D goes.
        QCOMPARE(items(view.invisibleRootItem()), "A:12-[a1:13 a2:14] B:20+[b1:21] C:32");
        QCOMPARE(view.topLevelItem(0), a);
        QCOMPARE(view.topLevelItem(2), c);

        // By position: a moved symbol moves.
        view.setSortingMode(0);
        std::unique_ptr<Node> third(treeOf({"A 102 50", "B 102 20", "C 102 32"}));
        view.updateSubTree(nullptr, {third.get()});
        QCOMPARE(items(view.invisibleRootItem()), "B:20 C:32 A:50");
        // No tree: the level is cleared.
        view.updateSubTree(nullptr, {});
        QCOMPARE(view.topLevelItemCount(), 0);
    }

    void addedRowsComeSortedAndOpenWithTheirFirstChildren()
    {
        TagsView view;
        view.setSortingMode(1);
        std::unique_ptr<Node> first(treeOf({"m 102 10", "  y 103 11", "k 103 20"}));
        view.updateSubTree(nullptr, {first.get()});
        QCOMPARE(items(view.invisibleRootItem()), "k:20 m:10+[y:11]");
        // New names at both levels land in order without a sort by the
        // caller; k, made open while childless, opens with its first child.
        std::unique_ptr<Node> second(treeOf({"z 103 5", "m 102 10", "  x 103 12", "  y 103 11",
                                             "a 103 1", "k 103 20", "  k1 109 21"}));
        view.updateSubTree(nullptr, {second.get()});
        QCOMPARE(items(view.invisibleRootItem()), "a:1 k:20+[k1:21] m:10+[x:12 y:11] z:5");
        // A closed item stays closed through losing and regaining children.
        view.topLevelItem(1)->setExpanded(false);
        std::unique_ptr<Node> third(treeOf({"k 103 20"}));
        view.updateSubTree(nullptr, {third.get()});
        view.updateSubTree(nullptr, {second.get()});
        QCOMPARE(items(view.invisibleRootItem()), "a:1 k:20-[k1:21] m:10+[x:12 y:11] z:5");
        // Items made from several chains are not opened.
        TagsView several;
        std::unique_ptr<Node> one(treeOf({"p 103 1"}));
        std::unique_ptr<Node> two(treeOf({"q 102 2", "  q1 103 3"}));
        several.updateSubTree(nullptr, {one.get(), two.get()});
        QCOMPARE(items(several.invisibleRootItem()), "p:1 q:2-[q1:3]");
    }

    // A level of thousands of new items, out of order in every sorting
    // mode, comes in order, in slices as in one go; then as many again in
    // between them (the level sorted after they go in).
    void bigLevelComesInOrder_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("sliced");
        for (const int mode : {0, 1, 2}) {
            QTest::addRow("mode %d, in one go", mode) << mode << false;
            QTest::addRow("mode %d, in slices", mode) << mode << true;
        }
    }
    void bigLevelComesInOrder()
    {
        QFETCH(int, mode);
        QFETCH(bool, sliced);
        struct Symbol {
            QString name;
            bool isClass;
            int pos;
        };
        // Names, positions and kinds each scrambled by a stride of their own.
        auto symbols = [](int n, int shift) {
            std::vector<Symbol> out;
            for (int i = 0; i < n; ++i) {
                const int k = (i * 7919 + shift) % n;
                out.push_back({QStringLiteral("s%1x%2").arg((k * 104729) % n).arg(shift),
                               (k * 31) % 3 == 0, 2 * ((k * 613) % n) + shift + 1});
            }
            return out;
        };
        auto treeOfSymbols = [](const std::vector<Symbol>& list) {
            QStringList lines;
            for (const Symbol& s : list)
                lines
                    << QStringLiteral("%1 %2 %3").arg(s.name).arg(s.isClass ? 102 : 103).arg(s.pos);
            return std::unique_ptr<Node>(treeOf(lines));
        };
        auto expected = [mode](std::vector<Symbol> list) {
            std::sort(list.begin(), list.end(), [mode](const Symbol& a, const Symbol& b) {
                if (mode == 1)
                    return a.name < b.name;
                if (mode == 2 && a.isClass != b.isClass)
                    return a.isClass;
                if (mode == 2 && a.isClass)
                    return a.name < b.name;
                return a.pos < b.pos;
            });
            QStringList names;
            for (const Symbol& s : list)
                names << s.name;
            return names;
        };
        auto shown = [](TagsView& view) {
            QStringList names;
            for (int i = 0; i < view.topLevelItemCount(); ++i)
                names << view.topLevelItem(i)->text(0);
            return names;
        };
        TagsView view;
        view.setSortingMode(mode);
        auto merge = [&](Node* root) {
            if (!sliced) {
                view.updateSubTree(nullptr, {root});
                return true;
            }
            view.mergeInSlices({root}, false);
            return runUntil([&] { return !view.isMerging(); });
        };
        const std::vector<Symbol> first = symbols(5000, 0);
        const std::unique_ptr<Node> one = treeOfSymbols(first);
        QVERIFY(merge(one.get()));
        QCOMPARE(shown(view), expected(first));
        std::vector<Symbol> both = first;
        const std::vector<Symbol> second = symbols(5000, 1);
        both.insert(both.end(), second.begin(), second.end());
        const std::unique_ptr<Node> two = treeOfSymbols(both);
        QVERIFY(merge(two.get()));
        QCOMPARE(shown(view), expected(both));
    }

    void overloadsPairInOrder()
    {
        TagsView view;
        std::unique_ptr<Node> first(treeOf({"f 103 10", "  x 109 11", "f 103 20", "  y 109 21"}));
        view.updateSubTree(nullptr, {first.get()});
        QCOMPARE(items(view.invisibleRootItem()), "f:10+[x:11] f:20+[y:21]");
        std::unique_ptr<Node> second(treeOf({"f 103 12", "  x 109 13", "f 103 22", "  y 109 23"}));
        QTreeWidgetItem* one = view.topLevelItem(0);
        view.updateSubTree(nullptr, {second.get()});
        QCOMPARE(items(view.invisibleRootItem()), "f:12+[x:13] f:22+[y:23]");
        QCOMPARE(view.topLevelItem(0), one);
        // One overload fewer: the second item goes.
        std::unique_ptr<Node> third(treeOf({"f 103 12"}));
        view.updateSubTree(nullptr, {third.get()});
        QCOMPARE(items(view.invisibleRootItem()), "f:12");
        // A click on the first overload goes to it.
        QSignalSpy go(&view, &TagsView::gotoTextPos);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          view.visualItemRect(view.topLevelItem(0)).center());
        QCOMPARE(go.size(), 1);
        QCOMPARE(go.at(0).at(0).toInt(), 12);
        QCOMPARE(go.at(0).at(1).toString(), QString());
    }

    void kindChangeUpdatesIconAndType()
    {
        TagsView view;
        std::unique_ptr<Node> first(treeOf({"f 110 10"}));
        view.updateSubTree(nullptr, {first.get()});
        auto* item = static_cast<TagsViewItem*>(view.topLevelItem(0));
        QCOMPARE(item->typeName, QStringLiteral("Prototipe"));
        std::unique_ptr<Node> second(treeOf({"f 103 10"}));
        view.updateSubTree(nullptr, {second.get()});
        QCOMPARE(item->typeName, QStringLiteral("Function"));
        QVERIFY(!item->icon(0).isNull());
        QCOMPARE(item->type(), 1200341);
        // "No tags found": no type, no icon.
        std::unique_ptr<Node> none(treeOf({"No 0 0"}));
        view.updateSubTree(nullptr, {none.get()});
        item = static_cast<TagsViewItem*>(view.topLevelItem(0));
        QVERIFY(item->typeName.isEmpty());
        QVERIFY(item->icon(0).isNull());
    }

    void sortModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("order");
        QTest::newRow("0: positions as numbers") << 0 << "b c _z Alpha a_b Beta";
        QTest::newRow("1: names, _ as 1") << 1 << "_z Alpha Beta a_b b c";
        QTest::newRow("2: classes first") << 2 << "Alpha Beta b c _z a_b";
    }
    void sortModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, order);
        TagsView view;
        view.setSortingMode(mode);
        std::unique_ptr<Node> t(treeOf({"Beta 102 2000000", "a_b 103 1500000", "b 103 5",
                                        "_z 109 999999", "Alpha 102 1000000", "c 103 70"}));
        view.updateSubTree(nullptr, {t.get()});
        view.sortItems(0, Qt::AscendingOrder);
        QStringList got;
        for (int i = 0; i < view.topLevelItemCount(); ++i)
            got << view.topLevelItem(i)->text(0);
        QCOMPARE(got.join(' '), order);
    }

    void contextMenusPerType()
    {
        TagsView view;
        view.resize(300, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ActionGroup* g1 = Shell::self()->actionGroup(QStringLiteral("test/context/function"));
        Action* open = Actions::createAction(QStringLiteral("Open"), QStringLiteral("Test/open"),
                                             QKeySequence(), nullptr, nullptr);
        g1->add(open);
        view.installHelper(QStringLiteral("Function"), g1);
        std::unique_ptr<Node> t(treeOf({"f 103 5", "V 109 9"}));
        view.updateSubTree(nullptr, {t.get()});

        // A right click beside the items takes the current item.
        view.setCurrentItem(view.topLevelItem(0));
        const QPoint beside(150, 290);
        QVERIFY(!view.itemAt(beside));
        Q_EMIT view.customContextMenuRequested(beside);
        QMenu* menu = view.contextMenu(QStringLiteral("Function"));
        QVERIFY(menu);
        QVERIFY(menu->actions().contains(open));
        menu->hide();
        // Built once: a later group for the same type changes nothing.
        ActionGroup* g2 = Shell::self()->actionGroup(QStringLiteral("test/context/other"));
        view.installHelper(QStringLiteral("Function"), g2);
        Q_EMIT view.customContextMenuRequested(view.visualItemRect(view.topLevelItem(0)).center());
        QCOMPARE(view.contextMenu(QStringLiteral("Function")), menu);
        menu->hide();
        // A type without a group: no menu.
        Q_EMIT view.customContextMenuRequested(view.visualItemRect(view.topLevelItem(1)).center());
        QVERIFY(!view.contextMenu(QStringLiteral("Variable")));

        // Open does what a click on the current item does.
        QSignalSpy go(&view, &TagsView::gotoTextPos);
        view.setCurrentItem(view.topLevelItem(1));
        view.openCurrent();
        QCOMPARE(go.size(), 1);
        QCOMPARE(go.at(0).at(0).toInt(), 9);
    }

    void deepTreeAndManyNames()
    {
        // 10,000 levels: the view nests kMaxDepth of them, the rest are
        // shown on the deepest level, in order, after a note. Merged again
        // nothing changes; the note goes once the tree is shallow enough.
        const int levels = 10000;
        QStringList lines;
        for (int i = 0; i < levels; ++i)
            lines << QString(i * 2, QLatin1Char(' ')) + QStringLiteral("n%1 102 %1").arg(i);
        std::unique_ptr<Node> deep(treeOf(lines));
        TagsView view;
        view.updateSubTree(nullptr, {deep.get()});
        auto deepest = [&] {
            QTreeWidgetItem* it = view.topLevelItem(0);
            int depth = 1;
            while (it->childCount() && it->child(it->childCount() - 1)->childCount()) {
                it = it->child(it->childCount() - 1);
                ++depth;
            }
            return std::pair(it, depth + 1);
        };
        auto [flat, depth] = deepest();
        QCOMPARE(depth, TagsView::kMaxDepth);
        QCOMPARE(flat->childCount(), levels - TagsView::kMaxDepth + 2);
        QCOMPARE(flat->child(0)->type(), int(TagsViewItem::NoteType));
        QCOMPARE(flat->child(0)->text(0),
                 QStringLiteral("Nested deeper than 32 levels: shown flattened"));
        QCOMPARE(flat->child(1)->text(0), QStringLiteral("n%1").arg(TagsView::kMaxDepth - 1));
        QCOMPARE(flat->child(levels - TagsView::kMaxDepth + 1)->text(0),
                 QStringLiteral("n%1").arg(levels - 1));
        QTreeWidgetItem* last = flat->child(flat->childCount() - 1);
        view.updateSubTree(nullptr, {deep.get()});
        QCOMPARE(deepest().first, flat);
        QCOMPARE(flat->child(flat->childCount() - 1), last);
        QCOMPARE(flat->childCount(), levels - TagsView::kMaxDepth + 2);
        // A click on the note goes nowhere.
        QSignalSpy go(&view, &TagsView::gotoTextPos);
        view.setCurrentItem(flat->child(0));
        view.openCurrent();
        QCOMPARE(go.size(), 0);
        lines = lines.mid(0, TagsView::kMaxDepth);
        std::unique_ptr<Node> shallow(treeOf(lines));
        view.updateSubTree(nullptr, {shallow.get()});
        QCOMPARE(deepest().second, TagsView::kMaxDepth);
        QCOMPARE(deepest().first->childCount(), 1);
        QCOMPARE(deepest().first->child(0)->type(), int(TagsViewItem::Type));

        QStringList same;
        for (int i = 0; i < 500; ++i)
            same << QStringLiteral("x 103 %1").arg(i);
        std::unique_ptr<Node> many(treeOf(same));
        view.updateSubTree(nullptr, {many.get()});
        QCOMPARE(view.topLevelItemCount(), 500);
    }

    // A merge in slices ends with the tree a merge in one go gives, keeps
    // the items the user opened, closed and selected, and a newer merge of
    // either kind takes over from it where it stands.
    void slicedMerge_data()
    {
        QTest::addColumn<int>("superseder"); // 0: none, 1: sliced, 2: in one go
        QTest::newRow("alone") << 0;
        QTest::newRow("superseded by a sliced merge") << 1;
        QTest::newRow("superseded by a merge in one go") << 2;
    }
    void slicedMerge()
    {
        QFETCH(int, superseder);
        // Classes of members; each version renames, drops, adds and moves
        // some of them, nests one level deeper in places.
        auto version = [](int v) {
            QStringList lines;
            for (int c = 0; c < 40; ++c) {
                if ((c + v) % 11 == 0)
                    continue;
                const QString cls = c % 7 == v ? QStringLiteral("Renamed%1_%2").arg(c).arg(v)
                                               : QStringLiteral("Class%1").arg(c);
                lines << QStringLiteral("%1 102 %2").arg(cls).arg(c * 100 + v);
                for (int m = 0; m < 12 + v; ++m) {
                    lines
                        << QStringLiteral("  m%1 103 %2").arg((m * (v + 1)) % 15).arg(c * 100 + m);
                    if ((m + c + v) % 9 == 0)
                        lines << QStringLiteral("    local%1 109 %2").arg(v).arg(c * 100 + m);
                }
            }
            return std::unique_ptr<Node>(treeOf(lines));
        };
        const auto v0 = version(0), v1 = version(1), v2 = version(2);
        Node* last = superseder ? v2.get() : v1.get();

        TagsView sliced, whole;
        sliced.updateSubTree(nullptr, {v0.get()});
        whole.updateSubTree(nullptr, {v0.get()});
        // The user closes a class and selects a member; both views alike.
        for (TagsView* view : {&sliced, &whole}) {
            view->findItems(QStringLiteral("Class3"), Qt::MatchExactly).at(0)->setExpanded(false);
            QTreeWidgetItem* cls =
                view->findItems(QStringLiteral("Class5"), Qt::MatchExactly).at(0);
            view->setCurrentItem(cls->child(2));
        }
        QSignalSpy merged(&sliced, &TagsView::merged);
        // No time per slice: each slice is the fewest steps there are.
        sliced.mergeInSlices({v1.get()}, false);
        QVERIFY(sliced.isMerging());
        QCoreApplication::processEvents();
        QVERIFY(sliced.isMerging());
        if (superseder == 1)
            sliced.mergeInSlices({v2.get()}, false);
        else if (superseder == 2)
            sliced.updateSubTree(nullptr, {v2.get()});
        VEXA_TRY_VERIFY(!sliced.isMerging());
        QCOMPARE(merged.size(), 1);
        whole.updateSubTree(nullptr, {last});

        QCOMPARE(items(sliced.invisibleRootItem()), items(whole.invisibleRootItem()));
        QVERIFY(!sliced.findItems(QStringLiteral("Class3"), Qt::MatchExactly).at(0)->isExpanded());
        QTreeWidgetItem* current = sliced.currentItem();
        QVERIFY(current);
        QCOMPARE(current->parent()->text(0), QStringLiteral("Class5"));
        QCOMPARE(current->text(0), whole.currentItem()->text(0));
        QVERIFY(current->isSelected());
        // Nothing more comes from the event loop.
        QCoreApplication::processEvents();
        QCOMPARE(merged.size(), 1);
        QCOMPARE(items(sliced.invisibleRootItem()), items(whole.invisibleRootItem()));
    }

    // Rows without children are laid out as leaves; one that gains children
    // shows them open or closed as before and can be opened and closed, and
    // an open one keeps its state while it has none.
    void rowsGainAndLoseChildren_data()
    {
        QTest::addColumn<bool>("inSlices");
        QTest::newRow("in one go") << false;
        QTest::newRow("in slices") << true;
    }
    void rowsGainAndLoseChildren()
    {
        QFETCH(bool, inSlices);
        TagsView view;
        auto merge = [&](Node* root) {
            if (!inSlices) {
                view.updateSubTree(nullptr, {root});
                return true;
            }
            view.mergeInSlices({root}, false);
            return QTest::qWaitFor([&] { return !view.isMerging(); }, testsandbox::factWaitMs);
        };
        std::unique_ptr<Node> one(treeOf({"k 103 20", "p 102 30", "  p1 103 31"}));
        std::unique_ptr<Node> two(treeOf({"k 103 20", "  k1 109 21", "p 102 30"}));
        QVERIFY(merge(one.get()));
        QCOMPARE(items(view.invisibleRootItem()), "k:20 p:30+[p1:31]");
        QTreeWidgetItem* k = view.topLevelItem(0);
        QTreeWidgetItem* p = view.topLevelItem(1);

        // k gains a child and opens with it; p loses its child, still open.
        QVERIFY(merge(two.get()));
        QCOMPARE(items(view.invisibleRootItem()), "k:20+[k1:21] p:30");
        QVERIFY(p->isExpanded());
        view.collapseItem(k);
        QVERIFY(!k->isExpanded());
        view.expandItem(k);
        QVERIFY(k->isExpanded());

        // p comes back open; k, closed by the user, comes back closed.
        view.collapseItem(k);
        QVERIFY(merge(one.get()));
        QCOMPARE(items(view.invisibleRootItem()), "k:20 p:30+[p1:31]");
        QVERIFY(merge(two.get()));
        QCOMPARE(items(view.invisibleRootItem()), "k:20-[k1:21] p:30");
        view.expandItem(k);
        QVERIFY(k->isExpanded());
        QCOMPARE(view.topLevelItem(0), k);
        QCOMPARE(view.topLevelItem(1), p);
    }

    // A merge in slices that changes rows of a big tree lays its open parts
    // out one at a time at its end, closing them for a layout of the rest
    // first: the view shows what a merge in one go shows, the same rows in
    // the same order and open state, the same current row and scroll
    // position, also when another merge takes over while the parts open
    // again.
    void bigTreeLaidOutInParts_data()
    {
        QTest::addColumn<int>("superseder"); // 0: none, 1: sliced, 2: in one go
        QTest::newRow("alone") << 0;
        QTest::newRow("superseded by a sliced merge") << 1;
        QTest::newRow("superseded by a merge in one go") << 2;
    }
    void bigTreeLaidOutInParts()
    {
        QFETCH(int, superseder);
        // Classes of 50 members, more rows in all than are laid out in one
        // go; each version drops a few classes and renames a member in
        // others, so that rows come and go.
        auto version = [](int v) {
            QStringList lines;
            for (int c = 0; c < 700; ++c) {
                if ((c + v) % 97 == 0)
                    continue;
                lines << QStringLiteral("Class%1 102 %2").arg(c).arg(c * 100);
                const int shift = (c + v) % 13 == 0 ? 1 : 0;
                for (int m = 0; m < 50; ++m)
                    lines << QStringLiteral("  m%1 103 %2").arg(m + shift).arg(c * 100 + m + 1);
            }
            return std::unique_ptr<Node>(treeOf(lines));
        };
        const auto v0 = version(0), v1 = version(1), v2 = version(2);
        Node* last = superseder ? v2.get() : v1.get();

        // The rows as the view lays them out, from the top.
        auto shownRows = [](TagsView& view) {
            QStringList rows;
            for (QModelIndex i = view.model()->index(0, 0); i.isValid(); i = view.indexBelow(i))
                rows << (i.parent().isValid() ? QStringLiteral("  ") : QString()) +
                            i.data().toString();
            return rows;
        };
        TagsView sliced, whole;
        for (TagsView* view : {&sliced, &whole}) {
            view->resize(300, 400);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
            view->updateSubTree(nullptr, {v0.get()});
            // The user closes two classes, selects a member and scrolls.
            view->findItems(QStringLiteral("Class3"), Qt::MatchExactly).at(0)->setExpanded(false);
            view->findItems(QStringLiteral("Class500"), Qt::MatchExactly).at(0)->setExpanded(false);
            QTreeWidgetItem* cls =
                view->findItems(QStringLiteral("Class400"), Qt::MatchExactly).at(0);
            view->setCurrentItem(cls->child(7));
            view->scrollToItem(cls->child(7));
        }
        QCOMPARE(sliced.verticalScrollBar()->value(), whole.verticalScrollBar()->value());
        QVERIFY(sliced.verticalScrollBar()->value() > 0);

        // The parts are items the merge closes and opens again (told by
        // name: the memory of an item that went may hold a new one).
        QSet<QString> closed;
        bool unfolding = false;
        connect(&sliced, &QTreeWidget::itemCollapsed, this,
                [&](QTreeWidgetItem* item) { closed.insert(item->text(0)); });
        connect(&sliced, &QTreeWidget::itemExpanded, this, [&](QTreeWidgetItem* item) {
            unfolding = unfolding || closed.contains(item->text(0));
        });
        QSignalSpy merged(&sliced, &TagsView::merged);
        sliced.mergeInSlices({v1.get()}, false);
        if (superseder) {
            // Taken over once the parts begin to open again.
            QVERIFY(runUntil([&] { return unfolding || !sliced.isMerging(); }));
            QVERIFY(sliced.isMerging());
            if (superseder == 1)
                sliced.mergeInSlices({v2.get()}, false);
            else
                sliced.updateSubTree(nullptr, {v2.get()});
        }
        QVERIFY(runUntil([&] { return !sliced.isMerging(); }));
        QVERIFY(unfolding);
        QCOMPARE(merged.size(), 1);
        whole.updateSubTree(nullptr, {last});

        QCOMPARE(items(sliced.invisibleRootItem()), items(whole.invisibleRootItem()));
        const QStringList rows = shownRows(sliced);
        QCOMPARE(rows, shownRows(whole));
        QVERIFY(rows.size() > 30000);
        QVERIFY(
            !sliced.findItems(QStringLiteral("Class500"), Qt::MatchExactly).at(0)->isExpanded());
        QCOMPARE(sliced.currentItem()->text(0), whole.currentItem()->text(0));
        QCOMPARE(sliced.currentItem()->parent()->text(0), QStringLiteral("Class400"));
        QCOMPARE(sliced.verticalScrollBar()->value(), whole.verticalScrollBar()->value());
    }

    // A level that goes whole (another file's tree) is closed and removed
    // over several slices: the merge ends with the rows, open state, current
    // row and scroll position a merge in one go gives, also when another
    // merge or a stop comes while its rows close or go. The rows left then
    // go with the next merge, as they would have gone with the one stopped:
    // they pair with nothing, not even with their own tree coming back.
    void wideLevelReplacedInSlices_data()
    {
        QTest::addColumn<bool>("nested");      // the level is below a namespace
        QTest::addColumn<int>("interruption"); // 0: none, 1: while closing, 2: while removing
        QTest::addColumn<int>("superseder");   // 1: sliced, 2: in one go, 3: a stop, 4: see below
        QTest::addColumn<bool>("backToFirst"); // the tree that comes next is the first one
        QTest::newRow("top level") << false << 0 << 0 << false;
        QTest::newRow("below a namespace") << true << 0 << 0 << false;
        QTest::newRow("closing, a sliced merge") << false << 1 << 1 << false;
        QTest::newRow("closing, the first tree back") << false << 1 << 1 << true;
        QTest::newRow("removing, a sliced merge") << false << 2 << 1 << false;
        QTest::newRow("removing, a merge in one go") << false << 2 << 2 << true;
        QTest::newRow("removing, stopped") << false << 2 << 3 << true;
        QTest::newRow("below a namespace, removing, the first tree back") << true << 2 << 1 << true;
        QTest::newRow("below a namespace, closing, stopped") << true << 1 << 3 << true;
        // 4: the user sorts the view by another mode at every turn.
        QTest::newRow("sorted on the way") << false << 0 << 4 << false;
        QTest::newRow("below a namespace, sorted on the way") << true << 0 << 4 << false;
    }
    void wideLevelReplacedInSlices()
    {
        QFETCH(bool, nested);
        QFETCH(int, interruption);
        QFETCH(int, superseder);
        QFETCH(bool, backToFirst);
        // Classes of a member each, more than a slice's step closes or
        // removes; each file's classes have names of their own.
        auto file = [nested](const QString& prefix, int shift = 0) {
            QStringList lines;
            if (nested)
                lines << QStringLiteral("ns 102 1");
            const QString indent = nested ? QStringLiteral("  ") : QString();
            for (int c = 0; c < 6000; ++c) {
                const int at = (c * 10 + shift) % 60000;
                lines << indent + QStringLiteral("%1%2 102 %3").arg(prefix).arg(c).arg(at + 2);
                lines << indent + QStringLiteral("  member 103 %1").arg(at + 3);
            }
            return std::unique_ptr<Node>(treeOf(lines));
        };
        // With a sort on the way the second tree is the first one edited,
        // its classes moved: the same names in another order.
        const auto a = file(QStringLiteral("a")),
                   b = file(superseder == 4 ? QStringLiteral("a") : QStringLiteral("b"), 30000),
                   c = file(QStringLiteral("c"));
        Node* next = backToFirst ? a.get() : c.get();

        TagsView sliced, whole;
        for (TagsView* view : {&sliced, &whole}) {
            view->resize(300, 400);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
            view->updateSubTree(nullptr, {a.get()});
            // The user closes a class, selects a member and scrolls.
            view->findItems(QStringLiteral("a3"), Qt::MatchExactly | Qt::MatchRecursive)
                .at(0)
                ->setExpanded(false);
            QTreeWidgetItem* cls =
                view->findItems(QStringLiteral("a4000"), Qt::MatchExactly | Qt::MatchRecursive)
                    .at(0);
            view->setCurrentItem(cls->child(0));
            view->scrollToItem(cls->child(0));
        }
        // The level's rows begin to close, or to go.
        bool closing = false, removing = false;
        connect(&sliced, &QTreeWidget::itemCollapsed, this, [&] { closing = true; });
        connect(sliced.model(), &QAbstractItemModel::rowsRemoved, this, [&] { removing = true; });
        QSignalSpy merged(&sliced, &TagsView::merged);
        // Each slice the fewest steps there are.
        sliced.mergeInSlices({b.get()}, false);
        if (superseder == 4) {
            for (int mode = 1; sliced.isMerging(); mode = 1 - mode) {
                sliced.setSortingMode(mode);
                sliced.sortItems(0, Qt::AscendingOrder);
                QCoreApplication::processEvents();
            }
            sliced.setSortingMode(0);
            sliced.sortItems(0, Qt::AscendingOrder);
        }
        if (interruption) {
            QVERIFY(runUntil(
                [&] { return (interruption == 1 ? closing : removing) || !sliced.isMerging(); }));
            QVERIFY(sliced.isMerging());
            // Rows of the first file are still in the view, not all of them
            // closed.
            const QList<QTreeWidgetItem*> left =
                sliced.findItems(QStringLiteral("a*"), Qt::MatchWildcard | Qt::MatchRecursive);
            if (interruption == 1) {
                QVERIFY(!left.isEmpty());
                QVERIFY(std::any_of(left.begin(), left.end(),
                                    [](QTreeWidgetItem* it) { return it->isExpanded(); }));
            } else if (!nested) {
                QVERIFY(!left.isEmpty());
                QVERIFY(left.size() < 6000);
            }
            if (superseder == 1) {
                sliced.mergeInSlices({next}, false);
            } else if (superseder == 2) {
                sliced.updateSubTree(nullptr, {next});
            } else {
                sliced.stopMerging();
                QCOMPARE(merged.size(), 1);
                sliced.mergeInSlices({next}, false);
            }
        }
        QVERIFY(runUntil([&] { return !sliced.isMerging(); }));
        QCOMPARE(merged.size(), superseder == 3 ? 2 : 1);
        // What the merges in one go give, the interrupted one included.
        whole.updateSubTree(nullptr, {b.get()});
        if (interruption)
            whole.updateSubTree(nullptr, {next});

        QCOMPARE(items(sliced.invisibleRootItem()), items(whole.invisibleRootItem()));
        auto current = [](TagsView& view) {
            QTreeWidgetItem* it = view.currentItem();
            if (!it)
                return QStringLiteral("(none)");
            return it->text(0) + QStringLiteral(" in ") +
                   (it->parent() ? it->parent()->text(0) : QStringLiteral("the top level"));
        };
        QCOMPARE(current(sliced), current(whole));
        for (TagsView* view : {&sliced, &whole})
            view->repaint(); // laid out
        QCOMPARE(sliced.verticalScrollBar()->value(), whole.verticalScrollBar()->value());
        // Every row of the first file went, none of them closed by the user
        // or the merge shows again unless it came new.
        if (interruption && backToFirst) {
            QTreeWidgetItem* a3 =
                sliced.findItems(QStringLiteral("a3"), Qt::MatchExactly | Qt::MatchRecursive).at(0);
            QVERIFY(a3->isExpanded());
        }
    }

    // A wide tree of more rows than are laid out at once, in no part of
    // which they could be laid out apart (each class shows two rows), gets
    // its rows laid out at the merge's end in a slice of its own, after the
    // room for its openings and then for its rows was made ready and its
    // open rows were looked at once more over the slices before: merged()
    // finds the rows laid out as a merge in one go lays them out, also when
    // another merge or a stop comes on the way there.
    void wideTreeLaidOutAtTheEnd_data()
    {
        QTest::addColumn<int>("superseder"); // 0: none, 1: sliced, 2: in one go, 3: a stop
        // Taken over this many turns before the merge's end. Of 40,000 rows
        // in slices of no time, its last turns lay the rows out, the 118
        // before look at the open rows, the 30 before those make the room
        // ready, and the 118 before those count the rows.
        QTest::addColumn<int>("before");
        // Counted back from the first class's opening instead: the 49 turns
        // before it make the room for the 20,000 openings ready, every
        // class in the view and none open yet.
        QTest::addColumn<bool>("beforeOpening");
        QTest::newRow("alone") << 0 << 0 << false;
        QTest::newRow("a sliced merge, laying out") << 1 << 2 << false;
        QTest::newRow("a sliced merge, looking at the open rows") << 1 << 60 << false;
        QTest::newRow("a merge in one go, looking at the open rows") << 2 << 100 << false;
        QTest::newRow("stopped, looking at the open rows") << 3 << 30 << false;
        QTest::newRow("a sliced merge, making room") << 1 << 135 << false;
        QTest::newRow("a merge in one go, making room") << 2 << 140 << false;
        QTest::newRow("stopped, making room") << 3 << 130 << false;
        QTest::newRow("a sliced merge, counting rows") << 1 << 200 << false;
        QTest::newRow("a sliced merge, making room to open") << 1 << 20 << true;
        QTest::newRow("a merge in one go, making room to open") << 2 << 40 << true;
        QTest::newRow("stopped, making room to open") << 3 << 5 << true;
    }
    void wideTreeLaidOutAtTheEnd()
    {
        QFETCH(int, superseder);
        QFETCH(int, before);
        QFETCH(bool, beforeOpening);
        constexpr int kClasses = 20000;
        auto file = [](const QString& prefix) {
            QStringList lines;
            for (int c = 0; c < kClasses; ++c) {
                lines << QStringLiteral("%1%2 102 %3").arg(prefix).arg(c).arg(c * 10 + 2);
                lines << QStringLiteral("  member 103 %1").arg(c * 10 + 3);
            }
            return std::unique_ptr<Node>(treeOf(lines));
        };
        const auto a = file(QStringLiteral("a")), b = file(QStringLiteral("b"));
        // The rows as the view has them laid out, from the top.
        auto shownRows = [](TagsView& view) {
            QStringList rows;
            for (QModelIndex i = view.model()->index(0, 0); i.isValid(); i = view.indexBelow(i))
                rows << (i.parent().isValid() ? QStringLiteral("  ") : QString()) +
                            i.data().toString();
            return rows;
        };
        // A turn of the event loop at a time; the turns at which the first
        // and the last class opened, and the turns in all.
        int firstOpening = -1, lastOpening = -1;
        auto merge = [&](TagsView& view, Node* tree, int stopAt) {
            int opened = 0, turns = 0;
            auto c = connect(&view, &QTreeWidget::itemExpanded, &view, [&] {
                if (++opened == 1)
                    firstOpening = turns;
                if (opened == kClasses)
                    lastOpening = turns;
            });
            view.mergeInSlices({tree}, false);
            const QDeadlineTimer cap(120000);
            while (view.isMerging() && turns != stopAt && !cap.hasExpired()) {
                QCoreApplication::processEvents();
                ++turns;
            }
            disconnect(c);
            return turns;
        };
        TagsView sliced, whole;
        for (TagsView* view : {&sliced, &whole}) {
            view->resize(300, 400);
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
        }
        // A first merge tells the turns of the layout's way.
        const int turns = merge(sliced, a.get(), -1);
        QVERIFY(!sliced.isMerging());
        QVERIFY(firstOpening > 0 && lastOpening > firstOpening);
        QVERIFY(!beforeOpening || firstOpening > before);
        QVERIFY(turns > lastOpening);
        sliced.updateSubTree(nullptr, {});
        QCOMPARE(sliced.topLevelItemCount(), 0);

        QSignalSpy merged(&sliced, &TagsView::merged);
        const int stopAt = !superseder     ? -1
                           : beforeOpening ? firstOpening - before
                                           : turns - before;
        QVERIFY(!superseder || beforeOpening || stopAt > lastOpening);
        merge(sliced, a.get(), stopAt);
        Node* last = a.get();
        if (superseder) {
            QVERIFY(sliced.isMerging());
            if (beforeOpening) {
                QCOMPARE(sliced.topLevelItemCount(), kClasses);
                QVERIFY(!sliced.topLevelItem(0)->isExpanded());
                QVERIFY(!sliced.topLevelItem(kClasses - 1)->isExpanded());
            }
            if (superseder == 1) {
                last = b.get();
                sliced.mergeInSlices({last}, false);
            } else if (superseder == 2) {
                last = b.get();
                sliced.updateSubTree(nullptr, {last});
            } else {
                sliced.stopMerging();
            }
            QVERIFY(runUntil([&] { return !sliced.isMerging(); }));
        }
        QVERIFY(!sliced.isMerging());
        // One end told, the merge that took over's or the stop's.
        QCOMPARE(merged.size(), 1);
        whole.updateSubTree(nullptr, {last});
        QCOMPARE(items(sliced.invisibleRootItem()), items(whole.invisibleRootItem()));
        const QStringList rows = shownRows(sliced);
        QCOMPARE(rows.size(), 2 * kClasses);
        QCOMPARE(rows, shownRows(whole));
    }

    // A slice run from the event loop that cannot get its memory ends the
    // merge where it stands and says so; the view takes the next merge as
    // any other.
    void sliceOutOfMemory()
    {
        // Runs out of memory on the symbol named "starve".
        class StarvingParser : public fakeparser::FakeParser
        {
        public:
            QString typeName(const Node* node) const override
            {
                if (node->name == QLatin1String("starve"))
                    throw std::bad_alloc();
                return FakeParser::typeName(node);
            }
        };
        StarvingParser parser;
        FileType* type = FileTypeManager::self()->fileType(QStringLiteral("file"));
        QVERIFY(type);
        Parser* old = type->parser();
        type->setParser(&parser);
        QStringList lines;
        for (int c = 0; c < 6000; ++c)
            lines << QStringLiteral("%1 102 %2")
                         .arg(c == 5000 ? QStringLiteral("starve") : QStringLiteral("k%1").arg(c))
                         .arg(c);
        const std::unique_ptr<Node> starving(treeOf(lines));
        const std::unique_ptr<Node> fine(treeOf({"x 102 1", "  x1 103 2", "y 102 3"}));
        TagsView view;
        QSignalSpy merged(&view, &TagsView::merged);
        QSignalSpy outOfMemory(&view, &TagsView::ranOutOfMemory);
        view.mergeInSlices({starving.get()}, false);
        QVERIFY(view.isMerging()); // the symbol comes in a later slice
        QVERIFY(QTest::qWaitFor([&] { return !view.isMerging(); }, testsandbox::factWaitMs));
        type->setParser(old);
        QCOMPARE(outOfMemory.size(), 1);
        QCOMPARE(merged.size(), 1);
        view.mergeInSlices({fine.get()}, false);
        QVERIFY(QTest::qWaitFor([&] { return !view.isMerging(); }, testsandbox::factWaitMs));
        QCOMPARE(items(view.invisibleRootItem()), "x:1+[x1:2] y:3");
        QCOMPARE(outOfMemory.size(), 1);
    }

    // A merge's slices after the first are slices of the GUI thread's
    // scheduler that keep to its budget in every state of the merge: with
    // other work due in the same turns, each turn lasts its budget and the
    // one step a slice takes past it, however long the merge, and neither
    // starves the other. Staged on a clock that moves 20 us at each reading
    // and 5 us at each item opened, as if each opening met a page fault, and
    // at no other time (the other work's slice moves it 100 us), so that
    // what the merge takes in real time plays no part. The trees: a wide
    // level made (read, paired, ordered and put in), and a big tree that
    // takes the place of another file's (the level closed and removed, the
    // classes opened at the end, and the rows laid out in parts: counted,
    // their room made ready, the parts closed, the rows looked at, laid out,
    // the parts opened again). A merge whose slices ran on past their budget
    // (by a margin of their own, or to the merge's end), or whose step of
    // openings did not look at the clock after each, fails here.
    void mergeSharesTheTurn_data()
    {
        QTest::addColumn<int>("classes");
        QTest::addColumn<int>("members");
        QTest::newRow("a wide level made") << 6000 << 0;
        QTest::newRow("a big tree in place of another") << 700 << 50;
    }
    void mergeSharesTheTurn()
    {
        QFETCH(int, classes);
        QFETCH(int, members);
        auto file = [classes, members](const QString& prefix) {
            QStringList lines;
            for (int c = 0; c < classes; ++c) {
                lines << QStringLiteral("%1%2 102 %3").arg(prefix).arg(c).arg(c * 100 + 1);
                for (int m = 0; m < members; ++m)
                    lines << QStringLiteral("  m%1 103 %2").arg(m).arg(c * 100 + m + 2);
            }
            return std::unique_ptr<Node>(treeOf(lines));
        };
        const std::unique_ptr<Node> before(file(QStringLiteral("a"))),
            tree(file(QStringLiteral("k")));
        TagsView view, whole;
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (members) {
            view.updateSubTree(nullptr, {before.get()});
            QCOMPARE(view.topLevelItemCount(), classes);
        }
        xqwidgets::SliceScheduler& s = xqwidgets::SliceScheduler::gui();
        constexpr qint64 kTickNs = 20'000;
        constexpr qint64 kOtherNs = 100'000;
        constexpr qint64 kOpeningNs = 5'000;
        sliceturns::TickingClock clock(kTickNs);
        connect(&view, &QTreeView::expanded, [] { sliceturns::TickingClock::pass(kOpeningNs); });
        int otherSlices = 0;
        xqwidgets::SliceClient other(nullptr, [&otherSlices](const xqwidgets::SliceBudget&) {
            sliceturns::TickingClock::pass(kOtherNs);
            ++otherSlices;
            return true;
        });
        view.mergeInSlices({tree.get()});
        QVERIFY(view.isMerging());
        other.schedule();
        const std::vector<qint64> lengths = clock.turnsUntil([&view] { return !view.isMerging(); });
        const int turns = int(lengths.size());
        const qint64 longest =
            lengths.empty() ? 0 : *std::max_element(lengths.cbegin(), lengths.cend());
        other.cancel();
        QVERIFY(!view.isMerging());
        whole.updateSubTree(nullptr, {tree.get()});
        QCOMPARE(items(view.invisibleRootItem()), items(whole.invisibleRootItem()));
        QVERIFY2(turns > 4 && otherSlices > turns / 2,
                 qPrintable(
                     QStringLiteral("%1 turns, %2 of the other work").arg(turns).arg(otherSlices)));
        // The budget, the other work's slice where the merge left it time,
        // and the one step past it: an opening, the look that found the
        // budget spent, the slice's own and the scheduler's readings at the
        // turn's start and end.
        QVERIFY2(longest <= s.turnBudgetNs() + kOtherNs + kOpeningNs + 5 * kTickNs,
                 qPrintable(QString::number(longest)));
    }

    // Items are made a step at a time in a merge's slices: their pool's
    // blocks of megabytes are on small pages, so that a step meets the
    // fault of a small page at most. On large pages, a slice of a big
    // tree's first merge took 21 to 31 ms, nearly all of it in the kernel,
    // for a handful of faults.
    void itemsOnSmallPages()
    {
        if (!largepagecheck::available())
            QSKIP("no /proc/self/smaps to read the mappings from");
        // Past the pool's blocks of less than 4 MiB, whatever is alive.
        std::vector<std::unique_ptr<TagsViewItem>> made;
        for (int i = 0; i < 60000; ++i)
            made.push_back(std::make_unique<TagsViewItem>(QStringLiteral("item")));
        QVERIFY(!largepagecheck::asked(made.back().get()));
        QVERIFY(largepagecheck::refused(made.back().get()));
    }

    // A merge with each of its allocations failing in turn (k = 1, 2, ...
    // until one makes no k-th): the program goes on, the merge is made or
    // throws std::bad_alloc, and the next merge shows its tree as any other.
    // The new tree drops a class with members, nests others deeper and adds
    // icons of types the view has not shown yet.
    void mergeOutOfMemory()
    {
        if (!failingalloc::available())
            QSKIP("the allocator cannot be replaced in this build (AddressSanitizer has its own)");
        fakeparser::FakeParser parser;
        FileType* type = FileTypeManager::self()->fileType(QStringLiteral("file"));
        QVERIFY(type);
        Parser* old = type->parser();
        type->setParser(&parser);
        const auto restore = qScopeGuard([&] { type->setParser(old); });
        const std::unique_ptr<Node> v0(treeOf({"A 102 1", "  a1 103 2", "  a2 103 3", "B 102 4",
                                               "  b1 103 5", "    b11 109 6", "C 102 7"}));
        const std::unique_ptr<Node> v1(
            treeOf({"B 102 4", "  b1 103 5", "    b12 109 6", "C 102 7", "  c1 103 8", "D 114 9",
                    "  d1 106 10", "    d11 108 11"}));
        const QList<Node*> first{v0.get()}, next{v1.get()};
        QString expected;
        {
            TagsView view;
            view.updateSubTree(nullptr, first);
            view.expandAll();
            view.updateSubTree(nullptr, next);
            expected = items(view.invisibleRootItem());
        }
        long k = 1;
        for (;; ++k) {
            TagsView view;
            view.updateSubTree(nullptr, first);
            view.expandAll();
            failingalloc::arm(k);
            bool threw = false;
            try {
                view.updateSubTree(nullptr, next);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            failingalloc::disarm();
            if (!failingalloc::failed()) {
                QVERIFY(!threw);
                QCOMPARE(items(view.invisibleRootItem()), expected);
                break;
            }
            view.updateSubTree(nullptr, next);
            QCOMPARE(items(view.invisibleRootItem()), expected);
        }
        QVERIFY2(k > 10, qPrintable(QString::number(k)));
    }

private:
    // Runs the event loop (a merge's slices one after another) until `done`
    // holds.
    static bool runUntil(const std::function<bool()>& done)
    {
        const QDeadlineTimer cap(120000);
        while (!done() && !cap.hasExpired())
            QCoreApplication::processEvents();
        return done();
    }

    Shell* shell = nullptr;
};

QTEST_MAIN(TestTagsView)
#include "tst_tagsview.moc"
