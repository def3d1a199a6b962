// Find and replace of the editor frame: the plain find with its options and
// find-next, the one-shot regular-expression find, and replace-all as one
// undo step.

#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/workers.h"
#include "xqwidgets/xqeditor/editorcursor.h"
#include "xqwidgets/xqeditor/pattern.h"
#include "xqwidgets/xqeditor/patternengine.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/texteditor_p.h"
#include "xqwidgets/xqeditor/textfolding.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textlinewrite.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <atomic>
#include <memory>
#include <vector>

namespace xqwidgets
{

namespace
{

std::function<bool(int, int)>& longRunHandler()
{
    static std::function<bool(int, int)> handler;
    return handler;
}

} // namespace

// Tells a loop over the lines of a find or replace-all whether to go on:
// every so often it hands control to the long-run handler, and it stops the
// loop when the handler says so or the text changed meanwhile.
class LongRun
{
public:
    explicit LongRun(const TextDocument* doc) : m_doc(doc), m_revision(doc->revision())
    {
        m_timer.start();
    }
    bool keepGoing(int line)
    {
        if (m_stopped)
            return false;
        // The clock is read at every line: a line can take some
        // milliseconds (a match the engine gave up on, decided aside).
        if (m_timer.elapsed() < 50)
            return true;
        return pump(line);
    }
    // Hands control to the handler now (while a match runs aside).
    bool pump(int line)
    {
        if (m_stopped)
            return false;
        m_timer.start();
        if (!longRunHandler())
            return true;
        m_stopped =
            !longRunHandler()(line, m_doc->lastLine() + 1) || m_doc->revision() != m_revision;
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    const TextDocument* m_doc;
    quint64 m_revision;
    QElapsedTimer m_timer;
    bool m_stopped = false;
};

namespace
{

// Only ASCII letters, digits and the underscore make words for the
// whole-word test; every other character is a boundary.
bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
           u == u'_';
}

// Where a search may look, from the selection taken when it began: a box
// of the columns it takes on each line from top to bottom (see
// TextDocument::boxColumns; a selection within one line, its columns
// left..right), or a stream from (top, left) to (bottom, right).
struct Bounds {
    bool on = false;
    bool box = false;
    int top = 0, bottom = 0, left = 0, right = 0;

    Bounds(TextDocument* document, bool inSelection, const QRect& r, bool vertical)
        : on(inSelection), box(vertical), doc(document)
    {
        if (!on)
            return;
        top = qMin(r.top(), r.bottom());
        bottom = qMax(r.top(), r.bottom());
        if (vertical) {
            edges = doc->boxEdges(r);
            measured = true;
        }
        if (box || top == bottom) {
            box = true;
            left = qMin(r.left(), r.right());
            right = qMax(r.left(), r.right());
            return;
        }
        // The selection's points in reading order: the first line's column
        // starts it, the last line's column ends it.
        const bool firstIsTopLeft = r.top() <= r.bottom();
        left = firstIsTopLeft ? r.left() : r.right();
        right = firstIsTopLeft ? r.right() : r.left();
    }

    // Raises a start point to the selection. A caret above it starts at its
    // beginning; a caret on or below its first line starts no further left
    // than its left column, for a stream selection too.
    void clampStart(int& line, int& col) const
    {
        if (!on)
            return;
        if (line < top) {
            line = top;
            col = columnsOn(top).from;
        } else {
            col = qMax(col, columnsOn(line).from);
        }
    }

    // The column searching starts at on `line`, a line after the first.
    int nextLineStart(int line) const { return on && box ? columnsOn(line).from : 0; }
    // Whether a match ending at `end` on `line` lies inside.
    bool endsInside(int line, int end) const
    {
        return !on || !(box || line == bottom) || end <= columnsOn(line).to;
    }
    int lastLine(int docLast) const { return on ? qMin(bottom, docLast) : docLast; }

private:
    // The columns of a box on `line`; left..right for any other selection.
    TextDocument::ColumnSpan columnsOn(int line) const
    {
        if (!measured)
            return TextDocument::ColumnSpan{left, right};
        if (line != spanLine) {
            span = doc->boxColumns(edges, line);
            spanLine = line;
        }
        return span;
    }

