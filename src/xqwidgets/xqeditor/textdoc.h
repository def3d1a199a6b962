#ifndef XQWIDGETS_TEXTDOC_H
#define XQWIDGETS_TEXTDOC_H

#include "xqwidgets/functionref.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

class QTextStream;
class QtUndoStack;

namespace xqwidgets
{

class SliceBudget;
class TextDocument;
class TextEditorManager;
class TextFolding;
class TextHighlight;
class TextLine;

// A range of document lines to repaint; empty when start is -1.
struct LineRegion {
    int start = -1;
    int end = -1;

    bool isEmpty() const { return start == -1; }
    void clear() { start = end = -1; }
    // Grows the region to cover a..b; b = -1 covers a only.
    void expand(int a, int b);
};

// A few ranges of lines apart, sorted: lines changed far from each other (a
// key's line and one that idle colouring finished above it, the rows a
// caret left and entered) are repainted apart, not with every line between
// them. Past kMost ranges the two nearest merge. Allocates nothing.
struct LineRanges {
    static constexpr int kMost = 8;

    bool isEmpty() const { return m_count == 0; }
    void clear() { m_count = 0; }
    // Adds a..b; b = -1 adds a only.
    void expand(int a, int b);
    bool contains(int line) const;
    const LineRegion* begin() const { return m_parts; }
    const LineRegion* end() const { return m_parts + m_count; }

private:
    LineRegion m_parts[kMost + 1];
    int m_count = 0;
};

// What a document needs of each view that shows it. The text view
// implements it; tests can implement it without any widget.
class DocumentView
{
public:
    virtual ~DocumentView();

    // The object the undo manager follows focus by (the view widget).
    virtual QObject* viewObject() = 0;

    // Highlighting: the context pass for one line (returns its end context)
    // and the colouring pass that fills the line's attributes.
    virtual int doHighlight(int context, TextLine* line) = 0;
    virtual void highlight(TextLine* line) = 0;

    // The caret, for the editing operations that act where it stands.
    virtual void cursorPosition(int& line, int& column) const = 0;
    virtual void setCursorPosition(int line, int column, bool select) = 0;

    // Repainting and geometry.
    virtual void setUpdateRegion(const LineRegion& region) = 0;
    virtual void updateView(bool newDocGeometry) = 0;
    virtual void updateLines(int from, int to) = 0;
    virtual int tabsWidth() const = 0;
    virtual void setTabsWidth(int width) = 0;
    virtual int spaceWidth() const = 0;
    virtual void resizeBuffer() = 0;
    virtual void updateFontData() = 0;
    virtual void repaintMargins() = 0;

    // Reports a change to the editor frame that hosts the view (the frame's
    // notifyChange).
    virtual void notifyChange(int changeId) = 0;

    // The selection the editing operations act on: left and top are the
    // column and line of its first point, right and bottom those of its
    // second point; top-left equal to bottom-right means no selection.
    virtual QRect selection() const { return QRect(QPoint(0, 0), QPoint(0, 0)); }
    // Selects from point a to point b (x is the column, y the line); indent
    // and unindent put the selection back with it after their edit.
    virtual void setSelection(const QPoint& a, const QPoint& b)
    {
        Q_UNUSED(a);
        Q_UNUSED(b);
    }
    // Moves the caret and shows it without touching the selection; folding
    // puts the caret on a fold's head this way.
    virtual void setCaret(int line, int column) { setCursorPosition(line, column, false); }

