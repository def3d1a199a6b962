// The tags panel at scale, in the real main window with the real editors and
// a parser that delivers prepared trees:
// (a) a tree of 25k top-level symbols shown for the first time, delivered
//     again unchanged, and a tree with one symbol renamed, beside filling a
//     plain QTreeWidget with the same names;
// (b) the 5000 ms tick on an unchanged 50 MB text, beside what reading and
//     hashing that text (the work the tick skips) costs;
// (c) typing into a 24 MB C++ file while the real ctags parser refreshes its
//     tags (bursts of keys, then a refresh that is waited for until its tree
//     is in the view; then a line that adds a symbol, and its refresh): the
//     worst lateness of a 10 ms timer meanwhile, beside the same typing with
//     no tags at all (the editor's own share); and the ctags reader over
//     that file's ctags output beside QFile::readLine over the same output;
// (d) that file's tree shown, then a tree that adds one top-level symbol
//     delivered: the worst lateness of a 10 ms timer until the rows are laid
//     out, beside delivering a tree that adds nothing;
// (e) typing into that file from the moment it opens, with no pause and no
//     waiting for trees, three runs (`live [seconds] [runs]`): the worst
//     gap of the GUI thread (the lateness of a 10 ms timer, its CPU time,
//     the costliest events within it and where samples of its stack fell:
//     see stallwatch.h), the longest event of the GUI thread (timed through
//     QApplication::notify and named by its type and receiver) and its CPU
//     time per key, beside the same typing without tags; then how long
//     after the last key the tree of the final text is in the view, beside
//     ctags's own time, and the worst gap meanwhile. Beside each run's gaps,
//     the machine's floor in the same seconds (see Floor). `peer [seconds]
//     [runs] [MB...]` types the same way with no tags into files of other
//     sizes, to show how the gaps grow with the file; `keys MB N` types N
//     keys into such a file for a profiler (callgrind dumps each key apart).
// (f) a Replace All that edits every line of a 600,000-line file, Tags page
//     raised: the worst event of the GUI thread from its end until the new
//     text is asked of the parser (the panel takes the text's hold on the
//     GUI thread a step at a time, copies it on a worker and lets it go on
//     the GUI thread), and the hold and its release timed alone; then the
//     hold alone at two sizes (that file and the 24 MB one) beside the copy
//     of the text a peer's widget gives on the GUI thread.
// (g) a tree of tens of thousands of classes side by side merged into the
//     view in slices, then replaced by another file's: processor time and
//     longest slice at two sizes, beside a plain QTreeWidget given the same
//     tree opened and laid out.
// (h) `steps [seconds] [runs] [MB...]`: typing into a file of each size in
//     bursts of 2 s with pauses of 5 s between, Tags page raised, real
//     ctags, so that the text is held and its trees merged again and again:
//     every step of the hold and every slice of the merge timed in the GUI
//     thread's usage (processor time, the kernel's part, page faults; see
//     bench::ThreadUsage), the costliest of each; beside a peer's copy of
//     the same text (the hold's peer) and a plain QTreeWidget given the
//     file's tree opened and laid out in one turn (the merge's).
// Every figure comes from a fresh child process.

#include "benchutil.h"
#include "stallwatch.h"
#include "vexa/ctags/ctagsoutput.h"
#include "vexa/ctags/ctagsparser.h"
#include "vexa/ctags/node.h"
#include "vexa/ctags/parser.h"
#include "vexa/ctags/tagspanel.h"
#include "vexa/ctags/tagsview.h"
#include "vexa/editors/editor.h"
#include "vexa/editors/editors.h"
#include "vexa/filetype.h"
#include "vexa/settings.h"
#include "vexa/shell.h"
#include "xqwidgets/slicescheduler.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VEXA_DUMP_COSTS(what) CALLGRIND_DUMP_STATS_AT(what)
#else
#define VEXA_DUMP_COSTS(what)
#endif

using namespace vexa;

namespace
{

QString g_dir;
// How long (e) types.
int g_liveSeconds = 30;
constexpr int symbols = 25000;

class PreparedParser : public Parser
{
public:
    void finish(int key, const QString& file, Node* root) { deliver(key, file, root); }
    void resend(int key, Node* root) { Q_EMIT nodes(key, root); }

    int asked = 0; // texts given to parse

protected:
    int parse(const QString&) override
    {
        ++asked;
        return requestKey();
    }
};

// 25k top-level functions, one a line of `text`; `renamed` gets another name.
Node* flatTree(const QString& text, int renamed = -1)
{
    const Parser::LineEnds ends(text);
    Node* root = nullptr;
    Node* last = nullptr;
    for (int i = 0; i < symbols; ++i) {
        auto* n = new Node;
        n->name = i == renamed ? QStringLiteral("renamed") : QStringLiteral("function%1").arg(i);
        n->type = Node::Function;
        n->start = ends.pos(i);
        n->start_line = i;
        (last ? last->next : root) = n;
        n->prev = last;
        last = n;
    }
    return root;
}

QString symbolText()
{
    QString text;
    for (int i = 0; i < symbols; ++i)
        text += QStringLiteral("int function%1(void) { return %1; }\n").arg(i);
    return text;
}

// Each step of the tags panel's hold of a big text and each slice of the
// tags view's merge that the GUI thread's scheduler runs, timed in the GUI
// thread's usage and told apart by their client's owner.
// The costliest step in processor time is the figure asked for, but on a
// virtual machine whose host takes its processors away now and then it
// counts that time too (see Floor): the step that faulted most and the
// number of steps over 2 and 5 ms tell the steps apart from the host.
struct StepTimes {
    int count = 0;
    int over2 = 0;
    int over5 = 0;
    bench::ThreadUsage all;
    bench::ThreadUsage costliest; // by processor time
    bench::ThreadUsage faultiest; // by page faults
    void add(const bench::ThreadUsage& u)
    {
        ++count;
        over2 += u.cpuMs > 2;
        over5 += u.cpuMs > 5;
        all = all + u;
        if (u.cpuMs > costliest.cpuMs)
            costliest = u;
        if (u.faults > faultiest.faults)
            faultiest = u;
    }
    // "N steps, the costliest C ms (kernel K ms, F faults), the most
    // faulting ..., O over 2 ms, P over 5 ms, in all T ms (...)"
    QString describe(const QString& what) const
    {
        return QStringLiteral("%1 %2, the costliest %3, the most faulting %4, %5 over 2 ms, %6 "
                              "over 5 ms, in all %7")
            .arg(count)
            .arg(what, costliest.describe(), faultiest.describe())
            .arg(over2)
            .arg(over5)
            .arg(all.describe());
    }
};
StepTimes g_holdSteps;
StepTimes g_mergeSlices;
// The events of the tags panel and its parser (timed by TimedApplication):
// the requests, each taking its hold's first step, and the trees coming in,
// each merged by its first slice.
StepTimes g_tagsEvents;
StepTimes* g_slice = nullptr;
bench::ThreadUsage g_sliceStart;

void timeSlice(const QObject* owner, bool ended)
{
    if (ended) {
        if (g_slice)
            g_slice->add(bench::ThreadUsage::now() - g_sliceStart);
        g_slice = nullptr;
        return;
    }
    g_slice = qobject_cast<const TagsPanel*>(owner)  ? &g_holdSteps
              : qobject_cast<const TagsView*>(owner) ? &g_mergeSlices
                                                     : nullptr;
    if (g_slice)
        g_sliceStart = bench::ThreadUsage::now();
}

// Times every event the GUI thread handles (the outermost ones: an event
// handled inside another counts in that one's time): the worst of them is the
// longest the window went without answering, with no timer period taken off.
class TimedApplication : public bench::WatchedApplication
{
public:
    TimedApplication(int& argc, char** argv) : WatchedApplication(argc, argv) { clock.start(); }
    bool notify(QObject* o, QEvent* e) override
    {
        // Other threads' events pass untimed.
        if (QThread::currentThread() != thread())
            return WatchedApplication::notify(o, e);
        if (depth++ > 0) {
            const bool r = WatchedApplication::notify(o, e);
            --depth;
            return r;
        }
        const qint64 start = clock.nsecsElapsed();
        const bool tags = timing && ofTags(o);
        const bool usage = timingTagsEvents && ofTags(o);
        const bench::ThreadUsage used = usage ? bench::ThreadUsage::now() : bench::ThreadUsage();
        // The receiver is named before the event: an event may delete it (a
        // single-shot timer deletes itself in its timer event), and naming
        // it afterwards read freed memory and now and then crashed the run.
        const Receiver named = timing ? Receiver(o, e) : Receiver();
        const bool r = WatchedApplication::notify(o, e);
        --depth;
        if (timing) {
            const double ms = double(clock.nsecsElapsed() - start) / 1e6;
            if (ms > worst)
                worstWhat = named.describe();
            worst = qMax(worst, ms);
            if (tags) {
                tagsMs += ms;
                worstTags = qMax(worstTags, ms);
            }
        }
        if (usage)
            g_tagsEvents.add(bench::ThreadUsage::now() - used);
        return r;
    }
    // Whether an event for `o` is the tags panel's work: for the panel, what
    // it holds (its views, their timers) or a parser.
    static bool ofTags(QObject* o)
    {
        for (; o; o = o->parent()) {
            if (qobject_cast<TagsPanel*>(o) || qobject_cast<Parser*>(o))
                return true;
        }
        return false;
    }
    // The receiver of an event and its parents' classes and names, and the
    // event's type, taken as the event starts: what the longest gap was
    // spent on. The strings are made only for an event that is the worst.
    struct Receiver {
        Receiver() = default;
        Receiver(QObject* o, QEvent* e) : type(int(e->type()))
        {
            for (QObject* p = o; p && depth < 3; p = p->parent(), ++depth) {
                classes[depth] = p->metaObject()->className();
                names[depth] = p->objectName();
            }
        }
        QString describe() const
        {
            QStringList chain;
            for (int i = 0; i < depth; ++i) {
                chain << QString::fromLatin1(classes[i]) +
                             (names[i].isEmpty() ? QString() : QLatin1Char('/') + names[i]);
            }
            return QStringLiteral("event %1 to %2")
                .arg(type)
                .arg(chain.join(QLatin1String(" in ")));
        }
        int type = 0;
        int depth = 0;
        const char* classes[3] = {};
        QString names[3];
    };
    bool timing = false;
    // The tags panel's events timed in usage (g_tagsEvents).
    bool timingTagsEvents = false;
    double worst = 0;
    QString worstWhat;
    double worstTags = 0;
    double tagsMs = 0;
    int depth = 0;
    QElapsedTimer clock;
};

struct TimedApp {
    int argc = 1;
    char name[8] = "bench";
    char* argv[2] = {name, nullptr};
    TimedApplication app{argc, argv};
};

struct Window {
    TimedApp app;
    QTemporaryDir config;
    Shell* shell = nullptr;
    PreparedParser parser;

