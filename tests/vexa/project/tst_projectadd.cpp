// Growing a project on the real main window: adding files (copied in from
// other folders) and folders, the add-files dialog, and making a new project
// with its form. Dialogs are answered through the runner seams, message
// boxes through the responder and the copy's questions through its answerer.

#include "../shellfixture.h"
#include "../testeditor.h"
#include "projecttest.h"
#include "vexa/actions.h"
#include "vexa/editors/editors.h"
#include "vexa/message.h"
#include "vexa/project/addfilesdialog.h"
#include "vexa/project/newprojectwizard.h"
#include "vexa/project/project.h"
#include "vexa/project/projectfile.h"
#include "vexa/settings.h"
#include "vexa/shell.h"
#include "vexa/widgets/domlistview.h"
#include "vexa/widgets/widgetstack.h"
#include "xqwidgets/xqfileoperator/fileoperator.h"

#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace vexa;
using namespace projecttest;
using xqwidgets::FileOperator;

namespace
{

// The element at a local name as text: tag and attributes in name order,
// without the tree's "open" marks.
QString elementAt(const QString& localName)
{
    // The node is cloned shallow, so the text holds no children and removing "open" changes only
    // the copy, never the project's own document.
    QDomElement e =
        Project::self()->localName2node(localName).toElement().cloneNode(false).toElement();
    // A local name with no node gives a null node, and toElement of a null node is null, so a
    // missing element compares as the readable text "none".
    if (e.isNull())
        return QStringLiteral("none");
    e.removeAttribute(QStringLiteral("open"));
    // Trimming drops any whitespace around the canonical text, so expected values can be written
    // as a bare start tag such as <text name="a.txt" type="file">.
    return canonical(e).trimmed();
}

// The items of the add-files dialog, depth first, as "path" relative to the
// top item's folder ("/" for the top item), folders with a trailing "/".
QStringList listing(QTreeWidgetItem* item, const QString& top)
{
    // Every item of the dialog's tree is taken to be an AddFilesDialogItem; the cast relies on
    // that and checks nothing.
    auto* i = static_cast<AddFilesDialogItem*>(item);
    // The top folder's path is cut off the front. For example, with top "/t/p", the folder item
    // "/t/p/src/deep" becomes "/src/deep/", and the top item itself becomes "" plus "/", which is
    // "/".
    QStringList list(i->filePath.mid(top.size()) + (i->isDir ? QStringLiteral("/") : QString()));
    // Each parent comes before its children, and the children keep the dialog's order, so the list
    // mirrors the tree as shown.
    for (int c = 0; c < item->childCount(); ++c)
        list += listing(item->child(c), top);
    return list;
}

// Sets the answer of the next file dialog: the named files of `dir`.
void chooseFiles(const QString& dir, const QStringList& names, QStringList* filters = nullptr,
                 QString* shownDir = nullptr)
{
    // The runner clears itself first, so it answers one dialog only and a later file dialog in the
    // same test does not get this answer. The pointers are copied into the lambda, so they must
    // outlive the action the caller triggers next.
    Editors::setFileDialogRunner([=](QFileDialog& dlg) {
        Editors::setFileDialogRunner({});
        // The filters and the starting folder are recorded before the runner changes anything, so
        // they show what the action itself set up.
        if (filters)
            *filters = dlg.nameFilters();
        if (shownDir)
            *shownDir = dlg.directory().absolutePath();
        // An empty list of names stands for Cancel: returning false makes the dialog count as not
        // accepted.
        if (names.isEmpty())
            return false;
        dlg.setDirectory(dir);
        // Several files are chosen at once by quoting each name and joining them with a space. For
        // example, {"a", "b"} becomes "a" "b" in quotes, which QFileDialog reads as two selected
        // files.
        dlg.selectFile(QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
        return true;
    });
}

// Project > Add Files, with every file of the dialog selected and added.
void addAllInProjectFolder()
{
    // This runner does not clear itself, so it answers every dialog until cleanup or another
    // setDialogRunner replaces it. Its result is the dialog's own, so the caller sees Accepted
    // after OK.
    Message::setDialogRunner([](QDialog& d) {
        auto& dlg = static_cast<AddFilesDialog&>(d);
        QTest::mouseClick(dlg.buttonSelectAll, Qt::LeftButton);
        QTest::mouseClick(dlg.buttonOk, Qt::LeftButton);
        return dlg.result();
    });
    Actions::action(QStringLiteral("Project/addfiles"))->trigger();
}

// Answers the next input dialog with `text`, or cancels it when `text` is null.
void answerInput(const QString& text, QStringList* items = nullptr)
{
    // This runner is one-shot like the file dialog runner. It clears itself before answering, so
    // the dialog that follows in the same test is not answered by it.
    Message::setDialogRunner([=](QDialog& d) {
        Message::setDialogRunner({});
        // The next dialog is taken to be a QInputDialog; the combo items are copied out before any
        // answer is given.
        auto& in = static_cast<QInputDialog&>(d);
        if (items)
            *items = in.comboBoxItems();
        // A null QString cancels, but an empty one is typed. This is how the "empty" row of
        // newFolder differs from its "cancel" row.
        if (text.isNull())
            return int(QDialog::Rejected);
        in.setTextValue(text);
        return int(QDialog::Accepted);
    });
}

// The local name of a chain of `levels` folders "d" below the project
// element; empty for none.
QString chain(int levels)
{
    // For example, chain(3) gives "/d/d/d" and chain(0) gives "", the project element itself.
    return QStringLiteral("/d").repeated(levels);
}

} // namespace

// Each test function gets a fresh temporary folder, cleared settings and a shown shell from init,
// and cleanup takes them down again. All files the tests write live below that folder.
class TestProjectAdd : public QObject
{
    Q_OBJECT
private:
    // QPointer becomes null if the shell is deleted elsewhere, so cleanup can tell whether it
    // still has a shell to close and delete.
    QPointer<Shell> shell;
    // It is made in init and deleted in cleanup. Every path the tests build goes through path(),
    // so nothing is written outside it.
    QTemporaryDir* dir = nullptr;
    // The kinds of the copy's questions are stored as numbers, in the order they were asked. An
    // empty list proves no question came up.
    QStringList questions;

    Project* project() { return Project::self(); }
    DomListView* tree() { return project()->domView(); }
    // The name is joined below the temporary folder. For example, "p/a.txt" gives "<tmp>/p/a.txt".
    QString path(const QString& name) const { return QDir(dir->path()).filePath(name); }
    QString projectDir() const { return path(QStringLiteral("p")); }

    // Any message box shown while loading fails the test, with the texts joined by "|". A failing
    // QVERIFY returns only from this helper; the failure is still recorded for the test.
    void openProject(const QByteArray& inner, const QString& file = QStringLiteral("p/p.vexa"))
    {
        writeFile(path(file), projectXml(inner));
        // While this object lives it gathers the texts of message boxes into boxes.texts, which
        // the check after the load reads.
        Boxes boxes;
        project()->load(path(file));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(project()->hasProject());
    }
    void setCurrent(const QString& localName)
    {
        // An item that cannot be found fails with the local name printed, instead of passing a
        // null item to setCurrentItem.
        DomListViewItem* item = itemOf(tree(), localName);
        QVERIFY2(item, qPrintable(localName));
        tree()->setCurrentItem(item);
    }
    // The copy's questions answered with a fixed answer, the question kinds recorded.
    void answerCopy(int answer)
    {
        // Every question the copy asks gets the same fixed answer. Its kind is appended to
        // questions first, so tests can check both whether and which questions were asked.
        FileOperator::self()->setAnswerer([this, answer](FileOperator::Question q, const QString&,
                                                         const QString&, const QString&) {
            questions.append(QString::number(q));
            return answer;
        });
    }

private Q_SLOTS:
    // This runs once, before the first test function, so all tests use the application's settings.
    void initTestCase() { shellfixture::useAppSettings(); }
    void init()
    {
        // Settings are cleared before each test, so a stored value such as the add-files dialog's
        // width from an earlier test does not leak into the next.
        shellfixture::clearSettings(true);
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        questions.clear();
        // The shell is opened with test editors and services and shown. The QPointer is filled
        // through the reference.
        QVERIFY(shellfixture::openShell(shell, shellfixture::TestEditors | shellfixture::Services |
                                                   shellfixture::Shown));
        // By default every copy question is answered with Closed and recorded. Tests that expect
        // questions install their own answer on top of this.
        answerCopy(FileOperator::Closed);
    }
    void cleanup()
    {
        // The seams are reset even when a test failed before its dialog came up, so a leftover
        // runner cannot answer a dialog of the next test.
        Editors::setFileDialogRunner({});
        Message::setDialogRunner({});
        // The copy's answerer and I/O hook are reset only while a shell exists; closeAll must
        // succeed before the shell is deleted.
        if (shell) {
            FileOperator::self()->setAnswerer({});
            FileOperator::self()->setIoHook({});
            QVERIFY(Editors::self()->closeAll());
            delete shell;
        }
        // Deleting the QTemporaryDir removes its folder with everything the test wrote, because
        // auto-removal is on by default.
        delete dir;
        dir = nullptr;
    }