    // Where the caret and the selection stand, to be put back where a step
    // that moved them could not be made.
    struct CaretPlace {
        int line = -1;
        int column = -1;
        QRect selection;
    };
    CaretPlace caretPlace() const;
    // Puts them back, the selection anchored where it was.
    void putBack(const CaretPlace& place);
    // Repaints the whole text area, for changes of which lines are shown.
    virtual void updateContents() {}
    // The text was replaced whole (a load, a clear): what the view held
    // for the old text beyond the document (an input method's text being
    // composed) goes. It follows a change that stays made: it does not
    // throw.
    virtual void textReplaced() {}
    // The view's highlighting, which gives the font type of each attribute
    // id; null when the view has none (characters then measure as plain).
    virtual TextHighlight* highlighting() const { return nullptr; }
    // Height of one screen row in pixels; 0 for a view without rows.
    virtual int lineHeight() const { return 0; }
    // Lines came or went at `at`; the lines below moved by `count`. A view
    // that keeps something per line shifts it instead of making it afresh.
    virtual void linesInserted(int at, int count)
    {
        Q_UNUSED(at);
        Q_UNUSED(count);
    }
    virtual void linesRemoved(int at, int count)
    {
        Q_UNUSED(at);
        Q_UNUSED(count);
    }
};

// The model behind every editor: a never-empty array of lines, changed only
// through undoable commands on its own undo stack, with folding state, the
// views that show it, modified and read-only flags, and the bookkeeping that
// keeps highlighting contexts and repaint regions current.
class TextDocument : public QObject
{
    Q_OBJECT

public:
    enum wrapMode { wrapLine = 0, wrapWord = 1 };
    enum SelectionCommand {
        SelectionCopy = 1,
        SelectionRemove = 2,
        SelectionCut = 3,
        SelectionText = 4
    };
    // The change ids the document reports through its views' frames.
    enum ChangeId { CursorPosition = 0, Modification = 1, UndoRedo = 2, Selection = 3 };

    explicit TextDocument(TextEditorManager* m);
    ~TextDocument() override;

    bool shouldWrap;
    wrapMode nWrapMode;
    QString wordBound;
    qint64 maxLength = -1;

    TextEditorManager* manager() const;
    QtUndoStack* undoStack() const;
    TextFolding* folding() const;

    int lastLine() const;
    // Line i, 0..lastLine(). A TextLine is not a string: read its text with
    // size(), at(), text() or TextLine::Chars (UTF-16 without a copy), and
    // change it through the document's editing operations, never on the
    // line. A number out of range is the caller's error: it is reported on
    // the xqwidgets.editor diagnostics and answered with line 0.
    TextLine* lineOf(int i) const;

    void addView(DocumentView* view);
    // Removes the view; when it was the active one, there is no active view
    // any more, so a destroyed view is never used again.
    void removeView(DocumentView* view);
    QList<DocumentView*> views() const;
    DocumentView* activeView() const;
    void setActiveView(DocumentView* view);

    bool isModified() const;
    // Grows with every change of the text (an edit, undo, redo, clear or
    // load, and any other write to a line, see TextLine), so an unchanged
    // number means an unchanged text; it may also grow without a change.
    // Readers of the whole text use it to skip that work.
    quint64 revision() const;
    void setModified(bool m);
    bool isReadOnly() const;
    void setReadOnly(bool r);
    int spacesInTab() const;
    void setSpacesInTab(int n);
    bool getWrap() const { return shouldWrap; }
    void setWrap(bool w);
    wrapMode getWrapMode() const { return nWrapMode; }
    void setWrapMode(wrapMode mode) { nWrapMode = mode; }
    QString getWordBound() const { return wordBound; }
    void setWordBound(const QString& bound) { wordBound = bound; }
    int marked(int line) const;
    void setMarked(int line, int value);
    void setMacroCursorPosition(int line, int column);

    // Primitive edits: each pushes one undoable command, executed at once.
    void cmdInsert(int line, int col, const QString& text);
    void cmdRemove(int line, int col, int len);
    void makeLine(int i);
    void removeLine(int i);
    // Composite edits: one undo step each.
    void cmdReplace(int line, int col, int len, const QString& text);
    void cmdInsertLineBreak(int line, int col);
    // Joins line + 1 onto line, dropping the next line's indentation and
    // trailing whitespace (the deliberate join of Delete and Backspace).
    void cmdRemoveLineBreak(int line);
    // Removes the text between two positions given in either order. Only the
    // text between them goes: whitespace outside the range is kept.
    void removeText(int line1, int col1, int line2, int col2);

