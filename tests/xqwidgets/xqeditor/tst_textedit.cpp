/*
 * Tests the text document's editing operations (insert, line break, Delete, Backspace, indent,
 * unindent, selection commands, append, macros) through one fake view, checking the lines, the
 * caret, the undo description and undo/redo after each. Fixture builds a manager, a document and
 * an active view, loads the lines and applies an Opts set of flags to the manager. Table-driven
 * slots then place the caret or selection on the view and call the document with (0, 0) arguments.
 * A randomized test runs the same operations on the document and on a plain QStringList model in
 * namespace model. It keeps the text after each undo step in a history and checks text, caret,
 * undo count and fold visibility at every step.
 */
#include "fakeeditview.h"
#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/textfile.h"
#include "xqwidgets/xqeditor/textfolding.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace xqwidgets;

Q_DECLARE_METATYPE(QRect)

namespace
{

QStringList linesOf(const TextDocument& doc)
{
    QStringList out;
    for (int i = 0; i <= doc.lastLine(); ++i)
        out << QString(doc.lineOf(i)->text());
    return out;
}

// QRect(QPoint, QPoint) keeps both points as given, so sel(5, 0, 1, 2) has right() == 1 < left()
// == 5. The tests rely on this to encode which point came first, and the code under test reads
// that order.
QRect sel(int col1, int line1, int col2, int line2)
{
    return QRect(QPoint(col1, line1), QPoint(col2, line2));
}

// Both points equal: the code treats topLeft() == bottomRight() as no selection at all.
const QRect noSelection = sel(0, 0, 0, 0);

// The same two points, whichever is the anchor.
bool sameSelection(const QRect& a, const QRect& b)
{
    // For example, sel(5, 0, 1, 2) and sel(1, 2, 5, 0) count as the same selection, because their
    // corners are swapped.
    return a == b || (a.topLeft() == b.bottomRight() && a.bottomRight() == b.topLeft());
}

// The editing options a case runs with.
struct Opts {
    // Set: tabs are inserted as tab characters ("tab kept" row). Clear: each tab is expanded to
    // spaces up to the next stop.
    bool saveTab = false;
    // Overwrite: inserted characters replace as many existing ones, and the line is extended past
    // its end.
    bool ovr = false;
    // Block mode: multi-line text is pasted one piece per line at the caret's drawn column, and
    // selections are boxes.
    bool vertical = false;
    // Break line copies the indentation of the line being split.
    bool autoIndent = true;
    // Backspace inside the indentation jumps back to the indentation of the nearest shallower line
    // above.
    bool backspaceIndent = true;
    // Spaces per tab stop, passed to setSpacesInTab.
    int tab = 4;
};

// A document with one active fake view and its own manager, in a
// fixed-pitch face: a box or a block over one-cell letters keeps to their
// columns.
struct Fixture {
    // Declared before doc because members are built in declaration order: m must exist when
    // doc{&m} runs, and it is destroyed after doc. The manager holds the flags and the
    // winClipboard text the document reads.
    TextEditorManager m;
    TextDocument doc{&m};
    FakeEditView view;

    // Sets the font, attaches and activates the view, loads the text and only then applies the
    // options. Tests that use the default Opts get 4-space tabs and both indent options on.
    explicit Fixture(const QStringList& lines, const Opts& o = Opts())
    {
        // A fixed-pitch face at a fixed pixel size, so one-cell letters have equal advances and
        // box edges line up with columns.
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(13);
        m.setFont(mono);
        doc.addView(&view);
        doc.setActiveView(&view);
        // A last empty line needs its own terminator: a text that ends with
        // one has no empty line after it.
        doc.loadText(lines.join(QLatin1Char('\n')) +
                     (lines.size() > 1 && lines.last().isEmpty() ? "\n" : ""));
        apply(o);
    }
    // The view is declared last, so it is destroyed first; detaching it here keeps the document
    // from holding a pointer to a destroyed view.
    ~Fixture() { doc.removeView(&view); }

    // Writes the flags straight onto the manager's public fields, so the next call reads them. The
    // random test calls it again before every step.
    void apply(const Opts& o)
    {
        m.fSaveTab = o.saveTab;
        m.fOvr = o.ovr;
        m.fVerticalSelection = o.vertical;
        m.fAutoIndent = o.autoIndent;
        m.fBackspaceIndent = o.backspaceIndent;
        doc.setSpacesInTab(o.tab);
    }
    // Text of the step the next undo would revert.
    QString undoDescription() const { return doc.undoStack()->undoDescription(); }
};

// Checks that one undo restores `before` and one redo restores `after`.
void checkUndoRedo(Fixture& f, const QStringList& before, const QStringList& after)
{
    // Assumes the last edit was exactly one undo step; otherwise one undo would not restore
    // `before`.
    f.doc.undoStack()->undo();
    QCOMPARE(linesOf(f.doc), before);
    f.doc.undoStack()->redo();
    QCOMPARE(linesOf(f.doc), after);
}

} // namespace

// Each private slot is one QTest test; a slot named with _data fills the table that the slot of
// the same stem reads row by row.
class TestTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void insert_data();
    void insert();
    void insertWithoutViewUsesArguments();
    void readOnlyDocumentIsLeftAlone();
    void insertLineBreak_data();
    void insertLineBreak();
    void deleteAndBackspace_data();
    void deleteAndBackspace();
    void indentAndUnindent_data();
    void indentAndUnindent();
    void selectionCommand_data();
    void selectionCommand();
    void selectionCommandPublishesCopies();
    void boxCopyPastesBackOntoItsRows();
    void boxTakesWholeCharacters_data();
    void boxTakesWholeCharacters();
    void macroDescriptionsAreShortened();
    void tabWidthBelowOneIsNeverUsed();
    void appendInsertsAtTheEnd();
    void randomOperationsMatchModel();
};

// --- insert -----------------------------------------------------------------

void TestTextEdit::insert_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("col");
    // The bits can combine; the switches map to Opts in insert().
    QTest::addColumn<int>("flags"); // 1 saveTab, 2 overwrite, 4 block
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // QPoint x is the column and y the line, the reverse of view.place(line, col).
    QTest::addColumn<QPoint>("caret"); // (column, line)
    // Also the undo description, which insert() checks.
    QTest::addColumn<QString>("description");

    // Tab width 4, tabs expanded: from column 2 the next stop is 4, so two spaces, and the caret
    // ends at 4.
    QTest::newRow("tab at column 2") << QStringList{"ab"} << 0 << 2 << 0 << "\t"
                                     << QStringList{"ab  "} << QPoint(4, 0) << "insert \t";
    QTest::newRow("two tabs at column 0")
        << QStringList{""} << 0 << 0 << 0 << "\t\t" << QStringList{"        "} << QPoint(8, 0)
        << "insert \t\t";
    // The leading tab draws x at cell 4, so column 2 is cell 5; the stop at 8 is three spaces
    // away, giving "\tx   " and a caret at character column 5.
    QTest::newRow("tab after a tab of the line")
        << QStringList{"\tx"} << 0 << 2 << 0 << "\t" << QStringList{"\tx   "} << QPoint(5, 0)
        << "insert \t";
    // A tab inside inserted text is expanded by where it lands: b fills cell 1, the tab starts at
    // cell 2 and pads to 4, then c follows.
    QTest::newRow("tab inside a piece") << QStringList{"a"} << 0 << 1 << 0 << "b\tc"
                                        << QStringList{"ab  c"} << QPoint(5, 0) << "insert b\tc";
    // Flag 1 keeps the tab as one character, so the caret ends at column 2, not 4.
    QTest::newRow("tab kept") << QStringList{"ab"} << 0 << 1 << 1 << "\t" << QStringList{"a\tb"}
                              << QPoint(2, 0) << "insert \t";
    // Stream mode: "ab" gets X, Y is a line of its own, and the rest "cd" follows Z; the caret
    // ends after Z at (1, 2).
    QTest::newRow("stream of lines")
        << QStringList{"abcd"} << 0 << 2 << 0 << "X\nY\nZ" << QStringList{"abX", "Y", "Zcd"}
        << QPoint(1, 2) << "insert X\nY\nZ";
    // A final line feed leaves an empty last piece, so the caret lands at column 0 of the new
    // line.
    QTest::newRow("trailing line feed") << QStringList{"ab"} << 0 << 1 << 0 << "X\n"
                                        << QStringList{"aX", "b"} << QPoint(0, 1) << "insert X\n";
    // Flag 2: "XY" replaces "bc" in place.
    QTest::newRow("overwrite") << QStringList{"abcd"} << 0 << 1 << 2 << "XY" << QStringList{"aXYd"}
                               << QPoint(3, 0) << "insert XY";
    // Overwrite past the end replaces the one character there is and appends the rest.
    QTest::newRow("overwrite past the end") << QStringList{"ab"} << 0 << 1 << 2 << "XYZ"
                                            << QStringList{"aXYZ"} << QPoint(4, 0) << "insert XYZ";
    // Flag 4: each piece goes at column 4 of the next line; the two lines past the end are created
    // and padded with four spaces first.
    QTest::newRow("block past the last line")
        << QStringList{"0123456", "abcdefg"} << 1 << 4 << 4 << "A\nB\nC"
        << QStringList{"0123456", "abcdAefg", "    B", "    C"} << QPoint(5, 3) << "insert A\nB\nC";
    // The short line "x" is padded to column 3 before its piece, giving "x  2".
    QTest::newRow("block over short lines")
        << QStringList{"abcdef", "x", "abcdef"} << 0 << 3 << 4 << "1\n2\n3"
        << QStringList{"abc1def", "x  2", "abc3def"} << QPoint(4, 2) << "insert 1\n2\n3";
    // Each piece goes where the caret is drawn, not at its column.
    QTest::newRow("block over a wide character")
        << QStringList{"abcdef", "\u4E2Def", "abcdef"} << 0 << 2 << 4 << "1\n2\n3"
        << QStringList{"ab1cdef", "\u4E2D2ef", "ab3cdef"} << QPoint(3, 2) << "insert 1\n2\n3";
    // Inserting past the end pads with spaces up to the caret: "ab" plus two blanks, then x.
    QTest::newRow("beyond the line end") << QStringList{"ab"} << 0 << 4 << 0 << "x"
                                         << QStringList{"ab  x"} << QPoint(5, 0) << "insert x";
    const QString paste = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCD");
    // "insert " plus 25 characters is 32 characters; longer descriptions are cut to those 32
    // followed by "...", as macroDescriptionsAreShortened also checks.
    QTest::newRow("40-character paste")
        << QStringList{""} << 0 << 0 << 1 << paste << QStringList{paste} << QPoint(40, 0)
        << QString("insert 0123456789abcdefghijklmno...");
}

