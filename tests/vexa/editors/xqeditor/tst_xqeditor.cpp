// The text editor binding inside the real main window: the fold state kept
// per file under the digest of its path, the trace line, cursor placement,
// and the editor options with their dialog.

#include "../../shellfixture.h"
#include "../editorstest.h"

#include "vexa/actions.h"
#include "vexa/editors/hloptions.h"
#include "vexa/editors/xqeditor/xqeditor.h"
#include "vexa/editors/xqeditor/xqeditorsettingsdialog.h"

#include "xqwidgets/xqeditor/editormargins.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textfile.h"
#include "xqwidgets/xqeditor/textfolding.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"
#include "xqwidgets/xqtools/md5sum.h"

#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

using namespace vexa;
using namespace editorstest;
using xqwidgets::FolderInfo;

namespace
{
// Each test gets a main window from startShell. Before that, init clears the settings and reloads
// the editor configuration, and it creates a temporary directory for the test's files. cleanup
// drops any message responder, then deletes the window and the directory. The tests act through
// the shared Editors list and the registered actions, then check both the editor widgets and the
// keys kept in Settings, so a change to a key's name or stored format shows up here. Modal dialogs
// are answered by callbacks registered with whenModal before the action that opens them, and
// message boxes by a responder or a Boxes recorder.
XQEditor* current()
{
    return qobject_cast<XQEditor*>(Editors::self()->current());
}
// An installed family whose letters are not all one width, or none.
QString proportionalFamily()
{
    // Known families are tried first, so the same machine setup gives the same choice whatever
    // order the font database lists families in.
    for (const QString& preferred :
         {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")}) {
        if (QFontDatabase::hasFamily(preferred) && !QFontDatabase::isFixedPitch(preferred))
            return preferred;
    }
    // Fallback: any family that is not fixed-pitch and that a QFont of that name really resolves
    // to, so an alias that maps onto some other family is passed over.
    for (const QString& f : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(f) && QFontInfo(QFont(f)).family() == f)
            return f;
    }
    // An empty result means no proportional font; the data function then leaves out its
    // proportional rows and the dialog test skips.
    return QString();
}
QString numberedLines(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QStringLiteral("line %1\n").arg(i);
    return s;
}
// Builds one expected folder entry so the data rows can be compared with
// TextFolding::foldersState() directly.
FolderInfo fold(int first, int last, bool open)
{
    FolderInfo f;
    f.firstLine = first;
    f.lastLine = last;
    f.isOpened = open;
    return f;
}
} // namespace

// Needed so FoldersState can be a QTest data column and be fetched with QFETCH in storedFoldTexts.
Q_DECLARE_METATYPE(xqwidgets::TextFolding::FoldersState)

class TestXQEditor : public QObject
{
    Q_OBJECT
private:
    QPointer<Shell> shell;
    QTemporaryDir* dir = nullptr;

    QString path(const QString& name) { return QDir(dir->path()).filePath(name); }
    // The key the editor uses for a file's folds: the folding group followed by the md5 digest of
    // the path string, so two spellings of one path give two different keys.
    static QString foldKey(const QString& file)
    {
        return QStringLiteral("/editors/folding/") + xqwidgets::md5sum(file);
    }

private Q_SLOTS:
    void initTestCase() { shellfixture::useAppSettings(); }
    // Settings are cleared before loadConfig so the shared manager starts from defaults, and the
    // window is started only after both, so its first editor sees those defaults.
    void init()
    {
        shellfixture::clearSettings();
        XQEditor::loadConfig();
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        shell = startShell();
    }
    void cleanup()
    {
        Message::setResponder({});
        delete shell;
        delete dir;
    }

    // The untitled editor that the window starts with has no path, so closing it must leave no
    // folding key at all; every stored key is scanned to prove it.
    void untitledEditorIsPythonAndStoresNoFolds()
    {
        XQEditor* e = current();
        QVERIFY(e);
        QCOMPARE(e->textEditor()->highlight(), QStringLiteral("Python"));
        e->setText(QStringLiteral("a\nb\nc\n"));
        // Marked unmodified so closing does not ask whether to save.
        e->textEditor()->setModified(false);
        QVERIFY(Editors::self()->close(e));
        for (const QString& k : Settings::self()->allKeys())
            QVERIFY2(!k.contains(QLatin1String("folding")), qPrintable(k));
    }

