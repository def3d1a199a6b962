#ifndef XQWIDGETS_TEXTLINE_H
#define XQWIDGETS_TEXTLINE_H

// Who owns the storage of lines, and on which thread
//
// None of this storage takes a lock: its counts are plain integers and its
// pools have none. So it belongs to one thread, the GUI thread: that thread
// alone makes, retains and releases it. Another thread may only read the
// characters of a text that the GUI thread holds for it (a Snapshot, a
// HeldTexts) while that holder lives, and leaves the holder to the GUI
// thread to destroy (a worker: see workers.h). Every build checks this
// where a count or a pool changes (ownerthread.h): a release on another
// thread ends the program there, naming what was released, instead of
// damaging the heap far from it.
//
//   What                         Owned, and released, by        Retained by             Thread
//   ---------------------------  -----------------------------  ----------------------  -------
//   a line (TextLine, from the   its document (the line array)  no one: never shared    GUI
//     lines' pool)                 by delete
//   a block of lines' texts      its holders, counted; the      a line made in it, a    GUI
//     (TextBlocks: a load, a       last to let go frees it      Snapshot, a HeldTexts
//     paste)
//   a short line's own text      its holders, counted: the      a Snapshot              GUI
//     (OwnText, from the           line and its snapshots
//     size-class pools)
//   a long line's text (a        its holders, by Qt's count     a Snapshot, a           any
//     QString in the record)                                    HeldTexts, text()
//   a Snapshot, a HeldTexts      whoever made it                no one                  GUI; its
//                                                                                       text is
//                                                                                       read on any
//   the size-class pools and     the process: the storage       -                       GUI
//     the pools without a lock     above takes and gives back
//     (slotpool.h)                 their blocks
//   shared text (sharedtext.h:   its strings and holds, by      a string, a Hold, a     any
//     slices, Hold, Block)         Qt's count                   Block
//   a line's record, its         the line                       no one                  GUI
//     attributes, trails, marks
//     and edit stamps

#include "xqwidgets/sharedtext.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <atomic>
#include <climits>
#include <deque>
#include <functional>
#include <vector>

class QPixmap;

namespace xqwidgets
{

// One mark shown in the indicator margin: a kind chosen by the host and an
// identity within that kind.
struct MarginData {
    QString classId;
    QString itemId;
};

// One line of a document: its text (never a line break), one highlight
// attribute per character, the highlight context at both ends, fold flags
// and per-line decorations.
//
// Who may change a line's text: the document's write path only, that is the
// document's line-level operations and the undo commands that call them
// (and the line's own tests), through TextLineWrite (textlinewrite.h).
// Everyone else reads it: size(), at(), text(), or Chars for the characters
// as UTF-16 without an allocation. A writer runs the document's updateLine
// over its line when it ends: that reruns the context pass and grows the
// document's revision, by which readers of the whole text know it changed.
// Highlighting state, fold flags and decorations are not the text and
// follow rules of their own. When memory runs out, a write keeps the memory
// rule (xqwidgets/memoryrule.h).
//
// Lines are the bulk of a document's memory, so a line keeps only what every
// line needs inline (24 bytes); attributes, marks, the icon, the line colour
// and the text of a long line live in a record that is allocated on first
// use. A line of at most kNarrowMax characters, none beyond U+00FF (most
// lines of source code), keeps its text a byte a character. Lines made
// together (a load, a paste) keep their texts in one shared block (see
// textblocks.h), a short line changed on its own in an allocation of its
// own, a long line in a QString in the record (and it keeps that string,
// with its room to grow, until it is set anew, even when edits shorten it). Attribute
// ids are stored unsigned (0..255), the range a highlighting definition may
// use.
class TextLine
{
public:
    // The longest line that may take a byte a character and an exact
    // allocation; a longer one is kept as a QString with room to grow, so
    // that reading it never converts, nor typing on it copies, megabytes.
    static constexpr qsizetype kNarrowMax = 4096;