// Runs one insert at the view's caret and checks text, caret, a single undo step and the modified
// flag, then undo and redo.
void TestTextEdit::insert()
{
    QFETCH(QStringList, lines);
    QFETCH(int, line);
    QFETCH(int, col);
    QFETCH(int, flags);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QFETCH(QPoint, caret);
    QFETCH(QString, description);

    // Decodes the flag bits of the row into options.
    Opts o;
    o.saveTab = flags & 1;
    o.ovr = flags & 2;
    o.vertical = flags & 4;
    Fixture f(lines, o);
    f.view.place(line, col);
    // The (0, 0) arguments are not the target: the expected rows rely on the active view's caret
    // being used.
    f.doc.insert(text, 0, 0);
    QCOMPARE(linesOf(f.doc), expected);
    QCOMPARE(QPoint(f.view.column, f.view.line), caret);
    QCOMPARE(f.undoDescription(), description);
    QCOMPARE(f.doc.undoStack()->undoList().size(), 1);
    QVERIFY(f.doc.isModified());

    // Padding of lines shorter than the insertion column stays after undo
    // (the commands' rule); everything else comes back exactly.
    f.doc.undoStack()->undo();
    // Strips trailing blanks only from lines that differ from an original line, and stops as soon
    // as one matches. Lines whose original ended in blanks therefore keep them. For example, "x  "
    // left by "block over short lines" becomes "x" again.
    QStringList undone = linesOf(f.doc);
    for (QString& s : undone) {
        while (s.endsWith(QLatin1Char(' ')) && !lines.contains(s))
            s.chop(1);
    }
    QCOMPARE(undone, lines);
    // Undo also puts the caret back where it stood before the insert.
    QCOMPARE(QPoint(f.view.column, f.view.line), QPoint(col, line));
    f.doc.undoStack()->redo();
    QCOMPARE(linesOf(f.doc), expected);
}

// Without a view the (line, col) arguments place each edit. Trace from "ab","cd": X at (1,1) gives
// "cXd". A break at (0,1) gives "a","b","cXd". Delete at (2,0) drops c. Backspace at (1,1) drops
// b, leaving "a","","Xd".
void TestTextEdit::insertWithoutViewUsesArguments()
{
    TextEditorManager m;
    TextDocument doc(&m);
    doc.loadText("ab\ncd");
    doc.insert("X", 1, 1);
    doc.insertLineBreak(0, 1);
    doc.del(2, 0);
    doc.backspace(1, 1);
    QCOMPARE(linesOf(doc), QStringList({"a", "", "Xd"}));
    // The operations that need a view do nothing without one.
    doc.indent();
    doc.unindent();
    QCOMPARE(doc.selectionCommand(TextDocument::SelectionText), QString());
    QCOMPARE(linesOf(doc), QStringList({"a", "", "Xd"}));
}

// Every editing call on a read-only document, including SelectionRemove, leaves the text and the
// undo stack unchanged.
void TestTextEdit::readOnlyDocumentIsLeftAlone()
{
    Fixture f({"  ab", "cd"});
    f.doc.setReadOnly(true);
    f.view.place(0, 2, sel(0, 0, 2, 1));
    f.doc.insert("x", 0, 0);
    f.doc.insertLineBreak(0, 0);
    f.doc.del(0, 0);
    f.doc.backspace(0, 0);
    f.doc.indent();
    f.doc.unindent();
    QCOMPARE(f.doc.selectionCommand(TextDocument::SelectionRemove), QString());
    QCOMPARE(linesOf(f.doc), QStringList({"  ab", "cd"}));
    QVERIFY(!f.doc.undoStack()->canUndo());
    // A cut copies only.
    f.m.winClipboard.clear();
    QCOMPARE(f.doc.selectionCommand(TextDocument::SelectionCut), QString());
    QCOMPARE(f.m.winClipboard, QString("  ab\ncd"));
    QCOMPARE(linesOf(f.doc), QStringList({"  ab", "cd"}));
}

// --- line breaks ------------------------------------------------------------

void TestTextEdit::insertLineBreak_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("col");
    QTest::addColumn<bool>("autoIndent");
    QTest::addColumn<bool>("saveTab");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QPoint>("caret");

    // The colon at the caret adds one tab width to the base indentation: 4 plus 4 gives 8 blanks
    // and a caret at 8.
    QTest::newRow("after a colon") << QStringList{"    foo:"} << 0 << 8 << true << false
                                   << QStringList{"    foo:", "        "} << QPoint(8, 1);
    // Without auto-indent the new line gets nothing and the caret goes to column 0.
    QTest::newRow("after a colon, no auto-indent")
        << QStringList{"    foo:"} << 0 << 8 << false << false << QStringList{"    foo:", ""}
        << QPoint(0, 1);
    // The base is the smaller of the caret column (2) and the first text column (4). The left part
    // "  " becomes the line, and the new line gets its first two characters prepended to "  foo".
    QTest::newRow("inside the indentation") << QStringList{"    foo"} << 0 << 2 << true << false
                                            << QStringList{"  ", "    foo"} << QPoint(2, 1);
    QTest::newRow("inside the text") << QStringList{"  foo bar"} << 0 << 6 << true << false
                                     << QStringList{"  foo ", "  bar"} << QPoint(2, 1);
    // The prefix is copied from the line itself, so a tab stays a tab and the caret ends at column
    // 1.
    QTest::newRow("tabs are copied") << QStringList{"\tfoo"} << 0 << 4 << true << false
                                     << QStringList{"\tfoo", "\t"} << QPoint(1, 1);
    // The colon is not at the caret, so it adds nothing, and the first text column 0 gives no
    // indentation; the blank after the caret stays.
    QTest::newRow("colon not at the end") << QStringList{"a: b"} << 0 << 2 << true << false
                                          << QStringList{"a:", " b"} << QPoint(0, 1);
    // A blank line has no text column, so the base is the caret column 6. The line is shorter than
    // that, so the indentation is built: 6 / 4 gives one tab and 6 % 4 two spaces, and the caret
    // ends at 3.
    QTest::newRow("blank line beyond its end, tabs kept")
        << QStringList{""} << 0 << 6 << true << true << QStringList{"", "\t  "} << QPoint(3, 1);
    // Same case with tabs expanded: five blanks and a caret at 5.
    QTest::newRow("blank line beyond its end, blanks")
        << QStringList{"  "} << 0 << 5 << true << false << QStringList{"  ", "     "}
        << QPoint(5, 1);
}