    // With `realTags`, file types keep the real ctags parser.
    explicit Window(bool realTags = false)
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        Settings::setKeyPrefix(QStringLiteral("/vexa"));
        shell = new Shell(nullptr, "vexa::Shell");
        startServices(shell);
        shell->resize(1200, 900);
        shell->show();
        for (FileType* t : FileTypeManager::self()->fileTypes())
            t->setParser(realTags ? static_cast<Parser*>(CTagsParser::self()) : &parser);
        TagsPanel::self()->makeVisible();
        QApplication::processEvents();
    }
    ~Window() { delete shell; }
};

QString fillFigures()
{
    Window w;
    TagsPanel* panel = TagsPanel::self();
    Editor* editor = Editors::self()->current();
    editor->setText(symbolText());
    panel->reparse(); // the panel takes the parser's trees from here on
    const QString file = QStringLiteral("Untitled");
    const int key = Parser::calculateKey(editor->text());
    // The text is copied in slices before it is asked for.
    while (!w.parser.inFlight(key, file))
        QApplication::processEvents();
    Node* first = flatTree(editor->text());

    auto mergeDone = [panel] {
        while (panel->classesView()->isMerging())
            QApplication::processEvents();
    };
    QElapsedTimer t;
    t.start();
    w.parser.finish(key, file, first);
    mergeDone();
    const double fill = bench::msSince(t);
    QApplication::processEvents();
    const double fillShown = bench::msSince(t);
    const int items = panel->classesView()->topLevelItemCount();

    int made = 0, gone = 0;
    QObject::connect(panel->classesView()->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int a, int b) { made += b - a + 1; });
    QObject::connect(panel->classesView()->model(), &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int a, int b) { gone += b - a + 1; });
    t.restart();
    w.parser.resend(key, first);
    const double again = bench::msSince(t);
    const int madeAgain = made, goneAgain = gone;

    // One symbol renamed: a new tree for the same text, as a new parse
    // of an edit that kept every other name would bring.
    Node* second = flatTree(editor->text(), symbols / 2);
    t.restart();
    w.parser.finish(key, file, second);
    mergeDone();
    const double rename = bench::msSince(t);
    QApplication::processEvents();
    const double renameShown = bench::msSince(t);

    return QStringLiteral("(a) 25k symbols: first fill %1 ms (%2 ms shown, %3 items); unchanged "
                          "again %4 ms (%5 made, %6 deleted); one renamed %7 ms (%8 ms shown, %9 "
                          "made, %10 deleted)")
        .arg(fill, 0, 'f', 1)
        .arg(fillShown, 0, 'f', 1)
        .arg(items)
        .arg(again, 0, 'f', 3)
        .arg(madeAgain)
        .arg(goneAgain)
        .arg(rename, 0, 'f', 1)
        .arg(renameShown, 0, 'f', 1)
        .arg(made - madeAgain)
        .arg(gone - goneAgain);
}

QString plainFillFigures()
{
    Window w; // the same window, so both views live in the same surroundings
    auto* plain = new QTreeWidget;
    plain->setHeaderHidden(true);
    plain->resize(300, 800);
    plain->show();
    QApplication::processEvents();
    QList<QTreeWidgetItem*> items;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < symbols; ++i)
        items.append(new QTreeWidgetItem(QStringList(QStringLiteral("function%1").arg(i))));
    plain->addTopLevelItems(items);
    const double fill = bench::msSince(t);
    QApplication::processEvents();
    const double shown = bench::msSince(t);
    delete plain;
    return QStringLiteral("(a) peer: a plain QTreeWidget filled with the same 25k names %1 ms "
                          "(%2 ms shown)")
        .arg(fill, 0, 'f', 1)
        .arg(shown, 0, 'f', 1);
}

QString tickFigures()
{
    Window w;
    const QString path = bench::generatedFile(g_dir, 2200000);
    Editors::self()->open(path);
    Editor* editor = Editors::self()->current();
    TagsPanel* panel = TagsPanel::self();
    panel->reparse();
    QApplication::processEvents();
    const int size = int(editor->text().size());

    QElapsedTimer t;
    t.start();
    constexpr int ticks = 100;
    for (int i = 0; i < ticks; ++i)
        panel->reparse();
    const double tick = bench::msSince(t) / ticks;

    t.restart();
    const int key = Parser::calculateKey(editor->text());
    const double readAndHash = bench::msSince(t);
    return QStringLiteral("(b) tick on an unchanged %1 MB text: %2 ms; reading and hashing the "
                          "text once (what the tick skips): %3 ms (key %4)")
        .arg(size / 1048576.0, 0, 'f', 0)
        .arg(tick, 0, 'f', 4)
        .arg(readAndHash, 0, 'f', 1)
        .arg(key);
}