    TextLine();
    explicit TextLine(const QString& text);
    ~TextLine();

    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    // --- The text, for reading ---------------------------------------------
    qsizetype size() const { return qsizetype(m_size); }
    qsizetype length() const { return qsizetype(m_size); }
    bool isEmpty() const { return m_size == 0; }
    // A const QChar, as QString's: assigning to one does not compile.
    const QChar at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < size());
        return m_narrow ? QChar(char16_t(static_cast<const uchar*>(m_chars)[i]))
                        : QChar(static_cast<const char16_t*>(m_chars)[i]);
    }
    const QChar operator[](qsizetype i) const { return at(i); }
    // The text as a string: shared, not copied, when the line keeps a
    // QString (a long line); else a copy of at most kNarrowMax characters.
    QString text() const;
    // As QString::mid.
    QString mid(qsizetype pos, qsizetype n = -1) const;
    // Appends the text to `out`, without a string of its own on the way.
    void appendTo(QString& out) const;
    // Writes the text as UTF-16 at `out` (room for size() units); returns
    // size().
    qsizetype copyTo(QChar* out) const;
    // The characters as UTF-16 for as long as a Chars lives and the line
    // is not changed: see TextLine::Chars below.
    class Chars;
    // The text as it is now, kept as long as the snapshot: see below.
    class Snapshot;
    // The texts of many lines as they are now, kept together: see below.
    class HeldTexts;
    // Whether the text takes a byte a character, and those bytes (Latin-1).
    bool isNarrow() const { return m_narrow; }
    const char* narrowData() const
    {
        Q_ASSERT(m_narrow);
        return static_cast<const char*>(m_chars);
    }
    // The UTF-16 units of a line that is not narrow.
    const QChar* wideData() const
    {
        Q_ASSERT(!m_narrow);
        return static_cast<const QChar*>(m_chars);
    }

    // Column of the first non-whitespace character, -1 when there is none.
    int firstChar() const;
    // The first tab at `from` or later and before `to`, -1 when there is
    // none. Whether a long line holds a tab at all is kept across edits, so
    // a line without tabs (a line of megabytes, say) answers without
    // looking.
    qsizetype tabIn(qsizetype from, qsizetype to) const;
    // Cells the characters from `from` to `to` take in a fixed-pitch layout
    // (see charcells.h; a tab counts one), and the first column from `from`
    // on that reaches `cells` of them (`to` when none does), with the cells
    // before it in `*before`. A simple line answers without looking.
    qsizetype cellsIn(qsizetype from, qsizetype to) const;
    qsizetype cellReach(qsizetype from, qsizetype to, qsizetype cells, qsizetype* before) const;
    // Whether every character takes one cell and none is written right to
    // left (charcells.h: allSimple): the line's columns are its cells, in
    // the order it is stored in. A line learns this when its text is made
    // (a line of Latin-1 is simple), and its edits keep it.
    bool isSimple() const;
    // Tab stops of a long line without walking it from its start: the
    // last piece start at or before column `col`, or (`col` negative) the
    // last whose display cell is at most `cell`, with the display cells
    // before it (a character `charWidth` cells wide for each cell it takes,
    // see cellsIn; tab stops every `tabWidth` cells) in `*cells`, the tabs
    // before it in `*tabs` and, if asked, the cells its characters take, a
    // tab counting one, in `*units`. A line keeps these per piece of its
    // characters for one pair of widths (see LineSpans): an edit measures
    // again the piece it touched, however far from the line's start or end,
    // and a lookup walks a piece. A short line answers 0.
    qsizetype tabStopBlock(qsizetype col, qint64 cell, int tabWidth, qint64* cells, int* tabs,
                           int charWidth = 1, qsizetype* units = nullptr);
    // The same in pixels, for faces of varying widths (a character's width
    // depends on its attribute too): the last piece start at or before
    // `col`, or (`col` negative) the last whose pixel is at most `x`, with
    // its pixel in `*px`. `advance(from, to, x)` measures the characters
    // from `from` to `to` set from pixel `x`; `key` names what else the
    // widths depend on. An edit or a change of attributes measures again
    // the pieces it touched. A short line answers 0. With `limit` not
    // negative, no piece that reaches past that column is measured, nor one
    // that starts past it answered: the widths are final only as far as the
    // line is coloured.
    struct WidthKey {
        const void* definition = nullptr;
        quint64 serial = 0; // the faces' and definitions' (see TextDocument)
        int tabs = 0;
        bool operator==(const WidthKey& o) const
        {
            return definition == o.definition && serial == o.serial && tabs == o.tabs;
        }
    };
    qsizetype pixelBlock(qsizetype col, qint64 x, const WidthKey& key,
                         const std::function<qint64(qsizetype, qsizetype, qint64)>& advance,
                         qint64* px, qsizetype limit = -1);
    // The same for widths that follow from the text alone (every character
    // in the plain face, as the part of a line not coloured yet is
    // measured): only an edit touches these, so that the far end of a line
    // of megabytes is placed without colouring it, however far the
    // colouring has gone since.
    qsizetype plainPixelBlock(qsizetype col, qint64 x, const WidthKey& key,
                              const std::function<qint64(qsizetype, qsizetype, qint64)>& advance,
                              qint64* px);
    // Where the text changed, for a reader that keeps what it made of a
    // long line (the view's rows of a wrapped line): editStamp() names the
    // present text, and editedFrom() the first column the edits since that
    // stamp touched, -1 when there were none, 0 when that is not known
    // (many edits since, or a stamp of another line). Only lines asked for
    // a stamp keep this.
    quint64 editStamp();
    qsizetype editedFrom(quint64 stamp) const;

    // Highlighting state. Context ids run from 0 to 255.
    void resetHighlight(int ctx);
    void setAttributes(int attr, uint from, uint to);
    int attribute(uint i) const;
    // The attribute of character `i` and, in `end`, the end of the run of
    // characters from `i` on that share it (at least i + 1): measuring a
    // line reads its attributes run by run instead of one at a time. The
    // run is looked for no further than `limit` (`end` may then stop there):
    // a line of megabytes may be one run, and a caller that measures a
    // block of it must not pay for the rest.
    int attributeRun(uint i, uint* end, uint limit = UINT_MAX) const;
    // All `n` attributes of a line coloured in one go (n its length), in
    // place of the ones it had.
    void setFinishedAttributes(const quint8* attributes, int n);
    void doneHighlight();
    // A colouring pass that could not get its memory: the attributes before
    // highlightedTo() stay, the rest of the line reads as plain, and the
    // line counts as coloured until it is reset. Allocates nothing.
    void colouringFailed();
    bool isHighlighted() const { return m_highlighted; }
    // Where a pass over the line stood between two of its steps: enough to
    // go on from there with the same result as a pass from the start.
    struct HighlightState {
        int pos = 0;
        // The steps between the previous saved state and this one looked at
        // no column from here on (past the line's end: they looked at where
        // it ends).
        int reach = 0;
        int ctx = 0;
        quint64 visited[4] = {0, 0, 0, 0};
        // Among the states of earlier passes: no one pass went from the
        // state before this one to this one, so what lies between them was
        // not made by the pass this state belongs to.
        bool gapBefore = false;
        bool sameAs(const HighlightState& o) const
        {
            return pos == o.pos && ctx == o.ctx && visited[0] == o.visited[0] &&
                   visited[1] == o.visited[1] && visited[2] == o.visited[2] &&
                   visited[3] == o.visited[3];
        }
    };
    // The states one pass (context or colouring) saved along the line. A
    // pass may stop part way (painting needs only the columns it shows) and
    // go on later from its last state; on a long line it saves a state
    // every few thousand characters, so that after an edit it starts again
    // from the last state the edit left standing and stops as soon as it
    // meets a state of the earlier pass past the edit.
    struct HighlightTrail {
        // States of a pass over the present text, from column 0 on; the
        // last is where the pass stands (at the line's end once complete).
        std::vector<HighlightState> states;
        // States of an earlier pass, past the edits made since (moved with
        // them): the text from each to the end is the text that pass saw.
        std::vector<HighlightState> ahead;
        // The pass ran out of time part way: it has not reached the line's
        // end and goes on from its last state when it runs again.
        bool cut = false;
        // Processor time the passes over this text have spent so far, for
        // the limit past which the rest of the line is given up as plain.
        qint64 spentNs = 0;
    };
    enum HighlightPass { ContextPass = 0, ColouringPass = 1 };
    // The trail of `pass` made by the definition `owner`; a trail of another
    // definition is dropped first. Null when the line keeps none.
    HighlightTrail* highlightTrail(HighlightPass pass, quint64 owner, bool create);
    const HighlightTrail* highlightTrail(HighlightPass pass) const;
    void dropHighlightTrails();
    // Whether the last run of `pass` ran out of time before the line's end.
    bool highlightCut(HighlightPass pass) const;
    // The characters before highlightedTo() have their final attributes.
    int highlightedTo() const;
    int highlightContext() const { return m_highlightContext; }
    void setContext(int ctx) { m_context = quint8(ctx); }
    int context() const { return m_context; }

    void setMarked(int m);
    int marked() const;

    void setMargin(const QString& classId, const QString& itemId);
    void delMargin(const QString& classId, const QString& itemId);
    bool firstMargin(QString& classId, QString& itemId) const;
    QStringList marginsForClass(const QString& classId) const;

    QPixmap* linePixmap() const;
    void setLinePixmap(QPixmap* pixmap);
    QColor lineColor() const;
    void setLineColor(const QColor& color);
    void clearLineColor();

    // Lines made together, one for each line of `text`: their texts share
    // one block, but for long lines, which keep a string each. They are
    // appended to `out`; when one cannot get its memory (std::bad_alloc)
    // none is. A line feed ends a line; with `crlf` a carriage return right
    // before it belongs to the terminator too. With `endsLine`, a line feed
    // at the very end ends the last line (a loaded file); without it, an
    // empty line follows it (inserted text). Either way an empty text makes
    // one empty line.
    struct Split {
        bool crlf = false;
        bool endsLine = false;
    };
    static void makeLines(const QString& text, Split split, std::vector<TextLine*>& out);

    // Lines are allocated from a pool of equal-sized slots: a document of a
    // million lines would otherwise pay the allocator's overhead per line.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    struct Private;