// Every line break is described as "break line" and is one undo step.
void TestTextEdit::insertLineBreak()
{
    QFETCH(QStringList, lines);
    QFETCH(int, line);
    QFETCH(int, col);
    QFETCH(bool, autoIndent);
    QFETCH(bool, saveTab);
    QFETCH(QStringList, expected);
    QFETCH(QPoint, caret);

    Opts o;
    o.autoIndent = autoIndent;
    o.saveTab = saveTab;
    Fixture f(lines, o);
    f.view.place(line, col);
    f.doc.insertLineBreak(0, 0);
    QCOMPARE(linesOf(f.doc), expected);
    QCOMPARE(QPoint(f.view.column, f.view.line), caret);
    QCOMPARE(f.undoDescription(), QString("break line"));
    checkUndoRedo(f, lines, expected);
}

// --- Delete and Backspace ---------------------------------------------------

void TestTextEdit::deleteAndBackspace_data()
{
    QTest::addColumn<bool>("backspace");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("col");
    QTest::addColumn<bool>("backspaceIndent");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QPoint>("caret");
    // A null description marks a row whose key does nothing, so no undo step may exist.
    QTest::addColumn<QString>("description"); // null: nothing to undo

    QTest::newRow("del a character") << false << QStringList{"abc"} << 0 << 1 << true
                                     << QStringList{"ac"} << QPoint(1, 0) << "remove b";
    // Delete at the end joins the next line with its blanks trimmed from both ends: "  cd  "
    // becomes "cd".
    QTest::newRow("del joins, dropping the next line's indentation")
        << false << QStringList{"ab", "  cd  "} << 0 << 2 << true << QStringList{"abcd"}
        << QPoint(2, 0) << "delete line break";
    // When the current line is blank, the next line is joined untrimmed: "  " plus "  cd".
    QTest::newRow("del onto a blank line keeps the next line whole")
        << false << QStringList{"  ", "  cd"} << 0 << 2 << true << QStringList{"    cd"}
        << QPoint(2, 0) << "delete line break";
    // Nothing follows the end of the last line, so no step is recorded.
    QTest::newRow("del at the end of the last line")
        << false << QStringList{"ab"} << 0 << 2 << true << QStringList{"ab"} << QPoint(2, 0)
        << QString();
    QTest::newRow("backspace at the start") << true << QStringList{"ab"} << 0 << 0 << true
                                            << QStringList{"ab"} << QPoint(0, 0) << QString();
    // Joining puts the caret at the old end of the line above, column 2.
    QTest::newRow("backspace at column 0 joins")
        << true << QStringList{"ab", "cd"} << 1 << 0 << true << QStringList{"abcd"} << QPoint(2, 0)
        << "remove line break";
    QTest::newRow("backspace in text") << true << QStringList{"abc"} << 0 << 2 << true
                                       << QStringList{"ac"} << QPoint(1, 0) << "remove b";
    QTest::newRow("backspace to the indentation above")
        << true << QStringList{"    a", "        b"} << 1 << 8 << true
        << QStringList{"    a", "    b"} << QPoint(4, 1) << "remove     ";
    // With the option off, only one blank is removed.
    QTest::newRow("backspace one blank without indentation backspace")
        << true << QStringList{"    a", "        b"} << 1 << 8 << false
        << QStringList{"    a", "       b"} << QPoint(7, 1) << "remove  ";
    QTest::newRow("backspace passes over blank and deeper lines")
        << true << QStringList{"  a", "", "        ", "       c", "      x"} << 4 << 6 << true
        << QStringList{"  a", "", "        ", "       c", "  x"} << QPoint(2, 4) << "remove     ";
    // No line above starts left of 4, so the target is column 0 and the whole indentation goes.
    QTest::newRow("backspace to column 0 when nothing above is shallower")
        << true << QStringList{"    a", "    b"} << 1 << 4 << true << QStringList{"    a", "b"}
        << QPoint(0, 1) << "remove     ";
    // The line is empty and the caret at 6 is past its end, so nothing is removed. The caret still
    // moves back to 2 and an undo step is recorded.
    QTest::newRow("backspace in a blank line beyond its end")
        << true << QStringList{"  a", ""} << 1 << 6 << true << QStringList{"  a", ""}
        << QPoint(2, 1) << "remove ";
}

// Runs Delete or Backspace at the view's caret and checks the text, the caret and, when the row
// names one, the single undo step.
void TestTextEdit::deleteAndBackspace()
{
    QFETCH(bool, backspace);
    QFETCH(QStringList, lines);
    QFETCH(int, line);
    QFETCH(int, col);
    QFETCH(bool, backspaceIndent);
    QFETCH(QStringList, expected);
    QFETCH(QPoint, caret);
    QFETCH(QString, description);

    Opts o;
    o.backspaceIndent = backspaceIndent;
    Fixture f(lines, o);
    f.view.place(line, col);
    if (backspace)
        f.doc.backspace(0, 0);
    else
        f.doc.del(0, 0);
    QCOMPARE(linesOf(f.doc), expected);
    QCOMPARE(QPoint(f.view.column, f.view.line), caret);
    // Rows with a null description end here, after proving nothing was pushed.
    if (description.isNull()) {
        QVERIFY(!f.doc.undoStack()->canUndo());
        return;
    }
    QCOMPARE(f.undoDescription(), description);
    QCOMPARE(f.doc.undoStack()->undoList().size(), 1);
    checkUndoRedo(f, lines, expected);
}

// --- indent and unindent ----------------------------------------------------

void TestTextEdit::indentAndUnindent_data()
{
    QTest::addColumn<bool>("unindent");
    QTest::addColumn<bool>("saveTab");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QPoint>("caret"); // (column, line)
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QStringList>("expected");
    // With a selection the caret stays at the selection's end.
    QTest::addColumn<QPoint>("caretAfter");

    const QStringList seven{"0", "1", "2", "3", "4", "5", "6"};
    QTest::newRow("indent the caret's line")
        << false << false << QStringList{"a", "b"} << QPoint(1, 1) << noSelection
        << QStringList{"a", "    b"} << QPoint(4, 1);
    // With tabs kept, indent prefixes one tab to each selected line, the empty one too.
    QTest::newRow("indent with a tab, empty line too")
        << false << true << QStringList{"", "b"} << QPoint(0, 0) << sel(0, 0, 1, 1)
        << QStringList{"\t", "\tb"} << QPoint(0, 0);
    QTest::newRow("selection ending at column 0 leaves its last line")
        << false << false << seven << QPoint(0, 5) << sel(0, 2, 0, 5)
        << QStringList{"0", "1", "    2", "    3", "    4", "5", "6"} << QPoint(0, 5);
    QTest::newRow("stream selection with its end left of its start")
        << false << false << QStringList{"abcdef", "x", "y"} << QPoint(1, 2) << sel(5, 0, 1, 2)
        << QStringList{"    abcdef", "    x", "    y"} << QPoint(1, 2);
    QTest::newRow("reversed selection ending at column 0")
        << false << false << QStringList{"abcdef", "x", "y"} << QPoint(0, 2) << sel(5, 0, 0, 2)
        << QStringList{"    abcdef", "    x", "y"} << QPoint(0, 2);
    // Unindent removes a single leading tab.
    QTest::newRow("unindent a tab") << true << false << QStringList{"\t\tfoo"} << QPoint(0, 0)
                                    << noSelection << QStringList{"\tfoo"} << QPoint(0, 0);
    // A leading tab goes whole; otherwise up to one tab width of blanks goes. "  foo" loses 2, "
    // x" loses 4, " \tz" loses its two leading blanks. Lines with no text are left as they are.
    QTest::newRow("unindent kinds of lines")
        << true << false << QStringList{"  foo", "      x", "    ", "", " \tz"} << QPoint(2, 4)
        << sel(0, 0, 3, 4) << QStringList{"foo", "  x", "    ", "", "z"} << QPoint(2, 4);
    // Even when nothing changes, an "unindent" step is recorded; the checks below undo and redo
    // it.
    QTest::newRow("unindent with nothing to remove")
        << true << false << QStringList{"foo", "    "} << QPoint(2, 0) << sel(0, 0, 2, 1)
        << QStringList{"foo", "    "} << QPoint(2, 0);
}

// Runs indent or unindent with a caret and optional selection, then checks the text, the caret,
// the restored selection, one undo step and the caret after undo.
void TestTextEdit::indentAndUnindent()
{
    QFETCH(bool, unindent);
    QFETCH(bool, saveTab);
    QFETCH(QStringList, lines);
    QFETCH(QPoint, caret);
    QFETCH(QRect, selection);
    QFETCH(QStringList, expected);
    QFETCH(QPoint, caretAfter);

    Opts o;
    o.saveTab = saveTab;
    Fixture f(lines, o);
    // place takes the line first, so the QPoint's y goes first.
    f.view.place(caret.y(), caret.x(), selection);
    if (unindent)
        f.doc.unindent();
    else
        f.doc.indent();
    QCOMPARE(linesOf(f.doc), expected);
    QCOMPARE(QPoint(f.view.column, f.view.line), caretAfter);
    // The selection is put back with the same corners, from its anchor to
    // the caret.
    QVERIFY2(sameSelection(f.view.selected, selection), "selection not restored");
    // When the caret was the selection's first point, the restored selection must end at the
    // caret.
    if (selection != noSelection && caret == selection.topLeft())
        QCOMPARE(f.view.selected.bottomRight(), caret);
    QCOMPARE(f.undoDescription(), QString(unindent ? "unindent" : "indent"));
    checkUndoRedo(f, lines, expected);
    // After checkUndoRedo the edit is redone; undoing it once more shows that undo also puts the
    // caret back.
    f.doc.undoStack()->undo();
    QCOMPARE(QPoint(f.view.column, f.view.line), caret);
}

