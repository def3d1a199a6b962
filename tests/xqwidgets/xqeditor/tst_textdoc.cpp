/*
 * Qt Test suite for the editor's text layer. It covers how TextDocument loads, saves and hands out
 * lines, its undo commands and highlight-context pass, the LineRanges set of line spans, and
 * TextEditorManager settings. Each test function gets a fresh manager from init and builds its
 * documents on the stack against it, so those documents are destroyed before cleanup deletes the
 * manager. FakeView plugs into a document as a view with no widget, so tests can read the caret it
 * was given, the change notices and update regions it received, and how many lines the context
 * pass highlighted. randomEditsMatchModel checks the edit commands against a plain QStringList
 * model, then undoes and redoes everything.
 */
#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/xqeditor/textblocks.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textlinewrite.h"
#include "xqwidgets/xqeditor/textmanager.h"

#include "factwait.h"
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPrinter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>

#include <functional>
#include <limits>

using namespace xqwidgets;

// A view without a widget: records what the document asks of it, runs a
// tiny highlighter in which "/*" opens context 1 and "*/" closes it, and
// counts the lines the context pass touches.
class FakeView : public DocumentView
{
public:
    // The object passed here is what viewObject returns. undoManagerFollowsFocusBetweenDocuments
    // passes each document's line edit; the other tests pass nothing.
    explicit FakeView(QObject* object = nullptr) : object(object) {}

    QObject* viewObject() override { return object; }
    int doHighlight(int ctx, TextLine* line) override
    {
        ++passes;
        line->resetHighlight(ctx);
        const QString s = line->text();
        // Only pairs of characters are examined, so the bound stops one short of the end. An empty
        // or one-character line returns the context it was given.
        for (qsizetype i = 0; i + 1 < s.size(); ++i) {
            if (ctx == 0 && s.at(i) == u'/' && s.at(i + 1) == u'*') {
                ctx = 1;
                ++i;
            } else if (ctx == 1 && s.at(i) == u'*' && s.at(i + 1) == u'/') {
                ctx = 0;
                ++i;
            }
        }
        return ctx;
    }
    // Only marks the line as highlighted; no formats are applied.
    void highlight(TextLine* line) override { line->doneHighlight(); }
    void cursorPosition(int& l, int& c) const override
    {
        l = line;
        c = column;
    }
    // Each call is logged as "cursor line,column" so tests can count caret moves; the flag is
    // ignored.
    void setCursorPosition(int l, int c, bool) override
    {
        line = l;
        column = c;
        log << QStringLiteral("cursor %1,%2").arg(l).arg(c);
    }
    // The lines handed over since the test last cleared them.
    void setUpdateRegion(const LineRegion& r) override
    {
        // Empty regions are skipped; the rest are merged with expand into one span covering every
        // line handed over.
        if (!r.isEmpty())
            region.expand(r.start, r.end);
    }
    void updateView(bool) override {}
    void updateLines(int, int) override {}
    int tabsWidth() const override { return 80; }
    void setTabsWidth(int) override {}
    int spaceWidth() const override { return 10; }
    void resizeBuffer() override {}
    void updateFontData() override {}
    void repaintMargins() override {}
    // Each notice is logged as "change id"; macroMovesCaretOfActiveView counts the entries with id
    // 2.
    void notifyChange(int id) override { log << QStringLiteral("change %1").arg(id); }

    QObject* object;
    // Number of doHighlight calls; tests set it to zero before the edit they measure.
    int passes = 0;
    // Caret as last set by the document; cursorPosition reports it back.
    int line = 0;
    int column = 0;
    LineRegion region;
    QStringList log;
};

// lastLine is an index, so lastLine() + 1 lines are collected. A new document gives one empty
// string.
static QStringList linesOf(const TextDocument& doc)
{
    QStringList lines;
    for (int i = 0; i <= doc.lastLine(); ++i)
        lines << doc.lineOf(i)->text();
    return lines;
}

// The text is copied because QTextStream reads from a modifiable QString. A failing QVERIFY here
// returns only from this helper, so the calling test carries on after a failed load unless it
// checks again.
static void loadString(TextDocument& doc, const QString& text)
{
    QString copy = text;
    QTextStream s(&copy, QIODevice::ReadOnly);
    QVERIFY(doc.load(s));
}

// QTest runs each private slot as a test function, calling init before it and cleanup after it. A
// slot whose name ends in _data fills the rows its partner reads with QFETCH.
class TestTextDoc : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newDocument();
    void lineRanges_data();
    void lineRanges();
    void lineOfOutOfRange_data();
    void lineOfOutOfRange();
    // Reuses the same four line numbers.
    void writeOutOfRange_data() { lineOfOutOfRange_data(); }
    void writeOutOfRange();
    void roundTrip_data();
    void roundTrip();
    void mixedTerminatorsUseTheFirst();
    void editedLinesOwnTightStorage();
    void unreadableAndUnwritableStreams();
    void readOnlyDocument();
    void modifiedFlag();
    void settersClamp();

    void insertCommands();
    void removeCommands();
    void typingMergesByWords();
    void descriptionsAreShortened();
    void joiningLines();
    void removeTextKeepsOutsideWhitespace();
    void replaceAndLineBreak();
    void macroMovesCaretOfActiveView();
    void removedViewIsNeverUsed();

    void contextPassStopsWhenContextSettles();
    void contextPassCarriesComments();
    void everyLineWriteGrowsTheRevision();

    void randomEditsMatchModel();

    void undoManagerFollowsFocusBetweenDocuments();

    void managerDefaults();
    void managerFontsAndWidths();
    void managerPushesToDocuments();

private:
    // Owned by the fixture and created anew for every test function, so settings changed in one
    // test never reach the next.
    TextEditorManager* m = nullptr;
};