// 24 MB of C++ in the shape of a real code base: namespaces of classes with
// members and methods, enumerations, free functions and macros.
// `megabytes` other than 24 makes a file of that size in the same shape.
QString g_big;
void writeBigSource(int megabytes = 24)
{
    g_big = g_dir + QStringLiteral("/big%1.cpp").arg(megabytes);
    QByteArray out;
    out.reserve(qsizetype(megabytes + 1) * 1024 * 1024);
    for (int n = 0; out.size() < qsizetype(megabytes) * 1024 * 1024; ++n) {
        out += "// Module " + QByteArray::number(n) + " of the generated code base.\n";
        out +=
            "#define MODULE_" + QByteArray::number(n) + "_VERSION " + QByteArray::number(n) + "\n";
        out += "namespace module" + QByteArray::number(n) + " {\n\n";
        out += "enum class State { Idle, Running, Done };\n\n";
        for (int c = 0; c < 8; ++c) {
            const QByteArray cls = "Worker" + QByteArray::number(c);
            out += "class " + cls + "\n{\npublic:\n";
            for (int m = 0; m < 6; ++m)
                out += "    int step" + QByteArray::number(m) + "(int value) const;\n";
            out += "\nprivate:\n    int m_count = 0;\n    State m_state = State::Idle;\n};\n\n";
            for (int m = 0; m < 6; ++m)
                out += "int " + cls + "::step" + QByteArray::number(m) +
                       "(int value) const\n{\n    return value * " + QByteArray::number(m + 2) +
                       " + m_count;\n}\n\n";
        }
        out += "static int helper(int x)\n{\n    return x + 1;\n}\n\n} // namespace module" +
               QByteArray::number(n) + "\n\n";
    }
    QFile f(g_big);
    if (f.open(QIODevice::WriteOnly))
        f.write(out);
}

using bench::waitMs;

// A burst of keys into the editor, one every 30 ms, as a quick typist.
void typeBurst(Editor* editor, int keys)
{
    for (int i = 0; i < keys; ++i) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : editor;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        waitMs(30);
    }
}

// Types `text` into the editor, a key every 30 ms; "\n" as Return.
void typeText(const QString& text)
{
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        const bool ret = c == QLatin1Char('\n');
        const int key = ret ? int(Qt::Key_Return) : int(c.toUpper().unicode());
        const QString t = ret ? QStringLiteral("\r") : QString(c);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, t);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, t);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        waitMs(30);
    }
}

// "worstTyping worstRefresh reparseMs shownMs tags worstAdding added" or,
// without tags, "worstTyping".
QString typingFigures(bool withTags)
{
    Window w(withTags);
    if (!withTags) {
        for (FileType* t : FileTypeManager::self()->fileTypes())
            t->setParser(nullptr);
    }
    Editors::self()->open(g_big);
    Editor* editor = Editors::self()->current();
    TagsPanel* panel = TagsPanel::self();
    editor->setFocus();
    editor->setCursorPosition(1000, 0);
    QApplication::processEvents();
    auto shown = [&](Node* before) {
        return panel->rootNode() && panel->rootNode() != before &&
               !panel->classesView()->isMerging();
    };
    // The heartbeat sees a stall only at its next beat: the layout of the
    // rows that follows the merge's last slice is counted by a short wait.
    auto waitShown = [&](Node* before) {
        bench::waitUntil([&] { return shown(before); }, 120000);
        waitMs(100);
        return shown(before);
    };
    if (withTags) {
        panel->reparse();
        if (!waitShown(nullptr))
            return QStringLiteral("(first tree never shown)");
    }
    bench::Heartbeat beat;
    double worstTyping = 0, worstRefresh = 0, reparseMs = 0;
    QList<double> shownMs;
    const int rounds = 3;
    for (int r = 0; r < rounds; ++r) {
        beat.reset();
        typeBurst(editor, 40);
        worstTyping = qMax(worstTyping, beat.worst);
        if (!withTags)
            continue;
        beat.reset();
        Node* before = panel->rootNode();
        QElapsedTimer t;
        t.start();
        panel->reparse();
        reparseMs = qMax(reparseMs, bench::msSince(t));
        if (!waitShown(before))
            return QStringLiteral("(tree of round %1 never shown)").arg(r);
        shownMs << bench::msSince(t);
        worstRefresh = qMax(worstRefresh, beat.worst);
    }
    if (!withTags)
        return QString::number(worstTyping, 'f', 1);
    // A line that adds a symbol at the top level: rows come and go.
    editor->setCursorPosition(0, 0);
    typeText(QStringLiteral("int addedSymbol;\n"));
    beat.reset();
    Node* before = panel->rootNode();
    panel->reparse();
    if (!waitShown(before))
        return QStringLiteral("(tree with the added symbol never shown)");
    const double worstAdding = beat.worst;
    const int added = int(
        panel->classesView()->findItems(QStringLiteral("addedSymbol"), Qt::MatchExactly).size());
    std::sort(shownMs.begin(), shownMs.end());
    int tags = 0;
    for (const Node* n = panel->rootNode(); n;) {
        ++tags;
        if (n->child) {
            n = n->child;
            continue;
        }
        while (n && !n->next)
            n = n->parent;
        if (n)
            n = n->next;
    }
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(worstTyping, 0, 'f', 1)
        .arg(worstRefresh, 0, 'f', 1)
        .arg(reparseMs, 0, 'f', 1)
        .arg(shownMs.at(shownMs.size() / 2), 0, 'f', 0)
        .arg(tags)
        .arg(worstAdding, 0, 'f', 1)
        .arg(added);
}

// The machine's floor for a GUI-thread gap, in the same seconds: a thread of
// the typing process with a 10 ms heartbeat of its own that, every third
// beat, does a fixed piece of pure arithmetic (no memory, no calls). Its worst gap (the time from
// one beat to the next beyond the period), how many gaps were over 50 ms, and the median and worst
// wall and CPU time of the fixed piece: on a machine whose processors are taken away now and then
// (a virtual machine whose host is busy), the piece takes many times its median, and its CPU time
// may count the time taken away, whatever the editor does.
class Floor
{
public:
    Floor() : m_thread([this] { run(); }) {}
    ~Floor() { stop(); }
    void stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
    }
    QString report()
    {
        stop();
        std::sort(m_pieceMs.begin(), m_pieceMs.end());
        const double median = m_pieceMs.empty() ? 0 : m_pieceMs[m_pieceMs.size() / 2];
        return QStringLiteral("%1 gaps over 50 ms, the worst %2 ms; its fixed piece of work "
                              "%3 ms at the median, %4 ms at worst (CPU %5 ms)")
            .arg(m_over50)
            .arg(m_worstMs, 0, 'f', 1)
            .arg(median, 0, 'f', 1)
            .arg(m_pieceMs.empty() ? 0.0 : m_pieceMs.back(), 0, 'f', 1)
            .arg(m_worstPieceCpuMs, 0, 'f', 1);
    }

