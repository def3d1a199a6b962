#ifndef VEXA_CTAGS_TAGSPANEL_P_H
#define VEXA_CTAGS_TAGSPANEL_P_H

// The tags panel's private record, shared by tagspanel.cpp (the page, its
// commands and navigation) and tagspaneltrees.cpp (how the current editor's
// tree is copied, asked for and shown).

#include "vexa/ctags/parser.h"
#include "vexa/ctags/tagspanel.h"
#include "vexa/editors/editor.h"
#include "vexa/editors/editors.h"
#include "vexa/filetype.h"
#include "xqwidgets/memoryrule.h"
#include "xqwidgets/slicescheduler.h"
#include "xqwidgets/workers.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <memory>
#include <new>
#include <optional>
#include <set>

class ClickLabel;
class QProgressBar;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace vexa
{

class Action;

// Texts of more lines or characters (a few milliseconds to copy and hash)
// are big: they are not read just to tell whether a tree is theirs, and are
// held and then joined and hashed on a worker thread. A file of one line of
// hundreds of megabytes is big by its characters alone.
constexpr int kKeyLines = 20000;
constexpr qint64 kKeyChars = qint64(1) << 20;
// A text whose cursor rested this long is asked for (besides the 5000 ms
// tick), so that its tree comes soon after typing stops.
constexpr int kQuietMs = 300;

// The steps of a big text's hold are slices of the GUI thread's scheduler
// (slicescheduler.h), its one bound of a turn. For tests: on, each step
// holds one look's worth of lines (a thousand), so that a text of tens of
// thousands of lines is held in several steps.
void setHoldStepsOfOneLook(bool on);

inline Parser* parserFor(const QString& fileName)
{
    return FileTypeManager::self()->findType(fileName)->parser();
}

// A value that holds for one editor at one change count, met again only
// while that editor is unchanged. An editor that keeps no change count
// (count < 0) never meets one.
template <typename T> struct EditorMemo {
    QPointer<Editor> editor;
    qint64 count = -1;
    T value{};

    bool holds(const Editor* e, qint64 c) const { return c >= 0 && editor == e && count == c; }
    void remember(Editor* e, qint64 c, T v)
    {
        editor = e;
        count = c;
        value = std::move(v);
    }
    void forget() { *this = EditorMemo(); }
};

// What a request of a text's tree went to: the file and parser, and the
// text's key.
struct Request {
    QString fileName;
    QPointer<Parser> parser;
    int key = 0;

    bool isFor(const QString& file, const Parser* p) const
    {
        return fileName == file && parser == p;
    }
};

class TagsPanel::Private
{
public:
    static TagsPanel* self;

    // The life cycle of the current editor's tree, one step after another:
    //   copied    the text of the editor at a change count is taken (`copy`:
    //             a big text held a step at a time (`holding`), its lines'
    //             storage shared with the document, then joined and hashed
    //             on a worker thread; a big text being typed into once
    //             typing rests);
    //   asked     that text went to its file type's parser (`asked`);
    //   answered  a tree came for it while the editor still held that text
    //             (`answered*`); a tree of another text is dropped;
    //   merging   the tree goes into the view a slice at a time
    //             (`merging*`, which stay the shown tree's editor and file);
    //   shown     it is in the view, held from its parser (`root*`).
    // The tree is current when `asked` holds for the editor as it is now and
    // that request is answered (or still in flight, or ran out of time):
    // then a tick asks nothing.
    EditorMemo<Request> copy;
    quint64 copyId = 0;
    EditorMemo<Request> asked;
    QPointer<Parser> answeredParser;
    int answeredKey = 0;
    // The editor whose tree the view shows or merges, and its file.
    QPointer<Editor> mergingEditor;
    QString mergingFile;
    Node* rootNode = nullptr;
    // The parser that owns rootNode (the panel holds the tree there) and the
    // tree's generation: a new tree is told from the one shown by these.
    QPointer<Parser> rootParser;
    quint64 rootGeneration = 0;

    // The key of an editor's text at a change count, so that an unchanged
    // text is not read and hashed again.
    EditorMemo<int> key;
    // The line table of an editor's text at a change count, so that moving
    // to a symbol neither copies nor scans the whole text on every press.
    EditorMemo<std::optional<Parser::LineEnds>> lines;

