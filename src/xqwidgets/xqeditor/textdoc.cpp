#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/textdoc_p.h"

#include "xqwidgets/debuglog.h"
#include "xqwidgets/memoryrule.h"
#include "xqwidgets/qtundo/qtundo.h"
#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/textbulkcommands.h"
#include "xqwidgets/xqeditor/textcommands.h"
#include "xqwidgets/xqeditor/textfolding.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textlinearray.h"
#include "xqwidgets/xqeditor/textmanager.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QScopeGuard>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

namespace xqwidgets
{

void LineRegion::expand(int a, int b)
{
    if (b == -1)
        b = a;
    if (a > b)
        std::swap(a, b);
    if (isEmpty()) {
        start = a;
        end = b;
        return;
    }
    start = qMin(start, a);
    end = qMax(end, b);
}

void LineRanges::expand(int a, int b)
{
    if (b == -1)
        b = a;
    if (a > b)
        std::swap(a, b);
    // The ranges a..b overlaps or touches join it; the rest keep their order.
    int n = 0;
    int at = -1;
    for (int i = 0; i < m_count; ++i) {
        const LineRegion r = m_parts[i];
        if (r.start <= b + 1 && a <= r.end + 1) {
            a = qMin(a, r.start);
            b = qMax(b, r.end);
            continue;
        }
        if (at < 0 && r.start > b)
            at = n;
        m_parts[n++] = r;
    }
    if (at < 0)
        at = n;
    std::move_backward(m_parts + at, m_parts + n, m_parts + n + 1);
    m_parts[at] = LineRegion{a, b};
    m_count = n + 1;
    if (m_count <= kMost)
        return;
    // One too many: the two with the fewest lines between them become one.
    int nearest = 0;
    for (int i = 1; i + 1 < m_count; ++i) {
        if (m_parts[i + 1].start - m_parts[i].end <
            m_parts[nearest + 1].start - m_parts[nearest].end)
            nearest = i;
    }
    m_parts[nearest].end = m_parts[nearest + 1].end;
    std::move(m_parts + nearest + 2, m_parts + m_count, m_parts + nearest + 1);
    --m_count;
}

bool LineRanges::contains(int line) const
{
    for (const LineRegion& r : *this) {
        if (line >= r.start && line <= r.end)
            return true;
    }
    return false;
}

DocumentView::~DocumentView() = default;

DocumentView::CaretPlace DocumentView::caretPlace() const
{
    CaretPlace place;
    cursorPosition(place.line, place.column);
    place.selection = selection();
    return place;
}

void DocumentView::putBack(const CaretPlace& place)
{
    if (place.line < 0)
        return;
    setCursorPosition(place.line, place.column, false);
    const QRect& s = place.selection;
    if (s.topLeft() != s.bottomRight()) {
        const QPoint caret(place.column, place.line);
        setSelection(caret == s.topLeft() ? s.bottomRight() : s.topLeft(), caret);
    }
}

static int clampTabWidth(int n)
{
    return qBound(1, n, 16);
}

TextDocument::TextDocument(TextEditorManager* m) : QObject(nullptr), d(new Private)
{
    d->undoStack = new QtUndoStack(this, "undoStack");
    d->idleWork = std::make_unique<SliceClient>(
        this, [this](const SliceBudget& budget) { return resumeHighlighting(budget); });
    connect(d->undoStack, &QtUndoStack::commandExecuted, this, &TextDocument::macroExecuted);
    connect(d->undoStack, &QtUndoStack::outOfMemory, this, &TextDocument::outOfMemory);
    connect(d->undoStack, &QtUndoStack::historyLost, this, &TextDocument::historyLost);
    // Undoing or redoing back to the text last saved or loaded makes the
    // document unmodified again.
    connect(d->undoStack, &QtUndoStack::cleanChanged, this,
            [this](bool clean) { documentChanged(!clean); });
    d->folding = new TextFolding(this);
    d->m = m;
    // A tab width below 1 would reach a division in the tab arithmetic.
    d->spacesInTab = clampTabWidth(m ? m->tabWidth() : 8);
    updateFontData();
    d->newDocGeometry = false;
    shouldWrap = m ? m->fLineWrap : false;
    nWrapMode = wrapLine;
    wordBound = QStringLiteral(" \"'\\:;,./?!`");
    clear();
}

TextDocument::~TextDocument()
{
    d->idleWork.reset(); // nothing of it runs from here on
    // Commands hold no line pointers, but drop them first anyway so that
    // nothing runs against freed lines while the children go.
    d->deleteAllLines();
    delete d;
    d = nullptr;
}

TextEditorManager* TextDocument::manager() const
{
    return d->m;
}

QtUndoStack* TextDocument::undoStack() const
{
    return d->undoStack;
}

TextFolding* TextDocument::folding() const
{
    return d->folding;
}

int TextDocument::lastLine() const
{
    return d->contents.count() - 1;
}

// Out of line: lineOf, which every reader of the text calls per line, then
// pays for the check with a compare and a branch.
Q_DECL_COLD_FUNCTION Q_NEVER_INLINE static TextLine* lineOutOfRange(const TextLineArray& lines,
                                                                    int i)
{
    qCWarning(lcEditor, "TextDocument::lineOf(): line %d out of range 0..%d, line 0 given", i,
              lines.count() - 1);
    return lines.at(0);
}

TextLine* TextDocument::lineOf(int i) const
{
    const TextLineArray& lines = d->contents;
    if (Q_UNLIKELY(uint(i) >= uint(lines.count())))
        return lineOutOfRange(lines, i);
    return lines.at(i);
}

void TextDocument::addView(DocumentView* view)
{
    d->views.append(view);
}

void TextDocument::removeView(DocumentView* view)
{
    d->views.removeAll(view);
    if (d->view == view)
        d->view = nullptr;
}

QList<DocumentView*> TextDocument::views() const
{
    return d->views;
}

DocumentView* TextDocument::activeView() const
{
    return d->view;
}

void TextDocument::setActiveView(DocumentView* view)
{
    d->view = view;
    if (view)
        QtUndoManager::manager()->associateView(view->viewObject(), d->undoStack);
}

bool TextDocument::isModified() const
{
    return d->modified;
}

void TextDocument::setModified(bool m)
{
    d->modified = m;
}

bool TextDocument::isReadOnly() const
{
    return d->readonly;
}

void TextDocument::setReadOnly(bool r)
{
    d->readonly = r;
}

int TextDocument::spacesInTab() const
{
    return d->spacesInTab;
}

void TextDocument::setSpacesInTab(int n)
{
    d->spacesInTab = clampTabWidth(n);
    for (DocumentView* v : std::as_const(d->views))
        v->setTabsWidth(v->spaceWidth() * d->spacesInTab);
    d->longestLine = nullptr;
    updateMaxLength(nullptr);
    for (DocumentView* v : std::as_const(d->views))
        v->resizeBuffer();
    tagAll();
    updateViews();
}

void TextDocument::setWrap(bool w)
{
    if (shouldWrap == w)
        return;
    shouldWrap = w;
    for (DocumentView* v : std::as_const(d->views)) {
        v->updateLines(0, lastLine());
        v->updateView(d->newDocGeometry);
    }
}

int TextDocument::marked(int line) const
{
    return lineOf(line)->marked();
}

void TextDocument::setMarked(int line, int value)
{
    lineOf(line)->setMarked(value);
    for (DocumentView* v : std::as_const(d->views))
        v->repaintMargins();
}

void TextDocument::setMacroCursorPosition(int line, int column)
{
    d->macroCursorLine = line;
    d->macroCursorColumn = column;
}

// --- Primitive and composite edits ------------------------------------------

void TextDocument::cmdInsert(int line, int col, const QString& text)
{
    d->undoStack->push(new CmdInsert(this, line, col, text));
}

void TextDocument::cmdRemove(int line, int col, int len)
{
    d->undoStack->push(new CmdRemove(this, line, col, len));
}

void TextDocument::makeLine(int i)
{
    d->undoStack->push(new CmdMakeLine(this, i));
}

void TextDocument::removeLine(int i)
{
    d->undoStack->push(new CmdRemoveLine(this, i));
}

QString TextDocument::shortDescription(const QString& description)
{
    if (description.size() > 32)
        return description.left(32) + QStringLiteral("...");
    return description;
}

bool TextDocument::edit(FunctionRef<void()> change)
{
    if (d->editDepth > 0) {
        change();
        return true;
    }
    const QtUndoStack::Mark mark = d->undoStack->mark();
    const int batching = d->batching;
    DocumentView* view = activeView();
    const DocumentView::CaretPlace place = view ? view->caretPlace() : DocumentView::CaretPlace();
    ++d->editDepth;
    try {
        change();
    } catch (const std::bad_alloc&) {
        --d->editDepth;
        // Taken back whole, or (historyLost) broken off where a command
        // could not be undone either.
        const bool whole = d->undoStack->rollBack(mark);
        d->macroCursorLine = -1;
        d->macroCursorColumn = -1;
        // Line batches the change left open are closed, and what they
        // gathered runs; the caret and the selection go back. What of this
        // cannot get its memory either is given up: the text is as it was.
        tryOrGiveUp([&] {
            if (d->batching > batching) {
                d->batching = batching + 1;
                endLineBatch();
            }
            updateViews();
            if (whole && view && activeView() == view)
                view->putBack(place);
        });
        if (whole) {
            tryOrGiveUp([&] { emit outOfMemory(); });
        }
        return false;
    }
    --d->editDepth;
    d->undoStack->release(mark);
    return true;
}

void TextDocument::macroBegin(const QString& description)
{
    d->undoStack->push(new QtCommand(QtCommand::MacroBegin, shortDescription(description), true));
}

void TextDocument::macroBegin(const QString& description, int line, int col)
{
    macroBegin(description);
    cmdInsert(line, col, QString());
}

void TextDocument::macroEnd()
{
    d->undoStack->endMacro();
}

void TextDocument::macroEnd(int line, int col)
{
    cmdInsert(line, col, QString());
    macroEnd();
}

void TextDocument::cmdReplace(int line, int col, int len, const QString& text)
{
    macroBegin(QStringLiteral("replace text with ") + text);
    if (len > 0)
        cmdRemove(line, col, len);
    if (!text.isEmpty())
        cmdInsert(line, col, text);
    macroEnd(line, col + int(text.size()));
}

void TextDocument::cmdInsertLineBreak(int line, int col)
{
    macroBegin(QStringLiteral("insert line break"), line, col);
    makeLine(line + 1);
    TextLine* l = lineOf(line);
    const int length = int(l->size());
    if (col < length) {
        cmdInsert(line + 1, 0, l->mid(col));
        cmdRemove(line, col, length - col);
    }
    macroEnd(line + 1, 0);
}

static int firstNonSpace(const QString& s)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!s.at(i).isSpace())
            return int(i);
    }
    return -1;
}