// --- selection commands -----------------------------------------------------

void TestTextEdit::selectionCommand_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<bool>("vertical");
    // A null string where the selection reaches no text.
    QTest::addColumn<QString>("text");        // what SelectionText returns
    QTest::addColumn<QStringList>("removed"); // the lines after SelectionRemove
    QTest::addColumn<QPoint>("caret");        // after the removal

    // The stream starts at the end of "ab", so its text begins with the line break; removal joins
    // "ab" with "d" and the caret stays at (2, 0).
    QTest::newRow("stream starting at the end of its first line")
        << QStringList{"ab", "cd"} << sel(2, 0, 1, 1) << false << "\nc" << QStringList{"abd"}
        << QPoint(2, 0);
    // Unlike Delete at a line end, removing a selection does not trim the joined line's blanks.
    QTest::newRow("stream keeps the whitespace outside it")
        << QStringList{"abc", "  de  "} << sel(1, 0, 0, 1) << false << "bc\n"
        << QStringList{"a  de  "} << QPoint(1, 0);
    QTest::newRow("stream keeps whitespace before it")
        << QStringList{"ab  ", "x", "cd"} << sel(4, 0, 0, 2) << false << "\nx\n"
        << QStringList{"ab  cd"} << QPoint(4, 0);
    QTest::newRow("stream over four lines")
        << QStringList{"0123", "abcd", "efgh", "ijkl"} << sel(2, 0, 2, 3) << false
        << "23\nabcd\nefgh\nij" << QStringList{"01kl"} << QPoint(2, 0);
    // The later point is left of the first, but a stream still runs from (3,0) to (1,2): "3", all
    // of "abcd", then "e".
    QTest::newRow("stream ending left of its start")
        << QStringList{"0123", "abcd", "efgh"} << sel(3, 0, 1, 2) << false << "3\nabcd\ne"
        << QStringList{"012fgh"} << QPoint(3, 0);
    // The end is below the last line, so the text ends with the last line's break, and removal
    // leaves one empty line.
    QTest::newRow("stream past the last line")
        << QStringList{"ab", "cd"} << sel(0, 0, 2, 5) << false << "ab\ncd\n"
        << QStringList{""} << QPoint(0, 0);
    // A start past the end of "ab" takes nothing from that line; the caret stays at column 5
    // beyond the new line's end.
    QTest::newRow("stream from beyond a line end")
        << QStringList{"ab", "cdef"} << sel(5, 0, 2, 1) << false << "\ncd" << QStringList{"abef"}
        << QPoint(5, 0);
    // A selection on one line is taken as a box even with the block flag off.
    QTest::newRow("one line is a box") << QStringList{"abcdef", "x"} << sel(1, 0, 3, 0) << false
                                       << "bc" << QStringList{"adef", "x"} << QPoint(1, 0);
    // The short middle line gives an empty row, but the rows still join with line breaks.
    QTest::newRow("box gives an empty row for a short line")
        << QStringList{"abcdef", "ab", "abcdef"} << sel(2, 0, 4, 2) << true << "cd\n\ncd"
        << QStringList{"abef", "ab", "abef"} << QPoint(2, 0);
    QTest::newRow("box drawn from its bottom right")
        << QStringList{"abcdef", "abcdef"} << sel(4, 0, 2, 1) << true << "cd\ncd"
        << QStringList{"abef", "abef"} << QPoint(2, 0);
    // No row reaches any text, so the text is null and removal changes nothing.
    QTest::newRow("box right of every line")
        << QStringList{"ab", "cd"} << sel(3, 0, 5, 1) << true << QString()
        << QStringList{"ab", "cd"} << QPoint(3, 0);
}

// Reads a selection with the explicit form and with the view's own form, then removes it and
// checks the caret, the undo step and where undo puts the caret.
void TestTextEdit::selectionCommand()
{
    QFETCH(QStringList, lines);
    QFETCH(QRect, selection);
    QFETCH(bool, vertical);
    QFETCH(QString, text);
    QFETCH(QStringList, removed);
    QFETCH(QPoint, caret);

    Fixture f(lines);
    // Reading text only changes nothing and records no undo step.
    QCOMPARE(f.doc.selectionCommand(TextDocument::SelectionText, selection, vertical), text);
    QCOMPARE(linesOf(f.doc), lines);
    QVERIFY(!f.doc.undoStack()->canUndo());

    // The one-argument form reads the view's selection and block flag.
    f.m.fVerticalSelection = vertical;
    f.view.place(0, 0, selection);
    QCOMPARE(f.doc.selectionCommand(TextDocument::SelectionText), text);

    // Removal returns an empty string.
    QCOMPARE(f.doc.selectionCommand(TextDocument::SelectionRemove, selection, vertical), QString());
    QCOMPARE(linesOf(f.doc), removed);
    QCOMPARE(QPoint(f.view.column, f.view.line), caret);
    QCOMPARE(f.undoDescription(), QString("remove selection"));
    checkUndoRedo(f, lines, removed);
    // Undoes the redo that checkUndoRedo left behind.
    f.doc.undoStack()->undo();
    // Undo puts the caret on the selection's second point.
    const QPoint n2(qMax(selection.left(), selection.right()),
                    qMax(selection.top(), selection.bottom()));
    // For a stream over several lines only the line is compared; single-line and block rows
    // compare the column too.
    if (!vertical && selection.top() != selection.bottom())
        QCOMPARE(f.view.line, n2.y());
    else
        QCOMPARE(QPoint(f.view.column, f.view.line), n2);
}

void TestTextEdit::selectionCommandPublishesCopies()
{
    Fixture f({"abc", "def"});
    // An empty selection publishes nothing.
    QCOMPARE(f.doc.selectionCommand(TextDocument::SelectionCopy, noSelection, false), QString());
    QVERIFY(f.m.winClipboard.isEmpty());
    // A selection below the last line holds nothing.
    QCOMPARE(f.doc.selectionCommand(TextDocument::SelectionCut, sel(0, 3, 2, 5), false), QString());
    QVERIFY(f.m.winClipboard.isEmpty());
    QVERIFY(!f.doc.undoStack()->canUndo());

    // Cut publishes "bc\nde" to the manager and the system clipboard and removes it, joining "a"
    // with "f".
    QCOMPARE(f.doc.selectionCommand(TextDocument::SelectionCut, sel(1, 0, 2, 1), false), QString());
    QCOMPARE(f.m.winClipboard, QString("bc\nde"));
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QString("bc\nde"));
    QCOMPARE(linesOf(f.doc), QStringList({"af"}));

    // Text and copy together return what they publish.
    const auto both =
        TextDocument::SelectionCommand(TextDocument::SelectionCopy | TextDocument::SelectionText);
    QCOMPARE(f.doc.selectionCommand(both, sel(0, 0, 1, 0), false), QString("a"));
    QCOMPARE(f.m.winClipboard, QString("a"));
}

// A box cut with an empty and a short row inside is pasted back as a block at the caret where the
// cut left it.
void TestTextEdit::boxCopyPastesBackOntoItsRows()
{
    // Cutting a box and pasting it back as a block at its corner restores
    // the lines, also when a line in the middle does not reach the box.
    const QStringList lines{"abcdef", "ab", "", "abcdef"};
    Opts o;
    o.vertical = true;
    Fixture f(lines, o);
    // Box over columns 2 to 4 of all four lines.
    const QRect box = sel(2, 0, 4, 3);
    f.view.place(3, 4, box);
    const QString text = f.doc.selectionCommand(
        TextDocument::SelectionCommand(TextDocument::SelectionCut | TextDocument::SelectionText));
    QCOMPARE(text, QString("cd\n\n\ncd"));
    QCOMPARE(linesOf(f.doc), QStringList({"abef", "ab", "", "abef"}));
    QCOMPARE(QPoint(f.view.column, f.view.line), QPoint(2, 0));
    // Each row goes at column 2 of the next line; empty rows add nothing, so "ab" and "" are not
    // padded.
    f.doc.insert(f.m.winClipboard, 0, 0);
    QCOMPARE(linesOf(f.doc), lines);
}