    TextDocument* doc = nullptr;
    bool measured = false; // a block selection, whose columns vary by line
    TextDocument::BoxEdges edges;
    mutable int spanLine = -1;
    mutable TextDocument::ColumnSpan span;
};

// QRegExp's wildcard syntax: "*" any run, "?" any character, "[...]" a set;
// everything else stands for itself.
QString wildcardToRegularExpression(const QString& pattern)
{
    QString re;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c == u'*') {
            re += QLatin1String(".*");
        } else if (c == u'?') {
            re += QLatin1Char('.');
        } else if (c == u'[') {
            qsizetype j = i + 1;
            if (j < n && (pattern.at(j) == u'!' || pattern.at(j) == u'^'))
                ++j;
            if (j < n && pattern.at(j) == u']')
                ++j;
            while (j < n && pattern.at(j) != u']')
                ++j;
            if (j >= n) {
                re += QLatin1String("\\[");
                continue;
            }
            re += QLatin1Char('[');
            qsizetype k = i + 1;
            if (pattern.at(k) == u'!' || pattern.at(k) == u'^') {
                re += QLatin1Char('^');
                ++k;
            }
            for (; k < j; ++k) {
                const QChar s = pattern.at(k);
                if (s == u'\\' || s == u'[' || (s == u']' && k > i + 1))
                    re += QLatin1Char('\\');
                re += s;
            }
            re += QLatin1Char(']');
            i = j;
        } else {
            re += QRegularExpression::escape(QString(c));
        }
    }
    return re;
}

// The expression the regular-expression find and replace search with;
// false when the pattern is not valid. Its work on one line is bounded.
bool compile(const QString& pattern, bool caseSensitive, bool wildcard, PatternEngine* expr)
{
    bool ok = true;
    const QString re =
        wildcard ? wildcardToRegularExpression(pattern) : Pattern::translate(pattern, &ok);
    // The text is never checked for valid UTF-16 (which would cost a long
    // line its length at every match): a lone surrogate just never matches.
    int options = PatternEngine::InvalidUtf;
    if (!caseSensitive)
        options |= PatternEngine::CaseInsensitive;
    return ok && expr->compile(re, PatternEngine::Utf16, options);
}

// A line's text as a QString for the matchers, without a copy: the line's
// characters, kept alive (a snapshot), or a conversion of them held here,
// so that it stays valid while events run during a long match even if the
// line is changed meanwhile.
struct LineString {
    TextLine::Snapshot kept;
    TextLine::Chars chars;
    QString text;
    explicit LineString(const TextLine& line) : kept(line), chars(kept), text(chars.rawString()) {}
};

// The first match of `expr` in line `line`, `t`, at or after `from`, as
// PatternEngine::matchInWindows() gives it, except that what that cannot
// decide is decided on a thread of its own, the long-run handler keeping the
// window alive meanwhile: Stopped when it was stopped, GaveUp only when the
// engine cannot decide with all the work it takes.
qsizetype matchLine(const PatternEngine& expr, const QString& t, qsizetype from, qsizetype* length,
                    int flags, LongRun& run, int line)
{
    const qsizetype at = expr.matchInWindows(t, from, length, flags);
    if (at != PatternEngine::GaveUp)
        return at;
    // The event loop runs meanwhile: the match reads the line's text as the
    // caller keeps it (LineString), which an edit cannot change under it.
    qsizetype full = PatternEngine::Stopped;
    qsizetype len = 0;
    runAside(
        [&](const std::atomic<bool>& stop) {
            full = expr.matchFully(t, from, &len, stop, flags, true);
        },
        [&] { return run.pump(line); });
    if (run.stopped())
        return PatternEngine::Stopped;
    *length = len;
    return full;
}

// The next match a regular-expression replace-all takes in line `line`,
// `t`, looking from `from` (a match of nothing there only when
// `emptyAtFrom`): its column, with its length in `len`; -1 when the line
// has no more, -2 when the run was stopped, -3 when the rest of the line
// could not be searched.
qsizetype nextRegexpMatch(const PatternEngine& expr, const QString& t, qsizetype from,
                          bool emptyAtFrom, int* len, LongRun& run, int line)
{
    if (from > t.size())
        return -1;
    qsizetype length = 0;
    const qsizetype at = matchLine(expr, t, from, &length,
                                   emptyAtFrom ? 0 : PatternEngine::NotEmptyAtStart, run, line);
    if (at == PatternEngine::Stopped)
        return -2;
    if (at == PatternEngine::GaveUp)
        return -3;
    if (at < 0)
        return -1;
    *len = int(length);
    return at;
}