private:
    static qint64 nowNs(clockid_t clock = CLOCK_MONOTONIC)
    {
        timespec ts{};
        clock_gettime(clock, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    // A few milliseconds of dependent multiplications, about as long as the
    // GUI thread's work for a key.
    static quint64 piece(quint64 x)
    {
        for (int i = 0; i < 2'000'000; ++i)
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x;
    }
    void run()
    {
        qint64 last = nowNs();
        for (int beat = 0; !m_stop; ++beat) {
            if (beat % 3 == 0) {
                const qint64 wall0 = nowNs();
                const qint64 cpu0 = nowNs(CLOCK_THREAD_CPUTIME_ID);
                m_sink = piece(m_sink);
                m_pieceMs.push_back(double(nowNs() - wall0) / 1e6);
                m_worstPieceCpuMs =
                    qMax(m_worstPieceCpuMs, double(nowNs(CLOCK_THREAD_CPUTIME_ID) - cpu0) / 1e6);
            }
            const qint64 due = qMax(last + 10'000'000, nowNs());
            timespec ts{time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            const qint64 now = nowNs();
            const double gapMs = double(now - last) / 1e6 - 10;
            m_worstMs = qMax(m_worstMs, gapMs);
            if (m_logMs > 0 && gapMs >= m_logMs)
                std::fprintf(stderr, "floor: gap %.1f ms ending at %.6f s\n", gapMs,
                             double(now) / 1e9);
            if (gapMs > 50)
                ++m_over50;
            last = now;
        }
    }
    // VEXA_STALL_LOG=<ms>: every gap at least that long is written to the
    // standard error, as the heartbeat of the GUI thread writes its own.
    const int m_logMs = qEnvironmentVariableIntValue("VEXA_STALL_LOG");
    std::atomic<bool> m_stop{false};
    double m_worstMs = 0;
    int m_over50 = 0;
    std::vector<double> m_pieceMs;
    double m_worstPieceCpuMs = 0;
    quint64 m_sink = 1;
    std::thread m_thread;
};

// Typing into the 24 MB file from the moment it is open, as a user would,
// a key every 30 ms for `seconds`, the Tags page raised, with the real ctags
// parser or (`withTags` off) none. With `afterFirstTree`, typing starts once
// the file's first tree is shown (as a user who looks at the tags first).
// Lines of "name: value": while typing, "typingGap" (the worst GUI-thread
// gap and what took it), "worstEvent", "tagsEvent" (the worst of the tags
// panel's own events), "tagsPerKey" and "cpuPerKey" (GUI-thread ms per key)
// and "keys"; with tags, from the last key until the tree of the final text
// is in the view, "shownMs", "arrivedMs" and "finalGap".
// With `pauseMs`, typing rests that long after each burst of kBurstMs:
// long enough for the text to be held, its tree made and merged. Then also
// "holdSteps", "mergeSlices" and "tagsEvents" (StepTimes), from the first
// key until the tree of the final text is in the view.
constexpr int kBurstMs = 2000;
QString liveFigures(bool withTags, int seconds, bool afterFirstTree, int pauseMs = 0)
{
    Window w(withTags);
    if (!withTags) {
        for (FileType* t : FileTypeManager::self()->fileTypes())
            t->setParser(nullptr);
    }
    TimedApplication& app = w.app.app;
    Editors::self()->open(g_big);
    Editor* editor = Editors::self()->current();
    TagsPanel* panel = TagsPanel::self();
    editor->setFocus();
    editor->setCursorPosition(1000, 0);
    QApplication::processEvents();
    if (withTags && afterFirstTree) {
        bench::waitUntil(
            [panel] { return panel->rootNode() && !panel->classesView()->isMerging(); }, 120000);
        waitMs(200);
    }
    bench::StallWatch watch;
    Floor floor;
    app.worst = app.worstTags = app.tagsMs = 0;
    app.worstWhat.clear();
    app.timing = true;
    g_holdSteps = g_mergeSlices = g_tagsEvents = StepTimes();
    app.timingTagsEvents = true;
    xqwidgets::SliceScheduler::gui().setSliceWatch(timeSlice);
    const double cpu0 = bench::threadCpuMs();
    QElapsedTimer t;
    t.start();
    QElapsedTimer burst;
    burst.start();
    int keys = 0;
    while (t.elapsed() < seconds * 1000) {
        typeBurst(editor, 1);
        ++keys;
        // The last burst runs to the end: the final text's tree comes
        // after the last key, not in a pause before it.
        if (pauseMs > 0 && burst.elapsed() >= kBurstMs &&
            t.elapsed() + pauseMs + kBurstMs < seconds * 1000) {
            waitMs(pauseMs);
            burst.restart();
        }
    }
    const double cpu = bench::threadCpuMs() - cpu0;
    app.timing = false;
    QStringList out;
    out << QStringLiteral("typingGap: %1 gaps over 50 ms, the worst ").arg(watch.gapsOver50()) +
               watch.report()
        << QStringLiteral("worstEvent: %1 ms (%2)").arg(app.worst, 0, 'f', 1).arg(app.worstWhat)
        << QStringLiteral("tagsEvent: %1").arg(app.worstTags, 0, 'f', 1)
        << QStringLiteral("tagsPerKey: %1").arg(app.tagsMs / keys, 0, 'f', 2)
        << QStringLiteral("cpuPerKey: %1").arg(cpu / keys, 0, 'f', 2)
        << QStringLiteral("keys: %1").arg(keys) << QStringLiteral("floorGap: ") + floor.report();
    if (!withTags)
        return out.join(QLatin1Char('\n'));
    // The benchmark's own reading of the text is no part of what is timed.
    const int finalKey = Parser::calculateKey(editor->text());
    qint64 arrivedMs = -1;
    QObject::connect(CTagsParser::self(), &Parser::nodes, [&](int key) {
        if (arrivedMs < 0 && key == finalKey)
            arrivedMs = t.elapsed();
    });
    t.restart();
    watch.reset();
    bench::waitUntil([&] { return arrivedMs >= 0 && !panel->classesView()->isMerging(); }, 120000);
    const qint64 shownMs = t.elapsed();
    // The layout and painting of the rows after the merge's end.
    waitMs(200);
    xqwidgets::SliceScheduler::gui().setSliceWatch(nullptr);
    app.timingTagsEvents = false;
    out << QStringLiteral("holdSteps: ") + g_holdSteps.describe(QStringLiteral("steps"))
        << QStringLiteral("mergeSlices: ") + g_mergeSlices.describe(QStringLiteral("slices"))
        << QStringLiteral("tagsEvents: ") + g_tagsEvents.describe(QStringLiteral("events"));
    if (arrivedMs < 0)
        return out.join(QLatin1Char('\n')) + QStringLiteral("\nshownMs: never");
    out << QStringLiteral("shownMs: %1").arg(shownMs)
        << QStringLiteral("arrivedMs: %1").arg(arrivedMs)
        << QStringLiteral("finalGap: ") + watch.report();
    return out.join(QLatin1Char('\n'));
}

// For a profiler: `keys` keys typed as (e) types them, no tags, into the
// file written last; under callgrind, the opening and each key with what
// the event loop did until the next are dumped apart.
void profiledKeys(int keys)
{
    Window w(false);
    for (FileType* t : FileTypeManager::self()->fileTypes())
        t->setParser(nullptr);
    Editors::self()->open(g_big);
    Editor* editor = Editors::self()->current();
    editor->setFocus();
    editor->setCursorPosition(1000, 0);
    QApplication::processEvents();
    VEXA_DUMP_COSTS("opened");
    for (int i = 0; i < keys; ++i) {
        typeBurst(editor, 1);
        VEXA_DUMP_COSTS(qPrintable(QStringLiteral("key %1").arg(i)));
    }
}

// ctags's own time on the big file, ms.
QString ctagsOwnMs()
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStandardPaths::findExecutable(QStringLiteral("ctags")),
            CTagsOutput::arguments(QStringLiteral(".cpp"), g_big));
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return QStringLiteral("?");
    return QString::number(t.elapsed());
}

// The "name: value" lines of liveFigures() as a map.
QHash<QString, QString> fields(const QString& lines)
{
    QHash<QString, QString> f;
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (colon > 0)
            f.insert(line.left(colon), line.mid(colon + 2));
    }
    return f;
}

