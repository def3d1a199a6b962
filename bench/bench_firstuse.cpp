// What a user meets first in a file, beside the peers in the same run, each
// run a fresh process, the programs taking turns:
//
// - opening 1 MB and 10 MB of C++ headers in a shown widget: the time to
//   the first paint, and the memory the process holds once every line is
//   coloured beyond what it held before, per byte of the file;
// - the first keys typed into a file that is one 5 MB line of minified data
//   (or as many MB as asked) coloured as C++, at its start and at its end,
//   each timed to the end of its repaint, with the GUI thread's processor
//   time of the costliest key (on a busy machine the wall times say more of
//   the load than of the work).
//
// Usage: bench_firstuse [open|line] [runs] [MB of the line]
//        bench_firstuse here FILE N   (FILE opened N times here, for a profiler)
//        bench_firstuse keys FILE [MB]  (the long-line keys here, for a profiler;
//                                        under callgrind each key's costs are
//                                        dumped apart; with MB, FILE is first
//                                        written as a line of that many MB)
// VEXA_BENCH_PHASES=1 prints the steps of each opening and each key;
// VEXA_BENCH_START_ONLY=1 types at the start of the line only.

#include "benchutil.h"
#include "stallwatch.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VEXA_DUMP_COSTS(what) CALLGRIND_DUMP_STATS_AT(what)
#else
#define VEXA_DUMP_COSTS(what)
#endif

