// One very long line of C++ that is a directive, beside the same line without
// its "#": the C++ standard library's headers, their line comments and their
// own "#" taken out (so that the line without its first "#" is code from its
// start to its end), joined into one line that begins with "#define" (5 MiB
// and 30 MB), in a shown widget coloured as C++, one fresh process per
// program and line:
// load to the first paint and the memory that added, then End, a key typed
// at the end and its undo, each timed to the end of its repaint, with the
// GUI thread's processor time over it, and the GUI thread's worst turn from
// End on.
//
// Vexa draws in the platform's default face unless `fixed` is given: then in
// a fixed-pitch face, every variant as wide, as the application's editors
// do (placing the caret then needs no colours).
//
// In that face End colours nothing to place the caret, and each paint from
// then on colours the line on for its budget (10 ms of processor time) until
// all of it is: the keys typed meanwhile carry two such paints here (the one
// the key asks for, then the repaint). VEXA_BENCH_KEYS=n types n keys in place
// of 3, with VEXA_BENCH_PHASES=1 to see each: the keys past the line's last
// colouring cost what they cost in the other face.
//
// `end` mode: the line with "#define", 15 and 30 MB, in Vexa in both faces
// and in the peers, one fresh process per program, face, size and action,
// each action taken once the load's first paint and the turn after it (where
// the horizontal scroll bar takes the line's width) are over: End, Ctrl+End, and
// a click at the right edge of the view once the horizontal scroll bar has
// been dragged to its end (the scroll timed apart). For each: ms to the end
// of its repaint and the GUI thread's processor time over it, then the
// worst turn of the GUI thread (wall and processor time) from the action
// until the line's colours are all in (Vexa; the peers, 2 s), and when
// they were. VEXA_BENCH_ONLY=vexa leaves the peers out.
//
// `coloured` mode: keys typed once the line is all coloured, the state a user
// reaches a few seconds after End (each program's colouring made whole, and
// Vexa's idle work after it waited for): 5 MiB and 30 MB, with "#define" and without,
// Vexa in both faces, one fresh process per program, face and line; five
// keys at the start, the middle and the end, 50 ms apart so that what a key
// leaves for idle time runs before the next, each timed to the end of its
// repaint with the GUI thread's processor time, and the GUI thread's worst
// turn while typing (the caret's jump to each place left out).
//
// Usage: bench_directiveline [runs] [fixed]   (runs of each program and line, default 1)
//        bench_directiveline coloured [runs]
//        bench_directiveline coloured-here MB [plain] [fixed]   (Vexa alone, here; under
//                                                               callgrind the costs of each
//                                                               caret placement, each key
//                                                               and the idle time after it
//                                                               are dumped apart)
//        bench_directiveline end [runs]
//        bench_directiveline end-here MB [0|1|2] [fixed]   (End, Ctrl+End or click; Vexa
//                                                          alone, here, for a profiler)
//        bench_directiveline here MB [plain] [fixed]   (Vexa alone, here, for a profiler; under
//                                                 callgrind End and each key dumped apart)

#include "benchutil.h"
#include "stallwatch.h"

#include "xqwidgets/xqeditor/textline.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VEXA_START_COSTS() CALLGRIND_START_INSTRUMENTATION
#define VEXA_DUMP_COSTS(what) CALLGRIND_DUMP_STATS_AT(what)
#else
#define VEXA_START_COSTS()
#define VEXA_DUMP_COSTS(what)
#endif

namespace
{

using bench::App;
using bench::key;

QString g_path;
bool g_fixedFace = false;

// `text` with each line's "//" comment cut off (a "//" inside a string or
// character literal stays), each "#" outside them left out and its lines
// joined by blanks: one line of code in which nothing is commented out to its
// end and no directive starts.
QString joinedWithoutLineComments(const QString& text)
{
    QString out;
    out.reserve(text.size());
    QChar quote;
    bool comment = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\n') {
            out += QLatin1Char(' ');
            quote = QChar();
            comment = false;
            continue;
        }
        if (comment)
            continue;
        if (!quote.isNull()) {
            out += c;
            if (c == u'\\' && i + 1 < n && text[i + 1] != u'\n')
                out += text[++i];
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'/') {
            comment = true;
            continue;
        }
        if (c == u'#')
            continue;
        if (c == u'"' || c == u'\'')
            quote = c;
        out += c;
    }
    return out;
}