void TextDocument::cmdRemoveLineBreak(int line)
{
    macroBegin(QStringLiteral("remove line break"));
    const int len = int(lineOf(line)->size());
    const QString next = lineOf(line + 1)->text();
    const int firstText = firstNonSpace(next);
    const int p = firstText < 0 ? int(next.size()) : firstText;
    if (lineOf(line)->firstChar() < 0) {
        cmdInsert(line, len, next);
    } else {
        cmdRemove(line + 1, 0, p);
        cmdInsert(line, len, next.trimmed());
    }
    removeLine(line + 1);
    macroEnd(line, len);
}

void TextDocument::removeText(int line1, int col1, int line2, int col2)
{
    macroBegin(QStringLiteral("remove text"), line2, col2);
    if (line2 < line1 || (line2 == line1 && col2 < col1)) {
        std::swap(line1, line2);
        std::swap(col1, col2);
    }
    if (line1 == line2) {
        cmdRemove(line1, col1, col2 - col1);
    } else {
        cmdRemove(line1, col1, int(lineOf(line1)->size()) - col1);
        pushRemoveLines(this, line1 + 1, line2 - line1 - 1);
        cmdRemove(line1 + 1, 0, col2);
        // Join exactly what is left of the two lines: the whitespace outside
        // the range belongs to the text that stays.
        const QString tail = lineOf(line1 + 1)->text();
        cmdInsert(line1, int(lineOf(line1)->size()), tail);
        removeLine(line1 + 1);
    }
    macroEnd(line1, col1);
}

