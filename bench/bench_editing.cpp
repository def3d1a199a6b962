// Editing at scale against the editors a user would pick instead: select-all
// and delete on a million lines and its undo, pasting 100k lines, and closing
// and opening a fold around half a million lines. Then ("growth", also alone
// as `bench_editing growth`) actions whose cost should grow linearly with
// what they work on, each at two sizes or more: indent and unindent of all
// lines, a replace-all of `,` by a line break that breaks every line in
// three and its undo, a box of ten columns copied, deleted and the delete
// undone over lines of mixed scripts (in processor time), and typing a
// character into each of 10,000 lines (each key an undo step) with an undo
// history of 0 or 100,000 commands (the time per key should not depend on
// it). Then ("repaint", also alone)
// a Replace All that edits every line of a 600,000-line C++ file right after
// it opened, the view brought to the last line: the longest event of the GUI
// thread from then until every line's colours are final and drawn, and the
// first repaint's. Every figure comes from a fresh child process.

#include "benchutil.h"
#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textfolding.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <ctime>

#ifdef VEXA_HAVE_QSCINTILLA
#include <Qsci/qsciscintilla.h>
#endif

using namespace xqwidgets;

namespace
{

constexpr int kDeleteLines = 1000000;
constexpr int kPasteLines = 100000;
constexpr int kFoldDocLines = 1000000;
constexpr int kFoldFirst = 250000;
constexpr int kFoldLast = 750000; // 500k lines inside the fold

using bench::App;

QString text(int lines)
{
    QString s = QString::fromUtf8(bench::generateCpp(lines));
    s.chop(1); // no empty line after the last one
    return s;
}

QString ms(double v)
{
    return QString::number(v, 'f', 1);
}

QString checked(bool ok, const QString& figures)
{
    return ok ? figures : QStringLiteral("(wrong result)");
}

// --- select all + delete, then undo --------------------------------------------

QString deleteOurs()
{
    App a;
    TextEditorManager m;
    TextDocument doc(&m);
    doc.loadText(text(kDeleteLines));
    const QString before = doc.text();
    const int last = doc.lastLine();
    const QRect all(QPoint(0, 0), QPoint(int(doc.lineOf(last)->size()), last));
    QElapsedTimer t;
    t.start();
    doc.selectionCommand(TextDocument::SelectionRemove, all, false);
    const double del = bench::msSince(t);
    const bool emptied = doc.lastLine() == 0 && doc.lineOf(0)->isEmpty();
    t.restart();
    doc.undoStack()->undo();
    const double undo = bench::msSince(t);
    return checked(emptied && doc.text() == before, ms(del) + QLatin1Char('|') + ms(undo));
}

QString deletePlain()
{
    App a;
    QPlainTextEdit edit;
    edit.setPlainText(text(kDeleteLines));
    const int blocks = edit.document()->blockCount();
    QElapsedTimer t;
    t.start();
    QTextCursor c(edit.document());
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    const double del = bench::msSince(t);
    const bool emptied = edit.document()->isEmpty();
    t.restart();
    edit.document()->undo();
    const double undo = bench::msSince(t);
    return checked(emptied && edit.document()->blockCount() == blocks,
                   ms(del) + QLatin1Char('|') + ms(undo));
}

#ifdef VEXA_HAVE_QSCINTILLA
QString deleteScintilla()
{
    App a;
    QsciScintilla edit;
    edit.setText(text(kDeleteLines));
    const int lines = edit.lines();
    QElapsedTimer t;
    t.start();
    edit.selectAll(true);
    edit.removeSelectedText();
    const double del = bench::msSince(t);
    const bool emptied = edit.length() == 0;
    t.restart();
    edit.undo();
    const double undo = bench::msSince(t);
    return checked(emptied && edit.lines() == lines, ms(del) + QLatin1Char('|') + ms(undo));
}
#endif

// --- paste 100k lines into the middle of a document ---------------------------

QString pasteOurs()
{
    App a;
    TextEditorManager m;
    TextDocument doc(&m);
    doc.loadText(text(1000));
    const QString clip = text(kPasteLines);
    QElapsedTimer t;
    t.start();
    doc.insert(clip, 500, 4);
    const double paste = bench::msSince(t);
    return checked(doc.lastLine() == 1000 + kPasteLines - 2, ms(paste));
}

QString pastePlain()
{
    App a;
    QPlainTextEdit edit;
    edit.setPlainText(text(1000));
    const QString clip = text(kPasteLines);
    QTextCursor c(edit.document()->findBlockByNumber(500));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
    QElapsedTimer t;
    t.start();
    c.insertText(clip);
    const double paste = bench::msSince(t);
    return checked(edit.document()->blockCount() == 1000 + kPasteLines - 1, ms(paste));
}

#ifdef VEXA_HAVE_QSCINTILLA
QString pasteScintilla()
{
    App a;
    QsciScintilla edit;
    edit.setText(text(1000));
    const QString clip = text(kPasteLines);
    QElapsedTimer t;
    t.start();
    edit.insertAt(clip, 500, 4);
    const double paste = bench::msSince(t);
    return checked(edit.lines() == 1000 + kPasteLines - 1, ms(paste));
}
#endif

// --- close and open a fold around 500k lines ----------------------------------

QString foldOurs()
{
    App a;
    TextEditorManager m;
    TextDocument doc(&m);
    doc.loadText(text(kFoldDocLines));
    TextFolding* folding = doc.folding();
    QElapsedTimer t;
    t.start();
    const bool made = folding->createFold(kFoldFirst, kFoldLast); // made closed
    const double create = bench::msSince(t);
    const bool hidden = !doc.lineOf(kFoldFirst + 1)->isFoldVisible;
    t.restart();
    folding->openFold(kFoldFirst);
    const double open = bench::msSince(t);
    const bool shown = doc.lineOf(kFoldLast)->isFoldVisible;
    t.restart();
    folding->closeFold(kFoldFirst);
    const double close = bench::msSince(t);
    return checked(made && hidden && shown && !doc.lineOf(kFoldLast)->isFoldVisible,
                   ms(close) + QLatin1Char('|') + ms(open) + QLatin1Char('|') + ms(create));
}

#ifdef VEXA_HAVE_QSCINTILLA
QString foldScintilla()
{
    App a;
    QsciScintilla edit;
    edit.setText(text(kFoldDocLines));
    // Fold levels as a folding lexer would set them: a header line and the
    // lines below it one level deeper.
    const long base = QsciScintillaBase::SC_FOLDLEVELBASE;
    for (int i = kFoldFirst; i <= kFoldLast; ++i) {
        const long level =
            i == kFoldFirst ? base | QsciScintillaBase::SC_FOLDLEVELHEADERFLAG : base + 1;
        edit.SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, i, level);
    }
    QElapsedTimer t;
    t.start();
    edit.SendScintilla(QsciScintillaBase::SCI_FOLDLINE, kFoldFirst,
                       long(QsciScintillaBase::SC_FOLDACTION_CONTRACT));
    const double close = bench::msSince(t);
    const bool hidden = !edit.SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, kFoldFirst + 1);
    t.restart();
    edit.SendScintilla(QsciScintillaBase::SCI_FOLDLINE, kFoldFirst,
                       long(QsciScintillaBase::SC_FOLDACTION_EXPAND));
    const double open = bench::msSince(t);
    const bool shown = edit.SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, kFoldLast);
    return checked(hidden && shown, ms(close) + QLatin1Char('|') + ms(open) + QStringLiteral("|-"));
}
#endif

