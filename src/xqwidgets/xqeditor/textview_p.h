#ifndef XQWIDGETS_TEXTVIEW_P_H
#define XQWIDGETS_TEXTVIEW_P_H

// The text view's private record and the helpers its units share
// (textview.cpp, textviewrows.cpp, textviewpaint.cpp, textviewmouse.cpp).

#include "xqwidgets/slicescheduler.h"
#include "xqwidgets/xqeditor/rowcounts.h"
#include "xqwidgets/xqeditor/textview.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <array>
#include <memory>
#include <utility>
#include <vector>

class QMenu;
class QPainter;
class QScrollBar;

namespace xqwidgets
{

class EditorCursor;
class TextAttribute;

// Internal to the units of the view: each keeps its own inlinable copy.
namespace
{

// Lines up to this length share wrap positions by their text; longer lines
// are wrapped afresh, and only as far as the screen needs, since hashing
// them would cost more than wrapping their visible part.
constexpr int CachedLineLength = 4096;
constexpr int CacheLimit = 2048;
// A document of more lines than this has its rows counted afresh (a new
// width, font or tab stop) a slice at a time, the lines around the view
// first: every line at once held the window for over 60 ms on a file of
// half a million lines. The slices are the GUI thread's scheduler's
// (slicescheduler.h), under its one bound of a turn.
constexpr int kRecountAtOnce = 20000;
constexpr int kRecountAround = 256;

inline QRect emptySelection()
{
    return QRect(QPoint(0, 0), QPoint(0, 0));
}

// The two points of a selection in reading order.
inline void orderedPoints(const QRect& r, QPoint& p1, QPoint& p2)
{
    p1 = r.topLeft();
    p2 = r.bottomRight();
    if (p2.y() < p1.y() || (p2.y() == p1.y() && p2.x() < p1.x()))
        std::swap(p1, p2);
}

} // namespace

class TextView::Private
{
public:
    TextEditor* editor = nullptr;
    TextDocument* doc = nullptr;
    TextEditorManager* manager = nullptr;
    EditorCursor* cursor = nullptr;
    // The view draws straight into the backing store, which is double
    // buffered already; `ready` stands for the row buffer of a view that has
    // been sized: before that nothing is painted or scheduled.
    bool ready = false;
    int spaceWidth = 0;
    int tabsWidth = 0;
    int fontHeight = 1;
    int fontAscent = 0;
    int row = 0;
    int col = 0;
    Qt::MouseButtons bnState;
    Qt::KeyboardModifiers bnModifiers; // the modifiers remembered with bnState
    int prevX = 0;
    int prevY = 0;
    int cursorLine = 0;
    QPoint selectionStart;
    QPoint selectionEnd;
    bool selectionLocked = false;
    IndicatorMargin* indicatorMargin = nullptr;
    SelectionMargin* selectionMargin = nullptr;
    LineNumberMargin* lineNumberMargin = nullptr;
    FoldingMargin* foldingMargin = nullptr;
    bool mousePressed = false;
    bool startDrag = false;
    bool endDrag = false;
    // The rows on screen: keys firstKey, firstKey + 1, ...
    int firstKey = 0;
    std::vector<VisibleLine> visibleLines;
    WrappedLinesCache wrappedLinesCache;
    ScrollBarMode hScrollBarMode = Auto;
    ScrollBarMode vScrollBarMode = AlwaysOn;
    QScrollBar* hbar = nullptr;
    QScrollBar* vbar = nullptr;
    // The view's left edge in the content: a line of a few hundred million
    // characters is wider than an int counts. The horizontal bar, whose
    // values are ints, counts `hScale` pixels a step: 1 up to a width of
    // 2^30 pixels, more beyond.
    qint64 xPos = 0;
    qint64 hScale = 1;
    int yPos = 0;
    // With word wrap, the rows of the top line that lie above the view: a
    // wrapped line taller than the view scrolls by rows.
    int topSkip = 0;
    // Wheel movement of less than a notch, kept for the next event.
    int wheelDelta = 0;
    // The wrap positions of one line too long for the shared cache, made as
    // far as needed (as many rows, or up to a column). An edit of the line
    // drops the rows from the first whose wrap position depends on what it
    // touched (each row's last column looked at is kept beside its end),
    // so that typing near the end of a line of megabytes does not wrap it
    // again from its start. Where the font's variants differ in width, a
    // row depends on the colours too, and any change drops them all.
    const TextLine* longLine = nullptr;
    quint64 longLineStamp = 0;
    int longLineWidth = -1;
    int longLineTabs = -1;
    int longLineMode = -1;
    int longLineAdvance = -1;
    int longLineShift = -1;
    QList<int> longLineEnds;
    QList<int> longLineReach;
    bool geometryChanged = false;
    QMenu* rmbMenu = nullptr;
    // Whether any attribute of the highlighting has a background: only then
    // can a background reach a row from text left of it.
    bool anyBackground = false;
    // The caret was hidden while a drag selection scrolled the view.
    bool scrollHidCaret = false;
    // The line whose colouring ran out of time in the paint under way.
    int colourCutInPaint = -1;
    // The area the paint under way repaints.
    QRect paintArea;
    // The caret as last scrolled to while the pixels of its line were not
    // final there (the far end of a long line in a face of varying widths
    // is measured in the plain face past where the line is coloured): its
    // place, the view's x before and after the scroll, and how far the line
    // was coloured. Once the colours move on, the caret is scrolled to again
    // from that x, as it would have been had the line been coloured, unless
    // the caret moved or the view scrolled since.
    struct EarlyCaret {
        int line = -1;
        int column = 0;
        qint64 xBefore = 0;
        qint64 xAfter = 0;
        int coloured = 0;
    } earlyCaret;
    // The horizontal part of TextView::scrollToCaret.
    void scrollToCaretX();
    void noteEarlyCaret(qint64 xBefore);
    // docPosToScreen with the content x whole.
    qint64 contentX(int column, int line, int* y);
    // The furthest right the view scrolls: the longest line's end and room
    // after it for the caret, which scrolling keeps a space's width from
    // the right edge.
    qint64 maxXPos() const;
    // Whether the caret's line was coloured further since its caret was
    // placed early, and placing it again then; true when the view scrolled
    // (its repaint is the caller's to ask for).
    bool earlyCaretMoved() const;
    bool placeEarlyCaretAgain();
    // A paint's colouring of the caret's line placed early, and placing
    // the caret again; true when the view scrolled.
    bool colourEarlyCaretLine();
    // The input method's text being composed: no part of the document, its
    // history or its modified flag. Its caret, in UTF-16 units, and the
    // area it was last drawn over.
    QString preedit;
    int preeditCursor = 0;
    bool preeditCursorShown = true;
    QRect preeditShown;

