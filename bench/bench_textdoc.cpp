// The text model against the editors a user would pick instead: load time and
// memory, Enter and line deletion at the top of small and huge documents,
// saving, and undo/redo of one large macro. Then ("growth", also alone as
// `bench_textdoc growth`) how the structures that grow one element per
// edited line cost as they grow, at several sizes: an element each should
// cost the same at every size. The undo stack takes n commands; the
// registry of text blocks takes n blocks (a paste, a line broken by a
// replace-all: each makes one) and lets them go; the texts of n lines each
// edited alone (a storage of its own each) are held, as the tags panel
// holds a text, and let go. `bench_textdoc push <n>` runs only the n
// pushes, in the process itself, to count their instructions.

#include "benchutil.h"
#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/xqeditor/textblocks.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#ifdef VEXA_HAVE_QSCINTILLA
#include <Qsci/qsciscintilla.h>
#endif

using namespace xqwidgets;

namespace
{

// Each measurement is a function that builds its own application object and loads a generated file
// into one editor. It times the operation with QElapsedTimer and returns its figures already
// formatted as a string. main passes every such function to bench::inChild and prints the returned
// strings as table rows. The only state they share is g_dir, the temporary directory holding
// generated inputs and saved outputs, so it must be set before any fileFor call. The growth
// functions need no file, and in growth or push mode main runs them before g_dir is ever set. The
// QsciScintilla column is filled only when VEXA_HAVE_QSCINTILLA is defined; otherwise it shows a
// placeholder.
QString g_dir;

// Depends on g_dir already being set. main calls it once per size ahead of each row, outside every
// timer that the child functions start.
QString fileFor(int lines)
{
    return bench::generatedFile(g_dir, lines);
}

using bench::App;

// Takes the samples by value, so sorting leaves the caller's vector untouched. With an even count
// it picks the upper middle value, e.g. {1, 2, 3, 9} gives 3. An empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// --- load --------------------------------------------------------------------

QString loadFigures(double ms, double added, int lines, qint64 bytes)
{
    // added is the growth in resident bytes, divided once by line count and once by file size. For
    // example, 12,000,000 added bytes over 100,000 lines and a 4,000,000-byte file print 120.0
    // B/line and 3.00 B/char.
    return QStringLiteral("%1 ms | %2 B/line | %3 B/char")
        .arg(ms, 0, 'f', 1)
        .arg(added / lines, 0, 'f', 1)
        .arg(added / double(bytes), 0, 'f', 2);
}

QString loadOurs(int lines)
{
    App a;
    TextEditorManager m;
    const QString path = fileFor(lines);
    const qint64 bytes = QFileInfo(path).size();
    // Read after the manager exists, so the manager's own memory falls outside the figure and only
    // the document's counts.
    const double before = bench::residentBytes();
    QElapsedTimer t;
    t.start();
    // Allocated with new and never deleted, so everything the document keeps is still resident
    // when memory is read at the end.
    auto* doc = new TextDocument(&m);
    {
        // The editor's own path: the bytes, decoded once, handed over whole.
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        QStringDecoder decode(QStringDecoder::Utf8);
        doc->loadText(decode(bytes));
    }
    // By now the inner scope has closed, so the file's byte array and the decoded string are out
    // of scope before resident memory is read.
    return loadFigures(bench::msSince(t), bench::residentBytes() - before, lines, bytes);
}

QString loadPlain(int lines)
{
    App a;
    const QString path = fileFor(lines);
    const qint64 bytes = QFileInfo(path).size();
    // The widget is built before the baseline reading, so only the text it takes in shows up in
    // the memory figure.
    auto* edit = new QPlainTextEdit;
    const double before = bench::residentBytes();
    QElapsedTimer t;
    t.start();
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        edit->setPlainText(QString::fromUtf8(f.readAll()));
    }
    return loadFigures(bench::msSince(t), bench::residentBytes() - before, lines, bytes);
}

#ifdef VEXA_HAVE_QSCINTILLA
QString loadScintilla(int lines)
{
    App a;
    const QString path = fileFor(lines);
    const qint64 bytes = QFileInfo(path).size();
    // As with the plain widget, construction and the UTF-8 setting happen before the baseline,
    // keeping them out of both time and memory.
    auto* edit = new QsciScintilla;
    edit->setUtf8(true);
    const double before = bench::residentBytes();
    QElapsedTimer t;
    t.start();
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        edit->setText(QString::fromUtf8(f.readAll()));
    }
    return loadFigures(bench::msSince(t), bench::residentBytes() - before, lines, bytes);
}
#endif

