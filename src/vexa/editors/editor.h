#ifndef VEXA_EDITORS_EDITOR_H
#define VEXA_EDITORS_EDITOR_H

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

namespace xqwidgets
{
class SliceBudget;
}

namespace vexa
{

// The widget every open document is shown in. The rest of the application
// talks to documents only through this interface.
class Editor : public QWidget
{
    Q_OBJECT
public:
    explicit Editor(QWidget* parent = nullptr, const char* name = nullptr);
    ~Editor() override;

    virtual QString text() = 0;
    virtual void setText(const QString& text) = 0;
    virtual QString line(int l) = 0;
    virtual QString selection() = 0;
    // Loads the file; false when it does not exist (the file name stays) or
    // cannot be read. Emits fileLoaded() after the text is read.
    virtual bool open(const QString& url) = 0;
    // Both report whether the text reached the file; on failure the editor
    // keeps its modified mark and its former file name, and errorString()
    // says why.
    virtual bool save() = 0;
    virtual bool saveAs(const QString& url) = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void cut() = 0;
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual bool find(const QString& text, bool caseSensitive, bool wholeWord, bool fromCursor,
                      bool inSelection) = 0;
    virtual bool findRegexp(const QString& pattern, bool caseSensitive, bool wildcard,
                            bool fromCursor) = 0;
    // Replaces the match selected by `text`; false when the edit could not
    // get its memory and changed nothing (the editor has said so).
    virtual bool replaceFound(const QString& text) = 0;
    // Replaces, as one edit, every further match that find() (plain text)
    // or findRegexp() (regExp, no wildcards) would select one after the
    // other from the cursor on, or within the selection when inSelection
    // (plain text); a pattern also replaces its matches of nothing, as a
    // regular-expression substitution does. Returns how many it replaced;
    // the cursor ends just after the last replacement.
    virtual int replaceAll(const QString& text, const QString& replacement, bool caseSensitive,
                           bool wholeWord, bool regExp, bool inSelection) = 0;
    // Replace with a question per match of a regular expression: the
    // matches replaceAll() (regExp) from the cursor would replace, one at a
    // time and in its order, each line matched as it was before any of its
    // matches was replaced, as replaceAll() matches it.
    class RegexpWalk
    {
    public:
        virtual ~RegexpWalk() = default;
        // Selects the next match (at a match of nothing the cursor stands,
        // nothing selected). False when there is none more, and when the
        // search was stopped or could not decide the rest of a line
        // (searchStopped(), unsearchedLines()); the walk then goes on with
        // the next line.
        virtual bool next() = 0;
        // Replaces the match selected last by `text`, as replaceFound() does,
        // with its result.
        virtual bool replace(const QString& text) = 0;
        // Replaces it and every further match as one edit, as replaceAll()
        // does; returns how many it replaced.
        virtual int replaceRest(const QString& text) = 0;
    };
    // A walk from the cursor; null from an editor that has none.
    virtual std::unique_ptr<RegexpWalk> walkRegexp(const QString& pattern, bool caseSensitive) = 0;
    // How the last regular-expression find or replace-all ended besides its
    // matches: stopped by the user, and the lines (from 0) it could not
    // search (a find ends at the first, its cursor at the line's start).
    virtual bool searchStopped() { return false; }
    virtual QList<int> unsearchedLines() { return {}; }
    // Whether the last replace-all could not get its memory and changed
    // nothing; the editor has said so itself.
    virtual bool replaceRefused() { return false; }
    virtual bool findNext() = 0;
    virtual void setWrap(bool b) = 0;
    virtual bool getWrap() = 0;
    virtual void selectAll() = 0;
    virtual void indent() = 0;
    virtual void unindent() = 0;
    virtual void configure() = 0;
    virtual void configureHighlighting() = 0;
    // The absolute path of the file; empty for an untitled editor.
    virtual QString filename() = 0;
    virtual void setFileName(const QString& name) = 0;
    virtual bool isModified() = 0;
    virtual int cursorLine() = 0;
    virtual int cursorColumn() = 0;
    virtual void setCursorPosition(int line, int column) = 0;
    virtual void setHighlightedLine(int line, const QColor& color) = 0;
    virtual void clearHighlightedLine(int line) = 0;
    virtual void setLineIcon(int line, QPixmap* pixmap) = 0;
    virtual void clearLineIcon(int line) = 0;
    virtual void showTrace(int line) = 0;
    virtual void clearTrace() = 0;
    virtual bool replaceTabs() = 0;
    virtual int tabWidthInSpaces() = 0;
    virtual void completeWordNext() = 0;
    virtual void completeWordPrev() = 0;
    virtual void addCompletionList(const QStringList& words, int minimumMatchedLength) = 0;