// A box spans screen columns, its edges where its corners' columns are
// drawn; on each line it takes the characters that start inside it, whole.
// Here the corners stand on lines of one-cell letters unless said.
void TestTextEdit::boxTakesWholeCharacters_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QRect>("box");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QPoint>("caret"); // after the removal

    // A line of one-cell letters above and below, so the box corners stand on plain columns.
    const QString latin = QStringLiteral("abcdefgh");
    const auto around = [&](const QString& middle) { return QStringList{latin, middle, latin}; };
    // clang-format off
    QTest::newRow("a skin-toned emoji under a one-cell box")
        << around("a\U0001F44D\U0001F3FDb") << sel(2, 0, 3, 2) << "c\n\nc"
        << QStringList{"abdefgh", "a\U0001F44D\U0001F3FDb", "abdefgh"} << QPoint(2, 0);
    QTest::newRow("an emoji that the right edge crosses is in")
        << around("a\U0001F600b") << sel(1, 0, 2, 2) << "b\n\U0001F600\nb"
        << QStringList{"acdefgh", "ab", "acdefgh"} << QPoint(1, 0);
    QTest::newRow("an emoji that the left edge crosses is out")
        << around("a\U0001F600bc") << sel(2, 0, 4, 2) << "cd\nb\ncd"
        << QStringList{"abefgh", "a\U0001F600c", "abefgh"} << QPoint(2, 0);
    // Each ideograph takes two cells: the first at 0, the second at 2, then a at 4 and b at 5. The
    // box over cells 2 to 5 takes the second ideograph and a, but not b.
    QTest::newRow("ideographs")
        << around("\u4E2D\u6587ab") << sel(2, 0, 5, 2) << "cde\n\u6587a\ncde"
        << QStringList{"abfgh", "\u4E2Db", "abfgh"} << QPoint(2, 0);
    QTest::newRow("drawn from its top right")
        << around("\u4E2D\u6587ab") << sel(5, 0, 2, 2) << "cde\n\u6587a\ncde"
        << QStringList{"abfgh", "\u4E2Db", "abfgh"} << QPoint(2, 0);
    QTest::newRow("a corner on the ideographs' line")
        << around("\u4E2D\u6587ab") << sel(1, 1, 5, 2) << "\u6587a\ncde"
        << QStringList{latin, "\u4E2Db", "abfgh"} << QPoint(1, 1);
    // The combining mark belongs to e at cell 1, which starts outside the box over cell 2, so only
    // x is taken.
    QTest::newRow("a mark goes with its letter, out")
        << around("ae\u0301xy") << sel(2, 0, 3, 2) << "c\nx\nc"
        << QStringList{"abdefgh", "ae\u0301y", "abdefgh"} << QPoint(2, 0);
    // Here the box starts at cell 1, so e goes with its mark.
    QTest::newRow("a mark goes with its letter, in")
        << around("ae\u0301xy") << sel(1, 0, 2, 2) << "b\ne\u0301\nb"
        << QStringList{"acdefgh", "axy", "acdefgh"} << QPoint(1, 0);
    // The tab reaches past the box, to its tab stop: it starts inside.
    QTest::newRow("a tab")
        << around("\tx") << sel(0, 0, 2, 2) << "ab\n\t\nab"
        << QStringList{"cdefgh", "x", "cdefgh"} << QPoint(0, 0);
    // clang-format on
}

// Copies a box from the view's selection, removes it, saves the rest as UTF-8, pastes the copy
// back and checks that two undos restore the text.
void TestTextEdit::boxTakesWholeCharacters()
{
    QFETCH(QStringList, lines);
    QFETCH(QRect, box);
    QFETCH(QString, copied);
    QFETCH(QStringList, removed);
    QFETCH(QPoint, caret);

    Opts o;
    o.vertical = true;
    o.saveTab = true; // a tab pasted back stays a tab
    Fixture f(lines, o);
    // The cases hold only in such a face; otherwise the expected columns would not follow.
    QVERIFY2(f.m.fontData(0).width > 0 && f.view.tabsWidth() > 4 * f.m.fontData(0).width,
             "the test face must be fixed-pitch, its tab wider than four cells");

    // The caret goes to the box's bottom-right point.
    f.view.place(box.bottom(), box.right(), box);
    const auto copy =
        TextDocument::SelectionCommand(TextDocument::SelectionCopy | TextDocument::SelectionText);
    QCOMPARE(f.doc.selectionCommand(copy), copied);
    QCOMPARE(f.m.winClipboard, copied);

    f.doc.selectionCommand(TextDocument::SelectionRemove);
    QCOMPARE(linesOf(f.doc), removed);
    QCOMPARE(QPoint(f.view.column, f.view.line), caret);

    // What is left is whole characters, so it is saved as it stands.
    QTemporaryDir dir;
    // A temporary directory, removed with dir when the test ends.
    const QString path = dir.filePath(QStringLiteral("box.txt"));
    TextFile file;
    file.setCodecName(QStringLiteral("UTF-8"));
    QVERIFY2(file.save(path, &f.doc), qPrintable(file.errorString()));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file holds the lines joined by line feeds, with none after the last, byte for byte.
    QCOMPARE(saved.readAll(), removed.join(QLatin1Char('\n')).toUtf8());

    // Pasted back as a block at the caret, every row goes where it was.
    f.doc.insert(f.m.winClipboard, 0, 0);
    QCOMPARE(linesOf(f.doc), lines);
    // Two undos: the paste, then the removal.
    f.doc.undoStack()->undo();
    f.doc.undoStack()->undo();
    QCOMPARE(linesOf(f.doc), lines);
    // Undone, the caret stands at the end of the box's bottom row (a line of
    // one-cell letters).
    QCOMPARE(QPoint(f.view.column, f.view.line),
             QPoint(qMax(box.left(), box.right()), box.bottom()));
}

// A macro gathers several commands into one undo step, named by its description.
void TestTextEdit::macroDescriptionsAreShortened()
{
    Fixture f({""});
    const QString d32(32, QLatin1Char('d'));
    // 32 characters: kept whole.
    f.doc.macroBegin(d32);
    f.doc.cmdInsert(0, 0, "x");
    f.doc.macroEnd();
    QCOMPARE(f.undoDescription(), d32);
    f.doc.macroBegin(d32 + "e", 0, 0);
    f.doc.cmdInsert(0, 0, "y");
    f.doc.macroEnd(0, 1);
    QCOMPARE(f.undoDescription(), d32 + "...");
    QCOMPARE(QPoint(f.view.column, f.view.line), QPoint(1, 0));
    f.doc.undoStack()->undo();
    QCOMPARE(QPoint(f.view.column, f.view.line), QPoint(0, 0));
}

// A tab width below 1 from the manager or from setSpacesInTab is raised to 1.
void TestTextEdit::tabWidthBelowOneIsNeverUsed()
{
    TextEditorManager m;
    m.setTabWidth(0);
    TextDocument doc(&m);
    QCOMPARE(doc.spacesInTab(), 1);
    FakeEditView view;
    doc.addView(&view);
    doc.setActiveView(&view);
    // Auto-indent of a blank line with tabs kept: indent / width tabs.
    m.fSaveTab = true;
    // Column 3 on a blank line with tabs kept: the indentation 3 / 1 gives three tabs.
    view.place(0, 3);
    doc.insertLineBreak(0, 0);
    QCOMPARE(linesOf(doc), QStringList({"", "\t\t\t"}));
    m.fSaveTab = false;
    doc.setSpacesInTab(-3);
    QCOMPARE(doc.spacesInTab(), 1);
    view.place(1, 1);
    // With width 1 each tab expands to a single blank: " x " goes in after the first tab.
    doc.insert("\tx\t", 0, 0);
    QCOMPARE(linesOf(doc), QStringList({"", "\t x \t\t"}));
    view.place(1, 0);
    // Indent adds one tab width, one blank; unindent removes it again.
    doc.indent();
    QCOMPARE(linesOf(doc), QStringList({"", " \t x \t\t"}));
    doc.unindent();
    QCOMPARE(linesOf(doc), QStringList({"", "\t x \t\t"}));
    view.place(1, 1);
    // Column 1 is inside the indentation (x is the first text) and no line above has text, so
    // backspace removes the one character before the caret, the tab.
    doc.backspace(0, 0);
    QCOMPARE(linesOf(doc), QStringList({"", " x \t\t"}));
    doc.removeView(&view);
}

// append adds to the end of the last line as one undoable insert, and is ignored on a read-only
// document.
void TestTextEdit::appendInsertsAtTheEnd()
{
    TextEditorManager m;
    TextDocument doc(&m);
    doc.loadText("a\nb");
    doc.append("c\nd\te");
    // "c" joins "b". Then d stands at column 0 and the tab pads to the stop at 8, seven blanks.
    QCOMPARE(linesOf(doc), QStringList({"a", "bc", "d" + QString(7, ' ') + "e"}));
    QCOMPARE(doc.undoStack()->undoDescription(), QString("insert c\nd\te"));
    doc.setReadOnly(true);
    doc.append("x");
    QCOMPARE(doc.lastLine(), 2);
}