    void foldStateRoundTrip()
    {
        writeFile(path("f.cpp"), numberedLines(20).toUtf8());
        QVERIFY(Editors::self()->open(path("f.cpp")));
        XQEditor* e = current();
        QCOMPARE(e->textEditor()->highlight(), QStringLiteral("C++"));
        xqwidgets::TextFolding* folding = e->textEditor()->folding();
        QVERIFY(folding->createFold(1, 12));
        QVERIFY(folding->createFold(2, 8));
        folding->openFold(1);
        const auto state = folding->foldersState();
        QCOMPARE(state,
                 xqwidgets::TextFolding::FoldersState({fold(2, 8, false), fold(1, 12, true)}));

        // Closing the editor stores the folds under the digest of the path.
        QVERIFY(Editors::self()->close(e));
        // Each entry is stored as "first last o;" or "first last c;" in foldersState order, for
        // open or closed.
        QCOMPARE(Settings::read(foldKey(path("f.cpp"))), QStringLiteral("2 8 c;1 12 o;"));

        // Opening the file again brings them back.
        QVERIFY(Editors::self()->open(path("f.cpp")));
        QCOMPARE(current()->textEditor()->folding()->foldersState(), state);

        // An editor without folds stores the empty text, which restores none.
        current()->textEditor()->folding()->clearAllFolds();
        QVERIFY(Editors::self()->close(current()));
        // The store's raw key carries the "vexa" prefix that Settings::read adds; the key must
        // exist even though the value is empty.
        QVERIFY(Settings::self()->contains(QStringLiteral("vexa/editors/folding/") +
                                           xqwidgets::md5sum(path("f.cpp"))));
        // The default "x" tells an empty stored value apart from a missing key: an empty result
        // proves the empty text was written.
        QCOMPARE(Settings::read(foldKey(path("f.cpp")), QStringLiteral("x")), QString());
        QVERIFY(Editors::self()->open(path("f.cpp")));
        QVERIFY(current()->textEditor()->folding()->foldersState().isEmpty());
    }