    // ---------------------------------------------------------------- adding files

    // Files in the destination's own folder stay where they are; files of any
    // other folder are copied in; the elements stand under the destination.
    void addFilesCopiesOnlyFromOtherFolders()
    {
        // The project holds a folder node "src" only; its folder on disk is made by the next line.
        openProject("  <folder name=\"src\"/>\n");
        QDir().mkpath(path("p/src"));
        writeFile(path("p/a.txt"), "in place");
        writeFile(path("out/b.txt"), "from outside");
        writeFile(path("p/c.txt"), "to src");
        // The spy counts projectChanged across the whole test; it is cleared before the cancel
        // step so that step is counted alone.
        QSignalSpy changed(project(), &Project::projectChanged);

        // On the project element, from its own folder: nothing copied, no url.
        setCurrent(QStringLiteral("/"));
        QStringList filters;
        QString shownDir;
        // Since a.txt already lies in the project folder and the destination is the project
        // element, no copy and no question are expected.
        chooseFiles(projectDir(), {"a.txt"}, &filters, &shownDir);
        Actions::action(QStringLiteral("Project/addfilesto"))->trigger();
        QCOMPARE(shownDir, projectDir());
        // The plain dialog offers seven filters, with "Any files (*)" first;
        // formsTakeFilesWithAUrl shows how a form adds an eighth in front.
        QCOMPARE(filters.size(), 7);
        QCOMPARE(filters.first(), QStringLiteral("Any files (*)"));
        // The element has no url attribute, because the file sits where its local name puts it.
        QCOMPARE(elementAt("/a.txt"), QStringLiteral("<text name=\"a.txt\" type=\"file\">"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(questions.isEmpty());
        // Three entries, p.vexa, a.txt and c.txt, prove nothing new was copied into the project
        // folder.
        QCOMPARE(QDir(projectDir()).entryList(QDir::Files).size(), 3); // p.vexa, a.txt, c.txt

        // From elsewhere: copied into the project folder.
        chooseFiles(path("out"), {"b.txt"});
        Actions::action(QStringLiteral("Project/addfilesto"))->trigger();
        QCOMPARE(readFile(path("p/b.txt")), QByteArray("from outside"));
        QCOMPARE(elementAt("/b.txt"), QStringLiteral("<text name=\"b.txt\" type=\"file\">"));

        // On /src from the project folder: copied into src.
        setCurrent(QStringLiteral("/src"));
        // c.txt comes from the project folder, but the destination is /src, whose folder is p/src.
        // So this counts as another folder and the file is copied.
        chooseFiles(projectDir(), {"c.txt"}, nullptr, &shownDir);
        Actions::action(QStringLiteral("Project/addfilesto"))->trigger();
        // The dialog opens in the destination's folder, not in the folder the files come from.
        QCOMPARE(shownDir, path("p/src"));
        QCOMPARE(readFile(path("p/src/c.txt")), QByteArray("to src"));
        // A copy leaves the source in place: p/c.txt still exists beside the new p/src/c.txt.
        QCOMPARE(readFile(path("p/c.txt")), QByteArray("to src"));
        QCOMPARE(elementAt("/src/c.txt"), QStringLiteral("<text name=\"c.txt\" type=\"file\">"));
        QVERIFY(itemOf(tree(), QStringLiteral("/src/c.txt")));
        // After adding, the destination's tree item is expanded so the new file can be seen.
        QVERIFY(itemOf(tree(), QStringLiteral("/src"))->isExpanded());

        // A cancelled dialog adds nothing but opens the item and reports a change.
        changed.clear();
        // The whole document is compared as canonical text, so a cancelled dialog must leave every
        // node and attribute unchanged.
        const QString before = canonical(project()->domDocument());
        chooseFiles(projectDir(), {});
        Actions::action(QStringLiteral("Project/addfilesto"))->trigger();
        QCOMPARE(canonical(project()->domDocument()), before);
        // Even a cancel emits projectChanged once, as the comment above says, while the document
        // itself stays the same.
        QCOMPARE(changed.count(), 1);
    }

    // A destination whose folders are missing: made on disk and as nodes,
    // outer first. Files of two folders are each judged on their own.
    void missingDestinationAndTwoSourceFolders()
    {
        // An empty project: neither p/a nor p/a/b exists as a node, though p/a/b exists on disk
        // because writeFile made it.
        openProject("");
        writeFile(path("p/a/b/in.txt"), "already there");
        writeFile(path("out/x.cpp"), "x");
        // The destination "a/b" has no leading separator; formsTakeFilesWithAUrl passes "/src", so
        // both spellings are used.
        project()->addFiles({path("out/x.cpp"), path("p/a/b/in.txt")}, QStringLiteral("a/b"));
        QVERIFY(QFileInfo(path("p/a/b")).isDir());
        // The new folder nodes are listed outer first, after the project's own "/".
        QCOMPARE(project()->folders(), QStringList({"/", "/a", "/a/b"}));
        // Tags follow the ending: ".cpp" gives cpp and ".txt" gives text.
        QCOMPARE(elementAt("/a/b/x.cpp"), QStringLiteral("<cpp name=\"x.cpp\" type=\"file\">"));
        QCOMPARE(elementAt("/a/b/in.txt"), QStringLiteral("<text name=\"in.txt\" type=\"file\">"));
        QCOMPARE(readFile(path("p/a/b/x.cpp")), QByteArray("x"));
        QCOMPARE(readFile(path("p/a/b/in.txt")), QByteArray("already there"));
        // No question came up: x.cpp had no target yet, and in.txt already lay in the destination
        // folder, so it was not copied.
        QVERIFY(questions.isEmpty());
    }

    // Each row gives the project's inner XML, the name of a file written to p and added to the
    // root, and the start tag expected for its element.
    void tags_data()
    {
        QTest::addColumn<QByteArray>("inner");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("element");
        QTest::newRow("new cpp") << QByteArray() << "a.cpp"
                                 << "<cpp name=\"a.cpp\" type=\"file\">";
        // Adding a file that already has an element gives no second element; the "open" mark is
        // not compared because elementAt removes it.
        QTest::newRow("added twice")
            << QByteArray("  <cpp name=\"a.cpp\" type=\"file\" open=\"1\"/>\n") << "a.cpp"
            << "<cpp name=\"a.cpp\" type=\"file\">";
        // An element written by hand with the generic tag "file" is given the tag its ending calls
        // for.
        QTest::newRow("hand-written file becomes cpp")
            << QByteArray("  <file name=\"a.c\" type=\"file\"/>\n") << "a.c"
            << "<cpp name=\"a.c\" type=\"file\">";
        // Only the exact lower-case ending counts, so "X.CPP" keeps the generic tag "file".
        QTest::newRow("endings are case-sensitive") << QByteArray() << "X.CPP"
                                                    << "<file name=\"X.CPP\" type=\"file\">";
        QTest::newRow("tgz") << QByteArray() << "x.tar.gz"
                             << "<tgz name=\"x.tar.gz\" type=\"file\">";
        QTest::newRow("folder type") << QByteArray() << "notes.directory"
                                     << "<folder name=\"notes.directory\" type=\"file\">";
        QTest::newRow("project type") << QByteArray() << "other.vexa"
                                      << "<project name=\"other.vexa\" type=\"file\">";
        // A ".ui" file is tagged uifile and marked container="1", which is what lets
        // formsTakeFilesWithAUrl add files under it.
        QTest::newRow("form") << QByteArray() << "main.ui"
                              << "<uifile container=\"1\" name=\"main.ui\" type=\"file\">";
        // An existing uifile element for a ".txt" file is retagged text, and its container mark is
        // removed.
        QTest::newRow("container dropped")
            << QByteArray("  <uifile name=\"f.txt\" type=\"file\" container=\"1\"/>\n") << "f.txt"
            << "<text name=\"f.txt\" type=\"file\">";
    }
    void tags()
    {
        QFETCH(QByteArray, inner);
        QFETCH(QString, name);
        QFETCH(QString, element);
        openProject(inner);
        writeFile(path("p/") + name, "x");
        // Without a destination the file goes to the project element, so its local name is "/"
        // plus the file name.
        project()->addFiles({path("p/") + name});
        QCOMPARE(elementAt("/" + name), element);
        // Exactly one local name matching it proves that a second addition did not duplicate the
        // element.
        QCOMPARE(project()->localNames().count(QLatin1Char('/') + name), 1);
        QVERIFY(itemOf(tree(), QLatin1Char('/') + name));
    }

    // Files added to a form go under its element with a url; the form's mask
    // is offered once, first.
    void formsTakeFilesWithAUrl()
    {
        openProject("  <folder name=\"src\"/>\n");
        writeFile(path("p/src/main.ui"), "<ui/>");
        writeFile(path("out/main_ui.py"), "py");
        // The form is added in its own folder, so no copy is made and no url is set.
        project()->addFiles({path("p/src/main.ui")}, QStringLiteral("/src"));
        QCOMPARE(elementAt("/src/main.ui"),
                 QStringLiteral("<uifile container=\"1\" name=\"main.ui\" type=\"file\">"));

        setCurrent(QStringLiteral("/src/main.ui"));
        QStringList filters;
        QString shownDir;
        // main_ui.py comes from "out", so it is copied, into the form's folder p/src.
        chooseFiles(path("out"), {"main_ui.py"}, &filters, &shownDir);
        Actions::action(QStringLiteral("Project/addfilesto"))->trigger();
        // On a form the dialog shows eight filters: its "Form mask (main*.py)" first, then the
        // seven plain ones.
        QCOMPARE(filters.size(), 8);
        QCOMPARE(filters.first(), QStringLiteral("Form mask (main*.py)"));
        // The mask is offered only once, even though the form's name might also match among the
        // plain filters.
        QCOMPARE(filters.filter(QStringLiteral("Form mask")).size(), 1);
        // For a form, the dialog opens in the folder that holds the form file.
        QCOMPARE(shownDir, path("p/src"));
        const QDomElement child =
            project()->localName2node(QStringLiteral("/src/main.ui/main_ui.py")).toElement();
        QCOMPARE(child.tagName(), QStringLiteral("pyfile"));
        // The local name puts the file under main.ui, but the url holds where it lies in the
        // project: /src/main_ui.py.
        QCOMPARE(child.attribute(QStringLiteral("url")), QStringLiteral("/src/main_ui.py"));
        // node2filePath resolves the element through its url, which gives the copied file in
        // p/src.
        QCOMPARE(project()->node2filePath(child), path("p/src/main_ui.py"));
        QCOMPARE(readFile(path("p/src/main_ui.py")), QByteArray("py"));

        // The next dialog, on a folder, has the plain filters again.
        setCurrent(QStringLiteral("/src"));
        // An empty list cancels this dialog; it only records the filters, which are the plain
        // seven again.
        chooseFiles(path("out"), {}, &filters);
        Actions::action(QStringLiteral("Project/addfilesto"))->trigger();
        QCOMPARE(filters.size(), 7);
        QCOMPARE(filters.first(), QStringLiteral("Any files (*)"));
        // A form's context menu stays the file menu.
        ActionGroup* formMenu = tree()->actionGroup(QStringLiteral("uifile"));
        QVERIFY(formMenu);
        QVERIFY(
            !formMenu->actions().contains(Actions::action(QStringLiteral("Project/addfilesto"))));
        QVERIFY(tree()
                    ->actionGroup(QStringLiteral("folder"))
                    ->actions()
                    .contains(Actions::action(QStringLiteral("Project/addfilesto"))));
    }

    // An existing target is asked about and Skip keeps it; a source that
    // cannot be read gets no element and is named in one message.
    void copyConflictsAndFailures()
    {
        openProject("");
        writeFile(path("p/a.txt"), "old");
        writeFile(path("out/a.txt"), "new");
        writeFile(path("out/bad.txt"), "unreadable");
        writeFile(path("out/good.txt"), "good");
        // The answer 0 applies to every question this copy asks; the existing note says what it
        // means for each.
        answerCopy(0); // Skip; for a failed read Skip, then delete the partial file
        const QByteArray bad = QFile::encodeName(path("out/bad.txt"));
        // The hook fails only the read step of bad.txt, with EIO, and returns 0 for every other
        // step, so a.txt and good.txt are copied normally.
        FileOperator::self()->setIoHook(
            [bad](FileOperator::IoStep step, const QByteArray& p, qint64) {
                return step == FileOperator::ReadStep && p == bad ? EIO : 0;
            });
        Boxes boxes;
        project()->addFiles({path("out/a.txt"), path("out/bad.txt"), path("out/good.txt")});
        // An overwrite question was asked for a.txt, whose target p/a.txt already existed.
        QVERIFY(questions.contains(QString::number(FileOperator::OverwriteQuestion)));
        QCOMPARE(readFile(path("p/a.txt")), QByteArray("old"));
        QCOMPARE(readFile(path("p/good.txt")), QByteArray("good"));
        // No partial bad.txt is left in the project folder after the failed read.
        QVERIFY(!QFileInfo::exists(path("p/bad.txt")));
        // Skip keeps the old p/a.txt, but its element is still added. bad.txt gets none.
        QCOMPARE(project()->localNames(), QStringList({"/a.txt", "/good.txt"}));
        // The failure is reported in one box that names bad.txt and not the files that were
        // copied.
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.first().contains(path("out/bad.txt")));
        QVERIFY(!boxes.texts.first().contains(path("out/good.txt")));
    }

    // A project opened through a linked folder copies nothing onto itself.
    void linkedProjectFolderCopiesNothingOntoItself()
    {
        writeFile(path("p/x.txt"), "keep me");
        // QFile::link makes a symbolic link, so "link" and "p" name the same folder on disk.
        QVERIFY(QFile::link(projectDir(), path("link")));
        openProject("", QStringLiteral("link/p.vexa"));
        // The project keeps the linked path as its folder, not the resolved one.
        QCOMPARE(project()->dirPath(), path("link"));
        // The file is given through its real path, which names the same folder as the project's
        // linked path.
        project()->addFiles({path("p/x.txt")});
        // No question was asked, so the copy did not treat x.txt as a different target, and its
        // contents survive.
        QVERIFY(questions.isEmpty());
        QCOMPARE(readFile(path("p/x.txt")), QByteArray("keep me"));
        QCOMPARE(elementAt("/x.txt"), QStringLiteral("<text name=\"x.txt\" type=\"file\">"));
    }

    // A project in "/": paths get no doubled separator. Only folders that
    // exist already are named, so nothing is written to "/".
    void projectInTheRootFolder()
    {
        openProject("");
        // The destructor runs when the test function returns, also after a failed check returns
        // early. It puts the old file path back before cleanup closes everything.
        struct Restore {
            QString path;
            ~Restore() { Project::self()->setFilePath(path); }
        } restore{project()->filePath()};
        // Only the project's file path changes; nothing is written at "/", as the comment above
        // says.
        project()->setFilePath(QStringLiteral("/p.vexa"));
        writeFile(path("in/x.txt"), "x");
        Boxes boxes;
        // The destination is an absolute folder that exists. With the project in "/", that folder
        // already lies inside the project.
        project()->addFiles({path("in/x.txt")}, path("in"));
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(questions.isEmpty());
        // The file's path is itself, with no doubled "/" from joining "/" and an absolute path.
        QCOMPARE(project()->filePaths(QString()), QStringList(path("in/x.txt")));
        // Here the local name is the file's full path, and diskPath maps it back to the same path.
        QCOMPARE(project()->diskPath(project()->localName2node(path("in/x.txt"))),
                 path("in/x.txt"));
        QCOMPARE(readFile(path("in/x.txt")), QByteArray("x"));
    }

    // ---------------------------------------------------------------- folders

    void newFolder_data()
    {
        // A null text makes answerInput cancel the input dialog.
        QTest::addColumn<QString>("text"); // null: Cancel
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("message");
        // "none" means the folders stay as opened: the project element and "/src".
        const QStringList none{"/", "/src"};
        // "x/y" typed on /src makes both levels, outer first, each as a node and a folder.
        QTest::newRow("chain") << "x/y" << QStringList({"/", "/src", "/src/x", "/src/x/y"})
                               << QString();
        // A leading separator is still taken below the current folder, not from the project's
        // root.
        QTest::newRow("leading separator")
            << "/x" << QStringList({"/", "/src", "/src/x"}) << QString();
        QTest::newRow("newline in a name")
            << "a\nb" << QStringList({"/", "/src", "/src/a\nb"}) << QString();
        // An empty name makes nothing and shows no message, the same as Cancel.
        QTest::newRow("empty") << "" << none << QString();
        QTest::newRow("cancel") << QString() << none << QString();
        // Any "." or ".." segment is refused with a message, even "a/../b", which would stay
        // inside the project.
        for (const char* bad : {"..", "../evil", "a/../../b", "a/../b", "./x"})
            QTest::newRow(bad) << bad << none << "may not be";
        // p/src/file exists as a file, so a folder of that name cannot be made; the message starts
        // with "Can't create directory '".
        QTest::newRow("a file in its place") << "file" << none << "Can't create directory '";
    }
    void newFolder()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, folders);
        QFETCH(QString, message);
        openProject("  <folder name=\"src\"/>\n");
        writeFile(path("p/src/file"), "a file");
        QSignalSpy changed(project(), &Project::projectChanged);
        setCurrent(QStringLiteral("/src"));
        answerInput(text);
        Boxes boxes;
        Actions::action(QStringLiteral("Project/addfolderto"))->trigger();
        QCOMPARE(project()->folders(), folders);
        // Every expected folder must also exist on disk below p, not only as a node.
        for (const QString& f : folders)
            QVERIFY2(QFileInfo(path("p") + f).isDir(), qPrintable(f));
        QCOMPARE(boxes.texts.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(boxes.texts.first().contains(message), qPrintable(boxes.texts.first()));
        // Nothing is ever made beside the project folder.
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList("p"));
        // More than the two starting folders means something was added, and only then is
        // projectChanged emitted, once.
        QCOMPARE(changed.count(), folders.size() > 2 ? 1 : 0);
        // The file in the way of the last row is left as it was.
        QCOMPARE(readFile(path("p/src/file")), QByteArray("a file"));
    }