    // What the screen shows once the repaints asked for so far are done:
    // the rows, the scroll position and what the rows are painted with. A
    // change repaints the rows that differ from it.
    struct Shown {
        std::vector<VisibleLine> rows;
        int yPos = -1;
        int topSkip = 0;
        qint64 xPos = 0;
        QSize size;
        int caretLine = -1;
        QRect selection;
    } shown;
    // Lines to repaint, and whether all of the view must be.
    LineRanges dirty;
    bool repaintAll = true;
    // Asks for the repaint of what changed since the screen was last
    // brought up to date, and takes the new state as shown.
    void requestRepaint();
    bool isDirty(const LineRanges& lines, int line) const;

    // The steps of painting one row, in the order they paint: the
    // backgrounds, the selection, the indentation guides, the text, and
    // the mark of a folded line. A row's measures and text runs are made
    // once and shared by the steps.
    struct PaintedRow;
    PaintedRow measureRow(const VisibleLine& row, int y);
    void colourTo(const PaintedRow& r, int column);
    void cutToView(PaintedRow& r);
    void collectRuns(PaintedRow& r);
    // The runs of the characters from `from` to `to`, laid out from x on
    // (left to right, or, a piece of a stretch written right to left, from
    // right to left); the first answers the x it reached.
    int addLeftToRight(PaintedRow& r, QStringView text, int from, int to, int x, int styledTo);
    void addRightToLeft(PaintedRow& r, QStringView text, int from, int to, int x, int styledTo);
    void paintBackgrounds(QPainter& p, const PaintedRow& r);
    void paintSelection(QPainter& p, const PaintedRow& r);
    void paintMirroredSelection(QPainter& p, const PaintedRow& r, QPoint p1, QPoint p2);
    void paintIndentationGuides(QPainter& p, const PaintedRow& r);
    void paintRuns(QPainter& p, const PaintedRow& r);
    // Run `index` of the row: characters whose glyphs take their cells,
    // characters placed in their cells (both in `cache`'s shapes of the
    // run's face, `cell` pixels a cell), or joined letters written right to
    // left (see PaintedRow::Run).
    void paintCells(QPainter& p, const PaintedRow& r, size_t index, FaceCache& cache, int cell,
                    QStringView text, int baseline);
    void paintPlaced(QPainter& p, const PaintedRow& r, size_t index, FaceCache& cache, int cell,
                     QStringView text, int baseline);
    void paintJoined(QPainter& p, const PaintedRow& r, size_t index, const QString& runText,
                     int baseline);
    void paintFoldMark(QPainter& p, const PaintedRow& r);
    const TextAttribute* attributeOf(int id) const;