    void storedFoldTexts_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<xqwidgets::TextFolding::FoldersState>("restored");
        // The text between entries that does not parse is passed over, and both entries around it
        // still load.
        QTest::newRow("junk between two entries is skipped")
            << "1 5 o;junk;7 9 c;"
            << xqwidgets::TextFolding::FoldersState({fold(1, 5, true), fold(7, 9, false)});
        QTest::newRow("leading text still matches")
            << "x1 5 c;" << xqwidgets::TextFolding::FoldersState({fold(1, 5, false)});
        QTest::newRow("third field other than o or c")
            << "1 5 x;" << xqwidgets::TextFolding::FoldersState();
        // The file has ten lines, 0 to 9, so 8 to 40 runs past its end and is dropped while 2 to 4
        // stays.
        QTest::newRow("fold past the end of a shortened file")
            << "2 4 c;8 40 c;" << xqwidgets::TextFolding::FoldersState({fold(2, 4, false)});
        QTest::newRow("lines at the int limit")
            << "2147483647 2147483647 c;3 2147483647 o;1 5 c;"
            << xqwidgets::TextFolding::FoldersState({fold(1, 5, false)});
        // A line number too large for int is dropped instead of wrapping or being read as 0.
        QTest::newRow("a number past int is no line 0")
            << "99999999999 3 c;1 5 o;" << xqwidgets::TextFolding::FoldersState({fold(1, 5, true)});
    }
    void storedFoldTexts()
    {
        QFETCH(QString, stored);
        QFETCH(xqwidgets::TextFolding::FoldersState, restored);
        writeFile(path("s.txt"), numberedLines(10).toUtf8());
        Settings::write(foldKey(path("s.txt")), stored);
        QVERIFY(Editors::self()->open(path("s.txt")));
        QCOMPARE(current()->textEditor()->folding()->foldersState(), restored);
    }

    void traceLineAndCursor()
    {
        writeFile(path("t.txt"), numberedLines(40).toUtf8());
        QVERIFY(Editors::self()->open(path("t.txt")));
        XQEditor* e = current();
        xqwidgets::TextDocument* doc = e->textEditor()->document();
        // The colour a traced line is painted with; an unset line colour is invalid.
        const QColor trace(QStringLiteral("#bfffbf"));

        // traceLine() of -1 means no line is traced.
        e->clearTrace(); // nothing set: nothing happens
        QCOMPARE(e->traceLine(), -1);
        e->showTrace(3);
        QCOMPARE(doc->lineOf(3)->lineColor(), trace);
        // Moving the trace clears the colour of the line traced before.
        e->showTrace(5);
        QVERIFY(!doc->lineOf(3)->lineColor().isValid());
        QCOMPARE(doc->lineOf(5)->lineColor(), trace);
        // A line the document does not have colours nothing.
        e->showTrace(400);
        QCOMPARE(e->traceLine(), 5);
        QVERIFY(!doc->lineOf(0)->lineColor().isValid());
        e->clearTrace();
        QVERIFY(!doc->lineOf(5)->lineColor().isValid());
        QCOMPARE(e->traceLine(), -1);

        QCOMPARE(e->line(2), QStringLiteral("line 2"));
        // A line the document lacks reads as the empty string.
        QCOMPARE(e->line(400), QString());

        e->setCursorPosition(25, 3);
        QCOMPARE(e->cursorLine(), 25);
        QCOMPARE(e->cursorColumn(), 3);
        e->setCursorPosition(0, 0);
        QCOMPARE(e->cursorLine(), 0);
        QCOMPARE(e->cursorColumn(), 0);

        e->selectAll();
        // The selection is the whole text, final newline included.
        QCOMPARE(e->selection(), numberedLines(40));
    }

    void optionsDefaults()
    {
        // The manager is static and shared, so its options apply to every XQEditor at once.
        xqwidgets::TextEditorManager* m = XQEditor::manager();
        // What is in force at start is what the dialog shows.
        QVERIFY(m->isLineNumberMarginVisible());
        QVERIFY(!current()->textEditor()->view()->lineNumberMargin()->isHidden());
        QCOMPARE(m->font().pointSize(), 14);
        // fSaveTab is false while tabs are replaced with spaces; the next test shows it turning
        // true when replacing is switched off.
        QVERIFY(!m->fSaveTab);
        QVERIFY(current()->replaceTabs());
        QCOMPARE(current()->tabWidthInSpaces(), 4);
        QCOMPARE(m->currentLineColor, QColor(QStringLiteral("#efefff")));
        bool sawDialog = false;
        // Registered before the trigger, because the dialog runs modally and the callback has to
        // act from inside its event loop.
        whenModal<XQEditorSettingsDialog>([&sawDialog](XQEditorSettingsDialog* dlg) {
            sawDialog = true;
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Configure editor..."));
            QVERIFY(dlg->bLineNumberMargin->isChecked());
            QVERIFY(dlg->bIndicatorMargin->isChecked());
            QVERIFY(!dlg->bSelectionMargin->isChecked());
            // The indentation-guides box is hidden, yet OK still stores that key, as false.
            QVERIFY(dlg->bIndentationGuides->isHidden());
            QCOMPARE(dlg->lTabWidth->text(), QStringLiteral("4"));
            QCOMPARE(dlg->fontViewLabel->font().pointSize(), 14);
            QTest::mouseClick(dlg->buttonOk, Qt::LeftButton);
        });
        Actions::action(QStringLiteral("Editors/configure"))->trigger();
        QVERIFY(sawDialog);
        // OK stores every option, including those left as they were.
        QVERIFY(Settings::readBool(QStringLiteral("/xqeditor/LineNumberMargin")));
        QVERIFY(m->isLineNumberMarginVisible());
        // Read with a default of true, so false can only come from a stored value.
        QVERIFY(!Settings::readBool(QStringLiteral("/xqeditor/IndentationGuides"), true));
        QFont stored;
        QVERIFY(stored.fromString(Settings::read(QStringLiteral("/xqeditor/Font"))));
        QCOMPARE(stored.pointSize(), 14);
    }

    void optionsDialogWritesKeysAndChangesEveryEditor()
    {
        writeFile(path("a.txt"), "\ta\n");
        writeFile(path("b.txt"), "\tb\n");
        QVERIFY(Editors::self()->open(path("a.txt")));
        QVERIFY(Editors::self()->open(path("b.txt")));
        whenModal<XQEditorSettingsDialog>([](XQEditorSettingsDialog* dlg) {
            // Cleared, then typed key by key, so the field's validator sees each character.
            dlg->lTabWidth->clear();
            QTest::keyClicks(dlg->lTabWidth, QStringLiteral("8"));
            dlg->bReplaceTabs->setChecked(false);
            dlg->bLineNumberMargin->setChecked(true);
            dlg->bSelectionMargin->setChecked(true);
            dlg->bAutoIndent->setChecked(false);
            QTest::mouseClick(dlg->buttonOk, Qt::LeftButton);
        });
        Actions::action(QStringLiteral("Editors/configure"))->trigger();

        // Each option changed in the dialog lands under its own key in the xqeditor group.
        QCOMPARE(Settings::readNum(QStringLiteral("/xqeditor/TabWidth")), 8);
        QCOMPARE(Settings::readBool(QStringLiteral("/xqeditor/ReplaceTabs"), true), false);
        QCOMPARE(Settings::readBool(QStringLiteral("/xqeditor/AutoIndent"), true), false);
        QVERIFY(Settings::readBool(QStringLiteral("/xqeditor/SelectionMargin")));
        xqwidgets::TextEditorManager* m = XQEditor::manager();
        QVERIFY(m->fSaveTab);
        QVERIFY(!m->fAutoIndent);
        // Both opened files and the untitled editor get the new width and margins from the one
        // dialog.
        for (Editor* e : Editors::self()->editors()) {
            auto* x = qobject_cast<XQEditor*>(e);
            QCOMPARE(x->tabWidthInSpaces(), 8);
            QVERIFY(!x->replaceTabs());
            QCOMPARE(x->textEditor()->document()->spacesInTab(), 8);
            QVERIFY(!x->textEditor()->view()->lineNumberMargin()->isHidden());
            QVERIFY(!x->textEditor()->view()->selectionMargin()->isHidden());
        }

        // The next opening shows what was stored; Cancel changes nothing.
        whenModal<XQEditorSettingsDialog>([](XQEditorSettingsDialog* dlg) {
            QCOMPARE(dlg->lTabWidth->text(), QStringLiteral("8"));
            QVERIFY(!dlg->bReplaceTabs->isChecked());
            dlg->lTabWidth->setText(QStringLiteral("3"));
            dlg->bLineNumberMargin->setChecked(false);
            // Cancel leaves the stored width and the shared manager as they were, even though the
            // fields were edited.
            QTest::mouseClick(dlg->buttonCancel, Qt::LeftButton);
        });
        Actions::action(QStringLiteral("Editors/configure"))->trigger();
        QCOMPARE(Settings::readNum(QStringLiteral("/xqeditor/TabWidth")), 8);
        QVERIFY(m->isLineNumberMarginVisible());
    }

    void tabWidthOutsideOneToSixteenIsRefused()
    {
        Boxes boxes;
        QStringList stillOpen;
        whenModal<XQEditorSettingsDialog>([&stillOpen](XQEditorSettingsDialog* dlg) {
            // Each out-of-range text is refused: OK raises an error box and leaves the dialog
            // open, which the visibility check records.
            for (const char* text : {"0", "17", "-3", " "}) {
                dlg->lTabWidth->setText(QLatin1String(text)); // bypasses the validator
                QTest::mouseClick(dlg->buttonOk, Qt::LeftButton);
                if (dlg->isVisible())
                    stillOpen.append(QLatin1String(text));
            }
            // Letters cannot even be typed.
            dlg->lTabWidth->clear();
            QTest::keyClicks(dlg->lTabWidth, QStringLiteral("ab"));
            QCOMPARE(dlg->lTabWidth->text(), QString());
            QTest::mouseClick(dlg->buttonOk, Qt::LeftButton);
            if (dlg->isVisible())
                stillOpen.append(QStringLiteral("letters"));
            // 16 is the upper end of the range and is accepted, closing the dialog.
            dlg->lTabWidth->setText(QStringLiteral("16"));
            QTest::mouseClick(dlg->buttonOk, Qt::LeftButton);
        });
        current()->configure();
        QCOMPARE(stillOpen, QStringList({"0", "17", "-3", " ", "letters"}));
        // Five refusals, one error box each: the four texts and the empty field left after the
        // letters were refused.
        QCOMPARE(boxes.shown.size(), 5);
        QCOMPARE(boxes.shown.first().caption, QStringLiteral("Error"));
        QCOMPARE(Settings::readNum(QStringLiteral("/xqeditor/TabWidth")), 16);

        // A width stored out of range by an older run is brought into range.
        Settings::write(QStringLiteral("/xqeditor/TabWidth"), 0);
        QCOMPARE(current()->tabWidthInSpaces(), 1);
        Settings::write(QStringLiteral("/xqeditor/TabWidth"), 99);
        QCOMPARE(current()->tabWidthInSpaces(), 16);
    }

    void highlightingDialogWorksOnTheSharedManager()
    {
        XQEditor* e = current();
        bool sawDialog = false;
        // The highlighting options dialog is parented to the editor and named "options".
        whenModal<HLOptions>([e, &sawDialog](HLOptions* dlg) {
            sawDialog = true;
            QCOMPARE(dlg->parentWidget(), e);
            QCOMPARE(dlg->objectName(), QStringLiteral("options"));
            QVERIFY(dlg->listHl->count() > 0);
            QTest::mouseClick(dlg->buttonCancel, Qt::LeftButton);
        });
        Actions::action(QStringLiteral("Editors/configure_hl"))->trigger();
        QVERIFY(sawDialog);
        // The manager keeps its global configuration in the program's own Settings object.
        QCOMPARE(XQEditor::manager()->globalConfig(), static_cast<QSettings*>(Settings::self()));
        // After Cancel no dialog remains a child of the editor.
        QVERIFY(!e->findChild<HLOptions*>());
    }

    // A file another program changed since it was read is not overwritten
    // without asking; No (the default) keeps both the text and the file.
    void saveAsksWhenTheFileChangedOnDisk()
    {
        const QString p = path("c.txt");
        writeFile(p, "ours\n");
        QVERIFY(Editors::self()->open(p));
        XQEditor* e = current();
        QWidget* view = e->textEditor()->view();
        // A key typed into the view modifies the text: "ours" becomes "xours".
        QTest::keyClick(view, Qt::Key_X);
        {
            // Unchanged on disk: saved without a question.
            Boxes boxes;
            QVERIFY(Editors::self()->save());
            QVERIFY(boxes.shown.isEmpty());
            QCOMPARE(readFile(p), QByteArray("xours\n"));
        }
        QTest::keyClick(view, Qt::Key_Y);
        // Another writer changes the file after it was read, so the next save must ask.
        writeFile(p, "theirs\n");
        const QString question =
            QStringLiteral("The file has changed on disk since it was opened. Overwrite it?");

        bool defaultIsNo = false;
        int asked = 0;
        // Returning no button stands for Escape; the question and its default button are recorded.
        Message::setResponder([&](QMessageBox* box) -> QAbstractButton* {
            ++asked;
            // The checks run in an inner lambda so that a failing QCOMPARE returns from it alone,
            // and the responder still returns its answer.
            [&] {
                QCOMPARE(box->text(), question);
                defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            }();
            return nullptr; // Escape
        });
        // Escape refuses the save: the file keeps the other writer's bytes and the editor stays
        // modified.
        QVERIFY(!Editors::self()->save());
        QCOMPARE(asked, 1);
        QVERIFY(defaultIsNo);
        QCOMPARE(readFile(p), QByteArray("theirs\n"));
        QVERIFY(e->isModified());
        QCOMPARE(e->text(), QStringLiteral("xyours"));
        Message::setResponder({});

        {
            Boxes boxes;
            // saveAll answered No shows only the question, with no error box after the refusal.
            boxes.answers = {QMessageBox::No};
            Editors::self()->saveAll();
            QCOMPARE(boxes.shown.size(), 1); // the question, no error after it
            QCOMPARE(readFile(p), QByteArray("theirs\n"));
            QVERIFY(e->isModified());
        }
        {
            Boxes boxes;
            // Yes overwrites the changed file and clears the modified state.
            boxes.answers = {QMessageBox::Yes};
            QVERIFY(Editors::self()->save());
            QCOMPARE(boxes.shown.size(), 1);
            QCOMPARE(readFile(p), QByteArray("xyours\n"));
            QVERIFY(!e->isModified());
        }
    }

    // A save in place (the file has a second name) that fails and cannot
    // even put the old bytes back names the copy it kept; opening the file
    // again points to it too.
    void unfinishedSaveIsReportedAtOpen()
    {
        // Points the data directory into the temporary one so the kept copy lands there; the guard
        // unsets the variable when the test returns, even on failure.
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
        auto unset = qScopeGuard([] { qunsetenv("XDG_DATA_HOME"); });
        const QString p = path("linked.txt");
        // 400 kB of old bytes and 600 kB of new ones, both above the 300 kB limit set later, so
        // neither the new text nor the old one can be written in full.
        const QByteArray old(400 * 1024, 'o');
        writeFile(p, old);
        // A hard link gives the file a second name, which makes the save write into the same file
        // in place.
        QVERIFY(::link(QFile::encodeName(p).constData(),
                       QFile::encodeName(path("other.txt")).constData()) == 0);
        QVERIFY(Editors::self()->open(p));
        XQEditor* e = current();
        e->setText(QString(600 * 1024, QLatin1Char('n')));

        // After the first piece of the new text, writes past 300 kB fail:
        // the old 400 kB cannot be put back either.
        static const auto limitWrites = [](xqwidgets::TextFile::SaveStep s) {
            struct rlimit small;
            if (s == xqwidgets::TextFile::SaveStep::PieceWritten &&
                ::getrlimit(RLIMIT_FSIZE, &small) == 0) {
                small.rlim_cur = 300 * 1024;
                ::setrlimit(RLIMIT_FSIZE, &small);
            }
        };
        struct rlimit saved;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // test process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        xqwidgets::TextFile::setStepHook(limitWrites);
        Boxes boxes;
        const bool ok = Editors::self()->save();
        // The hook, the limit and the signal handler are restored before any check, so a failing
        // check cannot leave later tests with a 300 kB limit.
        xqwidgets::TextFile::setStepHook(nullptr);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!ok);
        // Exactly one copy is kept, and it holds the old 400 kB.
        const QStringList copies = xqwidgets::TextFile::savedCopies(p);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readFile(copies.first()), old);
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown.first().text.contains(copies.first()),
                 qPrintable(boxes.shown.first().text));

        // Marked unmodified so closing does not ask to save the 600 kB text again.
        e->textEditor()->setModified(false);
        QVERIFY(Editors::self()->close(e));
        QVERIFY(Editors::self()->open(p));
        // Reopening the file raises a second box that names the same kept copy.
        QCOMPARE(boxes.shown.size(), 2);
        QVERIFY2(boxes.shown.last().text.contains(copies.first()),
                 qPrintable(boxes.shown.last().text));
        // Once the user removed it, nothing is said.
        QVERIFY(QFile::remove(copies.first()));
        QVERIFY(Editors::self()->close(current()));
        QVERIFY(Editors::self()->open(p));
        QCOMPARE(boxes.shown.size(), 2);
    }

    // Past 1 GiB the user decides whether to open a file at all.
    void largeFileAsksBeforeOpening()
    {
        const QString p = path("large.txt");
        writeFile(p, "x");
        // The file is extended to 2^30 + 1 bytes, one byte past 1 GiB, so it crosses the
        // threshold.
        QVERIFY(::truncate(QFile::encodeName(p).constData(), (off_t(1) << 30) + 1) == 0);
        const int before = Editors::self()->editors().size();
        Boxes boxes;
        // No declines the open: open() fails and the list of editors keeps its size.
        boxes.answers = {QMessageBox::No};
        QVERIFY(!Editors::self()->open(p));
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown.first().text.contains(p), qPrintable(boxes.shown.first().text));
        QVERIFY(boxes.shown.first().text.endsWith(QStringLiteral("Open it anyway?")));
        QCOMPARE(Editors::self()->editors().size(), before);
        for (Editor* e : Editors::self()->editors())
            QVERIFY(e->filename() != p);
    }

    // Places from a stored session (or any caller) are brought into the
    // document: typing there then adds one character, not a padding of
    // blanks, and never hangs.
    void cursorPlacesAreClamped_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("expectedLine");
        QTest::addColumn<int>("expectedColumn");
        const int big = std::numeric_limits<int>::max();
        // Three lines of six characters each: the int limit clamps to the last text line, 2, and
        // its end, column 6.
        QTest::newRow("both at the int limit") << big << big << 2 << 6;
        QTest::newRow("column ten million") << 0 << 10000000 << 0 << 6;
        // Negative places clamp to the start, even the int minimum.
        QTest::newRow("negative") << -5 << std::numeric_limits<int>::min() << 0 << 0;
        QTest::newRow("inside") << 1 << 3 << 1 << 3;
    }
    void cursorPlacesAreClamped()
    {
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(int, expectedLine);
        QFETCH(int, expectedColumn);
        const QString p = path("k.txt");
        writeFile(p, "line 0\nline 1\nline 2\n");
        QVERIFY(Editors::self()->open(p));
        XQEditor* e = current();
        e->setCursorPosition(line, column);
        QCOMPARE(e->cursorLine(), expectedLine);
        QCOMPARE(e->cursorColumn(), expectedColumn);
        QTest::keyClick(e->textEditor()->view(), Qt::Key_Z);
        QVERIFY(Editors::self()->save());
        // 21 bytes of file plus the one typed 'Z' gives 22; any padding of blanks would make it
        // longer.
        QCOMPARE(readFile(p).size(), qsizetype(22));
    }

    // A stored font is used as it stands unless its family is not
    // installed or its size is one no screen can use: then the system's
    // fixed-pitch font stands in, at the stored size where that is usable.
    void storedFonts_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("family"); // empty: the system's fixed-pitch one
        QTest::addColumn<int>("points");
        const QString proportional = proportionalFamily();
        const QString fixed =
            QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
        // A size no screen can use, whether in points or in pixels, falls back to the system
        // fixed-pitch font at 11 points.
        QTest::newRow("100000 pt") << "Monospace,100000,-1,5,50,0,0,0,0,0" << QString() << 11;
        QTest::newRow("1 pt") << "Monospace,1,-1,5,50,0,0,0,0,0" << QString() << 11;
        QTest::newRow("100000 px") << "Monospace,-1,100000,5,50,0,0,0,0,0" << QString() << 11;
        // A usable size is kept at 20 points.
        QTest::newRow("20 pt kept") << "Monospace,20,-1,5,50,0,0,0,0,0" << QString() << 20;
        // An uninstalled family falls back to the fixed-pitch font yet keeps its usable 13 points.
        QTest::newRow("family not installed")
            << "No Such Family Here,13,-1,5,50,0,0,0,0,0" << QString() << 13;
        QTest::newRow("installed fixed-pitch") << fixed + ",15,-1,5,50,0,0,0,0,0" << fixed << 15;
        if (!proportional.isEmpty()) {
            QTest::newRow("installed proportional")
                << proportional + ",12,-1,5,50,0,0,0,0,0" << proportional << 12;
            // Even an installed proportional family falls back when its size is unusable.
            QTest::newRow("proportional at an unusable size")
                << proportional + ",100000,-1,5,50,0,0,0,0,0" << QString() << 11;
        }
    }
    void storedFonts()
    {
        QFETCH(QString, stored);
        QFETCH(QString, family);
        QFETCH(int, points);
        // An empty family in the row is resolved at run time to the system fixed-pitch family.
        if (family.isEmpty())
            family = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
        Settings::write(QStringLiteral("/xqeditor/Font"), stored);
        // Reads the stored font into the shared manager, as a start would.
        XQEditor::loadConfig();
        QCOMPARE(QFontInfo(XQEditor::manager()->font()).family(), family);
        QCOMPARE(XQEditor::manager()->font().pointSize(), points);
    }

    // Of a stored font the editor takes what the options dialog sets:
    // family, size, weight and slant. What a hand-edited value adds
    // (spacing, stretch, effects, a style name) is dropped: the editor lays
    // its text out in cells that could not honour it. The text's faces are
    // those of the family at that size, and the line numbers are drawn in
    // the text's face and take no more room than five of its digits.
    void storedFontKeepsWhatTheDialogSets_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        // A common head of family and point size; each row appends the one hand-edited extra its
        // name gives.
        const QString head = QStringLiteral("DejaVu Sans Mono,11,-1,5,");
        QTest::newRow("letter spacing 100000 %")
            << head + "400,0,0,0,0,0,0,0,100000,0,0,1" << false << false;
        QTest::newRow("letter spacing 100000 px")
            << head + "400,0,0,0,0,0,0,1,100000,0,0,1" << false << false;
        QTest::newRow("word spacing") << head + "400,0,0,0,0,0,0,0,0,100000,0,1" << false << false;
        QTest::newRow("stretch") << head + "400,0,0,0,0,0,0,0,0,0,4000,1" << false << false;
        QTest::newRow("effects and capitals")
            << head + "400,0,1,1,0,0,1,0,0,0,0,1" << false << false;
        QTest::newRow("bold and oblique, named")
            << head + "700,2,0,0,0,0,0,0,0,0,0,1,Bold Oblique" << true << true;
    }
    void storedFontKeepsWhatTheDialogSets()
    {
        QFETCH(QString, stored);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        const QString family = QStringLiteral("DejaVu Sans Mono");
        if (!QFontDatabase::hasFamily(family))
            QSKIP("DejaVu Sans Mono is not installed");
        Settings::write(QStringLiteral("/xqeditor/Font"), stored);
        XQEditor::loadConfig();
        xqwidgets::TextEditorManager* m = XQEditor::manager();
        const QFont f = m->font();
        QCOMPARE(f.family(), family);
        QCOMPARE(f.pointSize(), 11);
        QCOMPARE(f.bold(), bold);
        QCOMPARE(f.italic(), italic);
        QCOMPARE(f.letterSpacing(), 0.0);
        QCOMPARE(f.wordSpacing(), 0.0);
        QCOMPARE(f.stretch(), int(QFont::AnyStretch));
        QVERIFY(!f.underline() && !f.strikeOut());
        QCOMPARE(f.capitalization(), QFont::MixedCase);
        QCOMPARE(f.styleName(), QString());

        // The cell width is the rounded advance of 'W' in the plain family at 11 points,
        // unaffected by any dropped spacing.
        const QFontMetricsF plain(QFont(family, 11));
        QCOMPARE(m->fontData(0).width, qRound(plain.horizontalAdvance(QLatin1Char('W'))));
        QCOMPARE(m->font(0).wordSpacing(), 0.0);
        // Word spacing is dropped, so "a b" takes exactly three cells.
        QCOMPARE(QFontMetrics(m->font(0)).horizontalAdvance(QStringLiteral("a b")),
                 3 * m->fontData(0).width);
        xqwidgets::LineNumberMargin* numbers = current()->textEditor()->view()->lineNumberMargin();
        // The line-number margin is five digit cells plus 6 pixels wide.
        QCOMPARE(numbers->sizeHint().width(), 5 * m->fontData(0).width + 6);
    }

    // A proportional font chosen in the options dialog is what the editor
    // shows, what the settings keep, what the dialog offers next time and
    // what the next start reads.
    void proportionalFontFromDialog()
    {
        const QString family = proportionalFamily();
        if (family.isEmpty())
            QSKIP("no proportional font is installed");
        QFont chosen(family, 12);
        // Opens the options dialog, lets act change it, then presses OK.
        auto configure = [](const std::function<void(XQEditorSettingsDialog*)>& act) {
            bool sawDialog = false;
            whenModal<XQEditorSettingsDialog>([&](XQEditorSettingsDialog* dlg) {
                sawDialog = true;
                act(dlg);
                QTest::mouseClick(dlg->buttonOk, Qt::LeftButton);
            });
            Actions::action(QStringLiteral("Editors/configure"))->trigger();
            QVERIFY(sawDialog);
        };
        configure([&](XQEditorSettingsDialog* dlg) {
            bool sawFontDialog = false;
            // Registered inside the outer callback, before the button that opens the nested font
            // dialog is clicked.
            whenModal<QFontDialog>([&](QFontDialog* fd) {
                sawFontDialog = true;
                fd->setCurrentFont(chosen);
                fd->accept();
            });
            QTest::mouseClick(dlg->buttonSelectFont, Qt::LeftButton);
            QVERIFY(sawFontDialog);
            QCOMPARE(QFontInfo(dlg->fontViewLabel->font()).family(), family);
        });
        QFont stored;
        QVERIFY(stored.fromString(Settings::read(QStringLiteral("/xqeditor/Font"))));
        QCOMPARE(stored.family(), family);
        // The text is drawn and measured in it, letter by letter.
        QCOMPARE(QFontInfo(XQEditor::manager()->font(0)).family(), family);
        // A proportional font has no single cell width; -1 stands for that.
        QCOMPARE(XQEditor::manager()->fontData(0).width, -1);
        configure([&](XQEditorSettingsDialog* dlg) {
            QCOMPARE(QFontInfo(dlg->fontViewLabel->font()).family(), family);
        });
        // As the next start reads it.
        XQEditor::manager()->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        XQEditor::loadConfig();
        QCOMPARE(QFontInfo(XQEditor::manager()->font()).family(), family);
        QCOMPARE(XQEditor::manager()->font().pointSize(), 12);
    }

    // Closing an undo group (search's replacements run in one) keeps the
    // selection's anchor and caret end: Shift+arrow after it extends from
    // where the user left the selection.
    void undoGroupKeepsSelectionAnchor_data()
    {
        QTest::addColumn<bool>("upward");
        QTest::addColumn<QList<int>>("extended");
        QTest::newRow("selected downward") << false << QList<int>{1, 1, 4, 1};
        QTest::newRow("selected upward") << true << QList<int>{0, 1, 3, 1};
    }
    void undoGroupKeepsSelectionAnchor()
    {
        QFETCH(bool, upward);
        QFETCH(QList<int>, extended);
        XQEditor* e = current();
        e->setText(QStringLiteral("l0\nl1\nl2\nl3\nl4\nl5\n"));
        QWidget* view = e->textEditor()->view();
        const Qt::Key key = upward ? Qt::Key_Up : Qt::Key_Down;
        e->setCursorPosition(upward ? 3 : 1, 1);
        QTest::keyClick(view, key, Qt::ShiftModifier);
        QTest::keyClick(view, key, Qt::ShiftModifier);
        // The indent runs inside a group, as search replacements do.
        e->beginUndoGroup();
        e->indent();
        e->endUndoGroup();
        QCOMPARE(e->cursorLine(), upward ? 1 : 3);
        QTest::keyClick(view, key, Qt::ShiftModifier);
        int l1 = -1, c1 = -1, l2 = -1, c2 = -1;
        QVERIFY(e->selectionRange(&l1, &c1, &l2, &c2));
        QCOMPARE((QList<int>{l1, c1, l2, c2}), extended);
    }

    void overwriteModeReachesEveryEditor()
    {
        writeFile(path("a.txt"), "a");
        // The untitled editor from the start and this new one are the two editors being spied on.
        Editors::self()->newEditor();
        QList<QSharedPointer<QSignalSpy>> spies;
        for (Editor* e : Editors::self()->editors())
            spies.append(QSharedPointer<QSignalSpy>::create(e, &Editor::overwriteModeChanged));
        QCOMPARE(spies.size(), 2);
        // One call on the shared manager reaches every editor, and each one emits exactly once
        // with true.
        XQEditor::manager()->setOverwriteMode(true);
        for (const auto& spy : spies)
            QCOMPARE(*spy, QList<QList<QVariant>>({{true}}));
        XQEditor::manager()->setOverwriteMode(false);
        // Only the last emission is checked, and it must be false.
        for (const auto& spy : spies)
            QCOMPARE(spy->last(), QList<QVariant>({false}));
    }
};

// Builds the application and runs every test slot, with init before and cleanup after each one.
QTEST_MAIN(TestXQEditor)
#include "tst_xqeditor.moc"