using bench::Subject;

const char* const kNames[] = {"Vexa", "QsciScintilla+LexerCPP", "QPlainTextEdit (uncoloured)"};
#ifdef VEXA_HAVE_QSCINTILLA
const int kKinds = 3;
#else
const int kKinds = 2;
#endif

Subject* make(int kind)
{
    switch (kind) {
    case 0: {
        auto* s = new bench::VexaSubject;
        if (g_fixedFace) {
            QFont face = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            face.setPointSize(14);
            s->m.setFont(face);
        }
        return s;
    }
#ifdef VEXA_HAVE_QSCINTILLA
    case 1:
        return new bench::ScintillaSubject;
#endif
    case kKinds - 1:
        return new bench::PlainSubject(false);
    default:
        return nullptr;
    }
}

const char* name(int kind)
{
    return kind == kKinds - 1 ? kNames[2] : kNames[kind];
}

// Each program in turn (only Vexa with `onlyVexa`), Vexa in both faces:
// `run(kind, who)` with g_fixedFace set for it.
void forEachProgram(bool onlyVexa, const std::function<void(int, const QString&)>& run)
{
    for (int k = 0; k < kKinds; ++k) {
        if (onlyVexa && k != 0)
            continue;
        for (int face = 0; face < (k == 0 ? 2 : 1); ++face) {
            g_fixedFace = face == 1;
            const QString who =
                k == 0 ? QStringLiteral("Vexa (%1 face)")
                             .arg(g_fixedFace ? QStringLiteral("fixed") : QStringLiteral("default"))
                       : QString::fromLatin1(name(k));
            run(k, who);
        }
    }
}

// Runs `action` and the events it posts, then repaints: ms to the end, and
// in `cpu` (when given) the GUI thread's processor time over it (this
// thread's: the workers' time is not the window's). VEXA_BENCH_PHASES=1
// prints both.
double timed(Subject* s, const std::function<void()>& action, double* cpu = nullptr)
{
    QElapsedTimer t;
    t.start();
    const bench::ThreadUsage use0 = bench::ThreadUsage::now();
    action();
    QApplication::processEvents();
    s->surface()->repaint();
    const double ms = bench::msSince(t);
    const bench::ThreadUsage used = bench::ThreadUsage::now() - use0;
    if (cpu)
        *cpu = used.cpuMs;
    if (qEnvironmentVariableIsSet("VEXA_BENCH_PHASES"))
        std::fprintf(stderr, "%.1f ms, GUI-thread processor %s\n", ms, qPrintable(used.describe()));
    return ms;
}