private:
    friend class TextLineWrite;

    // The edits a line's text goes through (see TextLineWrite). A line
    // whose text lies in a shared block takes it into storage of its own
    // before its first change.
    void set(const QString& s);
    void replace(uint index, uint len, const QString& s);
    void insert(qsizetype index, const QString& s);
    void remove(qsizetype index, qsizetype len);
    void append(const QString& s);
    void truncate(qsizetype len);
    // Removes trailing whitespace; true when something was removed.
    bool removeSpaces();
    // Replaces `removed` characters at `index` (within the text) by `with`;
    // spliceShort for a result that is short, in a line that is.
    void spliceText(qsizetype index, qsizetype removed, const QString& with);
    void spliceShort(qsizetype index, qsizetype removed, const QString& with);
    // Exchanges the texts of this line and `other` (see TextLineWrite).
    void prepareSwap(TextLine& other);
    void swapText(TextLine& other) noexcept;

    // The record, when the line has one (see m_ext).
    Private* priv() const;
    Private* extra();
    void dropExtraIfEmpty();
    // The finished attributes of a short line in their compact form (see
    // m_ext); 0 when there are none.
    quintptr compactAttributes() const;
    void setCompactAttributes(quintptr word);
    // Flat attributes to compact form, or back for writing.
    void compactAttributesNow();
    void expandAttributes();
    // Keeps attributes and saved pass states in step with an edit of the
    // text: `removed` characters at `column` replaced by `inserted` ones.
    void noteEdit(qsizetype column, qsizetype removed, qsizetype inserted);
    void moveHighlight(qsizetype column, qsizetype removed, qsizetype inserted);
    // Whether a long line may hold characters that are not simple (see
    // isSimple).
    bool mayHaveOddCells() const;
    // Finds whether a long line just made holds a tab and characters that
    // are not simple, which the edits keep in step: asked first at the
    // first key typed into it, the two scans of a line of megabytes were
    // most of that key's cost.
    void learnTabsAndCells();
    // Learns whether the short text just spliced (`removed` units replaced
    // by `with`) is simple, from whether it `was`: a simple text stays so
    // when what came in is, one that was not is looked at again only when
    // something went.
    void learnSimple(bool was, const QString& with, qsizetype removed);
    // Keeps what is known of a long line's tabs and cells in step with an
    // edit.
    void noteTabs(qsizetype removed, const QString& inserted);
    // Records for editedFrom() a change of the text from `column` on.
    void noteChangeFrom(qsizetype column);
    // Drops the tab stops and pixel pieces: the whole text changed.
    void dropTabStops();
    // Keeps them in step with an edit of the text: `removed` characters at
    // `column` replaced by `inserted` ones (see LineSpans).
    void editTabStops(qsizetype column, qsizetype removed, qsizetype inserted);
    // The attributes of the characters from `from` to `to` changed: the
    // pixel pieces that hold them are measured again (all of them are
    // dropped when `from` is 0 and `to` negative).
    void touchPixelBlocks(qsizetype from, qsizetype to = -1);
    qsizetype pixelBlockIn(bool plain, qsizetype col, qint64 x, const WidthKey& key,
                           const std::function<qint64(qsizetype, qsizetype, qint64)>& advance,
                           qint64* px, qsizetype limit);
    // Drops the attributes of the characters from `column` on: an edit
    // that no saved pass state follows leaves them to characters they do
    // not belong to.
    void dropAttributesFrom(qsizetype column);

    friend class Chars;
    friend class Snapshot;
    friend class HeldTexts;

    // Where the text is kept (see the class comment).
    enum Storage : quint8 {
        NoText = 0, // an empty line
        InBlock,    // in a block shared with other lines (TextBlocks)
        OwnAlloc,   // in an allocation of its own, room for its size (or, after
                    // a removal, the size it had), counted
                    // (a snapshot may share it; see OwnText in textline.cpp)
        InRecord,   // in the record's QString
    };
    // Drops the text's present storage (the record's string stays for the
    // caller to reuse), leaving the line empty.
    void releaseText();
    // Keeps `s` as the text, in the storage its size and characters call for.
    void storeText(const QString& s);
    // Moves the text into the record's QString, to be edited there; the
    // string is returned.
    QString& editableText();
    // After the record's string changed: the inline view follows it.
    void syncFromRecord();

    // The characters: Latin-1 bytes (m_narrow) or UTF-16 units, m_size of
    // them; null for an empty line.
    const void* m_chars = nullptr;
    // A pointer to the line's record (low bits 0), or, for a line that
    // needs no record, its finished attributes in compact form: a line
    // of one attribute in the word itself, else a pointer to a small block
    // of runs (or of one byte per character when runs would be larger).
    // Most coloured lines of real code cost one such block or nothing.
    quintptr m_ext = 0;
    quint32 m_size = 0;