// `runs` runs of each way of typing, each in a fresh process, every run's
// worst gaps printed with what took them; then the peer without tags.
QString liveFiguresText(int runs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ctags")).isEmpty())
        return QStringLiteral("(e) no ctags on PATH");
    writeBigSource();
    const int seconds = g_liveSeconds;
    QString out;
    for (int run = 1; run <= runs; ++run) {
        for (const bool after : {false, true}) {
            const QString raw =
                bench::inChild([seconds, after] { return liveFigures(true, seconds, after); }, 600);
            const QHash<QString, QString> f = fields(raw);
            if (!f.contains(QStringLiteral("finalGap"))) {
                out += QStringLiteral("(e) run %1: %2\n").arg(run).arg(raw);
                continue;
            }
            const QString own = ctagsOwnMs();
            out +=
                QStringLiteral(
                    "(e) run %1, typing %2 into the 24 MB file for %3 s, a key every 30 ms, Tags "
                    "page raised (real window, real ctags), %4 keys:\n"
                    "    worst GUI-thread gap while typing %5\n"
                    "    floor meanwhile (see Floor): %15\n"
                    "    worst event %6, of the tags panel's own %7 ms; the tags panel's "
                    "GUI-thread time %8 ms per key, GUI-thread CPU %9 ms per key\n"
                    "    tree of the final text in the view %10 ms after the last key (came "
                    "after %11 ms; ctags alone on the file %12 ms, ratio %13); worst "
                    "GUI-thread gap meanwhile %14\n")
                    .arg(run)
                    .arg(after ? QStringLiteral("once its first tree is shown")
                               : QStringLiteral("at once"))
                    .arg(seconds)
                    .arg(f.value(QStringLiteral("keys")), f.value(QStringLiteral("typingGap")),
                         f.value(QStringLiteral("worstEvent")),
                         f.value(QStringLiteral("tagsEvent")),
                         f.value(QStringLiteral("tagsPerKey")),
                         f.value(QStringLiteral("cpuPerKey")), f.value(QStringLiteral("shownMs")),
                         f.value(QStringLiteral("arrivedMs")), own)
                    .arg(f.value(QStringLiteral("shownMs")).toDouble() / qMax(1.0, own.toDouble()),
                         0, 'f', 2)
                    .arg(f.value(QStringLiteral("finalGap")), f.value(QStringLiteral("floorGap")));
        }
    }
    const QHash<QString, QString> peer =
        fields(bench::inChild([seconds] { return liveFigures(false, seconds, false); }, 300));
    return out + QStringLiteral("(e) peer, the same typing with no tags: worst GUI-thread gap %1; "
                                "worst event %2; GUI-thread CPU %3 ms per key; floor meanwhile %4")
                     .arg(peer.value(QStringLiteral("typingGap")),
                          peer.value(QStringLiteral("worstEvent")),
                          peer.value(QStringLiteral("cpuPerKey")),
                          peer.value(QStringLiteral("floorGap")));
}

// The ctags output of the big file, made once: its path, empty if ctags failed.
QString bigFileTags()
{
    const QString tags =
        g_dir + QLatin1Char('/') + QFileInfo(g_big).completeBaseName() + QStringLiteral(".tags");
    if (QFileInfo(tags).size() > 0)
        return tags;
    QProcess p;
    p.setStandardOutputFile(tags);
    p.start(QStandardPaths::findExecutable(QStringLiteral("ctags")),
            CTagsOutput::arguments(QStringLiteral(".cpp"), g_big));
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return QString();
    return tags;
}

// The ctags output of the big file, read by the reader into a tree and by
// QFile::readLine, each in a fresh process: "readerMs readLineMs MB".
QString readerFigures()
{
    const QString tags = bigFileTags();
    if (tags.isEmpty())
        return QString();
    const QString reader = bench::inChild([tags] {
        bench::App a;
        QFile f(tags);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        QElapsedTimer t;
        t.start();
        CTagsOutput output(QStringLiteral(".cpp"), QString());
        QByteArray piece(65536, Qt::Uninitialized);
        qint64 n;
        while ((n = f.read(piece.data(), piece.size())) > 0)
            output.addData(QByteArrayView(piece.constData(), n));
        output.finish();
        delete output.buildTree();
        return QString::number(bench::msSince(t), 'f', 1);
    });
    const QString readLine = bench::inChild([tags] {
        bench::App a;
        QFile f(tags);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        QElapsedTimer t;
        t.start();
        qint64 lines = 0;
        while (!f.atEnd())
            lines += !f.readLine().isEmpty();
        return QString::number(bench::msSince(t), 'f', 1) + QStringLiteral(" lines %1").arg(lines);
    });
    return QStringLiteral("%1 %2 %3")
        .arg(reader, readLine.section(QLatin1Char(' '), 0, 0))
        .arg(QFileInfo(tags).size() / 1048576.0, 0, 'f', 0);
}

// The stall of a refresh that adds one symbol to the 24 MB file's tree,
// alone: the file's ctags output is read into a tree and shown (every row
// open, as the panel opens them), then the same output with one more
// top-level line is delivered; the worst lateness of a 10 ms timer from that
// delivery until the rows are laid out, beside the same delivery of a tree
// that adds nothing. "worstAdding worstSame rows".
QString addingFigures()
{
    const QString tags = bigFileTags();
    if (tags.isEmpty())
        return QStringLiteral("(ctags failed)");
    return bench::inChild(
        [tags] {
            Window w;
            QFile f(tags);
            if (!f.open(QIODevice::ReadOnly))
                return QStringLiteral("(no tags file)");
            const QByteArray output = f.readAll();
            auto treeOf = [](const QByteArray& lines) {
                CTagsOutput reader(QStringLiteral(".cpp"), QString());
                reader.addData(lines);
                reader.finish();
                return reader.buildTree();
            };
            TagsPanel* panel = TagsPanel::self();
            Editor* editor = Editors::self()->current();
            editor->setText(QStringLiteral("int addedSymbol;\n"));
            panel->reparse();
            const QString file = QStringLiteral("Untitled");
            const int key = Parser::calculateKey(editor->text());
            while (!w.parser.inFlight(key, file))
                QApplication::processEvents();
            TagsView* view = panel->classesView();
            // The merge's first slice runs in the delivery, the others from
            // the scheduler: "first slice F; N slices after it, ...".
            QString mergeUsage;
            auto deliver = [&](Node* root) {
                bench::Heartbeat beat;
                g_mergeSlices = StepTimes();
                xqwidgets::SliceScheduler::gui().setSliceWatch(timeSlice);
                const bench::ThreadUsage before = bench::ThreadUsage::now();
                w.parser.finish(key, file, root);
                const bench::ThreadUsage first = bench::ThreadUsage::now() - before;
                bench::waitUntil([view] { return !view->isMerging(); }, 120000);
                waitMs(150);
                xqwidgets::SliceScheduler::gui().setSliceWatch(nullptr);
                mergeUsage = QStringLiteral("first slice %1; %2")
                                 .arg(first.describe(),
                                      g_mergeSlices.describe(QStringLiteral("slices after it")));
                return beat.worst;
            };
            deliver(treeOf(output));
            const QString firstFill = mergeUsage;
            const double same = deliver(treeOf(output));
            const double adding = deliver(treeOf("addedSymbol\t/tmp/a.cpp\t1;\"\tv\n" + output));
            int rows = 0;
            for (QTreeWidgetItemIterator it(view); *it; ++it) {
                const QTreeWidgetItem* up = (*it)->parent();
                while (up && up->isExpanded())
                    up = up->parent();
                rows += !up;
            }
            return QStringLiteral("%1 %2 %3|%4|%5")
                .arg(adding, 0, 'f', 1)
                .arg(same, 0, 'f', 1)
                .arg(rows)
                .arg(firstFill, mergeUsage);
        },
        600);
}

QString addingFiguresText()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ctags")).isEmpty())
        return QStringLiteral("(d) no ctags on PATH");
    writeBigSource();
    const QStringList parts = addingFigures().split(QLatin1Char('|'));
    const QStringList f = parts.at(0).split(QLatin1Char(' '));
    if (f.size() < 3 || parts.size() < 3)
        return QStringLiteral("(d) %1").arg(parts.join(QLatin1Char(' ')));
    return QStringLiteral("(d) the 24 MB file's tree (%1 rows shown): worst 10 ms timer lateness "
                          "while a refresh adds a symbol %2 ms; peer, a refresh that adds "
                          "nothing %3 ms\n(d) GUI-thread usage of the merges: the first fill's "
                          "%4; the refresh that adds a symbol %5")
        .arg(f.at(2), f.at(0), f.at(1), parts.at(1), parts.at(2));
}