// "load ms, MB added, End ms and cpu, key ms and cpu (the worst of each),
// undo ms and cpu, the worst turn from End on and its cpu" of one run.
QString runOnce(int kind)
{
    bench::WatchedApp a;
    Subject* s = make(kind);
    s->widget()->resize(1000, 800);
    s->widget()->show();
    s->widget()->activateWindow();
    s->surface()->setFocus();
    QApplication::processEvents();
    const double before = bench::residentBytes();
    const double load = timed(s, [&] { s->open(g_path); });
    const double added = (bench::residentBytes() - before) / 1048576.0;
    // The turns from End on: End comes right after the load's first paint,
    // whatever the load left for the turns after it.
    // Stacks are sampled only to name the costs (VEXA_BENCH_PHASES): a
    // sample costs the GUI thread time that the figures count.
    bench::StallWatch watch(qEnvironmentVariableIsSet("VEXA_BENCH_PHASES"));
    watch.reset();
    double endCpu = 0, keysCpu = 0, undoCpu = 0;
    // Under callgrind (`here` mode), End and each key are dumped apart.
    VEXA_DUMP_COSTS("opened");
    const double end = timed(
        s, [&] { key(s->surface(), Qt::Key_End); }, &endCpu);
    VEXA_DUMP_COSTS("End");
    double keys = 0;
    const int typed = qEnvironmentVariableIsSet("VEXA_BENCH_KEYS")
                          ? qMax(1, qEnvironmentVariableIntValue("VEXA_BENCH_KEYS"))
                          : 3;
    for (int i = 0; i < typed; ++i) {
        double cpu = 0;
        keys = qMax(
            keys, timed(
                      s, [&] { key(s->surface(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); },
                      &cpu));
        VEXA_DUMP_COSTS(qPrintable(QStringLiteral("key %1").arg(i)));
        keysCpu = qMax(keysCpu, cpu);
    }
    const double undo = timed(
        s, [&] { s->undo(); }, &undoCpu);
    const bench::StallWatch::Gap worst = watch.worstByWall();
    if (qEnvironmentVariableIsSet("VEXA_BENCH_PHASES"))
        std::fprintf(stderr, "%s\n", qPrintable(watch.report()));
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
        .arg(load, 0, 'f', 1)
        .arg(added, 0, 'f', 1)
        .arg(end, 0, 'f', 1)
        .arg(endCpu, 0, 'f', 1)
        .arg(keys, 0, 'f', 1)
        .arg(keysCpu, 0, 'f', 1)
        .arg(undo, 0, 'f', 1)
        .arg(undoCpu, 0, 'f', 1)
        .arg(worst.wallMs, 0, 'f', 1)
        .arg(worst.cpuMs, 0, 'f', 1);
}

// The line of `bytes` bytes, with its "#" or without.
void writeLine(const QString& path, qsizetype bytes, bool directive)
{
    bench::inChild([&] {
        // Cutting the comments off takes about half of the headers away.
        const int megabytes = 2 * int(bytes / 1048576) + 4;
        QByteArray line = (QStringLiteral("#define ALL ") +
                           joinedWithoutLineComments(bench::standardHeaders(megabytes)))
                              .toUtf8();
        line.truncate(bytes);
        if (!directive)
            line.remove(0, 1);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(line + '\n') < 0)
            return QString();
        return QStringLiteral("ok");
    });
}

void runAll(int runs)
{
    struct Line {
        const char* what;
        qsizetype bytes;
        bool directive;
    };
    const Line lines[] = {{"5 MiB, #define", 5 * 1048576, true},
                          {"5 MiB, no #", 5 * 1048576, false},
                          {"30 MB, #define", 30000000, true},
                          {"30 MB, no #", 30000000, false}};
    QTemporaryDir dir;
    std::printf("one line of the C++ standard library's headers (line comments cut off), "
                "in a shown widget coloured as C++%s;\n%d run(s) each, a fresh process each; "
                "ms to the end of each repaint / the GUI thread's processor time over it (key: "
                "the worst of 3 at the end); worst turn: the GUI thread's longest turn from End "
                "on, with its processor time\n\n",
                g_fixedFace ? " (Vexa in a fixed-pitch face)" : "", runs);
    std::printf("%-16s %-28s | %10s %9s %13s %13s %13s %15s\n", "line", "program", "load+paint",
                "MB added", "End", "key", "undo", "worst turn");
    for (const Line& l : lines) {
        g_path = dir.filePath(QStringLiteral("line.h"));
        writeLine(g_path, l.bytes, l.directive);
        for (int r = 0; r < runs; ++r) {
            for (int k = 0; k < kKinds; ++k) {
                // The uncoloured peer lays a long line out slowly: it has
                // two minutes.
                const int cap = k == kKinds - 1 ? 120 : 300;
                const QStringList parts =
                    bench::inChild([&] { return runOnce(k); }, cap).split(QLatin1Char(' '));
                if (parts.size() != 10) {
                    std::printf("%-16s %-28s | %s\n", l.what, name(k),
                                qPrintable(parts.join(QLatin1Char(' '))));
                    continue;
                }
                const auto pair = [&](int i) {
                    return QStringLiteral("%1 / %2").arg(parts[i], parts[i + 1]);
                };
                std::printf("%-16s %-28s | %10s %9s %13s %13s %13s %15s\n", l.what, name(k),
                            qPrintable(parts[0]), qPrintable(parts[1]), qPrintable(pair(2)),
                            qPrintable(pair(4)), qPrintable(pair(6)), qPrintable(pair(8)));
                std::fflush(stdout);
            }
        }
    }
}