// --- randomized model test --------------------------------------------------

namespace model
{

// Where the characters of a line are drawn, for a box's edges: each one
// its advance in the plain face (every character of the tests' alphabet
// takes one cell), a tab to the next stop, a blank each past the end.
struct Screen {
    // Manager whose font gives the character advances.
    const TextEditorManager* m = nullptr;
    // Pixel width of one tab stop, taken from the view.
    int tabs = 1;

    // Advance of a character in font 0.
    int width(QChar c) const { return m->width(0, c); }
    // Pixel offset at which column col is drawn. Columns past the end count one blank each, and a
    // tab runs to the next multiple of tabs. For example, with tabs 52 and x at 8, the tab adds
    // 44. A negative col gives 0.
    qint64 x(const QString& line, int col) const
    {
        qint64 x = 0;
        for (int i = 0; i < qMax(0, col); ++i) {
            if (i >= line.size())
                x += width(u' ');
            else if (line[i] == u'\t')
                x += tabs - x % tabs;
            else
                x += width(line[i]);
        }
        return x;
    }
    // The first column drawn at or right of `edge`.
    int column(const QString& line, qint64 edge) const
    {
        int col = 0;
        while (x(line, col) < edge)
            ++col;
        return col;
    }
};

// Pads the line with blanks up to column c, then inserts. An empty s does nothing at all, so a
// block's empty rows pad no line.
void insertAt(QStringList& t, int l, int c, const QString& s)
{
    if (s.isEmpty())
        return;
    if (c > t[l].size())
        t[l] += QString(c - t[l].size(), QLatin1Char(' '));
    t[l].insert(c, s);
}

// Nothing happens when c is at or past the end; QString::remove cuts n down to the characters
// there are.
void removeAt(QStringList& t, int l, int c, int n)
{
    if (n > 0 && c < t[l].size())
        t[l].remove(c, n);
}

// Delete at a line end: the next line is appended trimmed, unless the current line is blank. Line
// l + 1 must exist.
void smartJoin(QStringList& t, int l)
{
    const QString next = t[l + 1];
    t[l] += t[l].trimmed().isEmpty() ? next : next.trimmed();
    t.removeAt(l + 1);
}

// Model of insert at (l, c), leaving l and c on the expected caret.
void insert(QStringList& t, int& l, int& c, const QString& text, const Opts& o,
            const Screen& screen)
{
    const QStringList pieces = text.split(QLatin1Char('\n'));
    // Drawn offset of the caret, so each block piece goes under it and not at the same column
    // index.
    const qint64 blockAt = screen.x(t[l], c);
    for (int k = 0; k < pieces.size(); ++k) {
        QString s = pieces[k];
        if (!o.saveTab) {
            // v is the cell of column c under o.tab: a tab of the line jumps to the next stop and
            // any other character counts one. For "\tx" with tab 4 and c = 2, v is 5.
            int v = 0;
            for (int i = 0; i < c; ++i)
                v = (i < t[l].size() && t[l][i] == QLatin1Char('\t')) ? (v / o.tab + 1) * o.tab
                                                                      : v + 1;
            QString e;
            for (QChar ch : s) {
                if (ch == QLatin1Char('\t')) {
                    const int col = v + int(e.size());
                    // Blanks from the cell reached so far to the next stop: at cell 5 with tab 4,
                    // three blanks.
                    e += QString((col / o.tab + 1) * o.tab - col, QLatin1Char(' '));
                } else {
                    e += ch;
                }
            }
            s = e;
        }
        // Overwrite removes as many characters as will be inserted.
        if (o.ovr)
            removeAt(t, l, c, int(s.size()));
        insertAt(t, l, c, s);
        c += int(s.size());
        if (k + 1 == pieces.size())
            break;
        if (!o.vertical) {
            // Stream: the rest of the line after the inserted piece moves to a new line, and the
            // next piece goes at its column 0.
            t.insert(l + 1, t[l].mid(c));
            t[l].truncate(c);
            c = 0;
        } else {
            // Block: a missing next line is created, then the piece goes at the column drawn at
            // blockAt; insertAt pads it when it is short.
            if (l + 1 == t.size())
                t.append(QString());
            c = screen.column(t[l + 1], blockAt);
        }
        ++l;
    }
}

// Model of break line. The base indentation is the smaller of the caret column and the first text
// column (or the caret column on a blank line). A colon at the caret adds one tab width.
void breakLine(QStringList& t, int& l, int& c, const Opts& o)
{
    const QString ln = t[l];
    const bool colon = c == ln.size() && ln.endsWith(QLatin1Char(':'));
    int fc = -1;
    for (int i = 0; i < ln.size(); ++i) {
        if (!ln[i].isSpace()) {
            fc = i;
            break;
        }
    }
    const int base = fc == -1 ? c : qMin(c, fc);
    const int indent = base + (colon ? o.tab : 0);
    t.insert(l + 1, ln.mid(c));
    t[l] = ln.left(c);
    ++l;
    c = 0;
    if (indent > 0 && o.autoIndent) {
        QString s;
        // When the left part is shorter than the indentation, the indentation is built as tabs and
        // blanks or as blanks. Otherwise the left part's own first characters are copied, so its
        // tabs are kept.
        if (t[l - 1].size() < indent)
            s = o.saveTab ? QString(indent / o.tab, QLatin1Char('\t')) +
                                QString(indent % o.tab, QLatin1Char(' '))
                          : QString(indent, QLatin1Char(' '));
        else
            s = t[l - 1].left(base) + (colon ? QString(o.tab, QLatin1Char(' ')) : QString());
        t[l].prepend(s);
        c = int(s.size());
    }
}

// Index of the first non-blank character, or -1 when the line has none.
int firstChar(const QString& s)
{
    for (int i = 0; i < s.size(); ++i) {
        if (!s[i].isSpace())
            return i;
    }
    return -1;
}

// Model of Backspace at (l, c). At column 0 it joins onto the line above, and at (0, 0) it does
// nothing.
void backspace(QStringList& t, int l, int c, const Opts& o)
{
    if (c <= 0) {
        if (l > 0)
            smartJoin(t, l - 1);
        return;
    }
    int n = 1;
    const int fc = firstChar(t[l]);
    // Inside or before the indentation, the search starts.
    if (o.backspaceIndent && (fc == -1 || c <= fc)) {
        int k = 0;
        // Looks for the nearest line above whose text starts left of c; lines without text are
        // skipped, and none found means column 0.
        for (int i = l - 1; i >= 0; --i) {
            const int f = firstChar(t[i]);
            if (f != -1 && f < c) {
                k = f;
                break;
            }
        }
        n = c - k;
    }
    // When c is past the end, removeAt does nothing, though the document still records a step.
    removeAt(t, l, c - n, n);
}

// Lines that indent and unindent touch: the caret's line alone without a selection, otherwise from
// the upper to the lower corner. The last line is left out when the later point is at column 0.
void indentRange(const QRect& r, int caretLine, int& from, int& to)
{
    from = to = caretLine;
    if (r.topLeft() == r.bottomRight())
        return;
    from = qMin(r.top(), r.bottom());
    to = qMax(r.top(), r.bottom());
    const bool same = (r.right() >= r.left()) == (r.bottom() >= r.top());
    const int lastCol = same ? qMax(r.left(), r.right()) : qMin(r.left(), r.right());
    if (lastCol == 0 && to > from)
        --to;
}

// Removes a selection and returns its text, as the selection commands read it.
// The columns a box takes on line `l`.
QPair<int, int> boxColumns(const QStringList& t, const QRect& r, int l, const Screen& screen)
{
    const auto lineAt = [&](int i) { return i >= 0 && i < t.size() ? t[i] : QString(); };
    const qint64 a = screen.x(lineAt(r.top()), r.left());
    const qint64 b = screen.x(lineAt(r.bottom()), r.right());
    return {screen.column(lineAt(l), qMin(a, b)), screen.column(lineAt(l), qMax(a, b))};
}

// Model of the selection commands: the text they return, removing it from t when remove is set.
// Empty selections and those starting below the text give a null string.
QString takeSelection(QStringList& t, const QRect& r, bool vertical, bool remove,
                      const Screen& screen)
{
    if (r.topLeft() == r.bottomRight() || qMax(0, qMin(r.top(), r.bottom())) >= t.size())
        return QString();
    const int left = qMin(r.left(), r.right()), right = qMax(r.left(), r.right());
    const int top = qMin(r.top(), r.bottom()), bottom = qMax(r.top(), r.bottom());
    const bool same = (r.right() >= r.left()) == (r.bottom() >= r.top());
    QStringList rows;
    if (vertical || top == bottom) {
        bool any = false;
        QList<QPair<int, int>> spans;
        for (int l = qMax(0, top); l <= bottom && l < t.size(); ++l)
            spans << (vertical ? boxColumns(t, r, l, screen) : qMakePair(left, right));
        for (int l = qMax(0, top); l <= bottom && l < t.size(); ++l) {
            const auto [from, to] = spans[l - qMax(0, top)];
            // A row whose line ends before the span is empty, and its line is not changed.
            rows << (from < t[l].size() ? t[l].mid(from, to - from) : QString());
            any = any || from < t[l].size();
            if (remove)
                removeAt(t, l, from, to - from);
        }
        // Null when no row reached text, as in the "box right of every line" row.
        return any ? rows.join(QLatin1Char('\n')) : QString();
    }
    // In a stream the first point, in reading order, is the start: the left column when the orders
    // agree, else the right one.
    const int startCol = same ? left : right, endCol = same ? right : left;
    const int first = qMax(0, top);
    QString text = t[first].mid(startCol) + QLatin1Char('\n');
    for (int l = first + 1; l < bottom && l < t.size(); ++l)
        text += t[l] + QLatin1Char('\n');
    // When the end is below the last line, the text ends with a line break, as in "stream past the
    // last line".
    if (bottom < t.size())
        text += t[bottom].left(endCol);
    if (remove) {
        // The first line keeps its part before the start plus the last line's rest; the lines in
        // between go.
        QString rest = bottom < t.size() ? t[bottom].mid(endCol) : QString();
        t[first] = t[first].left(startCol) + rest;
        const int last = qMin(bottom, int(t.size()) - 1);
        for (int l = first + 1; l <= last; ++l)
            t.removeAt(first + 1);
    }
    return text;
}

// Which lines the fold flags show: a closed head hides the lines after it
// down to the end of its fold, where a line is lower or a sibling head.
QList<bool> visibility(const TextDocument& doc)
{
    // One flag per line, in document order.
    QList<bool> shown;
    bool showing = true;
    int hiding = 0;
    for (int i = 0; i <= doc.lastLine(); ++i) {
        const TextLine* l = doc.lineOf(i);
        bool visible = true;
        // Inside a closed fold: deeper lines and same-level non-heads are hidden. A same-level
        // head is shown, and its own folded flag decides what follows. A lower line ends the
        // hiding.
        if (!showing) {
            if (l->foldingLevel() > hiding || (l->foldingLevel() == hiding && !l->isFoldingStart)) {
                visible = false;
            } else if (l->foldingLevel() == hiding) {
                showing = !l->isFolded;
                shown << true;
                continue;
            } else {
                showing = true;
            }
        }
        // A shown closed head starts hiding at its own level.
        if (visible && l->isFoldingStart && l->isFolded) {
            showing = false;
            hiding = l->foldingLevel();
        }
        shown << visible;
    }
    return shown;
}

} // namespace model