// The editor's hold of its text taken as the tags panel takes it, a step
// at a time: in all, the GUI thread's processor time of the steps, the
// longest step (processor time and wall time) and their number; then the
// hold let go of.
QString heldInSteps(Editor* editor)
{
    double cpu = 0, longestCpu = 0, longest = 0;
    bench::ThreadUsage costliest;
    int steps = 0;
    std::unique_ptr<Editor::TextHold> hold;
    Editor::TextHold::Step step = Editor::TextHold::More;
    while (step == Editor::TextHold::More) {
        QElapsedTimer t;
        t.start();
        const bench::ThreadUsage used = bench::ThreadUsage::now();
        // The panel takes the hold and its first step, a reader's share,
        // in one turn; each step after it is a slice of the GUI thread's
        // scheduler, given a turn's budget.
        xqwidgets::SliceScheduler& s = xqwidgets::SliceScheduler::gui();
        xqwidgets::SliceBudget budget(&s, s.now() + s.turnBudgetNs());
        if (!hold) {
            hold = editor->holdText();
            budget = s.readerBudget();
        }
        step = hold->holdMore(budget);
        const bench::ThreadUsage stepUsage = bench::ThreadUsage::now() - used;
        const double stepCpu = stepUsage.cpuMs;
        cpu += stepCpu;
        if (stepCpu > longestCpu)
            costliest = stepUsage;
        longestCpu = qMax(longestCpu, stepCpu);
        longest = qMax(longest, bench::msSince(t));
        ++steps;
    }
    if (step != Editor::TextHold::Held)
        return QStringLiteral("(lost)");
    QElapsedTimer t;
    t.start();
    const double cpu0 = bench::threadCpuMs();
    hold.reset();
    return QStringLiteral("%1 ms of processor time in %2 step(s), the longest %3 ms (%4 ms wall; "
                          "the costliest %6), let go %5 ms")
        .arg(cpu, 0, 'f', 1)
        .arg(steps)
        .arg(longestCpu, 0, 'f', 1)
        .arg(longest, 0, 'f', 1)
        .arg(bench::threadCpuMs() - cpu0, 0, 'f', 1)
        .arg(costliest.describe());
}

constexpr int kLines600k = 600000;

// The file of (f): 600,000 short lines; its path, empty when not written.
QString writeLines600k()
{
    const QString path = g_dir + QStringLiteral("/lines600k.cpp");
    QByteArray out;
    out.reserve(qsizetype(kLines600k) * 40);
    for (int i = 0; i < kLines600k; ++i)
        out +=
            "int value" + QByteArray::number(i) + " = " + QByteArray::number(i) + " * 2; // line\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        return QString();
    return path;
}

// (f): "worstMs (what)|tagsWorstMs|hold", or a note.
QString holdFigures()
{
    const QString path = writeLines600k();
    if (path.isEmpty())
        return QStringLiteral("(file not written)");
    Window w;
    TimedApplication& app = w.app.app;
    Editors::self()->open(path);
    Editor* editor = Editors::self()->current();
    TagsPanel* panel = TagsPanel::self();
    panel->reparse();
    QElapsedTimer t;
    t.start();
    while (w.parser.asked < 1 && t.elapsed() < 120000)
        waitMs(10);
    if (w.parser.asked < 1)
        return QStringLiteral("(the first text never reached the parser)");
    const int edited = editor->replaceAll(QStringLiteral("value"), QStringLiteral("item"), true,
                                          false, false, false);
    if (edited != kLines600k)
        return QStringLiteral("(replace-all made %1 replacements)").arg(edited);
    // From here the panel's refresh runs on its own (the caret moved).
    app.worst = app.worstTags = 0;
    app.worstWhat.clear();
    app.timing = true;
    t.restart();
    while (w.parser.asked < 2 && t.elapsed() < 300000)
        waitMs(10);
    waitMs(100); // the hold is let go after the copy arrives
    app.timing = false;
    if (w.parser.asked < 2)
        return QStringLiteral("(the edited text never reached the parser in 300 s)");
    const QString worst = QStringLiteral("%1 ms (%2)").arg(app.worst, 0, 'f', 1).arg(app.worstWhat);
    return QStringLiteral("%1|%2|%3")
        .arg(worst)
        .arg(app.worstTags, 0, 'f', 1)
        .arg(heldInSteps(editor));
}

QString holdFiguresText()
{
    const QStringList f = bench::inChild(holdFigures, 600).split(QLatin1Char('|'));
    if (f.size() < 3)
        return QStringLiteral("(f) %1").arg(f.join(QLatin1Char(' ')));
    return QStringLiteral("(f) Replace All editing every line of a 600,000-line file, Tags page "
                          "raised, until the new text reached the parser: worst event of the "
                          "tags panel %1 ms, of the GUI thread %2; the editor's hold of the "
                          "text alone: %3")
        .arg(f.at(1), f.at(0), f.at(2));
}

// The copy of the text of the file at `path` that a peer's widget gives a
// parser on the GUI thread (QPlainTextEdit::toPlainText, QsciScintilla::
// text), each in a fresh process, in the GUI thread's usage:
// "QPlainTextEdit U, QsciScintilla U".
QString peersCopy(const QString& path)
{
    const QString text = bench::readUtf8(path);
    auto copyUsage = [&text](auto makeAndCopy) {
        return bench::inChild(
            [&] {
                bench::App a;
                return makeAndCopy(text);
            },
            600);
    };
    const QString plain = copyUsage([](const QString& t) {
        QPlainTextEdit edit;
        edit.setPlainText(t);
        const bench::ThreadUsage before = bench::ThreadUsage::now();
        const QString copy = edit.toPlainText();
        return (bench::ThreadUsage::now() - before).describe();
    });
#ifdef VEXA_HAVE_QSCINTILLA
    const QString scintilla = copyUsage([](const QString& t) {
        QsciScintilla edit;
        edit.setUtf8(true);
        edit.setText(t);
        const bench::ThreadUsage before = bench::ThreadUsage::now();
        const QString copy = edit.text();
        return (bench::ThreadUsage::now() - before).describe();
    });
#else
    const QString scintilla = QStringLiteral("(not built)");
#endif
    return QStringLiteral("QPlainTextEdit %1, QsciScintilla %2").arg(plain, scintilla);
}

// A plain QTreeWidget as the peers of the tags view are: rows of one
// height, as the tags view has, no header, shown.
void showPlainTree(QTreeWidget& view)
{
    view.setUniformRowHeights(true);
    view.setHeaderHidden(true);
    view.resize(300, 600);
    view.show();
    QApplication::processEvents();
}

// The 600,000-line file of (f) and the 24 MB file of (c)-(e) (1,566,600
// lines) opened in the window, each in a fresh process: the editor's hold of
// the text, as the tags panel takes it, twice (the first hold of the process
// touches fresh memory); beside the peers' copy of the same text.
QString holdSizesText()
{
    writeBigSource();
    const QString lines600k = writeLines600k();
    if (lines600k.isEmpty())
        return QStringLiteral("(f) the 600,000-line file was not written");
    QString out;
    for (const QString& path : {lines600k, g_big}) {
        const QString held = bench::inChild(
            [path] {
                // No parser: the panel takes no hold of its own, and the
                // first one here is the process's first.
                Window w;
                for (FileType* t : FileTypeManager::self()->fileTypes())
                    t->setParser(nullptr);
                Editors::self()->open(path);
                Editor* editor = Editors::self()->current();
                QApplication::processEvents();
                const int lines = editor->lineCount();
                const QString first = heldInSteps(editor);
                return QStringLiteral("%1 lines: first %2; again %3")
                    .arg(lines)
                    .arg(first, heldInSteps(editor));
            },
            600);
        out += QStringLiteral("(f) the editor's hold of %1; peers' copy of the text on the GUI "
                              "thread: %2\n")
                   .arg(held, peersCopy(path));
    }
    return out.trimmed();
}