    // Runs `change`, edits made through the document's commands, whole or
    // not at all (a boundary of the memory rule, xqwidgets/memoryrule.h):
    // when it cannot get the memory it needs (std::bad_alloc), what it did
    // is undone and forgotten, the caret goes back, false is returned and
    // outOfMemory() emitted (or, when what it did cannot be undone either,
    // historyLost()). A change run inside another one runs plainly and
    // leaves that to the outer one. The entry points of the user's edits
    // (keys, mouse, the editor's operations) run in one.
    bool edit(FunctionRef<void()> change);

    // Macro brackets: everything pushed in between is one undo step. The
    // forms with a position put the caret there on undo (begin) or on
    // execution and redo (end).
    void macroBegin(const QString& description);
    void macroBegin(const QString& description, int line, int col);
    void macroEnd();
    void macroEnd(int line, int col);

    // User-level editing operations, each one undo step. insert,
    // insertLineBreak, del and backspace act at the active view's caret when
    // there is an active view (the position arguments are then ignored),
    // else at the given position. indent, unindent and the one-argument
    // selectionCommand act on the active view's caret and selection and do
    // nothing without an active view. On a read-only document nothing
    // changes.
    //
    // Inserts text that may hold line feeds and tabs; tabs become blanks up
    // to the next tab stop unless the manager keeps tabs, and with block
    // selection on the lines of the text go below each other at one column.
    void insert(const QString& text, int line, int col);
    // As insert(), overwriting or not as told instead of as the manager's
    // overwrite mode is set.
    void insert(const QString& text, int line, int col, bool overwrite);
    // Breaks the line; with auto-indent the new line takes over the old
    // line's indentation (one tab width more after a trailing ':').
    void insertLineBreak(int line, int col);
    // Deletes the character at the position, or joins the next line.
    void del(int line, int col);
    // Deletes before the position; in leading whitespace, back to the
    // indentation of the nearest line above indented less.
    void backspace(int line, int col);
    // Shift the caret's line, or the selected lines, by one indentation unit.
    void indent();
    void unindent();
    // Copies, removes or returns the active view's selection, as a box when
    // the manager's block selection is on.
    QString selectionCommand(SelectionCommand cmd);
    // The same on an explicit selection rectangle (see
    // DocumentView::selection). A box copy yields one row per line of the
    // box, empty for lines that do not reach its left edge, so that pasting
    // it back as a block keeps the rows on their lines. Removing a stream
    // selection keeps the whitespace outside it.
    QString selectionCommand(SelectionCommand cmd, const QRect& selection, bool vertical);