// Runs thousands of random edits, fold operations and undo/redo steps on the document and on the
// model, comparing them after each step.
void TestTextEdit::randomOperationsMatchModel()
{
    // A fixed seed gives the same run every time, and fail() prints it with the step.
    const quint32 seed = 1105107;
    QRandomGenerator rng(seed);
    Fixture f({"int main()", "{", "    if (x):", "\treturn 0;", "", "  }"});
    // Uses the view's real tab width, so the model draws boxes as the view does.
    const model::Screen screen{&f.m, f.view.tabsWidth()};
    QStringList t = linesOf(f.doc);
    // history[k] is the text after k undo steps; current is the position the undo stack is at.
    QList<QStringList> history{t}; // the text after each undo step
    int current = 0;
    // The line feed and the blank each appear twice, so they are drawn more often.
    const QString alphabet = QStringLiteral("ab :\t\n(_ \n\xe9");
    auto randomText = [&] {
        QString s;
        const int n = int(rng.bounded(10));
        for (int i = 0; i < n; ++i)
            s += alphabet.at(int(rng.bounded(alphabet.size())));
        return s;
    };
    auto randomRect = [&] {
        // l1 may be one past the last line, and l2 lies from l1 - 1 to l1 + 2 but not below 0.
        const int l1 = int(rng.bounded(t.size() + 1)), l2 = qMax(0, l1 + int(rng.bounded(4)) - 1);
        const int c1 = int(rng.bounded(8)), c2 = int(rng.bounded(8));
        // The view keeps the earlier point first.
        return (l2 < l1 || (l1 == l2 && c2 < c1)) ? sel(c2, l2, c1, l1) : sel(c1, l1, c2, l2);
    };
    // Only prints; the caller then runs the QCOMPARE that fails the test.
    auto fail = [&](int step, const QString& what) {
        qWarning("seed %u, step %d: %s", seed, step, qPrintable(what));
    };
    // Each line's fold visibility must match the model, and no line may have a negative fold
    // level.
    auto checkFolds = [&](int step, const QString& what) {
        QList<bool> shown;
        for (int i = 0; i <= f.doc.lastLine(); ++i) {
            shown << f.doc.lineOf(i)->isFoldVisible;
            if (f.doc.lineOf(i)->foldingLevel() < 0) {
                fail(step, what);
                return false;
            }
        }
        if (shown != model::visibility(f.doc)) {
            fail(step, what + " (visibility)");
            return false;
        }
        return true;
    };

    const int steps = 6000;
    for (int step = 0; step < steps; ++step) {
        Opts o;
        // New random options every step, so one undo history mixes them.
        o.saveTab = rng.bounded(4) == 0;
        o.ovr = rng.bounded(6) == 0;
        o.vertical = rng.bounded(4) == 0;
        o.autoIndent = rng.bounded(3) != 0;
        o.backspaceIndent = rng.bounded(3) != 0;
        // Tab width from 1 to 8.
        o.tab = 1 + int(rng.bounded(8));
        f.apply(o);
        const int l = int(rng.bounded(t.size()));
        const int len = int(t[l].size());
        int c = int(rng.bounded(len + 1)); // inserting past the end pads for good
        // Mostly typing while the text is short, so that it grows.
        static const int ops[] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // While the text has fewer than 12 lines, a third of the steps type.
        const int op = t.size() < 12 && rng.bounded(3) == 0
                           ? 0
                           : ops[rng.bounded(int(sizeof(ops) / sizeof(ops[0])))];
        QString what;
        bool edits = true;
        int expectLine = -1, expectCol = -1;
        if (op == 0) {
            QString s = randomText();
            // A block must not pad existing lines: undo keeps padding.
            const auto pads = [&] {
                const qint64 at = screen.x(t[l], c);
                for (int k = 1, n = int(s.count(QLatin1Char('\n'))); k <= n && l + k < t.size();
                     ++k) {
                    if (screen.column(t[l + k], at) > t[l + k].size())
                        return true;
                }
                return false;
            };
            // Steps the caret left until no line would be padded.
            while (o.vertical && c > 0 && pads())
                --c;
            f.view.place(l, c);
            f.doc.insert(s, 0, 0);
            int ml = l, mc = c;
            model::insert(t, ml, mc, s, o, screen);
            expectLine = ml;
            expectCol = mc;
            what = QStringLiteral("insert %1,%2 '%3' v%4 o%5 s%6 tab%7")
                       .arg(l)
                       .arg(c)
                       .arg(s)
                       .arg(o.vertical)
                       .arg(o.ovr)
                       .arg(o.saveTab)
                       .arg(o.tab);
        } else if (op == 1) {
            f.view.place(l, c);
            f.doc.insertLineBreak(0, 0);
            int ml = l, mc = c;
            model::breakLine(t, ml, mc, o);
            expectLine = ml;
            expectCol = mc;
            what = QStringLiteral("break %1,%2").arg(l).arg(c);
        } else if (op == 2) {
            // Delete may start past the end: there it joins the next line, and on the last line it
            // records nothing.
            c = int(rng.bounded(len + 3));
            f.view.place(l, c);
            f.doc.del(0, 0);
            if (c < len)
                model::removeAt(t, l, c, 1);
            else if (l + 1 < t.size())
                model::smartJoin(t, l);
            else
                edits = false;
            what = QStringLiteral("del %1,%2").arg(l).arg(c);
        } else if (op == 3) {
            c = int(rng.bounded(len + 3));
            f.view.place(l, c);
            f.doc.backspace(0, 0);
            // Backspace records a step anywhere but (0, 0), even when nothing is removed.
            edits = c > 0 || l > 0;
            model::backspace(t, l, c, o);
            what = QStringLiteral("backspace %1,%2").arg(l).arg(c);
        } else if (op == 4 || op == 5) {
            // Half the time without a selection.
            const QRect r = rng.bounded(2) ? randomRect() : noSelection;
            const int from0 = qMin(r.top(), r.bottom()), to0 = qMax(r.top(), r.bottom());
            // This step is skipped whole: nothing was done to the document or the history.
            if (r.topLeft() != r.bottomRight() && to0 >= t.size())
                continue; // the view never selects past the last line
            Q_UNUSED(from0);
            f.view.place(l, c, r);
            int from = 0, to = 0;
            model::indentRange(r, l, from, to);
            if (op == 4) {
                f.doc.indent();
                for (int k = from; k <= to; ++k)
                    t[k].prepend(o.saveTab ? QStringLiteral("\t")
                                           : QString(o.tab, QLatin1Char(' ')));
            } else {
                f.doc.unindent();
                // A leading tab goes whole; otherwise up to one tab width of blanks goes, and min
                // with -1 removes nothing from a line without text.
                for (int k = from; k <= to; ++k) {
                    const int n = t[k].startsWith(QLatin1Char('\t'))
                                      ? 1
                                      : qMin(o.tab, model::firstChar(t[k]));
                    model::removeAt(t, k, 0, n);
                }
            }
            // Indent and unindent must put the same selection back on the view.
            const QRect restored = r.topLeft() != r.bottomRight() ? r : noSelection;
            if (!sameSelection(f.view.selected, restored)) {
                fail(step, QStringLiteral("selection not restored"));
                QCOMPARE(f.view.selected, restored);
            }
            what = QStringLiteral("%1 %2,%3 sel %4,%5-%6,%7")
                       .arg(op == 4 ? "indent" : "unindent")
                       .arg(l)
                       .arg(c)
                       .arg(r.left())
                       .arg(r.top())
                       .arg(r.right())
                       .arg(r.bottom());
        } else if (op == 6) {
            const QRect r = randomRect();
            const bool remove = rng.bounded(3) != 0;
            QStringList before = t;
            const QString expected = model::takeSelection(t, r, o.vertical, remove, screen);
            const auto cmd = TextDocument::SelectionCommand(
                TextDocument::SelectionText | (remove ? TextDocument::SelectionRemove : 0));
            const QString got = f.doc.selectionCommand(cmd, r, o.vertical);
            // Only a removal of a non-empty selection that starts within the text records a step;
            // randomRect keeps the earlier point first, so top() is the upper line.
            edits = remove && r.topLeft() != r.bottomRight() && r.top() < before.size();
            what = QStringLiteral("selection %1,%2-%3,%4 v%5 remove%6")
                       .arg(r.left())
                       .arg(r.top())
                       .arg(r.right())
                       .arg(r.bottom())
                       .arg(o.vertical)
                       .arg(remove);
            if (got != expected) {
                fail(step, what);
                QCOMPARE(got, expected);
            }
            if (edits) {
                // The caret goes to the top line. A block takes the box's left column in the text
                // before removal, a one-line selection its smaller column, and a stream its start
                // column as takeSelection picks it.
                const bool box = o.vertical || r.top() == r.bottom();
                expectLine = qMin(r.top(), r.bottom());
                expectCol = o.vertical ? model::boxColumns(before, r, expectLine, screen).first
                            : box      ? qMin(r.left(), r.right())
                                       : ((r.right() >= r.left()) == (r.bottom() >= r.top())
                                              ? qMin(r.left(), r.right())
                                              : qMax(r.left(), r.right()));
            }
        } else if (op == 7) {
            // End line within two lines of l, clamped into the text; the two points may come in
            // either order.
            const int l2 = qBound(0, l + int(rng.bounded(5)) - 2, int(t.size()) - 1);
            const int c2 = int(rng.bounded(t[l2].size() + 1));
            f.doc.removeText(l, c, l2, c2);
            int a = l, ac = c, b = l2, bc = c2;
            // The model orders the two points, then joins the text before the first with the text
            // after the second.
            if (b < a || (a == b && bc < ac)) {
                std::swap(a, b);
                std::swap(ac, bc);
            }
            t[a] = t[a].left(ac) + t[b].mid(bc);
            for (int k = a + 1; k <= b; ++k)
                t.removeAt(a + 1);
            what = QStringLiteral("removeText %1,%2 %3,%4").arg(l).arg(c).arg(l2).arg(c2);
        } else if (op == 8) {
            // A fold may reach past the last line.
            const int a = int(rng.bounded(t.size())), b = a + int(rng.bounded(6));
            f.doc.folding()->createFold(a, b);
            // Fold changes are not undo steps: the undo count check below proves it.
            edits = false;
            what = QStringLiteral("createFold %1,%2").arg(a).arg(b);
        } else if (op == 9) {
            const int kind = int(rng.bounded(4));
            if (kind == 0)
                f.doc.folding()->toggleFold(l);
            else if (kind == 1)
                f.doc.folding()->openFold(l);
            else if (kind == 2)
                f.doc.folding()->closeFold(l);
            else
                f.doc.folding()->removeFold(l);
            edits = false;
            what = QStringLiteral("fold op %1 at %2").arg(kind).arg(l);
        } else if (op == 10) {
            // Kind 0 clears all folds; kind 1 applies a random state; kinds 2 to 7 apply the
            // document's own state back to it.
            const int kind = int(rng.bounded(8));
            if (kind == 0) {
                f.doc.folding()->clearAllFolds();
            } else if (kind == 1) {
                // A state saved for some other text, in and out of range.
                TextFolding::FoldersState state;
                for (int k = int(rng.bounded(4)); k > 0; --k) {
                    FolderInfo info;
                    info.isOpened = rng.bounded(2);
                    // First lines range from -1 to one past the end, and last lines from one
                    // before the first to four after it.
                    info.firstLine = int(rng.bounded(t.size() + 3)) - 1;
                    info.lastLine = info.firstLine + int(rng.bounded(6)) - 1;
                    state << info;
                }
                f.doc.folding()->setFolderstState(state);
            } else {
                f.doc.folding()->setFolderstState(f.doc.folding()->foldersState());
            }
            edits = false;
            what = QStringLiteral("fold state %1").arg(kind);
        } else if (op == 11 || op == 12) {
            // Undo or redo a few steps.
            const int k = 1 + int(rng.bounded(3));
            // Never undoes below step 0 or redoes past the last recorded text.
            const int n = op == 11 ? qMin(k, current) : qMin(k, int(history.size()) - 1 - current);
            if (n > 0 && op == 11)
                f.doc.undoStack()->undo(n);
            else if (n > 0)
                f.doc.undoStack()->redo(n);
            current += op == 11 ? -n : n;
            // The model takes the text recorded for the new position.
            t = history[current];
            edits = false;
            what = QStringLiteral("%1 %2").arg(op == 11 ? "undo" : "redo").arg(k);
        }

        // A new edit drops any redo branch, then records the text after it.
        if (edits) {
            history.resize(current + 1);
            history << t;
            ++current;
        }
        if (linesOf(f.doc) != t) {
            fail(step, what);
            QCOMPARE(linesOf(f.doc), t);
        }
        if (expectLine >= 0 && (f.view.line != expectLine || f.view.column != expectCol)) {
            fail(step, what + QStringLiteral(" (caret)"));
            QCOMPARE(QPoint(f.view.column, f.view.line), QPoint(expectCol, expectLine));
        }
        // Each edit must be exactly one undo step.
        if (f.doc.undoStack()->undoList().size() != current) {
            fail(step, what + QStringLiteral(" (undo steps)"));
            QCOMPARE(f.doc.undoStack()->undoList().size(), current);
        }
        QVERIFY(f.doc.lastLine() >= 0);
        QVERIFY(checkFolds(step, what));

        // Now and then, and at the end: undo everything step by step, then
        // redo everything.
        if (step % 1000 == 999 || step == steps - 1) {
            for (int k = current; k > 0; --k) {
                f.doc.undoStack()->undo();
                if (linesOf(f.doc) != history[k - 1]) {
                    fail(step, QStringLiteral("undo-all at %1").arg(k));
                    QCOMPARE(linesOf(f.doc), history[k - 1]);
                }
                QVERIFY(checkFolds(step, QStringLiteral("undo-all")));
            }
            QVERIFY(!f.doc.undoStack()->canUndo());
            for (int k = 1; k < history.size(); ++k) {
                f.doc.undoStack()->redo();
                if (linesOf(f.doc) != history[k]) {
                    fail(step, QStringLiteral("redo-all at %1").arg(k));
                    QCOMPARE(linesOf(f.doc), history[k]);
                }
                QVERIFY(checkFolds(step, QStringLiteral("redo-all")));
            }
            QVERIFY(!f.doc.undoStack()->canRedo());
            // After redoing everything the stack stands at the last text, so the model follows.
            current = int(history.size()) - 1;
            t = history[current];
        }
    }
}

// Builds the application object and runs each private slot of TestTextEdit as a test.
QTEST_MAIN(TestTextEdit)
#include "tst_textedit.moc"
