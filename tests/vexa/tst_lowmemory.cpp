// The application when memory runs out, in the real main window: a tags
// tree that arrives while a text of one huge line is current, a file
// opened beside a huge untitled text, a search in files that stops for
// want of memory, a project file written as the program ends, and the
// settings the window, its panels and dialogs write as they go. Each
// case runs in a child process under a cap of its own (see lowmemory.h):
// the program goes on, the unsaved typing of another tab is kept, and what
// could not be done is said. And a box said from the event loop once a
// command has returned, which itself cannot get its memory there: its
// allocation is made to fail (failingalloc.h), and the child runs the real
// event loop, out of which nothing may come.

#include "ctags/fakeparser.h"
#include "ctags/treedump.h"
#include "editors/editorstest.h"

#include "vexa/actions.h"
#include "vexa/bookmarks/bookmarks.h"
#include "vexa/bookmarks/bookmarksdialog.h"
#include "vexa/ctags/tagspanel.h"
#include "vexa/explorer/explorerpanel.h"
#include "vexa/filetype.h"
#include "vexa/message.h"
#include "vexa/messages/messageitem.h"
#include "vexa/messages/messageoutput.h"
#include "vexa/project/addfilesdialog.h"
#include "vexa/project/project.h"
#include "vexa/project/recentprojects.h"
#include "vexa/recentfiles.h"
#include "vexa/search/filesearch.h"
#include "vexa/search/searchinfiles.h"
#include "vexa/search/searchmanager.h"
#include "vexa/settings.h"

#include "failingalloc.h"
#include "lowmemory.h"

#include <QComboBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <map>
#include <new>
#include <utility>

using namespace vexa;
using namespace editorstest;
using lowmemory::capMemory;
using lowmemory::kMiB;

namespace
{

// A file of one line of `length` copies of `c`.
void writeLine(const QString& path, char c, qsizetype length)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray block(kMiB, c);
    for (qsizetype left = length; left > 0; left -= block.size())
        QVERIFY(f.write(block.constData(), qMin(left, block.size())) > 0);
}

// Types `text` where the window sends keys: to its focus widget.
void type(QWidget* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

// The destructors that save what their object holds, and what each says
// when its write cannot get the memory (the editor's folds name the file,
// which the case adds).
struct SavingDestructor {
    const char* tag;
    const char* message;
};
constexpr SavingDestructor kSavingDestructors[] = {
    {"window", "vexa::Shell: not enough memory to write the window's geometry"},
    {"file explorer",
     "vexa::ExplorerPanel: not enough memory to write the file explorer's settings"},
    {"tags panel", "vexa::TagsPanel: not enough memory to write the tags panel's settings"},
    {"bookmarks", "vexa::Bookmarks: not enough memory to write the bookmarks"},
    {"bookmarks dialog", "vexa::BookmarksDialog: not enough memory to write the dialog's size"},
    {"recent files", "vexa::RecentFiles: not enough memory to write the recent files and projects"},
    {"project settings", "vexa::Project: not enough memory to write the project settings"},
    {"recent projects",
     "vexa::RecentProjects: not enough memory to write the selected recent project"},
    {"add files dialog", "vexa::AddFilesDialog: not enough memory to write the dialog's size"},
    {"editor folds", "vexa::XQEditor: not enough memory to write the folds of "},
};

} // namespace

// The boxes said from the event loop once a command has returned: what
// stages each (it queues its box), and what the box says.
struct SaidLater {
    const char* tag;
    const char* message;
};
constexpr SaidLater kSaidLater[] = {
    {"command", "Not enough memory: the command could not be completed."},
    {"session", "Not enough memory: the files of the last session were not opened."},
};

// Arms the allocator as the next call queued to the application object is
// delivered (the boxes said later are queued there): that call's first
// allocation fails.
class FailNextCallOfTheApplication : public QObject
{
public:
    bool armed = false;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (armed && o == qApp && e->type() == QEvent::MetaCall) {
            armed = false;
            failingalloc::arm(1);
        }
        return false;
    }
};

// The cases, run by the child under its cap.
class LowMemoryCases : public QObject
{
    Q_OBJECT

    Shell* shell = nullptr;
    QString folder;
    QString path(const char* name) const { return folder + QLatin1Char('/') + QLatin1String(name); }
    Editor* current() const { return Editors::self()->current(); }

    // The untitled editor the window starts with, typed into.
    Editor* typeUnsaved()
    {
        Editor* e = current();
        e->setFocus();
        type(shell, QStringLiteral("unsaved"));
        [&] {
            QCOMPARE(e->text(), QStringLiteral("unsaved"));
            QVERIFY(e->isModified());
        }();
        return e;
    }

