#include "xqwidgets/xqeditor/textdoc.h"

#include "xqwidgets/memoryrule.h"
#include "xqwidgets/slicescheduler.h"
#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/highlight_p.h"
#include "xqwidgets/xqeditor/textdoc_p.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"

#include <algorithm>
#include <new>
#include <optional>

namespace xqwidgets
{

using textdocpriv::OwedPass;

void TextDocument::updateLines()
{
    // All lines: a view's highlighting changed (the font variant of each
    // attribute with it). The colours of the old definition go: a context
    // pass keeps the colours a line has from the context it starts in.
    ++d->widthSerial;
    for (int i = 0; i <= lastLine(); ++i) {
        TextLine* line = lineOf(i);
        line->resetHighlight(line->highlightContext());
    }
    updateLines(0, lastLine());
}

void TextDocument::updateLines(int from, int to)
{
    // Every change of a line's text is followed by this call (see TextLine).
    ++d->revision;
    if (from < 0)
        from = 0;
    if (to < 0)
        to = 0;
    const int last = lastLine();
    to = qMin(to, last);
    if (from > to)
        return;
    if (d->batching) {
        d->batch.add(from, to);
        return;
    }

    int ctx = from > 0 ? lineOf(from - 1)->context() : 0;
    int lastHandled = from - 1;
    // The last line whose colours may have changed: a line below the
    // changed ones that starts in the context its colours were made from
    // keeps them (see doHighlight), and its row shows nothing new.
    int lastRecoloured = to;
    for (int i = from; i <= last; ++i) {
        if (!d->owed.isEmpty() && i >= d->owed.from) {
            // The owed pass runs over these lines in order anyway, from a
            // context it will have made final. What the changed ones show
            // is made again now, as their passes would have: their colours
            // (a line may be coloured before its own pass runs, see
            // colourLine) and the document's width.
            for (int k = i; k <= to; ++k) {
                TextLine* changed = lineOf(k);
                changed->resetHighlight(changed->highlightContext());
                updateMaxLength(changed);
            }
            d->owed.add(i, qMax(i - 1, to));
            break;
        }
        TextLine* line = lineOf(i);
        const int old = line->context();
        if (i > to && !(line->isHighlighted() && line->highlightContext() == ctx))
            lastRecoloured = i;
        int c = -1;
        // A long line's pass runs here for a reader's share of the GUI
        // thread's bound, as a key's repaint colours: the rest is owed,
        // and idle time's slices go on from where it stopped. A key that
        // changes the context a line of megabytes is read in (a '#' at
        // its start, a comment opened) passed over all of it first.
        // This runs after a change of the text, which stays made: a pass
        // that cannot get its memory is owed, like one that ran out of
        // time.
        tryOrGiveUp([&] {
            std::optional<HighlightRunCap> cap;
            if (line->size() > TextLine::kNarrowMax)
                cap.emplace(SliceScheduler::gui().readerBudget());
            c = contextPass(ctx, line);
        });
        lastHandled = i;
        if (c < 0) {
            // The line's pass ran out of time: its end context is not known
            // yet, so the lines below keep theirs until it is.
            d->owed.add(i, qMax(i, to));
            scheduleIdleWork();
            break;
        }
        line->setContext(c);
        ctx = c;
        if (i <= to)
            updateMaxLength(line);
        else if (old == c)
            break;
    }
    // The lines from..to changed whether or not their pass ran here (it may
    // be owed, or cut): the views must drop what they keep of them.
    tagLines(from, qMin(lastRecoloured, qMax(to, lastHandled)));
}

int TextDocument::contextPass(int ctx, TextLine* line)
{
    // One pass per line, whatever the number of views: the first view's
    // highlighting decides the contexts the document keeps.
    if (d->views.isEmpty()) {
        line->resetHighlight(ctx);
        return ctx;
    }
    return d->views.constFirst()->doHighlight(ctx, line);
}

bool TextDocument::runOwedPass(int upTo, const SliceBudget* budget)
{
    int first = -1;
    bool cut = false;
    while (!d->owed.isEmpty() && d->owed.from <= upTo) {
        // A slice makes headway however slow its clock: its first line's
        // pass runs (capped, so up to a few steps of a long line).
        if (budget && budget->spent() && first >= 0)
            break;
        const int i = d->owed.from;
        TextLine* line = lineOf(i);
        const int old = line->context();
        const int start = i > 0 ? lineOf(i - 1)->context() : 0;
        // As in updateLines: a line coloured from the context it starts in
        // keeps its colours, and its row is not repainted.
        if (!(line->isHighlighted() && line->highlightContext() == start))
            tagLine(i);
        // A slice ends inside a long line's pass too, not only between lines.
        std::optional<HighlightRunCap> cap;
        if (budget)
            cap.emplace(*budget);
        const int c = contextPass(start, line);
        if (first < 0)
            first = i;
        if (c < 0) {
            cut = true;
            break;
        }
        line->setContext(c);
        if (i <= d->owed.to)
            updateMaxLength(line);
        else if (old == c) {
            d->owed.clear();
            break;
        }
        d->owed.from = i + 1;
        if (d->owed.from > lastLine())
            d->owed.clear();
    }
    if (!d->owed.isEmpty())
        scheduleIdleWork();
    return !cut && (d->owed.isEmpty() || d->owed.from > upTo);
}

bool TextDocument::ensureContexts(int line)
{
    if (d->owed.isEmpty() || d->owed.from > line)
        return true;
    return runOwedPass(line, nullptr);
}

bool TextDocument::catchUpContexts(int line)
{
    if (d->owed.isEmpty() || d->owed.from > line)
        return true;
    // The other rows of a paint that ran out of its budget do not each
    // spend one again: they wait for idle time, which repaints them.
    if (d->paintsWait)
        return false;
    // A reader's share of the GUI thread's bound: what a key's repaint
    // carries of this work (the paint's one share, see TextView's paint).
    const SliceBudget budget = SliceScheduler::gui().readerBudget();
    if (runOwedPass(line, &budget))
        return true;
    d->paintsWait = d->idleWork->isScheduled();
    return false;
}

void TextDocument::colourLine(DocumentView* view, int i, int upTo, bool final)
{
    TextLine* t = lineOf(i);
    // The context passes owed above the line could not get their
    // memory: it is coloured from the context it has, and they stay
    // owed to idle time (which gives them up when it fails too).
    tryOrGiveUp([&] {
        // Only the lines above decide the context the line starts in: its
        // own context pass (the whole of a line of megabytes) is no part of
        // its colours and stays owed to idle time. A line whose pass is
        // owed may still hold the start context of an earlier text above.
        if (i == 0 || (final ? ensureContexts(i - 1) : catchUpContexts(i - 1))) {
            const int start = i > 0 ? lineOf(i - 1)->context() : 0;
            if (t->highlightContext() != start) {
                // Colours of another start context go: a row that shows
                // them is repainted (the context pass that comes later
                // finds the line coloured from its start, and leaves it).
                t->resetHighlight(start);
                tagLine(i);
            }
        }
    });
    if (t->isHighlighted())
        return;
    // A paint colours a long line for a short while at most (the reader's
    // share of the GUI thread's bound, which its catching up on owed
    // passes spends too): what lies past that shows uncoloured until idle
    // time has coloured it, and is repainted then. (End on a line of
    // megabytes colours all of it before its end.)
    std::optional<HighlightRunCap> cap;
    if (!final)
        cap.emplace(SliceScheduler::gui().readerBudget());
    TextHighlight* hl = view->highlighting();
    if (hl && upTo >= 0 && upTo < t->size()) {
        if (t->highlightedTo() < upTo)
            hl->highlight(t, upTo);
    } else {
        view->highlight(t);
    }
    if (t->highlightCut(TextLine::ColouringPass))
        noteColourCut(i);
}

bool TextDocument::colourToEnd(DocumentView* view)
{
    if (!view)
        view = activeView();
    if (!view)
        return true;
    // A few hundred lines at a time: their context passes, then their
    // colours, while their text is still in the cache.
    constexpr int kLinesAtOnce = 256;
    for (int from = 0; from <= lastLine(); from += kLinesAtOnce) {
        const int to = qMin(from + kLinesAtOnce - 1, lastLine());
        try {
            // A pass that ran out of its time goes on from where it stopped
            // (a long line's is given up past its budget): every run makes
            // headway.
            while (!ensureContexts(to)) {
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int i = from; i <= to; ++i) {
            colourLine(view, i, -1, true);
            while (lineOf(i)->highlightCut(TextLine::ColouringPass))
                colourLine(view, i, -1, true);
        }
    }
    return true;
}

void TextDocument::noteColourCut(int line)
{
    if (std::find(d->colourCut.begin(), d->colourCut.end(), line) == d->colourCut.end())
        d->colourCut.push_back(line);
    scheduleIdleWork();
}

bool TextDocument::highlightPending() const
{
    return !d->owed.isEmpty() || !d->colourCut.empty();
}

void TextDocument::scheduleIdleWork(int delayMs)
{
    // Work asked for while a delay runs (the one after a load, which lets
    // the first paint come first) waits for it: queued work keeps its time.
    // Asked for after changes that stay made, so it throws nothing: when
    // the scheduler's timer cannot be started for want of memory the work
    // stays queued for the scheduler's next turn, and the first reader
    // that needs a line's context runs its pass meanwhile.
    d->idleWork->schedule(delayMs);
}

void TextDocument::resumeHighlighting()
{
    SliceScheduler& s = SliceScheduler::gui();
    resumeHighlighting(SliceBudget(&s, s.now() + s.turnBudgetNs()));
}

bool TextDocument::resumeHighlighting(const SliceBudget& budget)
{
    d->paintsWait = false;
    try {
        const bool ran = !d->owed.isEmpty();
        runOwedPass(lastLine(), &budget);
        if (d->owed.isEmpty() && !d->views.isEmpty()) {
            DocumentView* v = d->views.constFirst();
            // As in the passes, a slice that ran none makes headway.
            for (bool first = !ran; !d->colourCut.empty() && (first || !budget.spent());
                 first = false) {
                const int i = d->colourCut.back();
                TextLine* t = lineOf(i);
                const HighlightRunCap cap(budget);
                if (t->highlightCut(TextLine::ColouringPass))
                    v->highlight(t);
                if (t->highlightCut(TextLine::ColouringPass))
                    continue; // still cut: the next slice goes on with it
                d->colourCut.pop_back();
                tagLine(i);
            }
        }
    } catch (const std::bad_alloc&) {
        // The colours of a line too long for the memory left (one byte a
        // character): what idle time owes is given up, and the text stays
        // as far coloured as it is.
        d->owed.clear();
        d->colourCut.clear();
    }
    if (!d->updateRegion.isEmpty() || d->newDocGeometry)
        updateViews();
    if (highlightPending())
        scheduleIdleWork();
    return highlightPending();
}

void TextDocument::beginLineBatch()
{
    ++d->batching;
}

void TextDocument::endLineBatch()
{
    if (--d->batching > 0 || d->batch.isEmpty())
        return;
    const OwedPass b = d->batch;
    d->batch.clear();
    updateLines(b.from, qMax(b.from, b.to));
}

} // namespace xqwidgets