    // "Add folder" offers the folders; an existing one makes nothing, a new
    // one its folder and node, without a change signal.
    void addFolderAtATypedPath()
    {
        openProject("  <folder name=\"src\"/>\n");
        QDir().mkpath(path("p/src"));
        QSignalSpy changed(project(), &Project::projectChanged);
        QStringList items;
        // "/" names a folder the project already has, so nothing is made.
        answerInput(QStringLiteral("/"), &items);
        Actions::action(QStringLiteral("Project/addfolder"))->trigger();
        // The input dialog offers the project's existing folders as its combo items.
        QCOMPARE(items, QStringList({"/", "/src"}));
        QCOMPARE(project()->folders(), QStringList({"/", "/src"}));
        // "src/n", typed without a leading separator, is taken from the project's root, which
        // gives /src/n.
        answerInput(QStringLiteral("src/n"));
        Actions::action(QStringLiteral("Project/addfolder"))->trigger();
        QCOMPARE(project()->folders(), QStringList({"/", "/src", "/src/n"}));
        QVERIFY(QFileInfo(path("p/src/n")).isDir());
        QVERIFY(itemOf(tree(), QStringLiteral("/src/n")));
        // Unlike "addfolderto" in newFolder, neither use of "addfolder" emits projectChanged.
        QCOMPARE(changed.count(), 0);
        Boxes boxes;
        // A typed path that climbs out of the project is refused with one message, and no folder
        // is made beside it.
        project()->addFolder(QStringLiteral("/../out"));
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(!QFileInfo::exists(path("out")));
    }