// The display column at the end of the line being built at the end of
// `out` (it begins at `lineStart`), kept as `out` grows: each character is
// counted once, however many replacements the line gets.
struct BuiltColumn {
    qsizetype at;
    int column = 0;

    explicit BuiltColumn(qsizetype lineStart) : at(lineStart) {}
    int of(const QString& out, int tab)
    {
        const QChar* c = out.constData();
        for (const qsizetype n = out.size(); at < n; ++at) {
            if (c[at] == u'\n')
                column = 0;
            else if (c[at] == u'\t')
                column += tab - column % tab;
            else
                ++column;
        }
        return column;
    }
};

// The replacement as the document's insert would put it at the end of
// `out`, whose line being built `column` follows: tabs become blanks up to
// the next tab stop of that line unless the manager keeps tabs.
void appendReplacement(QString& out, const QString& repl, bool expandTabs, int tab,
                       BuiltColumn& column)
{
    if (!expandTabs || !repl.contains(u'\t')) {
        out += repl;
        return;
    }
    qsizetype start = 0;
    for (;;) {
        qsizetype end = repl.indexOf(u'\n', start);
        if (end < 0)
            end = repl.size();
        int v = column.of(out, tab);
        for (qsizetype i = start; i < end; ++i) {
            if (repl.at(i) == u'\t') {
                const int blanks = tab - v % tab;
                out.resize(out.size() + blanks, u' ');
                v += blanks;
            } else {
                out += repl.at(i);
                ++v;
            }
        }
        if (end == repl.size())
            break;
        out += u'\n';
        start = end + 1;
    }
}

// All replacements of one replace-all as a single command, all or nothing:
// the changed lines swap texts with lines the command keeps, so that redo
// and undo make no text and need no memory beyond room for the lines the
// replacements broke off, which is got before the first change. One
// command instead of a dozen per match keeps a replace-all over a large
// file fast and its undo small; the text, the caret and the single undo
// step are those of the edits it stands for.
class ReplaceAllCommand : public QtCommand
{
public:
    // A changed line: where it is in the document before the replacement,
    // and how many lines the replacements in it broke off.
    struct LineEdit {
        int line = 0;
        int added = 0;
    };

    explicit ReplaceAllCommand(TextDocument* doc)
        : QtCommand(QStringLiteral("replace all"), false), doc(doc)
    {
    }
    ~ReplaceAllCommand() override
    {
        for (TextLine* l : kept)
            delete l;
    }

    void redo() override
    {
        if (!built.isNull())
            makeLines();
        // Got before the first change: room for the lines that come, and
        // what the swaps need.
        doc->reserveLines(addedLines);
        forEachEdit(false, [&](const LineEdit& e, int at, size_t k) {
            TextLineWrite(*doc, at).prepareSwap(*kept[k]);
            // The level m_placeLines gives them, set where it may take a
            // record.
            for (int j = 1; j <= e.added; ++j)
                kept[k + size_t(j)]->setFoldingLevel(doc->lineOf(at)->foldingLevel());
        });
        // From here on nothing fails. One context pass over all the changed
        // lines at the end: a pass per line would cascade down the document
        // at each line that changes the context.
        doc->beginLineBatch();
        // Bottom up: a line broken in two moves only the lines below it.
        size_t end = kept.size();
        for (size_t i = edits.size(); i-- > 0;) {
            const LineEdit& e = edits[i];
            const size_t k = end - 1 - size_t(e.added);
            end = k;
            TextLineWrite(*doc, e.line).swapText(*kept[k]);
            if (e.added > 0) {
                doc->m_placeLines(e.line + 1, kept.data() + k + 1, e.added);
                std::fill_n(kept.begin() + qsizetype(k) + 1, e.added, nullptr);
            }
            doc->folding()->ensureLineVisible(e.line);
        }
        doc->endLineBatch();
        doc->setMacroCursorPosition(endLine, endCol);
    }

