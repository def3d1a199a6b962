// The text view's row layout: which rows each line takes with word wrap,
// the rows on screen, the caret's row and scrolling by rows.

#include "xqwidgets/xqeditor/textview.h"

#include "xqwidgets/debuglog.h"
#include "xqwidgets/xqeditor/editorcursor.h"
#include "xqwidgets/xqeditor/editormargins.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview_p.h"

#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <new>

namespace xqwidgets
{

void WrappedLinesCache::setWidth(int w)
{
    if (w != width)
        lines.clear();
    width = w;
}

void WrappedLinesCache::setTabs(int t)
{
    if (t != tabs)
        lines.clear();
    tabs = t;
}

void WrappedLinesCache::setWrapMode(bool w, TextDocument::wrapMode mode)
{
    if (w != wrap || mode != wrapMode)
        lines.clear();
    wrap = w;
    wrapMode = mode;
}
// --- Layout ---------------------------------------------------------------------

void TextView::updateLinesList()
{
    d->visibleLines.clear();
    const int W = width();
    const int H = height();
    const int h = d->fontHeight;
    TextDocument* doc = d->doc;
    const int last = doc->lastLine();
    const int first = d->yPos / h;
    d->firstKey = first;
    const bool wrap = doc->getWrap();
    d->wrappedLinesCache.setWidth(W);
    d->wrappedLinesCache.setTabs(d->tabsWidth);
    d->wrappedLinesCache.setWrapMode(wrap, doc->getWrapMode());

    int y = 0;
    for (int line = first; y < H && line <= last; ++line) {
        const TextLine* t = doc->lineOf(line);
        if (!t->isFoldVisible)
            continue;
        const int len = int(t->size());
        if (len == 0) {
            d->visibleLines.push_back({line, 0, 1, 0});
            y += h;
            continue;
        }
        if (!wrap) {
            // The whole line is one row.
            d->visibleLines.push_back({line, 0, len, 0});
            y += h;
            continue;
        }
        const int xShift = d->continuationShift(line);

        const bool cacheable = len <= CachedLineLength;
        // The top line's rows above the view are not laid out on screen.
        const int skip = line == first ? d->topSkip : 0;
        if (cacheable) {
            const QList<int>& ends = d->shortWrapEnds(line);
            const int rows = int(ends.size());
            d->correctRowCount(line, rows);
            if (line == first && skip >= rows)
                d->topSkip = rows - 1;
            for (int row = qMin(skip, rows - 1); row < rows; ++row) {
                const int start = row == 0 ? 0 : ends.at(row - 1);
                d->visibleLines.push_back({line, start, ends.at(row), row == 0 ? 0 : xShift});
                y += h;
            }
            continue;
        }
        // A line far longer than the screen is wrapped only as far as the
        // rows shown need; its rows are kept until the text changes. A skip
        // left from a longer text or a narrower view shows the last row.
        int row = skip;
        if (row > 0) {
            const int rows = int(d->wrapEnds(line, row + 1).size());
            if (row >= rows) {
                row = qMax(0, rows - 1);
                if (line == first)
                    d->topSkip = row;
            }
        }
        for (; y < 2 * H; ++row) {
            const QList<int>& ends = d->wrapEnds(line, row + 1);
            if (row >= ends.size())
                break;
            const int start = row == 0 ? 0 : ends.at(row - 1);
            d->visibleLines.push_back({line, start, ends.at(row), row == 0 ? 0 : xShift});
            y += h;
        }
        d->correctRowCount(line, d->estimateRows(line));
    }
}

void TextView::Private::correctRowCount(int line, int rows)
{
    Private* const d = this;
    if (d->rowCountsStale || d->rowCounts.lineCount() != d->doc->lastLine() + 1 ||
        d->rowCounts.extra(line) == rows - 1 || d->rowCountsKey != layoutKey())
        return;
    d->rowCounts.setExtra(line, rows - 1);
    d->geometryChanged = true;
}

int TextView::Private::continuationShift(int line)
{
    // Continuation rows are indented like the line, unless that leaves less
    // than 100 px or a quarter of the view.
    const TextLine* t = doc->lineOf(line);
    const int W = q->width();
    const int len = int(t->size());
    int spaces = 0;
    while (spaces < len && t->at(spaces).isSpace())
        ++spaces;
    // As the blanks are drawn, whatever is written after them.
    const qint64 indent = doc->textWidth(line, 0, spaces, spaces);
    return (W - indent < 100 || W - indent < W / 4) ? 16 : int(indent);
}

const QList<int>& TextView::Private::shortWrapEnds(int line)
{
    Private* const d = this;
    TextDocument* doc = d->doc;
    const TextLine* t = doc->lineOf(line);
    auto& cache = d->wrappedLinesCache.lines;
    const TextLine::Chars chars(*t);
    const auto it = cache.find(chars.rawString());
    if (it != cache.end())
        return it->second;
    if (cache.size() > size_t(CacheLimit))
        cache.clear();
    const int W = q->width();
    const int len = int(t->size());
    const int xShift = continuationShift(line);
    QList<int> ends;
    int start = 0;
    int end = doc->nextWrapPos(line, W - 8, 0);
    while (start < len) {
        ends.append(end);
        start = end;
        if (start < len)
            end = qMax(start + 1, doc->nextWrapPos(line, W - xShift - 8, start));
    }
    if (ends.isEmpty())
        ends.append(1);
    return cache.emplace(t->text(), ends).first->second;
}

const QList<int>& TextView::Private::wrapEnds(int line, int rows, int column)
{
    Private* const d = this;
    TextDocument* doc = d->doc;
    const int W = q->width();
    syncLongLine(line);
    QList<int>& ends = d->longLineEnds;
    QList<int>& reach = d->longLineReach;
    const int len = int(doc->lineOf(line)->size());
    // A row's end and its reach go in together: lists out of step, when
    // the second cannot get its memory, would be read past the shorter.
    const auto add = [&](int end, int seen) {
        ends.append(end);
        try {
            reach.append(seen);
        } catch (const std::bad_alloc&) {
            ends.removeLast();
            throw;
        }
    };
    int looked = 0;
    if (ends.isEmpty() && len > 0) {
        const int end = doc->nextWrapPos(line, W - 8, 0, &looked);
        add(end, looked);
    }
    if (!ends.isEmpty()) {
        const int xShift = d->longLineShift;
        while ((rows < 0 || ends.size() < rows) && ends.last() < len &&
               (column < 0 || ends.last() <= column)) {
            const int next =
                qMax(doc->nextWrapPos(line, W - xShift - 8, ends.last(), &looked), ends.last() + 1);
            add(next, qMax(looked, next));
        }
    }
    return ends;
}

void TextView::Private::syncLongLine(int line)
{
    Private* const d = this;
    TextLine* t = doc->lineOf(line);
    const bool sameLayout =
        d->longLine == t && d->longLineWidth == q->width() && d->longLineTabs == d->tabsWidth &&
        d->longLineMode == doc->getWrapMode() && d->longLineAdvance == uniformAdvance();
    const qsizetype from = sameLayout ? t->editedFrom(d->longLineStamp) : 0;
    if (from < 0)
        return;
    d->longLineStamp = t->editStamp();
    // Continuation rows are indented like the line: an edit of its indent
    // moves them all.
    const int shift = continuationShift(line);
    if (from == 0 || shift != d->longLineShift) {
        d->longLine = t;
        d->longLineWidth = q->width();
        d->longLineTabs = d->tabsWidth;
        d->longLineMode = doc->getWrapMode();
        d->longLineAdvance = uniformAdvance();
        d->longLineShift = shift;
        d->longLineEnds.clear();
        d->longLineReach.clear();
        return;
    }
    // The rows before the first that looked at an edited column stay. A
    // row looks at no more characters than its width has pixels (a tab
    // takes one at least), so the rows that end more than that many
    // columns before the edit stay without a look.
    const QList<int>& ends = d->longLineEnds;
    const qsizetype near = from - qMax(q->width(), 64) - 1;
    qsizetype rows = std::lower_bound(ends.begin(), ends.end(), near) - ends.begin();
    while (rows < ends.size() && d->longLineReach.at(rows) < from)
        ++rows;
    d->longLineEnds.resize(rows);
    d->longLineReach.resize(rows);
}

int TextView::Private::uniformAdvance() const
{
    const int w0 = manager->fontData(0).width;
    for (int type = 1; type < 4; ++type) {
        if (manager->fontData(type).width != w0)
            return -1;
    }
    return w0 > 0 ? w0 : -1;
}

int TextView::Private::rowsOf(int line)
{
    Private* const d = this;
    const TextLine* t = d->doc->lineOf(line);
    if (!d->doc->getWrap() || !t->isFoldVisible || t->isEmpty())
        return 1;
    if (t->size() > CachedLineLength)
        return qMax(1, int(wrapEnds(line, -1).size()));
    return qMax(1, int(shortWrapEnds(line).size()));
}

bool TextView::Private::hasRow(int line, int row)
{
    Private* const d = this;
    const TextLine* t = d->doc->lineOf(line);
    if (row <= 0)
        return row == 0;
    if (!d->doc->getWrap() || !t->isFoldVisible || t->isEmpty())
        return false;
    if (t->size() > CachedLineLength)
        return wrapEnds(line, row + 1).size() > row;
    return shortWrapEnds(line).size() > row;
}

std::array<int, 6> TextView::Private::layoutKey() const
{
    return {q->width(),        tabsWidth, fontHeight, spaceWidth, doc->getWrap() ? 1 : 0,
            doc->getWrapMode()};
}

int TextView::Private::estimateRows(int line)
{
    Private* const d = this;
    TextLine* t = d->doc->lineOf(line);
    if (!d->doc->getWrap() || t->isEmpty())
        return 1;
    const int len = int(t->size());
    if (len > CachedLineLength) {
        // The rows made so far, or the first few made here, and the rest at
        // their rate: measuring all of a line of megabytes, or even walking
        // its tabs, would cost every layout far more than a screen's worth.
        QList<int> sample;
        const QList<int>* ends = &sample;
        // Counting another long line leaves the kept rows alone.
        if (d->longLine == t)
            syncLongLine(line);
        if (d->longLine == t && !d->longLineEnds.isEmpty()) {
            ends = &d->longLineEnds;
        } else {
            const int W = q->width();
            const int xShift = continuationShift(line);
            sample.append(d->doc->nextWrapPos(line, W - 8, 0));
            while (sample.size() < 64 && sample.last() < len)
                sample.append(qMax(sample.last() + 1,
                                   d->doc->nextWrapPos(line, W - xShift - 8, sample.last())));
        }
        const int done = ends->last();
        if (done >= len)
            return int(ends->size());
        return int(ends->size() + (qint64(len - done) * ends->size() + done - 1) / done);
    }
    const int room = qMax(30, q->width() - 8);
    // The estimate of the line's width never falls short of it: a line it
    // fits into one row takes one row.
    if (d->doc->lineWidth(t) <= room)
        return 1;
    return qMax(1, int(shortWrapEnds(line).size()));
}

void TextView::Private::syncRowCounts()
{
    Private* const d = this;
    const std::array<int, 6> key = layoutKey();
    const int lines = d->doc->lastLine() + 1;
    if (key != d->rowCountsKey || d->rowCounts.lineCount() != lines)
        d->rowCountsStale = true;
    if (d->rowCountsStale) {
        d->rowCountsKey = key;
        d->rowCountsStale = false;
        d->rowCounts.reset(lines);
        d->recountFrom = -1;
        d->recount->cancel();
        if (d->doc->getWrap() && lines <= kRecountAtOnce) {
            for (int i = 0; i < lines; ++i)
                d->rowCounts.setExtra(i, estimateRows(i) - 1);
        } else if (d->doc->getWrap()) {
            recountInSlices(0);
        }
    } else if (d->doc->getWrap()) {
        auto recount = [&](int a, int b) {
            for (int i = qMax(0, a); i <= b && i < lines; ++i)
                d->rowCounts.setExtra(i, estimateRows(i) - 1);
        };
        for (const auto& [a, b] : d->touched)
            recount(a, b);
        // An insertion or removal tags every line below it for repainting;
        // only a bounded region is text that changed.
        const LineRegion& c = d->changed;
        if (!c.isEmpty() && (d->touched.empty() || c.end - c.start < 4096)) {
            if (c.end - c.start < kRecountAtOnce) {
                recount(c.start, c.end);
            } else {
                // A restyle of a big text (new fonts) changes every line:
                // at once it held the window for tens of milliseconds.
                recountInSlices(d->recountFrom < 0 ? c.start : qMin(d->recountFrom, c.start));
            }
        }
    }
    d->touched.clear();
    d->changed.clear();
}

void TextView::Private::recountInSlices(int from)
{
    Private* const d = this;
    const int lines = d->doc->lastLine() + 1;
    const int first = qBound(0, d->yPos / d->fontHeight, lines - 1);
    const int shown = q->height() / qMax(1, d->fontHeight) + 1;
    for (int i = qMax(0, first - kRecountAround); i < qMin(lines, first + shown + kRecountAround);
         ++i)
        d->rowCounts.setExtra(i, estimateRows(i) - 1);
    d->recountFrom = from;
    // When the scheduler's timer cannot be started the slices wait for its
    // next turn; the counts made so far serve meanwhile.
    d->recount->schedule();
}

bool TextView::rowsCounted() const
{
    return d->recountFrom < 0 && !d->rowCountsStale && d->rowCountsKey == d->layoutKey() &&
           d->rowCounts.lineCount() == d->doc->lastLine() + 1;
}

bool TextView::Private::recountSlice(const SliceBudget& budget)
{
    Private* const d = this;
    const int lines = d->doc->lastLine() + 1;
    if (d->recountFrom < 0 || !d->doc->getWrap() || d->rowCountsStale ||
        d->rowCountsKey != layoutKey() || d->rowCounts.lineCount() != lines) {
        // Done, or the counts are made afresh anyway at the next sync.
        d->recountFrom = -1;
        return false;
    }
    // A slice counts a chunk at least, however slow the clock.
    for (bool first = true; d->recountFrom < lines && (first || !budget.spent()); first = false) {
        const int end = qMin(lines, d->recountFrom + 512);
        for (int i = d->recountFrom; i < end; ++i)
            d->rowCounts.setExtra(i, estimateRows(i) - 1);
        d->recountFrom = end;
    }
    if (d->recountFrom >= lines)
        d->recountFrom = -1;
    // The scroll bar takes the counts made so far; the text on screen, laid
    // out from its top line, does not move.
    d->geometryChanged = true;
    q->updateView(false);
    return d->recountFrom >= 0;
}

int TextView::Private::topRow()
{
    Private* const d = this;
    syncRowCounts();
    const int line = qMin(d->yPos / d->fontHeight, d->doc->lastLine());
    return d->rowCounts.rowsBefore(line) + d->topSkip;
}

int TextView::Private::caretRow()
{
    Private* const d = this;
    const int line = d->cursor->line();
    const int col = d->cursor->column();
    const TextLine* t = d->doc->lineOf(line);
    if (!d->doc->getWrap() || t->isEmpty())
        return 0;
    // The row is the first whose end lies past the caret; the last row also
    // takes the columns beyond the line's end. Rows of a long line are made
    // only as far as the caret's column.
    const QList<int>& ends =
        t->size() > CachedLineLength ? wrapEnds(line, -1, col) : shortWrapEnds(line);
    const auto past = std::upper_bound(ends.begin(), ends.end(), col);
    return qMax(0, int(qMin(past - ends.begin(), ends.size() - 1)));
}

const VisibleLine* TextView::visibleLine(int key) const
{
    return d->rowAt(key);
}

int TextView::firstVisibleKey() const
{
    return d->firstKey;
}

int TextView::visibleRowCount() const
{
    return int(d->visibleLines.size());
}

int TextView::lineNumber(int contentY)
{
    const int key = contentY / d->fontHeight;
    if (const VisibleLine* row = d->rowAt(key))
        return row->line;
    const int lastKey = d->firstKey + int(d->visibleLines.size()) - 1;
    if (!d->visibleLines.empty() && key <= lastKey && key <= d->doc->lastLine()) {
        qCDebug(lcEditor, "visibleLines dosn't contain line %d", key);
        return key;
    }
    return d->doc->lastLine();
}

QPoint TextView::screenPosToDoc(qint64 x, int y)
{
    const int key = y / d->fontHeight;
    if (key < 0 || y < 0)
        return QPoint(0, 0);
    TextDocument* doc = d->doc;
    if (const VisibleLine* row = d->rowAt(key)) {
        // Within the row, as painting lays it out: tab stops count from the
        // row's start.
        const int col = doc->textLength(row->line, row->startPos, qMax<qint64>(1, x - row->xShift),
                                        row->endPos);
        return QPoint(col, row->line);
    }
    if (d->visibleLines.empty()) {
        const int line = doc->lastLine();
        return QPoint(doc->textLength(line), line);
    }
    // The nearest row: above the rows only the first can be nearest, below
    // them only the last.
    const VisibleLine& row = key < d->firstKey ? d->visibleLines.front() : d->visibleLines.back();
    int line = row.line;
    const TextLine* t = doc->lineOf(line);
    if (t->isFoldingStart && t->isFolded) {
        while (line < doc->lastLine() && !doc->lineOf(line + 1)->isFoldVisible)
            ++line;
    }
    return QPoint(doc->textLength(line), line);
}

QPoint TextView::screenPosToDoc(const QPoint& p)
{
    return screenPosToDoc(p.x(), p.y());
}

QPoint TextView::docPosToScreen(int column, int line)
{
    int y = 0;
    const qint64 x = d->contentX(column, line, &y);
    return QPoint(int(std::clamp<qint64>(x, INT_MIN, INT_MAX)), y);
}

QPoint TextView::docPosToScreen(const QPoint& p)
{
    return docPosToScreen(p.x(), p.y());
}

qint64 TextView::Private::contentX(int column, int line, int* y)
{
    const int h = fontHeight;
    if (line < 0) {
        *y = line * h;
        return 0;
    }
    line = qMin(line, doc->lastLine());
    while (line > 0 && !doc->lineOf(line)->isFoldVisible)
        --line;
    int extra = 0;
    int prev = -1;
    const int len = doc->textLength(line);
    for (size_t i = 0; i < visibleLines.size(); ++i) {
        const VisibleLine& row = visibleLines[i];
        if (row.line > line)
            break;
        if (row.line == prev)
            extra += h;
        prev = row.line;
        // The line's last row also takes the columns beyond its end.
        if (row.line == line && row.startPos <= column &&
            (column < row.endPos || row.endPos >= len)) {
            *y = (firstKey + int(i)) * h;
            return doc->textWidth(line, row.startPos, column, row.endPos) + row.xShift;
        }
    }
    *y = line * h + extra;
    return doc->textWidth(line, column);
}

// --- Caret and scrolling ----------------------------------------------------------

void TextView::setCursorPositionInternal(int line, int col, bool select)
{
    if (!select) {
        if (!d->endDrag) {
            if (hasSelection())
                clearSelection();
            d->selectionStart = d->selectionEnd = QPoint(0, 0);
        }
    } else {
        if (selected.right() <= selected.left() && selected.bottom() <= selected.top())
            d->selectionStart = QPoint(d->cursor->column(), d->cursor->line());
        d->selectionEnd = QPoint(col, line);
        setSelection(d->selectionStart, d->selectionEnd);
    }
}

void TextView::setCursorPosition(int line, int col, bool select)
{
    col = d->doc->characterColumn(line, col, false);
    setCursorPositionInternal(line, col, select);
    d->cursor->setWantedColumn(col);
    d->cursor->set(line, col, true);
    notifyChange(TextEditor::CursorPosition);
}

void TextView::ensureCursorVisible()
{
    TextDocument* doc = d->doc;
    EditorCursor* c = d->cursor;
    if (c->line() != d->cursorLine) {
        if (d->cursorLine <= doc->lastLine() && d->manager->fRemoveSpaces)
            doc->removeTrailingSpaces(d->cursorLine);
    }
    d->cursorLine = c->line();
    c->setEnabled(false);
    // Shown again however this ends: the rows of a long wrapped line up to
    // the caret may not get their memory.
    try {
        scrollToCaret();
    } catch (const std::bad_alloc&) {
        c->setEnabled(true);
        throw;
    }
    c->setEnabled(true);
}

void TextView::scrollToCaret()
{
    const qint64 oldX = d->xPos;
    const int oldY = d->yPos;
    const int oldSkip = d->topSkip;
    bringCaretRowIntoView();
    d->scrollToCaretX();
    d->noteEarlyCaret(oldX);
    // The scroll bars change only when the view scrolled; setting them up
    // again on every caret move would relay out the frame.
    updateView(d->xPos != oldX || d->yPos != oldY || d->topSkip != oldSkip);
}

void TextView::Private::scrollToCaretX()
{
    if (doc->getWrap()) {
        xPos = 0;
        return;
    }
    int y = 0;
    const qint64 x = contentX(cursor->column(), cursor->line(), &y);
    const int s = spaceWidth;
    const qint64 left = qMax<qint64>(x - s, 0);
    if (left < xPos) {
        const qint64 dx = xPos - left;
        xPos = left;
        q->scrollX(dx);
    } else if (x + s > q->width() + xPos) {
        const qint64 dx = (x + s - xPos) - q->width();
        xPos = x - q->width() + s;
        q->scrollX(-dx);
    }
}

namespace
{

int colouredTo(const TextLine* t)
{
    return t->isHighlighted() ? int(t->size()) : t->highlightedTo();
}

} // namespace

void TextView::Private::noteEarlyCaret(qint64 xBefore)
{
    earlyCaret.line = -1;
    const int line = cursor->line();
    const int column = cursor->column();
    if (doc->getWrap() || doc->widthsFinal(line, column))
        return;
    earlyCaret = {line, column, xBefore, xPos, colouredTo(doc->lineOf(line))};
}

bool TextView::Private::earlyCaretMoved() const
{
    const EarlyCaret& e = earlyCaret;
    return e.line >= 0 && e.line <= doc->lastLine() &&
           colouredTo(doc->lineOf(e.line)) != e.coloured;
}

bool TextView::Private::placeEarlyCaretAgain()
{
    if (earlyCaret.line < 0)
        return false;
    const EarlyCaret e = earlyCaret;
    if (doc->getWrap() || e.line > doc->lastLine() || cursor->line() != e.line ||
        cursor->column() != e.column || xPos != e.xAfter) {
        earlyCaret.line = -1;
        return false;
    }
    if (!earlyCaretMoved())
        return false;
    const qint64 old = xPos;
    xPos = e.xBefore;
    scrollToCaretX();
    noteEarlyCaret(e.xBefore);
    return xPos != old;
}

void TextView::bringCaretRowIntoView()
{
    // Counted in rows, so that wrapped lines and closed folds count as
    // they show; the row below the caret stays in view when the view holds
    // two rows.
    TextDocument* doc = d->doc;
    const int h = d->fontHeight;
    const int fit = qMax(1, height() / h);
    const int lowest = qMax(0, fit - 2);
    int line = qBound(0, d->cursor->line(), doc->lastLine());
    const int col = d->cursor->column();
    // A caret inside a closed fold shows on the fold's head.
    bool hidden = false;
    while (line > 0 && !doc->lineOf(line)->isFoldVisible) {
        --line;
        hidden = true;
    }
    updateLinesList();
    const int len = doc->textLength(line);
    for (size_t i = 0; i < d->visibleLines.size(); ++i) {
        const VisibleLine& r = d->visibleLines[i];
        if (r.line != line ||
            !(hidden || (r.startPos <= col && (col < r.endPos || r.endPos >= len))))
            continue;
        if (int(i) > lowest)
            moveTop(int(i) - lowest);
        return;
    }
    const int row = hidden ? 0 : d->caretRow();
    const int top = d->yPos / h;
    const bool above = line < top || (line == top && row < d->topSkip);
    d->yPos = line * h;
    d->topSkip = row;
    if (!above)
        moveTop(-lowest);
}

void TextView::moveTop(int n)
{
    const int h = d->fontHeight;
    TextDocument* doc = d->doc;
    const int last = doc->lastLine();
    int line = qMin(d->yPos / h, last);
    int skip = d->topSkip;
    for (; n > 0; --n) {
        if (d->hasRow(line, skip + 1)) {
            ++skip;
            continue;
        }
        int next = line + 1;
        while (next <= last && !doc->lineOf(next)->isFoldVisible)
            ++next;
        if (next > last)
            break;
        line = next;
        skip = 0;
    }
    for (; n < 0; ++n) {
        if (skip > 0) {
            --skip;
            continue;
        }
        int prev = line - 1;
        while (prev > 0 && !doc->lineOf(prev)->isFoldVisible)
            --prev;
        if (prev < 0)
            break;
        line = prev;
        skip = d->rowsOf(line) - 1;
    }
    d->yPos = line * h;
    d->topSkip = skip;
    updateLinesList();
}

void TextView::scrollRows(int n)
{
    moveTop(n);
    d->vbar->blockSignals(true);
    d->vbar->setValue(d->topRow());
    d->vbar->blockSignals(false);
    QWidget::update();
    repaintMargins();
}

int TextView::pageWithinLine(bool down)
{
    TextDocument* doc = d->doc;
    const int line = d->cursor->line();
    if (!doc->getWrap() || line > doc->lastLine() || !doc->lineOf(line)->isFoldVisible)
        return -1;
    const int fit = qMax(1, height() / d->fontHeight);
    if (!d->hasRow(line, fit))
        return -1;
    const int row = d->caretRow();
    int target = down ? row + fit : row - fit;
    if (down) {
        if (!d->hasRow(line, row + 1))
            return -1;
        while (!d->hasRow(line, target))
            --target;
    } else {
        if (row == 0)
            return -1;
        target = qMax(0, target);
    }
    const int len = doc->textLength(line);
    const QList<int> ends =
        len > CachedLineLength ? d->wrapEnds(line, target + 1) : d->shortWrapEnds(line);
    const int shift = d->continuationShift(line);
    auto startOf = [&](int r) { return r == 0 ? 0 : ends.at(r - 1); };
    auto shiftOf = [&](int r) { return r == 0 ? 0 : shift; };
    // The caret keeps its x on the row a page away.
    const qint64 x =
        doc->textWidth(line, startOf(row), d->cursor->column(), ends.at(row)) + shiftOf(row);
    int col = doc->textLength(line, startOf(target), qMax<qint64>(1, x - shiftOf(target)),
                              ends.at(target));
    if (ends.at(target) < len)
        col = qMin(col, ends.at(target) - 1);
    scrollRows(target - row);
    return qMin(col, len);
}

void TextView::centerCursor(int line, int col)
{
    updateLinesList();
    const int top = lineNumber(d->yPos);
    const int bottom = lineNumber(height() + d->yPos - 1);
    const int half = (bottom - top) / 2;
    setCursorPosition(line - half, 0, false);
    setCursorPosition(line + half, 0, false);
    setCursorPosition(line, col, false);
}

qint64 TextView::contentsX() const
{
    return d->xPos;
}

int TextView::contentsY() const
{
    return d->yPos;
}

void TextView::hslide(int value)
{
    d->cursor->setEnabled(false);
    // The bar's last step may count past the end by less than a step.
    const qint64 x = qMin(qint64(value) * d->hScale, d->maxXPos());
    const qint64 dx = d->xPos - x;
    d->xPos = x;
    scrollX(dx);
    d->cursor->setEnabled(true);
}

void TextView::vslide(int value)
{
    // The bar counts rows: a value inside a wrapped line shows that row of
    // it on top.
    d->cursor->setEnabled(false);
    d->syncRowCounts();
    const auto [line, skip] = d->rowCounts.lineAt(value);
    d->yPos = line * lineHeight();
    scrollY(0);
    if (d->yPos / lineHeight() == line)
        d->topSkip = skip;
    updateLinesList();
    d->cursor->setEnabled(true);
}

void TextView::scrollX(qint64 dx)
{
    if (d->doc->getWrap() || dx == 0)
        return;
    // Repainted rather than moved: moved pixels would carry the inverted
    // caret along.
    update();
}

void TextView::scrollY(int)
{
    d->topSkip = 0;
    int key = d->yPos / lineHeight();
    key = qMin(key, d->doc->lastLine());
    while (key >= 1 && !d->doc->lineOf(key)->isFoldVisible)
        --key;
    d->yPos = qMax(0, key) * lineHeight();
    updateLinesList();
    update();
    repaintMargins();
}

TextView::ScrollBarMode TextView::vScrollBarMode() const
{
    return d->vScrollBarMode;
}

TextView::ScrollBarMode TextView::hScrollBarMode() const
{
    return d->hScrollBarMode;
}

void TextView::setVScrollBarMode(ScrollBarMode mode)
{
    d->vScrollBarMode = mode;
}

void TextView::setHScrollBarMode(ScrollBarMode mode)
{
    d->hScrollBarMode = mode;
}

QRect TextView::caretRect()
{
    updateLinesList();
    int y = 0;
    const qint64 content = d->contentX(d->cursor->column(), d->cursor->line(), &y);
    // Past the range of an int off the view, it is kept within it.
    const int x = int(std::clamp<qint64>(content - d->xPos, INT_MIN / 2, INT_MAX / 2)) - 2;
    const int top = y - d->yPos;
    // The I-beam spans x + 2 .. x + 6 and top .. top + lineHeight - 2.
    return QRect(x + 2, top, 5, lineHeight() - 1);
}

} // namespace xqwidgets
