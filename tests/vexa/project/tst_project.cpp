// The project on the real main window: reading and writing project files,
// the lifecycle over restarts, names and paths of nodes, the tree's file
// commands and the recent projects page.

#include "../shellfixture.h"
#include "../testeditor.h"
#include "projecttest.h"
#include "vexa/actions.h"
#include "vexa/editors/editors.h"
#include "vexa/explorer/explorerpanel.h"
#include "vexa/filetype.h"
#include "vexa/project/project.h"
#include "vexa/project/projectfile.h"
#include "vexa/project/recentprojects.h"
#include "vexa/recentfiles.h"
#include "vexa/settings.h"
#include "vexa/shell.h"
#include "vexa/widgets/domlistview.h"
#include "vexa/widgets/widgetstack.h"

#include "factwait.h"
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <QStringEncoder>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexa;
using namespace projecttest;

namespace
{

// A small project file in the form the program writes it: a doctype, the vexaproject root, a
// project element of version 8.0 named Demo, and one folder src holding one file a.cpp. Written to
// p/p.vexa by default, its one file resolves to p/src/a.cpp below the temporary folder.
const QByteArray kValid = "<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" "
                          "name=\"Demo\">\n  <folder name=\"src\">\n   <cpp name=\"a.cpp\" "
                          "type=\"file\"/>\n  </folder>\n </project>\n</vexaproject>\n";

// The visible entries of a menu, a separator as "-".
QStringList menuTexts(QMenu* menu)
{
    // Hidden actions are skipped so the list matches what the user sees. Separators become "-" so
    // that expected lists show where the groups split. Texts keep their mnemonic ampersands, which
    // is why expected entries such as "&New" carry them.
    QStringList t;
    for (QAction* a : menu->actions())
        if (a->isVisible())
            t.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return t;
}

} // namespace

// Each test slot runs against a freshly built main window: init clears the settings, makes a new
// temporary folder and starts the shell, and cleanup resets the file dialog runner, quits if a
// window still stands and deletes the folder. Tests that quit and start again within themselves
// leave cleanup to end whatever window is left.
class TestProject : public QObject
{
    Q_OBJECT
private:
    // A QPointer turns null when quit() deletes the shell, so cleanup can tell whether a window is
    // still left to end and never deletes it twice.
    QPointer<Shell> shell;
    // Owned here: made in init and deleted in cleanup, so every file a test writes goes away with
    // it; path() puts all names below it.
    QTemporaryDir* dir = nullptr;

    // Fetched on every call rather than kept, so a test that quits and starts again reaches
    // whatever Project::self returns at that moment.
    Project* project() { return Project::self(); }
    DomListView* tree() { return project()->domView(); }
    // The name may hold subfolders, as "p/p.vexa" does; the result is the full path below the
    // temporary folder.
    QString path(const QString& name) const { return QDir(dir->path()).filePath(name); }
    // Writes the bytes and returns the full path. With the default name the project folder is
    // <tmp>/p, which openDialogLoadsTheChosenFile checks through dirPath.
    QString projectFile(const QByteArray& xml, const QString& name = QStringLiteral("p/p.vexa"))
    {
        // The path is taken first because both the write and the caller need it.
        const QString p = path(name);
        writeFile(p, xml);
        return p;
    }

    // What the entry function does between building the window and the event loop.
    void start()
    {
        // QVERIFY returns from start() on failure, and the calling slot then goes on without a
        // window; openShell fills the QPointer that cleanup and quit rely on.
        QVERIFY(shellfixture::openShell(shell, shellfixture::Titled | shellfixture::TestEditors |
                                                   shellfixture::Services | shellfixture::Shown));
    }
    // The window goes as the entry function ends.
    void quit()
    {
        // Editors are closed first and the result checked: a refusal fails the test here rather
        // than leaving a window that cannot go.
        QVERIFY(Editors::self()->closeAll());
        // Deleting the window nulls the QPointer, so cleanup sees that nothing is left to quit.
        delete shell;
    }
    void loadOk(const QString& file)
    {
        // The box catcher lives across the load, so any message the load shows is caught; on
        // failure the messages, joined by '|', become the failure text and tell which box
        // appeared.
        Boxes boxes;
        project()->load(file);
        // A load that shows no message may still leave no project, so both checks are needed.
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(QLatin1Char('|'))));
        QVERIFY(project()->hasProject());
    }