// --- growth: indent, replace-all with line breaks, typing with a history ----

// A peer that outlasts this is cut off and reported as such.
constexpr int kPeerCapSeconds = 300;

// A document as the editor holds it, `lines` long, the editor made offscreen.
struct OurEditor {
    App a;
    TextEditorManager m;
    TextEditor* e = nullptr;
    TextDocument* doc = nullptr;
    explicit OurEditor(const QString& text)
    {
        e = m.createEditor(nullptr, nullptr);
        e->resize(800, 600);
        doc = e->document();
        doc->loadText(text);
        e->show();
        QApplication::processEvents();
    }
    void selectAll()
    {
        const int last = doc->lastLine();
        e->view()->setSelection(QPoint(0, 0), QPoint(int(doc->lineOf(last)->size()), last));
    }
};

// "indent ms|unindent ms".
QString indentOurs(int lines)
{
    const QString original = text(lines);
    OurEditor o(original);
    o.selectAll();
    QElapsedTimer t;
    t.start();
    o.e->indent();
    const double in = bench::msSince(t);
    // Line 1 is a comment: indented, then as it was.
    const QString comment = original.section(QLatin1Char('\n'), 1, 1);
    const bool indented =
        o.doc->lineOf(1)->text().trimmed() == comment && o.doc->lineOf(1)->size() > comment.size();
    t.restart();
    o.e->unindent();
    const double out = bench::msSince(t);
    return checked(indented && o.doc->lineOf(1)->text() == comment &&
                       o.doc->lastLine() == lines - 1,
                   ms(in) + QLatin1Char('|') + ms(out));
}

