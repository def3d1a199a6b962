// A seeded differential walk over real offscreen editors: random edits,
// undo and redo, replace-all, tab widths, saves, folds, wrap, resizes and a
// per-line time budget forced tiny, each step checked against trivial
// models: the text and the undo history against a list of strings, every
// line's contexts and attributes against the same text coloured from
// scratch, the document width against the widest line. A failure prints the
// seed and the shortest list of steps it still fails with;
// VEXA_TEXT_SEED=<seed> replays it.
//
// Further checks (layout, caret, mouse) plug in through Walk::checks: each
// runs after every step and returns what it found wrong.
//
// Then a table of the faults the walk found, each as a small case.

#include "fakeeditview.h"
#include "layoutcheck.h"
#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/highlight_p.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textfolding.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

#include <functional>
#include <memory>
#include <vector>

using namespace xqwidgets;

namespace
{

const qint64 kNoBudget = qint64(1) << 50;

// A tiny budget for the highlighting passes, in steps so that the cuts
// fall at the same places on every machine; no budget again when it goes.
struct Budget {
    explicit Budget(int steps) { setHighlightStepBudget(steps); }
    ~Budget() { setHighlightStepBudget(0); }
};

// One step of a walk. Its numbers are drawn once and read against the
// document as it stands when the step runs, so that a step stays valid when
// the steps before it are dropped while shrinking.
struct Op {
    enum Kind {
        Insert,
        Remove,
        Replace,
        LineBreak,
        Indent,
        Unindent,
        RemoveSelection,
        ReplaceAll,
        ReplaceAllRegexp,
        Undo,
        Redo,
        TabWidth,
        Save,
        Fold,
        Wrap,
        Resize,
        TinyBudget,
        LongLine,
        Reload,
        KindCount
    };
    Kind kind;
    quint32 a, b, c, d;
};

// The text pieces the steps insert and replace with: string, comment and
// markup openers and closers, so that contexts change across lines.
const char* const kPieces[] = {
    "x",   "abc",      "\"",        "/*",         "*/",      "//",     "'",    "<!--", "-->", "<",
    ">",   "\t",       "\n",        "a\nb",       "  ",      "{",      "}",    "#",    "\\",  "1.5",
    "<a ", "<script>", "</script>", "\t\"x\",\n", "int a; ", "\"\"\"", "\n\t", "?>"};
const int kPieceCount = int(sizeof(kPieces) / sizeof(kPieces[0]));

const char* const kFinds[] = {",", "x", "\"", "a", "*/", "\t"};
const char* const kRegexps[] = {",", "[0-9]+", "x+", "\"[a-z]*\"", "/\\*"};
const char* const kReplacements[] = {";", "\t", "\n", "\"", "/*", "", "yy", "a\tb\nc"};

template <typename T, int N> const T& pick(const T (&list)[N], quint32 n)
{
    return list[n % N];
}

// The model: the text as a list of lines, and the history of texts the
// undo stack can go back and forth through.
struct Model {
    QStringList lines{QString()};
    std::vector<QStringList> history{QStringList{QString()}};
    int at = 0;

    QString text() const { return lines.join(QLatin1Char('\n')); }
    // A step changed the text; `merged` when the stack folded it into the
    // step before.
    void changed(bool merged)
    {
        history.resize(size_t(at) + 1);
        if (merged) {
            history[size_t(at)] = lines;
        } else {
            history.push_back(lines);
            ++at;
        }
    }
};

// The display column of the end of `s` with tab stops every `tab` columns.
int displayColumn(QStringView s, int tab)
{
    int v = 0;
    for (const QChar c : s)
        v = c == u'\t' ? v + tab - v % tab : v + 1;
    return v;
}

// Tabs of `piece` as blanks up to the next stop, from display column `v`,
// the way the document inserts them: the blanks are counted from `v`
// plus the characters expanded so far.
QString expandFrom(const QString& piece, int v, int tab)
{
    if (!piece.contains(u'\t'))
        return piece;
    QString s;
    const QStringList parts = piece.split(u'\t');
    for (qsizetype p = 0; p < parts.size(); ++p) {
        s += parts.at(p);
        if (p + 1 < parts.size())
            s += QString(tab - int((s.size() + v) % tab), u' ');
    }
    return s;
}

// One walk: an editor (two views on its document when asked) and the
// model, driven by the same steps.
class Walk
{
public:
    struct Options {
        QString fileName; // chooses the highlighting
        bool twoViews = false;
        bool keepTabs = false;
    };

    // Extra checks run after every step; each returns what it found wrong,
    // or an empty string.
    static std::vector<std::function<QString(Walk&)>>& checks()
    {
        static std::vector<std::function<QString(Walk&)>> list;
        return list;
    }

    explicit Walk(const Options& o) : options(o)
    {
        m.fSaveTab = o.keepTabs;
        m.fAutoIndent = false;
        m.fRemoveSpaces = false;
        editor.reset(m.createEditor(nullptr, nullptr));
        editor->setFilePath(o.fileName);
        editor->resize(420, 240);
        editor->show();
        if (o.twoViews) {
            second.reset(m.createEditor(nullptr, editor->document()));
            second->setFilePath(o.fileName);
            second->resize(300, 200);
            second->show();
            // Edits act at the first view's caret.
            doc()->setActiveView(editor->view());
        }
    }
    ~Walk()
    {
        // The second editor leaves the document to the first.
        second.reset();
        editor.reset();
    }