    TextView* q = nullptr;

    // Wrap positions (the column after each row) of a line of ordinary
    // length, from the shared cache, and of a long line, made up to `rows`
    // rows (all of them for -1).
    const QList<int>& shortWrapEnds(int line);
    // The indent of a wrapped line's continuation rows.
    int continuationShift(int line);
    const QList<int>& wrapEnds(int line, int rows, int column = -1);
    // Makes the kept wrap positions those of `line` in the present layout:
    // keeps those its edits since left standing, or starts afresh.
    void syncLongLine(int line);
    // The advance of every character when the font's variants share one,
    // -1 when they differ.
    int uniformAdvance() const;
    // How many rows a line takes, whether it has a row `row`, and the row
    // of its line the caret is on.
    int rowsOf(int line);
    bool hasRow(int line, int row);
    int caretRow();

    // Rows per line for the vertical scroll bar, made for one layout (view
    // width, tab stop, font, wrap settings) and kept across edits: lines
    // that came or went shift the counts, and the lines an edit touched are
    // counted again at the next sync.
    RowCounts rowCounts;
    bool rowCountsStale = true;
    // The layout the counts were made for (see layoutKey); a value of its
    // own, so that comparing it allocates nothing.
    std::array<int, 6> rowCountsKey{};
    // Lines near insertions and removals since the last sync, and the lines
    // the document reported changed.
    std::vector<std::pair<int, int>> touched;
    LineRegion changed;
    // A big document's counts made afresh a slice at a time from this line
    // on (-1: none pending): until then a line keeps the count it had (one
    // row after a reset), but for the lines around the view, which are
    // counted at once.
    int recountFrom = -1;
    std::unique_ptr<SliceClient> recount;
    void recountInSlices(int from);
    // Whether lines are left to count.
    bool recountSlice(const SliceBudget& budget);
    std::array<int, 6> layoutKey() const;
    int estimateRows(int line);
    // A line laid out on screen corrects its count.
    void correctRowCount(int line, int rows);
    void syncRowCounts();
    // The scroll bar's row of the top of the view.
    int topRow();

    const VisibleLine* rowAt(int key) const
    {
        const int i = key - firstKey;
        if (i < 0 || i >= int(visibleLines.size()))
            return nullptr;
        return &visibleLines[size_t(i)];
    }
};

} // namespace xqwidgets

#endif
