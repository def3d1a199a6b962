#include "xqwidgets/xqeditor/textdoc.h"

#include "xqwidgets/xqeditor/highlight.h"
#include "xqwidgets/xqeditor/highlight_p.h"
#include "xqwidgets/xqeditor/textdoc_p.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"

#include <QTimer>

#include <algorithm>
#include <deque>
#include <new>
#include <optional>

namespace xqwidgets
{

using textdocpriv::OwedPass;

namespace
{

// The longest slice of idle work a turn of the event loop gives: a key
// typed meanwhile waits for no more than this. The passes look at the
// clock every few steps, so a slice ends within a step or two of it.
constexpr qint64 kSliceNs = 1'000'000;

// How long a paint may catch up on the context passes owed above the lines
// it shows, and then colour a long line. The passes a large change owes (a
// Replace All over a whole file, a load, with the view at its end) run to
// hundreds of milliseconds: past this the lines are drawn from the contexts
// they hold, and idle time, which runs the rest in its slices, repaints
// each line whose pass it runs.
constexpr qint64 kReaderSliceNs = 10'000'000;

} // namespace

namespace textdocpriv
{

// The documents whose idle work is due, served a slice each per turn of the
// event loop, in turn. With a timer of each document's own, the slices of
// all documents due at once (the files of a restored session) ran back to
// back in one turn and held the window for as long as all of them.
class IdleQueue
{
public:
    static IdleQueue& self()
    {
        static IdleQueue* queue = new IdleQueue; // documents may outlive statics
        return *queue;
    }

    void add(TextDocument* doc)
    {
        if (std::find(m_waiting.begin(), m_waiting.end(), doc) == m_waiting.end())
            m_waiting.push_back(doc);
        if (!m_timer.isActive())
            m_timer.start(0);
    }

    bool contains(const TextDocument* doc) const
    {
        return std::find(m_waiting.begin(), m_waiting.end(), doc) != m_waiting.end();
    }

    void remove(TextDocument* doc)
    {
        m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), doc), m_waiting.end());
    }

private:
    IdleQueue()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { runOne(); });
    }

    // One slice; the next document's waits for the next turn (a timer
    // started while timers run fires in a later turn). From the event loop,
    // where nothing may throw: a turn that cannot be had leaves the work
    // waiting for the next document queued, or for the first reader that
    // needs it.
    void runOne()
    {
        if (!m_waiting.empty()) {
            TextDocument* doc = m_waiting.front();
            m_waiting.pop_front();
            doc->resumeHighlighting(); // queues itself again while work is left
        }
        try {
            if (!m_waiting.empty())
                m_timer.start(0);
        } catch (const std::bad_alloc&) {
        }
    }

    std::deque<TextDocument*> m_waiting;
    QTimer m_timer;
};

void forgetIdleWork(TextDocument* doc)
{
    IdleQueue::self().remove(doc);
}

} // namespace textdocpriv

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
        int c = -1;
        try {
            c = contextPass(ctx, line);
        } catch (const std::bad_alloc&) {
            // This runs after a change of the text, which stays made: a
            // pass that cannot get its memory is owed, like one that ran
            // out of time.
        }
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
    tagLines(from, qMax(to, lastHandled));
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