void TestTextDoc::init()
{
    m = new TextEditorManager;
}

void TestTextDoc::cleanup()
{
    delete m;
    m = nullptr;
}

// Lines tagged apart stay apart; touching or overlapping ones join; one
// range past the most kept joins the two nearest.
void TestTextDoc::lineRanges_data()
{
    QTest::addColumn<QString>("added"); // "a-b" or "a", in turn
    QTest::addColumn<QString>("ranges");
    // Two single lines far apart stay two ranges, listed in ascending order.
    QTest::newRow("apart") << "10 2"
                           << "2-2 10-10";
    // Traced: 3-4 goes in first, then 5 touches 4 and gives 3-5, then 2 touches 3 and gives 2-5.
    QTest::newRow("touching") << "3-4 5 2"
                              << "2-5";
    QTest::newRow("reversed, overlapping") << "8-6 7-12"
                                           << "6-12";
    // 1, 9 and 20 stay apart until 2-8 touches both 1 and 9, which merges all three into 1-9.
    QTest::newRow("bridging two") << "1 9 20 2-8"
                                  << "1-9 20-20";
    // Nine single lines go in, while the rows expect eight ranges at most. 70 and 72 are the
    // nearest pair, two lines apart, so they join as 70-72.
    QTest::newRow("past the most") << "0 10 20 30 40 50 60 70 72"
                                   << "0-0 10-10 20-20 30-30 40-40 50-50 60-60 70-72";
    // Here 0 and 3, three lines apart, are the nearest pair, so they join even though the ninth
    // line added is 90.
    QTest::newRow("past the most, nearest first")
        << "0 3 20 30 40 50 60 70 90"
        << "0-3 20-20 30-30 40-40 50-50 60-60 70-70 90-90";
}

void TestTextDoc::lineRanges()
{
    QFETCH(QString, added);
    QFETCH(QString, ranges);
    LineRanges r;
    for (const QString& part : added.split(QLatin1Char(' '))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        // A part without '-' passes -1 as its end, which the rows expect to tag just that one
        // line: "10" gives 10-10. The row "8-6" shows the ends may come in either order.
        r.expand(ends.at(0).toInt(), ends.size() > 1 ? ends.at(1).toInt() : -1);
    }
    QStringList got;
    for (const LineRegion& l : r)
        got << QStringLiteral("%1-%2").arg(l.start).arg(l.end);
    QCOMPARE(got.join(QLatin1Char(' ')), ranges);
    // The first range's start is inside the set and the line before it is not, so contains agrees
    // with the listed ranges at an edge.
    QVERIFY(r.contains(r.begin()->start) && !r.contains(r.begin()->start - 1));
}

void TestTextDoc::newDocument()
{
    TextDocument doc(m);
    // A new document already has one empty line, so lastLine is 0, not -1.
    QCOMPARE(doc.lastLine(), 0);
    QVERIFY(doc.text().isEmpty());
    QVERIFY(!doc.isModified());
    QVERIFY(!doc.undoStack()->canUndo());

    // An empty stream leaves one empty line; saving writes nothing.
    loadString(doc, QString());
    // An empty stream still leaves that one empty line.
    QCOMPARE(doc.lastLine(), 0);
    QString out;
    QTextStream os(&out);
    QVERIFY(doc.save(os));
    QVERIFY(out.isEmpty());
}

void TestTextDoc::lineOfOutOfRange_data()
{
    QTest::addColumn<int>("line");
    QTest::newRow("-1") << -1;
    // 3 is one past the last of the three lines loaded below.
    QTest::newRow("count") << 3;
    QTest::newRow("huge") << std::numeric_limits<int>::max();
    QTest::newRow("most negative") << std::numeric_limits<int>::min();
}

// A number outside the document is the caller's error: reported to the
// developer (when the diagnostics are on) and answered with line 0, never
// with memory outside the array.
void TestTextDoc::lineOfOutOfRange()
{
    QFETCH(int, line);
    TextDocument doc(m);
    loadString(doc, "first\nsecond\nthird");
    // The warning is emitted only when this category is on. The scope guard clears the rules on
    // every exit, including when a check fails and returns early.
    QLoggingCategory::setFilterRules(QStringLiteral("xqwidgets.editor.warning=true"));
    const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    // QTest fails the test if this exact text is not printed. The number in it is the line asked
    // for, and 0..2 is the range of the three loaded lines.
    QTest::ignoreMessage(
        QtWarningMsg,
        qPrintable(QStringLiteral("TextDocument::lineOf(): line %1 out of range 0..2, line 0 given")
                       .arg(line)));
    const TextLine* given = doc.lineOf(line);
    QCOMPARE(given, doc.lineOf(0));
    QCOMPARE(given->text(), QStringLiteral("first"));
}

// A write to a line the document does not have is the caller's error too:
// reported, and nothing written, neither through a writer nor through the
// commands that write with one, done or undone; never line 0 in its place.
void TestTextDoc::writeOutOfRange()
{
    QFETCH(int, line);
    TextDocument doc(m);
    loadString(doc, "first\nsecond\nthird");
    const QStringList before = linesOf(doc);
    QLoggingCategory::setFilterRules(QStringLiteral("xqwidgets.editor.warning=true"));
    const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    // ignoreMessage takes a char pointer, so the text is kept as Latin-1 bytes for the whole test.
    const QByteArray refused =
        QStringLiteral("TextLineWrite: line %1 out of range 0..2, nothing written")
            .arg(line)
            .toLatin1();
    // Four copies of the warning are expected across the write attempts below, the undo included.
    for (int i = 0; i < 4; ++i)
        QTest::ignoreMessage(QtWarningMsg, refused.constData());
    // Any further warning, or one worded differently, fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    TextLineWrite(doc, line).insert(0, QStringLiteral("X"));
    doc.cmdInsert(line, 0, QStringLiteral("Y"));
    doc.cmdRemove(line, 0, 2);
    QCOMPARE(linesOf(doc), before);
    // Undoing the refused remove must not write anything either.
    doc.undoStack()->undo();
    QCOMPARE(linesOf(doc), before);
}