    // ---------------------------------------------------------------- the add-files dialog

    void addFilesDialogListsWhatIsNotInTheProject()
    {
        // known.txt's url starts with "//". The expected listing below still leaves known.txt out,
        // so the doubled separator names the same file.
        openProject("  <text name=\"in.txt\" type=\"file\"/>\n"
                    "  <folder name=\"cVs\"><text name=\"known.txt\" type=\"file\" "
                    "url=\"//cVs/known.txt\"/></folder>\n");
        // Files already in the project, hidden ones, several spellings of "CVS" and a project file
        // are all written, to see which of them the dialog lists.
        for (const char* f : {"p/in.txt", "p/a.txt", "p/B.txt", "p/.hidden", "p/.hdir/h.txt",
                              "p/CVS/c1", "p/Cvs/c2", "p/cvs/c3", "p/cVs/known.txt", "p/src/CVS",
                              "p/src/deep/d.cpp", "p/other.vexa"})
            writeFile(path(f), "x");
        QDir().mkpath(path("p/empty"));
        QStringList shown;
        bool allOpen = true;
        // The runner only reads the dialog's tree and rejects, so nothing is added.
        Message::setDialogRunner([&](QDialog& d) {
            auto& dlg = static_cast<AddFilesDialog&>(d);
            QTreeWidgetItem* top = dlg.listViewFiles->topLevelItem(0);
            shown = listing(top, projectDir());
            // The top item's "/" entry is replaced by the text the top item shows, so the check
            // also covers its label.
            shown.first() = top->text(0);
            for (QTreeWidgetItemIterator it(dlg.listViewFiles); *it; ++it)
                allOpen = allOpen && (!(*it)->childCount() || (*it)->isExpanded());
            return int(QDialog::Rejected);
        });
        Actions::action(QStringLiteral("Project/addfiles"))->trigger();
        // A url spelled with a doubled separator is still the project's file.
        QCOMPARE(shown,
                 QStringList({"P", "/cVs/", "/empty/", "/src/", "/src/deep/", "/src/deep/d.cpp",
                              "/src/CVS", "/B.txt", "/a.txt", "/other.vexa"}));
        QVERIFY(allOpen);
    }

    void addFilesDialogAddsTheChosenFiles()
    {
        openProject("");
        for (const char* f : {"p/a.txt", "p/sub/b.cpp", "p/sub/deeper/c.h", "p/z.txt"})
            writeFile(path(f), "x");
        // sub/loop points back up to p, so walking it would list the tree again and again. The
        // expected lists hold nothing below it.
        QVERIFY(QFile::link(QStringLiteral(".."), path("p/sub/loop")));

        // A folder alone gives nothing; Clear after Select All nothing either.
        QStringList added;
        Message::setDialogRunner([&](QDialog& d) {
            auto& dlg = static_cast<AddFilesDialog&>(d);
            QTest::mouseClick(dlg.buttonSelectAll, Qt::LeftButton);
            QTest::mouseClick(dlg.buttonClearSelection, Qt::LeftButton);
            // Only the first child of the top item is selected, which is a folder. A folder alone
            // adds no files.
            dlg.listViewFiles->topLevelItem(0)->child(0)->setSelected(true);
            // The size set here is stored when the dialog closes; the width is read back from
            // settings below.
            dlg.resize(520, 410);
            QTest::mouseClick(dlg.buttonOk, Qt::LeftButton);
            added = dlg.addedFilePaths;
            return dlg.result();
        });
        Actions::action(QStringLiteral("Project/addfiles"))->trigger();
        QVERIFY(added.isEmpty());
        QVERIFY(project()->localNames().isEmpty());
        // The stored width is 520, the size the first dialog was given.
        QCOMPARE(Settings::readNum(QStringLiteral("/project/addfiles/width")), 520);

        // Select All: every file once, depth first, then added with a url.
        shell->leftDock()->raiseWidget(project()->recentPage());
        QSize shownSize;
        Message::setDialogRunner([&](QDialog& d) {
            auto& dlg = static_cast<AddFilesDialog&>(d);
            // The second dialog opens at the size the first one was left at.
            shownSize = dlg.size();
            dlg.show();
            QTest::mouseClick(dlg.buttonSelectAll, Qt::LeftButton);
            // Return triggers OK, so the files are added as with a click.
            QTest::keyClick(&dlg, Qt::Key_Return);
            added = dlg.addedFilePaths;
            return dlg.result();
        });
        Actions::action(QStringLiteral("Project/addfiles"))->trigger();
        QCOMPARE(shownSize, QSize(520, 410));
        // Within sub, the folder deeper comes before the file b.cpp, and sub comes before the
        // top's own files, so the order is depth first.
        QCOMPARE(added, QStringList({path("p/sub/deeper/c.h"), path("p/sub/b.cpp"), path("p/a.txt"),
                                     path("p/z.txt")}));
        QCOMPARE(project()->localNames(),
                 QStringList({"/sub/deeper/c.h", "/sub/b.cpp", "/a.txt", "/z.txt"}));
        // Files added through this dialog get a url equal to their local name, and ".h" is tagged
        // hpp.
        QCOMPARE(elementAt("/sub/deeper/c.h"),
                 QStringLiteral("<hpp name=\"c.h\" type=\"file\" url=\"/sub/deeper/c.h\">"));
        QCOMPARE(elementAt("/a.txt"),
                 QStringLiteral("<text name=\"a.txt\" type=\"file\" url=\"/a.txt\">"));
        QVERIFY(itemOf(tree(), QStringLiteral("/sub/deeper/c.h")));
        // After the addition the project tree is the dock's visible widget again.
        QCOMPARE(shell->leftDock()->visibleWidget(), tree());
        QVERIFY(questions.isEmpty());

        // Now every file is in the project: only the folders are listed.
        Message::setDialogRunner([&](QDialog& d) {
            auto& dlg = static_cast<AddFilesDialog&>(d);
            // Only the folder items remain, because every file is now in the project.
            added = listing(dlg.listViewFiles->topLevelItem(0), projectDir());
            return int(QDialog::Rejected);
        });
        Actions::action(QStringLiteral("Project/addfiles"))->trigger();
        QCOMPARE(added, QStringList({"/", "/sub/", "/sub/deeper/"}));
    }