bool TextDocument::runOwedPass(int upTo, const HighlightSliceClock* clock, qint64 sliceNs)
{
    int first = -1;
    int lastRun = -1;
    bool cut = false;
    while (!d->owed.isEmpty() && d->owed.from <= upTo) {
        const qint64 left = clock ? sliceNs - clock->nsecsElapsed() : 0;
        // A slice makes headway however slow its clock: its first line's
        // pass runs (capped, so up to a few steps of a long line).
        if (clock && left <= 0 && first >= 0)
            break;
        const int i = d->owed.from;
        TextLine* line = lineOf(i);
        const int old = line->context();
        // A slice ends inside a long line's pass too, not only between lines.
        std::optional<HighlightRunCap> cap;
        if (clock)
            cap.emplace(left);
        const int c = contextPass(i > 0 ? lineOf(i - 1)->context() : 0, line);
        if (first < 0)
            first = i;
        lastRun = i;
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
    if (first >= 0)
        tagLines(first, lastRun);
    if (!d->owed.isEmpty())
        scheduleIdleWork();
    return !cut && (d->owed.isEmpty() || d->owed.from > upTo);
}

bool TextDocument::ensureContexts(int line)
{
    if (d->owed.isEmpty() || d->owed.from > line)
        return true;
    return runOwedPass(line, nullptr, 0);
}

bool TextDocument::catchUpContexts(int line)
{
    if (d->owed.isEmpty() || d->owed.from > line)
        return true;
    // The other rows of a paint that ran out of its budget do not each
    // spend one again: they wait for idle time, which repaints them.
    if (d->paintsWait)
        return false;
    const HighlightSliceClock clock;
    if (runOwedPass(line, &clock, kReaderSliceNs))
        return true;
    // Where idle time could not be asked (no memory for the queue), the
    // next paint takes its turn instead.
    d->paintsWait =
        (d->idle && d->idle->isActive()) || textdocpriv::IdleQueue::self().contains(this);
    return false;
}

void TextDocument::colourLine(DocumentView* view, int i, int upTo, bool final)
{
    TextLine* t = lineOf(i);
    try {
        // Only the lines above decide the context the line starts in: its
        // own context pass (the whole of a line of megabytes) is no part of
        // its colours and stays owed to idle time. A line whose pass is
        // owed may still hold the start context of an earlier text above.
        if (i == 0 || (final ? ensureContexts(i - 1) : catchUpContexts(i - 1))) {
            const int start = i > 0 ? lineOf(i - 1)->context() : 0;
            if (t->highlightContext() != start)
                t->resetHighlight(start);
        }
    } catch (const std::bad_alloc&) {
        // The context passes owed above the line could not get their
        // memory: it is coloured from the context it has, and they stay
        // owed to idle time (which gives them up when it fails too).
    }
    if (t->isHighlighted())
        return;
    // A paint colours a long line for a short while at most, as it catches
    // up on owed passes: what lies past that shows uncoloured until idle
    // time has coloured it, and is repainted then. (End on a line of
    // megabytes colours all of it before its end.)
    std::optional<HighlightRunCap> cap;
    if (!final)
        cap.emplace(kReaderSliceNs);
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
    // the first paint come first) waits for it.
    if (d->idle && d->idle->isActive())
        return;
    // Asked for after changes that stay made: when the queue cannot get its
    // memory, the owed work waits for the first reader that needs it.
    try {
        queueIdleWork(delayMs);
    } catch (const std::bad_alloc&) {
    }
}

void TextDocument::queueIdleWork(int delayMs)
{
    if (delayMs <= 0) {
        textdocpriv::IdleQueue::self().add(this);
        return;
    }
    // Queued once the delay is over.
    if (!d->idle) {
        d->idle = new QTimer(this);
        d->idle->setSingleShot(true);
        // From the event loop, where nothing may throw: unqueued, as above.
        connect(d->idle, &QTimer::timeout, this, [this] {
            try {
                textdocpriv::IdleQueue::self().add(this);
            } catch (const std::bad_alloc&) {
            }
        });
    }
    if (!d->idle->isActive())
        d->idle->start(delayMs);
}

void TextDocument::resumeHighlighting()
{
    const HighlightSliceClock clock;
    d->paintsWait = false;
    try {
        const bool ran = !d->owed.isEmpty();
        runOwedPass(lastLine(), &clock, kSliceNs);
        if (d->owed.isEmpty() && !d->views.isEmpty()) {
            DocumentView* v = d->views.constFirst();
            // As in the passes, a slice that ran none makes headway.
            for (bool first = !ran;
                 !d->colourCut.empty() && (first || clock.nsecsElapsed() < kSliceNs);
                 first = false) {
                const int i = d->colourCut.back();
                TextLine* t = lineOf(i);
                const HighlightRunCap cap(kSliceNs - clock.nsecsElapsed());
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