void TestTextDoc::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines");
    // An empty file still loads as one line.
    QTest::newRow("empty file") << QByteArray() << 1;
    QTest::newRow("one line, no terminator") << QByteArray("hello") << 1;
    QTest::newRow("final LF") << QByteArray("a\nb\n") << 2;
    QTest::newRow("final CRLF") << QByteArray("a\r\nb\r\n") << 2;
    QTest::newRow("CRLF, none at end") << QByteArray("a\r\n\r\nb") << 3;
    // A lone terminator gives one empty line, and the terminator is written back.
    QTest::newRow("only a terminator") << QByteArray("\n") << 1;
    // Traced: three empty lines, "x" and one more empty line each end with a terminator, giving
    // five lines; the last terminator closes the last one.
    QTest::newRow("blank lines") << QByteArray("\n\n\nx\n\n") << 5;
    QTest::newRow("NUL byte") << QByteArray("a\0b\nc", 5) << 2;
    // Only "\n" and "\r\n" end a line, so "a\rb" is one line that holds the CR.
    QTest::newRow("lone CR stays in its line") << QByteArray("a\rb\nc") << 2;
    QTest::newRow("non-ASCII UTF-8")
        << QByteArray("gr\xc3\xbc\xc3\x9f dich\n\xe2\x82\xac \xf0\x9f\x98\x80\n") << 2;
    // A single line of 1 << 20 bytes with no terminator.
    QTest::newRow("1 MB single line") << QByteArray(1 << 20, 'x') << 1;
}

void TestTextDoc::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    // The directory and both files are removed when dir is destroyed.
    QTemporaryDir dir;
    const QString in = dir.filePath("in.txt");
    const QString out = dir.filePath("out.txt");
    {
        // Each file is opened in its own block so it is closed before the next step opens the
        // path.
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    TextDocument doc(m);
    {
        QFile f(in);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QTextStream s(&f);
        QVERIFY(doc.load(s));
    }
    QCOMPARE(doc.lastLine() + 1, lines);
    doc.cmdInsert(0, 0, "z"); // an edit and its undo change nothing on disk
    doc.undoStack()->undo();
    {
        // The stream is declared after the file, so it is destroyed first and flushes into the
        // still-open file.
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QTextStream s(&f);
        QVERIFY(doc.save(s));
    }
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: the terminator kind, a final terminator or its absence, the NUL and
    // the lone CR must all come back unchanged.
    QCOMPARE(f.readAll(), bytes);
}

void TestTextDoc::mixedTerminatorsUseTheFirst()
{
    TextDocument doc(m);
    loadString(doc, "one\r\ntwo\nthree\r\n");
    QCOMPARE(linesOf(doc), QStringList({"one", "two", "three"}));
    // The first terminator read, CRLF, becomes the document's terminator.
    QCOMPARE(doc.lineTerminator(), QString("\r\n"));
    QString out;
    QTextStream os(&out);
    QVERIFY(doc.save(os));
    // Every line, the one that ended in LF included, is written with CRLF, and the final
    // terminator is kept.
    QCOMPARE(out, QString("one\r\ntwo\r\nthree\r\n"));

    // Loading again picks the terminator anew, LF here, while "b\r\n" still ends its line at the
    // CRLF.
    loadString(doc, "a\nb\r\nc");
    QCOMPARE(linesOf(doc), QStringList({"a", "b", "c"}));
    QString out2;
    QTextStream os2(&out2);
    QVERIFY(doc.save(os2));
    // No terminator is written after "c", since the loaded text ended without one.
    QCOMPARE(out2, QString("a\nb\nc"));
}

void TestTextDoc::editedLinesOwnTightStorage()
{
    // Loaded lines share one block; an edit must not make a line hold (or
    // copy) as much as the whole block.
    TextDocument doc(m);
    QStringList text;
    for (int i = 0; i < 50000; ++i)
        text << QStringLiteral("line number %1").arg(i);
    loadString(doc, text.join('\n'));
    const int last = doc.lastLine();
    // Bytes held by all TextBlocks before the edits. The same count after them means the edits
    // took no more block storage.
    const size_t blocks = TextBlocks::reservedBytes();
    doc.cmdInsert(last, 0, "x");
    doc.cmdRemove(last - 1, 0, 2);
    doc.cmdInsert(last - 2, 100, "y"); // padded append
    QCOMPARE(TextBlocks::reservedBytes(), blocks);
    QCOMPARE(doc.lineOf(last)->text(), "x" + text.last());
    QCOMPARE(doc.lineOf(last - 1)->text(), text.at(last - 1).mid(2));
    QCOMPARE(doc.lineOf(last - 3)->text(), text.at(last - 3)); // untouched lines unchanged
}

void TestTextDoc::unreadableAndUnwritableStreams()
{
    TextDocument doc(m);
    loadString(doc, "keep\nme");
    doc.cmdInsert(0, 0, ">");
    QVERIFY(doc.isModified());

    // The file is never opened, so reading from the stream fails.
    QFile notOpen(QDir::temp().filePath("vexa-never-opened"));
    QTextStream in(&notOpen);
    // A failed load keeps the lines and the modified flag as they were.
    QVERIFY(!doc.load(in));
    QCOMPARE(linesOf(doc), QStringList({">keep", "me"}));
    QVERIFY(doc.isModified());

    // A full device: the write fails, the document stays modified.
    QFile full("/dev/full");
    // Skipped where the device cannot be opened.
    if (full.open(QIODevice::WriteOnly)) {
        QTextStream out(&full);
        QVERIFY(!doc.save(out));
        QVERIFY(doc.isModified());
    }
    // A stream on the unopened file, for a save that cannot write.
    QTextStream readOnly(&notOpen);
    QVERIFY(!doc.save(readOnly));
    QVERIFY(doc.isModified());
}