public:
    // The fold flags are packed with the text's form and the highlight
    // state so that a line costs 24 bytes besides its text.
    bool isFoldingStart : 1;
    bool isFolded : 1;
    bool isFoldVisible : 1;

    // The number of folds the line lies in.
    int foldingLevel() const { return m_level < kLevelInRecord ? m_level : recordLevel(); }
    void setFoldingLevel(int level);

private:
    bool m_highlighted : 1;
    bool m_narrow : 1;
    Storage m_storage : 2;
    // See isSimple(): for a text that is not in the record (a long line's
    // record knows it, see mayHaveOddCells).
    bool m_simple : 1;
    quint8 m_context = 0;
    quint8 m_highlightContext = 0;
    // The fold level; from kLevelInRecord on, the record holds it.
    static constexpr quint8 kLevelInRecord = 255;
    quint8 m_level = 0;
    int recordLevel() const;
};

// A line's characters as UTF-16, for reading, valid while the Chars lives and
// the line is not changed: the line's own units when it keeps UTF-16, else
// converted into the Chars, which holds room for a whole narrow line and so
// never allocates. For the readers that walk a line's characters (the
// highlighting engine, measuring, painting, search).
class TextLine::Chars
{
public:
    explicit Chars(const TextLine& line);
    explicit Chars(const Snapshot& snapshot);
    Chars(const Chars&) = delete;
    Chars& operator=(const Chars&) = delete;