    void undo() override
    {
        forEachEdit(true, [&](const LineEdit&, int at, size_t k) {
            TextLineWrite(*doc, at).prepareSwap(*kept[k]);
        });
        doc->beginLineBatch();
        int above = addedLines;
        size_t end = kept.size();
        for (size_t i = edits.size(); i-- > 0;) {
            const LineEdit& e = edits[i];
            const size_t k = end - 1 - size_t(e.added);
            end = k;
            above -= e.added;
            const int at = e.line + above;
            if (e.added > 0)
                doc->m_takeLines(at + 1, e.added, kept.data() + k + 1);
            TextLineWrite(*doc, at).swapText(*kept[k]);
            doc->folding()->ensureLineVisible(at);
        }
        doc->endLineBatch();
        doc->setMacroCursorPosition(firstLine, firstEnd);
    }

    TextDocument* doc;
    std::vector<LineEdit> edits;
    int addedLines = 0;
    // For each edit, top down: the text its line does not have now (the
    // new one before the first redo and after an undo, the old one after a
    // redo), then, while the command is undone, the lines its
    // replacements broke off (null while they are in the document).
    std::vector<TextLine*> kept;
    // Until the first execution: the new texts of the changed lines, each
    // ended by a line feed, as the search built them.
    QString built;
    // The caret after redo (just after the last replacement) and after undo
    // (just after the first match).
    int endLine = 0, endCol = 0;
    int firstLine = 0, firstEnd = 0;

private:
    // The new lines, one block for all of them, in the order of `kept`.
    void makeLines()
    {
        std::vector<TextLine*> lines;
        lines.reserve(edits.size() + size_t(addedLines));
        TextLine::makeLines(built, TextLine::Split{false, true}, lines);
        Q_ASSERT(lines.size() == edits.size() + size_t(addedLines));
        kept = std::move(lines);
        built = QString();
    }

    // Calls `f` for each edit, top down, with the line it is at now (lower
    // by the lines broken off above it when the command is `done`) and the
    // index of its text in `kept`.
    template <typename F> void forEachEdit(bool done, F f) const
    {
        int above = 0;
        size_t k = 0;
        for (const LineEdit& e : edits) {
            f(e, e.line + (done ? above : 0), k);
            above += e.added;
            k += 1 + size_t(e.added);
        }
    }
};

} // namespace

void TextEditor::Private::setFindState(const QString& text, bool caseSensitive, bool wholeWord,
                                       bool fromCursor, bool inSelection)
{
    findText = text;
    findCaseSensitive = caseSensitive;
    findWholeWord = wholeWord;
    findFromCursor = fromCursor;
    findInSelection = inSelection;
    selectionForFind = view->selection();
}

bool TextEditor::Private::find()
{
    view->clearSelection();
    const int len = int(findText.size());
    // An empty text would "match" at the caret every time.
    if (len == 0)
        return false;

    const Bounds b(doc, findInSelection, selectionForFind, manager->fVerticalSelection);
    int line = 0;
    int col = 0;
    if (findFromCursor) {
        line = view->cursor()->line();
        col = view->cursor()->column();
    }
    b.clampStart(line, col);
    const Qt::CaseSensitivity cs = findCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;

    const int stop = b.lastLine(doc->lastLine());
    for (; line <= stop; ++line) {
        const LineString kept(*doc->lineOf(line));
        const QString& t = kept.text;
        qsizetype from = col;
        col = b.nextLineStart(line + 1);
        while (true) {
            const qsizetype pos = t.indexOf(findText, from, cs);
            if (pos < 0 || !b.endsInside(line, int(pos) + len))
                break;
            if (findWholeWord && ((pos > 0 && isWordChar(t.at(pos - 1))) ||
                                  (pos + len < t.size() && isWordChar(t.at(pos + len))))) {
                from = pos + len;
                continue;
            }
            view->setCursorPosition(line, int(pos) + len, false);
            view->setSelection(QPoint(int(pos), line), QPoint(int(pos) + len, line));
            view->updateView(false);
            return true;
        }
    }
    return false;
}

bool TextEditor::find(const QString& text, bool caseSensitive, bool wholeWord, bool fromCursor,
                      bool inSelection)
{
    d->setFindState(text, caseSensitive, wholeWord, fromCursor, inSelection);
    return d->find();
}

bool TextEditor::findNext()
{
    d->findFromCursor = true;
    return d->find();
}