    TextDocument* doc() const { return editor->document(); }
    TextView* view() const { return editor->view(); }

    // A new text on both sides, with no history.
    void load(const QString& text);
    // Runs one step on both sides; returns its description.
    QString apply(const Op& op);
    // What differs between the two sides now; empty when nothing does.
    QString check();

    Options options;
    TextEditorManager m;
    std::unique_ptr<TextEditor> editor;
    std::unique_ptr<TextEditor> second;
    Model model;
    std::unique_ptr<Budget> budget;
    int budgetSteps = 0;
    bool lastWasInsert = false;
    // The last step was an undo or redo that moved through the history.
    bool movedInHistory = false;
    // The definition the text is coloured with from scratch.
    std::unique_ptr<TextHighlight> fresh;
    // What the last save wrote and what it should have written.
    QString saved;
    QString savedExpected;

private:
    int lastLine() const { return int(model.lines.size()) - 1; }
    int tab() const { return doc()->spacesInTab(); }
    // A position in the model's text from two drawn numbers.
    QPoint position(quint32 a, quint32 b) const
    {
        const int line = int(a % quint32(model.lines.size()));
        return QPoint(int(b % quint32(model.lines.at(line).size() + 1)), line);
    }
    void removeRange(QPoint p, QPoint q);
    void insertModel(QPoint p, const QString& text);
    bool replaceAllModel(const QString& find, const QString& repl, bool regexp);
    void edited(int undoBefore, bool mayMerge);
};

void Walk::removeRange(QPoint p, QPoint q)
{
    if (q.y() < p.y() || (q.y() == p.y() && q.x() < p.x()))
        std::swap(p, q);
    const QString head = model.lines.at(p.y()).left(p.x());
    const QString tail = model.lines.at(q.y()).mid(q.x());
    for (int k = q.y(); k > p.y(); --k)
        model.lines.removeAt(k);
    model.lines[p.y()] = head + tail;
}

void Walk::insertModel(QPoint p, const QString& text)
{
    QString& line = model.lines[p.y()];
    const QString head = line.left(p.x());
    const QString tail = line.mid(p.x());
    const QStringList pieces = text.split(u'\n');
    const int v = displayColumn(QStringView(line).left(p.x()), tab());
    QStringList out;
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        const QString piece =
            m.fSaveTab ? pieces.at(k) : expandFrom(pieces.at(k), k ? 0 : v, tab());
        out << piece;
    }
    out.first().prepend(head);
    out.last().append(tail);
    model.lines.removeAt(p.y());
    for (qsizetype k = 0; k < out.size(); ++k)
        model.lines.insert(p.y() + int(k), out.at(k));
}

// Plain or expression replace-all over the model: the matches of each line
// from left to right, none overlapping, the replacement's tabs expanded
// from the column the built line has reached. False when nothing matched.
bool Walk::replaceAllModel(const QString& find, const QString& repl, bool regexp)
{
    const QRegularExpression expr(find);
    QStringList out;
    bool any = false;
    for (const QString& t : std::as_const(model.lines)) {
        QString built;
        qsizetype copied = 0;
        for (;;) {
            qsizetype pos = -1;
            qsizetype len = find.size();
            if (regexp) {
                const QRegularExpressionMatch mt = expr.match(t, copied);
                if (mt.hasMatch()) {
                    pos = mt.capturedStart();
                    len = mt.capturedLength();
                }
            } else {
                pos = t.indexOf(find, copied);
            }
            if (pos < 0)
                break;
            any = true;
            built += QStringView(t).mid(copied, pos - copied);
            const QStringList pieces = repl.split(u'\n');
            for (qsizetype k = 0; k < pieces.size(); ++k) {
                if (k > 0)
                    built += u'\n';
                const qsizetype lineStart = built.lastIndexOf(u'\n') + 1;
                const int v = displayColumn(QStringView(built).mid(lineStart), tab());
                QString piece = pieces.at(k);
                if (!m.fSaveTab) {
                    QString e;
                    int col = v;
                    for (const QChar c : piece) {
                        if (c == u'\t') {
                            e += QString(tab() - col % tab(), u' ');
                            col += tab() - col % tab();
                        } else {
                            e += c;
                            ++col;
                        }
                    }
                    piece = e;
                }
                built += piece;
            }
            copied = pos + len;
        }
        built += QStringView(t).mid(copied);
        out << built.split(u'\n');
    }
    if (any)
        model.lines = out;
    return any;
}

void Walk::load(const QString& text)
{
    doc()->loadText(text);
    model.lines = doc()->text().split(u'\n');
    model.history = {model.lines};
    model.at = 0;
}

void Walk::edited(int undoBefore, bool mayMerge)
{
    const int undoAfter = int(doc()->undoStack()->undoList().size());
    model.changed(mayMerge && undoAfter == undoBefore);
}