// --- Enter and delete at line 0 ---------------------------------------------

const int kReps = 200;

QString topEditsOurs(int lines)
{
    App a;
    TextEditorManager m;
    TextDocument doc(&m);
    QFile f(fileFor(lines));
    f.open(QIODevice::ReadOnly);
    QTextStream s(&f);
    // Loading is not timed here; only the edits inside the loop are.
    doc.load(s);
    std::vector<double> enter, del;
    for (int i = 0; i < kReps; ++i) {
        QElapsedTimer t;
        t.start();
        doc.cmdInsertLineBreak(0, 0);
        enter.push_back(bench::msSince(t));
        t.restart();
        doc.removeLine(0);
        del.push_back(bench::msSince(t));
    }
    return QStringLiteral("%1 ms | %2 ms")
        .arg(median(enter), 0, 'f', 4)
        .arg(median(del), 0, 'f', 4);
}

QString topEditsPlain(int lines)
{
    App a;
    QPlainTextEdit edit;
    QFile f(fileFor(lines));
    f.open(QIODevice::ReadOnly);
    edit.setPlainText(QString::fromUtf8(f.readAll()));
    std::vector<double> enter, del;
    for (int i = 0; i < kReps; ++i) {
        // A fresh cursor at position 0 each round; insertBlock there puts an empty block before
        // the first one.
        QTextCursor c(edit.document());
        QElapsedTimer t;
        t.start();
        c.insertBlock();
        enter.push_back(bench::msSince(t));
        t.restart();
        // Selecting from the start of the first block to the start of the next covers just the
        // empty block inserted above, so removing it restores the text.
        QTextCursor d(edit.document()->firstBlock());
        d.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        d.removeSelectedText();
        del.push_back(bench::msSince(t));
    }
    return QStringLiteral("%1 ms | %2 ms")
        .arg(median(enter), 0, 'f', 4)
        .arg(median(del), 0, 'f', 4);
}

#ifdef VEXA_HAVE_QSCINTILLA
QString topEditsScintilla(int lines)
{
    App a;
    QsciScintilla edit;
    edit.setUtf8(true);
    QFile f(fileFor(lines));
    f.open(QIODevice::ReadOnly);
    edit.setText(QString::fromUtf8(f.readAll()));
    std::vector<double> enter, del;
    for (int i = 0; i < kReps; ++i) {
        QElapsedTimer t;
        t.start();
        edit.insertAt(QStringLiteral("\n"), 0, 0);
        enter.push_back(bench::msSince(t));
        t.restart();
        edit.setSelection(0, 0, 1, 0);
        edit.removeSelectedText();
        del.push_back(bench::msSince(t));
    }
    return QStringLiteral("%1 ms | %2 ms")
        .arg(median(enter), 0, 'f', 4)
        .arg(median(del), 0, 'f', 4);
}
#endif

// --- save --------------------------------------------------------------------

QString saveOurs(int lines)
{
    App a;
    TextEditorManager m;
    TextDocument doc(&m);
    {
        QFile f(fileFor(lines));
        f.open(QIODevice::ReadOnly);
        QTextStream s(&f);
        doc.load(s);
    }
    // One edit before saving, so the document saved differs from the file it was loaded from.
    doc.cmdInsert(10, 0, "x");
    QElapsedTimer t;
    t.start();
    // The timer runs from before opening until after close, so opening and closing the output file
    // are inside the figure.
    QFile out(g_dir + "/out-ours.cpp");
    out.open(QIODevice::WriteOnly);
    QTextStream s(&out);
    doc.save(s);
    out.close();
    return QStringLiteral("%1 ms").arg(bench::msSince(t), 0, 'f', 1);
}

QString savePlain(int lines)
{
    App a;
    QPlainTextEdit edit;
    QFile f(fileFor(lines));
    f.open(QIODevice::ReadOnly);
    edit.setPlainText(QString::fromUtf8(f.readAll()));
    QElapsedTimer t;
    t.start();
    QFile out(g_dir + "/out-plain.cpp");
    out.open(QIODevice::WriteOnly);
    // The whole text is converted to UTF-8 in one piece, and that conversion is timed together
    // with the write.
    out.write(edit.toPlainText().toUtf8());
    out.close();
    return QStringLiteral("%1 ms").arg(bench::msSince(t), 0, 'f', 1);
}