    const QChar* data() const { return m_data; }
    qsizetype size() const { return m_size; }
    QStringView view() const { return QStringView(m_data, m_size); }
    operator QStringView() const { return view(); }
    // A QString over the characters, without a copy: it must not outlive
    // this Chars (for the APIs that take a const QString&).
    QString rawString() const { return QString::fromRawData(m_data, m_size); }

private:
    void take(const void* chars, qsizetype n, bool narrow);

    const QChar* m_data = nullptr;
    qsizetype m_size = 0;
    char16_t m_buffer[TextLine::kNarrowMax];
};

// The text a line had when the snapshot was taken, kept alive as long as the
// snapshot: its storage is shared, not copied, and is never reused for
// another text meanwhile, so that sameText() tells in O(1) whether a line
// still holds exactly that text. For readers that keep what they made of
// each line (the word index of completion) and must read the old text again
// when a line changed. Made and destroyed on the GUI thread (the table at
// the head of this file).
class TextLine::Snapshot
{
public:
    Snapshot() = default;
    explicit Snapshot(const TextLine& line);
    Snapshot(Snapshot&& other) noexcept;
    Snapshot& operator=(Snapshot&& other) noexcept;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot();

    // The line holds the text this snapshot was taken of (not an equal
    // text made since: the same one).
    bool sameText(const TextLine& line) const
    {
        // A storage's form never changes, so its place and size tell it.
        return line.m_chars == m_chars && line.m_size == m_size;
    }
    qsizetype size() const { return qsizetype(m_size); }
    // The text as a string of its own: shared with the line when the line
    // keeps a string (a long line), else a copy.
    QString toString() const;
    // Writes the text as UTF-16 at `out` (room for size() units); returns
    // size(). Reads only the characters held, so any thread may while the
    // snapshot lives (the table at the head of this file).
    qsizetype copyTo(QChar* out) const;

private:
    friend class Chars;
    void release();