void TestTextDoc::readOnlyDocument()
{
    TextDocument doc(m);
    loadString(doc, "x");
    doc.cmdInsert(0, 1, "y");
    doc.setReadOnly(true);
    QString out;
    QTextStream os(&out);
    // A read-only document refuses to save, writes nothing and stays modified.
    QVERIFY(!doc.save(os));
    QVERIFY(out.isEmpty());
    QVERIFY(doc.isModified());
    // Loading makes it writable again.
    loadString(doc, "z");
    QVERIFY(!doc.isReadOnly());
}

void TestTextDoc::modifiedFlag()
{
    // The flag follows the undo stack's clean mark: undoing back to the text
    // loaded or saved last makes the document unmodified again.
    TextDocument doc(m);
    // A new document already has its one empty line, so no load is needed before inserting.
    doc.cmdInsert(0, 0, "a");
    QVERIFY(doc.isModified());
    doc.undoStack()->undo();
    QVERIFY(!doc.isModified());
    doc.undoStack()->redo();
    QVERIFY(doc.isModified());
    QString out;
    QTextStream os(&out);
    QVERIFY(doc.save(os));
    // Saving moves the clean mark to the current state.
    QVERIFY(!doc.isModified());
    doc.undoStack()->undo();
    // Undoing past the saved state marks the document modified again, and redo returns to it.
    QVERIFY(doc.isModified());
    doc.undoStack()->redo();
    QVERIFY(!doc.isModified());
    // Typing after the save is not merged into the saved state's command.
    doc.cmdInsert(0, 1, "b");
    QVERIFY(doc.isModified());
    doc.undoStack()->undo();
    QVERIFY(!doc.isModified());
    // The undo removed only "b", so the saved text "a" is back.
    QCOMPARE(QString(doc.lineOf(0)->text()), QStringLiteral("a"));
}

void TestTextDoc::settersClamp()
{
    TextDocument doc(m);
    // Spaces per tab are kept between 1 and 16: 0 and -3 give 1, and 40 gives 16.
    doc.setSpacesInTab(0);
    QCOMPARE(doc.spacesInTab(), 1);
    doc.setSpacesInTab(-3);
    QCOMPARE(doc.spacesInTab(), 1);
    doc.setSpacesInTab(40);
    QCOMPARE(doc.spacesInTab(), 16);

    // A manager whose stored width is 0 never gives a document a width of 0.
    m->setTabWidth(0);
    // Whatever the manager stores, tabWidth never reports less than 1.
    QVERIFY(m->tabWidth() >= 1);
    TextDocument doc2(m);
    // A document takes the manager's width on construction, here clamped to 1.
    QCOMPARE(doc2.spacesInTab(), 1);

    // A view is added so the test can see whether setWrap starts a context pass.
    FakeView v;
    doc.addView(&v);
    const int passes = v.passes;
    doc.setWrap(doc.getWrap()); // unchanged: nothing happens
    QCOMPARE(v.passes, passes);
    doc.removeView(&v);
}

void TestTextDoc::insertCommands()
{
    TextDocument doc(m);
    loadString(doc, "ab");
    // Column 5 lies past the end of "ab", so three spaces pad the line out to column 5 before "X"
    // goes in.
    doc.cmdInsert(0, 5, "X");
    QCOMPARE(doc.lineOf(0)->text(), QString("ab   X"));
    doc.undoStack()->undo();
    QCOMPARE(doc.lineOf(0)->text(), QString("ab   ")); // the padding stays
    doc.undoStack()->redo();
    QCOMPARE(doc.lineOf(0)->text(), QString("ab   X"));
}

void TestTextDoc::removeCommands()
{
    TextDocument doc(m);
    loadString(doc, "abcdef");
    // Beyond the end: nothing removed, described "remove ".
    doc.cmdRemove(0, 10, 3);
    QCOMPARE(doc.lineOf(0)->text(), QString("abcdef"));
    QCOMPARE(doc.undoStack()->undoDescription(), QString("remove "));
    doc.undoStack()->undo();
    QCOMPARE(doc.lineOf(0)->text(), QString("abcdef"));
    // Too long: shortened to the end of the line, also for undo and redo.
    doc.cmdRemove(0, 4, 100);
    QCOMPARE(doc.lineOf(0)->text(), QString("abcd"));
    QCOMPARE(doc.undoStack()->undoDescription(), QString("remove ef"));
    doc.undoStack()->undo();
    QCOMPARE(doc.lineOf(0)->text(), QString("abcdef"));
    doc.undoStack()->redo();
    QCOMPARE(doc.lineOf(0)->text(), QString("abcd"));
    // Removals never merge.
    doc.cmdRemove(0, 0, 1);
    doc.cmdRemove(0, 0, 1);
    // Traced: the undone "remove " entry is dropped when "remove ef" is pushed. Undo and redo
    // leave that one entry, and the two later removals add two more, three in all.
    QCOMPARE(doc.undoStack()->undoList().size(), 3);
}