#ifdef VEXA_HAVE_QSCINTILLA
QString indentScintilla(int lines)
{
    App a;
    QsciScintilla edit;
    const QString original = text(lines);
    edit.setText(original);
    edit.selectAll(true);
    QElapsedTimer t;
    t.start();
    edit.SendScintilla(QsciScintillaBase::SCI_TAB);
    const double in = bench::msSince(t);
    const QString comment = original.section(QLatin1Char('\n'), 1, 1);
    const bool indented =
        edit.text(1).trimmed() == comment && edit.text(1).size() > comment.size() + 1;
    t.restart();
    edit.SendScintilla(QsciScintillaBase::SCI_BACKTAB);
    const double out = bench::msSince(t);
    return checked(indented && edit.text(1).trimmed() == comment && edit.lines() == lines,
                   ms(in) + QLatin1Char('|') + ms(out));
}
#endif

// Lines of a comma-separated table: two commas each.
QString table(int lines)
{
    QString s;
    s.reserve(qsizetype(lines) * 32);
    for (int i = 0; i < lines; ++i) {
        if (i > 0)
            s += QLatin1Char('\n');
        s += QStringLiteral("row%1, value %2, more").arg(i).arg(i % 97);
    }
    return s;
}

// "replace ms|undo ms".
QString breakOurs(int lines)
{
    const QString original = table(lines);
    OurEditor o(original);
    QElapsedTimer t;
    t.start();
    const int n =
        o.e->replaceAll(QStringLiteral(","), QStringLiteral("\n"), true, false, false, false);
    const double replace = bench::msSince(t);
    const bool broken = n == 2 * lines && o.doc->lastLine() == 3 * lines - 1;
    t.restart();
    o.doc->undoStack()->undo();
    const double undo = bench::msSince(t);
    return checked(broken && o.doc->text() == original, ms(replace) + QLatin1Char('|') + ms(undo));
}

QString breakPlain(int lines)
{
    App a;
    QPlainTextEdit edit;
    const QString original = table(lines);
    edit.setPlainText(original);
    QTextDocument* doc = edit.document();
    QElapsedTimer t;
    t.start();
    QTextCursor edits(doc);
    edits.beginEditBlock();
    for (QTextCursor c = doc->find(QStringLiteral(",")); !c.isNull();
         c = doc->find(QStringLiteral(","), c))
        c.insertText(QStringLiteral("\n"));
    edits.endEditBlock();
    const double replace = bench::msSince(t);
    const bool broken = doc->blockCount() == 3 * lines;
    t.restart();
    doc->undo();
    const double undo = bench::msSince(t);
    return checked(broken && edit.toPlainText() == original,
                   ms(replace) + QLatin1Char('|') + ms(undo));
}

#ifdef VEXA_HAVE_QSCINTILLA
QString breakScintilla(int lines)
{
    App a;
    QsciScintilla edit;
    const QString original = table(lines);
    edit.setText(original);
    QElapsedTimer t;
    t.start();
    // What a replace-all over the component's target does.
    edit.beginUndoAction();
    long from = 0;
    for (;;) {
        edit.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, from);
        edit.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND,
                           edit.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        if (edit.SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET, 1L, ",") < 0)
            break;
        edit.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, 1L, "\n");
        from = edit.SendScintilla(QsciScintillaBase::SCI_GETTARGETEND);
    }
    edit.endUndoAction();
    const double replace = bench::msSince(t);
    const bool broken = edit.lines() == 3 * lines;
    t.restart();
    edit.undo();
    const double undo = bench::msSince(t);
    return checked(broken && edit.text() == original, ms(replace) + QLatin1Char('|') + ms(undo));
}
#endif