#ifdef VEXA_HAVE_QSCINTILLA
QString saveScintilla(int lines)
{
    App a;
    QsciScintilla edit;
    edit.setUtf8(true);
    QFile f(fileFor(lines));
    f.open(QIODevice::ReadOnly);
    edit.setText(QString::fromUtf8(f.readAll()));
    QElapsedTimer t;
    t.start();
    QFile out(g_dir + "/out-sci.cpp");
    out.open(QIODevice::WriteOnly);
    out.write(edit.text().toUtf8());
    out.close();
    return QStringLiteral("%1 ms").arg(bench::msSince(t), 0, 'f', 1);
}
#endif

// --- one macro of 100k commands ----------------------------------------------

const int kMacro = 100000;

QString macroOurs()
{
    App a;
    TextEditorManager m;
    TextDocument doc(&m);
    {
        // 200,000 lines leave room for one edit on each of the first 100,000 lines.
        QFile f(fileFor(200000));
        f.open(QIODevice::ReadOnly);
        QTextStream s(&f);
        doc.load(s);
    }
    doc.macroBegin("many");
    for (int i = 0; i < kMacro; ++i)
        doc.cmdInsert(i, 0, i % 2 ? "//" : "x");
    doc.macroEnd();
    QElapsedTimer t;
    t.start();
    // The inserts sit between macroBegin and macroEnd, and this single undo call is what gets
    // timed, followed by a single redo.
    doc.undoStack()->undo();
    const double undo = bench::msSince(t);
    t.restart();
    doc.undoStack()->redo();
    const double redo = bench::msSince(t);
    return QStringLiteral("%1 ms | %2 ms").arg(undo, 0, 'f', 1).arg(redo, 0, 'f', 1);
}

QString macroPlain()
{
    App a;
    QPlainTextEdit edit;
    QFile f(fileFor(200000));
    f.open(QIODevice::ReadOnly);
    edit.setPlainText(QString::fromUtf8(f.readAll()));
    QTextCursor c(edit.document());
    c.beginEditBlock();
    QTextBlock b = edit.document()->firstBlock();
    QElapsedTimer build;
    build.start();
    // Walks from block to block rather than looking each one up by number. It stops early if the
    // document has fewer blocks than kMacro.
    for (int i = 0; i < kMacro && b.isValid(); ++i, b = b.next()) {
        // A build running over 60 s ends the row with a message in place of undo and redo figures.
        if (build.elapsed() > 60000)
            return QStringLiteral("(building the macro: over 60 s)");
        QTextCursor bc(b);
        bc.insertText(i % 2 ? "//" : "x");
    }
    c.endEditBlock();
    QElapsedTimer t;
    t.start();
    edit.undo();
    const double undo = bench::msSince(t);
    t.restart();
    edit.redo();
    const double redo = bench::msSince(t);
    return QStringLiteral("%1 ms | %2 ms").arg(undo, 0, 'f', 1).arg(redo, 0, 'f', 1);
}

#ifdef VEXA_HAVE_QSCINTILLA
QString macroScintilla()
{
    App a;
    QsciScintilla edit;
    edit.setUtf8(true);
    QFile f(fileFor(200000));
    f.open(QIODevice::ReadOnly);
    edit.setText(QString::fromUtf8(f.readAll()));
    edit.beginUndoAction();
    // Straight to the component: the widget's own insertAt is far slower.
    QElapsedTimer build;
    build.start();
    for (int i = 0; i < kMacro; ++i) {
        if (build.elapsed() > 60000)
            return QStringLiteral("(building the macro: over 60 s)");
        // Converts line i to a position on every step, then inserts the text there.
        const long pos = edit.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, i);
        edit.SendScintilla(QsciScintilla::SCI_INSERTTEXT, pos, i % 2 ? "//" : "x");
    }
    edit.endUndoAction();
    QElapsedTimer t;
    t.start();
    edit.undo();
    const double undo = bench::msSince(t);
    t.restart();
    edit.redo();
    const double redo = bench::msSince(t);
    return QStringLiteral("%1 ms | %2 ms").arg(undo, 0, 'f', 1).arg(redo, 0, 'f', 1);
}
#endif