    // The typing is still there, and a save writes it.
    void saveIntact(Editor* e)
    {
        Editors::self()->setCurrentEditor(e);
        QCOMPARE(e->text(), QStringLiteral("unsaved"));
        QVERIFY(e->isModified());
        answerSaveAs(path("saved.txt"));
        QVERIFY(Editors::self()->save());
        QVERIFY(!e->isModified());
        QCOMPARE(readFile(path("saved.txt")).trimmed(), QByteArray("unsaved"));
    }

private Q_SLOTS:
    void init()
    {
        folder = lowmemory::childFolder();
        shellfixture::useAppSettings();
        shellfixture::clearSettings();
        shell = startShell();
        QVERIFY(shell);
        shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shell));
    }

    // The tree of the typed tab comes while a file of one line of 64 M
    // characters is current: whether it is that text's is not worth a copy
    // of the text (128 MB, more than is left), and it is dropped.
    void tagsTreeBesideAHugeLine()
    {
        auto* parser = new fakeparser::FakeParser;
        fakeparser::setParserOfAllTypes(parser);
        Editor* typed = typeUnsaved();
        TagsPanel::self()->reparse();
        QCOMPARE(parser->requests.size(), 1);
        const fakeparser::FakeParser::Request request = parser->requests.first();

        const qsizetype length = 64 * kMiB;
        writeLine(path("huge.txt"), 'b', length);
        // The text takes 2.25 bytes a character once loaded: room for the
        // load, not for a second copy.
        QVERIFY(capMemory(250 * kMiB));
        QVERIFY(Editors::self()->open(path("huge.txt")));
        Editor* huge = current();
        QVERIFY(huge != typed);

        parser->finish(request.key, request.file, treeOf({"unsaved 103 0"}));
        QCOMPARE(TagsPanel::self()->classesView()->topLevelItemCount(), 0);
        QCOMPARE(huge->textLength(), length);
        saveIntact(typed);
    }

    // A file opened while the current editor is an untitled one of 64 M
    // characters: whether that editor may take the file is told without a
    // copy of its text.
    void openBesideAHugeUntitledText()
    {
        // No tags: a copy of the text on its way would free its memory later.
        fakeparser::setParserOfAllTypes(nullptr);
        writeFile(path("small.txt"), "small\n");
        Editor* untitled = current();
        untitled->setText(QString(64 * kMiB, QLatin1Char('b')));
        QVERIFY(capMemory(100 * kMiB));
        QVERIFY(Editors::self()->open(path("small.txt")));
        QVERIFY(current() != untitled);
        QCOMPARE(current()->text(), QStringLiteral("small"));
        QCOMPARE(untitled->textLength(), 64 * kMiB);
    }

    // A search in files whose second file's hit is on a line of a million
    // characters, whose copy does not fit: the row of the first file's hit
    // stays, and a last row says the search stopped and the rows above are
    // not all there are.
    void searchInFilesStopped()
    {
        Editor* typed = typeUnsaved();
        QVERIFY(QDir().mkpath(path("tree")));
        writeFile(path("tree/a.txt"), "one needle\n");
        writeFile(path("tree/b.txt"), QByteArray(1000 * 1000, 'x') + "needle\n");
        SearchManager::self()->findInFiles();
        auto* dialog = shell->findChild<SearchInFiles*>();
        QVERIFY(dialog);
        dialog->comboDirectory->setEditText(path("tree"));
        dialog->comboPattern->setEditText(QString());
        dialog->comboSearch->setEditText(QStringLiteral("needle"));
        // The walk reads 1.25 MB at a time; the line with the second hit
        // takes 2 MB more.
        QVERIFY(capMemory(2 * kMiB + kMiB / 2));
        QTest::mouseClick(dialog->buttonSearch, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        MessageOutput* panel = MessageOutput::self();
        QCoreApplication::processEvents();
        QStringList rows;
        for (int i = 0; i < panel->count(); ++i)
            rows << panel->item(i)->rawText();
        QCOMPARE(rows, QStringList({FileSearch::headerRow(path("tree/a.txt")),
                                    FileSearch::hitRow(1, QStringLiteral("one needle"), 4, 6),
                                    FileSearch::stoppedRow()}));
        QCOMPARE(typed->text(), QStringLiteral("unsaved"));
        QVERIFY(typed->isModified());
    }

    // The program ends with a project open whose file takes more memory to
    // write than is left: the last resort write of the project's destructor
    // fails, says so on the standard error, and the program goes on to its
    // end; the old file stays.
    void projectWrittenAtExit()
    {
        const QByteArray xml = "<!DOCTYPE vexaproject>\n<vexaproject>\n <project "
                               "version=\"8.0\" name=\"P\"/>\n</vexaproject>\n";
        writeFile(path("p.vexa"), xml);
        Project::self()->load(path("p.vexa"));
        QVERIFY(Project::self()->hasProject());
        // 128 MB held; its written text would take as much again.
        Project::self()->setAttribute(QStringLiteral("big"), QString(64 * kMiB, QLatin1Char('x')));
        QVERIFY(Editors::self()->closeAll());
        QVERIFY(capMemory(64 * kMiB));
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("vexa::Project: not enough memory to write the project "
                                        "file " +
                                        path("p.vexa")));
        delete shell;
        shell = nullptr;
        QCOMPARE(readFile(path("p.vexa")), xml);
    }

    // A box said later whose first allocation fails as the event loop runs
    // its call: the program goes on and the box is left unsaid. Said
    // first without a failure, so that the call is seen to be the box's.
    void boxSaidLaterWithoutMemory_data()
    {
        QTest::addColumn<QString>("message");
        for (const SaidLater& c : kSaidLater)
            QTest::newRow(c.tag) << QString::fromLatin1(c.message);
    }
    void boxSaidLaterWithoutMemory()
    {
        QFETCH(QString, message);
        if (!failingalloc::available())
            QSKIP("the allocator cannot be replaced in this build");
        const QByteArray tag = QTest::currentDataTag();
        writeFile(path("session.txt"), "session\n");
        QStringList said;
        Message::setResponder([&said](QMessageBox* box) -> QAbstractButton* {
            said << box->text();
            return box->buttons().value(0);
        });
        FailNextCallOfTheApplication failNext;
        qApp->installEventFilter(&failNext);
        for (const bool failing : {false, true}) {
            said.clear();
            if (tag == "command") {
                Actions::runCommand([] { throw std::bad_alloc(); });
            } else {
                Settings::write(QStringLiteral("/editors/openedFiles"),
                                QStringList{path("session.txt")});
                // The restore's first allocation fails: nothing is opened.
                failingalloc::arm(1);
                Editors::self()->loadSessionFiles();
                QVERIFY(failingalloc::failed());
                failingalloc::disarm();
            }
            // The real event loop runs the box's call; an exception out of
            // it ends the program, as it would out of the program's own.
            failNext.armed = failing;
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&loop] { loop.quit(); });
            [&loop]() noexcept { loop.exec(); }();
            const bool failed = failingalloc::failed();
            failingalloc::disarm();
            if (failing) {
                QVERIFY(failed);
                QCOMPARE(said, QStringList());
            } else {
                QCOMPARE(said, QStringList{message});
            }
        }
        qApp->removeEventFilter(&failNext);
        Message::setResponder({});
    }

    // An object that saves what it holds as it goes (the window's geometry,
    // a panel's settings, a dialog's size, an editor's folds) when its write
    // cannot get the memory: nothing may leave a destructor, so the program
    // goes on and the standard error names what was not written. Each key
    // written is made to need 128 MB more than is left: the keys' prefix
    // is 64 M characters long.
    void savedInDestructor_data()
    {
        QTest::addColumn<QString>("message");
        for (const SavingDestructor& c : kSavingDestructors)
            QTest::newRow(c.tag) << QString::fromLatin1(c.message);
    }
    void savedInDestructor()
    {
        QFETCH(QString, message);
        const QString file = path("folded.txt");
        const std::map<QByteArray, std::function<QObject*()>> objects = {
            {"window", [this] { return std::exchange(shell, nullptr); }},
            {"file explorer", [] { return ExplorerPanel::self(); }},
            {"tags panel", [] { return TagsPanel::self(); }},
            {"bookmarks", [] { return Bookmarks::self(); }},
            {"bookmarks dialog", [this] { return new BookmarksDialog(shell); }},
            {"recent files", [] { return RecentFiles::self(); }},
            {"project settings", [] { return Project::self(); }},
            {"recent projects",
             [this] {
                 RecentFiles::self()->addRecentProject(path("p.vexa"), QStringLiteral("P"));
                 auto* view = new RecentProjects(shell);
                 view->updateRecent();
                 return view;
             }},
            {"add files dialog", [this] { return new AddFilesDialog(shell); }},
            {"editor folds",
             [file] {
                 writeFile(file, "folded\n");
                 // The untitled editor takes the file; another one is current
                 // when it closes.
                 FileTypeManager::openFile(file);
                 Editor* e = Editors::self()->current();
                 Editors::self()->newEditor();
                 return e;
             }},
        };
        QObject* object = objects.at(QTest::currentDataTag())();
        QVERIFY(object);
        if (message.endsWith(QLatin1String(" of ")))
            message += file;
        const QString prefix = Settings::keyPrefix();
        Settings::setKeyPrefix(prefix + QString(64 * kMiB, QLatin1Char('x')));
        QVERIFY(capMemory(64 * kMiB));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        if (auto* e = qobject_cast<Editor*>(object))
            QVERIFY(Editors::self()->close(e));
        else
            delete object;
        Settings::setKeyPrefix(prefix);
    }
};

// Each case in a process of its own.
class TestLowMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goesOn_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"tagsTreeBesideAHugeLine", "openBesideAHugeUntitledText",
                                 "searchInFilesStopped", "projectWrittenAtExit"})
            QTest::newRow(name) << QString::fromLatin1(name);
        for (const SavingDestructor& c : kSavingDestructors)
            QTest::newRow(c.tag) << QStringLiteral("savedInDestructor:") + QLatin1String(c.tag);
        for (const SaidLater& c : kSaidLater)
            QTest::newRow(c.tag) << QStringLiteral("boxSaidLaterWithoutMemory:") +
                                        QLatin1String(c.tag);
    }
    void goesOn()
    {
        QFETCH(QString, name);
        lowmemory::runChild(name);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return lowmemory::exec<LowMemoryCases, TestLowMemory>(argc, argv);
}

#include "tst_lowmemory.moc"