QString Walk::apply(const Op& op)
{
    TextDocument* d = doc();
    const int undoBefore = int(d->undoStack()->undoList().size());
    const bool wasInsert = lastWasInsert;
    lastWasInsert = false;
    movedInHistory = false;
    auto q = [](const QString& s) {
        QString e = s;
        e.replace(QLatin1String("\n"), QLatin1String("\\n"));
        e.replace(QLatin1String("\t"), QLatin1String("\\t"));
        return QLatin1Char('"') + e + QLatin1Char('"');
    };
    auto at = [](QPoint p) { return QStringLiteral("%1:%2").arg(p.y()).arg(p.x()); };

    switch (op.kind) {
    case Op::Insert: {
        const QPoint p = position(op.a, op.b);
        const QString text = QString::fromUtf8(pick(kPieces, op.c));
        view()->setCursorPosition(p.y(), p.x(), false);
        d->insert(text, p.y(), p.x());
        insertModel(p, text);
        edited(undoBefore, wasInsert);
        lastWasInsert = true;
        return QStringLiteral("insert %1 at %2").arg(q(text), at(p));
    }
    case Op::LongLine: {
        // A line that ends near one of the lengths where the passes change
        // their ways (states saved along the line, compact attributes), or
        // one whose colours and measures are kept in several pieces, which
        // the edits then move.
        const QPoint p = position(op.a, op.b);
        static const int lengths[] = {4096, 8192, 5 * 4096};
        const int target = lengths[op.c % 3] + int(op.d % 5) - 2;
        const int n = target - int(model.lines.at(p.y()).size());
        if (n <= 0)
            return QStringLiteral("long line: %1 is long already").arg(p.y());
        QString text;
        static const char* const unit[] = {"a /* b */ \"c\" <d e='f'> ", "x = \"y\"; // z\t",
                                           "<!-- q --> r"};
        while (text.size() < n)
            text += QString::fromUtf8(unit[op.d % 3]);
        text.truncate(n);
        view()->setCursorPosition(p.y(), p.x(), false);
        d->insert(text, p.y(), p.x());
        insertModel(p, text);
        edited(undoBefore, false);
        return QStringLiteral("long line: %1 characters at %2").arg(n).arg(at(p));
    }
    case Op::Remove:
    case Op::RemoveSelection: {
        const QPoint p = position(op.a, op.b);
        const QPoint r = position(quint32(p.y()) + op.c % 4, op.d);
        if (p == r)
            return QStringLiteral("remove nothing");
        if (op.kind == Op::Remove) {
            d->removeText(p.y(), p.x(), r.y(), r.x());
        } else {
            view()->setSelection(p, r);
            d->selectionCommand(TextDocument::SelectionRemove, QRect(p, r), false);
        }
        removeRange(p, r);
        edited(undoBefore, false);
        return QStringLiteral("%1 %2 to %3")
            .arg(op.kind == Op::Remove ? QLatin1String("remove")
                                       : QLatin1String("remove selection"),
                 at(p), at(r));
    }
    case Op::Replace: {
        const QPoint p = position(op.a, op.b);
        const int len = int(op.c % 4) % int(model.lines.at(p.y()).size() - p.x() + 1);
        QString text = QString::fromUtf8(pick(kPieces, op.d));
        text.remove(u'\n');
        if (len == 0 && text.isEmpty())
            return QStringLiteral("replace nothing");
        d->cmdReplace(p.y(), p.x(), len, text);
        model.lines[p.y()].replace(p.x(), len, text);
        edited(undoBefore, false);
        return QStringLiteral("replace %1 at %2 by %3").arg(len).arg(at(p), q(text));
    }
    case Op::LineBreak: {
        const QPoint p = position(op.a, op.b);
        view()->setCursorPosition(p.y(), p.x(), false);
        d->insertLineBreak(p.y(), p.x());
        const QString tail = model.lines.at(p.y()).mid(p.x());
        model.lines[p.y()].truncate(p.x());
        model.lines.insert(p.y() + 1, tail);
        edited(undoBefore, false);
        return QStringLiteral("line break at %1").arg(at(p));
    }
    case Op::Indent:
    case Op::Unindent: {
        const QPoint p = position(op.a, op.b);
        const QPoint r = position(quint32(p.y()) + op.c % 3, op.d);
        view()->setCursorPosition(r.y(), r.x(), false);
        if (p != r)
            view()->setSelection(p, r);
        // The lines of the selection; a selection that ends at the start of
        // a later line leaves that line out.
        int from = qMin(p.y(), r.y());
        int to = qMax(p.y(), r.y());
        const QPoint last = (r.y() > p.y() || (r.y() == p.y() && r.x() >= p.x())) ? r : p;
        if (p != r && last.x() == 0 && to > from)
            --to;
        bool changed = false;
        for (int l = from; l <= to; ++l) {
            QString& line = model.lines[l];
            if (op.kind == Op::Indent) {
                line.prepend(m.fSaveTab ? QStringLiteral("\t") : QString(tab(), u' '));
                changed = true;
                continue;
            }
            int first = 0;
            while (first < line.size() && line.at(first).isSpace())
                ++first;
            const int n =
                line.startsWith(u'\t') ? 1 : qMin(tab(), first == line.size() ? -1 : first);
            if (n > 0) {
                line.remove(0, n);
                changed = true;
            }
        }
        if (op.kind == Op::Indent)
            d->indent();
        else
            d->unindent();
        // An unindent that removes nothing still leaves its (empty) step.
        if (changed || int(d->undoStack()->undoList().size()) > undoBefore)
            edited(undoBefore, false);
        view()->clearSelection();
        return QStringLiteral("%1 %2 to %3")
            .arg(op.kind == Op::Indent ? QLatin1String("indent") : QLatin1String("unindent"), at(p),
                 at(r));
    }
    case Op::ReplaceAll:
    case Op::ReplaceAllRegexp: {
        const bool regexp = op.kind == Op::ReplaceAllRegexp;
        const QString find = QString::fromUtf8(regexp ? pick(kRegexps, op.a) : pick(kFinds, op.a));
        const QString repl = QString::fromUtf8(pick(kReplacements, op.b));
        const bool any = replaceAllModel(find, repl, regexp);
        const int n = regexp ? editor->replaceAllRegexp(find, repl, true, false)
                             : editor->replaceAll(find, repl, true, false, false);
        if (any)
            edited(undoBefore, false);
        return QStringLiteral("%1 %2 by %3 (%4 replaced)")
            .arg(regexp ? QLatin1String("replace-all expression") : QLatin1String("replace-all"),
                 q(find), q(repl))
            .arg(n);
    }
    case Op::Undo:
    case Op::Redo: {
        const int n = 1 + int(op.a % 3);
        const bool undo = op.kind == Op::Undo;
        const int possible = undo ? model.at : int(model.history.size()) - 1 - model.at;
        const int k = qMin(n, possible);
        if (undo)
            d->undoStack()->undo(n);
        else
            d->undoStack()->redo(n);
        model.at += undo ? -k : k;
        model.lines = model.history[size_t(model.at)];
        movedInHistory = k > 0;
        return QStringLiteral("%1 %2")
            .arg(undo ? QLatin1String("undo") : QLatin1String("redo"))
            .arg(n);
    }
    case Op::TabWidth: {
        static const int widths[] = {1, 2, 3, 4, 8};
        const int w = widths[op.a % 5];
        d->setSpacesInTab(w);
        return QStringLiteral("tab width %1").arg(w);
    }
    case Op::Save: {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QTextStream s(&buffer);
        const bool ok = d->save(s);
        QString expected = model.text();
        if (d->endsWithTerminator())
            expected += d->lineTerminator();
        saved = ok ? QString::fromUtf8(buffer.data()) : QStringLiteral("(save failed)");
        savedExpected = expected;
        return QStringLiteral("save");
    }
    case Op::Fold: {
        const int first = int(op.a % quint32(model.lines.size()));
        const int last = qMin(lastLine(), first + 1 + int(op.b % 4));
        TextFolding* f = d->folding();
        switch (op.c % 3) {
        case 0:
            f->createFold(first, last);
            return QStringLiteral("fold %1 to %2").arg(first).arg(last);
        case 1:
            f->toggleFold(first);
            return QStringLiteral("toggle fold %1").arg(first);
        default:
            f->removeFold(first);
            return QStringLiteral("remove fold %1").arg(first);
        }
    }
    case Op::Wrap:
        d->setWrap(op.a % 2);
        return QStringLiteral("wrap %1").arg(op.a % 2 ? QLatin1String("on") : QLatin1String("off"));
    case Op::Resize: {
        const int w = 120 + int(op.a % 500);
        const int h = 60 + int(op.b % 300);
        editor->resize(w, h);
        return QStringLiteral("resize %1x%2").arg(w).arg(h);
    }
    case Op::TinyBudget:
        budgetSteps = 20 + int(op.b % 200);
        if (op.a % 2)
            budget = std::make_unique<Budget>(budgetSteps);
        else
            budget.reset();
        return op.a % 2 ? QStringLiteral("budget of %1 steps").arg(budgetSteps)
                        : QStringLiteral("no budget");
    case Op::Reload:
        // Loading owes the context pass to the first reader and idle time.
        d->loadText(model.text());
        // A text that ends with a line feed ends with that line feed, not
        // with an empty line.
        if (model.lines.size() > 1 && model.lines.last().isEmpty())
            model.lines.removeLast();
        model.history = {model.lines};
        model.at = 0;
        return QStringLiteral("reload");
    case Op::KindCount:
        break;
    }
    return QString();
}