    // Line-level changes, used by the commands; not undoable by themselves.
    // Each is all or nothing (xqwidgets/memoryrule.h). m_insertLine makes an
    // empty line at i, or places `made` (which it then owns, also when it
    // throws).
    void m_insertLine(int i, TextLine* made = nullptr);
    void m_removeLine(int i);
    // Run forms of the two above for the bulk line commands: the same text,
    // folds and visibility as the single-line forms applied line by line,
    // with one context pass and one repaint tag for the whole run.
    // Inserts one line at i for each piece of `text` split at line feeds;
    // the lines share `text`'s storage until they are edited. Returns the
    // number of lines made.
    int m_insertLines(int i, const QString& text);
    // Removes `count` lines from i, their texts joined by line feeds into
    // `texts` when given. Folds are dealt with as by m_removeLine(i)
    // repeated, or with fromBottom as by m_removeLine on the last line of
    // the run, then the one above, and so on (the order in which a paste is
    // undone).
    void m_removeLines(int i, int count, bool fromBottom = false, QString* texts = nullptr);
    // The same with lines that are made or kept elsewhere (a command's): a
    // run of `count` lines placed at i, owned by the document then, and
    // taken out, in order, into `out`, owned by the caller then. Placing
    // throws, changing nothing, only when it sets a fold level of 255 or
    // more (which takes a line's record) or when the array has no room: with
    // reserveLines(count) first, placing lines that carry that level
    // already cannot fail. Taking never fails.
    void m_placeLines(int i, TextLine* const* lines, int count);
    void m_takeLines(int i, int count, TextLine** out, bool fromBottom = false);
    void reserveLines(int more);
    void updateLine(int i) { updateLines(i, i); }
    void updateLines();
    // Drops line i's trailing whitespace outside the undo stack (the caret
    // left the line), then updates and repaints it; true when some was.
    bool removeTrailingSpaces(int i);
    // Re-runs the context pass over from..to and beyond, until a line's end
    // context comes out unchanged. The pass runs with the first view's
    // highlighting, once per line whatever the number of views. A line
    // whose pass runs out of time keeps its old end context: it and the
    // lines after it are owed a pass, run in idle time or by the first
    // reader that needs them (ensureContexts), and repainted then.
    void updateLines(int from, int to);
    // Between these two, the context passes the line commands ask for are
    // gathered and run once at the end: a command that changes many lines
    // then costs one pass over them, not one cascade per line.
    void beginLineBatch();
    void endLineBatch();

    // Runs the context passes owed to the lines up to `line`; false when
    // one ran out of time again, so that `line` may start in a context that
    // is not final yet (idle time goes on with it and repaints).
    bool ensureContexts(int line);
    // Colours line i for `view` up to column `upTo` (-1: the whole line),
    // after the context passes it depends on. A colouring pass that runs
    // out of time is finished in idle time and the line repainted then.
    // For a paint, the passes owed above the line, and then the line's
    // colouring, run for a short while each at most: past it the line is
    // coloured from the context it holds, or left uncoloured further on,
    // and idle time, which goes on with both, repaints it. `final` (widths,
    // a print) waits for the contexts and colours as far as the line's own
    // budget allows.
    void colourLine(DocumentView* view, int i, int upTo = -1, bool final = false);
    // Colours the whole document for `view` (the active view when null)
    // with its final colours, as a print or a benchmark needs them: the
    // context passes owed run first, a few hundred lines at a time, and
    // each line not coloured yet is coloured once, a pass that runs out of
    // its time going on until the line is done (a long line that its
    // budget gives up is plain from there, as a paint leaves it). It runs
    // in one go on the calling thread and does not turn the event loop, so
    // nothing edits or closes the document meanwhile, and no Stop or quit
    // comes before it returns. A line whose colouring cannot get its memory
    // is left plain from there; when a context pass cannot get its memory
    // the call stops and returns false: the lines coloured so far keep
    // their colours, and paints and idle time colour the rest, as before
    // the call. True otherwise, and at once without a view.
    bool colourToEnd(DocumentView* view = nullptr);
    // Line i's colouring ran out of time; finish it in idle time.
    void noteColourCut(int line);
    // Whether context passes or colourings wait for idle time.
    bool highlightPending() const;

    void clear();
    // Reads the whole stream, remembering the line terminator style ("\n" or
    // "\r\n", from the first terminator) and whether the text ended with one,
    // so that save() writes the same bytes back. False, with the document
    // unchanged, when the stream's device cannot be read.
    bool load(QTextStream& s);
    // Takes `text` as the document's contents, as load() does.
    void loadText(QString text);
    // Writes the lines with the remembered terminator style. False for a
    // read-only document (nothing written) and when the stream cannot be
    // written; the modified flag then stays as it was.
    bool save(QTextStream& s);
    // The text now equals its file (just written): the present state of the
    // undo history becomes the saved one, so undoing or redoing back to it
    // clears the modified flag again and a typed character is never merged
    // into it.
    void markSaved();
    QString text() const;
    void append(const QString& s);

