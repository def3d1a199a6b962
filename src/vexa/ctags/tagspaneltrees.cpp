#include "vexa/ctags/tagspanel.h"

#include "vexa/ctags/node.h"
#include "vexa/ctags/tagspanel_p.h"
#include "vexa/ctags/tagsview.h"
#include "vexa/editors/editors.h"
#include "vexa/editors/editorslist.h"
#include "xqwidgets/memoryrule.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTimer>
#include <new>

// How the tree of the current editor's text is asked for and shown: the
// text copied (a big one held a few milliseconds' worth of lines a turn,
// then joined and hashed on a worker thread), handed to its file type's
// parser, and the tree that comes back merged into the view when it still
// belongs to that text.

namespace vexa
{

namespace
{

bool g_holdOneLook = false;

QString makingText(const QString& fileName)
{
    return TagsPanel::tr("Making the tags of %1…")
        .arg(fileName.isEmpty() ? TagsPanel::tr("Untitled") : QFileInfo(fileName).fileName());
}

QString noAnswerText()
{
    return TagsPanel::tr("ctags did not answer in time; it runs again when the text changes.");
}

bool g_timedMerge = true;

} // namespace

void TagsPanel::setTimedMerge(bool timed)
{
    g_timedMerge = timed;
}

void setHoldStepsOfOneLook(bool on)
{
    g_holdOneLook = on;
}

void TagsPanel::reparse()
{
    // A slot of many signals (a save, a tab change, timers), which must not
    // throw into their senders.
    try {
        requestTree();
    } catch (const std::bad_alloc&) {
        d->copy.forget();
        xqwidgets::tryOrGiveUp([&] { d->say(tr("Not enough memory to ask ctags for the tags.")); });
    }
}

void TagsPanel::requestTree()
{
    Editor* editor = Editors::self()->current();
    // The rest of the tree of an editor that closed or is no longer current
    // does not come in: the tree of the current one is on its way.
    if (d->classesView->isMerging() && d->mergingEditor != editor) {
        d->classesView->stopMerging();
        d->letGoOfRoot();
    }
    if (editor != d->watchedEditor) {
        if (d->watchedEditor)
            d->watchedEditor->disconnect(d->quietTimer);
        d->watchedEditor = editor;
        if (editor) {
            connect(editor, &Editor::lineColChanged, d->quietTimer,
                    static_cast<void (QTimer::*)()>(&QTimer::start));
        }
    }
    const QString fileName = editor ? editor->filename() : QString();
    Parser* parser = editor ? parserFor(fileName) : nullptr;
    if (!parser) {
        d->say(QString());
        return;
    }
    if (!d->connectedParsers.contains(parser)) {
        d->connectedParsers.append(parser);
        connect(parser, &Parser::nodes, this, &TagsPanel::reparseShowNodes);
        connect(parser, &Parser::noAnswer, this, [this](int key) {
            Editor* editor = Editors::self()->current();
            if (editor && d->currentKey(editor) == std::optional<int>(key))
                d->say(noAnswerText());
        });
        connect(parser, &Parser::noMemory, this, [this](int key) {
            Editor* editor = Editors::self()->current();
            if (editor && d->asked.holds(editor, editor->changeCount()) &&
                d->asked.value.key == key)
                d->say(tr("Not enough memory to show the tags."));
        });
        connect(parser, &QObject::destroyed, this,
                [this, parser] { d->connectedParsers.removeAll(parser); });
    }
    // An editor unchanged since the last request costs nothing: the tree
    // asked for then is shown already or still on its way. A request that
    // ended without a tree (ctags failed) is made again; one that ran out of
    // time waits for the text to change.
    const qint64 count = editor->changeCount();
    if (d->isCurrent(editor, count, fileName, parser)) {
        // What the tree's re-delivery would do: divide the height anew.
        showFilesList(!d->editorList->isHidden());
        return;
    }
    if (d->copy.holds(editor, count) && d->copy.value.isFor(fileName, parser))
        return; // its copy is under way
    const bool big = Private::isBig(editor);
    // A big text being typed into is asked for once typing rests (the quiet
    // timer): its tree would be dropped on arrival anyway, and the window
    // would pay for its copies.
    if (big && d->quietTimer->isActive())
        return;
    // The tree of an editor that has one shown stays while it is refreshed;
    // the first tree of an editor's text may take ctags seconds. An editor
    // that took another file (the untitled one a file is opened into) shows
    // the old file's tree: its first tree is still to come.
    const bool refresh = d->mergingEditor == editor && d->mergingFile == fileName && d->rootNode;
    d->say(refresh ? QString() : makingText(fileName));
    d->copy.remember(editor, count, {fileName, parser, 0});
    const quint64 id = ++d->copyId;
    if (!big) {
        // A small text (or one of an editor without a change count, which
        // cannot tell a change) in one go, before this returns.
        try {
            const QString text = editor->text();
            copied(id, text, Parser::digest(text));
        } catch (const std::bad_alloc&) {
            d->copyFailed();
        }
        return;
    }
    // A big text is held a step at a time, a few milliseconds of this
    // thread each with turns of the event loop between: its lines' storage
    // is shared with the document, not copied, but a text of millions of
    // lines still costs a pass over them all. The first step is taken now;
    // a text that changes, or an editor that goes, before the last one
    // loses the hold, and the next request (once typing rests, the tick)
    // holds the text again. Once whole, it is joined and hashed on a worker.
    d->holding.reset();
    try {
        d->holding = editor->holdText();
    } catch (const std::bad_alloc&) {
        d->copyFailed();
        return;
    }
    d->holdingId = id;
    // The first step now, as a reader's share of the GUI thread's bound;
    // the others as slices of its scheduler. A scheduler at rest whose timer
    // cannot be started for want of memory would leave them waiting for a
    // turn that nothing else may ask for, and a request that finds its copy
    // under way asks nothing: the hold is given up and the page says so, and
    // the next request holds the text anew.
    if (holdStep(xqwidgets::SliceScheduler::gui().readerBudget()) && !d->holdWork->schedule()) {
        d->holdWork->cancel();
        d->holding.reset();
        d->copyFailed();
    }
}

bool TagsPanel::holdStep(const xqwidgets::SliceBudget& budget)
{
    if (!d->holding)
        return false;
    const quint64 id = d->holdingId;
    if (id != d->copyId || !d->copy.editor) {
        // A newer request holds its own text, or the editor went.
        d->holding.reset();
        return false;
    }
    // From the event loop, where nothing may throw.
    try {
        const xqwidgets::SliceScheduler& s = xqwidgets::SliceScheduler::gui();
        const Editor::TextHold::Step step =
            d->holding->holdMore(g_holdOneLook ? xqwidgets::SliceBudget(&s, 0) : budget);
        if (step == Editor::TextHold::More)
            return true;
        std::shared_ptr<Editor::TextHold> hold = std::move(d->holding);
        if (step == Editor::TextHold::Lost) {
            d->copy.forget();
            return false;
        }
        // Joined and hashed on a worker; the hold is let go of on this
        // thread (see Workers). A copy still under way is of an older
        // request, whose answer copied() would drop: it is stopped rather
        // than waited for, and gives nothing back.
        struct Copy {
            std::optional<QString> text;
            std::optional<QByteArray> digest;
        };
        d->copier.stop();
        d->copier.start(
            this,
            [hold = std::move(hold)](const std::atomic<bool>& stop) {
                Copy copy{hold->joined(stop), {}};
                if (copy.text)
                    copy.digest = Parser::digest(*copy.text, stop);
                return copy;
            },
            [this, id](Copy copy) {
                if (copy.digest)
                    copied(id, *copy.text, *copy.digest);
                else if (id == d->copyId)
                    d->copy.forget(); // stopped: the next request copies anew
            },
            [this, id] {
                // A text too large for the memory left (the joined copy
                // takes its size again): no tree for it, and the program
                // goes on.
                if (id == d->copyId && d->copy.editor)
                    d->copyFailed();
            });
    } catch (const std::bad_alloc&) {
        // What was held is let go of; the next request holds the text anew.
        d->holding.reset();
        d->copyFailed();
    }
    return false;
}

void TagsPanel::copied(quint64 id, const QString& text, const QByteArray& digest)
{
    if (id != d->copyId || !d->copy.editor)
        return; // a newer copy was started, or the editor went
    const EditorMemo<Request> done = std::exchange(d->copy, {});
    Editor* editor = done.editor;
    Parser* parser = done.value.parser;
    if (editor != Editors::self()->current() || !parser)
        return; // the editor went or another became current: it asks anew
    // The copy is the editor's text at its change count, also when the
    // editor has changed since: its tree may still come and be dropped, but
    // the copy is not thrown away.
    int key = parser->parse(text, done.value.fileName, digest);
    // A parse that could not start gives 0; the text has a key all the same.
    if (key == 0 && !text.isEmpty())
        key = Parser::keyOf(digest);
    d->asked.remember(editor, done.count, {done.value.fileName, parser, key});
    if (parser->timedOut(key, done.value.fileName))
        d->say(noAnswerText());
    else if (!parser->inFlight(key, done.value.fileName))
        d->say(QString()); // nothing comes: the parser could not start
    if (done.count >= 0)
        d->key.remember(editor, done.count, key);
}

void TagsPanel::reparseShowNodes(int key, Node* root)
{
    // Only a parser's tree can be kept alive while it is shown.
    auto* parser = qobject_cast<Parser*>(sender());
    Editor* editor = Editors::self()->current();
    if (!parser || !root || !editor)
        return;
    // A tree of a text the current editor no longer holds (edited since, or
    // another editor's) is dropped; a later request brings the right one.
    if (d->currentKey(editor) != std::optional<int>(key))
        return;
    const quint64 generation = parser->generation(root);
    if (d->widgetStack->currentIndex() == 0 && generation != 0 &&
        (parser != d->rootParser || generation != d->rootGeneration)) {
        // Appended, not listed in braces (xqwidgets/memoryrule.h).
        QList<Node*> roots;
        roots.append(root);
        parser->hold(root);
        d->letGoOfRoot();
        d->rootNode = root;
        d->rootParser = parser;
        d->rootGeneration = generation;
        // Merged a slice at a time, so that a big tree never holds the
        // window; the view is drawn again once it is all in.
        TagsView* view = d->classesView;
        view->setUpdatesEnabled(false);
        d->mergingEditor = editor;
        d->mergingFile = editor->filename();
        // The view is not drawn until the merge's end: what the page says
        // stays until then (merged() hides it, within this call for a small
        // tree).
        try {
            view->mergeInSlices(roots, g_timedMerge);
        } catch (const std::bad_alloc&) {
            // The merge stops where it ran out of memory and the view is
            // drawn again; the tree is let go of, so that the next refresh
            // asks for it and merges it whole. The parser says why.
            view->stopMerging();
            view->setUpdatesEnabled(true);
            d->letGoOfRoot();
            throw;
        }
    } else {
        d->say(QString());
    }
    // Answered once shown: a tree that could not be is asked for again.
    d->answeredParser = parser;
    d->answeredKey = key;
    // The page's height divided anew: kept as it was where that cannot get
    // its memory.
    xqwidgets::tryOrGiveUp([&] { showFilesList(!d->editorList->isHidden()); });
}

} // namespace vexa