// --- growth of the structures an edit adds one element to ----------------

// A command that changes nothing: the cost measured is the stack's own.
class NoOpCommand : public QtCommand
{
public:
    NoOpCommand() : QtCommand(QStringLiteral("no-op"), false) {}
};

// "ms to push n commands | ms to clear them".
QString pushGrowth(int n)
{
    App a;
    QObject owner;
    // The stack gets a QObject parent; clearing it is timed on its own so the release cost shows
    // separately from the pushes.
    QtUndoStack stack(&owner);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        stack.push(new NoOpCommand);
        // The clock is read only when the low ten bits of i are zero (i = 0, 1024, 2048, ...),
        // keeping the check out of the per-push cost. Past 120 s the row reports how far it got.
        if ((i & 1023) == 0 && t.elapsed() > 120000)
            return QStringLiteral("(over 120 s at %1)").arg(i);
    }
    const double push = bench::msSince(t);
    t.restart();
    stack.clear();
    return QStringLiteral("%1 ms | %2 ms").arg(push, 0, 'f', 1).arg(bench::msSince(t), 0, 'f', 1);
}

// "ms to make n blocks of two lines | ms to let them go, every other first".
QString blockGrowth(int n)
{
    App a;
    const QString text = QStringLiteral("first, line\nsecond, line");
    std::vector<TextLine*> lines;
    // The sample text holds one newline, so each makeLines call appends two lines. Reserving 2n up
    // front keeps vector growth out of the timing.
    lines.reserve(size_t(2 * n));
    const size_t before = TextBlocks::count();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        TextLine::makeLines(text, TextLine::Split(), lines);
        if ((i & 1023) == 0 && t.elapsed() > 120000)
            return QStringLiteral("(over 120 s at %1)").arg(i);
    }
    const double made = bench::msSince(t);
    // Expected to equal n, one block per makeLines call; this is checked after release.
    const size_t blocks = TextBlocks::count() - before;
    t.restart();
    // Out of the order they were made in, as the edits of a text go.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = size_t(pass); i < lines.size(); i += 2)
            delete lines[i];
        if (t.elapsed() > 120000)
            return QStringLiteral("%1 ms | (over 120 s)").arg(made, 0, 'f', 1);
    }
    const double gone = bench::msSince(t);
    // Once every line is deleted, the registry must be back at its starting count, or the row
    // reports an error instead of timings.
    if (blocks != size_t(n) || TextBlocks::count() != before)
        return QStringLiteral("(wrong count of blocks)");
    return QStringLiteral("%1 ms | %2 ms").arg(made, 0, 'f', 1).arg(gone, 0, 'f', 1);
}

// "ms to hold the texts of n lines each edited alone | ms to let them go".
QString holdGrowth(int n)
{
    App a;
    std::vector<std::unique_ptr<TextLine>> lines;
    lines.reserve(size_t(n));
    // Lines are built before the clock starts. Both %1 take i, e.g. i = 7 gives "    int value7 =
    // compute(7); // x", so every text differs.
    for (int i = 0; i < n; ++i)
        lines.emplace_back(
            new TextLine(QStringLiteral("    int value%1 = compute(%1); // x").arg(i)));
    QElapsedTimer t;
    t.start();
    // On the heap so that reset can time its destruction apart from filling it.
    auto held = std::make_unique<TextLine::HeldTexts>();
    held->reserve(size_t(n));
    for (const auto& l : lines) {
        held->add(*l);
        // Unlike the other growth loops, this one reads the clock on every line.
        if (t.elapsed() > 120000)
            return QStringLiteral("(over 120 s at %1)").arg(held->count());
    }
    const double hold = bench::msSince(t);
    if (held->count() != size_t(n))
        return QStringLiteral("(wrong count of lines)");
    t.restart();
    held.reset();
    return QStringLiteral("%1 ms | %2 ms").arg(hold, 0, 'f', 1).arg(bench::msSince(t), 0, 'f', 1);
}