// --- growth: copy and delete a box over lines of mixed scripts --------------

// Lines of Latin, ideographs, an emoji, Cyrillic and a tab; the first and the
// last Latin, so that a box from column kBoxLeft to kBoxRight of them spans
// the same cells in every editor.
QString mixedLines(int lines)
{
    static const char16_t* const pattern[] = {
        u"int value = compute(a, b); // total",
        u"auto s = \"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8\"; // text",
        u"\tif (done) return \"\U0001F600\U0001F44D\U0001F3FD\";",
        u"// \u043A\u043B\u044E\u0447 = \u0437\u043D\u0430\u0447\u0435\u043D\u0438\u0435",
    };
    const int n = int(sizeof(pattern) / sizeof(pattern[0]));
    QString s;
    for (int i = 0; i < lines; ++i) {
        if (i > 0)
            s += QLatin1Char('\n');
        s += QString::fromUtf16(i == lines - 1 ? pattern[0] : pattern[i % n]);
    }
    return s;
}

constexpr int kBoxLeft = 4;
constexpr int kBoxRight = 14;

// "copy ms|delete ms|undo ms", in processor time of the GUI thread, the
// editor in the system's fixed-pitch face or (`varying`) a face of varying
// widths.
QString boxOurs(int lines, bool varying)
{
    const QString original = mixedLines(lines);
    OurEditor o(original);
    o.m.setFont(varying ? QFont(QStringLiteral("DejaVu Sans"))
                        : QFontDatabase::systemFont(QFontDatabase::FixedFont));
    o.m.fVerticalSelection = true;
    o.e->view()->setSelection(QPoint(kBoxLeft, 0), QPoint(kBoxRight, lines - 1));
    double t = bench::threadCpuMs();
    const QString copied = o.doc->selectionCommand(
        TextDocument::SelectionCommand(TextDocument::SelectionCopy | TextDocument::SelectionText));
    const double copy = bench::threadCpuMs() - t;
    t = bench::threadCpuMs();
    o.doc->selectionCommand(TextDocument::SelectionRemove);
    const double del = bench::threadCpuMs() - t;
    const bool removed =
        o.doc->lineOf(0)->size() == original.indexOf(QLatin1Char('\n')) - (kBoxRight - kBoxLeft);
    t = bench::threadCpuMs();
    o.doc->undoStack()->undo();
    const double undo = bench::threadCpuMs() - t;
    return checked(copied.count(QLatin1Char('\n')) == lines - 1 && removed &&
                       o.doc->text() == original,
                   ms(copy) + QLatin1Char('|') + ms(del) + QLatin1Char('|') + ms(undo));
}

#ifdef VEXA_HAVE_QSCINTILLA
QString boxScintilla(int lines)
{
    App a;
    QsciScintilla edit;
    edit.setUtf8(true);
    edit.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QString original = mixedLines(lines);
    edit.setText(original);
    const long anchor = edit.positionFromLineIndex(0, kBoxLeft);
    const long caret = edit.positionFromLineIndex(lines - 1, kBoxRight);
    edit.SendScintilla(QsciScintillaBase::SCI_SETRECTANGULARSELECTIONANCHOR, anchor);
    edit.SendScintilla(QsciScintillaBase::SCI_SETRECTANGULARSELECTIONCARET, caret);
    double t = bench::threadCpuMs();
    edit.SendScintilla(QsciScintillaBase::SCI_COPY);
    const double copy = bench::threadCpuMs() - t;
    const QString copied = QApplication::clipboard()->text();
    t = bench::threadCpuMs();
    edit.SendScintilla(QsciScintillaBase::SCI_CLEAR);
    const double del = bench::threadCpuMs() - t;
    const bool removed =
        edit.text(0).size() == original.indexOf(QLatin1Char('\n')) + 1 - (kBoxRight - kBoxLeft);
    t = bench::threadCpuMs();
    edit.undo();
    const double undo = bench::threadCpuMs() - t;
    return checked(copied.count(QLatin1Char('\n')) >= lines - 1 && removed &&
                       edit.text() == original,
                   ms(copy) + QLatin1Char('|') + ms(del) + QLatin1Char('|') + ms(undo));
}
#endif