bool TextEditor::findRegexp(const QString& pattern, bool caseSensitive, bool wildcard,
                            bool fromCursor)
{
    int line = 0;
    int col = 0;
    if (fromCursor) {
        line = d->view->cursor()->line();
        col = d->view->cursor()->column();
    }
    d->view->clearSelection();
    d->searchOutcome = SearchOutcome();

    PatternEngine expr;
    bool found = false;
    if (compile(pattern, caseSensitive, wildcard, &expr)) {
        LongRun run(d->doc);
        for (; line <= d->doc->lastLine() && run.keepGoing(line); ++line, col = 0) {
            const LineString kept(*d->doc->lineOf(line));
            const QString& t = kept.text;
            if (col > t.size())
                continue;
            qsizetype length = 0;
            const qsizetype start = matchLine(expr, t, col, &length, 0, run, line);
            if (start == PatternEngine::GaveUp) {
                // Not known: the find ends here and says so, the caret at
                // the line's start, so that it can go on from the next.
                d->searchOutcome.undecided.append(line);
                d->view->setCursorPosition(line, 0, false);
                break;
            }
            if (start < 0)
                continue;
            const int end = int(start + length);
            d->view->setCursorPosition(line, end, false);
            d->view->setSelection(QPoint(int(start), line), QPoint(end, line));
            found = true;
            break;
        }
        d->searchOutcome.stopped = run.stopped();
    }
    d->view->updateView(false);
    return found;
}

TextEditor::SearchOutcome TextEditor::lastSearchOutcome() const
{
    return d->searchOutcome;
}

int TextEditor::Private::replaceMatches(const QString& replaceText, bool inSelection,
                                        bool fromCursor, int len, NextMatch next)
{
    // The new text of the lines is built before anything changes; a run
    // whose text cannot get its memory changes nothing (see
    // TextDocument::edit).
    int count = 0;
    searchOutcome = SearchOutcome();
    if (!doc->edit(
            [&] { count = buildReplacement(replaceText, inSelection, fromCursor, len, next); })) {
        searchOutcome.refused = true;
        return 0;
    }
    return count;
}

int TextEditor::Private::buildReplacement(const QString& replaceText, bool inSelection,
                                          bool fromCursor, int len, NextMatch next)
{
    if (doc->isReadOnly())
        return 0;
    const Bounds b(doc, inSelection, view->selection(), manager->fVerticalSelection);
    const bool expandTabs = !manager->fSaveTab;
    const int tab = qMax(1, doc->spacesInTab());
    // Owned here until the stack takes it: a run that cannot get its
    // memory leaves nothing behind.
    auto owned = std::make_unique<ReplaceAllCommand>(doc);
    ReplaceAllCommand* cmd = owned.get();

    // The passes of successive finds, each continuing just after the text
    // the previous one inserted: matches never overlap, and a test of what
    // lies before a match sees the text as already replaced to its left.
    int line = 0;
    int col = 0;
    if (fromCursor) {
        line = view->cursor()->line();
        col = view->cursor()->column();
    }
    b.clampStart(line, col);
    const int stop = b.lastLine(doc->lastLine());
    int count = 0;
    int added = 0; // line breaks brought in above the current line
    bool stopped = false;
    QString& out = cmd->built;
    searchOutcome = SearchOutcome();
    LongRun run(doc);
    currentRun = &run;
    for (; line <= stop && !stopped && run.keepGoing(line); ++line) {
        const LineString kept(*doc->lineOf(line));
        const QString& t = kept.text;
        qsizetype from = col;
        col = b.nextLineStart(line + 1);
        const qsizetype lineStart = out.size();
        BuiltColumn column(lineStart);
        qsizetype copied = 0;
        int here = 0; // replacements in this line
        // After a match of nothing the next may not be one at the same place.
        bool emptyAtFrom = true;
        while (true) {
            int n = len;
            const qsizetype pos = next(line, t, from, emptyAtFrom, out, lineStart, copied, &n);
            stopped = pos == -2;
            if (pos == -3)
                searchOutcome.undecided.append(line);
            if (pos < 0 || !b.endsInside(line, int(pos) + n))
                break;
            if (count == 0) {
                cmd->firstLine = line;
                cmd->firstEnd = int(pos) + n;
            }
            ++count;
            ++here;
            out += QStringView(t).mid(copied, pos - copied);
            appendReplacement(out, replaceText, expandTabs, tab, column);
            copied = pos + n;
            from = copied;
            emptyAtFrom = n > 0;
        }
        if (here == 0)
            continue;
        // The caret's place after the last replacement, in the new text.
        const QStringView mine = QStringView(out).mid(lineStart);
        const int breaks = int(mine.count(u'\n'));
        cmd->endCol = int(mine.size() - (mine.lastIndexOf(u'\n') + 1));
        cmd->endLine = line + added + breaks;
        added += breaks;
        out += QStringView(t).mid(copied);
        out += u'\n';
        cmd->edits.push_back({line, breaks});
    }
    cmd->addedLines = added;
    currentRun = nullptr;
    searchOutcome.stopped = run.stopped();

    // A run stopped midway changes nothing: its matches may no longer be
    // where they were found.
    if (count == 0 || run.stopped()) {
        view->clearSelection();
        return 0;
    }
    const int endLine = cmd->endLine;
    const int endCol = cmd->endCol;
    view->lockSelection();
    try {
        doc->undoStack()->push(owned.release());
    } catch (...) {
        view->unlockSelection();
        throw;
    }
    view->unlockSelection();
    // As after the last pass, which found nothing more: no selection, the
    // caret just after the last replacement (also inside a larger undo
    // group, which places the caret only when it closes).
    findFromCursor = true;
    view->clearSelection();
    view->setCursorPosition(endLine, endCol, false);
    return count;
}