QString Walk::check()
{
    TextDocument* d = doc();
    if (!saved.isNull()) {
        const QString got = saved;
        saved = QString();
        if (got != savedExpected)
            return QStringLiteral("saved text differs");
    }
    if (d->text() != model.text())
        return QStringLiteral("text differs: %1 lines, model %2")
            .arg(d->lastLine() + 1)
            .arg(model.lines.size());
    const QtUndoStack* u = d->undoStack();
    const int redo = int(model.history.size()) - 1 - model.at;
    if (u->undoList().size() != model.at || u->redoList().size() != redo)
        return QStringLiteral("undo history: %1 undo, %2 redo; model %3, %4")
            .arg(u->undoList().size())
            .arg(u->redoList().size())
            .arg(model.at)
            .arg(redo);

    // Paint, then let idle time finish what ran out of time, then colour
    // every line as painting would.
    QCoreApplication::processEvents();
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; d->highlightPending(); ++n) {
            if (n > 100000)
                return QStringLiteral("highlighting never finishes");
            d->resumeHighlighting();
        }
        for (int i = 0; i <= d->lastLine(); ++i)
            d->colourLine(view(), i);
    }

    // The same text coloured from scratch, without a time limit.
    if (!fresh)
        fresh.reset(TextHighlightManager::findHighlight(&m, options.fileName));
    setHighlightStepBudget(0);
    int ctx = 0;
    for (int i = 0; i <= d->lastLine(); ++i) {
        const TextLine* got = d->lineOf(i);
        TextLine want(got->text());
        const int end = fresh->doHighlight(ctx, &want);
        fresh->highlight(&want);
        if (got->highlightContext() != ctx || got->context() != end)
            return QStringLiteral("line %1: contexts %2..%3, from scratch %4..%5")
                .arg(i)
                .arg(got->highlightContext())
                .arg(got->context())
                .arg(ctx)
                .arg(end);
        if (!got->isHighlighted())
            return QStringLiteral("line %1 is not coloured").arg(i);
        for (int k = 0; k < got->size(); ++k) {
            if (got->attribute(uint(k)) != want.attribute(uint(k)))
                return QStringLiteral("line %1 column %2: attribute %3, from scratch %4")
                    .arg(i)
                    .arg(k)
                    .arg(got->attribute(uint(k)))
                    .arg(want.attribute(uint(k)));
        }
        ctx = end;
    }
    if (budget)
        setHighlightStepBudget(budgetSteps);

    qint64 widest = -1;
    for (int i = 0; i <= d->lastLine(); ++i)
        widest = qMax(widest, d->lineWidth(d->lineOf(i)));
    if (d->documentWidth() != widest)
        return QStringLiteral("document width %1, widest line %2")
            .arg(d->documentWidth())
            .arg(widest);

    for (const auto& extra : checks()) {
        const QString problem = extra(*this);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

std::vector<Op> drawOps(quint32 seed, int count)
{
    QRandomGenerator rng(seed);
    // Edits most of the time; the rest spread over the other kinds.
    static const Op::Kind weighted[] = {Op::Insert,     Op::Insert,
                                        Op::Insert,     Op::Insert,
                                        Op::Remove,     Op::Remove,
                                        Op::Replace,    Op::LineBreak,
                                        Op::LineBreak,  Op::Indent,
                                        Op::Unindent,   Op::RemoveSelection,
                                        Op::ReplaceAll, Op::ReplaceAllRegexp,
                                        Op::Undo,       Op::Undo,
                                        Op::Redo,       Op::TabWidth,
                                        Op::Save,       Op::Fold,
                                        Op::Fold,       Op::Wrap,
                                        Op::Resize,     Op::TinyBudget,
                                        Op::LongLine,   Op::Reload};
    std::vector<Op> ops;
    for (int i = 0; i < count; ++i) {
        const Op::Kind k = weighted[rng.bounded(int(sizeof(weighted) / sizeof(weighted[0])))];
        ops.push_back({k, rng.generate(), rng.generate(), rng.generate(), rng.generate()});
    }
    return ops;
}

// Runs `ops` from a new editor; the index of the failing step and what
// failed, or -1.
int run(const Walk::Options& o, const std::vector<Op>& ops, QString* problem,
        QStringList* log = nullptr)
{
    Walk w(o);
    for (size_t i = 0; i < ops.size(); ++i) {
        const QString step = w.apply(ops[i]);
        if (log)
            log->append(step);
        const QString p = w.check();
        if (!p.isEmpty()) {
            *problem = p;
            return int(i);
        }
    }
    return -1;
}

// The shortest list of steps found that still fails: whole chunks, then
// single steps, are dropped while the failure stays.
std::vector<Op> shrink(const Walk::Options& o, std::vector<Op> ops)
{
    QString problem;
    int tries = 0;
    for (size_t chunk = ops.size() / 2; chunk >= 1 && tries < 400; chunk /= 2) {
        for (size_t start = 0; start < ops.size() && tries < 400;) {
            std::vector<Op> fewer = ops;
            fewer.erase(fewer.begin() + qsizetype(start),
                        fewer.begin() + qsizetype(qMin(ops.size(), start + chunk)));
            ++tries;
            const int failed = run(o, fewer, &problem);
            if (failed >= 0) {
                fewer.resize(size_t(failed) + 1);
                ops = fewer;
            } else {
                start += chunk;
            }
        }
    }
    return ops;
}

// A case of the table: a document with views that highlight with a real
// definition but have no widget, counting what they are asked.
class HighlightingView : public FakeEditView
{
public:
    explicit HighlightingView(const QString& key) : hl(key, nullptr) {}
    int doHighlight(int ctx, TextLine* l) override
    {
        ++passes;
        return hl.doHighlight(ctx, l);
    }
    void highlight(TextLine* l) override { hl.highlight(l); }
    TextHighlight* highlighting() const override { return const_cast<TextHighlight*>(&hl); }
    void setUpdateRegion(const LineRegion& r) override
    {
        if (!r.isEmpty())
            repainted.expand(r.start, r.end);
    }

    TextHighlight hl;
    int passes = 0;
    LineRegion repainted;
};

// A document with `views` such views on the same definition.
struct Fixture {
    TextEditorManager m;
    TextDocument doc{&m};
    std::vector<std::unique_ptr<HighlightingView>> views;

    explicit Fixture(const QString& key, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            views.push_back(std::make_unique<HighlightingView>(key));
            doc.addView(views.back().get());
        }
        doc.setActiveView(views.front().get());
    }
    ~Fixture()
    {
        for (auto& v : views)
            doc.removeView(v.get());
    }
    // Lets idle time finish the highlighting, as the event loop would.
    void idle()
    {
        for (int n = 0; doc.highlightPending() && n < 100000; ++n)
            doc.resumeHighlighting();
        QVERIFY(!doc.highlightPending());
    }
    // Every line's contexts and attributes equal those of the text
    // coloured from scratch.
    void compareWithScratch(const QString& key)
    {
        const Budget none(0);
        TextHighlight fresh(key, nullptr);
        int ctx = 0;
        for (int i = 0; i <= doc.lastLine(); ++i) {
            TextLine* got = doc.lineOf(i);
            // As paints do, each within its share of the GUI thread's bound
            // (a busy machine may need several), going on where it stopped.
            for (int n = 0; !got->isHighlighted() && n < 100000; ++n)
                doc.colourLine(views.front().get(), i);
            TextLine want(got->text());
            const int end = fresh.doHighlight(ctx, &want);
            fresh.highlight(&want);
            QCOMPARE(got->highlightContext(), ctx);
            QCOMPARE(got->context(), end);
            QVERIFY(got->isHighlighted());
            for (int k = 0; k < got->size(); ++k)
                QCOMPARE(got->attribute(uint(k)), want.attribute(uint(k)));
            ctx = end;
        }
    }
};

} // namespace