constexpr int kTypingLines = 110000;
constexpr int kKeys = 10000;
// The first line typed into; the history's commands lie above it.
constexpr int kTypedFrom = 100000;

// One key and the events it leaves, before the keys are timed: the first
// key's one-off work (the context pass down to the caret, the first layout
// of the text) is no part of the time per key, with a history or without.
void warmUp(QWidget* target)
{
    bench::key(target, Qt::Key_Home);
    QApplication::processEvents();
}

// A `ж` typed at the start of each of kKeys lines, one after another (a key,
// Down, Home): each key is an undo step of its own. Its time in ms.
double typeIntoLines(QWidget* target)
{
    const QString zhe = QStringLiteral("\u0436");
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kKeys; ++i) {
        bench::key(target, 0x416, Qt::NoModifier, zhe); // Ж, its key code
        bench::key(target, Qt::Key_Down);
        bench::key(target, Qt::Key_Home);
        if ((i & 255) == 0 && t.elapsed() > kPeerCapSeconds * 1000)
            return -1;
    }
    return bench::msSince(t);
}

// "µs a key | ms to make the history", or a note.
QString typingFigures(bool ok, double typed, double built)
{
    if (typed < 0)
        return QStringLiteral("(typing over %1 s)").arg(kPeerCapSeconds);
    return checked(ok,
                   QString::number(typed * 1000.0 / kKeys, 'f', 1) + QLatin1Char('|') + ms(built));
}

// Typing with `history` commands done before, one a line above.
QString typingOurs(int history)
{
    OurEditor o(text(kTypingLines));
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < history; ++i) {
        o.doc->cmdInsert(i, 0, QStringLiteral("x"));
        if ((i & 1023) == 0 && t.elapsed() > kPeerCapSeconds * 1000)
            return QStringLiteral("(history over %1 s)").arg(kPeerCapSeconds);
    }
    const double built = bench::msSince(t);
    o.e->view()->setCursorPosition(kTypedFrom, 0, false);
    warmUp(o.e->view());
    const double typed = typeIntoLines(o.e->view());
    const bool ok = o.doc->lineOf(kTypedFrom + kKeys - 1)->at(0) == QChar(0x436) &&
                    o.doc->undoStack()->undoList().size() == history + kKeys;
    return typingFigures(ok, typed, built);
}

QString typingPlain(int history)
{
    App a;
    QPlainTextEdit edit;
    edit.resize(800, 600);
    edit.setPlainText(text(kTypingLines));
    edit.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    QTextBlock b = edit.document()->firstBlock();
    for (int i = 0; i < history && b.isValid(); ++i, b = b.next()) {
        QTextCursor c(b);
        c.beginEditBlock();
        c.insertText(QStringLiteral("x"));
        c.endEditBlock();
        if ((i & 1023) == 0 && t.elapsed() > kPeerCapSeconds * 1000)
            return QStringLiteral("(history over %1 s)").arg(kPeerCapSeconds);
    }
    const double built = bench::msSince(t);
    edit.setTextCursor(QTextCursor(edit.document()->findBlockByNumber(kTypedFrom)));
    warmUp(&edit);
    const double typed = typeIntoLines(&edit);
    const QString last = edit.document()->findBlockByNumber(kTypedFrom + kKeys - 1).text();
    return typingFigures(last.startsWith(QChar(0x436)), typed, built);
}