int TextEditor::replaceAll(const QString& text, const QString& replaceText, bool caseSensitive,
                           bool wholeWord, bool inSelection, bool fromCursor)
{
    // Every pass keeps the selection the replacement began with as its
    // bounds (the matches replaced so far lie inside it).
    d->setFindState(text, caseSensitive, wholeWord, fromCursor, inSelection);
    if (text.isEmpty())
        return 0;
    const int len = int(text.size());
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return d->replaceMatches(
        replaceText, inSelection, fromCursor, len,
        [&](int, const QString& t, qsizetype from, bool, const QString& out, qsizetype lineStart,
            qsizetype copied, int*) -> qsizetype {
            while (true) {
                const qsizetype pos = t.indexOf(text, from, cs);
                if (pos < 0 || !wholeWord)
                    return pos;
                // Right after a replacement the character before is the
                // replacement's last.
                const bool wordBefore =
                    pos > copied ? isWordChar(t.at(pos - 1))
                                 : (copied > 0 && out.size() > lineStart && isWordChar(out.back()));
                const bool wordAfter = pos + len < t.size() && isWordChar(t.at(pos + len));
                if (!wordBefore && !wordAfter)
                    return pos;
                from = pos + len;
            }
        });
}

void TextEditor::setLongRunHandler(std::function<bool(int line, int lines)> handler)
{
    longRunHandler() = std::move(handler);
}

int TextEditor::replaceAllRegexp(const QString& pattern, const QString& replaceText,
                                 bool caseSensitive, bool fromCursor)
{
    PatternEngine expr;
    // A pattern that cannot get its memory refuses the replacement as its
    // change would (TextDocument::outOfMemory).
    bool compiled = false;
    d->searchOutcome = SearchOutcome();
    if (!d->doc->edit([&] { compiled = compile(pattern, caseSensitive, false, &expr); })) {
        d->searchOutcome.refused = true;
        return 0;
    }
    if (!compiled)
        return 0;
    return d->replaceMatches(replaceText, false, fromCursor, 0,
                             [&](int line, const QString& t, qsizetype from, bool emptyAtFrom,
                                 const QString&, qsizetype, qsizetype, int* len) {
                                 return nextRegexpMatch(expr, t, from, emptyAtFrom, len,
                                                        *d->currentRun, line);
                             });
}

// Where a walk stands: the line it is in as it was before any of its
// matches was replaced, the part of it that still stands as it was, and
// where the next search in it begins.
struct TextEditor::RegexpWalk::State {
    TextEditor* editor;
    PatternEngine expr;
    // The line, while the walk is in one.
    std::unique_ptr<LineString> text;
    // Its characters from `kept` on stand from column `column` of line
    // `line` on (replacements may have broken it into more lines).
    int line = 0;
    qsizetype kept = 0;
    qsizetype column = 0;
    // Where the next search begins, and whether it may match nothing there.
    qsizetype from = 0;
    bool emptyAtFrom = true;
    // The match selected last (`at` -1: none), and where its search began.
    qsizetype at = -1;
    int length = 0;
    qsizetype searchFrom = 0;
    bool searchEmptyAtFrom = true;
    // The text's revision after the walk's last step.
    quint64 revision = 0;