class TestTextDifferential : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setHighlightLineBudget(kNoBudget, 0, kNoBudget);
        // The view's rows and its caret and mouse mapping after every step.
        Walk::checks().push_back([](Walk& w) {
            QString problem = layoutcheck::rows(w.view());
            if (problem.isEmpty())
                problem = layoutcheck::mapping(w.view());
            // An undo or redo places the caret and brings it into view.
            if (problem.isEmpty() && w.movedInHistory)
                problem = layoutcheck::caretInView(w.view(), w.editor->line(), w.editor->column());
            return problem;
        });
    }
    void walk_data();
    void walk();
    void faults_data();
    void faults();
};

void TestTextDifferential::walk_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("twoViews");
    QTest::addColumn<bool>("keepTabs");
    QTest::addColumn<int>("steps");
    QTest::newRow("c++") << 1u << "a.cpp" << false << false << 500;
    QTest::newRow("c++ tabs kept") << 2u << "a.cpp" << false << true << 500;
    QTest::newRow("html") << 3u << "a.html" << false << false << 500;
    QTest::newRow("python") << 4u << "a.py" << false << true << 400;
    QTest::newRow("c++ two views") << 5u << "a.cpp" << true << false << 400;
    QTest::newRow("html two views") << 6u << "a.html" << true << true << 400;
    QTest::newRow("php") << 7u << "a.php" << false << false << 400;
}