    QString lineTerminator() const;
    void setLineTerminator(const QString& terminator);
    bool endsWithTerminator() const;
    void setEndsWithTerminator(bool on);

    void tagLine(int i);
    void tagLines(int a, int b);
    void tagAll();
    void updateViews();
    void updateMaxLength(TextLine* line);
    void updateFontData();
    void documentChanged(bool modified);

    // --- Measuring, words and HTML (textdocmetrics.cpp) -----------------------
    // Pixel measures use the manager's fonts, the font type of each
    // character's attribute in the active view's highlighting, and the view's
    // tab stops. Columns are character indexes; pixels count from the start
    // of the line. In a face whose variants differ in width, a line is
    // measured in its attributes' faces as far as it is coloured and in the
    // plain face past that, as it is drawn: a measure colours at most a
    // little way ahead, and leaves the rest of a long line to idle time.
    // Pixels are counted in 64 bits: a line of a few hundred million
    // characters is wider than an int counts.
    //
    // Pixel offset of column `col`; columns past the end count one blank each.
    // In a fixed-pitch face a stretch written partly right to left (Hebrew,
    // Arabic: see visualorder.h) is drawn in reading order, and a column's
    // x is where it is drawn: the edge of the character at `col` that it
    // starts at (its right edge when it is written right to left), at the
    // end of its row the edge the character before it ends at.
    qint64 textWidth(int line, int col);
    // The same from column `from` on, as a wrapped row that starts there
    // lays its text out (tab stops count from `from`) and ends at column
    // `to` (the line's end when negative).
    qint64 textWidth(int line, int from, int col, int to = -1);
    // Whether the pixels of `line` up to column `col` are final: every
    // variant of the face is as wide, or the line is coloured that far.
    bool widthsFinal(int line, int col) const;
    int textLength(int line) const;
    // `col` when no character stands across it; the caret never stands
    // between the two UTF-16 units of a character beyond U+FFFF, so a
    // column between them goes past the character (`forward`) or back to
    // its start. A lone half (undecodable input) is a character of its own.
    int characterColumn(int line, int col, bool forward) const;
    // The column whose character covers pixel `x` (its right edge included)
    // where it is drawn; 0 for x <= 0, the line's length past its end.
    int textLength(int line, qint64 x);
    // The same for pixel `x` of a row from column `from` to `to` (the line's
    // end when negative).
    int textLength(int line, int from, qint64 x, int to = -1);
    // Calls `band(x1, x2)` for each stretch of pixels (x1 to x2) over which
    // the columns `a` to `b` of the row from `from` to `to` are drawn, from
    // left to right: one but where the row is written partly right to
    // left, whose columns may lie in several.
    void textBands(int line, int from, int to, int a, int b,
                   FunctionRef<void(qint64, qint64)> band);
    // The first column of the stretch of line `line` around column `col`
    // (visualorder.h: a stretch written partly right to left is drawn as a
    // whole) and, in `*x`, its pixel offset: where drawing the line from
    // `col` on starts.
    int stretchStart(int line, int col, qint64* x);
    // Where the display segment of `width` pixels starting at `start` ends
    // (the column the next segment starts at); never `start` itself. In
    // `*reached`, the last column the answer depends on (on its character
    // or on whether the line reaches it): an edit past it leaves the answer.
    int nextWrapPos(int line, int width, int start, int* reached = nullptr);
    int documentHeight() const;
    // The run of like characters (identifier characters with '$', or other
    // non-blanks) around `col`; null on a blank or outside the line.
    QString wordIn(int line, int col, int* from = nullptr, int* to = nullptr) const;
    QString wordIn(const QPoint& p, int* from = nullptr, int* to = nullptr) const;
    // The word that ends at or contains the character left of the caret.
    QString currentWord() const;
    // Replaces the word before the caret by `s`, as one undo step.
    void replaceCurrentWord(const QString& s);
    // The line as HTML: one font fragment per run of equal attributes, tabs
    // expanded, "&", "<" and ">" escaped.
    QString html(int line);