private Q_SLOTS:
    // Runs once before all slots, so that the settings the tests clear and read are the
    // application's own.
    void initTestCase() { shellfixture::useAppSettings(); }
    void init()
    {
        // Each slot starts from empty settings, so nothing carries over from the previous slot,
        // such as a reopened project or a saved recent selection.
        shellfixture::clearSettings(true);
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        // The window is built after the folder and settings are ready, in the same order the
        // program's entry function uses.
        start();
    }
    void cleanup()
    {
        // A runner that captures a slot's locals by reference must not outlive that slot, so it is
        // reset before anything else in cleanup can show a file dialog.
        Editors::setFileDialogRunner({});
        if (shell)
            quit();
        // Deleted after quit(), since closing the project may still write its file into this
        // folder.
        delete dir;
        dir = nullptr;
    }

    // ---------------------------------------------------------------- lifecycle

    void firstStart()
    {
        // The files explorer is in front, its tab button raised; the
        // project's page is the list of recent projects.
        QCOMPARE(shell->leftDock()->visibleWidget(), ExplorerPanel::self());
        // With no project loaded, raising the project page shows the list of recent projects, not
        // the tree.
        project()->makeVisible();
        QCOMPARE(shell->leftDock()->visibleWidget(), project()->recentPage());
        // The tab of the page in front shows its text label.
        auto* tab = qobject_cast<QToolButton*>(shell->leftDockTab()->widgetForAction(
            Actions::action(QStringLiteral("leftDock/project"))));
        // widgetForAction yields the button made for the action; the cast gives null if it is not
        // a tool button.
        QVERIFY(tab);
        QCOMPARE(tab->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(tab->text(), QStringLiteral("Project"));
        // Without a project, dirPath is null yet folders() still answers "/", and both file path
        // queries answer empty lists.
        QVERIFY(!project()->hasProject());
        QVERIFY(project()->dirPath().isNull());
        QCOMPARE(project()->folders(), QStringList("/"));
        QVERIFY(project()->filePaths(QString()).isEmpty());
        QVERIFY(project()->selectedFilePaths().isEmpty());
        // Save, close and the two add commands need a project, while open and create stay
        // available.
        QVERIFY(!Actions::action(QStringLiteral("Project/save"))->isEnabled());
        QVERIFY(!Actions::action(QStringLiteral("Project/close"))->isEnabled());
        QVERIFY(Actions::action(QStringLiteral("Project/open"))->isEnabled());
        QVERIFY(Actions::action(QStringLiteral("Project/create"))->isEnabled());
        QVERIFY(!Actions::action(QStringLiteral("Project/addfiles"))->isEnabled());
        QVERIFY(!Actions::action(QStringLiteral("Project/addfolder"))->isEnabled());
        // Every entry of the Project menu does something.
        QMenu* menu = nullptr;
        // The menu is found by its title with the mnemonic removed, so the check holds wherever
        // the '&' sits.
        for (QAction* a : shell->menuBar()->actions())
            if (a->text().remove(QLatin1Char('&')) == QLatin1String("Project"))
                menu = a->menu();
        QVERIFY(menu);
        // Ten visible entries in three groups; "Open &recent project" is counted even though no
        // project was ever opened.
        QCOMPARE(menuTexts(menu),
                 QStringList({"&New", "-", "&Open project", "Open &recent project", "&Save project",
                              "&Close project", "-", "Add f&iles", "-", "O&ptions"}));
        // Options is listed but, with no project, disabled.
        QVERIFY(!Actions::action(QStringLiteral("Project/options"))->isEnabled());
        // The open dialog starts in the home folder and is cancelled.
        QString shownDir;
        // Returning false acts as a cancelled dialog; the runner only records where the dialog
        // started.
        Editors::setFileDialogRunner([&shownDir](QFileDialog& dlg) {
            shownDir = dlg.directory().absolutePath();
            return false;
        });
        Actions::action(QStringLiteral("Project/open"))->trigger();
        // Init cleared the settings, and with none stored the chooser is expected to start in the
        // home folder.
        QCOMPARE(shownDir, QDir::homePath());
        QVERIFY(!project()->hasProject());
    }

    void openDialogLoadsTheChosenFile()
    {
        const QString file = projectFile(kValid);
        // Selecting the file and returning true acts as an accepted dialog.
        Editors::setFileDialogRunner([file](QFileDialog& dlg) {
            dlg.selectFile(file);
            return true;
        });
        // One loaded signal per load; the spy shows the open command loads once, not twice.
        QSignalSpy loaded(project(), &Project::loaded);
        Actions::action(QStringLiteral("Project/open"))->trigger();
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(project()->filePath(), file);
        // The project folder is the folder of the file: p/p.vexa gives <tmp>/p.
        QCOMPARE(project()->dirPath(), path("p"));
        QCOMPARE(shell->leftDock()->visibleWidget(), tree());
        QVERIFY(Actions::action(QStringLiteral("Project/save"))->isEnabled());
        // The top-level item shows the project element's name attribute.
        QCOMPARE(tree()->topLevelItem(0)->text(0), QStringLiteral("Demo"));
        // The loaded project goes to the front of the recent list, together with its name.
        QCOMPARE(RecentFiles::self()->recentProjects().value(0), file);
        QCOMPARE(RecentFiles::self()->recentProjectsNames().value(0), QStringLiteral("Demo"));
    }

    // Each row is a file's bytes, the message it must show and the name of the project loaded from
    // it.
    void loadTable_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The message keeps a literal %1 for the path, which loadTable fills with arg(file) once
        // the file exists.
        QTest::addColumn<QString>("message"); // %1: the path; empty: none
        QTest::addColumn<QString>("name");    // of the loaded project; null: not loaded
        // The reader's reason and its line follow.
        const auto notProject = [](const char* reason) {
            return QStringLiteral("File:\n'%1'\nis not Vexa project file (%2).")
                .arg(QStringLiteral("%1"), QLatin1String(reason));
        };
        // Shown when the XML parses but the root holds no project element.
        const QString wrong = QStringLiteral("XML file:\n'%1'\nhave wrong contents.");
        const QString newer =
            QStringLiteral("The project:\n'%1'\nwas created by higher version of Vexa.");
        // A row with a name and no message is an ordinary successful load.
        QTest::newRow("valid") << kValid << QString() << "Demo";
        QTest::newRow("empty") << QByteArray() << notProject("Premature end of document at line 1")
                               << QString();
        QTest::newRow("not XML") << QByteArray("<vexaproject>\n<project")
                                 << notProject("Premature end of document at line 2") << QString();
        // Both rows parse as XML but have no element below the root, hence the wrong contents
        // message.
        QTest::newRow("root only")
            << QByteArray("<!DOCTYPE vexaproject><vexaproject/>") << wrong << QString();
        QTest::newRow("root with text only")
            << QByteArray("<vexaproject>text</vexaproject>") << wrong << QString();
        // A comment before the root is no obstacle; the name C proves the file loaded.
        QTest::newRow("comment first")
            << QByteArray(
                   "<!-- saved by hand -->\n<vexaproject><project name=\"C\"/></vexaproject>")
            << QString() << "C";
        // A declaration before the doctype is accepted as well.
        QTest::newRow("XML declaration first")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE vexaproject>"
                          "<vexaproject><project name=\"D\"/></vexaproject>")
            << QString() << "D";
        // Neither the doctype nor the tag names are checked: the first element below whatever root
        // is taken as the project.
        QTest::newRow("other doctype and tags")
            << QByteArray("<!DOCTYPE other><root><thing name=\"Other\"/></root>") << QString()
            << "Other";
        // Text and a comment before the project element are skipped over.
        QTest::newRow("text before the project element")
            << QByteArray("<vexaproject>words<!-- c --><project name=\"T\"/></vexaproject>")
            << QString() << "T";
        // Each pair is a version attribute and whether the newer version message is expected. 9
        // and 9.0 are newer while 8.99 is not; empty, abc and nan are not; 1e999 counts as newer,
        // -1e999 does not. Every row still loads as V, so the message warns and does not refuse.
        const QList<QPair<const char*, bool>> versions = {
            {"8.0", false}, {"8.99", false}, {"", false},  {"abc", false},  {"nan", false},
            {"9", true},    {"9.0", true},   {"12", true}, {"1e999", true}, {"-1e999", false}};
        // The row name carries the version, so a failure says which one.
        for (const auto& v : versions)
            QTest::newRow(qPrintable(QStringLiteral("version %1").arg(QLatin1String(v.first))))
                << QByteArray("<vexaproject><project name=\"V\" version=\"") + v.first +
                       "\"/></vexaproject>"
                << (v.second ? newer : QString()) << "V";
        // Entity l0 holds three characters and each following level refers ten times to the one
        // before, so l9 would expand to 3 × 10^9 characters; the reader refuses it at its
        // expansion limit.
        QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE b [<!ENTITY l0 \"lol\">";
        // Levels 1 to 9 are built here, each a definition of ten references to the previous level.
        for (int i = 1; i < 10; ++i) {
            bomb += "<!ENTITY l" + QByteArray::number(i) + " \"";
            for (int j = 0; j < 10; ++j)
                bomb += "&l" + QByteArray::number(i - 1) + ';';
            bomb += "\">";
        }
        // The only use is the name attribute, so the expansion is reached as soon as the project
        // element is read.
        bomb += "]><b><project name=\"&l9;\"/></b>";
        QTest::newRow("entity bomb")
            << bomb
            << notProject(
                   "Entity expands to more characters than the entity expansion limit at line 1")
            << QString();
        // 300 folders below r and project are 302 levels, more than the 256 the message names.
        QTest::newRow("nested too deep")
            << QByteArray("<r><project name=\"N\">") +
                   QByteArray("<folder name=\"f\">").repeated(300) +
                   QByteArray("</folder>").repeated(300) + "</project></r>"
            << notProject("elements nested deeper than 256 levels at line 1") << QString();
        QTest::newRow("character reference to U+0001")
            << QByteArray("<r>\n<project name=\"&#1;\"/></r>")
            << notProject("Invalid character reference at line 2") << QString();
        // XML holds these characters in no form: a file that has one is
        // refused, not opened to be saved as a file that no longer loads.
        const QString badCharacter = QStringLiteral(
            "File:\n'%1'\nholds a character that XML does not allow (%2) and is not loaded.");
        // The literal holds NUL bytes, so its length is given; without it the QByteArray would end
        // at the first NUL.
        QTest::newRow("NUL in an attribute")
            << QByteArray("<r><project name=\"&e\0\0xt;\"/></r>", 32)
            << badCharacter.arg("%1", "U+0000 at line 1") << QString();
        // The XML reader stops at one as it is without naming it.
        QTest::newRow("U+0001 in an attribute, line 2")
            << QByteArray("<r>\n<project name=\"a\x01z\"/></r>")
            << badCharacter.arg("%1", "U+0001 at line 2") << QString();
        QTest::newRow("form feed in the text, line 4")
            << projectXml("  <description>a\x0c</description>\n")
            << badCharacter.arg("%1", "U+000C at line 4") << QString();
        // The row's noncharacter is given as its UTF-8 bytes.
        QTest::newRow("U+FFFF in an attribute")
            << QByteArray("<r><project name=\"\xef\xbf\xbf\"/></r>")
            << badCharacter.arg("%1", "U+FFFF at line 1") << QString();
        // The literal is split after \x08 because a hex escape takes every hex digit that follows,
        // and 'a' is one.
        QTest::newRow("processing instruction with an invalid target")
            << QByteArray("<r><project name=\"I\"/><?da\x08"
                          "a?></r>")
            << badCharacter.arg("%1", "U+0008 at line 1") << QString();
        // The control byte sits in the name of an entity that is never defined; it is still found
        // and named.
        QTest::newRow("control character in an unknown entity of an attribute")
            << QByteArray("<!DOCTYPE x SYSTEM \"c/passwd\"><r><project name=\"&ex\x18t;\"/></r>")
            << badCharacter.arg("%1", "U+0018 at line 1") << QString();
        QTest::newRow("U+FFFE in an unknown entity of the text, line 3")
            << QByteArray("<!DOCTYPE x SYSTEM \"s\">\n<r>\n<project name=\"F\">&q\xef\xbf\xbe;"
                          "</project></r>")
            << badCharacter.arg("%1", "U+FFFE at line 3") << QString();
        // Processing instructions before the root, below it and inside the project element do not
        // prevent the load.
        QTest::newRow("processing instructions")
            << QByteArray("<?style a?><r><?x-y z?><project name=\"J\"><?p?></project></r>")
            << QString() << "J";
        // 200 folders below r and project stay within the cap of 256 and load.
        QTest::newRow("nested deep but within the cap")
            << QByteArray("<r><project name=\"M\">") +
                   QByteArray("<folder name=\"f\">").repeated(200) +
                   QByteArray("</folder>").repeated(200) + "</project></r>"
            << QString() << "M";
    }
    // A project is loaded first from open/open.vexa, so every row also shows what happens to a
    // project that is already open when another file is loaded.
    void loadTable()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFETCH(QString, name);
        // The open project and the new file live in different folders, so each has its own project
        // folder.
        const QString open = projectFile(kValid, QStringLiteral("open/open.vexa"));
        loadOk(open);
        const QString file = projectFile(content, QStringLiteral("new/new.vexa"));
        QSignalSpy closed(project(), &Project::closed);
        Boxes boxes;
        project()->load(file);
        // Rows without a message expect no box at all; the others expect exactly one, with the
        // path filled in.
        QCOMPARE(boxes.texts, message.isEmpty() ? QStringList() : QStringList(message.arg(file)));
        // A null name marks a refused file.
        if (name.isNull()) {
            // A bad file leaves the open project as it was.
            QCOMPARE(project()->filePath(), open);
            // A refused file does not close the open project, not even for a moment.
            QCOMPARE(closed.count(), 0);
            QCOMPARE(tree()->topLevelItem(0)->text(0), QStringLiteral("Demo"));
            // The open project still resolves its one file below its own folder.
            QCOMPARE(project()->filePaths(QString()), QStringList(path("open/src/a.cpp")));
        } else {
            // A good load closes the previous project once before it reads the new one.
            QCOMPARE(closed.count(), 1);
            QCOMPARE(project()->filePath(), file);
            QCOMPARE(project()->attribute(QStringLiteral("name")), name);
            QCOMPARE(tree()->topLevelItem(0)->text(0), name);
            // The project element never is a null one that swallows writes.
            project()->setAttribute(QStringLiteral("runScript"), QStringLiteral("./run"));
            QCOMPARE(project()->attribute(QStringLiteral("runScript")), QStringLiteral("./run"));
        }
    }

    // Three kinds of path that exist or not but cannot be read as a file.
    void fileThatCannotBeReadKeepsTheProject_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "nothing/here.vexa";
        QTest::newRow("a folder") << "folder.vexa";
        // Opened for reading it would wait for a writer for ever.
        QTest::newRow("a FIFO") << "fifo.vexa";
    }
    // All three are made for every row; the row only picks which one is loaded.
    void fileThatCannotBeReadKeepsTheProject()
    {
        QFETCH(QString, name);
        QDir(dir->path()).mkdir(QStringLiteral("folder.vexa"));
        QDir(dir->path()).mkdir(QStringLiteral("nothing"));
        // mkfifo returns 0 on success; mode 0600 lets the owner read and write.
        QCOMPARE(::mkfifo(QFile::encodeName(path("fifo.vexa")).constData(), 0600), 0);
        const QString open = projectFile(kValid);
        loadOk(open);
        Boxes boxes;
        // Each kind gives the same message, and the open project stays.
        project()->load(path(name));
        QCOMPARE(boxes.texts,
                 QStringList(QStringLiteral("Can't open project file:\n'%1'").arg(path(name))));
        QCOMPARE(project()->filePath(), open);
        // The chooser starts where the failed file was.
        QString shownDir;
        Editors::setFileDialogRunner([&shownDir](QFileDialog& dlg) {
            shownDir = dlg.directory().absolutePath();
            return false;
        });
        // load() without a path asks for a file with the chooser.
        project()->load();
        QCOMPARE(shownDir, QFileInfo(path(name)).absolutePath());
    }

    // The input mixes open marks, temp elements and content the program does not know; after a
    // save, the marks and temp elements are gone and all the rest is kept in order.
    void roundTripKeepsContentAndStripsMarks()
    {
        const QByteArray in =
            projectXml("  <description>Sample &amp; more</description>\n"
                       "  <folder name=\"src\" open=\"1\" custom=\"kept\">\n"
                       "   <cpp name=\"a.cpp\" type=\"file\" open=\"0\"/>\n"
                       "   <extra type=\"temp\"><cpp name=\"gone.cpp\" type=\"file\"/></extra>\n"
                       "   <folder name=\"deep\"><folder name=\"deeper\">"
                       "<text name=\"t.txt\" type=\"temp\"/><text name=\"k.txt\" type=\"file\"/>"
                       "</folder></folder>\n"
                       "  </folder>\n"
                       "  <unknown what=\"x\">text<![CDATA[raw]]><!-- note --></unknown>\n",
                       "name=\"P\" type=\"temp\" other=\"1\"");
        // The project element's own type="temp" is kept, as the expected file below shows: only
        // descendants with that type are dropped.
        const QString file = projectFile(in);
        loadOk(file);
        // Loading sets open="1" on the project element; it appears in the saved file at the end of
        // the element's attributes.
        QCOMPARE(project()->attribute(QStringLiteral("open")), QStringLiteral("1"));
        // A value with quotes, '<', '&' and '>' checks escaping: the expected file has &quot;,
        // &lt; and &amp;, while '>' stays as it is.
        project()->setAttribute(QStringLiteral("makeScript"), QStringLiteral("make \"all\" <&>"));
        // Exactly one saved signal is expected from one save.
        QSignalSpy saved(project(), &Project::saved);
        Boxes boxes;
        QVERIFY(project()->save());
        QCOMPARE(saved.count(), 1);
        // Compared with the input, open is gone from the folder and the file, the temp element
        // with its child is gone, and so is the temp file deep down, while custom, the CDATA and
        // the comment stay.
        const QByteArray expected =
            "<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" name=\"P\" "
            "type=\"temp\" other=\"1\" open=\"1\" makeScript=\"make &quot;all&quot; &lt;&amp;>\">\n"
            "  <description>Sample &amp; more</description>\n"
            "  <folder name=\"src\" custom=\"kept\">\n"
            "   <cpp name=\"a.cpp\" type=\"file\"/>\n"
            "   <folder name=\"deep\"><folder name=\"deeper\"><text name=\"k.txt\" type=\"file\"/>"
            "</folder></folder>\n"
            "  </folder>\n"
            "  <unknown what=\"x\">text<![CDATA[raw]]><!-- note --></unknown>\n"
            " </project>\n</vexaproject>\n";
        // Both sides pass through canonicalXml before they are compared.
        QCOMPARE(canonicalXml(readFile(file)), canonicalXml(expected));
        // The written text is the document's own form: a doctype, no declaration.
        QVERIFY(readFile(file).startsWith("<!DOCTYPE vexaproject>\n<vexaproject>\n <project"));
        // The tree lost the removed element's item.
        QVERIFY(!itemOf(tree(), QStringLiteral("/src/extra")));

        // A save elsewhere leaves the project bound to its own file.
        QVERIFY(project()->save(path("copy.vexa")));
        // The project stays bound to the file it was loaded from.
        QCOMPARE(project()->filePath(), file);
        QCOMPARE(canonicalXml(readFile(path("copy.vexa"))), canonicalXml(expected));
        // Neither save showed a box.
        QVERIFY(boxes.texts.isEmpty());
    }

    // Loading the open project again closes it first, and that close writes the change the second
    // load then reads back.
    void reloadingTheOpenProjectReadsWhatItsCloseWrote()
    {
        const QString file = projectFile(kValid);
        loadOk(file);
        // Set in memory only; no save is called before the second load.
        project()->setAttribute(QStringLiteral("runScript"), QStringLiteral("go"));
        loadOk(file);
        QCOMPARE(project()->attribute(QStringLiteral("runScript")), QStringLiteral("go"));
    }

    // Three kinds of failed save: a folder at the target, a file size limit and a folder where the
    // project's own file was. None changes the file on disk, and a failed save makes close, load
    // and exit ask before dropping the project.
    void saveFailureKeepsTheOldFileAndAsksAtClose()
    {
        const QString file = projectFile(kValid);
        loadOk(file);
        const QByteArray before = readFile(file);
        QSignalSpy saved(project(), &Project::saved);
        QSignalSpy closed(project(), &Project::closed);

        // A folder where the file should go.
        {
            Boxes boxes;
            // A folder at the target path cannot be opened for writing.
            QVERIFY(QDir().mkdir(path("taken.vexa")));
            QVERIFY(!project()->save(path("taken.vexa")));
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY(boxes.texts.first().startsWith(
                QStringLiteral("Can't open file:\n'%1' for writing.").arg(path("taken.vexa"))));
            // The folder in the way is left as it was.
            QVERIFY(QFileInfo(path("taken.vexa")).isDir());
        }

        // Writes that stop at a file size limit: the old file stays whole.
        project()->setAttribute(QStringLiteral("big"), QString(200000, QLatin1Char('x')));
        {
            // The default action of SIGXFSZ ends the process; ignored, a write past the limit
            // fails with an error the save can report.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit old;
            // The old limit is kept so it can be put back.
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = 4096;
            // Only the soft limit is lowered, so the old value can be restored.
            setrlimit(RLIMIT_FSIZE, &small);
            Boxes boxes;
            const bool ok = project()->save();
            // Restored straight after the save, before any QVERIFY that could return early and
            // leave later tests under the limit.
            setrlimit(RLIMIT_FSIZE, &old);
            QVERIFY(!ok);
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY(boxes.texts.first().startsWith(
                QStringLiteral("Can't write file:\n'%1'").arg(file)));
        }
        // A save that failed midway leaves the previous file byte for byte.
        QCOMPARE(readFile(file), before);
        QCOMPARE(saved.count(), 0);
        QVERIFY(project()->hasProject());

        // The file's own place taken by a folder: closing asks, Cancel keeps all.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
        {
            Boxes boxes;
            // Ok acknowledges the failure message and Cancel answers the question that follows.
            boxes.answers = {QMessageBox::Ok, QMessageBox::Cancel};
            // Close reports that the project stays open.
            QVERIFY(!project()->close());
            QCOMPARE(boxes.texts.size(), 2);
            QCOMPARE(boxes.texts.at(1),
                     QStringLiteral("The project file:\n'%1'\ncould not be saved.\nClose the "
                                    "project without saving?")
                         .arg(file));
        }
        QVERIFY(project()->hasProject());
        QCOMPARE(closed.count(), 0);
        // Nothing was dropped: the large attribute is still in memory.
        QCOMPARE(project()->attribute(QStringLiteral("big")).size(), 200000);
        // The tree stays in front while the project stays open.
        QCOMPARE(shell->leftDock()->visibleWidget(), tree());
        // Loading another project asks the same; the default keeps this one.
        {
            Boxes boxes;
            // With no answers given, the default keeps this project, so the other file is not
            // loaded.
            project()->load(projectFile(kValid, QStringLiteral("other/o.vexa")));
            QCOMPARE(boxes.texts.size(), 2);
            QCOMPARE(project()->filePath(), file);
        }
        // Leaving the program asks too, and Cancel stays.
        {
            Boxes boxes;
            boxes.answers = {QMessageBox::Ok, QMessageBox::Cancel};
            // Exit asks the same two things, and Cancel keeps both the program and the project.
            shell->exit();
            QCOMPARE(boxes.texts.size(), 2);
            QVERIFY(project()->hasProject());
        }
        // Yes closes without saving.
        {
            Boxes boxes;
            // Yes to the question closes the project without writing anything.
            boxes.answers = {QMessageBox::Ok, QMessageBox::Yes};
            QVERIFY(project()->close());
            QVERIFY(!project()->hasProject());
            QCOMPARE(closed.count(), 1);
            // Once closed, the recent projects page comes to the front.
            QCOMPARE(shell->leftDock()->visibleWidget(), project()->recentPage());
        }
        // The folder standing in the file's place was never touched.
        QVERIFY(QFileInfo(file).isDir());
    }

    // A 1 MiB tmpfs is filled to the last block, so the save runs out of space, not out of a size
    // limit.
    void saveOnAFullDisk()
    {
        const QString mnt = path("tmpfs");
        QDir().mkpath(mnt);
        // Mounting needs rights most environments lack, so the test skips rather than fails.
        if (QProcess::execute(QStringLiteral("mount"),
                              {"-t", "tmpfs", "-o", "size=1m", "tmpfs", mnt}) != 0)
            QSKIP("mount of a tmpfs is not allowed here");
        // The destructor unmounts on every way out of the slot, including a failed QVERIFY.
        struct Unmount {
            QString at;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {at}); }
        } unmount{mnt};
        // The project file lives on the small tmpfs.
        const QString file = projectFile(kValid, QStringLiteral("tmpfs/p.vexa"));
        loadOk(file);
        const QByteArray before = readFile(file);
        {
            // Fill the disk to the brim.
            QFile filler(mnt + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            // Writes go on until one falls short or a flush fails, which means the disk is full.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        // The project now needs more space than is left.
        project()->setAttribute(QStringLiteral("big"), QString(300000, QLatin1Char('x')));
        QSignalSpy saved(project(), &Project::saved);
        {
            Boxes boxes;
            QVERIFY(!project()->save());
            QCOMPARE(boxes.texts.size(), 1);
        }
        // The full disk must not cost the old file its content.
        QCOMPARE(readFile(file), before);
        QCOMPARE(saved.count(), 0);
        QVERIFY(project()->hasProject());
        {
            Boxes boxes;
            // Closed here with Yes, so nothing tries to save again once the tmpfs is unmounted at
            // the end of the slot.
            boxes.answers = {QMessageBox::Ok, QMessageBox::Yes};
            QVERIFY(project()->close());
        }
    }

    // A name or text that reached the document past every dialog, with a
    // character XML cannot hold, is written as it is by the XML writer: the
    // save is refused, and the file on disk stays as it was, rather than
    // being replaced by one that never loads again.
    void saveRefusesWhatWouldNotLoad_data()
    {
        // Only one of attribute and description is set in a row; a null one is left out.
        QTest::addColumn<QString>("attribute");   // of the project element
        QTest::addColumn<QString>("description"); // a text element
        // The message is checked by its start, since it goes on with a line number.
        QTest::addColumn<QString>("reason");      // what the message says, its start
        const QString character =
            QStringLiteral("a character that XML does not allow: %1 at line ");
        // The literal is split because "\x01b" would be read as one hex escape, 'b' being a hex
        // digit.
        QTest::newRow("U+0001 in a name") << "a\x01"
                                             "b.txt"
                                          << QString() << character.arg("U+0001");
        // '[' is no hex digit, so this literal needs no split.
        QTest::newRow("ESC in a name") << "\x1b[1m" << QString() << character.arg("U+001B");
        // A single U+FFFE character built from its code point.
        QTest::newRow("U+FFFE in a name")
            << QString(QChar(0xfffe)) << QString() << character.arg("U+FFFE");
        QTest::newRow("form feed in the description")
            << QString() << "one\x0ctwo" << character.arg("U+000C");
        // The attribute alone is maxSize characters, so the file would pass the bound the reader
        // accepts.
        QTest::newRow("larger than a project file may be")
            << QString(int(ProjectFile::maxSize), QLatin1Char('x')) << QString()
            << QStringLiteral("larger than the 8 MiB a project file may be");
    }
    // The bad value goes into the loaded document directly, bypassing every dialog that checks
    // names.
    void saveRefusesWhatWouldNotLoad()
    {
        QFETCH(QString, attribute);
        QFETCH(QString, description);
        QFETCH(QString, reason);
        const QString file = projectFile(kValid);
        loadOk(file);
        // Kept to prove that the refused save does not touch the file.
        const QByteArray before = readFile(file);
        // A null attribute leaves runScript unset.
        if (!attribute.isNull())
            project()->setAttribute(QStringLiteral("runScript"), attribute);
        // The element is made in every row but added below the project element only when the row
        // has a description.
        QDomElement text = project()->domDocument().createElement(QStringLiteral("description"));
        if (!description.isNull()) {
            text.appendChild(project()->domDocument().createTextNode(description));
            project()->rootNode().appendChild(text);
        }
        QSignalSpy saved(project(), &Project::saved);
        {
            Boxes boxes;
            // The save is refused up front and reports it in a single box.
            QVERIFY(!project()->save());
            QCOMPARE(boxes.texts.size(), 1);
            QVERIFY2(boxes.texts.first().startsWith(
                         QStringLiteral("The project file:\n'%1'\nis not saved: it would not "
                                        "load again (%2")
                             .arg(file, reason)),
                     qPrintable(boxes.texts.first()));
            // The message ends by saying the old file stays.
            QVERIFY(boxes.texts.first().endsWith(QStringLiteral("The old file is kept.")));
        }
        // Nothing was written, not even part of the file.
        QCOMPARE(readFile(file), before);
        QCOMPARE(saved.count(), 0);
        // Closing asks, as for any failed save; the default keeps it open.
        {
            Boxes boxes;
            // With no answers, both boxes get their default, and the default keeps the project
            // open.
            QVERIFY(!project()->close());
            QCOMPARE(boxes.texts.size(), 2);
            QVERIFY(project()->hasProject());
        }
        // Once mended it saves and loads again.
        project()->setAttribute(QStringLiteral("runScript"), QStringLiteral("./run"));
        text.parentNode().removeChild(text);
        // Once mended, the same project saves, closes and loads again with the value it was given.
        QVERIFY(project()->save());
        QVERIFY(project()->close());
        loadOk(file);
        QCOMPARE(project()->attribute(QStringLiteral("runScript")), QStringLiteral("./run"));
    }

    // A file removed behind the program's back is written again at close, without any question.
    void projectFileRemovedWhileOpenIsWrittenAgain()
    {
        const QString file = projectFile(kValid);
        loadOk(file);
        QVERIFY(QFile::remove(file));
        Boxes boxes;
        QVERIFY(project()->close());
        QVERIFY(boxes.texts.isEmpty());
        // The written file is the original with open="1" added on the project element.
        QByteArray expected = kValid;
        expected.replace("name=\"Demo\"", "name=\"Demo\" open=\"1\"");
        QCOMPARE(canonicalXml(readFile(file)), canonicalXml(expected));
    }

    // Another program writes the file while it is open: close, exit and save each ask whether to
    // overwrite it, and the answer decides whose file remains.
    void projectFileChangedByAnotherProgram()
    {
        const QString file = projectFile(kValid);
        const QByteArray theirs = projectXml("  <text name=\"theirs.txt\" type=\"file\"/>\n");
        // Closing asks; the default keeps the other program's file, and the
        // project closes all the same.
        loadOk(file);
        // Overwritten after the load, so the program sees a change it did not make.
        writeFile(file, theirs);
        {
            Boxes boxes;
            QSignalSpy closed(project(), &Project::closed);
            // The question is asked, its default keeps their file, and close still succeeds.
            QVERIFY(project()->close());
            QCOMPARE(boxes.texts,
                     QStringList(QStringLiteral("The project file:\n'%1'\nhas been changed by "
                                                "another program since it was loaded.\n"
                                                "Overwrite it with the open project?")
                                     .arg(file)));
            QCOMPARE(closed.count(), 1);
        }
        // Their content survives the close.
        QCOMPARE(readFile(file), theirs);

        // The way out asks the same, and nothing writes the file afterwards;
        // the project comes back at the next start, as the other program left it.
        loadOk(file);
        // A save first makes the file the program's own again, so the write that follows is the
        // only foreign change.
        QVERIFY(project()->save());
        writeFile(file, kValid);
        {
            Boxes boxes;
            // saveAtExit asks once, returns true, and with the default writes nothing.
            QVERIFY(Project::saveAtExit());
            QCOMPARE(boxes.texts.size(), 1);
        }
        // Nothing after the question writes the file: it is still the one written behind the
        // program's back.
        quit();
        QCOMPARE(readFile(file), kValid);
        // The next start reopens the project from the file as the other program left it.
        start();
        QCOMPARE(project()->filePath(), file);
        QCOMPARE(project()->attribute(QStringLiteral("name")), QStringLiteral("Demo"));

        // Yes writes the open project over it, and then no question is
        // left: the file is as the program wrote it.
        project()->setAttribute(QStringLiteral("runScript"), QStringLiteral("mine"));
        // A change in memory and a change on disk, then a save answered Yes.
        writeFile(file, theirs);
        {
            Boxes boxes;
            boxes.answers = {QMessageBox::Yes};
            QVERIFY(project()->save());
            QCOMPARE(boxes.texts.size(), 1);
        }
        // The program's own value is in the file, so the save overwrote theirs.
        QVERIFY(readFile(file).contains("runScript=\"mine\""));
        {
            Boxes boxes;
            // After the program's own write, the file counts as unchanged and close asks nothing.
            QVERIFY(project()->close());
            QVERIFY(boxes.texts.isEmpty());
        }
    }

    // A second hard link to the project file must still show the saved content, which tells that
    // the save wrote through both names.
    void saveKeepsHardLinks()
    {
        const QString file = projectFile(kValid);
        const QString alias = path("elsewhere.vexa");
        // link() returns 0 on success; both names then share one file.
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(alias).constData()) ==
                0);
        loadOk(file);
        project()->setAttribute(QStringLiteral("makeScript"), QStringLiteral("make"));
        QVERIFY(project()->save());
        // The change reached the other name.
        QVERIFY(readFile(alias).contains("makeScript=\"make\""));
        QCOMPARE(readFile(alias), readFile(file));
        // The program's own write is no change by another program.
        Boxes boxes;
        // Its own write is not taken for a change by another program.
        QVERIFY(project()->close());
        QVERIFY(boxes.texts.isEmpty());
        // The second name still exists and still matches.
        QVERIFY(QFileInfo(alias).exists() && readFile(alias) == readFile(file));
    }

    // A file that declares another encoding than UTF-8 keeps every name over
    // any number of saves and loads.
    void declaredEncodingsRoundTrip_data()
    {
        // Each row pairs an encoding name, used both in the declaration and by the encoder, with a
        // name made of characters from that encoding.
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("name");
        QTest::newRow("ISO-8859-2")
            << "ISO-8859-2" << QStringLiteral(u"Za\u017C\u00F3\u0142\u0107");
        QTest::newRow("ISO-8859-1") << "ISO-8859-1" << QStringLiteral(u"S\u00E4tze \u00E0 \u00FF");
        QTest::newRow("windows-1250") << "windows-1250" << QStringLiteral(u"\u0160\u0161\u017E");
        // UTF-16 needs its byte order mark, which the WriteBom flag on the encoder supplies.
        QTest::newRow("UTF-16") << "UTF-16" << QStringLiteral(u"\u65E5\u672C \u0105");
    }
    void declaredEncodingsRoundTrip()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, name);
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\n"
                                           "<!DOCTYPE vexaproject>\n<vexaproject>\n"
                                           " <project version=\"8.0\" name=\"%2\">\n"
                                           "  <folder name=\"%2\"><text name=\"%2.txt\" "
                                           "type=\"file\"/></folder>\n"
                                           " </project>\n</vexaproject>\n")
                                .arg(encoding, name);
        // The file is written in the encoding its own declaration names.
        QStringEncoder encoder(encoding.toLatin1().constData(), QStringEncoder::Flag::WriteBom);
        QVERIFY(encoder.isValid());
        const QByteArray bytes = encoder(xml);
        // An error would mean a character the encoding cannot hold, and the row would test
        // nothing.
        QVERIFY(!encoder.hasError());
        const QString file = projectFile(bytes);
        // Three rounds: each close writes the file and each load must read back the same names.
        for (int round = 0; round < 3; ++round) {
            loadOk(file);
            QCOMPARE(project()->attribute(QStringLiteral("name")), name);
            // The name is checked in a folder name and in a file name as well as in the project
            // attribute.
            QCOMPARE(project()->localNames(), QStringList("/" + name + "/" + name + ".txt"));
            QVERIFY(project()->close());
        }
    }

    // Closing by the action empties the tree, hides the project's data and raises the recent page
    // with the focus on it.
    void closeEmptiesAndRaisesTheRecentPage()
    {
        loadOk(projectFile(kValid));
        QSignalSpy changed(project(), &Project::projectChanged);
        QSignalSpy closed(project(), &Project::closed);
        QSignalSpy enabled(project(), &Project::enabled);
        QStringList order;
        // Lambdas record the order of the two signals: projectChanged comes before closed.
        connect(project(), &Project::projectChanged, this, [&order] { order << "changed"; });
        connect(project(), &Project::closed, this, [&order] { order << "closed"; });
        // The window must be active for the focus check below to mean anything.
        QApplication::setActiveWindow(shell);
        Actions::action(QStringLiteral("Project/close"))->trigger();
        QCOMPARE(order, QStringList({"changed", "closed"}));
        // enabled is sent once, with false.
        QCOMPARE(enabled.count(), 1);
        QCOMPARE(enabled.first().first().toBool(), false);
        QCOMPARE(tree()->topLevelItemCount(), 0);
        QCOMPARE(shell->leftDock()->visibleWidget(), project()->recentPage());
        // The focus moves with the event loop, so the value is waited for rather than read at
        // once.
        VEXA_TRY_COMPARE(QApplication::focusWidget(), project()->recentPage());
        // Nothing of the closed project answers any more.
        QVERIFY(project()->attribute(QStringLiteral("name")).isNull());
        QVERIFY(project()->localName2node(QStringLiteral("/src")).isNull());
        QVERIFY(!Actions::action(QStringLiteral("Project/save"))->isEnabled());
    }

    // An exit with a project open writes its file and stores it in the settings, so the next start
    // reopens it; after a close the next start opens nothing.
    void exitSavesAndTheNextStartReopens()
    {
        const QString file = projectFile(kValid);
        loadOk(file);
        project()->setAttribute(QStringLiteral("makeScript"), QStringLiteral("make"));
        // The src folder is expanded so the test can show that the state does not come back.
        tree()->topLevelItem(0)->child(0)->setExpanded(true);
        // The orderly way out writes the file while the window stands.
        QVERIFY(Project::saveAtExit());
        QVERIFY(readFile(file).contains("makeScript=\"make\""));
        quit();
        // The open project and the folder last loaded from are stored.
        QCOMPARE(Settings::read(QStringLiteral("/project/openedProject")), file);
        QCOMPARE(Settings::read(QStringLiteral("/project/lastLoadDir")), path("p"));
        // Neither open="0" nor an open mark on the folder reaches the file.
        QVERIFY(!readFile(file).contains("open=\"0\"") &&
                !readFile(file).contains("<folder name=\"src\" open"));

        // The new start reopens the project from the settings.
        start();
        QCOMPARE(project()->filePath(), file);
        QCOMPARE(project()->attribute(QStringLiteral("makeScript")), QStringLiteral("make"));
        QCOMPARE(shell->leftDock()->visibleWidget(), tree());
        // Folders come back closed.
        QVERIFY(!tree()->topLevelItem(0)->child(0)->isExpanded());
        QVERIFY(tree()->topLevelItem(0)->isExpanded());
        QVERIFY(project()->close());
        quit();
        // The default "x" would be returned if the key were missing, so the key is there and
        // empty.
        QCOMPARE(Settings::read(QStringLiteral("/project/openedProject"), QStringLiteral("x")),
                 QString());
        start();
        // Nothing was reopened.
        QVERIFY(!project()->hasProject());
    }

    // Opening a project file as any file loads it as the project rather than in an editor.
    void projectFileFromTheRegistryLoads()
    {
        const QString file = projectFile(kValid);
        // Routed through the file type registry, as an opened file of any kind is.
        FileTypeManager::openFile(file);
        QCOMPARE(project()->filePath(), file);
        for (Editor* e : Editors::self()->editors())
            QVERIFY(e->filename() != file);
    }

    // ---------------------------------------------------------------- names and paths

    void namesAndPaths_data()
    {
        // Each row names one query of Project, its argument and the expected answers.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("argument");
        // "@" in expected values and arguments stands for the project folder and is replaced once
        // it is known.
        QTest::addColumn<QStringList>("expected"); // relative to the project folder: "@/..."
        // Local names begin at "/" for the project element.
        QTest::newRow("node of /") << "node"
                                   << "/" << QStringList("/");
        // An empty name is the project element too.
        QTest::newRow("node of empty") << "node"
                                       << "" << QStringList("/");
        QTest::newRow("node of src") << "node"
                                     << "src" << QStringList("/src");
        QTest::newRow("node of /src/") << "node"
                                       << "/src/" << QStringList("/src");
        // Doubled slashes collapse: //src//a.c is /src/a.c.
        QTest::newRow("node of //src//a.c") << "node"
                                            << "//src//a.c" << QStringList("/src/a.c");
        // Names compare case for case, so /SRC matches nothing.
        QTest::newRow("node of /SRC") << "node"
                                      << "/SRC" << QStringList();
        // Of two folders named src, the lookup takes the first, which holds no b.c.
        QTest::newRow("node of /src/b.c, second src") << "node"
                                                      << "/src/b.c" << QStringList();
        QTest::newRow("path of a file") << "path"
                                        << "/src/a.c" << QStringList("@/src/a.c");
        // A url replaces the path the names would give, relative to the project folder: the node
        // /src/form.ui/x.py lies at @/lib/x.py.
        QTest::newRow("path with url") << "path"
                                       << "/src/form.ui/x.py" << QStringList("@/lib/x.py");
        // The project element's path is the project folder followed by a slash.
        QTest::newRow("path of the project") << "path"
                                             << "/" << QStringList("@/");
        // All files in document order, the container form.ui among them, and its child by its url.
        QTest::newRow("filePaths of all")
            << "filePaths"
            << ""
            << QStringList({"@/src/a.c", "@/src/form.ui", "@/lib/x.py", "@/src/b.c", "@/top.txt"});
        // Only the first src, and the folder sub adds nothing.
        QTest::newRow("filePaths of /src (the first)")
            << "filePaths"
            << "/src" << QStringList({"@/src/a.c", "@/src/form.ui", "@/lib/x.py"});
        // For a file, the answer lists the files below it, not the file itself.
        QTest::newRow("filePaths of a file") << "filePaths"
                                             << "/src/form.ui" << QStringList("@/lib/x.py");
        QTest::newRow("filePaths of nothing") << "filePaths"
                                              << "/none" << QStringList();
        // Local names of files only; folders are left out and x.py keeps its place below form.ui.
        QTest::newRow("localNames") << "localNames"
                                    << ""
                                    << QStringList({"/src/a.c", "/src/form.ui", "/src/form.ui/x.py",
                                                    "/src/b.c", "/top.txt"});
        // Folders include the project element, both src folders and the container element cont
        // with its folder, but not the file form.ui.
        QTest::newRow("folders") << "folders"
                                 << ""
                                 << QStringList(
                                        {"/", "/src", "/src/sub", "/src", "/cont", "/cont/in"});
        // The reverse lookup from a file path to its node.
        QTest::newRow("node of a path") << "node of path"
                                        << "@/src/a.c" << QStringList("/src/a.c");
        // The project folder itself is the project element.
        QTest::newRow("node of the folder") << "node of path"
                                            << "@" << QStringList("/");
        // A file path reached through a url finds the node it belongs to.
        QTest::newRow("node of a url") << "node of path"
                                       << "@/lib/x.py" << QStringList("/src/form.ui/x.py");
        // A folder whose name only begins like the project folder's, such as <tmp>/p2 beside
        // <tmp>/p, is not inside the project.
        QTest::newRow("node in a sibling folder") << "node of path"
                                                  << "@2/src/a.c" << QStringList();
        // A path outside the project folder has no node.
        QTest::newRow("node outside") << "node of path"
                                      << "/etc/passwd" << QStringList();
    }
    // All rows share one document and differ only in the query they run.
    void namesAndPaths()
    {
        QFETCH(QString, query);
        QFETCH(QString, argument);
        QFETCH(QStringList, expected);
        // The document has two folders named src, a container file with a url child, a container
        // element holding a folder, and a top-level file.
        const QString file = projectFile(
            projectXml("  <folder name=\"src\">\n"
                       "   <cpp name=\"a.c\" type=\"file\"/>\n"
                       "   <folder name=\"sub\"/>\n"
                       "   <uifile name=\"form.ui\" type=\"file\" container=\"1\">"
                       "<pyfile name=\"x.py\" type=\"file\" url=\"/lib/x.py\"/></uifile>\n"
                       "  </folder>\n"
                       "  <folder name=\"src\"><cpp name=\"b.c\" type=\"file\"/></folder>\n"
                       "  <thing name=\"cont\" type=\"container\"><folder name=\"in\"/></thing>\n"
                       "  <text name=\"top.txt\" type=\"file\"/>\n"));
        loadOk(file);
        // Replacing '@' only after the load, since the project folder is known only then.
        const QString d = project()->dirPath();
        for (QString& e : expected)
            e.replace(QLatin1Char('@'), d);
        argument.replace(QLatin1Char('@'), d);
        QStringList actual;
        // Each branch turns the query's answer into a list, an empty one when no node matches.
        if (query == QLatin1String("node")) {
            const QDomNode n = project()->localName2node(argument);
            if (!n.isNull())
                actual.append(project()->node2localName(n));
        } else if (query == QLatin1String("path")) {
            // A missing node still goes to node2filePath, so the path row of a missing node
            // expects whatever it returns.
            actual.append(project()->node2filePath(project()->localName2node(argument)));
        } else if (query == QLatin1String("filePaths")) {
            actual = project()->filePaths(argument);
        } else if (query == QLatin1String("localNames")) {
            actual = project()->localNames();
        } else if (query == QLatin1String("folders")) {
            actual = project()->folders();
        } else {
            const QDomNode n = project()->filePath2node(argument);
            if (!n.isNull())
                actual.append(project()->node2localName(n));
        }
        QCOMPARE(actual, expected);
        // A null node has a null local name.
        QVERIFY(project()->node2localName(QDomNode()).isNull());
    }

    // A project file directly in "/" must give "/" as its folder and "/src/a.c" as a file path,
    // with no doubled separator.
    void projectInTheRootFolder()
    {
        // Paths are built without a doubled separator; nothing is written there.
        loadOk(projectFile(
            projectXml("  <folder name=\"src\"><cpp name=\"a.c\" type=\"file\"/></folder>\n")));
        const QString own = project()->filePath();
        // Whatever happens below, nothing is ever written to "/".
        struct Restore {
            QString path;
            ~Restore() { Project::self()->setFilePath(path); }
        } restore{own};
        project()->setFilePath(QStringLiteral("/p.vexa"));
        // The folder of /p.vexa is "/", and paths below it start with one slash.
        QCOMPARE(project()->dirPath(), QStringLiteral("/"));
        QCOMPARE(project()->filePaths(QString()), QStringList("/src/a.c"));
        QCOMPARE(project()->node2filePath(project()->rootNode()), QStringLiteral("/"));
        QCOMPARE(project()->node2localName(project()->filePath2node(QStringLiteral("/src/a.c"))),
                 QStringLiteral("/src/a.c"));
        // diskPath agrees with the file path here too.
        QCOMPARE(project()->diskPath(project()->localName2node(QStringLiteral("/src/a.c"))),
                 QStringLiteral("/src/a.c"));
    }

    // Selection queries follow the tree: the project item has no local name in the list, and the
    // current item drives selectionChanged and selectedFilePath.
    void selection()
    {
        loadOk(
            projectFile(projectXml("  <folder name=\"src\" open=\"1\"><cpp name=\"a.c\" "
                                   "type=\"file\"/><cpp name=\"b.c\" type=\"file\"/></folder>\n"
                                   "  <text name=\"t.txt\" type=\"file\" url=\"/doc/t.txt\"/>\n")));
        QSignalSpy changed(project(), &Project::selectionChanged);
        // The current item and the selection are cleared separately, since they are separate in a
        // QTreeWidget.
        tree()->setCurrentItem(nullptr);
        tree()->clearSelection();
        QVERIFY(project()->selectedNode().isNull());
        QVERIFY(project()->selectedFilePath().isNull());
        QVERIFY(project()->selectedLocalNames().isEmpty());
        // Selecting the project item emits selectionChanged with a null string.
        tree()->topLevelItem(0)->setSelected(true);
        QVERIFY(!changed.isEmpty());
        QVERIFY(changed.last().first().toString().isNull());
        // The project item adds nothing to the list of selected local names.
        QVERIFY(project()->selectedLocalNames().isEmpty());

        itemOf(tree(), QStringLiteral("/src"))->setSelected(true);
        itemOf(tree(), QStringLiteral("/src/b.c"))->setSelected(true);
        itemOf(tree(), QStringLiteral("/t.txt"))->setSelected(true);
        // Selected items are listed in tree order.
        QCOMPARE(project()->selectedLocalNames(), QStringList({"/src", "/src/b.c", "/t.txt"}));
        const QString d = project()->dirPath();
        // t.txt maps to its url, and the folder to its own path.
        QCOMPARE(project()->selectedFilePaths(),
                 QStringList({d + "/src", d + "/src/b.c", d + "/doc/t.txt"}));
        // A new current item is reported by its local name.
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/src/a.c")));
        QCOMPARE(changed.last().first().toString(), QStringLiteral("/src/a.c"));
        QCOMPARE(project()->selectedFilePath(), d + "/src/a.c");
        tree()->setCurrentItem(tree()->topLevelItem(0));
        // The project item as current gives the project folder with a trailing slash.
        QCOMPARE(project()->selectedFilePath(), d + "/");
    }

    // A right click on each kind of item opens a menu; its visible entries are compared per kind.
    void contextMenuOfEachKind()
    {
        loadOk(projectFile(kValid));
        QApplication::setActiveWindow(shell);
        // The click must reach an active window for the popup to open.
        QVERIFY(QTest::qWaitForWindowActive(shell));
        // Scrolls to the item, right-clicks its centre, reads the popup that opened and closes it
        // again. "no menu" makes a missing popup fail with a readable list.
        auto menuAt = [this](const QString& localName) {
            QTreeWidgetItem* item = itemOf(tree(), localName);
            tree()->scrollToItem(item);
            QTest::mouseClick(tree()->viewport(), Qt::RightButton, {},
                              tree()->visualItemRect(item).center());
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            const QStringList texts = menu ? menuTexts(menu) : QStringList("no menu");
            if (menu)
                menu->close();
            return texts;
        };
        // The project item offers adding, options, save and close.
        QCOMPARE(menuAt(QStringLiteral("/")),
                 QStringList({"New Folder", "Add files", "-", "O&ptions", "-", "&Save project",
                              "&Close project"}));
        // A folder offers removal but not save or options.
        QCOMPARE(menuAt(QStringLiteral("/src")),
                 QStringList({"New Folder", "Add files", "-", "Remove from project", "-",
                              "&Close project"}));
        // A file offers open, removal and deletion from disk.
        QCOMPARE(menuAt(QStringLiteral("/src/a.cpp")),
                 QStringList({"Open", "-", "Remove from project", "Delete the file", "-",
                              "&Close project"}));
    }

    // ---------------------------------------------------------------- file commands

    void openFromTheTree()
    {
        // gone.cpp has no file on disk, and n.txt lies at its url, not below the project folder.
        const QString file = projectFile(
            projectXml("  <folder name=\"src\" open=\"1\"><cpp name=\"a.cpp\" type=\"file\"/>"
                       "<cpp name=\"gone.cpp\" type=\"file\"/></folder>\n"
                       "  <text name=\"n.txt\" type=\"file\" url=\"/doc/n.txt\"/>\n"));
        writeFile(path("p/src/a.cpp"), "int a;\n");
        writeFile(path("p/doc/n.txt"), "notes\n");
        loadOk(file);
        QApplication::setActiveWindow(shell);
        QVERIFY(QTest::qWaitForWindowActive(shell));
        // The names of files open in editors, leaving out editors with no file.
        auto opened = [] {
            QStringList files;
            for (Editor* e : Editors::self()->editors())
                if (!e->filename().isEmpty())
                    files << QFileInfo(e->filename()).fileName();
            return files;
        };
        // A folder, the project element and a missing file open nothing.
        for (const QString& name :
             {QStringLiteral("/src"), QStringLiteral("/"), QStringLiteral("/src/gone.cpp")}) {
            tree()->setCurrentItem(itemOf(tree(), name));
            project()->openFile();
            QCOMPARE(opened(), QStringList());
        }
        // A double click opens the file under the mouse.
        QTreeWidgetItem* a = itemOf(tree(), QStringLiteral("/src/a.cpp"));
        tree()->scrollToItem(a);
        const QPoint at = tree()->visualItemRect(a).center();
        // A single click makes the item current before the double click opens it.
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at);
        // Opening runs through the event loop, so the list is waited for.
        VEXA_TRY_COMPARE(opened(), QStringList("a.cpp"));
        QCOMPARE(RecentFiles::self()->recentFilesMenu() != nullptr, true);
        // Return on the current item, a file with a url.
        tree()->setFocus();
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/n.txt")));
        // Return on the current item opens the file at its url.
        QTest::keyClick(tree(), Qt::Key_Return);
        VEXA_TRY_COMPARE(opened(), QStringList({"a.cpp", "n.txt"}));
        // The editor's file is the url's path below the project folder.
        QCOMPARE(Editors::self()->current()->filename(), path("p/doc/n.txt"));
        // The keys go to the file just opened.
        QWidget* editor = Editors::self()->current();
        // The focus goes to the new editor or to one of its children.
        VEXA_TRY_VERIFY(QApplication::focusWidget() == editor ||
                        editor->isAncestorOf(QApplication::focusWidget()));
    }

    // A project file listed as a file of another project is loaded as the project when it is
    // opened from the tree.
    void aListedProjectFileLoadsThatProject()
    {
        const QString other = projectFile(kValid, QStringLiteral("p/sub/other.vexa"));
        // The element tag project here is an ordinary file node, named after the file of the other
        // project.
        const QString file =
            projectFile(projectXml("  <folder name=\"sub\" open=\"1\"><project name=\"other.vexa\" "
                                   "type=\"file\"/></folder>\n"));
        loadOk(file);
        tree()->setFocus();
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/sub/other.vexa")));
        // Return runs the tree's open on the listed file.
        QTest::keyClick(tree(), Qt::Key_Return);
        // The load runs once the tree's signal has returned.
        QCOMPARE(project()->filePath(), file);
        // The other project is loaded later, once the event loop runs.
        VEXA_TRY_COMPARE(project()->filePath(), other);
        // Demo is the other file's project name.
        QCOMPARE(tree()->topLevelItem(0)->text(0), QStringLiteral("Demo"));
        // The file that was left was written on the way.
        QVERIFY(readFile(file).contains("other.vexa"));
    }

    // The remove commands drop nodes and tree items but never files on disk, and the project
    // element cannot be removed.
    void removeFromTheProject()
    {
        const QString file = projectFile(
            projectXml("  <folder name=\"src\" open=\"1\"><cpp name=\"a.cpp\" type=\"file\"/>"
                       "<cpp name=\"b.cpp\" type=\"file\"/><folder name=\"in\"><cpp name=\"c.cpp\" "
                       "type=\"file\"/></folder></folder>\n"));
        // The files exist so it can be shown afterwards that none was deleted.
        for (const char* f : {"p/src/a.cpp", "p/src/b.cpp", "p/src/in/c.cpp"})
            writeFile(path(QLatin1String(f)), "x");
        loadOk(file);
        QSignalSpy changed(project(), &Project::projectChanged);
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/src/a.cpp")));
        // The context action works on the current item: one projectChanged, and item and node both
        // go.
        Actions::action(QStringLiteral("Project/context/removefile"))->trigger();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!itemOf(tree(), QStringLiteral("/src/a.cpp")));
        QVERIFY(project()->localName2node(QStringLiteral("/src/a.cpp")).isNull());
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/src/in")));
        // Removing a folder removes everything below it.
        Actions::action(QStringLiteral("Project/context/removefolder"))->trigger();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(project()->localNames(), QStringList("/src/b.cpp"));
        QVERIFY(!itemOf(tree(), QStringLiteral("/src/in/c.cpp")));
        // With a name only the node goes: the item stays until the next sync.
        project()->removeFile(QStringLiteral("/src/b.cpp"));
        project()->deleteFile(QStringLiteral("/src"));
        QCOMPARE(changed.count(), 2);
        QVERIFY(project()->localNames().isEmpty());
        // The item of /src is still shown.
        QVERIFY(itemOf(tree(), QStringLiteral("/src")));
        for (const char* f : {"p/src/a.cpp", "p/src/b.cpp", "p/src/in/c.cpp"})
            QVERIFY(QFile::exists(path(QLatin1String(f))));
        // The project element never leaves.
        project()->removeFolder(QStringLiteral("/"));
        // The project element is still attached to its document.
        QVERIFY(!project()->rootNode().parentNode().isNull());
    }

    // Deletion asks first, deletes only the chosen node's file, and treats a missing file and a
    // folder in a file's place differently.
    void deleteAsksAndRemovesTheChosenFile()
    {
        // Two siblings of one name, one of them with a url of its own.
        const QString file =
            projectFile(projectXml("  <folder name=\"src\" open=\"1\">"
                                   "<cpp name=\"a.cpp\" type=\"file\"/>"
                                   "<cpp name=\"a.cpp\" type=\"file\" url=\"/other/a.cpp\"/>"
                                   "<cpp name=\"line\nbreak.cpp\" type=\"file\"/>"
                                   "<cpp name=\"gone.cpp\" type=\"file\"/>"
                                   "<cpp name=\"dir.cpp\" type=\"file\"/></folder>\n"));
        writeFile(path("p/src/a.cpp"), "first");
        writeFile(path("p/other/a.cpp"), "second");
        writeFile(path("p/src/line break.cpp"), "odd name");
        writeFile(path("p/src/dir.cpp/inside"), "a folder in the file's place");
        loadOk(file);
        QSignalSpy changed(project(), &Project::projectChanged);
        // The two items named a.cpp are told apart by the url on their nodes.
        QList<DomListViewItem*> twins;
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            if ((*it)->text(0) == QLatin1String("a.cpp"))
                twins << static_cast<DomListViewItem*>(*it);
        QCOMPARE(twins.size(), 2);
        // Whichever twin has the url is the one to delete.
        DomListViewItem* second = twins.at(0)->node.toElement().hasAttribute(QStringLiteral("url"))
                                      ? twins.at(0)
                                      : twins.at(1);
        tree()->setCurrentItem(second);
        {
            // The default answer is No: nothing changes.
            Boxes boxes;
            Actions::action(QStringLiteral("Project/context/deletefile"))->trigger();
            // The question names the url's path, so the user sees which of the two files would go.
            QCOMPARE(boxes.texts, QStringList(QStringLiteral("Delete the file '%1' from the disk?")
                                                  .arg(path("p/other/a.cpp"))));
            QVERIFY(QFile::exists(path("p/other/a.cpp")));
            QCOMPARE(changed.count(), 0);
        }
        {
            Boxes boxes;
            // Yes to the question deletes the file.
            boxes.answers = {QMessageBox::Yes};
            Actions::action(QStringLiteral("Project/context/deletefile"))->trigger();
            QCOMPARE(boxes.texts.size(), 1);
        }
        // Only the url twin's file went; the other keeps its content.
        QVERIFY(!QFile::exists(path("p/other/a.cpp")));
        QCOMPARE(readFile(path("p/src/a.cpp")), QByteArray("first"));
        QCOMPARE(changed.count(), 1);
        // The remaining twin is still listed, exactly once.
        QCOMPARE(project()->filePaths(QString()).count(project()->dirPath() + "/src/a.cpp"), 1);
        QVERIFY(!project()->filePaths(QString()).contains(project()->dirPath() + "/other/a.cpp"));

        // A name with a line break is a name like any other.
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/src/line\nbreak.cpp")));
        {
            Boxes boxes;
            boxes.answers = {QMessageBox::Yes};
            project()->deleteFile();
        }
        // The file named with a line break went, while the one with a space in its place remains:
        // names are taken exactly as they are.
        QVERIFY(!QFile::exists(path("p/src/line\nbreak.cpp")));
        QVERIFY(QFile::exists(path("p/src/line break.cpp")));

        // A file already gone: the message, and the node goes.
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/src/gone.cpp")));
        {
            Boxes boxes;
            boxes.answers = {QMessageBox::Yes};
            project()->deleteFile();
            // The second box is the failure; the node is removed even so.
            QCOMPARE(boxes.texts.value(1),
                     QStringLiteral("Can't delete file:\n'%1'").arg(path("p/src/gone.cpp")));
        }
        QVERIFY(project()->localName2node(QStringLiteral("/src/gone.cpp")).isNull());
        // A removal that fails with the thing still there keeps the node.
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/src/dir.cpp")));
        {
            Boxes boxes;
            boxes.answers = {QMessageBox::Yes};
            project()->deleteFile();
            // The question and the failure message.
            QCOMPARE(boxes.texts.size(), 2);
        }
        // The folder is still there, and so are node and item.
        QVERIFY(QFileInfo(path("p/src/dir.cpp")).isDir());
        QVERIFY(!project()->localName2node(QStringLiteral("/src/dir.cpp")).isNull());
        QVERIFY(itemOf(tree(), QStringLiteral("/src/dir.cpp")));
    }

    // Each row is a node whose name or url leads out of the project folder, with the local name
    // its item shows.
    void namesThatLeadOutAreNeverOpenedOrDeleted_data()
    {
        // Each row's node is put into a project document by projectXml.
        QTest::addColumn<QByteArray>("node");
        QTest::addColumn<QString>("shown"); // the local name of the node's item
        QTest::newRow("name ..") << QByteArray("<text name=\"..\" type=\"file\"/>") << "/..";
        QTest::newRow("folder .. then a name")
            << QByteArray("<folder name=\"..\" open=\"1\"><text name=\"outside.txt\" "
                          "type=\"file\"/></folder>")
            << "/../outside.txt";
        QTest::newRow("url /../x")
            << QByteArray("<text name=\"x\" type=\"file\" url=\"/../outside.txt\"/>") << "/x";
        QTest::newRow("url /a/../../x")
            << QByteArray("<text name=\"x\" type=\"file\" url=\"/a/../../outside.txt\"/>") << "/x";
        QTest::newRow("name with a slash")
            << QByteArray("<text name=\"../outside.txt\" type=\"file\"/>") << "/../outside.txt";
    }
    // outside.txt lies beside the project folder, the place a "../" leads to from it.
    void namesThatLeadOutAreNeverOpenedOrDeleted()
    {
        QFETCH(QByteArray, node);
        QFETCH(QString, shown);
        writeFile(path("outside.txt"), "keep me");
        // p/x is the file the url rows would reach if their urls were cleaned to stay inside.
        writeFile(path("p/x"), "inside");
        const QString file = projectFile(projectXml("  " + node + "\n"));
        loadOk(file);
        DomListViewItem* item = itemOf(tree(), shown);
        QVERIFY(item);
        // Such a node has no disk path.
        QVERIFY(project()->diskPath(item->node).isNull());
        tree()->setCurrentItem(item);
        {
            Boxes boxes;
            // openFile and deleteFile each show one box, the first saying the file lies outside
            // the project folder.
            boxes.answers = {QMessageBox::Ok, QMessageBox::Yes};
            project()->openFile();
            project()->deleteFile();
            QCOMPARE(boxes.texts.size(), 2);
            QVERIFY(
                boxes.texts.first().contains(QStringLiteral("lies outside the project folder")));
        }
        {
            Boxes boxes;
            tree()->setFocus();
            // Return in the tree shows one box too and opens nothing.
            QTest::keyClick(tree(), Qt::Key_Return);
            VEXA_TRY_COMPARE(boxes.texts.size(), 1);
        }
        // The file outside was neither deleted nor changed.
        QCOMPARE(readFile(path("outside.txt")), QByteArray("keep me"));
        // No editor got a file.
        for (Editor* e : Editors::self()->editors())
            QVERIFY(e->filename().isEmpty());
        // Such a document loads and saves unchanged.
        QVERIFY(project()->save());
        QByteArray unchanged = node;
        // The folder's open mark is dropped at save, and the project element's comes from the
        // load.
        unchanged.replace(" open=\"1\"", "");
        QCOMPARE(canonicalXml(readFile(file)),
                 canonicalXml(projectXml("  " + unchanged + "\n", "name=\"P\" open=\"1\"")));
    }

    // A delete through a symlinked folder that leads outside the project names the real file in
    // its question; one that stays inside gets the plain question.
    void deleteThroughLinkedFolders()
    {
        // proj/link leads out of the project folder, proj/inner stays in it.
        writeFile(path("outside/secret.txt"), "secret");
        writeFile(path("p/src/own.txt"), "own");
        // The links are relative: p/link leads to <tmp>/outside, and p/inner to p/src.
        QVERIFY(QFile::link(QStringLiteral("../outside"), path("p/link")));
        QVERIFY(QFile::link(QStringLiteral("src"), path("p/inner")));
        loadOk(projectFile(projectXml("  <folder name=\"link\" open=\"1\"><text "
                                      "name=\"secret.txt\" type=\"file\"/></folder>\n"
                                      "  <folder name=\"inner\" open=\"1\"><text name=\"own.txt\" "
                                      "type=\"file\"/></folder>\n")));
        const QString linked = path("p/link/secret.txt");
        // The link is resolved to the place of the file that would actually be deleted.
        const QString real = QFileInfo(path("outside")).canonicalFilePath() + "/secret.txt";

        // Opening through the linked folder is allowed.
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/link/secret.txt")));
        project()->openFile();
        // The editor keeps the path through the link, not the resolved one.
        QCOMPARE(Editors::self()->current()->filename(), linked);
        QVERIFY(Editors::self()->closeAll());

        // The question names the file that would go; the default keeps it.
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/link/secret.txt")));
        {
            Boxes boxes;
            project()->deleteFile();
            // The question names the path through the link and the real file.
            QCOMPARE(boxes.texts,
                     QStringList(QStringLiteral("Delete the file '%1', which is '%2' outside the "
                                                "project folder?")
                                     .arg(linked, real)));
        }
        // The default keeps the file and its node.
        QCOMPARE(readFile(real), QByteArray("secret"));
        QVERIFY(!project()->localName2node(QStringLiteral("/link/secret.txt")).isNull());
        // Yes deletes it there.
        {
            Boxes boxes;
            boxes.answers = {QMessageBox::Yes};
            project()->deleteFile();
        }
        // Yes deletes the real file and drops the node.
        QVERIFY(!QFile::exists(real));
        QVERIFY(project()->localName2node(QStringLiteral("/link/secret.txt")).isNull());

        // A link that stays inside the project folder gets the plain question.
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("/inner/own.txt")));
        {
            Boxes boxes;
            project()->deleteFile();
            // With no answer, the default keeps the file.
            QCOMPARE(boxes.texts, QStringList(QStringLiteral("Delete the file '%1' from the disk?")
                                                  .arg(path("p/inner/own.txt"))));
        }
        QVERIFY(QFile::exists(path("p/src/own.txt")));
    }

    // Doubled separators and empty names, as hand-written files have them,
    // name the file they name once cleaned: opening, deleting and the
    // add-files dialog agree on it.
    void doubledSeparatorsAndEmptyNames()
    {
        // Three files where the cleaned names and urls point.
        writeFile(path("p/src/a.txt"), "a");
        writeFile(path("p/b.txt"), "b");
        writeFile(path("p/src/c.txt"), "c");
        loadOk(projectFile(projectXml(
            "  <text name=\"a.txt\" type=\"file\" url=\"//src/a.txt\"/>\n"
            "  <folder name=\"\" open=\"1\"><text name=\"b.txt\" type=\"file\"/></folder>\n"
            "  <text name=\"c.txt\" type=\"file\" url=\"/src/./c.txt\"/>\n")));
        // An empty folder name gives a doubled slash in the local name.
        const QStringList nodes = {"/a.txt", "//b.txt", "/c.txt"};
        // The cleaned paths the three nodes must resolve to, in the same order.
        const QStringList files = {path("p/src/a.txt"), path("p/b.txt"), path("p/src/c.txt")};
        for (int i = 0; i < nodes.size(); ++i) {
            DomListViewItem* item = itemOf(tree(), nodes.at(i));
            QVERIFY2(item, qPrintable(nodes.at(i)));
            // diskPath gives the cleaned path.
            QCOMPARE(project()->diskPath(item->node), files.at(i));
            tree()->setCurrentItem(item);
            Boxes boxes;
            project()->openFile();
            // Opening shows no message and opens that same file.
            QVERIFY(boxes.texts.isEmpty());
            QCOMPARE(Editors::self()->current()->filename(), files.at(i));
        }
        QVERIFY(Editors::self()->closeAll());

        // The add-files dialog counts them as the project's files.
        QStringList listed;
        // The runner reads every item of the dialog's file list and rejects, so nothing is added
        // to the project.
        Message::setDialogRunner([&listed](QDialog& d) {
            for (QTreeWidgetItemIterator it(static_cast<QTreeWidget*>(
                     d.findChild<QTreeWidget*>(QStringLiteral("listViewFiles"))));
                 *it; ++it)
                listed << (*it)->text(0);
            return int(QDialog::Rejected);
        });
        project()->addFilesDialog();
        // Reset so later dialogs are not caught by this runner.
        Message::setDialogRunner({});
        // The list shows the project and src, the folders that hold the files.
        QCOMPARE(listed, QStringList({"P", "src"}));

        // Deleting the file below the empty-named folder names the cleaned path.
        tree()->setCurrentItem(itemOf(tree(), QStringLiteral("//b.txt")));
        {
            Boxes boxes;
            boxes.answers = {QMessageBox::Yes};
            project()->deleteFile();
            QCOMPARE(
                boxes.texts,
                QStringList(
                    QStringLiteral("Delete the file '%1' from the disk?").arg(path("p/b.txt"))));
        }
        // Only b.txt went.
        QVERIFY(!QFile::exists(path("p/b.txt")));
        QVERIFY(QFile::exists(path("p/src/a.txt")));
    }

    // A project file far larger than any real project, reopened at start:
    // refused unread with a message, and not tried again at the next start.
    void oversizedProjectFileIsRefused()
    {
        // The file holds kValid and is then grown past the bound.
        const QString file = path("big/big.vexa");
        writeFile(file, kValid);
        // Sparse: the size without the disk space.
        QVERIFY(QFile::resize(file, ProjectFile::maxSize + 1));
        // The window goes so that the next start reopens the file from the settings.
        quit();
        Settings::write(QStringLiteral("/project/openedProject"), file);
        // Written to disk now, so the next start reads it.
        Settings::forceWrite();
        {
            Boxes boxes;
            start();
            // maxSize >> 20 is the bound in MiB, since 2^20 bytes make one MiB.
            QCOMPARE(boxes.texts,
                     QStringList(QStringLiteral("The project file:\n'%1'\nis larger than %2 MiB "
                                                "and is not loaded.")
                                     .arg(file)
                                     .arg(ProjectFile::maxSize >> 20)));
        }
        QVERIFY(!project()->hasProject());
        quit();
        // The setting is emptied, so the next start does not try the file again.
        QVERIFY(Settings::read(QStringLiteral("/project/openedProject")).isEmpty());
        start();

        // A project of 100,000 files, as the program writes it, is well
        // within the bound and loads.
        QByteArray inner;
        // 1000 folders of 100 files each are the 100,000 files.
        for (int f = 0; f < 1000; ++f) {
            inner += "  <folder name=\"folder" + QByteArray::number(f) + "\">\n";
            for (int i = 0; i < 100; ++i)
                inner += "   <cpp name=\"source_file_" + QByteArray::number(i) +
                         ".cpp\" type=\"file\"/>\n";
            inner += "  </folder>\n";
        }
        const QByteArray many = projectXml(inner);
        // The size is the failure text, so a failure shows by how much it is off.
        QVERIFY2(many.size() < ProjectFile::maxSize, QByteArray::number(many.size()));
        loadOk(projectFile(many, QStringLiteral("many/many.vexa")));
        // Every file appears among the local names.
        QCOMPARE(project()->localNames().size(), 100000);
    }

    // ---------------------------------------------------------------- recent projects

    void recentProjectsPage()
    {
        // Two projects loaded and closed in turn, then one removed: the page lists both, marks the
        // missing one, and keeps its selection over restarts.
        const QString alpha =
            projectFile(projectXml("", "name=\"alpha\""), QStringLiteral("a/alpha.vexa"));
        const QString beta =
            projectFile(projectXml("", "name=\"beta\""), QStringLiteral("b/beta.vexa"));
        loadOk(alpha);
        QVERIFY(project()->close());
        loadOk(beta);
        QVERIFY(project()->close());
        // alpha's file goes, so its entry stands for a missing project.
        QFile::remove(alpha);
        // A first start of the page: no entry was ever selected.
        quit();
        // Without a stored selection, the page starts as it would the first time.
        Settings::remove(QStringLiteral("/recentprojects/selected"));
        Settings::forceWrite();
        start();
        auto* page = static_cast<RecentProjects*>(project()->recentPage());
        QCOMPARE(page->topLevelItemCount(), 2);
        auto* first = static_cast<RecentProjectItem*>(page->topLevelItem(0));
        auto* second = static_cast<RecentProjectItem*>(page->topLevelItem(1));
        QCOMPARE(first->name, QStringLiteral("alpha"));
        QCOMPARE(second->name, QStringLiteral("beta"));
        // With nothing stored, the second entry, beta, is current and selected.
        QCOMPARE(page->currentItem(), second);
        QVERIFY(second->isSelected());
        // exists tells whether each entry's file is still there.
        QVERIFY(!first->exists);
        QVERIFY(second->exists);
        QCOMPARE(second->fileName, QStringLiteral("beta.vexa"));
        // The tooltip shows name, file name and folder on three lines.
        QCOMPARE(second->toolTip(0),
                 QStringLiteral("Name: beta\nFilename: beta.vexa\nDirectory: ") + path("b"));
        // Three lines tall.
        QVERIFY(page->visualItemRect(second).height() >= 3 * page->fontMetrics().height());
        // grab() paints the page with a missing and an existing entry.
        page->grab(); // paints both kinds of entries

        // A single click selects, a double click on the missing one reports it.
        QWidget* vp = page->viewport();
        // A single click only selects; nothing is loaded.
        QTest::mouseClick(vp, Qt::LeftButton, {}, page->visualItemRect(first).center());
        QCOMPARE(page->currentItem(), first);
        QVERIFY(!project()->hasProject());
        {
            Boxes boxes;
            // A double click on the missing entry reports that its file cannot be opened.
            QTest::mouseDClick(vp, Qt::LeftButton, {}, page->visualItemRect(first).center());
            QCOMPARE(boxes.texts,
                     QStringList(QStringLiteral("Can't open project file:\n'%1'").arg(alpha)));
        }
        QVERIFY(!project()->hasProject());
        // The selection survives a restart.
        quit();
        // The selected entry is stored by its file path.
        QCOMPARE(Settings::read(QStringLiteral("/recentprojects/selected")), alpha);
        start();
        page = static_cast<RecentProjects*>(project()->recentPage());
        // After the restart, the stored entry is current again.
        QCOMPARE(static_cast<RecentProjectItem*>(page->currentItem())->filePath, alpha);
        // Return loads the current entry.
        page->setCurrentItem(page->topLevelItem(1));
        page->setFocus();
        // Return loads the current entry and brings the tree to the front.
        QTest::keyClick(page, Qt::Key_Return);
        QCOMPARE(project()->filePath(), beta);
        QCOMPARE(shell->leftDock()->visibleWidget(), tree());
    }
};

// Builds the application and runs every private slot of TestProject, each between init and
// cleanup.
QTEST_MAIN(TestProject)
#include "tst_project.moc"