// --- Line-level changes -------------------------------------------------------

// Each of these gets what it needs (a line, room in the array, the texts
// kept for undo) before its first change, and from there on nothing fails:
// what follows the change (context passes, repaint tags, fold visibility,
// the views' row counts) gives up work rather than throw, since the text
// changed already. So a command made of one of them is all or nothing.

void TextDocument::m_insertLine(int i, TextLine* made)
{
    std::unique_ptr<TextLine> line(made ? made : new TextLine);
    line->isFoldingStart = false;
    line->isFoldVisible = true;
    line->isFolded = false;
    line->setFoldingLevel(i > 0 ? lineOf(i - 1)->foldingLevel() : 0);
    d->contents.insert(i, line.get());
    line.release();
    d->linesInserted(i, 1);
    d->newDocGeometry = true;
    // Only now, with its level known, can the folds that hide the new line
    // be opened.
    d->folding->lineInserted(i);
    // Only the new line and whatever its context changes downstream need
    // the context pass; the rows below shift, so they are repainted.
    updateLines(i, i);
    tagLines(i, lastLine());
}

void TextDocument::m_removeLine(int i)
{
    TextLine* line = lineOf(i);
    d->folding->ensureLineVisible(i);
    // A head may head several folds (nested ones starting on one line); the
    // line takes them all with it, each removal lowering its level by one.
    while (line->isFoldingStart && line->foldingLevel() > 0)
        d->folding->removeFold(i);
    d->contents.remove(i);
    d->linesRemoved(i, 1);
    // Only now: the fold steps above repaint, and a scan for the longest
    // line on the way may have chosen this line again.
    if (line == d->longestLine)
        d->longestLine = nullptr;
    delete line;
    d->folding->lineRemoved(i);
    d->newDocGeometry = true;
    if (d->longestLine == nullptr)
        updateMaxLength(nullptr);
    if (i <= lastLine()) {
        updateLines(i, i);
        tagLines(i, lastLine());
    } else {
        // No line below needs a context pass, but the text changed.
        ++d->revision;
        tagLine(lastLine());
    }
}