void TestTextDifferential::walk()
{
    QFETCH(quint32, seed);
    QFETCH(QString, fileName);
    QFETCH(bool, twoViews);
    QFETCH(bool, keepTabs);
    QFETCH(int, steps);
    Walk::Options o;
    o.fileName = fileName;
    o.twoViews = twoViews;
    o.keepTabs = keepTabs;
    // VEXA_TEXT_SEED=<seed> replays a failure's walk in every row.
    if (qEnvironmentVariableIsSet("VEXA_TEXT_SEED"))
        seed = quint32(qEnvironmentVariableIntValue("VEXA_TEXT_SEED"));
    const std::vector<Op> ops = drawOps(seed, steps);
    QString problem;
    const int failed = run(o, ops, &problem);
    if (failed < 0)
        return;
    const std::vector<Op> shortest =
        shrink(o, std::vector<Op>(ops.begin(), ops.begin() + failed + 1));
    QStringList log;
    QString last;
    run(o, shortest, &last, &log);
    QFAIL(qPrintable(QStringLiteral("seed %1 failed at step %2: %3\nshortest (%4 steps): %5\n  %6")
                         .arg(seed)
                         .arg(failed)
                         .arg(problem)
                         .arg(shortest.size())
                         .arg(last, log.join(QLatin1String("\n  ")))));
}

void TestTextDifferential::faults_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("a colouring cut by the budget resumes") << 1;
    QTest::newRow("a cut context pass publishes no end context") << 2;
    QTest::newRow("two views: one context pass per line") << 3;
    QTest::newRow("a removed fold head is never the longest line") << 4;
    QTest::newRow("replace-all: tabs over many replacements on one line") << 5;
    QTest::newRow("replace-all: an expression over a long line") << 6;
    QTest::newRow("replace-all: line breaks cost one pass per line") << 7;
    QTest::newRow("a big file coloured after load equals a full pass") << 8;
    QTest::newRow("wrap: a wider view leaves the top inside a long line on its last row") << 9;
    QTest::newRow("wrap: undo inside a long line shows the caret") << 10;
    QTest::newRow("a loaded machine: a short line is cut and resumed, never given up") << 11;
}