// The peers of (h) for the file written last, each in a fresh process: a
// peer's copy of its text on the GUI thread (the hold's), and a plain
// QTreeWidget given the file's tree (from ctags), every row open, laid out
// and drawn in one turn (the merge's); in the GUI thread's usage.
QString peerStepFigures(int mb)
{
    const QString tags = bigFileTags();
    const QString tree = tags.isEmpty() ? QStringLiteral("(ctags failed)") : bench::inChild([tags] {
        bench::App a;
        QFile f(tags);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("(no tags file)");
        CTagsOutput reader(QStringLiteral(".cpp"), QString());
        reader.addData(f.readAll());
        reader.finish();
        const std::unique_ptr<Node> root(reader.buildTree());
        QTreeWidget view;
        showPlainTree(view);
        // The items of a level, each with those below it, made before the
        // usage is taken: the peer's turn is their going in and the layout.
        std::function<QList<QTreeWidgetItem*>(const Node*)> itemsOf = [&](const Node* n) {
            QList<QTreeWidgetItem*> items;
            for (; n; n = n->next) {
                auto* it = new QTreeWidgetItem(QStringList(n->name));
                it->addChildren(itemsOf(n->child));
                items.append(it);
            }
            return items;
        };
        const QList<QTreeWidgetItem*> items = itemsOf(root.get());
        const bench::ThreadUsage before = bench::ThreadUsage::now();
        view.addTopLevelItems(items);
        view.expandAll();
        view.repaint();
        return (bench::ThreadUsage::now() - before).describe();
    });
    return QStringLiteral("(h) %1 MB, peers: the text copied on the GUI thread by %2; a plain "
                          "QTreeWidget given the file's tree, every row open, laid out and drawn "
                          "in one turn: %3")
        .arg(mb)
        .arg(peersCopy(g_big), tree);
}

// (h): per size, `runs` runs of typing with pauses, each in a fresh process:
// the costliest step of the hold and slice of the merge; then the peers.
QString stepFiguresText(int seconds, int runs, const QList<int>& sizes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ctags")).isEmpty())
        return QStringLiteral("(h) no ctags on PATH");
    constexpr int kPauseMs = 5000;
    QString out;
    for (const int mb : sizes) {
        writeBigSource(mb);
        for (int run = 1; run <= runs; ++run) {
            const QString raw = bench::inChild(
                [seconds] { return liveFigures(true, seconds, false, kPauseMs); }, 900);
            const QHash<QString, QString> f = fields(raw);
            if (!f.contains(QStringLiteral("holdSteps"))) {
                out += QStringLiteral("(h) %1 MB, run %2: %3\n").arg(mb).arg(run).arg(raw);
                continue;
            }
            out +=
                QStringLiteral("(h) %1 MB, run %2, typing %3 s in bursts of %4 s with pauses "
                               "of %5 s, Tags page raised, %6 keys:\n"
                               "    hold: %7\n"
                               "    merge: %8\n"
                               "    the tags panel's own events (requests with the hold's "
                               "first step, trees with the merge's first slice): %9\n"
                               "    worst GUI-thread gap while typing %10\n"
                               "    floor meanwhile (see Floor): %11\n")
                    .arg(mb)
                    .arg(run)
                    .arg(seconds)
                    .arg(kBurstMs / 1000)
                    .arg(kPauseMs / 1000)
                    .arg(f.value(QStringLiteral("keys")), f.value(QStringLiteral("holdSteps")),
                         f.value(QStringLiteral("mergeSlices")),
                         f.value(QStringLiteral("tagsEvents")),
                         f.value(QStringLiteral("typingGap")), f.value(QStringLiteral("floorGap")));
            std::printf("%s", qPrintable(out));
            std::fflush(stdout);
            out.clear();
        }
        out += peerStepFigures(mb) + QLatin1Char('\n');
    }
    return out.trimmed();
}

// (g) A wide tree: `n` classes side by side, a member each, merged in slices
// into an empty view (each class opens at the merge's end), then replaced by
// the tree of another file (the whole level goes). The processor time of
// each merge, which should grow with `n`, not with its square, its longest
// turn of the event loop, and the view's first drawing after it.
Node* wideTree(int n, const QString& prefix)
{
    Node* root = nullptr;
    Node* last = nullptr;
    for (int i = 0; i < n; ++i) {
        auto* c = new Node;
        c->name = prefix + QString::number(i);
        c->type = Node::Class;
        c->start = i + 1;
        c->child = new Node(c);
        c->child->name = QStringLiteral("member");
        c->child->type = Node::Variable;
        c->child->start = i + 1;
        (last ? last->next : root) = c;
        c->prev = last;
        last = c;
    }
    return root;
}

QString wideFigures(int n)
{
    TimedApp app;
    TagsView view;
    view.resize(300, 600);
    view.show();
    // The file types are read at their first use, which the program does
    // at its start, not here.
    FileTypeManager::self()->fileType(QStringLiteral("file"));
    QString out = QStringLiteral("(g) %1 classes:").arg(n);
    QStringList prefixes = {QStringLiteral("a"), QStringLiteral("b")};
    std::vector<std::unique_ptr<Node>> trees;
    for (const QString& prefix : prefixes) {
        trees.emplace_back(wideTree(n, prefix));
        // As the tags page does: the view is not drawn during the merge, and
        // at its end it is drawn with its rows laid out. The longest turn of
        // the event loop during the merge, in wall time and in the GUI
        // thread's processor time (the wall time on a busy machine holds
        // others' work too), and the time of that first drawing.
        double longest = 0;
        const double cpu0 = bench::threadCpuMs();
        QElapsedTimer slice;
        slice.start();
        bench::ThreadUsage turnStart = bench::ThreadUsage::now();
        view.setUpdatesEnabled(false);
        view.mergeInSlices({trees.back().get()});
        longest = bench::msSince(slice);
        bench::ThreadUsage costliest = bench::ThreadUsage::now() - turnStart;
        while (view.isMerging()) {
            slice.restart();
            turnStart = bench::ThreadUsage::now();
            QApplication::processEvents();
            longest = qMax(longest, bench::msSince(slice));
            const bench::ThreadUsage turn = bench::ThreadUsage::now() - turnStart;
            if (turn.cpuMs > costliest.cpuMs)
                costliest = turn;
        }
        const double longestCpu = costliest.cpuMs;
        slice.restart();
        const double sliceCpu = bench::threadCpuMs();
        view.setUpdatesEnabled(true);
        view.adjustContentSize();
        view.repaint();
        const double shownCpu = bench::threadCpuMs() - sliceCpu;
        const double shown = bench::msSince(slice);
        out += QStringLiteral(" %1 %2 ms (longest turn %3 ms, %4 ms of processor time; the "
                              "costliest %8; drawn at the end in %5 ms, %6 ms of processor "
                              "time)%7")
                   .arg(prefix == prefixes.first() ? QStringLiteral("first fill")
                                                   : QStringLiteral("replaced"))
                   .arg(bench::threadCpuMs() - cpu0, 0, 'f', 0)
                   .arg(longest, 0, 'f', 1)
                   .arg(longestCpu, 0, 'f', 1)
                   .arg(shown, 0, 'f', 1)
                   .arg(shownCpu, 0, 'f', 1)
                   .arg(prefix == prefixes.first() ? QStringLiteral(";") : QString())
                   .arg(costliest.describe());
    }
    return out;
}

