// The text view's painting: which rows a change repaints, the scroll bars
// that follow the layout, and the rows, the empty area and the caret.

#include "xqwidgets/xqeditor/textview.h"

#include "xqwidgets/memoryrule.h"
#include "xqwidgets/slicescheduler.h"
#include "xqwidgets/xqeditor/charcells.h"
#include "xqwidgets/xqeditor/editorcursor.h"
#include "xqwidgets/xqeditor/editormargins.h"
#include "xqwidgets/xqeditor/facecache.h"
#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview_p.h"
#include "xqwidgets/xqeditor/visualorder.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <new>

namespace xqwidgets
{

// --- Repainting -------------------------------------------------------------------

void TextView::setUpdateRegion(const LineRegion& r)
{
    // The lines are repainted at the next updateView(). The rows kept of a
    // long line follow its edits (see syncLongLine), unless the width of a
    // character depends on its colour.
    if (!r.isEmpty()) {
        if (d->uniformAdvance() < 0)
            d->longLine = nullptr;
        d->changed.expand(r.start, r.end);
        d->dirty.expand(r.start, r.end);
    }
}

// Lines a..b changed place: their rows are counted again. Many scattered
// changes (a replace-all), or a note that cannot get its memory (this runs
// after the text changed and must not fail), have all rows counted afresh.
void TextView::noteTouched(int a, int b)
{
    if (d->touched.size() >= 256) {
        d->rowCountsStale = true;
        return;
    }
    try {
        d->touched.emplace_back(a, b);
    } catch (const std::bad_alloc&) {
        d->rowCountsStale = true;
    }
}

void TextView::linesInserted(int at, int count)
{
    d->rowCounts.linesInserted(at, count);
    if (d->recountFrom > at)
        d->recountFrom += count; // the lines below still wait for theirs
    noteTouched(at - 1, at + count);
}

void TextView::linesRemoved(int at, int count)
{
    d->rowCounts.linesRemoved(at, count);
    if (d->recountFrom > at)
        d->recountFrom = qMax(at, d->recountFrom - count);
    noteTouched(at - 1, at);
}

void TextView::updateLines(int, int)
{
    d->repaintAll = true;
    // The document asks this when the wrap switch changed: every row moves
    // and the horizontal bar changes its role.
    d->geometryChanged = true;
}

void TextView::resizeBuffer()
{
    d->ready = true;
    d->repaintAll = true;
    resizeMarginBuffers();
}

void TextView::resizeMarginBuffers()
{
    d->indicatorMargin->resizeBuffer();
    d->selectionMargin->resizeBuffer();
    d->lineNumberMargin->resizeBuffer();
    d->foldingMargin->resizeBuffer();
}

qint64 TextView::Private::maxXPos() const
{
    return qMax<qint64>(0, doc->documentWidth() + spaceWidth + 4 - q->width());
}

void TextView::updateScrollBars()
{
    TextDocument* doc = d->doc;
    const int W = width();
    const int H = height();
    const int lh = lineHeight();
    const qint64 dx = d->maxXPos();
    const bool dragging = d->vbar->isSliderDown();
    if (!dragging)
        d->syncRowCounts();
    const int dh = d->rowCounts.total() * lh;
    const int dy = dh - H;
    QScrollBar* hbar = d->hbar;
    QScrollBar* vbar = d->vbar;

    hbar->blockSignals(true);
    if (doc->getWrap()) {
        if (d->xPos != 0)
            QWidget::update();
        d->xPos = 0;
        hbar->setRange(0, 0);
        hbar->setEnabled(false);
        hbar->setVisible(d->hScrollBarMode == AlwaysOn);
    } else {
        // The bar's visibility is set once, to its final state: showing it
        // only to hide it again relays out the frame, which resizes this view,
        // which lands here again - a loop that repainted everything on every
        // edit.
        const bool visible =
            d->hScrollBarMode == AlwaysOn || (d->hScrollBarMode != AlwaysOff && dx >= 1);
        if (!hbar->testAttribute(Qt::WA_WState_ExplicitShowHide) || hbar->isHidden() == visible)
            hbar->setVisible(visible);
        if (dx < 1) {
            d->hScale = 1;
            hbar->setRange(0, 0);
            hbar->setEnabled(false);
        } else {
            // A range past what the bar's ints hold is counted in steps of
            // several pixels.
            constexpr qint64 kMaxSteps = qint64(1) << 30;
            d->hScale = (dx + kMaxSteps - 1) / kMaxSteps;
            const qint64 scale = d->hScale;
            hbar->setRange(0, int((dx + scale - 1) / scale));
            hbar->setValue(int(d->xPos / scale));
            hbar->setSingleStep(int(qMax<qint64>(1, d->fontHeight / scale)));
            hbar->setPageStep(int(qMax<qint64>(1, W / scale)));
            hbar->setEnabled(true);
        }
    }
    hbar->blockSignals(false);

    vbar->blockSignals(true);
    if (dragging) {
        // The thumb stays under the user's hand; the range follows counts
        // made meanwhile when the drag ends.
    } else if (dy < 1) {
        vbar->setRange(0, 0);
        vbar->setEnabled(false);
        if (d->vScrollBarMode != AlwaysOn)
            vbar->hide();
    } else {
        vbar->setRange(0, (dh - H / 2) / lh + 1);
        vbar->setValue(d->topRow());
        vbar->setSingleStep(1);
        vbar->setPageStep(H / lh + 1);
        vbar->setEnabled(true);
        if (vbar->isHidden() && d->vScrollBarMode != AlwaysOff)
            vbar->show();
    }
    vbar->blockSignals(false);
    d->lineNumberMargin->checkWidth();
}

void TextView::updateView(bool newDocGeometry)
{
    if (!d->ready)
        return;
    // Follows a change already made: a view that cannot get the memory to
    // lay out its rows or work out what to repaint lays out and repaints
    // everything at its next update.
    d->cursor->setEnabled(false);
    try {
        // Colours that came in idle time move the pixels of a line measured
        // in the plain face past them: the caret placed there is placed
        // again, and the scroll bar follows.
        if (d->placeEarlyCaretAgain())
            d->geometryChanged = true;
        updateLinesList();
        if (newDocGeometry || d->geometryChanged) {
            d->geometryChanged = false;
            updateScrollBars();
            if (d->xPos > d->maxXPos()) {
                const qint64 newX = d->maxXPos();
                const qint64 old = d->xPos;
                d->xPos = newX;
                scrollX(old - newX);
                updateView(true);
                d->cursor->setEnabled(true);
                return;
            }
        }
        d->requestRepaint();
    } catch (const std::bad_alloc&) {
        d->geometryChanged = true;
        d->repaintAll = true;
    }
    d->cursor->setEnabled(true);
}

bool TextView::Private::isDirty(const LineRanges& lines, int line) const
{
    if (lines.isEmpty())
        return false;
    if (lines.contains(line))
        return true;
    // An empty line shows the background the text above it ended in: it
    // changes with the nearest line above it that has text.
    const int first = lines.begin()->start;
    if (!anyBackground || line <= first || !doc->lineOf(line)->isEmpty())
        return false;
    for (int k = line - 1; k >= first && k > line - 1000; --k) {
        if (!doc->lineOf(k)->isEmpty())
            return lines.contains(k);
    }
    return false;
}

void TextView::Private::requestRepaint()
{
    Private* const d = this;
    const int h = d->fontHeight;
    // The margins follow the rows up and down, never sideways: a scroll
    // along the line (End, typing at the view's right edge) repaints the
    // view whole and the margins only where rows changed, as an edit does.
    const bool scrolled =
        d->shown.yPos != d->yPos || d->shown.topSkip != d->topSkip || d->shown.size != q->size();
    const bool scrolledAlong = d->shown.xPos != d->xPos;
    if (d->repaintAll || scrolled) {
        q->QWidget::update();
        q->repaintMargins();
    } else {
        // The lines whose rows show something else now: what the document
        // changed, the current-line band the caret left and entered, and
        // the lines where the selection's extent changed.
        LineRanges lines = d->dirty;
        const int caretLine = d->cursor->line();
        if (caretLine != d->shown.caretLine) {
            lines.expand(caretLine, -1);
            lines.expand(qMax(0, d->shown.caretLine), -1);
        }
        const QRect sel = q->selected;
        if (sel != d->shown.selection) {
            QPoint a1, a2, b1, b2;
            orderedPoints(d->shown.selection, a1, a2);
            orderedPoints(sel, b1, b2);
            const bool hadOne = d->shown.selection.topLeft() != d->shown.selection.bottomRight();
            const bool hasOne = sel.topLeft() != sel.bottomRight();
            if (hadOne && hasOne && !d->manager->fVerticalSelection) {
                // A stream selection changes only between its old and new
                // ends: the lines in between are selected whole or not at
                // all, as before.
                if (a1 != b1)
                    lines.expand(a1.y(), b1.y());
                if (a2 != b2)
                    lines.expand(a2.y(), b2.y());
            } else {
                if (hadOne)
                    lines.expand(a1.y(), a2.y());
                if (hasOne)
                    lines.expand(b1.y(), b2.y());
            }
            // The folding margin shows a selection of three lines or more
            // as a bar with its button on the middle line.
            d->foldingMargin->update();
        }
        if (d->manager->fVerticalSelection && sel.topLeft() != sel.bottomRight() &&
            !d->dirty.isEmpty()) {
            // A box's edges are where its corners' columns are drawn: a
            // change to a corner's line may move them on all its lines.
            if (d->dirty.contains(sel.top()) || d->dirty.contains(sel.bottom()))
                lines.expand(qMin(sel.top(), sel.bottom()), qMax(sel.top(), sel.bottom()));
        }
        QRegion area;
        const size_t n = d->visibleLines.size();
        const size_t old = d->shown.rows.size();
        for (size_t i = 0; i < n; ++i) {
            const VisibleLine& r = d->visibleLines[i];
            bool changed = i >= old || isDirty(lines, r.line);
            if (!changed) {
                const VisibleLine& o = d->shown.rows[i];
                changed = o.line != r.line || o.startPos != r.startPos || o.endPos != r.endPos ||
                          o.xShift != r.xShift;
            }
            if (changed)
                area += QRect(0, int(i) * h, q->width(), h);
        }
        // Rows that are gone leave empty area.
        if (old > n)
            area += QRect(0, int(n) * h, q->width(), q->height() - int(n) * h);
        if (scrolledAlong)
            q->QWidget::update();
        if (!area.isEmpty()) {
            if (!scrolledAlong)
                q->QWidget::update(area);
            // The margins' rows line up with the view's.
            for (QWidget* margin : {static_cast<QWidget*>(d->indicatorMargin),
                                    static_cast<QWidget*>(d->selectionMargin),
                                    static_cast<QWidget*>(d->lineNumberMargin),
                                    static_cast<QWidget*>(d->foldingMargin)}) {
                if (!margin->isVisible())
                    continue;
                for (const QRect& band : area)
                    margin->update(0, band.y(), margin->width(), band.height());
            }
        }
    }
    d->repaintAll = false;
    d->dirty.clear();
    d->shown.rows = d->visibleLines;
    d->shown.yPos = d->yPos;
    d->shown.topSkip = d->topSkip;
    d->shown.xPos = d->xPos;
    d->shown.size = q->size();
    d->shown.caretLine = d->cursor->line();
    d->shown.selection = q->selected;
}

// --- Painting ---------------------------------------------------------------------

void TextView::paintEvent(QPaintEvent* e)
{
    // The colouring a paint carries (owed passes above its rows, a long
    // line's colours) is one reader's share of the GUI thread's bound for
    // all its rows together: a key's repaint costs a known amount of it.
    const SliceScheduler::ReaderShare share(SliceScheduler::gui());
    QPainter p(this);
    const QRect r = e->rect();
    d->colourCutInPaint = -1;
    d->paintArea = r;
    // The caret's line, where the caret was placed on widths the colours
    // will still change: the colouring this paint gives it comes first, and
    // the caret is placed again, so that no row is drawn with pixels the
    // colours move in the same paint.
    if (d->colourEarlyCaretLine()) {
        if (r.contains(rect()))
            d->shown.xPos = d->xPos; // this paint shows it
        else
            update();
        // The scroll bar follows once the paint is over.
        const bool queued = laterOrGiveUp(this, [this] {
            d->geometryChanged = true;
            updateView(false);
        });
        if (!queued)
            d->geometryChanged = true; // the next update of the view
    }
    updateLinesList();
    const int W = width();
    const int h = d->fontHeight;
    int key = d->firstKey;
    int y = linePosition(key) - d->yPos;
    const int bottom = r.y() + r.height();
    while (y < bottom) {
        const VisibleLine* row = d->rowAt(key);
        if (!row)
            break;
        // Rows changed far apart (a key's row and one that idle colouring
        // finished) come in one paint: the rows between them stay as they
        // are, not drawn again under the clip.
        if (y + h > r.y() && e->region().intersects(QRect(0, y, W, h))) {
            // A glyph that reaches out of its row would be left behind or
            // covered depending on which rows a change repaints.
            p.setClipRect(QRect(0, y, W, h));
            paintLine(p, *row, y);
        }
        y += h;
        ++key;
    }
    p.setClipping(false);
    if (y < height())
        paintEmptyArea(p, QRect(0, y, W, height() - y));
    paintCaret(p);
    if (!d->preedit.isEmpty())
        paintPreedit(p);
    // This paint coloured the caret's line further, where its pixels were
    // not final: the caret is placed again once it is over (not in a paint,
    // which must not scroll).
    // Without the memory for that, the next update of the view places it.
    if (d->earlyCaretMoved())
        laterOrGiveUp(this, [this] { updateView(false); });
}

void TextView::paintEmptyArea(QPainter& p, const QRect& area)
{
    p.fillRect(area, d->manager->normalBackgroundColor);
}

void TextView::paintCaret(QPainter& p)
{
    if (!d->cursor->isEnabled())
        return;
    const QRect c = caretRect();
    const int x = c.x() - 2; // the I-beam's reference x
    const int top = c.y();
    const int bottom = top + lineHeight() - 2;
    // Inverting what lies below keeps the caret visible on any colour, as an
    // exclusive-or stroke in white would. The I-beam is filled as whole
    // pixels, not stroked: on a scaled screen a one-pixel pen is centred on
    // the pixel's edge and reaches half a pixel above caretRect(), which is
    // all a caret move repaints, and that half would stay on the screen.
    const QColor white(255, 255, 255);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.fillRect(QRect(x + 4, top, 1, bottom - top + 1), white);
    for (int y : {top, bottom}) {
        p.fillRect(QRect(x + 2, y, 2, 1), white);
        p.fillRect(QRect(x + 5, y, 2, 1), white);
    }
    p.restore();
}

// A row of text on screen and what the steps of painting it share.
struct TextView::Private::PaintedRow {
    // Runs of one attribute up to a tab, an attribute change or `shownTo`,
    // from left to right as drawn.
    struct Run {
        int start, end, x, width;
        const TextAttribute* attr;
        int fontType;
        bool tabAfter;
        // How it is drawn. Text: with one drawText, as measured (a face of
        // varying widths, or ASCII whose glyphs take their cells in a
        // fixed-pitch one, shaped as the font shapes it: a ligature stays).
        // Cells: characters beyond ASCII whose glyphs take their cells
        // (Cyrillic, Greek in most fixed-pitch faces), each glyph looked up
        // once (FaceCache) and put in its cell, without shaping them again
        // at every paint. Placed: each character or sequence shaped once
        // and centred in its cells, whatever its glyphs' own advance (a
        // wide character's, a fallback face's, an emoji's), from right to
        // left when `rightToLeft`; in a face of varying widths, one
        // picture (charcells.h, pictureAround) in the room measured for
        // it. Joined: letters written right to left that join each other
        // (Arabic), shaped together in reading order and fitted to their
        // cells.
        enum Kind : quint8 { Text, Cells, Placed, Joined };
        Kind kind = Text;
        bool rightToLeft = false;
    };