void TestTextDifferential::faults()
{
    QFETCH(int, fault);
    switch (fault) {
    case 1: {
        // A long line of markup, coloured for painting under a budget it
        // cannot keep: the rest is finished in idle time and repainted.
        Fixture f(QStringLiteral("html"));
        QString line;
        while (line.size() < 20000)
            line += QStringLiteral("<div class=\"a\" id='b'>x &amp; y<!-- c --></div>");
        f.doc.loadText(line + QStringLiteral("\n<p>"));
        f.views.front()->repainted.clear();
        {
            const Budget tiny(40);
            f.doc.colourLine(f.views.front().get(), 0);
            QVERIFY(!f.doc.lineOf(0)->isHighlighted());
            QVERIFY(f.doc.highlightPending());
            f.idle();
        }
        QVERIFY(f.doc.lineOf(0)->isHighlighted());
        QVERIFY(f.views.front()->repainted.start == 0);
        f.compareWithScratch(QStringLiteral("html"));
        break;
    }
    case 2: {
        // The line's pass runs out of time before the string it opens at
        // its end (continued by a backslash): the next line must not start
        // in the context of the cut.
        Fixture f(QStringLiteral("cpp"));
        QString line;
        while (line.size() < 20000)
            line += QStringLiteral("int a = \"b\" + c; ");
        line += QStringLiteral("s = \"open \\");
        {
            const Budget tiny(40);
            f.doc.loadText(line + QStringLiteral("\nstill string\" int b;\nint c;"));
            QVERIFY(!f.doc.ensureContexts(2));
            QVERIFY(f.doc.highlightPending());
            QCOMPARE(f.doc.lineOf(1)->highlightContext(), 0);
            f.idle();
        }
        QVERIFY(f.doc.lineOf(1)->highlightContext() != 0);
        f.compareWithScratch(QStringLiteral("cpp"));
        break;
    }
    case 3: {
        // Each view used to run the pass on the line again from the end
        // context of the view before: line 0 then started in the comment.
        Fixture f(QStringLiteral("cpp"), 2);
        f.doc.loadText(QStringLiteral("int a = 1; /* x\n*/ int b;"));
        QVERIFY(f.doc.ensureContexts(1));
        QCOMPARE(f.doc.lineOf(0)->highlightContext(), 0);
        QVERIFY(f.doc.lineOf(1)->highlightContext() != 0);
        QCOMPARE(f.views[1]->passes, 0);
        f.compareWithScratch(QStringLiteral("cpp"));
        break;
    }
    case 4: {
        // Removing the widest line, which heads a fold: the fold's removal
        // repaints, and a view that changes a line while it repaints (the
        // text view drops the trailing blanks of the line the caret left)
        // and then sizes its scroll range rescans the widths while the
        // line is still there.
        struct RepaintingView : FakeEditView {
            TextDocument* doc = nullptr;
            bool armed = false;
            void updateView(bool) override
            {
                if (!armed)
                    return;
                armed = false;
                doc->updateLine(0);
                doc->documentWidth();
            }
        };
        TextEditorManager m;
        TextDocument doc(&m);
        RepaintingView v;
        v.doc = &doc;
        doc.addView(&v);
        doc.setActiveView(&v);
        doc.loadText(QStringLiteral("a\n") + QString(80, u'x') + QStringLiteral("\nb\nc"));
        QVERIFY(doc.folding()->createFold(1, 2));
        QCOMPARE(doc.documentWidth(), doc.lineWidth(doc.lineOf(1)));
        v.armed = true;
        doc.removeLine(1);
        QCOMPARE(doc.lastLine(), 2);
        qint64 widest = 0;
        for (int i = 0; i <= doc.lastLine(); ++i)
            widest = qMax(widest, doc.lineWidth(doc.lineOf(i)));
        QCOMPARE(doc.documentWidth(), widest);
        doc.removeView(&v);
        break;
    }
    case 8: {
        // Loading runs no context pass; the first paint runs it over the
        // lines it shows, idle time over the rest.
        Fixture f(QStringLiteral("cpp"));
        QStringList lines;
        for (int i = 0; i < 3000; ++i) {
            lines << QStringLiteral("int a%1 = \"s\"; /* open").arg(i)
                  << QStringLiteral("   still comment */ b(%1); // c").arg(i) << QString();
        }
        f.doc.loadText(lines.join(QLatin1Char('\n')));
        QVERIFY(f.doc.highlightPending());
        for (int i = 0; i < 40; ++i)
            f.doc.colourLine(f.views.front().get(), i);
        QVERIFY(f.doc.lineOf(37)->highlightContext() != 0);
        QVERIFY(f.doc.highlightPending());
        f.idle();
        f.compareWithScratch(QStringLiteral("cpp"));
        break;
    }
    case 9: {
        // The top of the view inside a line longer than the shared wrap
        // positions keep, and a wider view that lays that line out in
        // exactly as many rows as the top skips: the skip is clamped to the
        // line's last row once. Clamped again on every row after it, that
        // row repeated down to the bottom.
        Walk::Options o;
        o.fileName = QStringLiteral("a.cpp");
        Walk w(o);
        const QString shortLines = QStringLiteral("l\n").repeated(10);
        w.load(shortLines + QString(6000, u'x') + u'\n' + shortLines);
        TextView* v = w.view();
        auto topRow = [v] { return *v->visibleLine(v->firstVisibleKey()); };
        const Op wide{Op::Resize, 499, 200, 0, 0};
        const Op narrow{Op::Resize, 100, 200, 0, 0};
        w.apply({Op::Wrap, 1, 0, 0, 0});
        w.apply(wide);
        const VisibleLine wideFirst = *v->visibleLine(v->firstVisibleKey() + 10);
        QCOMPARE(wideFirst.line, 10);
        QCOMPARE(wideFirst.startPos, 0);
        const int wideRow = wideFirst.endPos;
        w.apply(narrow);
        // Typing at the line's end scrolls down into it; typing at the start
        // of a row above the view puts that row on top.
        w.apply({Op::Insert, 10, 6000, 0, 0});
        QCOMPARE(w.check(), QString());
        const int narrowRow = topRow().endPos - topRow().startPos;
        const int len = w.doc()->textLength(10) + 1;
        const int skip = (len + wideRow - 1) / wideRow; // the rows of the wide view
        w.apply({Op::Insert, 10, quint32(skip * narrowRow), 0, 0});
        QCOMPARE(w.check(), QString());
        QCOMPARE(topRow().line, 10);
        QCOMPARE(topRow().startPos, skip * narrowRow);
        w.apply(wide);
        QCOMPARE(w.check(), QString());
        QCOMPARE(topRow().line, 10);
        QCOMPARE(topRow().startPos, (skip - 1) * wideRow);
        QCOMPARE(topRow().endPos, len);
        break;
    }
    case 10: {
        // An indent over two long wrapped lines, an edit further right on
        // the second, and undo and redo: the caret is placed after the view
        // has dropped the wrap positions it kept of the text before, so it
        // is brought into view on the rows of the text after.
        Walk::Options o;
        o.fileName = QStringLiteral("a.cpp");
        Walk w(o);
        w.load(QStringLiteral("l\n").repeated(50) + QString(8700, u'y') + u'\n' +
               QString(8700, u'z') + QStringLiteral("\nend"));
        w.apply({Op::Wrap, 1, 0, 0, 0});
        // An edit on top keeps the text modified through the undos below.
        w.apply({Op::Insert, 0, 0, 0, 0});
        w.apply({Op::Indent, 50, 0, 1, 8195});
        w.apply({Op::Insert, 51, 8600, 0, 0});
        QCOMPARE(w.check(), QString());
        for (const Op::Kind k : {Op::Undo, Op::Undo, Op::Redo, Op::Redo}) {
            w.apply({k, 0, 0, 0, 0});
            QVERIFY(w.movedInHistory);
            QCOMPARE(w.check(), QString());
        }
        break;
    }
    case 5:
    case 6:
    case 7: {
        Walk::Options o;
        o.fileName = QStringLiteral("a.cpp");
        Walk w(o);
        TextDocument* d = w.doc();
        QString line;
        if (fault == 7) {
            for (int i = 0; i < 400; ++i)
                line += QStringLiteral("x\",");
        } else {
            for (int i = 0; i < 3000; ++i)
                line += QStringLiteral("a,b\t");
        }
        w.load(line + QStringLiteral("\nint a;"));
        const Op op{fault == 6 ? Op::ReplaceAllRegexp : Op::ReplaceAll, 0, fault == 7 ? 2u : 1u, 0,
                    0}; // "," by a tab, or by a line break
        w.apply(op);
        QCOMPARE(w.check(), QString());
        if (fault == 7) {
            // Undo and redo: one context pass over the changed lines each,
            // not a cascade down the document per line made or removed.
            HighlightingView counter(QStringLiteral("cpp"));
            d->addView(&counter);
            d->removeView(w.view());
            d->undoStack()->undo();
            d->undoStack()->redo();
            d->addView(w.view());
            d->removeView(&counter);
            QVERIFY2(counter.passes < 3 * 400, qPrintable(QString::number(counter.passes)));
            d->setActiveView(w.view());
            d->undoStack()->undo();
            w.model.at = 0;
            w.model.lines = w.model.history[0];
            QCOMPARE(w.check(), QString());
        }
        break;
    }
    case 11: {
        // A machine so busy that every look at the clock finds a run's time
        // long spent (a clock that jumps a second at every reading): the
        // passes are cut at every look. The pass over a short line with a
        // block comment opening after many tokens was given up then, its
        // end context kept where it stopped: the line below, inside the
        // comment, was coloured as code for good.
        static qint64 now = 0;
        setHighlightClock([] { return now += 1'000'000'000; });
        setHighlightLineBudget(10'000'000, 1'000);
        Fixture f(QStringLiteral("cpp"));
        QString text;
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("    int member%1 = 0; // a field\n").arg(i);
        QString opener = QStringLiteral("    burst(");
        for (int i = 0; i < 150; ++i)
            opener += QStringLiteral("v%1, ").arg(i);
        text += opener + QStringLiteral("0); /* a block comment that spans\n");
        text += QStringLiteral("two lines */ return burstValue; // done\nint after;\n");
        f.doc.loadText(text);
        // The first paint comes before idle time has run the owed passes.
        std::vector<QByteArray> painted;
        for (int i = 0; i <= f.doc.lastLine(); ++i) {
            f.doc.colourLine(f.views.front().get(), i);
            QByteArray attributes;
            for (int k = 0; k < f.doc.lineOf(i)->size(); ++k)
                attributes += char(f.doc.lineOf(i)->attribute(uint(k)));
            painted.push_back(attributes);
        }
        f.views.front()->repainted.clear();
        f.doc.updateViews();
        f.idle();
        setHighlightClock(nullptr);
        setHighlightLineBudget(kNoBudget, 0, kNoBudget);
        f.compareWithScratch(QStringLiteral("cpp"));
        // Every line whose colours changed since it was painted is painted again.
        const LineRegion& again = f.views.front()->repainted;
        for (int i = 0; i <= f.doc.lastLine(); ++i) {
            QByteArray attributes;
            for (int k = 0; k < f.doc.lineOf(i)->size(); ++k)
                attributes += char(f.doc.lineOf(i)->attribute(uint(k)));
            if (attributes != painted[size_t(i)])
                QVERIFY2(!again.isEmpty() && again.start <= i && i <= qMax(again.start, again.end),
                         qPrintable(QString::number(i)));
        }
        break;
    }
    }
}

QTEST_MAIN(TestTextDifferential)
#include "tst_textdifferential.moc"