void TestTextDoc::typingMergesByWords()
{
    struct Case {
        QString typed;
        QStringList steps;
    };
    // Each row types one character at a time and lists the undo entries expected, oldest first. A
    // space, a '.' after a letter or a '_' after a letter starts a new entry, while "..x" stays in
    // one.
    const Case cases[] = {
        {"ab cd", {"insert ab", "insert  cd"}},
        {"a.b", {"insert a", "insert .b"}},
        {"..x", {"insert ..x"}},
        {"foo_bar", {"insert foo", "insert _bar"}},
    };
    for (const Case& c : cases) {
        TextDocument doc(m);
        for (int i = 0; i < c.typed.size(); ++i)
            doc.cmdInsert(0, i, c.typed.mid(i, 1));
        QCOMPARE(doc.undoStack()->undoList(), c.steps);
        doc.undoStack()->undo();
        // "insert " is 7 characters, so the last entry's text is its description length less 7.
        // Traced for "ab cd": "insert  cd" is 10 long, giving 3 characters, so undo leaves the
        // first 2, "ab".
        QCOMPARE(doc.lineOf(0)->text(), c.typed.left(c.typed.size() - c.steps.last().size() + 7));
    }

    // Another line, or a column that is not adjacent, starts a new step.
    TextDocument doc(m);
    // One terminator loads as a single line. makeLine(1) adds the second line and is the first of
    // the four undo entries counted below.
    loadString(doc, "\n");
    doc.makeLine(1);
    doc.cmdInsert(0, 0, "a");
    doc.cmdInsert(1, 1, "b");
    doc.cmdInsert(1, 5, "c");
    // That is makeLine plus three inserts, each insert its own entry because it is on another line
    // or not next to the last column.
    QCOMPARE(doc.undoStack()->undoList().size(), 4);
}

void TestTextDoc::descriptionsAreShortened()
{
    TextDocument doc(m);
    const QString exact = QString(25, 'a'); // "insert " + 25 = 32
    doc.cmdInsert(0, 0, exact);
    QCOMPARE(doc.undoStack()->undoDescription(), QString("insert ") + exact);
    doc.cmdInsert(0, 0, "-" + exact); // 33 characters
    // "insert -" plus 25 characters is 33, so the description keeps the first 32 and adds "...",
    // 35 in all. The insert at column 0 is not next to column 25, so it is not merged into the
    // first entry.
    QCOMPARE(doc.undoStack()->undoDescription(), (QString("insert -") + exact).left(32) + "...");
    QCOMPARE(doc.undoStack()->undoDescription().size(), 35);
}

void TestTextDoc::joiningLines()
{
    TextDocument doc(m);
    loadString(doc, "text\n   more  \n\n  tail");
    // Traced: "text" gains "   more  " with the blanks on both its sides dropped, giving
    // "textmore".
    doc.cmdRemoveLineBreak(0);
    QCOMPARE(linesOf(doc), QStringList({"textmore", "", "  tail"}));
    doc.cmdRemoveLineBreak(1); // onto an empty line: appended unchanged
    QCOMPARE(linesOf(doc), QStringList({"textmore", "  tail"}));
    QCOMPARE(doc.undoStack()->undoDescription(), QString("remove line break"));
    // Each join is its own undo entry, so two undos restore all four lines with their blanks.
    doc.undoStack()->undo(2);
    QCOMPARE(linesOf(doc), QStringList({"text", "   more  ", "", "  tail"}));
}

void TestTextDoc::removeTextKeepsOutsideWhitespace()
{
    struct Case {
        int l1, c1, l2, c2;
        QStringList result;
    };
    const Case cases[] = {
        {0, 1, 1, 0, {"a  de ", "x"}},     // the next line's indentation stays
        {1, 0, 0, 1, {"a  de ", "x"}},     // either order
        {0, 1, 2, 0, {"ax"}},              // over three lines
        {0, 0, 0, 3, {"", "  de ", "x"}},  // on one line
        {1, 2, 1, 4, {"abc", "   ", "x"}}, // trailing blank of the line stays
    };
    for (const Case& c : cases) {
        TextDocument doc(m);
        FakeView v;
        doc.addView(&v);
        doc.setActiveView(&v);
        loadString(doc, "abc\n  de \nx");
        doc.removeText(c.l1, c.c1, c.l2, c.c2);
        QCOMPARE(linesOf(doc), c.result);
        // The whole removal, over any number of lines, is a single undo entry.
        QCOMPARE(doc.undoStack()->undoList(), QStringList({"remove text"}));
        // The caret lands on the earlier position; undo puts it on the
        // second position as passed.
        const bool secondFirst = c.l2 < c.l1 || (c.l1 == c.l2 && c.c2 < c.c1);
        // The column comes first, since the QPoint holds (column, line).
        const QPoint earlier = secondFirst ? QPoint(c.c2, c.l2) : QPoint(c.c1, c.l1);
        QCOMPARE(QPoint(v.column, v.line), earlier);
        doc.undoStack()->undo();
        QCOMPARE(linesOf(doc), QStringList({"abc", "  de ", "x"}));
        QCOMPARE(QPoint(v.column, v.line), QPoint(c.c2, c.l2));
        doc.removeView(&v);
    }
}

void TestTextDoc::replaceAndLineBreak()
{
    TextDocument doc(m);
    loadString(doc, "hello world");
    // The five characters from column 6, "world", become "there".
    doc.cmdReplace(0, 6, 5, "there");
    QCOMPARE(doc.lineOf(0)->text(), QString("hello there"));
    QCOMPARE(doc.undoStack()->undoDescription(), QString("replace text with there"));
    // Length 0 and empty text: only the macro's brackets.
    const int before = doc.undoStack()->count();
    doc.cmdReplace(0, 0, 0, QString());
    QCOMPARE(doc.lineOf(0)->text(), QString("hello there"));
    QCOMPARE(doc.undoStack()->count(), before + 3); // begin, caret marker, end

    doc.cmdInsertLineBreak(0, 5);
    // The break keeps the blank before "there" at the start of the new line.
    QCOMPARE(linesOf(doc), QStringList({"hello", " there"}));
    doc.cmdInsertLineBreak(1, 6); // at the end: an empty new line
    QCOMPARE(linesOf(doc), QStringList({"hello", " there", ""}));
    // The two breaks are undone; the replace entries stay on the stack.
    doc.undoStack()->undo(2);
    QCOMPARE(linesOf(doc), QStringList({"hello there"}));
}