    // A box selection (block selection on) spans screen columns: its edges
    // are where its two corners' columns are drawn, each in its own line
    // (pixels; cells, a tab one, when the document has no view), and a line
    // past the document's end counts as empty. On each line it takes whole
    // characters: each one that starts at or right of its left edge and
    // left of its right edge, with the marks drawn on it and the second
    // half of its pair; past the line's end it counts blanks, as textWidth
    // does. Copying, removing, painting, clicking, dropping and finding in
    // a box take its columns from boxColumns, and a block goes in at the
    // columns of a box as wide as the caret.
    struct BoxEdges {
        qint64 left = 0;
        qint64 right = 0;
    };
    struct ColumnSpan {
        int from = 0;
        int to = 0;
    };
    // The edges of a box from its corners (left, top) and (right, bottom).
    BoxEdges boxEdges(const QRect& selection);
    // The columns the box between `edges` takes on `line`.
    ColumnSpan boxColumns(const BoxEdges& edges, int line);

    // Estimated pixel width, used only to find the longest line.
    qint64 lineWidth(TextLine* line) const;
    // The widths the tab stop blocks of long lines are kept for (see
    // TextLine::tabStopBlock): those of lineWidth(), a character
    // `*charWidth` and a tab stop `*tabWidth` units wide; 1 and 1 without a
    // view. Readers of a long line's tab stops that need no widths of their
    // own (the caret's wanted column counts tabs) use these, so that a line
    // keeps one set of blocks.
    void tabStopUnits(int* tabWidth, int* charWidth) const;
    qint64 documentWidth() const;

    // Shortens a description to 32 characters and "...".
    static QString shortDescription(const QString& description);

signals:
    // An edit, undo or redo was refused: it could not get the memory it
    // needs. The text is as it was before it.
    void outOfMemory();
    // An edit, undo or redo could get the memory neither to go on nor to be
    // taken back: it is made only in part, and the undo history is lost
    // (see QtUndoStack::historyLost).
    void historyLost();

public slots:
    void macroExecuted();
    // One slice of the highlighting work left for idle time, within a
    // turn's budget of the GUI thread's scheduler (slicescheduler.h); the
    // scheduler runs it again while work is left.
    void resumeHighlighting();

private:
    int contextPass(int ctx, TextLine* line);
    // Runs owed context passes up to line `upTo`, within `budget` when
    // given (one line's pass, or a part of it, at least). True when the
    // lines up to `upTo` are final.
    bool runOwedPass(int upTo, const SliceBudget* budget);
    // One slice of idle work within `budget`; whether work is left.
    bool resumeHighlighting(const SliceBudget& budget);
    // ensureContexts for a paint: within a short budget, spent once until
    // idle time has had its next slice.
    bool catchUpContexts(int line);
    // The next slice of idle work, at once or after `delayMs`.
    void scheduleIdleWork(int delayMs = 0);

    // Runs the scan for the longest line that updateMaxLength put off.
    void refreshMaxLength();
    // Grows when the faces or a view's highlighting change: a long line's
    // pixel blocks (TextLine::pixelBlock) made before are of no use.
    quint64 widthSerial() const;
    // Grows when the faces change: the plain face's widths with them (see
    // TextLine::plainPixelBlock), which no highlighting changes.
    quint64 faceSerial() const;
    // Measures what the caret's place anywhere on long line `line` needs
    // (its tab stops, and in a face of varying widths the pixels of its
    // plain face), so that End right after a file is opened finds them
    // made: the load walks the text anyway, a key must not. Gives up (the
    // first reader measures) when memory runs out.
    void measureLongLine(int line);

    class Private;
    Private* d;
};

} // namespace xqwidgets

#endif