// --- Runs of lines (the bulk line commands) ---------------------------------

int TextDocument::m_insertLines(int i, const QString& text)
{
    // The new lines keep their texts in one block, as loaded lines do.
    std::vector<TextLine*> lines;
    auto dropLines = qScopeGuard([&] { qDeleteAll(lines); });
    TextLine::makeLines(text, TextLine::Split(), lines);
    const int count = int(lines.size());
    m_placeLines(i, lines.data(), count);
    dropLines.dismiss();
    return count;
}

void TextDocument::reserveLines(int more)
{
    d->contents.reserve(more);
}

void TextDocument::m_placeLines(int i, TextLine* const* lines, int count)
{
    // What m_insertLine gives each line: the level of the line above (for
    // all of them: each new line takes it from the previous new one), no
    // fold of its own, and the visibility lineInserted derives from the line
    // above.
    const TextLine* prev = i > 0 ? lineOf(i - 1) : nullptr;
    const int level = prev ? prev->foldingLevel() : 0;
    const bool visible =
        !prev || (prev->isFoldVisible && !(prev->isFoldingStart && prev->isFolded));
    for (int k = 0; k < count; ++k) {
        TextLine* line = lines[k];
        line->isFoldingStart = false;
        line->isFolded = false;
        line->isFoldVisible = visible;
        line->setFoldingLevel(level);
    }
    d->contents.insert(i, lines, count);
    d->linesInserted(i, count);
    d->newDocGeometry = true;
    // Line by line, the first new line's lineInserted opens the folds that
    // hide it; for the later ones, the same walk up from the same lines
    // opens nothing more. When it opens nothing, every new line is shown, as
    // set above; when it does, its visibility pass covers them all.
    d->folding->lineInserted(i);
    updateLines(i, i + count - 1);
    tagLines(i, lastLine());
}