#ifdef VEXA_HAVE_QSCINTILLA
QString typingScintilla(int history)
{
    App a;
    QsciScintilla edit;
    edit.setUtf8(true);
    edit.resize(800, 600);
    edit.setText(text(kTypingLines));
    edit.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < history; ++i) {
        const long pos = edit.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, i);
        // Each its own undo action, as separate edits are.
        edit.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
        edit.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, pos, "x");
        edit.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
        if ((i & 1023) == 0 && t.elapsed() > kPeerCapSeconds * 1000)
            return QStringLiteral("(history over %1 s)").arg(kPeerCapSeconds);
    }
    const double built = bench::msSince(t);
    edit.setCursorPosition(kTypedFrom, 0);
    warmUp(edit.viewport());
    const double typed = typeIntoLines(edit.viewport());
    return typingFigures(edit.text(kTypedFrom + kKeys - 1).startsWith(QChar(0x436)), typed, built);
}
#endif

// --- the first repaint after a Replace All over every line -------------------

// The GUI thread's outermost events timed one by one while `timing`: the
// longest by wall time (its processor time and its type beside it), and the
// first repaint.
class TimedEvents : public QApplication
{
public:
    TimedEvents(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* o, QEvent* e) override
    {
        if (!timing || depth > 0) {
            ++depth;
            const bool r = QApplication::notify(o, e);
            --depth;
            return r;
        }
        const int type = int(e->type());
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = cpuNs();
        ++depth;
        const bool r = QApplication::notify(o, e);
        --depth;
        const double ms = bench::msSince(wall);
        if (ms > worstMs) {
            worstMs = ms;
            worstCpuMs = double(cpuNs() - cpu) / 1e6;
            worstType = type;
        }
        if (firstPaintMs < 0 && (type == QEvent::UpdateRequest || type == QEvent::Paint))
            firstPaintMs = ms;
        return r;
    }
    static qint64 cpuNs()
    {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    bool timing = false;
    int depth = 0;
    double worstMs = 0;
    double worstCpuMs = 0;
    int worstType = 0;
    double firstPaintMs = -1;
};

// "replace ms|first repaint ms|worst event ms|its CPU ms|its type|all final ms".
QString repaintOurs()
{
    constexpr int kLines = 600000;
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    TimedEvents app(argc, argv);
    QString original;
    original.reserve(qsizetype(kLines) * 32);
    for (int i = 0; i < kLines; ++i)
        original += QStringLiteral("int value%1 = %1 * 2; // line\n").arg(i);
    TextEditorManager m;
    // The application's face: fixed pitch, every variant as wide, so that
    // placing the caret measures without colouring and the paint is the
    // first to need the lines' colours.
    QFont face = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    face.setPointSize(14);
    m.setFont(face);
    TextEditor* e = m.createEditor(nullptr, nullptr);
    e->resize(800, 600);
    e->view()->setHighlight(QStringLiteral("C++"));
    TextDocument* doc = e->document();
    doc->loadText(original);
    e->show();
    QApplication::processEvents(); // the first paint, at the top
    // At once, as (f) of bench_tagspanel does: the passes the load owes
    // have not run yet. The caret goes to the last replacement.
    QElapsedTimer t;
    t.start();
    const int n =
        e->replaceAll(QStringLiteral("value"), QStringLiteral("item"), true, false, false, false);
    const double replace = bench::msSince(t);
    app.timing = true;
    t.restart();
    while (doc->highlightPending() && t.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // The repaints the last slices asked for.
    for (int k = 0; k < 3; ++k)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double final = bench::msSince(t);
    app.timing = false;
    const bool ok = n == kLines && !doc->highlightPending() &&
                    doc->lineOf(kLines - 1)->text().startsWith(QStringLiteral("int item599999"));
    return checked(ok, ms(replace) + QLatin1Char('|') + ms(app.firstPaintMs) + QLatin1Char('|') +
                           ms(app.worstMs) + QLatin1Char('|') + ms(app.worstCpuMs) +
                           QLatin1Char('|') + QString::number(app.worstType) + QLatin1Char('|') +
                           ms(final));
}

void repaintRow()
{
    const QString f = bench::inChild(repaintOurs);
    std::printf("\nReplace All over every line of 600,000 lines at once after the load, caret "
                "at the end (ms):\n");
    if (f.count(QLatin1Char('|')) < 5) {
        std::printf("  %s\n", qPrintable(f));
        return;
    }
    const QStringList p = f.split(QLatin1Char('|'));
    std::printf("  replace %s; first repaint %s; worst GUI-thread event until every colour is "
                "final and drawn %s (CPU %s, event type %s); all final after %s\n",
                qPrintable(p.at(0)), qPrintable(p.at(1)), qPrintable(p.at(2)), qPrintable(p.at(3)),
                qPrintable(p.at(4)), qPrintable(p.at(5)));
    std::fflush(stdout);
}

void growthRows(bool peers);

void row(const char* what, const QString& ours, const QString& plain, const QString& sci)
{
    std::printf("%-36s %14s %16s %16s\n", what, qPrintable(ours), qPrintable(plain),
                qPrintable(sci));
    std::fflush(stdout);
}

QString part(const QString& figures, int i)
{
    const QStringList p = figures.split(QLatin1Char('|'));
    return i < p.size() ? p.at(i) : p.first();
}

// The box rows of the growth figures (also alone as `bench_editing box`, or
// `box-ours` without the peers).
void boxRows(bool peers)
{
    const QString na = QStringLiteral("n/a");
    const QString skipped = QStringLiteral("-");
    auto peer = [peers, skipped](QString (*f)(int), int n) {
        return peers ? bench::inChild([=] { return f(n); }, kPeerCapSeconds) : skipped;
    };
    std::printf("\n%-36s %14s %16s %16s\n", "box of 10 columns (ms processor)", "vexa",
                "QPlainTextEdit", "QScintilla");
    for (const bool varying : {false, true}) {
        for (const int lines : {5000, 20000}) {
            const QString ours = bench::inChild([=] { return boxOurs(lines, varying); });
#ifdef VEXA_HAVE_QSCINTILLA
            const QString sci = varying ? na : peer(boxScintilla, lines);
#else
            const QString sci = na;
#endif
            const char* face = varying ? "varying face" : "fixed face";
            const QString what = QStringLiteral(", %1 lines, %2").arg(lines).arg(face);
            const QByteArray copy = (QStringLiteral("box copy") + what).toUtf8();
            const QByteArray del = (QStringLiteral("box delete") + what).toUtf8();
            const QByteArray undo = (QStringLiteral("undo of that") + what).toUtf8();
            row(copy.constData(), part(ours, 0), na, part(sci, 0));
            row(del.constData(), part(ours, 1), na, part(sci, 1));
            row(undo.constData(), part(ours, 2), na, part(sci, 2));
        }
    }
}

// With `peers` off, the peers' columns are left out (for runs of this
// program's own figures taken one after another).
void growthRows(bool peers)
{
    const QString na = QStringLiteral("n/a");
    const QString skipped = QStringLiteral("-");
    auto peer = [peers, skipped](QString (*f)(int), int n) {
        return peers ? bench::inChild([=] { return f(n); }, kPeerCapSeconds) : skipped;
    };
    std::printf("\n%-36s %14s %16s %16s\n", "growth (ms)", "vexa", "QPlainTextEdit", "QScintilla");
    for (const int lines : {25000, 100000}) {
        const QString ours = bench::inChild([=] { return indentOurs(lines); });
#ifdef VEXA_HAVE_QSCINTILLA
        const QString sci = peer(indentScintilla, lines);
#else
        const QString sci = na;
#endif
        const QByteArray in = QStringLiteral("indent all of %1 lines").arg(lines).toUtf8();
        const QByteArray out = QStringLiteral("unindent all of %1 lines").arg(lines).toUtf8();
        row(in.constData(), part(ours, 0), na, part(sci, 0));
        row(out.constData(), part(ours, 1), na, part(sci, 1));
    }
    for (const int lines : {128000, 370000}) {
        const QString ours = bench::inChild([=] { return breakOurs(lines); });
        const QString plain = peer(breakPlain, lines);
#ifdef VEXA_HAVE_QSCINTILLA
        const QString sci = peer(breakScintilla, lines);
#else
        const QString sci = na;
#endif
        const QByteArray what =
            QStringLiteral("replace , by a break, %1 lines").arg(lines).toUtf8();
        const QByteArray undo = QStringLiteral("undo of that, %1 lines").arg(lines).toUtf8();
        row(what.constData(), part(ours, 0), part(plain, 0), part(sci, 0));
        row(undo.constData(), part(ours, 1), part(plain, 1), part(sci, 1));
    }
    boxRows(peers);
    std::printf("\n%-36s %14s %16s %16s\n", "typing into 10,000 lines (us a key)", "vexa",
                "QPlainTextEdit", "QScintilla");
    for (const int history : {0, 100000}) {
        const QString ours = bench::inChild([=] { return typingOurs(history); }, kPeerCapSeconds);
        const QString plain = peer(typingPlain, history);
#ifdef VEXA_HAVE_QSCINTILLA
        const QString sci = peer(typingScintilla, history);
#else
        const QString sci = na;
#endif
        const QByteArray what =
            QStringLiteral("with a history of %1 commands").arg(history).toUtf8();
        row(what.constData(), part(ours, 0), part(plain, 0), part(sci, 0));
        if (history > 0) {
            const QByteArray built = QStringLiteral("  making that history (ms)").toUtf8();
            row(built.constData(), part(ours, 1), part(plain, 1), part(sci, 1));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    // "growth": only the growth rows; "growth-ours": without their peers.
    if (argc > 1 && QByteArray(argv[1]).startsWith("growth")) {
        growthRows(QByteArray(argv[1]) == "growth");
        return 0;
    }
    if (argc > 1 && (QByteArray(argv[1]) == "box" || QByteArray(argv[1]) == "box-ours")) {
        boxRows(QByteArray(argv[1]) == "box");
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "repaint") {
        repaintRow();
        return 0;
    }
    // One measurement alone, in this process (for profiling): its name.
    if (argc > 1) {
        const QByteArray only = argv[1];
        const QList<QPair<QByteArray, QString (*)()>> single{
            {"delete", deleteOurs},
            {"paste", pasteOurs},
            {"fold", foldOurs},
            {"typing", [] { return typingOurs(0); }},
            {"typing-history", [] { return typingOurs(100000); }},
            {"box-50000", [] { return boxOurs(50000, false); }},
            {"box-200000", [] { return boxOurs(200000, false); }}};
        for (const auto& m : single) {
            if (m.first == only) {
                std::printf("%s\n", qPrintable(m.second()));
                return 0;
            }
        }
        std::fprintf(stderr,
                     "usage: %s "
                     "[delete|paste|fold|typing|typing-history|growth|growth-ours|box|box-ours|box-"
                     "delete|repaint]\n",
                     argv[0]);
        return 2;
    }
    const QString na = QStringLiteral("n/a");
    std::printf("Editing benchmark (times in ms; each column from its own process)\n\n");
    std::printf("%-36s %14s %16s %16s\n", "operation", "vexa", "QPlainTextEdit", "QScintilla");

    const QString delOurs = bench::inChild(deleteOurs);
    const QString delPlain = bench::inChild(deletePlain);
#ifdef VEXA_HAVE_QSCINTILLA
    const QString delSci = bench::inChild(deleteScintilla);
#else
    const QString delSci = na;
#endif
    row("select all + delete, 1M lines", part(delOurs, 0), part(delPlain, 0), part(delSci, 0));
    row("undo of that, 1M lines", part(delOurs, 1), part(delPlain, 1), part(delSci, 1));

#ifdef VEXA_HAVE_QSCINTILLA
    const QString pasteSci = bench::inChild(pasteScintilla);
#else
    const QString pasteSci = na;
#endif
    row("paste 100k lines", bench::inChild(pasteOurs), bench::inChild(pastePlain), pasteSci);

    const QString foldOurs_ = bench::inChild(foldOurs);
#ifdef VEXA_HAVE_QSCINTILLA
    const QString foldSci = bench::inChild(foldScintilla);
#else
    const QString foldSci = na;
#endif
    row("close a fold of 500k lines (1M doc)", part(foldOurs_, 0), na, part(foldSci, 0));
    row("open it again", part(foldOurs_, 1), na, part(foldSci, 1));
    row("create it (made closed)", part(foldOurs_, 2), na, na);
    growthRows(true);
    repaintRow();
    return 0;
}