    TagsView* classesView = nullptr;
    TagsView* classesViewAll = nullptr;
    EditorsList* editorList = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* status = nullptr;
    QToolButton* filesListButton = nullptr;
    ClickLabel* labelFiles = nullptr;
    QStackedWidget* widgetStack = nullptr;
    QList<Parser*> connectedParsers;
    Action* dockAction = nullptr;
    // The hold of a big text being taken, for the copy `holdingId`, and
    // its next step, queued on the GUI thread's scheduler. Dropped (a Stop:
    // a newer request, the editor gone) it is let go of at the next step;
    // at quit nothing of it runs, the panel gone. Out of memory in a step,
    // or for the scheduler's timer when the steps are queued, it is let go
    // of and the page says so; the next request holds the text anew.
    std::shared_ptr<Editor::TextHold> holding;
    quint64 holdingId = 0;
    std::unique_ptr<xqwidgets::SliceClient> holdWork;
    // The worker that joins and hashes a big text, one text at a time.
    xqwidgets::Workers copier{1, "tags copier"};
    // Started by every cursor move of the current editor (typing moves it):
    // asks once it has rested.
    QTimer* quietTimer = nullptr;
    QPointer<Editor> watchedEditor;

    bool isCurrent(Editor* editor, qint64 count, const QString& fileName, Parser* parser) const
    {
        if (!asked.holds(editor, count) || !asked.value.isFor(fileName, parser))
            return false;
        const int k = asked.value.key;
        return parser->inFlight(k, fileName) || parser->timedOut(k, fileName) ||
               (answeredParser == parser && answeredKey == k);
    }

    // Whether the text of an editor that keeps a change count is big (see
    // kKeyLines); an editor without one cannot tell a change and is always
    // read whole.
    static bool isBig(Editor* editor)
    {
        return editor->changeCount() >= 0 &&
               (editor->lineCount() > kKeyLines || editor->textLength() > kKeyChars);
    }

    // The key of the editor's text when known without reading the text: a
    // big text is not copied again for a tree that would be dropped anyway
    // when the editor changed since its request (a text changed and changed
    // back is asked for anew, a cache hit). A small text that cannot be
    // copied for want of memory has no known key either: its tree is
    // dropped, and the next request asks again.
    std::optional<int> currentKey(Editor* editor)
    {
        const qint64 count = editor->changeCount();
        if (key.holds(editor, count))
            return key.value;
        if (isBig(editor))
            return std::nullopt;
        int k;
        try {
            k = Parser::calculateKey(editor->text());
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
        if (count >= 0)
            key.remember(editor, count, k);
        return k;
    }
    void letGoOfRoot()
    {
        if (rootParser && rootNode)
            rootParser->release(rootNode);
        rootNode = nullptr;
        rootParser = nullptr;
        rootGeneration = 0;
    }
    // Has the parsers let go of the trees of files no longer open, and
    // forgets the memos of editors that closed. A slot's work: nothing
    // throws (with no memory for the list of open files, the next change of
    // the list tries again).
    void forgetClosedFiles()
    {
        if (!lines.editor)
            lines.forget();
        if (!key.editor)
            key.forget();
        xqwidgets::tryOrGiveUp([&] {
            std::set<QString> open;
            for (Editor* e : Editors::self()->editors()) {
                const QString name = e->filename();
                open.insert(name.isEmpty() ? QStringLiteral("Untitled") : name);
            }
            for (Parser* parser : connectedParsers)
                parser->forgetClosed([&open](const QString& name) { return open.count(name) > 0; });
        });
    }
    void moveToSymbol(bool next);
    void say(const QString& text)
    {
        status->setText(text);
        status->setVisible(!text.isEmpty());
    }
    // The copy under way could not get its memory: nothing is asked, and
    // the next request copies again.
    void copyFailed()
    {
        copy.forget();
        say(TagsPanel::tr("Not enough memory to copy the text for ctags."));
    }

    const Parser::LineEnds& linesOf(Editor* editor)
    {
        const qint64 count = editor->changeCount();
        if (!lines.holds(editor, count) || !lines.value) {
            lines.remember(editor, count, Parser::LineEnds(editor->lineCount(), [editor](int l) {
                               return editor->line(l);
                           }));
        }
        return *lines.value;
    }
};

} // namespace vexa

#endif