void TextDocument::m_removeLines(int i, int count, bool fromBottom, QString* texts)
{
    // The texts are kept in one buffer: one allocation instead of one a line.
    QString kept = texts ? d->joinLines(i, count) : QString();
    std::vector<TextLine*> gone(size_t(qMax(count, 0)));
    m_takeLines(i, count, gone.data(), fromBottom);
    for (TextLine* l : gone)
        delete l;
    if (texts)
        *texts = std::move(kept);
}

void TextDocument::m_takeLines(int i, int count, TextLine** out, bool fromBottom)
{
    const int oldLast = lastLine();
    bool plain = true; // no line of the run is hidden or heads a fold
    for (int k = 0; k < count; ++k) {
        const TextLine* l = d->contents.at(i + k);
        if (l->isFoldingStart || !l->isFoldVisible)
            plain = false;
    }
    if (plain) {
        // For a shown line that heads no fold, m_removeLine's fold steps do
        // nothing but look at the line that moves up into its place; that is
        // the next line of the run (no fold head either) except after the
        // last removal.
        d->contents.remove(i, count, out);
        d->linesRemoved(i, count);
        d->folding->lineRemoved(i);
    } else {
        // Folds are involved: the fold steps of m_removeLine, line by line
        // in the same order; only the context pass and repaint tags wait.
        for (int k = 0; k < count; ++k) {
            const int j = fromBottom ? i + count - 1 - k : i;
            TextLine* line = lineOf(j);
            d->folding->ensureLineVisible(j);
            while (line->isFoldingStart && line->foldingLevel() > 0)
                d->folding->removeFold(j);
            out[fromBottom ? j - i : k] = d->contents.remove(j);
            d->linesRemoved(j, 1);
            d->folding->lineRemoved(j);
        }
    }
    for (int k = 0; k < count; ++k) {
        if (out[k] == d->longestLine)
            d->longestLine = nullptr;
    }
    d->newDocGeometry = true;
    if (d->longestLine == nullptr)
        updateMaxLength(nullptr);
    // The rows the removals line by line would tag: from the run down to the
    // old second-to-last line, and the new last line when the run ended the
    // document.
    if (i <= lastLine()) {
        updateLines(i, i);
        tagLines(i, qMax(i, oldLast - 1));
    } else {
        ++d->revision; // as in m_removeLine
        tagLines(lastLine(), qMax(lastLine(), oldLast - 1));
    }
}

// --- Whole document ----------------------------------------------------------

void TextDocument::clear()
{
    tagAll();
    d->undoStack->clear();
    d->longestLine = nullptr;
    d->deleteAllLines();
    d->owed.clear();
    d->paintsWait = false;
    d->batch.clear();
    d->colourCut.clear();
    d->terminator = QStringLiteral("\n");
    d->endsWithTerminator = false;
    m_insertLine(0);
    d->longestLine = nullptr;
    updateLine(0);
    for (DocumentView* v : std::as_const(d->views))
        v->setCursorPosition(0, 0, false);
    // As a load (see loadText).
    for (DocumentView* v : std::as_const(d->views))
        v->textReplaced();
    documentChanged(false);
}

