// Low memory: a load or an edit whose size the file or the line decides,
// and that cannot get its memory, fails or is refused whole instead of
// ending the program; the other documents and the undo history stay as
// they were. A paint whose colours do not fit shows the line plain. Each
// case runs in a child process under a cap of its own (see lowmemory.h).

#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/xqeditor/editorcursor.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"

#include "lowmemory.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace xqwidgets;

namespace
{

using lowmemory::capMemory;
using lowmemory::kMiB;

// The caps for the replace-all over 600,000 lines, above what the process
// holds: enough for the whole replacement; enough to find the matches and
// build the new text, not to make the lines; not enough to build the text.
constexpr int kReplaceHeadrooms[] = {350, 200, 100};

void writeLine(const QString& path, char c, qsizetype length, const QByteArray& after,
               const QByteArray& before = QByteArray())
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.write(before) == before.size());
    const QByteArray block(kMiB, c);
    for (qsizetype left = length; left > 0; left -= block.size())
        QVERIFY(f.write(block.constData(), qMin(left, block.size())) > 0);
    QVERIFY(f.write(after) == after.size());
}

} // namespace

// The cases, run by the child under its cap (see main).
class MemoryCases : public QObject
{
    Q_OBJECT

    TextEditorManager* m = nullptr;
    TextEditor* big = nullptr;   // the document the case works on
    TextEditor* other = nullptr; // another document, with unsaved typing
    QString folder;

    TextDocument* doc() const { return big->document(); }
    QString path(const char* name) const { return folder + QLatin1Char('/') + QLatin1String(name); }

    // Sets up both documents: `other` with typing of its own, `big` with a
    // file of one line of `length` characters `fill` and a short line after
    // it, shown and painted; then caps the memory at `headroom` more.
    void setUp(qsizetype length, char fill = 'b', qsizetype headroom = 32 * kMiB)
    {
        folder = lowmemory::childFolder();
        if (length > 0)
            writeLine(path("long.txt"), fill, length, "\nshort");
        setUpWith(length > 0 ? path("long.txt") : QString(), true, headroom);
    }
    // The same with `file` (none: empty) in `big`, shown and painted only
    // when `shown`.
    void setUpWith(const QString& file, bool shown, qsizetype headroom = 32 * kMiB)
    {
        m = new TextEditorManager;
        other = m->createEditor(nullptr, nullptr);
        QTest::keyClicks(other->view(), QStringLiteral("unsaved"));
        big = m->createEditor(nullptr, nullptr);
        big->resize(400, 200);
        if (!file.isEmpty())
            QVERIFY(big->open(file));
        if (shown) {
            big->show();
            QCoreApplication::processEvents();
        } else {
            // A paint of this size before the cap: Qt fills large areas on
            // threads of its own, which cannot start under the cap (and
            // the paint then waits for them for ever).
            other->resize(big->size());
            other->show();
            QVERIFY(QTest::qWaitForWindowExposed(other));
            other->repaint();
        }
        QVERIFY(capMemory(headroom));
    }

    // The other document keeps its typing; the big one is unmodified and
    // has nothing to undo; its long line is as it was.
    void checkUntouched(qsizetype length)
    {
        QCOMPARE(other->text(), QStringLiteral("unsaved"));
        QVERIFY(other->isModified());
        QVERIFY(!doc()->isModified());
        QVERIFY(!doc()->undoStack()->canUndo());
        QVERIFY(!doc()->undoStack()->inMacro());
        QCOMPARE(doc()->lastLine(), 1);
        QCOMPARE(doc()->lineOf(0)->size(), length);
        QCOMPARE(doc()->lineOf(0)->text().count(QLatin1Char('b')), length);
        QCOMPARE(doc()->lineOf(1)->text(), QStringLiteral("short"));
    }