    const VisibleLine& row;
    // The row's top on screen, and the line it shows.
    int y = 0, line = 0;
    TextLine* textLine = nullptr;
    // The view's width and the row's height, in pixels.
    int width = 0, height = 0;
    // The line's length, and the column the row ends at within it.
    int length = 0, rowEnd = 0;
    // The content x the row's x are counted from: 0, or with the view
    // scrolled past 2^30 pixels (a line of hundreds of millions of
    // characters), a whole number of tab stops just left of the view, so
    // that x within the row stays an int and tab stops fall where they do
    // from the line's start.
    qint64 base = 0;
    // Screen x of the row's x 0 (content x `base`).
    int originX = 0;
    // Pixels from one tab stop to the next.
    int tabWidth = 1;
    // The columns that can be seen, and the content x of `shownFrom`.
    int shownFrom = 0, shownTo = 0, shownX = 0;
    // Whether a stretch of the row is drawn right to left (visualorder.h),
    // and the column its runs reach (past `shownTo` when such a stretch
    // reaches past it: it is laid out whole), with the content x there.
    bool mirrored = false;
    int drawnTo = 0, drawnX = 0;
    std::vector<Run> runs = {};

    int tabAdvance(int x) const { return tabWidth - x % tabWidth; }
};

void TextView::paintLine(QPainter& p, const VisibleLine& row, int y)
{
    Private::PaintedRow r = d->measureRow(row, y);
    d->cutToView(r);
    TextLine* t = r.textLine;
    const int coloured = t->isHighlighted() ? r.length : t->highlightedTo();
    const bool widthsFinal = d->doc->widthsFinal(r.line, r.shownTo);
    d->colourTo(r, r.shownTo);
    if (!widthsFinal && (t->isHighlighted() ? r.length : t->highlightedTo()) != coloured) {
        // The colours this paint added change the widths of the columns
        // measured in the plain face: the row is measured again, and drawn
        // whole, not only where this paint reaches.
        r.shownFrom = row.startPos;
        r.shownTo = r.rowEnd;
        r.shownX = 0;
        d->cutToView(r);
        const QRect band(0, y, width(), r.height);
        if (!d->paintArea.contains(band))
            update(band);
    }
    d->collectRuns(r);
    d->paintBackgrounds(p, r);
    d->paintSelection(p, r);
    d->paintIndentationGuides(p, r);
    d->paintRuns(p, r);
    d->paintFoldMark(p, r);
}

TextView::Private::PaintedRow TextView::Private::measureRow(const VisibleLine& row, int y)
{
    PaintedRow r{row};
    r.y = y;
    r.line = row.line;
    r.textLine = doc->lineOf(row.line);
    r.width = q->width();
    r.height = fontHeight;
    r.length = int(r.textLine->size());
    r.rowEnd = qMin(row.endPos, r.length);
    r.tabWidth = qMax(1, tabsWidth);
    const qint64 left = xPos - 2 - row.xShift; // content x at the view's left edge
    if (left >= qint64(1) << 30)
        r.base = left / r.tabWidth * r.tabWidth;
    r.originX = int(2 - xPos + row.xShift + r.base);
    r.shownFrom = row.startPos;
    r.shownTo = r.rowEnd;
    r.shownX = 0;
    return r;
}

const TextAttribute* TextView::Private::attributeOf(int id) const
{
    return q->hl ? q->hl->attribute(id) : nullptr;
}

// A line is coloured only as far as its painted columns need: on a line of
// megabytes, a keystroke near its start would otherwise colour all of it
// again. A colouring that ran out of time goes on in idle time; the other
// rows of its line in this paint do not run it again.
bool TextView::Private::colourEarlyCaretLine()
{
    const int line = earlyCaret.line;
    if (line < 0 || line > doc->lastLine())
        return false;
    TextLine* t = doc->lineOf(line);
    if (!t->isHighlighted() && colourCutInPaint != line) {
        // As a row of the line would colour it (see colourTo): the caret
        // stands past what is coloured, near the columns shown.
        doc->colourLine(q, line);
        if (t->highlightCut(TextLine::ColouringPass))
            colourCutInPaint = line;
    }
    return placeEarlyCaretAgain();
}

void TextView::Private::colourTo(const PaintedRow& r, int column)
{
    if (r.textLine->isHighlighted() || colourCutInPaint == r.line)
        return;
    doc->colourLine(q, r.line, column >= int(r.textLine->size()) ? -1 : column);
    if (r.textLine->highlightCut(TextLine::ColouringPass))
        colourCutInPaint = r.line;
}

// Only a row that starts its line can be wider than the view (without
// wrap), so only such a row is cut to the columns that can be seen. It
// starts with the stretch its first column lies in: one written partly
// right to left is drawn as a whole.
void TextView::Private::cutToView(PaintedRow& r)
{
    const VisibleLine& row = r.row;
    if (row.startPos == 0 && !doc->getWrap() && r.rowEnd > 0) {
        const qint64 leftX = xPos - 2 - row.xShift;
        if (leftX > 0) {
            const int first = qMax(0, doc->textLength(r.line, leftX) - 1);
            qint64 shownX = 0;
            r.shownFrom = doc->stretchStart(r.line, first, &shownX);
            if (r.base > 0) {
                // From the tab stop at or before the first column shown.
                r.base = shownX - shownX % r.tabWidth;
                r.originX = int(2 - xPos + row.xShift + r.base);
            }
            r.shownX = int(shownX - r.base);
        }
        const int c1 = doc->textLength(r.line, leftX + r.width + 2) + 1;
        r.shownTo = qMin(r.rowEnd, c1);
        if (r.shownFrom > r.shownTo)
            r.shownFrom = r.shownTo;
    }
}

namespace
{

// Whether any of the characters from `from` to `to` joins its neighbours
// (an Arabic letter), so that it must be shaped with them.
bool anyJoining(QStringView text, int from, int to)
{
    for (int k = from; k < to; ++k) {
        switch (text[k].joiningType()) {
        case QChar::Joining_Dual:
        case QChar::Joining_Right:
        case QChar::Joining_Left:
        case QChar::Joining_Causing:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

void TextView::Private::collectRuns(PaintedRow& r)
{
    TextLine* t = r.textLine;
    const TextLine::Chars chars(*t);
    const QStringView text = chars.view();
    // Characters the colouring has not reached yet are drawn in the plain
    // face, as they are measured (see TextDocument::textWidth): their
    // attributes may still change, and the widths with them.
    const int styledTo = t->isHighlighted() ? r.length : t->highlightedTo();
    // The order of a stretch written partly right to left follows the
    // layout's only where every face takes cells of one width, as the
    // layout measures them (TextDocument::textWidth).
    const int uniform = uniformAdvance();
    const bool simple = t->isSimple();
    int x = r.shownX;
    int i = r.shownFrom;
    while (i < r.shownTo && r.originX + x < r.width) {
        if (text[i] == u'\t') {
            if (i > r.shownFrom && text[i - 1] != u'\t' && !r.runs.empty())
                r.runs.back().tabAfter = true;
            x += r.tabAdvance(x);
            ++i;
            continue;
        }
        const qsizetype tab = t->tabIn(i, r.shownTo);
        int end = tab < 0 ? r.shownTo : int(tab);
        if (uniform > 0 && !simple) {
            const int e = int(VisualOrder::stretchEnd(text, i, r.rowEnd));
            if (VisualOrder::anyRightToLeft(text, i, e)) {
                const VisualOrder order(text, i, e);
                if (order.mirrored()) {
                    r.mirrored = true;
                    order.forEachPiece([&](const VisualOrder::Piece& p) {
                        const int w = int(cellsIn(text, p.start, p.end)) * uniform;
                        if (p.rightToLeft)
                            addRightToLeft(r, text, int(p.start), int(p.end), x, styledTo);
                        else
                            addLeftToRight(r, text, int(p.start), int(p.end), x, styledTo);
                        x += w;
                    });
                    i = e;
                    continue;
                }
            }
            end = qMin(end, e);
        }
        x = addLeftToRight(r, text, i, end, x, styledTo);
        i = end;
    }
    r.drawnTo = qMax(r.drawnTo, i);
    r.drawnX = x;
}

int TextView::Private::addLeftToRight(PaintedRow& r, QStringView text, int from, int to, int x,
                                      int styledTo)
{
    TextLine* t = r.textLine;
    const bool simple = t->isSimple();
    int i = from;
    while (i < to && r.originX + x < r.width) {
        const int id = t->attribute(uint(i));
        const TextAttribute* a = attributeOf(id);
        const int type = a && i < styledTo ? a->fontType : 0;
        // A run keeps to one side of where the colouring stands.
        const int runEnd = i < styledTo ? qMin(to, styledTo) : to;
        const FontData& face = manager->fontData(type);
        const int cell = face.width;
        if (cell >= 0) {
            // In a fixed-pitch face a run is drawn in one go while its
            // characters' glyphs take one cell each (no mark after them):
            // the face draws those one cell apart. Any other character or
            // sequence is placed in its cells.
            const auto fits = [&](int k) {
                const char16_t u = text[k].unicode();
                if (!simple && (QChar::isSurrogate(u) || unitCells(text, k) != 1 ||
                                (k + 1 < text.size() && unitCells(text, k + 1) == 0)))
                    return false;
                // ASCII from the face's table at hand, once it has asked:
                // most of a page, and a call per character is dear here.
                if (u < 128 && face.ascii[u] >= 0)
                    return face.ascii[u] == cell;
                return face.advance(u) == cell;
            };
            int j = i + 1;
            PaintedRow::Run::Kind kind = PaintedRow::Run::Text;
            if (fits(i)) {
                char16_t any = text[i].unicode();
                while (j < runEnd && t->attribute(uint(j)) == id && fits(j))
                    any |= text[j++].unicode();
                if (any >= 0x80)
                    kind = PaintedRow::Run::Cells;
            } else {
                // Within the stretch: the next one starts at its end, and a
                // run past it would be drawn again there, and walked again
                // (a line of joiners, each stretch to the line's end).
                kind = PaintedRow::Run::Placed;
                j = int(clusterEnd(text, i, to));
                while (j < runEnd && t->attribute(uint(j)) == id && !fits(j))
                    j = int(clusterEnd(text, j, to));
            }
            const int w = int(cellsIn(text, i, j)) * cell;
            r.runs.push_back({i, j, x, w, a, type, false, kind});
            x += w;
            i = j;
            continue;
        }
        // In a face of varying widths a run takes the room the layout
        // measures for its characters, one by one: shaped together, letters
        // that join (Arabic) or kern take less, and the text after the run,
        // a tab stop above all, would be drawn elsewhere than the caret and
        // clicks put it.
        //
        // A character beyond U+FFFF, and a sequence the emoji font draws as
        // one picture, is measured whole (charcells.h, pictureAround): in a
        // run, its glyph's own advance would draw what follows it off the
        // columns the layout, and so the selection and clicks, give it, and
        // Qt would draw a sequence in pieces (U+FE0F from another face). It
        // is a run of its own, drawn whole in the room measured for it.
        qsizetype start = 0, end = 0;
        const auto pictureAt = [&](int k) {
            bool emoji = false;
            return !simple && mayBeInPicture(text[k].unicode()) &&
                   pictureAround(text, k, &start, &end, &emoji);
        };
        if (pictureAt(i)) {
            const int j = int(qMin<qsizetype>(end, to));
            // A picture's units after its first take no room: one the row
            // starts with belongs to a picture drawn before it.
            if (start == i) {
                const int w = manager->width(type, text, i);
                r.runs.push_back({i, j, x, w, a, type, false, PaintedRow::Run::Placed});
                x += w;
            }
            i = j;
            continue;
        }
        int j = i + 1;
        while (j < runEnd && t->attribute(uint(j)) == id && !pictureAt(j))
            ++j;
        int w = 0;
        for (int k = i; k < j; ++k)
            w += face.advance(text[k].unicode());
        r.runs.push_back({i, j, x, w, a, type, false});
        x += w;
        i = j;
    }
    return x;
}

void TextView::Private::addRightToLeft(PaintedRow& r, QStringView text, int from, int to, int x,
                                       int styledTo)
{
    TextLine* t = r.textLine;
    // The piece's runs of one attribute, from the last (drawn leftmost) to
    // the first.
    int end = to;
    while (end > from) {
        const int id = t->attribute(uint(end - 1));
        const bool styled = end - 1 < styledTo;
        int start = end - 1;
        while (start > from && t->attribute(uint(start - 1)) == id &&
               (start - 1 < styledTo) == styled)
            --start;
        const TextAttribute* a = attributeOf(id);
        const int type = a && styled ? a->fontType : 0;
        const int cell = manager->fontData(type).width;
        const int w = int(cellsIn(text, start, end)) * cell;
        const auto kind =
            anyJoining(text, start, end) ? PaintedRow::Run::Joined : PaintedRow::Run::Placed;
        r.runs.push_back({start, end, x, w, a, type, false, kind, true});
        x += w;
        end = start;
    }
}

void TextView::Private::paintBackgrounds(QPainter& p, const PaintedRow& r)
{
    TextEditorManager* m = manager;
    TextLine* t = r.textLine;
    const int line = r.line;
    const int y = r.y;
    const int width = r.width;
    const int height = r.height;
    const int originX = r.originX;
    p.fillRect(0, y, width, height, m->normalBackgroundColor);

    const bool currentLine = line == cursor->line() && m->currentLineColor.isValid() &&
                             m->currentLineColor != m->normalBackgroundColor;
    const QColor lineColor = t->lineColor();
    if (currentLine) {
        p.fillRect(0, y, width, height, m->currentLineColor);
    } else if (lineColor.isValid()) {
        p.fillRect(0, y, width, height, lineColor);
    } else if (r.rowEnd == 0) {
        // An empty line continues the background of the construct the text
        // above it ended in; lines 0 and 1 are never consulted.
        if (line > 1 && anyBackground) {
            for (int k = line - 1; k >= 1; --k) {
                TextLine* above = doc->lineOf(k);
                if (above->isEmpty())
                    continue;
                if (!above->isHighlighted())
                    doc->colourLine(q, k);
                const TextAttribute* a = attributeOf(above->attribute(uint(above->size() - 1)));
                if (a && a->usebg)
                    p.fillRect(originX, y, width - originX, height, a->bgcolor);
                break;
            }
        }
    } else if (anyBackground) {
        // A background reaches the right edge and runs on under later text
        // until a run with a background of its own; it may come from text
        // left of the view.
        if (r.shownFrom > r.row.startPos) {
            for (int k = r.shownFrom - 1; k >= r.row.startPos; --k) {
                const TextAttribute* a = attributeOf(t->attribute(uint(k)));
                if (a && a->usebg && t->at(k) != u'\t') {
                    p.fillRect(originX + r.shownX, y, width - originX - r.shownX, height,
                               a->bgcolor);
                    break;
                }
            }
        }
        for (const PaintedRow::Run& run : r.runs) {
            if (!run.attr || !run.attr->usebg)
                continue;
            p.fillRect(originX + run.x, y, run.width, height, run.attr->bgcolor);
            int after = run.x + run.width;
            if (run.tabAfter)
                after += r.tabAdvance(after);
            p.fillRect(originX + after, y, width - originX - after, height, run.attr->bgcolor);
        }
    }
}

void TextView::Private::paintSelection(QPainter& p, const PaintedRow& r)
{
    const QRect& selected = q->selected;
    if (selected.topLeft() == selected.bottomRight())
        return;
    TextEditorManager* m = manager;
    const VisibleLine& row = r.row;
    const int line = r.line;
    const int y = r.y;
    const int height = r.height;
    const int originX = r.originX;
    QPoint p1, p2;
    orderedPoints(selected, p1, p2);
    // A row before the selection's start column on its first line (a
    // continuation row of that line) shows none of it.
    const bool lastRow = row.endPos >= r.length;
    if (line >= p1.y() && line <= p2.y() &&
        !(line == p1.y() && p1.y() != p2.y() && !m->fVerticalSelection && p1.x() >= row.endPos &&
          !lastRow)) {
        // Columns before the row's start measure 0; x far off the view is
        // kept off it, within an int.
        auto X = [&](int c) {
            return int(std::clamp<qint64>(doc->textWidth(line, row.startPos, c, r.rowEnd) - r.base,
                                          -(1 << 30), 1 << 30));
        };
        const QColor sel = m->selectedBackgroundColor;
        auto fill = [&](int xa, int xb) {
            if (xb > xa)
                p.fillRect(QRect(QPoint(originX + xa, y), QPoint(originX + xb - 1, y + height - 1)),
                           sel);
        };
        if (r.mirrored && !m->fVerticalSelection) {
            paintMirroredSelection(p, r, p1, p2);
        } else if (m->fVerticalSelection || p1.y() == p2.y()) {
            int x1 = 0, x2 = 0;
            if (m->fVerticalSelection) {
                // Whole characters between the box's edges.
                const TextDocument::ColumnSpan span =
                    doc->boxColumns(doc->boxEdges(selected), line);
                x1 = X(span.from);
                x2 = X(span.to);
            } else {
                x1 = X(p1.x());
                x2 = X(p2.x());
            }
            if (x1 > x2)
                std::swap(x1, x2);
            if (x2 > x1)
                fill(x1 == 0 ? -2 : x1, x2);
        } else if (line == p1.y()) {
            const int x1 = X(p1.x());
            fill(x1 == 0 ? -2 : x1, r.width - originX);
        } else if (line == p2.y()) {
            // Nothing when the selection ends at the row's first column
            // (or before the row, on a continuation row).
            const int x2 = X(p2.x());
            if (x2 > 0)
                fill(-2, x2);
        } else {
            p.fillRect(0, y, r.width, height, sel);
        }
    }
}

// A stream selection over a row written partly right to left: its columns
// may lie in several bands (TextDocument::textBands). Columns left of those
// laid out are left of the view, those right of them right of it.
void TextView::Private::paintMirroredSelection(QPainter& p, const PaintedRow& r, QPoint p1,
                                               QPoint p2)
{
    const QColor sel = manager->selectedBackgroundColor;
    auto fill = [&](int xa, int xb) {
        if (xb > xa)
            p.fillRect(
                QRect(QPoint(r.originX + xa, r.y), QPoint(r.originX + xb - 1, r.y + r.height - 1)),
                sel);
    };
    // Content x to the row's x, kept within an int far off the view.
    auto rowX = [&](qint64 x) { return int(std::clamp<qint64>(x - r.base, -(1 << 30), 1 << 30)); };
    auto bands = [&](int a, int b) {
        if (a < r.shownFrom) {
            fill(-r.originX, r.shownX);
            a = r.shownFrom;
        }
        doc->textBands(r.line, r.row.startPos, r.rowEnd, a, qMin(b, r.drawnTo),
                       [&](qint64 x1, qint64 x2) { fill(x1 == 0 ? -2 : rowX(x1), rowX(x2)); });
    };
    const int toEdge = r.width - r.originX;
    if (p1.y() == p2.y()) {
        bands(p1.x(), p2.x());
    } else if (r.line == p1.y()) {
        bands(p1.x(), r.rowEnd);
        // The selection goes on past the row's end, and past the line's.
        const int end = p1.x() > r.length
                            ? rowX(doc->textWidth(r.line, r.row.startPos, p1.x(), r.rowEnd))
                            : r.drawnX;
        fill(end, toEdge);
    } else if (r.line == p2.y()) {
        bands(r.row.startPos, p2.x());
    } else {
        p.fillRect(0, r.y, r.width, r.height, sel);
    }
}

// n counts the blanks that lead the line, within the text up to the end of
// the row's first run (which ends before a tab or a change of attribute).
void TextView::Private::paintIndentationGuides(QPainter& p, const PaintedRow& r)
{
    TextEditorManager* m = manager;
    const VisibleLine& row = r.row;
    // Blanks that lead a line past 2^30 pixels are not marked there.
    if (!m->fIndentationGuides || row.startPos >= r.rowEnd || r.base > 0)
        return;
    TextLine* t = r.textLine;
    const int rowEnd = r.rowEnd;
    const int T = qMax(1, m->tabWidth());
    const TextLine::Chars chars(*t);
    const QStringView text = chars.view();
    int lead = 0;
    while (lead < r.length && text[lead].isSpace())
        ++lead;
    colourTo(r, qMax(row.startPos + 1, qMin(lead, rowEnd)));
    int firstRunEnd = row.startPos;
    const int firstId = t->attribute(uint(row.startPos));
    while (firstRunEnd < qMin(lead, rowEnd) && text[firstRunEnd] != u'\t' &&
           t->attribute(uint(firstRunEnd)) == firstId)
        ++firstRunEnd;
    const int n = qMin(lead, firstRunEnd);
    int g = row.startPos;
    int gx = 0;
    p.setPen(QPen(QColor(0xf0, 0xc0, 0xc0), 0, Qt::DotLine));
    do {
        if (g != 0 && g % T == 0 && r.originX + gx >= 0)
            p.drawLine(r.originX + gx, r.y, r.originX + gx, r.y + r.height - 1);
        g += T - g % T;
        gx += r.tabAdvance(gx);
    } while (g < n && r.originX + gx < r.width);
}

void TextView::Private::paintRuns(QPainter& p, const PaintedRow& r)
{
    TextEditorManager* m = manager;
    const int baseline = r.y + fontAscent - 1;
    int fontType = -1;
    QColor pen;
    const TextLine::Chars chars(*r.textLine);
    const QStringView text = chars.view();
    for (size_t index = 0; index < r.runs.size(); ++index) {
        const PaintedRow::Run& run = r.runs[index];
        if (r.originX + run.x + run.width < 0 || r.originX + run.x >= r.width)
            continue;
        const int type = run.fontType;
        if (type != fontType) {
            p.setFont(m->font(type));
            fontType = type;
        }
        const QColor c = run.attr ? run.attr->color : QColor(Qt::black);
        if (c != pen || p.pen().style() != Qt::SolidLine) {
            p.setPen(c);
            pen = c;
        }
        const QString runText = QString::fromRawData(chars.data() + run.start, run.end - run.start);
        switch (run.kind) {
        case PaintedRow::Run::Text:
            // Blanks draw nothing (an indentation, the blank between two
            // words of other colours).
            if (!std::all_of(runText.cbegin(), runText.cend(), [](QChar c) { return c == u' '; }))
                p.drawText(r.originX + run.x, baseline, runText);
            break;
        case PaintedRow::Run::Cells:
        case PaintedRow::Run::Placed: {
            const FontData& face = m->fontData(type);
            FaceCache* cache = face.cache();
            if (!cache)
                break; // no memory for the shapes: drawn whole at the next update
            if (run.kind == PaintedRow::Run::Cells)
                paintCells(p, r, index, *cache, face.width, text, baseline);
            else
                paintPlaced(p, r, index, *cache, face.width, text, baseline);
            break;
        }
        case PaintedRow::Run::Joined:
            paintJoined(p, r, index, runText, baseline);
            break;
        }
    }
}

// The longest sequence drawn: a letter with thousands of marks after it
// (hostile text) is drawn with the first of them.
static constexpr qsizetype kMostDrawnUnits = 64;

void TextView::Private::paintCells(QPainter& p, const PaintedRow& r, size_t index, FaceCache& cache,
                                   int cell, QStringView text, int baseline)
{
    const PaintedRow::Run& run = r.runs[index];
    GlyphBatch batch;
    // Only the cells on the view: a run may be a line of megabytes.
    const int first = qMax(0, (-r.originX - run.x) / qMax(1, cell) - 1);
    int at = r.originX + run.x + first * cell;
    for (int k = run.start + first; k < run.end && at < r.width; ++k, at += cell) {
        const FaceCache::Shape& shape = cache.shape(text.sliced(k, 1), false);
        batch.add(shape, QPointF(at + qRound((cell - shape.advance) / 2), baseline));
    }
    batch.draw(p, cache);
}

void TextView::Private::paintPlaced(QPainter& p, const PaintedRow& r, size_t index,
                                    FaceCache& cache, int cell, QStringView text, int baseline)
{
    const PaintedRow::Run& run = r.runs[index];
    GlyphBatch batch;
    if (cell < 0) {
        // A face of varying widths: the run is one picture, all its units
        // (the row may end inside it), in the room measured for it.
        qsizetype start = 0, end = 0;
        bool emoji = false;
        if (!pictureAround(text, run.start, &start, &end, &emoji))
            return;
        const FaceCache::Shape& shape = cache.shape(text.sliced(start, end - start), emoji);
        const int at = r.originX + run.x;
        batch.add(shape, QPointF(at + qRound((run.width - shape.advance) / 2), baseline));
        batch.draw(p, cache);
        return;
    }
    // The cells still free of the run: from its left for text written left
    // to right, from its right for text written right to left.
    int left = r.originX + run.x;
    int right = left + run.width;
    for (int k = run.start; k < run.end;) {
        const int end = int(clusterEnd(text, k, run.end));
        const int w = unitCells(text, k) * cell;
        const int at = run.rightToLeft ? right - w : left;
        if (run.rightToLeft)
            right -= w;
        else
            left += w;
        if (w == 0 || at >= r.width || at + w < 0) {
            k = end; // nothing to draw (a mark without a letter), or not seen
            continue;
        }
        const QStringView units = text.sliced(k, qMin<qsizetype>(end - k, kMostDrawnUnits));
        // Written right to left, a bracket is drawn as its mirror image.
        QChar mirrored;
        const bool mirror = run.rightToLeft && units.size() == 1 && units[0].hasMirrored();
        if (mirror)
            mirrored = units[0].mirroredChar();
        const FaceCache::Shape& shape =
            cache.shape(mirror ? QStringView(&mirrored, 1) : units, isEmojiSequence(text, k, end));
        // Centred on a whole pixel, as a run of text places its glyphs (a
        // face's letter spacing makes an advance a fraction more than its
        // glyph's).
        const bool wider = shape.advance > w + 1;
        const int pen = at + qRound((w - shape.advance) / 2);
        if (!wider && pen + shape.inkLeft >= at && pen + shape.inkRight <= at + w) {
            batch.add(shape, QPointF(pen, baseline));
        } else {
            // Wider than its cells, or ink reaching past them (an enclosing
            // mark): fitted to them and kept within them.
            GlyphBatch alone;
            p.save();
            p.setClipRect(QRect(at, r.y, w, r.height), Qt::IntersectClip);
            if (wider) {
                p.translate(at, baseline);
                p.scale(w / shape.advance, 1);
                alone.add(shape, QPointF());
            } else {
                alone.add(shape, QPointF(pen, baseline));
            }
            alone.draw(p, cache);
            p.restore();
        }
        k = end;
    }
    batch.draw(p, cache);
}

void TextView::Private::paintJoined(QPainter& p, const PaintedRow& r, size_t index,
                                    const QString& runText, int baseline)
{
    const PaintedRow::Run& run = r.runs[index];
    QTextLayout layout(runText, manager->font(run.fontType));
    const QTextLine line = layOutOneLine(layout, Qt::RightToLeft);
    if (!line.isValid())
        return;
    const qreal natural = line.naturalTextWidth();
    const int x = r.originX + run.x;
    if (natural <= 0)
        return;
    p.save();
    p.setClipRect(QRect(x, r.y, run.width, r.height), Qt::IntersectClip);
    p.translate(x, baseline - line.ascent());
    // A ligature (lam with alef) takes fewer cells than its letters: the
    // word is fitted to the cells the layout gives its letters.
    if (qAbs(natural - run.width) >= 0.5)
        p.scale(run.width / natural, 1);
    layout.draw(&p, QPointF(-line.x(), 0));
    p.restore();
}

void TextView::Private::paintFoldMark(QPainter& p, const PaintedRow& r)
{
    if (r.textLine->isFoldingStart && r.textLine->isFolded) {
        p.setPen(QPen(QColor(50, 50, 50), 1, Qt::DotLine));
        p.drawLine(int(qMax<qint64>(r.originX - r.base, 0)), r.y + q->lineHeight() - 1, r.width,
                   r.y + q->lineHeight() - 1);
    }
}

} // namespace xqwidgets