bool TextDocument::load(QTextStream& s)
{
    // A stream on a device that cannot be read leaves the document as it was.
    if (s.device() && !s.device()->isReadable())
        return false;
    QString text = s.readAll();
    if (s.device() && s.status() != QTextStream::Ok && s.status() != QTextStream::ReadPastEnd)
        return false;
    loadText(std::move(text));
    return true;
}

namespace
{
// How long after a load idle time starts: about a frame.
constexpr int kFirstIdleDelayMs = 20;
} // namespace

void TextDocument::loadText(QString text)
{
    // The lines are made before the old ones go: when they cannot get
    // their memory (std::bad_alloc) the document stays as it was.
    // The lines keep their texts in one block, a byte a character where
    // they can (see TextLine), so `text` goes once they are made; only a
    // long line may keep a slice of it.
    const qsizetype n = text.size();
    const char16_t* base = reinterpret_cast<const char16_t*>(text.constData());

    // The terminator style is the first terminator's; a line that ends in
    // a different one keeps all its characters but is saved in this style.
    const qsizetype firstLf = QStringView(text).indexOf(u'\n');
    const bool crlf = firstLf > 0 && base[firstLf - 1] == u'\r';

    std::vector<TextLine*> lines;
    auto dropLines = qScopeGuard([&] { qDeleteAll(lines); });
    // A carriage return is part of the terminator only before a line feed
    // (a lone one at the end of the text is a character like any other).
    // Text that ends with a terminator has no empty line after it; the
    // terminator is remembered instead.
    TextLine::makeLines(text, TextLine::Split{true, true}, lines);

    // The new lines take the old ones' place in steps that need no memory:
    // the document holds its old text or the new one whole. (Emptying it
    // first would need a line of its own, and its memory.)
    // The views start at the top: placed there while the old text is in
    // (its top is where the new one's is), so that placing them measures
    // nothing of the new text. Where that cannot get its memory they stay,
    // and the caret is kept within the new text when drawn.
    tryOrGiveUp([&] {
        for (DocumentView* v : std::as_const(d->views))
            v->setCursorPosition(0, 0, false);
    });
    tagAll();
    d->longestLine = nullptr;
    d->deleteAllLines();
    d->contents.assign(std::move(lines));
    dropLines.dismiss();
    // Text an input method was composing went with the old text: left, it
    // would be typed at the top of the new one when the composing ends. It
    // is dropped now, not typed before the load: typed, it would be lost
    // with the old text all the same, and a load refused for memory would
    // leave the old text changed; refused, the load leaves it composing.
    for (DocumentView* v : std::as_const(d->views))
        v->textReplaced();
    d->batch.clear();
    d->colourCut.clear();
    d->terminator = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    d->endsWithTerminator = n > 0 && base[n - 1] == u'\n';
    // The context pass waits for whoever first needs a line's context (the
    // first paint runs it over the lines it shows) and for idle time: a
    // large file shows at once, coloured right, and the rest follows. Idle
    // time starts a frame later, so that the first paint, asked for now,
    // comes before a slice of it: a small file would otherwise wait for a
    // slice as long as its whole loading.
    ++d->revision;
    d->owed.clear();
    d->owed.add(0, lastLine());
    d->paintsWait = false; // the first paint runs the passes above what it shows
    tagAll();
    setReadOnly(false);
    const bool wasModified = d->modified;
    d->modified = false;
    d->idleWork->cancel(); // what it was for went with the old text
    // What follows is told the text is new: the history of the old one
    // goes, the views start at its top. It is given up where it cannot get
    // its memory; the views lay out and draw afresh at their next update.
    tryOrGiveUp([&] {
        d->undoStack->clear();
        if (wasModified) {
            for (DocumentView* v : std::as_const(d->views))
                v->notifyChange(Modification);
        }
        documentChanged(false);
        updateMaxLength(nullptr);
        for (int i = 0; i <= lastLine(); ++i) {
            if (lineOf(i)->size() > TextLine::kNarrowMax)
                measureLongLine(i);
        }
        scheduleIdleWork(kFirstIdleDelayMs);
    });
}