    // Small edits still go through, and undo.
    void checkStillEditable()
    {
        QTest::keyClick(big->view(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(big->view(), Qt::Key_Y);
        QCOMPARE(doc()->lineOf(1)->text(), QStringLiteral("shorty"));
        QVERIFY(doc()->isModified());
        doc()->undoStack()->undo();
        QCOMPARE(doc()->lineOf(1)->text(), QStringLiteral("short"));
        QVERIFY(!doc()->isModified());
    }

private slots:
    // Opening a file whose text needs more than is left: the open fails
    // with its reason, the editor keeps its text and its file.
    void open()
    {
        setUp(0);
        QTest::keyClicks(big->view(), QStringLiteral("mine"));
        writeLine(path("huge.txt"), 'b', 64 * kMiB, QByteArray());
        QVERIFY(!big->open(path("huge.txt")));
        QCOMPARE(big->errorString(), QStringLiteral("Not enough memory"));
        QCOMPARE(big->text(), QStringLiteral("mine"));
        QVERIFY(big->isModified());
        QVERIFY(big->filePath().isEmpty());
        QCOMPARE(other->text(), QStringLiteral("unsaved"));
        QTest::keyClick(big->view(), Qt::Key_S);
        QCOMPARE(big->text(), QStringLiteral("mines"));
    }

    // A key typed into a line of 48 M characters needs a copy of it while
    // its text is shared (held here, as a reader of the text may hold it).
    void key()
    {
        const qsizetype length = 48 * kMiB;
        setUp(length);
        const QString held = doc()->lineOf(0)->text();
        QSignalSpy refused(doc(), &TextDocument::outOfMemory);
        QTest::keyClick(big->view(), Qt::Key_X);
        QCOMPARE(refused.count(), 1);
        checkUntouched(length);
        QCOMPARE(big->view()->cursor()->line(), 0);
        QCOMPARE(big->view()->cursor()->column(), 0);
        checkStillEditable();
    }

    // A clipboard of 40 M characters pasted, alone and over a selection
    // (whose removal goes back too).
    void paste_data()
    {
        QTest::addColumn<bool>("overSelection");
        QTest::newRow("at the caret") << false;
        QTest::newRow("over a selection") << true;
    }
    void paste()
    {
        QFETCH(bool, overSelection);
        const qsizetype length = 4 * kMiB;
        QApplication::clipboard()->setText(QString(40 * kMiB, QLatin1Char('p')));
        setUp(length);
        QSignalSpy refused(doc(), &TextDocument::outOfMemory);
        QTest::keyClick(big->view(), Qt::Key_Down);
        if (overSelection)
            QTest::keyClick(big->view(), Qt::Key_End, Qt::ShiftModifier);
        big->paste();
        QCOMPARE(refused.count(), 1);
        checkUntouched(length);
        checkStillEditable();
    }

    // 600,000 lines of 67 characters, seven of them `a`, and every `a`
    // replaced by `bbbb` (plainly or as a pattern) under a cap that lets the
    // search build the new text but perhaps not the lines: the replacement
    // is made whole, or refused whole with the text, the undo history and
    // the modified flag as they were, and the return value and the signal
    // say which.
    void replaceAllLines_data()
    {
        QTest::addColumn<bool>("pattern");
        QTest::addColumn<int>("headroom"); // MiB
        for (const int mib : kReplaceHeadrooms) {
            QTest::addRow("plain, %d MiB", mib) << false << mib;
            QTest::addRow("pattern, %d MiB", mib) << true << mib;
        }
    }
    void replaceAllLines()
    {
        QFETCH(bool, pattern);
        QFETCH(int, headroom);
        constexpr int kLines = 600000;
        const QString tail =
            QStringLiteral(" x a, y a, z a, w a, v a, u a, t a: the rest of this line....");
        QCOMPARE(tail.size() + 6, 67);
        QCOMPARE(tail.count(QLatin1Char('a')), 7);
        QString replacedTail = tail;
        replacedTail.replace(QLatin1Char('a'), QStringLiteral("bbbb"));
        {
            QFile f(lowmemory::childFolder() + QStringLiteral("/lines.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray all;
            all.reserve(qsizetype(kLines) * 68);
            for (int i = 0; i < kLines; ++i)
                all += QByteArray::number(100000 + i) + tail.toLatin1() + '\n';
            QVERIFY(f.write(all) == all.size());
        }
        m = new TextEditorManager;
        big = m->createEditor(nullptr, nullptr);
        big->resize(400, 200);
        QVERIFY(big->open(lowmemory::childFolder() + QStringLiteral("/lines.txt")));
        big->show();
        QCoreApplication::processEvents();
        // A step of typing before: the history and the flag are not empty.
        QTest::keyClick(big->view(), Qt::Key_Z);
        const QStringList history = doc()->undoStack()->undoList();
        QCOMPARE(history.size(), 1);
        // Every line is its number and `tail`, the first one after the z.
        auto linesAre = [&](const QString& rest) {
            for (int i = 0; i < kLines; ++i) {
                const TextLine::Chars c(*doc()->lineOf(i));
                const QStringView v = c.view();
                const QString number = QString::number(100000 + i);
                const qsizetype z = i == 0 ? 1 : 0;
                if (v.size() != z + 6 + rest.size() || (z && v.front() != QLatin1Char('z')) ||
                    v.mid(z, 6) != number || v.mid(z + 6) != rest) {
                    qWarning("line %d is %s", i, qPrintable(v.left(80).toString()));
                    return false;
                }
            }
            return doc()->lastLine() == kLines - 1 ||
                   (doc()->lastLine() == kLines && doc()->lineOf(kLines)->isEmpty());
        };
        QVERIFY(capMemory(headroom * kMiB));

        QSignalSpy refused(doc(), &TextDocument::outOfMemory);
        QSignalSpy lost(doc(), &TextDocument::historyLost);
        const int made = pattern ? big->replaceAllRegexp(QStringLiteral("a"),
                                                         QStringLiteral("bbbb"), true, false)
                                 : big->replaceAll(QStringLiteral("a"), QStringLiteral("bbbb"),
                                                   true, false, false, false);
        QCOMPARE(lost.count(), 0);
        QVERIFY(doc()->isModified());
        if (made == 0) {
            qInfo("refused");
            QCOMPARE(refused.count(), 1);
            QVERIFY(linesAre(tail));
            QCOMPARE(doc()->undoStack()->undoList(), history);
            QVERIFY(!doc()->undoStack()->canRedo());
        } else {
            qInfo("made");
            QCOMPARE(made, 7 * kLines);
            QCOMPARE(refused.count(), 0);
            QVERIFY(linesAre(replacedTail));
            QCOMPARE(doc()->undoStack()->undoList(), history + QStringList{"replace all"});
            doc()->undoStack()->undo();
            QCOMPARE(refused.count(), 0); // an undo needs no memory
            QVERIFY(linesAre(tail));
            QCOMPARE(doc()->undoStack()->undoList(), history);
        }
        doc()->undoStack()->undo();
        QVERIFY(!doc()->isModified());
    }

    // The first paint of a comment line of 48 M characters, whose colours
    // (a byte a character) do not fit in what is left: the line shows
    // plain, nothing is said, the line below is coloured, and the text
    // stays as it was and editable.
    void firstPaint()
    {
        const qsizetype length = 48 * kMiB;
        folder = lowmemory::childFolder();
        writeLine(path("long.py"), 'b', length - 1, "\n#short", "#");
        setUpWith(path("long.py"), false);
        QSignalSpy refused(doc(), &TextDocument::outOfMemory);
        big->show();
        QVERIFY(QTest::qWaitForWindowExposed(big));
        big->view()->repaint();
        QCOMPARE(refused.count(), 0);
        const TextLine* line = doc()->lineOf(0);
        QVERIFY(line->isHighlighted());
        QCOMPARE(line->attribute(0), 0);
        QCOMPARE(line->attribute(uint(length - 1)), 0);
        QVERIFY(doc()->lineOf(1)->isHighlighted());
        QVERIFY(doc()->lineOf(1)->attribute(0) != 0);
        QCOMPARE(line->size(), length);
        QVERIFY(!doc()->isModified());
        QCOMPARE(other->text(), QStringLiteral("unsaved"));
        QTest::keyClick(big->view(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(big->view(), Qt::Key_Y);
        QCOMPARE(doc()->lineOf(1)->text(), QStringLiteral("#shorty"));
    }

    // Replacing every character of a line of 16 M by two.
    void replaceAll()
    {
        const qsizetype length = 16 * kMiB;
        setUp(length);
        QSignalSpy refused(doc(), &TextDocument::outOfMemory);
        QCOMPARE(
            big->replaceAll(QStringLiteral("b"), QStringLiteral("bb"), true, false, false, false),
            0);
        QCOMPARE(refused.count(), 1);
        checkUntouched(length);
        checkStillEditable();
    }

    // A regular-expression find on a line of 50 M characters that the
    // first match cannot settle: it is decided on threads of their own,
    // which get their memory under the cap too. With room for them it ends
    // as usual; without room for a thread it throws std::bad_alloc on this
    // thread, which the find's caller reports. Either way nothing ends the
    // program, and the text is as it was.
    void findInLongLine_data()
    {
        QTest::addColumn<qsizetype>("headroom");
        QTest::addColumn<bool>("outOfMemory");
        QTest::newRow("room for its threads") << 60 * kMiB << false;
        QTest::newRow("no room for a thread") << 4 * kMiB << true;
    }
    void findInLongLine()
    {
        QFETCH(qsizetype, headroom);
        QFETCH(bool, outOfMemory);
        const qsizetype length = 50 * 1000 * 1000;
        setUp(length, 'a', headroom);
        bool found = true;
        bool threw = false;
        try {
            found = big->findRegexp(QStringLiteral(".*.*.*.*.*b"), true, false, false);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        QCOMPARE(threw, outOfMemory);
        if (!outOfMemory) {
            QVERIFY(!found);
            QVERIFY(!big->lastSearchOutcome().stopped);
            QVERIFY(big->lastSearchOutcome().undecided.isEmpty());
        }
        QVERIFY(!big->view()->hasSelection());
        QVERIFY(!doc()->isModified());
        QCOMPARE(doc()->lineOf(0)->size(), length);
        QCOMPARE(doc()->lineOf(1)->text(), QStringLiteral("short"));
        QCOMPARE(other->text(), QStringLiteral("unsaved"));
        checkStillEditable();
    }
};

class TestTextMemory : public QObject
{
    Q_OBJECT

private slots:
    void refusedWhole_data()
    {
        // One case (and row) a process, each under a cap of its own.
        QTest::addColumn<QString>("name");
        for (const char* name : {"open", "key", "paste:at the caret", "paste:over a selection",
                                 "firstPaint", "replaceAll", "findInLongLine:room for its threads",
                                 "findInLongLine:no room for a thread"})
            QTest::newRow(name) << QString::fromLatin1(name);
        for (const int mib : kReplaceHeadrooms) {
            for (const char* how : {"plain", "pattern"}) {
                const QString name = QStringLiteral("replaceAllLines:%1, %2 MiB").arg(how).arg(mib);
                QTest::newRow(qPrintable(name)) << name;
            }
        }
    }

    void refusedWhole()
    {
        QFETCH(QString, name);
        lowmemory::runChild(name);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return lowmemory::exec<MemoryCases, TestTextMemory>(argc, argv);
}

#include "tst_textmemory.moc"