    qsizetype columnOf(qsizetype x) const { return x - kept + column; }
    // Enters line `l` (none past the last), searching it from `start`.
    void enter(int l, qsizetype start)
    {
        const TextDocument* doc = editor->d->doc;
        text.reset();
        if (l > doc->lastLine())
            return;
        text = std::make_unique<LineString>(*doc->lineOf(l));
        line = l;
        kept = column = 0;
        from = start;
        emptyAtFrom = true;
    }
};

TextEditor::RegexpWalk::RegexpWalk(TextEditor* editor, const QString& pattern, bool caseSensitive)
    : s(std::make_unique<State>())
{
    s->editor = editor;
    s->revision = editor->d->doc->revision();
    if (compile(pattern, caseSensitive, false, &s->expr))
        s->enter(editor->d->view->cursor()->line(), editor->d->view->cursor()->column());
}

TextEditor::RegexpWalk::~RegexpWalk() = default;

bool TextEditor::RegexpWalk::next()
{
    Private* d = s->editor->d;
    d->view->clearSelection();
    d->searchOutcome = SearchOutcome();
    s->at = -1;
    if (d->doc->revision() != s->revision) {
        s->text.reset();
        d->searchOutcome.stopped = true;
    }
    LongRun run(d->doc);
    bool found = false;
    while (s->text && !found && run.keepGoing(s->line)) {
        int len = 0;
        const qsizetype at =
            nextRegexpMatch(s->expr, s->text->text, s->from, s->emptyAtFrom, &len, run, s->line);
        if (at == -2)
            break;
        if (at >= 0) {
            s->at = at;
            s->length = len;
            s->searchFrom = s->from;
            s->searchEmptyAtFrom = s->emptyAtFrom;
            s->from = at + len;
            s->emptyAtFrom = len > 0;
            const int start = int(s->columnOf(at));
            d->view->setCursorPosition(s->line, start + len, false);
            if (len > 0)
                d->view->setSelection(QPoint(start, s->line), QPoint(start + len, s->line));
            found = true;
            break;
        }
        if (at == -3) {
            // Not known: the find ends at the line's start and says so.
            d->searchOutcome.undecided.append(s->line);
            d->view->setCursorPosition(s->line, 0, false);
            s->enter(s->line + 1, 0);
            break;
        }
        s->enter(s->line + 1, 0);
    }
    d->searchOutcome.stopped = d->searchOutcome.stopped || run.stopped();
    if (run.stopped())
        s->text.reset();
    d->view->updateView(false);
    s->revision = d->doc->revision();
    return found;
}

void TextEditor::RegexpWalk::replaced()
{
    if (s->at < 0)
        return;
    const Private* d = s->editor->d;
    s->kept = s->at + s->length;
    s->line = d->view->cursor()->line();
    s->column = d->view->cursor()->column();
    s->at = -1;
    s->revision = d->doc->revision();
}

int TextEditor::RegexpWalk::replaceRest(const QString& replaceText)
{
    if (s->at < 0)
        return 0;
    Private* d = s->editor->d;
    // A replace-all from the selected match's search on, in its line as the
    // walk matches it: the line as it was, its columns shifted to where
    // they now stand.
    const int first = s->line;
    const qsizetype shift = s->column - s->kept;
    bool firstSearch = true;
    d->view->setCursorPosition(first, int(s->columnOf(s->searchFrom)), false);
    const int count = d->replaceMatches(
        replaceText, false, true, 0,
        [&](int line, const QString& t, qsizetype from, bool emptyAtFrom, const QString&, qsizetype,
            qsizetype, int* len) -> qsizetype {
            if (line != first)
                return nextRegexpMatch(s->expr, t, from, emptyAtFrom, len, *d->currentRun, line);
            if (firstSearch)
                emptyAtFrom = s->searchEmptyAtFrom;
            firstSearch = false;
            const qsizetype at = nextRegexpMatch(s->expr, s->text->text, from - shift, emptyAtFrom,
                                                 len, *d->currentRun, line);
            return at < 0 ? at : at + shift;
        });
    s->text.reset();
    s->at = -1;
    return count;
}

} // namespace xqwidgets