    bool hasFileName();
    // Whether the document may not change (its file holds bytes the
    // encoding cannot decode); such a document is never saved.
    virtual bool isReadOnly();
    // Whether another program changed the file since the editor read or
    // wrote it; the manager asks before a save overwrites such a file.
    virtual bool changedOnDisk();
    // Why the last open or save failed; empty when it succeeded.
    virtual QString errorString();
    // A number that grows with every change of the text, so an unchanged
    // number means an unchanged text (it may also grow without a change);
    // -1 when the editor keeps none and only its text tells.
    virtual qint64 changeCount();
    // The number of lines of text(), which line() reads one at a time
    // without a copy of the whole text.
    virtual int lineCount();
    // The number of characters of text() (line feeds included), told
    // without a copy of the whole text where the editor can.
    virtual qint64 textLength();
    // The whole text as it is now, held for a reader that joins it later,
    // on any thread: an editor whose lines share their storage holds them
    // instead of copying the text, a step at a time (holdMore), so that a
    // text of millions of lines never holds the GUI thread for long. A
    // change of the text between two steps, or the editor's end, loses the
    // hold: what it holds then is no text the editor had. A hold is made,
    // stepped and destroyed on the GUI thread; it outlives the editor
    // safely.
    class TextHold
    {
    public:
        enum Step {
            Held, // the whole text is held: joined() reads it
            More, // part of it is held: a later step holds more
            Lost, // the text changed or the editor went since the hold began
        };
        virtual ~TextHold() = default;
        // Holds more of the text until `budget` is spent (a slice of the
        // GUI thread's scheduler, so that keys and paints between steps are
        // not kept waiting), a part of it at least. Throws std::bad_alloc
        // when it cannot get its memory; what it held before stays held
        // until the hold is destroyed.
        virtual Step holdMore(const xqwidgets::SliceBudget& budget) = 0;
        // The text held, lines joined by line feeds, once holdMore() said
        // Held; any thread may read it. None once `stop` is set, which a
        // join of a big text looks at as it goes.
        virtual std::optional<QString> joined(const std::atomic<bool>& stop) const = 0;
        QString joined() const
        {
            const std::atomic<bool> never{false};
            return *joined(never);
        }
    };
    virtual std::unique_ptr<TextHold> holdText();
    // Does now what showing `line` will first need (an editor that colours
    // its text runs the passes over the lines above it), so that a view
    // brought up there later does not do it in its first paint. An editor
    // that needs nothing ignores it.
    virtual void prepareLine(int line);
    // Edits made between the two are undone in one step; the brackets nest.
    // An editor without such groups ignores them.
    virtual void beginUndoGroup();
    virtual void endUndoGroup();
    // The selection from its first character (line1, col1) to just after its
    // last (line2, col2); false, with the cursor's place in both, when
    // nothing is selected.
    virtual bool selectionRange(int* line1, int* col1, int* line2, int* col2);
    virtual void setSelection(int line1, int col1, int line2, int col2);

    // Shows the start of `line` (from 0) to the user: the cursor there, the
    // window active and the keyboard focus in the editor.
    void showLine(int line);

    // Breakpoints live in memory only; each shows as an icon beside its line.
    void switchBreakpoint();
    void addBreakpoint(int line);
    void clearBreakpoints();
    QList<int> breakpoints() const;

Q_SIGNALS:
    void focusChanged(bool in);
    void filenameChanged(const QString& name);
    void textChanged();
    void modificationStatusChanged(bool modified);
    void overwriteModeChanged(bool overwrite);
    void lineColChanged(int line, int col);
    void fileLoaded();
    // A close request reached the widget; whether it goes is the manager's call.
    void closing();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    class Private;
    Private* d;
};

// Makes editors of one kind; the editor manager keeps factories by name.
class EditorFactory
{
public:
    virtual ~EditorFactory() = default;
    virtual QString name() = 0;
    // A new editor with `parent` as parent; the caller owns it.
    virtual Editor* createEditor(QWidget* parent) = 0;
};

} // namespace vexa

#endif