void TestTextDoc::macroMovesCaretOfActiveView()
{
    TextDocument doc(m);
    FakeView v;
    doc.addView(&v);
    doc.setActiveView(&v);
    loadString(doc, "abc");
    v.log.clear();
    doc.cmdInsertLineBreak(0, 1);
    QCOMPARE(QPoint(v.column, v.line), QPoint(0, 1));
    // One cursor move and one UndoRedo notice per completed macro.
    QCOMPARE(v.log.count("change 2"), 1);
    QCOMPARE(v.log.count(QStringLiteral("cursor 1,0")), 1);
    doc.undoStack()->undo();
    QCOMPARE(QPoint(v.column, v.line), QPoint(1, 0));
    doc.removeView(&v);
}

void TestTextDoc::removedViewIsNeverUsed()
{
    TextDocument doc(m);
    auto* v = new FakeView;
    doc.addView(v);
    doc.setActiveView(v);
    doc.removeView(v);
    // Removing the active view also clears the document's active view.
    QCOMPARE(doc.activeView(), nullptr);
    QVERIFY(doc.views().isEmpty());
    delete v;
    doc.cmdInsert(0, 0, "still fine"); // would touch the freed view otherwise
    doc.undoStack()->undo();
    QCOMPARE(doc.lineOf(0)->text(), QString());
}

void TestTextDoc::contextPassStopsWhenContextSettles()
{
    TextDocument doc(m);
    FakeView v;
    doc.addView(&v);
    QStringList text;
    // Twenty thousand lines, none with a comment mark, so every line ends in context 0.
    for (int i = 0; i < 20000; ++i)
        text << QStringLiteral("int x%1 = %1;").arg(i);
    loadString(doc, text.join('\n'));

    struct Step {
        const char* name;
        std::function<void()> edit;
    };
    const Step steps[] = {
        {"insert line at 0", [&] { doc.makeLine(0); }},
        {"remove line 0", [&] { doc.removeLine(0); }},
        {"line break mid-document", [&] { doc.cmdInsertLineBreak(10000, 3); }},
        {"join lines", [&] { doc.cmdRemoveLineBreak(10000); }},
        {"undo", [&] { doc.undoStack()->undo(); }},
    };
    for (const Step& s : steps) {
        v.passes = 0;
        s.edit();
        // Fewer than 20 highlighted lines per edit; a pass that went on through the rest of the
        // 20000 lines would exceed this bound.
        QVERIFY2(v.passes < 20, s.name);
    }
    // Inserting a line still repaints every row below it.
    v.region.clear();
    doc.makeLine(5);
    QCOMPARE(v.region.start, 5);
    QCOMPARE(v.region.end, doc.lastLine());
    doc.removeView(&v);
}

// Readers of the whole text skip their work while the revision stands, so
// every way a line's text changes must grow it, the writes outside the
// undo stack too (the view drops trailing blanks from the line the caret
// leaves), and removals at the end of the text, after which no line below
// needs a context pass.
void TestTextDoc::everyLineWriteGrowsTheRevision()
{
    TextDocument doc(m);
    FakeView v;
    doc.addView(&v);
    loadString(doc, "a  \nb\nc\nd\ne");
    // The writes run in this order, each one on the text the previous one left.
    const struct {
        const char* name;
        std::function<void()> write;
    } writes[] = {
        {"trailing blanks dropped", [&] { QVERIFY(doc.removeTrailingSpaces(0)); }},
        {"line made", [&] { doc.m_insertLine(1); }},
        {"line removed", [&] { doc.m_removeLine(1); }},
        {"last line removed", [&] { doc.m_removeLine(doc.lastLine()); }},
        {"lines made", [&] { doc.m_insertLines(doc.lastLine() + 1, QStringLiteral("e\nf\ng")); }},
        {"last lines removed", [&] { doc.m_removeLines(doc.lastLine() - 1, 2); }},
        {"last lines removed from the bottom",
         [&] { doc.m_removeLines(doc.lastLine() - 1, 2, true); }},
        {"insert", [&] { doc.cmdInsert(1, 0, QStringLiteral("x")); }},
        {"undo", [&] { doc.undoStack()->undo(); }},
        {"load", [&] { loadString(doc, "d"); }},
    };
    for (const auto& w : writes) {
        // The revision must strictly rise; a write that left it unchanged fails with that write's
        // name.
        const quint64 before = doc.revision();
        w.write();
        QVERIFY2(doc.revision() > before, w.name);
    }
    doc.removeView(&v);
}

void TestTextDoc::contextPassCarriesComments()
{
    TextDocument doc(m);
    FakeView v;
    doc.addView(&v);
    loadString(doc, "a\nb\nc\nd");
    // Loading leaves the pass to the first reader; here the test reads.
    QVERIFY(doc.ensureContexts(doc.lastLine()));
    doc.cmdInsert(0, 0, "/*");
    for (int i = 0; i <= 3; ++i)
        QCOMPARE(doc.lineOf(i)->context(), 1);
    doc.cmdInsert(2, 1, "*/");
    QCOMPARE(doc.lineOf(1)->context(), 1);
    QCOMPARE(doc.lineOf(2)->context(), 0);
    QCOMPARE(doc.lineOf(3)->context(), 0);
    // A new line inside the comment starts in the comment's context.
    doc.makeLine(1);
    QCOMPARE(doc.lineOf(1)->highlightContext(), 1);
    QCOMPARE(doc.lineOf(1)->context(), 1);
    QCOMPARE(doc.lineOf(4)->context(), 0);
    // Undoing the made line and both inserts takes all four lines back to context 0.
    doc.undoStack()->undo(3);
    for (int i = 0; i <= 3; ++i)
        QCOMPARE(doc.lineOf(i)->context(), 0);
    doc.removeView(&v);
}