bool TextDocument::save(QTextStream& s)
{
    if (d->readonly)
        return false;
    if (s.device() && !s.device()->isWritable())
        return false;
    const int last = lastLine();
    for (int i = 0; i <= last; ++i) {
        if (i > 0)
            s << d->terminator;
        const TextLine* line = lineOf(i);
        if (line->isNarrow())
            s << QLatin1StringView(line->narrowData(), line->size());
        else
            s << QStringView(line->wideData(), line->size());
    }
    if (d->endsWithTerminator)
        s << d->terminator;
    s.flush();
    // A failed write is not a save: the document stays modified.
    if (s.status() != QTextStream::Ok)
        return false;
    markSaved();
    return true;
}

void TextDocument::markSaved()
{
    // Moving the clean mark announces the change itself; a flag set by hand
    // (setModified) is cleared here.
    d->undoStack->setClean();
    if (d->modified)
        documentChanged(false);
}

QString TextDocument::text() const
{
    return d->joinLines(0, lastLine() + 1);
}

void TextDocument::append(const QString& s)
{
    if (d->readonly)
        return;
    insert(s, lastLine(), int(lineOf(lastLine())->size()));
}

QString TextDocument::lineTerminator() const
{
    return d->terminator;
}

void TextDocument::setLineTerminator(const QString& terminator)
{
    d->terminator = terminator;
}

bool TextDocument::endsWithTerminator() const
{
    return d->endsWithTerminator;
}

void TextDocument::setEndsWithTerminator(bool on)
{
    d->endsWithTerminator = on;
}

// --- Repaint bookkeeping -----------------------------------------------------

void TextDocument::tagLine(int i)
{
    d->updateRegion.expand(i, -1);
}

void TextDocument::tagLines(int a, int b)
{
    d->updateRegion.expand(a, b);
}

void TextDocument::tagAll()
{
    d->updateRegion.expand(0, qMax(0, lastLine()));
}

void TextDocument::updateViews()
{
    refreshMaxLength();
    for (DocumentView* v : std::as_const(d->views)) {
        for (const LineRegion& r : d->updateRegion)
            v->setUpdateRegion(r);
        v->updateView(d->newDocGeometry);
    }
    d->newDocGeometry = false;
    d->updateRegion.clear();
}

void TextDocument::tabStopUnits(int* tabWidth, int* charWidth) const
{
    if (d->views.isEmpty()) {
        *tabWidth = *charWidth = 1;
        return;
    }
    // Pixels divided by what the two widths have in common: a tab as wide
    // as a whole number of characters or not, the blocks count exactly.
    const int w = d->wideCharWidth;
    const int tabs = qMax(1, d->views.constFirst()->tabsWidth());
    const int unit = std::gcd(w, tabs);
    *tabWidth = tabs / unit;
    *charWidth = w / unit;
}

qint64 TextDocument::lineWidth(TextLine* line) const
{
    const int w = d->wideCharWidth;
    if (d->views.isEmpty())
        return qint64(line->cellsIn(0, line->size())) * w;
    const int tabs = qMax(1, d->views.constFirst()->tabsWidth());
    // From tab to tab, from the line's last block of tab stops: on a line
    // of megabytes looking at every character would be most of a
    // keystroke's cost.
    int tabUnits = 1, charUnits = 1;
    tabStopUnits(&tabUnits, &charUnits);
    qint64 cells = 0;
    int count = 0;
    qsizetype pos = line->tabStopBlock(line->size(), 0, tabUnits, &cells, &count, charUnits);
    qint64 x = cells * (w / charUnits);
    for (;;) {
        const qsizetype t = line->tabIn(pos, line->size());
        if (t < 0)
            return x + qint64(line->cellsIn(pos, line->size())) * w;
        x += qint64(line->cellsIn(pos, t)) * w;
        x += tabs - x % tabs;
        pos = t + 1;
    }
}