    const void* m_chars = nullptr;
    // A long line's string, held without the string (see sharedtext::Hold).
    sharedtext::Hold m_string;
    quint32 m_size = 0;
    bool m_narrow = false;
    Storage m_storage = NoText;
};

// The texts of many lines as they are now, kept as long as this lives, in
// the order added: what a Snapshot per line would keep, for a fraction of
// its cost. A file's lines lie one after another in a few shared blocks: a
// run of lines whose texts follow each other there is held once and costs
// their sizes alone. Adding a line costs O(1) however many are held. Made
// and destroyed on the GUI thread; their characters may be read on any
// thread meanwhile (the table at the head of this file).
class TextLine::HeldTexts
{
public:
    HeldTexts() = default;
    HeldTexts(const HeldTexts&) = delete;
    HeldTexts& operator=(const HeldTexts&) = delete;
    ~HeldTexts();

    void reserve(size_t lines);
    void add(const TextLine& line);
    size_t count() const { return m_sizes.size(); }
    // The texts joined by `separator`: its size, and the text written at
    // `out` (room for joinedSize() units). A join on a worker may be asked
    // to stop: it looks at `stop` every few hundred thousand characters (a
    // text of a gigabyte takes a second or so) and returns false once it is
    // set, `out` then holding part of the text.
    qsizetype joinedSize() const;
    bool join(QChar* out, QChar separator, const std::atomic<bool>* stop = nullptr) const;

private:
    // Lines from `first` on, up to the next run's first, whose texts follow
    // each other from `chars`; the run holds the storage they lie in (a
    // string's in m_strings). A text edited line by line has a run a line:
    // in a vector, hundreds of thousands of runs would move to fresh memory
    // in one add() each time it grows, a step of a hold that took ten
    // milliseconds and more of page faults; a deque grows a small block at
    // a time.
    struct Run {
        const void* chars;
        size_t first;
        bool narrow;
        Storage storage;
    };
    std::vector<quint32> m_sizes;
    std::deque<Run> m_runs;
    // Where the last run's next text would start.
    const void* m_next = nullptr;
    // The long lines' strings.
    std::vector<Snapshot> m_strings;
};

} // namespace xqwidgets

#endif
