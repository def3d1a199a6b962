// What the thread checks of the lines' storage cost (xqwidgets/ownerthread.h:
// on in every build). They sit where a line's storage is made, held or let
// go of, so the operations that meet them most are measured, each at two
// sizes: a load, typing (2,000 keys, each an undo step), a replace-all that
// edits most lines (every "e"), and the hold the tags panel takes of a whole
// text and lets go of. Each figure is the processor time of the thread that
// does it, the median of five fresh child processes. There is no peer: the
// question is what the checks add to our own editor.
//
// Built as is, the checks are on. To set beside it the same code with them
// off, build this target once more with them compiled out and name it in
// VEXA_BENCH_UNCHECKED; the runs of the two then alternate:
//     cmake -S . -B build-nochecks -DCMAKE_BUILD_TYPE=RelWithDebInfo
//           -DCMAKE_CXX_FLAGS=-DXQWIDGETS_THREAD_CHECKS=0   (one line)
//     cmake --build build-nochecks --target bench_threadchecks
//     VEXA_BENCH_UNCHECKED=build-nochecks/bench/bench_threadchecks build/bench/bench_threadchecks
// On a busy machine, count instructions instead: `bench_threadchecks
// <operation> <lines>` runs one operation in this process and, under
// callgrind, collects it alone:
//     valgrind --tool=callgrind --collect-atstart=no build/bench/bench_threadchecks load 100000

#include "benchutil.h"
#include "xqwidgets/ownerthread.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/texteditor.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textmanager.h"
#include "xqwidgets/xqeditor/textview.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define BENCH_COLLECT()
#endif

using namespace xqwidgets;

namespace
{

constexpr int kKeys = 2000;
constexpr int kRuns = 5;

// The processor time `work` takes on this thread, in ms; under callgrind,
// the instructions it runs are the only ones collected.
double measure(const std::function<void()>& work)
{
    const double start = bench::threadCpuMs();
    BENCH_COLLECT();
    work();
    BENCH_COLLECT();
    return bench::threadCpuMs() - start;
}

// A document as the editor holds it, the editor made offscreen.
struct Editor {
    bench::App a;
    TextEditorManager m;
    TextEditor* e = nullptr;
    TextDocument* doc = nullptr;
    explicit Editor(int lines)
    {
        e = m.createEditor(nullptr, nullptr);
        e->resize(800, 600);
        doc = e->document();
        doc->loadText(bench::cppText(lines));
        e->show();
        QApplication::processEvents();
    }
};

// The operations; each returns its time in ms, or -1 when it did not do
// what it was to do.
double load(int lines)
{
    bench::App a;
    TextEditorManager m;
    const QString text = bench::cppText(lines);
    TextDocument doc(&m);
    const double ms = measure([&] { doc.loadText(text); });
    return doc.lastLine() == lines - 1 ? ms : -1;
}

double typing(int lines)
{
    Editor o(lines);
    const int from = lines / 2;
    o.e->view()->setCursorPosition(from, 0, false);
    const QString zhe = QStringLiteral("\u0436");
    const double ms = measure([&] {
        for (int i = 0; i < kKeys; ++i) {
            bench::key(o.e->view(), 0x416, Qt::NoModifier, zhe); // Ж, its key code
            bench::key(o.e->view(), Qt::Key_Down);
            bench::key(o.e->view(), Qt::Key_Home);
        }
    });
    // Home goes to the first character that is not a blank, then to the
    // line's start: the key lands at one or the other.
    return o.doc->lineOf(from + kKeys - 1)->text().contains(zhe) ? ms : -1;
}

double replaceAll(int lines)
{
    Editor o(lines);
    int n = 0;
    const double ms = measure([&] {
        n = o.e->replaceAll(QStringLiteral("e"), QStringLiteral("E"), true, false, false, false);
    });
    return n > lines ? ms : -1;
}

double tagsHold(int lines)
{
    Editor o(lines);
    size_t held = 0;
    const double ms = measure([&] {
        // As the tags panel holds a text: every line's text, then let go.
        TextLine::HeldTexts hold;
        hold.reserve(size_t(lines));
        for (int l = 0; l < lines; ++l)
            hold.add(*o.doc->lineOf(l));
        held = hold.count();
    });
    return held == size_t(lines) ? ms : -1;
}

const struct {
    const char* name;
    double (*run)(int lines);
} kOperations[] = {
    {"load", load},
    {"typing", typing},
    {"replace-all", replaceAll},
    {"tags-hold", tagsHold},
};

// One run of `program` doing `operation`, in a process of its own: its ms,
// or -1 when it failed.
double runOnce(const QString& program, const char* operation, int lines)
{
    QProcess p;
    p.start(program, {QString::fromLatin1(operation), QString::number(lines)});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const double ms = p.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

// The median, -1 when a run failed or there was none.
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() || times.front() < 0 ? -1 : times[times.size() / 2];
}

QByteArray figure(double ms)
{
    return ms < 0 ? QByteArray("(failed)") : QByteArray::number(ms, 'f', 1);
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    if (argc == 3) {
        for (const auto& op : kOperations) {
            if (qstrcmp(argv[1], op.name) == 0) {
                std::printf("%.3f\n", op.run(QByteArray(argv[2]).toInt()));
                return 0;
            }
        }
        std::fprintf(stderr, "usage: %s [load|typing|replace-all|tags-hold <lines>]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QString unchecked = qEnvironmentVariable("VEXA_BENCH_UNCHECKED");
    std::printf("Thread checks of the lines' storage in this build: %s\n",
                XQWIDGETS_THREAD_CHECKS ? "on" : "off");
    std::printf("Processor ms, median of %d runs\n", kRuns);
    std::printf("%-24s %12s %12s %8s\n", "", "checks on", "checks off", "cost");
    for (const int lines : {100000, 1000000}) {
        for (const auto& op : kOperations) {
            // Alternated, either first in turn, so that a change in the
            // machine's load falls on both.
            std::vector<double> ons;
            std::vector<double> offs;
            for (int i = 0; i < kRuns; ++i) {
                if (!unchecked.isEmpty() && i % 2)
                    offs.push_back(runOnce(unchecked, op.name, lines));
                ons.push_back(runOnce(self, op.name, lines));
                if (!unchecked.isEmpty() && i % 2 == 0)
                    offs.push_back(runOnce(unchecked, op.name, lines));
            }
            const double on = median(ons);
            const double off = median(offs);
            const QByteArray name = QByteArray(op.name) + ' ' + QByteArray::number(lines);
            const QByteArray cost = on >= 0 && off > 0
                                        ? QByteArray::number((on - off) / off * 100, 'f', 1) + '%'
                                        : QByteArray("-");
            std::printf("%-24s %12s %12s %8s\n", name.constData(), figure(on).constData(),
                        unchecked.isEmpty() ? "(not set)" : figure(off).constData(),
                        cost.constData());
            std::fflush(stdout);
        }
    }
    return 0;
}