void TextDocument::updateMaxLength(TextLine* line)
{
    if (d->longestLine && line) {
        qint64 w = -1;
        // The tab stops of a long line that cannot get their memory:
        // this runs after a change that stays made, so the scan below,
        // when the width is next needed, measures it instead.
        tryOrGiveUp([&] { w = lineWidth(line); });
        if (w > maxLength) {
            d->newDocGeometry = true;
            d->longestLine = line;
            maxLength = w;
            return;
        }
        // The longest line as wide as before (a context pass over it, an
        // edit that kept its width) leaves the longest as it is.
        if (w >= 0 && (line != d->longestLine || w == maxLength))
            return;
    } else if (line && d->widthStale) {
        return; // the pending scan covers this line too
    }
    // The longest line may have shrunk or gone. Scanning all lines here would
    // cost a full pass per changed line (a select-all delete would scan once
    // per removed longest line); the scan runs once, when the width is next
    // needed.
    d->newDocGeometry = true;
    d->longestLine = nullptr;
    d->widthStale = true;
}

void TextDocument::refreshMaxLength()
{
    if (!d->widthStale)
        return;
    d->widthStale = false;
    maxLength = -1;
    const int last = lastLine();
    for (int i = 0; i <= last; ++i) {
        TextLine* l = lineOf(i);
        const qint64 w = lineWidth(l);
        if (w > maxLength) {
            maxLength = w;
            d->longestLine = l;
        }
    }
}

qint64 TextDocument::documentWidth() const
{
    const_cast<TextDocument*>(this)->refreshMaxLength();
    return maxLength;
}

void TextDocument::updateFontData()
{
    ++d->widthSerial;
    ++d->faceSerial;
    d->wideCharWidth = d->m ? qMax(1, d->m->width(3, QChar(u'W'))) : 1;
    for (DocumentView* v : std::as_const(d->views))
        v->updateFontData();
    d->longestLine = nullptr;
    if (d->contents.count() > 0)
        updateMaxLength(nullptr);
    for (DocumentView* v : std::as_const(d->views))
        v->resizeBuffer();
    if (d->contents.count() > 0) {
        tagAll();
        updateViews();
    }
}

quint64 TextDocument::widthSerial() const
{
    return d->widthSerial;
}

quint64 TextDocument::faceSerial() const
{
    return d->faceSerial;
}

quint64 TextDocument::revision() const
{
    return d->revision;
}

void TextDocument::documentChanged(bool modified)
{
    // Every executed, undone or redone command and every clear ends here.
    ++d->revision;
    for (DocumentView* v : std::as_const(d->views))
        v->notifyChange(Modification);
    if (d->modified != modified) {
        d->modified = modified;
        for (DocumentView* v : std::as_const(d->views))
            v->notifyChange(Modification);
    }
    updateViews();
}

void TextDocument::macroExecuted()
{
    // The views drop the rows they kept of the changed lines before the
    // caret is placed and brought into view on them. The change is made
    // whatever happens here: views that cannot get their memory catch up
    // at the next repaint, and the modified flag below follows it anyway.
    tryOrGiveUp([&] {
        updateViews();
        if (d->view) {
            if (d->macroCursorLine != -1 && d->macroCursorColumn != -1)
                d->view->setCursorPosition(d->macroCursorLine, d->macroCursorColumn, false);
            d->view->notifyChange(UndoRedo);
        }
    });
    d->macroCursorLine = -1;
    d->macroCursorColumn = -1;
    documentChanged(!d->undoStack->isClean());
}

} // namespace xqwidgets