void growthRows()
{
    std::printf("\n%-34s | %-12s | %s\n", "growth (each: ms | ms to let go)", "n", "Vexa");
    // Each row pairs a label with its run function and the sizes to try. Every size runs through
    // bench::inChild separately.
    const struct {
        const char* what;
        QString (*run)(int);
        std::initializer_list<int> sizes;
    } rows[] = {
        {"undo stack: push n commands", pushGrowth, {25000, 100000, 400000}},
        {"text blocks: make n blocks", blockGrowth, {20000, 80000, 160000}},
        {"hold n lines edited alone", holdGrowth, {20000, 80000, 160000}},
    };
    for (const auto& r : rows) {
        for (const int n : r.sizes) {
            std::printf("%-34s | %-12d | %s\n", r.what, n,
                        qPrintable(bench::inChild([&] { return r.run(n); })));
            // Flushed after each row so results appear as they finish, even when output is piped.
            std::fflush(stdout);
        }
    }
}

void row(const char* what, const QString& ours, const QString& plain, const QString& sci)
{
    // Prints our document, QPlainTextEdit and QsciScintilla, in the order of the header printed in
    // main.
    std::printf("%-34s | %-40s | %-40s | %s\n", what, qPrintable(ours), qPrintable(plain),
                qPrintable(sci));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    // Growth mode returns before any temporary directory is made, since those functions read no
    // file.
    if (argc > 1 && QByteArray(argv[1]) == "growth") {
        growthRows();
        return 0;
    }
    // `bench_textdoc push <n>`: the n pushes alone, in this process, for a
    // count of instructions (perf stat, callgrind) at two sizes.
    if (argc > 2 && QByteArray(argv[1]) == "push") {
        // atoi gives 0 for text that is not a number, and pushGrowth(0) then times zero pushes.
        std::printf("undo stack: push %d commands | %s\n", std::atoi(argv[2]),
                    qPrintable(pushGrowth(std::atoi(argv[2]))));
        return 0;
    }
    // QTemporaryDir removes itself and its contents when main returns, so generated inputs and
    // outputs last only for this run.
    QTemporaryDir dir;
    g_dir = dir.path();
#ifdef VEXA_HAVE_QSCINTILLA
    auto sci = [](const std::function<QString()>& f) { return bench::inChild(f); };
#else
    // Without QScintilla the function is never called, so the empty QString branches in the
    // lambdas below never run.
    auto sci = [](const std::function<QString()>&) { return QStringLiteral("(not built)"); };
#endif
    std::printf("%-34s | %-40s | %-40s | %s\n", "benchmark", "Vexa document", "QPlainTextEdit",
                "QsciScintilla");
    // Load is measured at 100k and 1M lines, giving two points for per-line memory.
    for (int lines : {100000, 1000000}) {
        fileFor(lines);
        const QByteArray name = QStringLiteral("load %1 lines (time|mem)").arg(lines).toUtf8();
        row(name.constData(), bench::inChild([=] { return loadOurs(lines); }),
            bench::inChild([=] { return loadPlain(lines); }), sci([=] {
#ifdef VEXA_HAVE_QSCINTILLA
                return loadScintilla(lines);
#else
                return QString();
#endif
            }));
    }
    // A small and a huge document, to show whether an edit at the top grows more costly with size.
    for (int lines : {10000, 1000000}) {
        fileFor(lines);
        const QByteArray name =
            QStringLiteral("Enter | delete line 0, %1 lines").arg(lines).toUtf8();
        row(name.constData(), bench::inChild([=] { return topEditsOurs(lines); }),
            bench::inChild([=] { return topEditsPlain(lines); }), sci([=] {
#ifdef VEXA_HAVE_QSCINTILLA
                return topEditsScintilla(lines);
#else
                return QString();
#endif
            }));
    }
    row("save 1M lines", bench::inChild([] { return saveOurs(1000000); }),
        bench::inChild([] { return savePlain(1000000); }), sci([] {
#ifdef VEXA_HAVE_QSCINTILLA
            return saveScintilla(1000000);
#else
            return QString();
#endif
        }));
    // Generated here, ahead of the row, because all three macro functions read this size.
    fileFor(200000);
    row("undo | redo of a 100k macro", bench::inChild([] { return macroOurs(); }),
        bench::inChild([] { return macroPlain(); }), sci([] {
#ifdef VEXA_HAVE_QSCINTILLA
            return macroScintilla();
#else
            return QString();
#endif
        }));
    // The full run ends with the same growth table that `growth` prints alone.
    growthRows();
    return 0;
}