// The peer of (g): a plain QTreeWidget (rows of one height, as the tags view
// has) given the same tree, each class opened, its rows laid out in one go as
// Qt does: that turn in wall and processor time.
QString widePeerFigures(int n)
{
    TimedApp app;
    QTreeWidget view;
    showPlainTree(view);
    QList<QTreeWidgetItem*> classes;
    for (int i = 0; i < n; ++i) {
        auto* c = new QTreeWidgetItem(QStringList(QStringLiteral("a%1").arg(i)));
        auto* member = new QTreeWidgetItem(c, QStringList(QStringLiteral("member")));
        member->setFlags(member->flags() | Qt::ItemNeverHasChildren);
        classes.append(c);
    }
    view.addTopLevelItems(classes);
    for (QTreeWidgetItem* c : std::as_const(classes))
        c->setExpanded(true);
    QElapsedTimer turn;
    turn.start();
    const double cpu = bench::threadCpuMs();
    view.repaint(); // lays the rows out, then draws
    return QStringLiteral("(g) peer, a plain QTreeWidget of %1 classes opened: its layout and "
                          "drawing in one turn %2 ms, %3 ms of processor time")
        .arg(n)
        .arg(bench::msSince(turn), 0, 'f', 1)
        .arg(bench::threadCpuMs() - cpu, 0, 'f', 1);
}

QString heartbeatFigures()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ctags")).isEmpty())
        return QStringLiteral("(c) no ctags on PATH");
    writeBigSource();
    const QStringList with =
        bench::inChild([] { return typingFigures(true); }, 900).split(QLatin1Char(' '));
    const QString without = bench::inChild([] { return typingFigures(false); }, 300);
    if (with.size() < 7)
        return QStringLiteral("(c) %1").arg(with.join(QLatin1Char(' ')));
    const QStringList reader = readerFigures().split(QLatin1Char(' '));
    const QString ratio =
        reader.size() < 3 ? QStringLiteral("(reader not measured)")
                          : QStringLiteral("%1 ms, QFile::readLine %2 ms: ratio %3")
                                .arg(reader.at(0), reader.at(1))
                                .arg(reader.at(0).toDouble() / reader.at(1).toDouble(), 0, 'f', 2);
    return QStringLiteral("(c) 24 MB C++ file, %1 tags: worst 10 ms timer lateness while "
                          "typing %2 ms, while its tags refresh %3 ms (reparse() call %4 ms, "
                          "tree in the view after %5 ms), while a refresh adds a symbol %6 ms "
                          "(%7 added row); peer, the same typing without tags: worst lateness "
                          "%8 ms\n(c) its ctags output (%9 MB) read into a tree, fresh process: "
                          "%10")
        .arg(with.at(4), with.at(0), with.at(1), with.at(2), with.at(3), with.at(5), with.at(6),
             without, reader.value(2), ratio);
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    QTemporaryDir dir;
    g_dir = dir.path();
    // "typing" alone: only (c); "reader": only the reader's part of (c);
    // "adding": only (d); "live [seconds]": only (e); "hold": only (f);
    // "wide [classes]": only (g).
    if (argc > 1 && QByteArray(argv[1]) == "reader") {
        writeBigSource();
        const QStringList f = readerFigures().split(QLatin1Char(' '));
        if (f.size() < 3)
            return 0;
        std::printf("(c) the 24 MB file's ctags output (%s MB) read into a tree, fresh process: "
                    "%s ms, QFile::readLine %s ms: ratio %.2f\n",
                    qPrintable(f.at(2)), qPrintable(f.at(0)), qPrintable(f.at(1)),
                    f.at(0).toDouble() / f.at(1).toDouble());
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "typing") {
        std::printf("%s\n", qPrintable(heartbeatFigures()));
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "live") {
        if (argc > 2)
            g_liveSeconds = qMax(1, QByteArray(argv[2]).toInt());
        const int runs = argc > 3 ? qMax(1, QByteArray(argv[3]).toInt()) : 3;
        std::printf("%s\n", qPrintable(liveFiguresText(runs)));
        return 0;
    }
    // "peer [seconds] [runs] [MB...]": the typing of (e) with no tags, into
    // files of the sizes given (6 and 24 MB by default), each run a fresh
    // process: how the editor's own gaps grow with the file.
    if (argc > 1 && QByteArray(argv[1]) == "peer") {
        if (argc > 2)
            g_liveSeconds = qMax(1, QByteArray(argv[2]).toInt());
        const int runs = argc > 3 ? qMax(1, QByteArray(argv[3]).toInt()) : 3;
        QList<int> sizes;
        for (int i = 4; i < argc; ++i)
            sizes << qMax(1, QByteArray(argv[i]).toInt());
        if (sizes.isEmpty())
            sizes = {6, 24};
        for (const int mb : sizes) {
            writeBigSource(mb);
            const int seconds = g_liveSeconds;
            for (int run = 1; run <= runs; ++run) {
                const QHash<QString, QString> f = fields(
                    bench::inChild([seconds] { return liveFigures(false, seconds, false); }, 300));
                std::printf("(e) %d MB, run %d, no tags, %s keys: worst GUI-thread gap %s; worst "
                            "event %s; GUI-thread CPU %s ms per key; floor meanwhile %s\n",
                            mb, run, qPrintable(f.value(QStringLiteral("keys"))),
                            qPrintable(f.value(QStringLiteral("typingGap"))),
                            qPrintable(f.value(QStringLiteral("worstEvent"))),
                            qPrintable(f.value(QStringLiteral("cpuPerKey"))),
                            qPrintable(f.value(QStringLiteral("floorGap"))));
                std::fflush(stdout);
            }
        }
        return 0;
    }
    // "keys MB N": N keys into a file of MB megabytes here, for a profiler.
    if (argc > 3 && QByteArray(argv[1]) == "keys") {
        writeBigSource(qMax(1, QByteArray(argv[2]).toInt()));
        profiledKeys(qMax(1, QByteArray(argv[3]).toInt()));
        return 0;
    }
    // "steps [seconds] [runs] [MB...]": (h), 40 s, 2 runs, 6 and 24 MB by
    // default.
    if (argc > 1 && QByteArray(argv[1]) == "steps") {
        const int seconds = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 40;
        const int runs = argc > 3 ? qMax(1, QByteArray(argv[3]).toInt()) : 2;
        QList<int> sizes;
        for (int i = 4; i < argc; ++i)
            sizes << qMax(1, QByteArray(argv[i]).toInt());
        if (sizes.isEmpty())
            sizes = {6, 24};
        std::printf("%s\n", qPrintable(stepFiguresText(seconds, runs, sizes)));
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "adding") {
        std::printf("%s\n", qPrintable(addingFiguresText()));
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "wide") {
        // "wide N": only N classes.
        const std::vector<int> sizes = argc > 2 ? std::vector<int>{QByteArray(argv[2]).toInt()}
                                                : std::vector<int>{25000, 100000};
        for (const int n : sizes) {
            std::printf("%s\n", qPrintable(bench::inChild([n] { return wideFigures(n); })));
            std::printf("%s\n", qPrintable(bench::inChild([n] { return widePeerFigures(n); })));
        }
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "hold") {
        std::printf("%s\n", qPrintable(holdFiguresText()));
        std::printf("%s\n", qPrintable(holdSizesText()));
        return 0;
    }
    std::printf("%s\n", qPrintable(bench::inChild(fillFigures)));
    std::printf("%s\n", qPrintable(bench::inChild(plainFillFigures)));
    std::printf("%s\n", qPrintable(bench::inChild(tickFigures)));
    std::printf("%s\n", qPrintable(heartbeatFigures()));
    std::printf("%s\n", qPrintable(addingFiguresText()));
    std::printf("%s\n", qPrintable(liveFiguresText(1)));
    std::printf("%s\n", qPrintable(holdFiguresText()));
    std::printf("%s\n", qPrintable(holdSizesText()));
    return 0;
}