// The model of the primitives and composites: the text as a list of lines.
namespace model
{
// Mirrors the document's insert: a column past the end pads with spaces first. Empty text changes
// nothing, not even the padding.
void insert(QStringList& t, int l, int c, const QString& s)
{
    if (s.isEmpty())
        return;
    if (c > t[l].size())
        t[l] += QString(c - t[l].size(), ' ');
    t[l].insert(c, s);
}
// A column at or past the end removes nothing. QString::remove cuts n down to what is left, so
// removing 100 at column 4 of "abcdef" gives "abcd".
void remove(QStringList& t, int l, int c, int n)
{
    if (c < t[l].size())
        t[l].remove(c, n);
}
} // namespace model

void TestTextDoc::randomEditsMatchModel()
{
    // A fixed seed makes the 4000 steps the same on every run, and the seed is printed with a
    // failing step.
    const quint32 seed = 20261210;
    QRandomGenerator rng(seed);
    TextDocument doc(m);
    FakeView v;
    doc.addView(&v);
    doc.setActiveView(&v);
    QStringList t({"first line", "  second", "", "last /* x */"});
    loadString(doc, t.join('\n'));
    const QStringList original = t;
    // Spaces, a tab, comment marks, '.' and '_' exercise the word merging and the highlighter.
    const QString alphabet = QStringLiteral("ab c\t/*.\xe9_");
    auto randomText = [&] {
        QString s;
        // From 0 to 5 characters, so empty inserts and replacements also occur.
        const int n = int(rng.bounded(6));
        for (int i = 0; i < n; ++i)
            s += alphabet.at(int(rng.bounded(alphabet.size())));
        return s;
    };

    for (int step = 0; step < 4000; ++step) {
        const int lines = int(t.size());
        const int l = int(rng.bounded(lines));
        const int len = int(t[l].size());
        // There are eight operations. Operation 3 needs more than one line and operation 5 needs a
        // following line; when they cannot run, the step is skipped without a check.
        const int op = int(rng.bounded(8));
        QString what;
        if (op == 0) {
            // Within the line: padding beyond its end is kept by undo on
            // purpose, which a model of exact undo cannot follow.
            const int c = int(rng.bounded(len + 1));
            const QString s = randomText();
            doc.cmdInsert(l, c, s);
            model::insert(t, l, c, s);
            what = QStringLiteral("insert %1,%2 '%3'").arg(l).arg(c).arg(s);
        } else if (op == 1) {
            // Up to one column past the end and up to 4 characters, 0 included, so removals beyond
            // the end and removals of nothing are covered.
            const int c = int(rng.bounded(len + 2));
            const int n = int(rng.bounded(5));
            doc.cmdRemove(l, c, n);
            model::remove(t, l, c, n);
            what = QStringLiteral("remove %1,%2 %3").arg(l).arg(c).arg(n);
        } else if (op == 2) {
            // makeLine(l) puts an empty line before line l in the model.
            doc.makeLine(l);
            t.insert(l, QString());
            what = QStringLiteral("makeLine %1").arg(l);
        } else if (op == 3 && lines > 1) {
            doc.removeLine(l);
            t.removeAt(l);
            what = QStringLiteral("removeLine %1").arg(l);
        } else if (op == 4) {
            const int c = int(rng.bounded(len + 1));
            // The model keeps the blanks on both sides of the break unchanged.
            doc.cmdInsertLineBreak(l, c);
            t.insert(l + 1, t[l].mid(c));
            t[l].truncate(c);
            what = QStringLiteral("lineBreak %1,%2").arg(l).arg(c);
        } else if (op == 5 && l < lines - 1) {
            doc.cmdRemoveLineBreak(l);
            const QString next = t[l + 1];
            // The join rule of joiningLines: a line that is empty or all blank takes the next line
            // as it is; otherwise the next line's blanks at both ends are dropped.
            if (t[l].trimmed().isEmpty())
                t[l] += next;
            else
                t[l] += next.trimmed();
            t.removeAt(l + 1);
            what = QStringLiteral("join %1").arg(l);
        } else if (op == 6) {
            // The endpoints come in either order; c1 is bounded by line l and c2 by line l2. The
            // model orders them, keeps the head of the earlier line and the tail of the later one,
            // and drops the lines in between.
            const int l2 = int(rng.bounded(lines));
            const int c1 = int(rng.bounded(len + 1));
            const int c2 = int(rng.bounded(t[l2].size() + 1));
            doc.removeText(l, c1, l2, c2);
            int a = l, ac = c1, b = l2, bc = c2;
            if (b < a || (a == b && bc < ac)) {
                std::swap(a, b);
                std::swap(ac, bc);
            }
            const QString tail = t[b].mid(bc);
            t[a] = t[a].left(ac) + tail;
            for (int k = a + 1; k <= b; ++k)
                t.removeAt(a + 1);
            what = QStringLiteral("removeText %1,%2 %3,%4").arg(l).arg(c1).arg(l2).arg(c2);
        } else if (op == 7) {
            const int c = int(rng.bounded(len + 1));
            const int n = int(rng.bounded(4));
            const QString s = randomText();
            // Modelled as a remove followed by an insert at the same column. Since c lies within
            // the line and a remove at c leaves at least c characters, the insert never pads.
            doc.cmdReplace(l, c, n, s);
            model::remove(t, l, c, n);
            model::insert(t, l, c, s);
            what = QStringLiteral("replace %1,%2 %3 '%4'").arg(l).arg(c).arg(n).arg(s);
        } else {
            continue;
        }
        // Compared first so the seed and step are printed before QCOMPARE reports the difference.
        if (linesOf(doc) != t) {
            qWarning("seed %u, step %d: %s", seed, step, qPrintable(what));
            QCOMPARE(linesOf(doc), t);
        }
        QVERIFY(doc.lastLine() >= 0);
    }
    const QStringList final = t;
    const QString finalText = doc.text();
    // With every command undone, the loaded lines must come back; with every command redone, the
    // final lines and the same whole text must return.
    while (doc.undoStack()->canUndo())
        doc.undoStack()->undo();
    if (linesOf(doc) != original)
        qWarning("seed %u: undo-all differs", seed);
    QCOMPARE(linesOf(doc), original);
    while (doc.undoStack()->canRedo())
        doc.undoStack()->redo();
    QCOMPARE(linesOf(doc), final);
    QCOMPARE(doc.text(), finalText);
    doc.removeView(&v);
}