namespace
{

using bench::App;
using bench::key;

QString g_path;

using bench::Subject;

Subject* make(int kind)
{
    switch (kind) {
    case 0:
        return new bench::VexaSubject;
    case 1:
        return new bench::PlainSubject(true);
#ifdef VEXA_HAVE_QSCINTILLA
    case 2:
        return new bench::ScintillaSubject;
#endif
    default:
        return nullptr;
    }
}

const char* const kNames[] = {"Vexa", "QPlainTextEdit (uncoloured)", "QsciScintilla+LexerCPP"};
#ifdef VEXA_HAVE_QSCINTILLA
const int kKinds = 3;
#else
const int kKinds = 2;
#endif

void showWidget(Subject* s)
{
    s->widget()->resize(1000, 800);
    s->widget()->show();
    s->widget()->activateWindow();
    s->surface()->setFocus();
    QApplication::processEvents();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

double worst(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

// --- opening -------------------------------------------------------------------

// "first paint ms, bytes added per byte of file" of one run.
QString openOnce(int kind)
{
    App a;
    Subject* s = make(kind);
    showWidget(s);
    const double before = bench::residentBytes();
    QElapsedTimer t;
    t.start();
    if (!s->open(g_path))
        return QStringLiteral("open failed");
    const double c0 = bench::cpuMs();
    QApplication::processEvents();
    const double c1 = bench::cpuMs();
    s->surface()->repaint();
    const double first = bench::msSince(t);
    if (qEnvironmentVariableIsSet("VEXA_BENCH_PHASES"))
        std::fprintf(stderr, "%s cpu ms: events %.2f, repaint %.2f\n", kNames[kind], c1 - c0,
                     bench::cpuMs() - c1);
    const double painted = bench::residentBytes() - before;
    s->colourAll();
    const double added = bench::residentBytes() - before;
    if (qEnvironmentVariableIsSet("VEXA_BENCH_PHASES"))
        std::fprintf(stderr, "%s: %.2f B/byte at the first paint, %.2f all coloured\n",
                     kNames[kind], painted / double(QFileInfo(g_path).size()),
                     added / double(QFileInfo(g_path).size()));
    return QStringLiteral("%1 %2")
        .arg(first, 0, 'f', 2)
        .arg(added / double(QFileInfo(g_path).size()), 0, 'f', 3);
}

void openFiles(int runs)
{
    for (int mb : {1, 10}) {
        QTemporaryDir dir;
        g_path = dir.filePath(QStringLiteral("headers.h"));
        // Written by a child, so that no measured child inherits its heap.
        bench::inChild([&] {
            QFile f(g_path);
            if (f.open(QIODevice::WriteOnly))
                f.write(bench::standardHeaders(mb).toUtf8());
            return QStringLiteral("ok");
        });
        std::printf("\nopen %.1f MB of the C++ standard library headers in a shown widget, "
                    "%d runs each, median (worst)\n",
                    double(QFileInfo(g_path).size()) / 1048576.0, runs);
        std::printf("%-28s | %20s | %26s\n", "", "to first paint ms",
                    "bytes added per byte, all coloured");
        std::vector<double> first[kKinds], perByte[kKinds];
        for (int r = 0; r < runs; ++r)
            for (int k = 0; k < kKinds; ++k) {
                const QStringList parts =
                    bench::inChild([&] { return openOnce(k); }, 120).split(QLatin1Char(' '));
                if (parts.size() == 2) {
                    first[k].push_back(parts[0].toDouble());
                    perByte[k].push_back(parts[1].toDouble());
                }
            }
        for (int k = 0; k < kKinds; ++k)
            std::printf("%-28s | %10.1f (%7.1f) | %16.2f (%7.2f)\n", kNames[k], median(first[k]),
                        worst(first[k]), median(perByte[k]), worst(perByte[k]));
        if (kKinds == 3 && median(first[2]) > 0)
            std::printf("%-28s | %20.2f | %26.2f\n", "Vexa / QScintilla",
                        median(first[0]) / median(first[2]),
                        median(perByte[0]) / median(perByte[2]));
    }
}

// --- the first keys in a long line ------------------------------------------

// "k1 k2 k3 median max maxCpu" for `keys` keys at the start, then the same
// at the end, each key timed to the end of its repaint; then the GUI
// thread's worst turn from the first key on, and its processor time.
QString keysOnce(int kind, int keys)
{
    bench::WatchedApp a;
    Subject* s = make(kind);
    showWidget(s);
    if (!s->open(g_path))
        return QStringLiteral("open failed");
    QApplication::processEvents();
    s->surface()->repaint();
    // Under callgrind, the costs of the opening and of each key are
    // dumped apart (a no-op elsewhere).
    VEXA_DUMP_COSTS("opened");
    // Stacks are sampled only to name the costs (VEXA_BENCH_PHASES): a
    // sample costs the GUI thread time that the figures count.
    bench::StallWatch watch(qEnvironmentVariableIsSet("VEXA_BENCH_PHASES"));
    watch.reset();
    QString out;
    const int places = qEnvironmentVariableIsSet("VEXA_BENCH_START_ONLY") ? 1 : 2;
    for (int where = 0; where < places; ++where) {
        if (where == 1) {
            key(s->surface(), Qt::Key_End, Qt::ControlModifier);
            QApplication::processEvents();
            VEXA_DUMP_COSTS("Ctrl+End");
        }
        std::vector<double> ms, cpu;
        for (int i = 0; i < keys; ++i) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = bench::threadCpuMs();
            const bench::ThreadUsage use0 = bench::ThreadUsage::now();
            key(s->surface(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            const double keyMs = bench::msSince(t);
            QApplication::processEvents();
            const double eventsMs = bench::msSince(t);
            s->surface()->repaint();
            ms.push_back(bench::msSince(t));
            cpu.push_back(bench::threadCpuMs() - cpu0);
            VEXA_DUMP_COSTS(
                qPrintable(QStringLiteral("%1 key %2").arg(where ? "end" : "start").arg(i)));
            if (qEnvironmentVariableIsSet("VEXA_BENCH_PHASES"))
                std::fprintf(stderr, "%s key %d: %.2f ms (CPU %s; key %.2f, events %.2f)\n",
                             where ? "end" : "start", i, ms.back(),
                             qPrintable((bench::ThreadUsage::now() - use0).describe()), keyMs,
                             eventsMs - keyMs);
        }
        out += QStringLiteral("%1 %2 %3 %4 %5 %6 ")
                   .arg(ms[0], 0, 'f', 2)
                   .arg(ms[1], 0, 'f', 2)
                   .arg(ms[2], 0, 'f', 2)
                   .arg(median(ms), 0, 'f', 2)
                   .arg(worst(ms), 0, 'f', 2)
                   .arg(worst(cpu), 0, 'f', 2);
    }
    const bench::StallWatch::Gap turn = watch.worstByWall();
    if (qEnvironmentVariableIsSet("VEXA_BENCH_PHASES"))
        std::fprintf(stderr, "%s\n", qPrintable(watch.report()));
    return out + QStringLiteral("%1 %2").arg(turn.wallMs, 0, 'f', 1).arg(turn.cpuMs, 0, 'f', 1);
}

// Writes `megabytes` MB of minified data as one line to g_path.
void writeMinified(int megabytes)
{
    bench::inChild([&] {
        QFile f(g_path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bench::minifiedData(megabytes).toUtf8());
        return QStringLiteral("ok");
    });
}

void longLine(int runs, int megabytes)
{
    QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("minified.cpp"));
    writeMinified(megabytes);
    std::printf("\none %d MB line of minified data coloured as C++: keys typed right after the "
                "first paint, ms to the end of each repaint;\nmedian over runs of each figure "
                "(Vexa %d runs of 20 keys; peers 1 run of 3 keys)\n",
                megabytes, runs);
    std::printf("%-28s | %-44s | %-44s | %s\n", "", "at the start: 1st 2nd 3rd median max (CPU)",
                "at the end: 1st 2nd 3rd median max (CPU)", "worst turn (CPU)");
    constexpr int kFigures = 6;
    for (int k = 0; k < kKinds; ++k) {
        const int n = k == 0 ? runs : 1;
        std::vector<double> figures[2 * kFigures];
        double turn = -1, turnCpu = -1;
        for (int r = 0; r < n; ++r) {
            const QStringList parts =
                bench::inChild([&] { return keysOnce(k, k == 0 ? 20 : 3); }, 300)
                    .split(QLatin1Char(' '));
            if (parts.size() != 2 * kFigures + 2) {
                std::printf("%-28s | %s\n", kNames[k], qPrintable(parts.join(QLatin1Char(' '))));
                break;
            }
            for (int i = 0; i < 2 * kFigures; ++i)
                figures[i].push_back(parts[i].toDouble());
            if (parts[2 * kFigures].toDouble() > turn) {
                turn = parts[2 * kFigures].toDouble();
                turnCpu = parts[2 * kFigures + 1].toDouble();
            }
        }
        if (figures[0].empty())
            continue;
        QString cells[2];
        for (int where = 0; where < 2; ++where) {
            for (int i = 0; i < kFigures; ++i) {
                const std::vector<double>& f = figures[where * kFigures + i];
                const QString n = QString::number(i >= 4 ? worst(f) : median(f), 'f', 2);
                cells[where] += i == 5 ? QStringLiteral("(%1)").arg(n) : n + QLatin1Char(' ');
            }
        }
        std::printf("%-28s | %-44s | %-44s | %.1f (%.1f)\n", kNames[k], qPrintable(cells[0]),
                    qPrintable(cells[1]), turn, turnCpu);
    }
    std::printf("(1st 2nd 3rd median: medians over the runs; max: the worst of all runs; CPU: "
                "the GUI thread's processor time of the costliest key of all runs; worst turn: "
                "the GUI thread's longest turn from the first key on, of all runs, with its "
                "processor time)\n");
}

// For a profiler: the file at `path` opened to its first paint `times`
// times in this process, each in a fresh editor.
int openHere(const QString& path, int times)
{
    App a;
    g_path = path;
    for (int i = 0; i < times; ++i) {
        bench::VexaSubject s;
        showWidget(&s);
        if (!s.open(path))
            return 1;
        QApplication::processEvents();
        s.surface()->repaint();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    const QByteArray what = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // "here FILE N": FILE opened N times in this process, for a profiler.
    if (what == "here" && argc > 3)
        return openHere(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
    // "keys FILE": the keys of the long-line figures typed into FILE, in
    // this process, for a profiler.
    if (what == "keys" && argc > 2) {
        g_path = QString::fromLocal8Bit(argv[2]);
        if (argc > 3)
            writeMinified(qMax(1, atoi(argv[3])));
        std::printf("%s\n", qPrintable(keysOnce(0, 20)));
        return 0;
    }
    const int runs = argc > 2 ? qMax(1, atoi(argv[2])) : 7;
    if (what.isEmpty() || what == "open")
        openFiles(runs);
    if (what.isEmpty() || what == "line")
        longLine(runs, argc > 3 ? qMax(1, atoi(argv[3])) : 5);
    return 0;
}