    // ---------------------------------------------------------------- depth

    // Every way of adding nodes keeps the project within the nesting the
    // loader takes: what would pass it is refused with a message before
    // anything is made on disk, and the saved project loads again. The
    // project holds a chain of `levels` folders "d"; a folder right in the
    // project is at level 1 and the deepest the loader takes is level 254.
    void additionsStayLoadable_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("levels");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<bool>("message");
        // For example, under(2, "n") gives "/d/d/n".
        const auto under = [](int levels, const char* name) {
            return QStringList(chain(levels) + QLatin1Char('/') + QLatin1String(name));
        };
        // The folder at level 253 plus one new one reaches level 254, which is still taken, so it
        // is added and no message is shown.
        QTest::newRow("new folder below the last level")
            << "new folder" << 253 << "n" << under(253, "n") << QStringList() << false;
        // A new folder below the level-254 folder would be at 255, so it is refused with a
        // message.
        QTest::newRow("new folder at the last level")
            << "new folder" << 254 << "n" << QStringList() << under(254, "n") << true;
        // "a" alone would fit at level 253, but b and c pass 254, so not even a is made.
        QTest::newRow("new folders passing the last level")
            << "new folder" << 252 << "a/b/c" << QStringList() << under(252, "a") << true;
        // The typed chain is 255 levels deep, so nothing is made, not even its first folder "/d".
        QTest::newRow("typed folder path too deep")
            << "add folder" << 0 << chain(255) << QStringList() << QStringList("/d") << true;
        QTest::newRow("files below the last level")
            << "add files" << 253 << "x.txt" << under(253, "x.txt") << QStringList() << false;
        QTest::newRow("files at the last level")
            << "add files" << 254 << "x.txt" << QStringList() << under(254, "x.txt") << true;
        // main.ui under 253 folders is at level 254, so a file under the form would be at 255 and
        // is refused.
        QTest::newRow("files into a form at the last level")
            << "add files to a form" << 253 << "x.txt" << QStringList()
            << under(253, "main.ui/x.txt") << true;
        // The dialog can show folders deeper than the project can hold. Its files fit up to level
        // 254, and those deeper are refused and counted.
        QTest::newRow("a deep folder tree in the add-files dialog")
            << "add files dialog" << 0 << "f.txt" << under(253, "f.txt") << under(254, "f.txt")
            << true;
    }
    void additionsStayLoadable()
    {
        QFETCH(QString, how);
        QFETCH(int, levels);
        QFETCH(QString, text);
        QFETCH(QStringList, added);
        QFETCH(QStringList, refused);
        QFETCH(bool, message);
        // Only the form row puts a uifile inside the deepest folder; every other row nests folders
        // only.
        const QByteArray form =
            how == QLatin1String("add files to a form")
                ? QByteArray("<uifile name=\"main.ui\" type=\"file\" container=\"1\"/>")
                : QByteArray();
        // Open tags are repeated, then the form, then the closing tags. For example, levels 2
        // gives two nested folder "d" elements, and levels 0 gives just the form or nothing.
        openProject(QByteArray("<folder name=\"d\">").repeated(levels) + form +
                    QByteArray("</folder>").repeated(levels));
        // The deepest folder is made on disk too, so copies and new folders have a real place to
        // go.
        const QString deepest = projectDir() + chain(levels);
        QVERIFY(QDir().mkpath(deepest));
        writeFile(path("in/x.txt"), "x");
        // Snapshot of the deepest folder, compared after a refusal to show that nothing was made
        // or copied there.
        const QStringList onDisk = QDir(deepest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        Boxes boxes;
        int chosen = 0;
        if (how == QLatin1String("new folder")) {
            setCurrent(chain(levels));
            answerInput(text);
            Actions::action(QStringLiteral("Project/addfolderto"))->trigger();
        } else if (how == QLatin1String("add folder")) {
            answerInput(text);
            Actions::action(QStringLiteral("Project/addfolder"))->trigger();
        } else if (how == QLatin1String("add files dialog")) {
            // Two levels more than the project can hold, a file at each.
            for (int k = 0; k < 256; ++k)
                writeFile(projectDir() + chain(k) + QLatin1Char('/') + text, "f");
            // Select All then OK; the number of chosen files is kept to check what was refused.
            Message::setDialogRunner([&](QDialog& d) {
                auto& dlg = static_cast<AddFilesDialog&>(d);
                QTest::mouseClick(dlg.buttonSelectAll, Qt::LeftButton);
                QTest::mouseClick(dlg.buttonOk, Qt::LeftButton);
                chosen = int(dlg.addedFilePaths.size());
                return dlg.result();
            });
            Actions::action(QStringLiteral("Project/addfiles"))->trigger();
            // The loop wrote one f.txt at each of 256 levels, 1 to 256, so more than 254 files are
            // chosen.
            QVERIFY2(chosen > 254, qPrintable(QString::number(chosen)));
        } else {
            // Files go to the deepest folder, or into its form in the form row.
            setCurrent(chain(levels) + (form.isEmpty() ? QString() : QStringLiteral("/main.ui")));
            chooseFiles(path("in"), {text});
            Actions::action(QStringLiteral("Project/addfilesto"))->trigger();
        }

        for (const QString& name : added)
            QVERIFY2(!project()->localName2node(name).isNull(), qPrintable(name));
        for (const QString& name : refused)
            QVERIFY2(project()->localName2node(name).isNull(), qPrintable(name));
        QCOMPARE(boxes.texts.size(), message ? 1 : 0);
        if (message) {
            QVERIFY2(boxes.texts.first().contains(
                         QLatin1String("nested deeper than 254 levels cannot be added")),
                     qPrintable(boxes.texts.first()));
            // Nothing was made or copied for what was refused.
            if (how != QLatin1String("add files dialog"))
                QCOMPARE(QDir(deepest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), onDisk);
        }
        // chosen is nonzero only in the dialog row. 254 of its files fit, one per level from 1 to
        // 254.
        if (chosen) {
            // Every file that fits is in, each of the others is counted.
            QCOMPARE(project()->localNames().size(), 254);
            // The count of refused files is the chosen count minus 254. For example, 256 chosen
            // gives "2 of the chosen files were not".
            QVERIFY2(boxes.texts.first().contains(
                         QStringLiteral("%1 of the chosen files were not").arg(chosen - 254)),
                     qPrintable(boxes.texts.first()));
        }

        // The saved project loads again, with what was added.
        const QString file = project()->filePath();
        // The project is saved, then loaded again with the message boxes cleared, so any load
        // error fails the check that follows.
        QVERIFY(project()->save());
        boxes.texts.clear();
        project()->load(file);
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        QCOMPARE(project()->filePath(), file);
        for (const QString& name : added)
            QVERIFY2(!project()->localName2node(name).isNull(), qPrintable(name));
    }

    // ---------------------------------------------------------------- names XML cannot hold

    // A name with a character XML cannot hold would be written as it is and
    // the project would never load again: every way of adding refuses it
    // with a message naming the character, adds the rest, and the saved
    // project loads again.
    void namesXmlCannotHoldAreRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("names"); // files chosen, or the folder typed
        QTest::addColumn<QStringList>("added"); // local names
        QTest::addColumn<QString>("message");
        // Each refused name follows this heading, with its code point in parentheses, as the rows
        // below build it.
        const QString files = QStringLiteral(
            "These names hold a character that XML does not allow, and their files were not "
            "added:\n");
        const QString folder = QStringLiteral(
            "Can't create directory:\n'%1'\nA folder name may not hold a character that XML "
            "does not allow (%2).");
        // Only good.txt is added; the bad name is listed with U+0001.
        QTest::newRow("add files: U+0001 beside a good name") << "add files"
                                                              << QStringList({"a\x01"
                                                                              "b.txt",
                                                                              "good.txt"})
                                                              << QStringList("/good.txt")
                                                              << files + "a\x01"
                                                                         "b.txt (U+0001)";
        QTest::newRow("add files: ESC") << "add files" << QStringList("e\x1b.txt") << QStringList()
                                        << files + "e\x1b.txt (U+001B)";
        // The form feed is in a folder's name, so the file below it is refused and named by its
        // path from the project's folder.
        QTest::newRow("add-files dialog: a form feed in a folder") << "add files dialog"
                                                                   << QStringList({"f\x0c"
                                                                                   "d/x.txt",
                                                                                   "good.txt"})
                                                                   << QStringList("/good.txt")
                                                                   << files + "/f\x0c"
                                                                              "d/x.txt (U+000C)";
        // The new folder's path is shown from the project root, "/a" plus U+0001 plus "b", with
        // the character named.
        QTest::newRow("new folder: U+0001") << "new folder"
                                            << QStringList("a\x01"
                                                           "b")
                                            << QStringList()
                                            << folder.arg("/a\x01"
                                                          "b",
                                                          "U+0001");
        // x is a good name, but the whole typed path is refused because y holds ESC.
        QTest::newRow("add folder: ESC below a good folder")
            << "add folder" << QStringList("/x/y\x1bz") << QStringList()
            << folder.arg("/x/y\x1bz", "U+001B");
    }
    void namesXmlCannotHoldAreRefused()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, names);
        QFETCH(QStringList, added);
        QFETCH(QString, message);
        openProject("");
        Boxes boxes;
        if (how == QLatin1String("add files")) {
            for (const QString& n : names)
                writeFile(path("out/") + n, "x");
            setCurrent(QStringLiteral("/"));
            chooseFiles(path("out"), names);
            Actions::action(QStringLiteral("Project/addfilesto"))->trigger();
            // Nothing was copied for a refused name.
            QCOMPARE(QDir(projectDir()).entryList(QDir::Files),
                     QStringList(added.isEmpty() ? QStringList() : QStringList("good.txt")) +
                         QStringList("p.vexa"));
        } else if (how == QLatin1String("add files dialog")) {
            for (const QString& n : names)
                writeFile(path("p/") + n, "x");
            // The files lie in the project folder, so every one of them is selected in the dialog
            // and added.
            addAllInProjectFolder();
        } else {
            answerInput(names.first());
            if (how == QLatin1String("new folder")) {
                setCurrent(QStringLiteral("/"));
                Actions::action(QStringLiteral("Project/addfolderto"))->trigger();
            } else {
                Actions::action(QStringLiteral("Project/addfolder"))->trigger();
            }
            // Not even the good folders before it were made.
            QCOMPARE(QDir(projectDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                     QStringList());
        }
        // Each row shows exactly one message, with exactly the built text.
        QCOMPARE(boxes.texts, QStringList(message));
        QCOMPARE(project()->localNames(), added);
        // No row adds a folder: the refused folders are not made, and the form-feed folder of the
        // dialog row gets no node.
        QCOMPARE(project()->folders(), QStringList("/"));

        // The saved project loads again, with what was added.
        const QString file = project()->filePath();
        QVERIFY(project()->save());
        boxes.texts.clear();
        project()->load(file);
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(project()->filePath(), file);
        QCOMPARE(project()->localNames(), added);
    }

    // ---------------------------------------------------------------- the size a project file may
    // be

    // A project file larger than the reader takes is never written: an
    // addition that would make it so is refused where it comes in, before
    // anything is copied or added, and the project saves as before. One
    // that fits is added.
    void tooLargeAdditionsAreRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("files");
        QTest::newRow("add files: 200 from another folder") << "add files" << 200;
        QTest::newRow("add-files dialog: 200 in the folder") << "add files dialog" << 200;
        QTest::newRow("add files: one that fits") << "add files" << 1;
        QTest::newRow("add-files dialog: one that fits") << "add files dialog" << 1;
    }
    void tooLargeAdditionsAreRefused()
    {
        QFETCH(QString, how);
        QFETCH(int, files);
        // A file 2,000 bytes short of the bound.
        const QByteArray head = "<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" "
                                "name=\"P\" note=\"";
        const QByteArray tail = "\">\n </project>\n</vexaproject>\n";
        // The filler is the bound minus 2000 minus the head and tail, so head + filler + tail is
        // exactly maxSize − 2000 bytes.
        const qint64 filler = ProjectFile::maxSize - 2000 - head.size() - tail.size();
        writeFile(path("p/p.vexa"), head + QByteArray(filler, 'x') + tail);
        {
            Boxes boxes;
            project()->load(path("p/p.vexa"));
            QCOMPARE(boxes.texts, QStringList());
        }
        QVERIFY(project()->hasProject());
        QStringList names;
        // Names are padded to four digits. For example, 7 gives "file0007.txt", so name order
        // matches number order.
        for (int i = 0; i < files; ++i)
            names.append(QStringLiteral("file%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        Boxes boxes;
        if (how == QLatin1String("add files")) {
            for (const QString& n : std::as_const(names))
                writeFile(path("out/") + n, "x");
            setCurrent(QStringLiteral("/"));
            chooseFiles(path("out"), names);
            Actions::action(QStringLiteral("Project/addfilesto"))->trigger();
        } else {
            for (const QString& n : std::as_const(names))
                writeFile(path("p/") + n, "x");
            addAllInProjectFolder();
        }
        // One short file fits in the 2000 bytes left; 200 do not.
        const bool fits = files == 1;
        QStringList added;
        if (fits)
            added.append(QLatin1Char('/') + names.first());
        // The refusal is all or nothing: the message counts every chosen file, and none of them is
        // added.
        QCOMPARE(boxes.texts,
                 fits ? QStringList()
                      : QStringList(QStringLiteral("The project file would grow larger than the 8 "
                                                   "MiB a project file may be: none of the %1 "
                                                   "chosen files was added.")
                                        .arg(files)));
        QCOMPARE(project()->localNames(), added);
        if (how == QLatin1String("add files")) {
            // Nothing was copied for a refused addition.
            QCOMPARE(QDir(projectDir()).entryList(QDir::Files),
                     QStringList(added.isEmpty() ? QStringList() : QStringList(names.first())) +
                         QStringList("p.vexa"));
        }
        // The project saves, and loads again with what was added.
        boxes.texts.clear();
        QVERIFY(project()->save());
        QCOMPARE(boxes.texts, QStringList());
        // The project is loaded again from the same file, with no message and the same local
        // names.
        project()->load(path("p/p.vexa"));
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(project()->localNames(), added);
    }

    // ---------------------------------------------------------------- a new project

    void wizardSuggestions()
    {
        // With no projects folder stored, suggestions lie below the home folder's "projects".
        const QString projects = QDir::homePath() + QStringLiteral("/projects/");
        NewProjectWizard w(shell);
        w.show();
        // OK is disabled until a name is typed.
        QVERIFY(!w.buttonOk->isEnabled());
        QTest::keyClicks(w.lineName, QStringLiteral("My Project"));
        // The folder and file name follow the name, lower-cased with spaces made "_". For example,
        // "My Project" gives "my_project/" and "my_project.vexa".
        QCOMPARE(w.lineDirectory->text(), projects + QStringLiteral("my_project/"));
        QCOMPARE(w.lineFileName->text(), QStringLiteral("my_project.vexa"));
        QCOMPARE(w.lineName->text(), QStringLiteral("My Project"));
        QVERIFY(w.buttonOk->isEnabled());
        w.lineName->setText(QStringLiteral("a\t  b"));
        // Each blank becomes "_", so the tab and two spaces in "a\t  b" give "a___b".
        QCOMPARE(w.lineFileName->text(), QStringLiteral("a___b.vexa"));
        // Clearing the name.
        w.lineName->clear();
        // With an empty name, the suggested folder is the projects folder followed by "/", and the
        // file name is just ".vexa".
        QCOMPARE(w.lineDirectory->text(), projects + QStringLiteral("/"));
        QCOMPARE(w.lineFileName->text(), QStringLiteral(".vexa"));
        QVERIFY(!w.buttonOk->isEnabled());
        // A lone blank counts.
        QTest::keyClick(w.lineName, Qt::Key_Space);
        // A single space counts as a name and enables OK.
        QVERIFY(w.buttonOk->isEnabled());
        // An empty file name disables OK, and a single space enables it again.
        w.lineFileName->clear();
        QVERIFY(!w.buttonOk->isEnabled());
        w.lineFileName->setText(QStringLiteral(" "));
        QVERIFY(w.buttonOk->isEnabled());

        // An edited folder stops following; the file name still follows.
        NewProjectWizard v(shell);
        v.show();
        QTest::keyClicks(v.lineName, QStringLiteral("ab"));
        // Backspace in the folder field edits it, which removes the trailing "/" and stops it
        // following the name.
        QTest::keyClick(v.lineDirectory, Qt::Key_Backspace);
        QTest::keyClicks(v.lineName, QStringLiteral("c"));
        // The folder stays "ab" without its separator, while the file name follows the new name
        // "abc".
        QCOMPARE(v.lineDirectory->text(), projects + QStringLiteral("ab"));
        QCOMPARE(v.lineFileName->text(), QStringLiteral("abc.vexa"));
        // An edited file name stops both.
        QTest::keyClicks(v.lineFileName, QStringLiteral("x"));
        QTest::keyClicks(v.lineName, QStringLiteral("d"));
        // Typing into the file name appends to it, which gives "abc.vexax", and from then on
        // neither field follows the name.
        QCOMPARE(v.lineFileName->text(), QStringLiteral("abc.vexax"));
        QCOMPARE(v.lineDirectory->text(), projects + QStringLiteral("ab"));

        // A chosen folder; a stored projects folder without its separator.
        Settings::write(QStringLiteral("/project/projectsDir"), path("store"));
        QDir().mkpath(path("store"));
        NewProjectWizard u(shell);
        u.show();
        QTest::keyClicks(u.lineName, QStringLiteral("N"));
        QCOMPARE(u.lineDirectory->text(), path("store") + QStringLiteral("/n/"));
        QString shownDir;
        // An empty list cancels the folder dialog but records where it opened.
        chooseFiles(QString(), {}, nullptr, &shownDir);
        QTest::mouseClick(u.selectDirectoryButton, Qt::LeftButton);
        // cleanPath removes trailing and doubled separators before the folder the dialog opened in
        // is compared.
        QCOMPARE(QDir::cleanPath(shownDir), path("store"));
        // This one-shot runner picks the "chosen" folder and accepts.
        Editors::setFileDialogRunner([this](QFileDialog& dlg) {
            Editors::setFileDialogRunner({});
            dlg.selectFile(path("chosen"));
            return true;
        });
        QDir().mkpath(path("chosen"));
        QTest::mouseClick(u.selectDirectoryButton, Qt::LeftButton);
        // The picked folder is shown without a trailing separator and no longer follows the name.
        QCOMPARE(u.lineDirectory->text(), path("chosen"));
        QTest::keyClicks(u.lineName, QStringLiteral("M"));
        QCOMPARE(u.lineDirectory->text(), path("chosen"));
        // The file name still follows: "N" then "M" gives "nm.vexa".
        QCOMPARE(u.lineFileName->text(), QStringLiteral("nm.vexa"));
    }

    void create_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("escaped");
        // escaped is how the name must appear in the written attribute.
        QTest::newRow("example") << "My Project" << QByteArray("My Project");
        // In the markup row, & becomes &amp;, < becomes &lt; and " becomes &quot;, while > and '
        // stay as they are.
        QTest::newRow("markup") << "A & <B> \"C\" 'd'"
                                << QByteArray("A &amp; &lt;B> &quot;C&quot; 'd'");
    }
    void create()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, escaped);
        const QString folder = path("new/proj/");
        Message::setDialogRunner([&](QDialog& d) {
            auto& w = static_cast<NewProjectWizard&>(d);
            w.show();
            w.lineName->setText(name);
            w.lineDirectory->setText(folder);
            w.lineFileName->setText(QStringLiteral("my.vexa"));
            w.textEditDescription->setPlainText(QStringLiteral("<b>Sample</b>"));
            // OK is clicked on the shown form, and its result goes back to the action.
            QTest::mouseClick(w.buttonOk, Qt::LeftButton);
            return w.result();
        });
        QSignalSpy loaded(project(), &Project::loaded);
        Boxes boxes;
        Actions::action(QStringLiteral("Project/create"))->trigger();
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        const QString file = path("new/proj/my.vexa");
        QCOMPARE(project()->filePath(), file);
        // Creating loads the new file, with exactly one loaded signal.
        QCOMPARE(loaded.count(), 1);
        // The file as creation leaves it: no "open" mark, no description yet.
        const QByteArray written = readFile(file);
        QCOMPARE(canonicalXml(written),
                 canonicalXml("<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" "
                              "name=\"" +
                              escaped + "\"/>\n</vexaproject>\n"));
        // Besides equal canonical XML, the raw bytes must start with this exact header.
        QVERIFY(written.startsWith("<!DOCTYPE vexaproject>\n<vexaproject>\n <project "));
        QCOMPARE(project()->attribute(QStringLiteral("name")), name);
        // The description is plain text and reaches the file with the next save.
        QVERIFY(project()->save());
        QCOMPARE(canonicalXml(readFile(file)),
                 canonicalXml("<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" "
                              "open=\"1\" name=\"" +
                              escaped +
                              "\">\n  <description>&lt;b>Sample"
                              "&lt;/b></description>\n </project>\n</vexaproject>\n"));
    }

    // A form feed pasted into the description, an ESC in the name: the form
    // says which field holds a character XML cannot hold and stays, that
    // field focused; once mended, the project is made and loads again.
    void wizardRefusesWhatAProjectCannotHold()
    {
        QStringList shown;
        QStringList focused;
        Message::setDialogRunner([&](QDialog& d) {
            auto& w = static_cast<NewProjectWizard&>(d);
            w.show();
            w.activateWindow();
            // If the window never becomes active, the dialog is rejected. The checks after the
            // action then fail on what is missing.
            if (!QTest::qWaitForWindowActive(&w))
                return int(QDialog::Rejected);
            w.lineName->setText(QStringLiteral("N"));
            w.lineDirectory->setText(path("new"));
            w.lineFileName->setText(QStringLiteral("n.vexa"));
            // Pasted as the user pastes: Ctrl+V to the window, in the field
            // that has the focus.
            w.textEditDescription->setFocus();
            QApplication::clipboard()->setText(QStringLiteral("one\x0ctwo"));
            // Ctrl+V is sent to the window, so the shortcut reaches the widget that has the focus,
            // the description.
            QTest::keyClick(w.windowHandle(), Qt::Key_V, Qt::ControlModifier);
            // The paste keeps the form feed, so the field really holds the character the form must
            // refuse.
            shown.append(w.textEditDescription->toPlainText());
            auto ok = [&] {
                QTest::mouseClick(w.buttonOk, Qt::LeftButton);
                // The focused widget's object name is recorded, or "closed" once the form is
                // hidden.
                focused.append(w.isVisible() && QApplication::focusWidget()
                                   ? QApplication::focusWidget()->objectName()
                                   : QStringLiteral("closed"));
            };
            // The first OK is refused for the description.
            ok();
            w.textEditDescription->setPlainText(QStringLiteral("one two"));
            // The description is mended and the name spoiled, and the focus is put on OK, so the
            // next refusal must move the focus to the name.
            w.lineName->setText(QStringLiteral("N\x1b"));
            w.buttonOk->setFocus();
            ok();
            w.lineName->setText(QStringLiteral("N"));
            // With both fields mended, the third OK makes the project.
            ok();
            return w.result();
        });
        Boxes boxes;
        Actions::action(QStringLiteral("Project/create"))->trigger();
        QCOMPARE(shown, QStringList("one\x0ctwo"));
        const QString refusal = QStringLiteral("\"%1\" holds a character that XML does not allow "
                                               "(%2) and cannot be stored in the project.");
        // One message per refusal, in order, each naming its field and its code point.
        QCOMPARE(boxes.texts, QStringList({refusal.arg("Description", "U+000C"),
                                           refusal.arg("Name", "U+001B")}));
        QCOMPARE(focused, QStringList({"textEditDescription", "lineName", "closed"}));
        const QString file = path("new/n.vexa");
        QCOMPARE(project()->filePath(), file);
        // The project is closed and loaded again from its file, which shows the file loads and
        // holds the mended description.
        QVERIFY(project()->close());
        boxes.texts.clear();
        project()->load(file);
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(project()->filePath(), file);
        QVERIFY(readFile(file).contains("<description>one two</description>"));
    }

    // A file of the new name is replaced only on Yes; No and the failures
    // leave the open project open.
    void createChecksBeforeClosing_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("message");
        // p/old.vexa exists, and the No answer keeps it.
        QTest::newRow("existing file, No") << "p"
                                           << "old.vexa"
                                           << "Replace it?";
        // old.vexa is a file, so a folder below it cannot be made.
        QTest::newRow("folder cannot be made") << "p/old.vexa/sub"
                                               << "n.vexa"
                                               << "Can't create directory: '%1/p/old.vexa/sub'";
        // The file name holds a folder that does not exist, so the file cannot be opened, and that
        // folder is not made.
        QTest::newRow("file cannot be opened")
            << "p"
            << "missing/n.vexa"
            << "Can't open file:\n'%1/p/missing/n.vexa' for writing.";
        // dir.vexa is a folder, yet the same replace question is asked, and No keeps it.
        QTest::newRow("a folder in the file's place") << "p"
                                                      << "dir.vexa"
                                                      << "Replace it?";
    }
    void createChecksBeforeClosing()
    {
        QFETCH(QString, directory);
        QFETCH(QString, fileName);
        QFETCH(QString, message);
        openProject("  <folder name=\"src\"/>\n");
        writeFile(path("p/old.vexa"), "precious bytes");
        QDir().mkpath(path("p/dir.vexa"));
        const QByteArray before = readFile(path("p/p.vexa"));
        Message::setDialogRunner([&](QDialog& d) {
            auto& w = static_cast<NewProjectWizard&>(d);
            w.lineName->setText(QStringLiteral("N"));
            w.lineDirectory->setText(path(directory));
            w.lineFileName->setText(fileName);
            return int(QDialog::Accepted);
        });
        Boxes boxes;
        // Every question shown during creation here gets No.
        boxes.answers = {QMessageBox::No};
        Actions::action(QStringLiteral("Project/create"))->trigger();
        QVERIFY(!boxes.texts.isEmpty());
        // Rows whose message holds a path get the temporary folder put in place of %1.
        if (message.contains(QLatin1String("%1")))
            message = message.arg(dir->path());
        QVERIFY2(boxes.texts.first().contains(message), qPrintable(boxes.texts.first()));
        QCOMPARE(project()->filePath(), path("p/p.vexa"));
        QCOMPARE(project()->folders(), QStringList({"/", "/src"}));
        QCOMPARE(readFile(path("p/old.vexa")), QByteArray("precious bytes"));
        // The open project's file is unchanged byte for byte, and the project is still open with
        // its folders.
        QCOMPARE(readFile(path("p/p.vexa")), before);
        QVERIFY(!QFileInfo::exists(path("p/missing")));
    }

    // A failed save stops creation: of the open project (its close keeps it
    // open by default), or of the new file (nothing is left of it).
    void createStopsAtAFailedSave()
    {
        openProject("  <folder name=\"src\"/>\n");
        auto answer = [this](QDialog& d) {
            auto& w = static_cast<NewProjectWizard&>(d);
            w.lineName->setText(QStringLiteral("N"));
            w.lineDirectory->setText(path("new"));
            w.lineFileName->setText(QStringLiteral("n.vexa"));
            w.textEditDescription->setPlainText(QStringLiteral("lost?"));
            return int(QDialog::Accepted);
        };
        // A folder now stands where the open project's file was, so saving it cannot succeed.
        QVERIFY(QFile::remove(path("p/p.vexa")));
        QVERIFY(QDir().mkdir(path("p/p.vexa")));
        Message::setDialogRunner(answer);
        {
            Boxes boxes;
            Actions::action(QStringLiteral("Project/create"))->trigger();
            // Two messages are shown, and the second says the project could not be saved.
            QCOMPARE(boxes.texts.size(), 2);
            QVERIFY(boxes.texts.at(1).contains(QStringLiteral("could not be saved")));
        }
        QCOMPARE(project()->filePath(), path("p/p.vexa"));
        QCOMPARE(project()->folders(), QStringList({"/", "/src"}));
        // Creation stopped before the new file was written.
        QVERIFY(!QFileInfo::exists(path("new/n.vexa")));

        // Closed without saving, then the new file cannot be written.
        QVERIFY(QDir().rmdir(path("p/p.vexa")));
        // With the folder gone the close succeeds, so no project is open when creation starts
        // again.
        QVERIFY(project()->close());
        // SIGXFSZ is ignored, so a write past the size limit fails with an error instead of ending
        // the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Only the soft limit is lowered, to 16 bytes, which is too small for a project file, so
        // writing it fails.
        small.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &small);
        QSignalSpy changed(project(), &Project::projectChanged);
        Boxes boxes;
        Actions::action(QStringLiteral("Project/create"))->trigger();
        // The old limit is restored right after the action, before any check could return early
        // and leave it in place.
        setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("Can't write file:")),
                 qPrintable(boxes.texts.first()));
        QVERIFY(!project()->hasProject());
        // The failure shows one "Can't write file:" message, leaves no project open, emits no
        // projectChanged and leaves no partial file.
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QFileInfo::exists(path("new/n.vexa")));
    }

    void cancelledCreationChangesNothing()
    {
        openProject("");
        // Rejecting the form must neither close the open project nor change its file path.
        Message::setDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
        QSignalSpy closed(project(), &Project::closed);
        Actions::action(QStringLiteral("Project/create"))->trigger();
        QCOMPARE(closed.count(), 0);
        QCOMPARE(project()->filePath(), path("p/p.vexa"));
    }

    // Yes replaces the file, also the open project's own, which is closed
    // (saved) first.
    void replacingAnExistingProjectFile()
    {
        openProject("  <folder name=\"src\"/>\n");
        Message::setDialogRunner([&](QDialog& d) {
            auto& w = static_cast<NewProjectWizard&>(d);
            w.lineName->setText(QStringLiteral("Fresh"));
            w.lineDirectory->setText(projectDir());
            w.lineFileName->setText(QStringLiteral("p.vexa"));
            return int(QDialog::Accepted);
        });
        Boxes boxes;
        // Yes answers the replace question for the open project's own file.
        boxes.answers = {QMessageBox::Yes};
        Actions::action(QStringLiteral("Project/create"))->trigger();
        // The only box is the question; the project is then made anew at the same path, named
        // "Fresh", with only its root folder.
        QCOMPARE(boxes.texts.size(), 1);
        QCOMPARE(project()->filePath(), path("p/p.vexa"));
        QCOMPARE(project()->attribute(QStringLiteral("name")), QStringLiteral("Fresh"));
        QCOMPARE(project()->folders(), QStringList("/"));
    }
};

// QTEST_MAIN makes the application and runs the private slots as test functions, calling init
// before and cleanup after each of them.
QTEST_MAIN(TestProjectAdd)
#include "tst_projectadd.moc"