void TestTextDoc::undoManagerFollowsFocusBetweenDocuments()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* widgetA = new QLineEdit;
    auto* widgetB = new QLineEdit;
    layout->addWidget(widgetA);
    layout->addWidget(widgetB);
    TextDocument docA(m), docB(m);
    FakeView viewA(widgetA), viewB(widgetB);
    docA.addView(&viewA);
    docA.setActiveView(&viewA);
    docB.addView(&viewB);
    docB.setActiveView(&viewB);
    window.show();
    // The test waits until the window is active so that the focus changes below take effect.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    docA.cmdInsert(0, 0, "alpha");
    docB.cmdInsert(0, 0, "beta");
    // " gamma" starts with a space, so it becomes a second entry on docB's stack, apart from
    // "beta".
    docB.cmdInsert(0, 4, " gamma");
    QtUndoManager* um = QtUndoManager::manager();

    widgetA->setFocus();
    VEXA_TRY_COMPARE(um->currentStack(), docA.undoStack());
    // The manager's description puts "Undo " before the stack's own description.
    QCOMPARE(um->undoDescription(), QString("Undo insert alpha"));
    // Undo through the manager reaches only the stack of the focused document.
    um->undo();
    QCOMPARE(docA.text(), QString());
    QCOMPARE(docB.text(), QString("beta gamma"));

    widgetB->setFocus();
    VEXA_TRY_COMPARE(um->currentStack(), docB.undoStack());
    QCOMPARE(um->undoDescription(), QString("Undo insert  gamma"));
    um->undo();
    QCOMPARE(docB.text(), QString("beta"));
    // docB's undone step is now on its redo side.
    QVERIFY(um->canRedo());
    docA.removeView(&viewA);
    docB.removeView(&viewB);
}

void TestTextDoc::managerDefaults()
{
    QCOMPARE(m->resourcesDir(), QString());
    // The string is null, not only empty.
    QVERIFY(m->resourcesDir().isNull());
    QCOMPARE(m->localResourcesDir(), QString("/local/"));
    QCOMPARE(m->tabWidth(), 8);
    QVERIFY(m->fAutoIndent && m->fSmartHome && m->fBackspaceIndent);
    QVERIFY(!m->fLineWrap && !m->fOvr);
    QCOMPARE(m->selectedBackgroundColor, QColor("#d0d0d0"));

    QSignalSpy ovr(m, &TextEditorManager::overwriteModeChanged);
    // The signal fires on every call, even when the mode does not change.
    m->setOverwriteMode(true);
    m->setOverwriteMode(true);
    QCOMPARE(ovr.count(), 2);

    m->addCompletionList({"a"}, 1);
    m->addCompletionList({"a", "b"}, 1);
    // Lists added under the same id are appended in order, with duplicates kept.
    QCOMPARE(m->addedCompleteWords().value(1), QStringList({"a", "a", "b"}));

    // The print area is the page less the margins, in device units.
    QPrinter* p = m->printer();
    // The multiplication happens before the integer division.
    QCOMPARE(m->printWidth(), p->width() - 60 * p->logicalDpiX() / 72);
}

void TestTextDoc::managerFontsAndWidths()
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m->setFont(fixed);
    const FontData& plain = m->fontData(0);
    // Widths are checked only when the system font really is fixed pitch, where four characters
    // are four times one width.
    if (QFontInfo(fixed).fixedPitch()) {
        QVERIFY(plain.width > 0);
        QCOMPARE(m->width(0, QString("abcd")), 4 * plain.width);
    }
    // The checks show font 1 italic, font 2 bold and font 3 bold italic.
    QVERIFY(m->font(3).bold() && m->font(3).italic());
    QVERIFY(!m->font(2).italic() && m->font(2).bold());
    QVERIFY(m->font(1).italic() && !m->font(1).bold());
}

void TestTextDoc::managerPushesToDocuments()
{
    TextDocument doc(m);
    // A registered document has the manager's later settings pushed to it.
    m->addDocument(&doc);
    m->setTabWidth(4);
    QCOMPARE(doc.spacesInTab(), 4);
    m->setTabWidth(-2);
    // A negative width reaches the document clamped to 1.
    QCOMPARE(doc.spacesInTab(), 1);
    m->setLineWrap(true);
    QVERIFY(doc.getWrap());
    {
        // Destroyed at the end of this block; the count falling back to 1 shows the manager no
        // longer lists it.
        TextDocument gone(m);
        m->addDocument(&gone);
        QCOMPARE(m->documents().size(), 2);
    }
    QCOMPARE(m->documents().size(), 1);
}

// QTEST_MAIN builds the application object and runs every test slot. The moc file is included
// because TestTextDoc is declared with Q_OBJECT in this file.
QTEST_MAIN(TestTextDoc)
#include "tst_textdoc.moc"