enum class Action { End, CtrlEnd, Click };

const char* actionName(Action a)
{
    switch (a) {
    case Action::End:
        return "End";
    case Action::CtrlEnd:
        return "Ctrl+End";
    case Action::Click:
        return "click at end";
    }
    return "?";
}

// The view's horizontal scroll bar.
QScrollBar* horizontalBar(Subject* s)
{
    if (auto* v = dynamic_cast<bench::VexaSubject*>(s))
        return v->e->view()->horizontalScrollBar();
    auto* area = qobject_cast<QAbstractScrollArea*>(s->widget());
    return area ? area->horizontalScrollBar() : nullptr;
}

void click(QWidget* target, const QPoint& at)
{
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Whether Vexa's line has all its colours (a peer: true).
bool coloured(Subject* s)
{
    auto* v = dynamic_cast<bench::VexaSubject*>(s);
    if (!v)
        return true;
    xqwidgets::TextDocument* doc = v->e->document();
    return !doc->highlightPending() && doc->lineOf(0)->isHighlighted();
}

// "action ms, its GUI-thread processor ms, scroll ms, its processor ms,
// worst turn ms, its processor ms, colours in after ms, caret ok" of one
// action right after the load's first paint.
QString runAction(int kind, Action action)
{
    bench::WatchedApp a;
    Subject* s = make(kind);
    s->widget()->resize(1000, 800);
    s->widget()->show();
    s->widget()->activateWindow();
    s->surface()->setFocus();
    QApplication::processEvents();
    s->open(g_path);
    QApplication::processEvents();
    s->surface()->repaint();
    // The action comes once the load's own turns are over: the scroll bar
    // takes the line's width in the turn after the first paint.
    QScrollBar* bar = horizontalBar(s);
    bench::waitUntil([&] { return bar && bar->maximum() > 0; }, 10000);
    bench::StallWatch watch;
    QElapsedTimer since;
    since.start();
    watch.reset();
    double scrollMs = 0, scrollCpu = 0;
    if (action == Action::Click) {
        // The bar dragged to its end, then a click at the right edge of the
        // first row.
        const double cpu = bench::threadCpuMs();
        scrollMs = timed(s, [&] {
            if (bar)
                bar->setValue(bar->maximum());
        });
        scrollCpu = bench::threadCpuMs() - cpu;
    }
    const double cpu = bench::threadCpuMs();
    // VEXA_BENCH_PHASES=1: the action's span on the monotonic clock, to
    // pick its samples out of a profile.
    const bool phases = qEnvironmentVariableIsSet("VEXA_BENCH_PHASES");
    timespec from{};
    clock_gettime(CLOCK_MONOTONIC, &from);
    const double ms = timed(s, [&] {
        switch (action) {
        case Action::End:
            key(s->surface(), Qt::Key_End);
            break;
        case Action::CtrlEnd:
            key(s->surface(), Qt::Key_End, Qt::ControlModifier);
            break;
        case Action::Click:
            click(s->surface(), QPoint(s->surface()->width() - 4, 6));
            break;
        }
    });
    const double actionCpu = bench::threadCpuMs() - cpu;
    if (phases) {
        timespec to{};
        clock_gettime(CLOCK_MONOTONIC, &to);
        std::fprintf(stderr, "action from %ld.%09ld to %ld.%09ld\n", long(from.tv_sec),
                     from.tv_nsec, long(to.tv_sec), to.tv_nsec);
    }
    // The colours carried on in idle time; the peers are watched for 2 s.
    const bool vexa = dynamic_cast<bench::VexaSubject*>(s) != nullptr;
    double colouredAt = -1;
    if (vexa) {
        if (bench::waitUntil([&] { return coloured(s); }, 20000))
            colouredAt = bench::msSince(since);
        bench::waitMs(100);
    } else {
        bench::waitMs(2000);
    }
    const bench::StallWatch::Gap worst = watch.worstByWall();
    const bench::StallWatch::Gap worstCpu = watch.worstByCpu();
    QString caret = QStringLiteral("-");
    if (auto* v = dynamic_cast<bench::VexaSubject*>(s)) {
        int line = 0, col = 0;
        v->e->view()->cursorPosition(line, col);
        caret =
            col == v->e->document()->textLength(0) ? QStringLiteral("end") : QString::number(col);
    }
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
        .arg(ms, 0, 'f', 1)
        .arg(actionCpu, 0, 'f', 1)
        .arg(scrollMs, 0, 'f', 1)
        .arg(scrollCpu, 0, 'f', 1)
        .arg(worst.wallMs, 0, 'f', 1)
        .arg(worst.cpuMs, 0, 'f', 1)
        .arg(worstCpu.cpuMs, 0, 'f', 1)
        .arg(colouredAt < 0 ? QStringLiteral("-") : QString::number(colouredAt, 'f', 0))
        .arg(caret);
}

void runEnd(int runs)
{
    const bool onlyVexa = qgetenv("VEXA_BENCH_ONLY") == "vexa";
    QTemporaryDir dir;
    std::printf("End, Ctrl+End and a click at the end (after the scroll bar is dragged to its "
                "end) on one line of C++ starting \"#define\", once the load's first paint "
                "and the turn after it are over; %d run(s) each, a fresh process each.\nms: to the "
                "end of the repaint; "
                "cpu: the GUI thread's processor time; worst turn: the GUI thread's longest "
                "turn from the action until the colours are in (peers: 2 s), with its "
                "processor time, and the costliest turn by processor time\n\n",
                runs);
    std::printf("%-6s %-34s %-12s | %8s %8s | %8s %8s | %10s %8s %9s | %10s %6s\n", "line",
                "program", "action", "ms", "cpu", "scroll", "cpu", "worst turn", "its cpu",
                "worst cpu", "colours in", "caret");
    const qsizetype sizes[] = {15000000, 30000000};
    const Action actions[] = {Action::End, Action::CtrlEnd, Action::Click};
    for (const qsizetype bytes : sizes) {
        g_path = dir.filePath(QStringLiteral("line.h"));
        writeLine(g_path, bytes, true);
        for (int r = 0; r < runs; ++r) {
            forEachProgram(onlyVexa, [&](int k, const QString& who) {
                for (const Action act : actions) {
                    const int cap = k == kKinds - 1 ? 180 : 300;
                    const QStringList p = bench::inChild([&] { return runAction(k, act); }, cap)
                                              .split(QLatin1Char(' '));
                    const QString what = QStringLiteral("%1 MB").arg(bytes / 1000000);
                    if (p.size() != 9) {
                        std::printf("%-6s %-34s %-12s | %s\n", qPrintable(what), qPrintable(who),
                                    actionName(act), qPrintable(p.join(QLatin1Char(' '))));
                        continue;
                    }
                    std::printf(
                        "%-6s %-34s %-12s | %8s %8s | %8s %8s | %10s %8s %9s | "
                        "%10s %6s\n",
                        qPrintable(what), qPrintable(who), actionName(act), qPrintable(p[0]),
                        qPrintable(p[1]), act == Action::Click ? qPrintable(p[2]) : "",
                        act == Action::Click ? qPrintable(p[3]) : "", qPrintable(p[4]),
                        qPrintable(p[5]), qPrintable(p[6]), qPrintable(p[7]), qPrintable(p[8]));
                    std::fflush(stdout);
                }
            });
        }
    }
    g_fixedFace = false;
}

// --- keys on a line already coloured ---------------------------------------------

// Whether `s` has its colours all in: coloured whole (as End and the idle
// time after it leave Vexa's line), and Vexa's idle work waited for (at most
// two minutes).
bool colourFully(Subject* s)
{
    s->colourAll();
    return bench::waitUntil([&] { return coloured(s); }, 120000);
}

// Places the keys of the `coloured` mode are typed at, as fractions of the
// line.
const char* const kPlaces[] = {"start", "middle", "end"};
constexpr int kKeysAtPlace = 5;

// "for each place: median ms, worst ms, median cpu, worst cpu; then the
// worst turn ms and its cpu, the costliest turn's cpu" of keys typed once
// the line is all coloured. Under callgrind (VEXA_DUMP_COSTS in the
// `coloured-here` mode), the costs of each placement of the caret, each key
// and the idle time after it are dumped apart.
QString keysOnColoured(int kind, bool dumpCosts)
{
    bench::WatchedApp a;
    Subject* s = make(kind);
    s->widget()->resize(1000, 800);
    s->widget()->show();
    s->widget()->activateWindow();
    s->surface()->setFocus();
    QApplication::processEvents();
    if (!s->open(g_path))
        return QStringLiteral("open failed");
    QApplication::processEvents();
    s->surface()->repaint();
    if (!colourFully(s))
        return QStringLiteral("not coloured in 2 minutes");
    bench::waitMs(100);
    // In characters: the headers hold a few beyond ASCII, each of more
    // than one byte, and a caret past the line's end would type blanks
    // before each key.
    const int length = int(bench::readUtf8(g_path).size()) - 1;
    if (dumpCosts)
        VEXA_START_COSTS();
    // Stacks are sampled only to name the costs (VEXA_BENCH_PHASES): a
    // sample costs the GUI thread time that the figures count.
    bench::StallWatch watch(qEnvironmentVariableIsSet("VEXA_BENCH_PHASES"));
    bench::StallWatch::Gap worst, worstCpu;
    QString out;
    for (int place = 0; place < 3; ++place) {
        s->placeCaret(place == 0 ? 0 : place == 1 ? length / 2 : length);
        QApplication::processEvents();
        s->surface()->repaint();
        bench::waitMs(50);
        if (dumpCosts)
            VEXA_DUMP_COSTS(qPrintable(QStringLiteral("%1 placed").arg(kPlaces[place])));
        // The turns of the keys, not of the jump there.
        watch.reset();
        std::vector<double> ms, cpu;
        for (int i = 0; i < kKeysAtPlace; ++i) {
            const double c0 = bench::threadCpuMs();
            ms.push_back(timed(
                s, [&] { key(s->surface(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); }));
            cpu.push_back(bench::threadCpuMs() - c0);
            if (dumpCosts)
                VEXA_DUMP_COSTS(qPrintable(QStringLiteral("%1 key %2").arg(kPlaces[place]).arg(i)));
            // The work a key left for idle time runs before the next one,
            // as it does between a user's keys.
            bench::waitMs(50);
            if (dumpCosts)
                VEXA_DUMP_COSTS(
                    qPrintable(QStringLiteral("%1 after key %2").arg(kPlaces[place]).arg(i)));
        }
        if (watch.worstByWall().wallMs > worst.wallMs)
            worst = watch.worstByWall();
        if (watch.worstByCpu().cpuMs > worstCpu.cpuMs)
            worstCpu = watch.worstByCpu();
        if (qEnvironmentVariableIsSet("VEXA_BENCH_PHASES"))
            std::fprintf(stderr, "%s: %s\n", kPlaces[place], qPrintable(watch.report()));
        std::vector<double> sortedMs = ms, sortedCpu = cpu;
        std::sort(sortedMs.begin(), sortedMs.end());
        std::sort(sortedCpu.begin(), sortedCpu.end());
        out += QStringLiteral("%1 %2 %3 %4 ")
                   .arg(sortedMs[sortedMs.size() / 2], 0, 'f', 1)
                   .arg(sortedMs.back(), 0, 'f', 1)
                   .arg(sortedCpu[sortedCpu.size() / 2], 0, 'f', 1)
                   .arg(sortedCpu.back(), 0, 'f', 1);
    }
    return out + QStringLiteral("%1 %2 %3")
                     .arg(worst.wallMs, 0, 'f', 1)
                     .arg(worst.cpuMs, 0, 'f', 1)
                     .arg(worstCpu.cpuMs, 0, 'f', 1);
}

void runColoured(int runs)
{
    const bool onlyVexa = qgetenv("VEXA_BENCH_ONLY") == "vexa";
    QTemporaryDir dir;
    std::printf("Keys on one line of C++ once all of it is coloured (each program's colouring "
                "made whole, and Vexa's idle work after it waited for), %d keys at the start, the "
                "middle and the end, "
                "50 ms apart; %d run(s) each, a fresh process each.\nFor each place: the median "
                "and worst key, ms to the end of its repaint / the GUI thread's processor time "
                "(cpu); worst turn: the GUI thread's longest turn while typing (the caret's jump "
                "to each place left out), with its processor time, and the costliest turn by "
                "processor time\n\n",
                kKeysAtPlace, runs);
    std::printf("%-16s %-34s | %-21s | %-21s | %-21s | %10s %8s %9s\n", "line", "program",
                "start ms / cpu", "middle ms / cpu", "end ms / cpu", "worst turn", "its cpu",
                "worst cpu");
    struct Line {
        const char* what;
        qsizetype bytes;
        bool directive;
    };
    const Line lines[] = {{"5 MiB, #define", 5 * 1048576, true},
                          {"5 MiB, no #", 5 * 1048576, false},
                          {"30 MB, #define", 30000000, true},
                          {"30 MB, no #", 30000000, false}};
    for (const Line& l : lines) {
        g_path = dir.filePath(QStringLiteral("line.h"));
        writeLine(g_path, l.bytes, l.directive);
        for (int r = 0; r < runs; ++r) {
            forEachProgram(onlyVexa, [&](int k, const QString& who) {
                const int cap = k == kKinds - 1 ? 180 : 300;
                const QStringList p = bench::inChild([&] { return keysOnColoured(k, false); }, cap)
                                          .split(QLatin1Char(' '));
                if (p.size() != 15) {
                    std::printf("%-16s %-34s | %s\n", l.what, qPrintable(who),
                                qPrintable(p.join(QLatin1Char(' '))));
                    return;
                }
                QString cells[3];
                for (int place = 0; place < 3; ++place)
                    cells[place] = QStringLiteral("%1 %2 / %3 %4")
                                       .arg(p[4 * place], p[4 * place + 1], p[4 * place + 2],
                                            p[4 * place + 3]);
                std::printf("%-16s %-34s | %-21s | %-21s | %-21s | %10s %8s %9s\n", l.what,
                            qPrintable(who), qPrintable(cells[0]), qPrintable(cells[1]),
                            qPrintable(cells[2]), qPrintable(p[12]), qPrintable(p[13]),
                            qPrintable(p[14]));
                std::fflush(stdout);
            });
        }
    }
    g_fixedFace = false;
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    g_fixedFace = QByteArray(argv[argc - 1]) == "fixed";
    if (g_fixedFace)
        --argc;
    if (argc > 2 && QByteArray(argv[1]) == "end-here") {
        QTemporaryDir dir;
        g_path = dir.filePath(QStringLiteral("line.h"));
        writeLine(g_path, qsizetype(atoi(argv[2])) * 1000000, true);
        const Action act = argc > 3 ? Action(qBound(0, atoi(argv[3]), 2)) : Action::End;
        std::printf("%s\n", qPrintable(runAction(0, act)));
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "coloured") {
        runColoured(argc > 2 ? qMax(1, atoi(argv[2])) : 1);
        return 0;
    }
    if (argc > 2 && QByteArray(argv[1]) == "coloured-here") {
        QTemporaryDir dir;
        g_path = dir.filePath(QStringLiteral("line.h"));
        writeLine(g_path, qsizetype(atoi(argv[2])) * 1000000, argc <= 3);
        std::printf("%s\n", qPrintable(keysOnColoured(0, true)));
        return 0;
    }
    if (argc > 1 && QByteArray(argv[1]) == "end") {
        runEnd(argc > 2 ? qMax(1, atoi(argv[2])) : 1);
        return 0;
    }
    if (argc > 2 && QByteArray(argv[1]) == "here") {
        QTemporaryDir dir;
        g_path = dir.filePath(QStringLiteral("line.h"));
        writeLine(g_path, qsizetype(atoi(argv[2])) * 1048576, argc <= 3);
        std::printf("%s\n", qPrintable(runOnce(0)));
        return 0;
    }
    runAll(argc > 1 ? qMax(1, atoi(argv[1])) : 1);
    return 0;
}
