// The main window right after it appears: how long the GUI thread is held at
// a time by the window's start-up work (the worst lateness of a 10 ms timer
// over the 3 s after show(), the most processor time the thread spent between
// two of its ticks, and the gaps over 20 ms with when they came),
// and Run pressed at once (F5 through the shortcut map, as a key comes; its
// command `true`, timed from the press to its exit line in the messages
// panel). The window starts as main() starts it (splash, notices held,
// services, show), in two states:
//  - empty: no settings at all;
//  - restored: what a working session leaves: seven files reopened (about
//    10, 3 and 1 MB of the standard C++ headers, three real headers and a
//    Python file, cursors deep inside), the big one current, a project of
//    160 files open, the files explorer in a big folder, the Tags page raised
//    in the left dock and the messages panel in the bottom one.
// Beside it, in the same run, a bare QMainWindow with a text edit and a tree
// in a dock that starts a QProcess (the floor). Each run a fresh process (a
// fresh home, so no settings or caches of an earlier run); medians of the
// runs. Draws offscreen on a 1280x900 screen unless QT_QPA_PLATFORM says
// otherwise (xcb on an X server shows what a user meets).
//
// The first tick after show() is reported on its own too (the processor time
// the GUI thread spent from show() to it: the window's first layout and
// paint); under callgrind with --collect-atstart=no, "here" collects from
// show() to the first tick after the window's first paint (which comes
// after the first tick there, everything being slower).
//
// Usage: bench_startup [runs] [empty|restored]
//        bench_startup here [run] [restored]   (once in this process, for a profiler)

#include "benchutil.h"
#include "vexa/ctags/tagspanel.h"
#include "vexa/editors/editor.h"
#include "vexa/editors/editors.h"
#include "vexa/explorer/explorerpanel.h"
#include "vexa/explorer/fileslist.h"
#include "vexa/message.h"
#include "vexa/messages/messageitem.h"
#include "vexa/messages/messageoutput.h"
#include "vexa/project/project.h"
#include "vexa/settings.h"
#include "vexa/shell.h"
#include "vexa/widgets/widgetstack.h"

#include <QDir>
#include <QDockWidget>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <valgrind/callgrind.h>
#include <vector>

// What a key press goes through before it is delivered: the shortcut map
// (exported by Qt GUI for its test library).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace
{

// The gaps of the GUI thread from show() on: the worst lateness of a 10 ms
// timer, and the processor time the thread spent in the worst held stretch
// (a gap the thread spent waiting for the processor, on a busy machine, is
// late without being held). Gaps over 20 ms are kept as late/held@when.
struct Gaps {
    QElapsedTimer sinceShow;
    QElapsedTimer tick;
    QTimer timer;
    double cpuAtTick = 0;
    double worst = 0;
    double worstHeld = 0;
    double firstHeld = -1;
    QStringList over20;
    // Whether the window has had its first paint, and callgrind collects.
    bool painted = false;
    bool collecting = false;
    struct PaintWatch : QObject {
        bool* painted;
        explicit PaintWatch(bool* p) : painted(p) {}
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                *painted = true;
            return QObject::eventFilter(o, e);
        }
    } watch{&painted};
    void start(QWidget* window)
    {
        window->installEventFilter(&watch);
        sinceShow.start();
        tick.start();
        cpuAtTick = bench::threadCpuMs();
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        CALLGRIND_TOGGLE_COLLECT;
        collecting = true;
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double gap = bench::msSince(tick) - 10.0;
            const double cpu = bench::threadCpuMs();
            const double held = cpu - cpuAtTick;
            if (firstHeld < 0)
                firstHeld = held;
            if (collecting && painted) {
                CALLGRIND_TOGGLE_COLLECT;
                collecting = false;
            }
            if (gap > 20)
                over20.append(QStringLiteral("%1/%2@%3")
                                  .arg(gap, 0, 'f', 0)
                                  .arg(held, 0, 'f', 0)
                                  .arg(bench::msSince(sinceShow) - gap, 0, 'f', 0));
            worst = qMax(worst, gap);
            worstHeld = qMax(worstHeld, held);
            tick.restart();
            cpuAtTick = cpu;
        });
        timer.start();
    }
    // "late held runMs firstHeld": what ours() and floor() report first.
    QString figures(double runMs) const
    {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(worst, 0, 'f', 1)
            .arg(worstHeld, 0, 'f', 1)
            .arg(runMs, 0, 'f', 1)
            .arg(firstHeld, 0, 'f', 1);
    }
};

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// F5 on the widget with the keyboard focus (the window when none has it),
// the way a key from the window system goes: the shortcut map first, then
// the widget.
void pressF5(QWidget* window)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    if (qt_sendShortcutOverrideEvent(target, 0, Qt::Key_F5, Qt::NoModifier, QString(), false, 1))
        return;
    bench::key(target, Qt::Key_F5);
}

// Calls `then` each time `window` becomes the active window.
class ActivationWatch : public QObject
{
public:
    ActivationWatch(QWidget* window, std::function<void()> then) : m_then(std::move(then))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::WindowActivate)
            m_then();
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> m_then;
};

// The files of a restored session, written once into `dir`.
struct Session {
    QString dir;
    QStringList files; // in tab order
    QStringList poses; // "line:column", parallel to files
    QString current;
    QString project;
    QString explorerFolder;
};

void writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
}

// Real C++ of about `megabytes` MB: the standard headers when installed,
// generated code otherwise.
QString cppOf(int megabytes)
{
    QString text = bench::standardHeaders(megabytes);
    if (text.isEmpty())
        text = bench::cppText(megabytes * 1024 * 1024 / 36);
    return text;
}

Session makeSession(const QString& root)
{
    Session s;
    s.dir = root + QStringLiteral("/work");
    QDir().mkpath(s.dir + QStringLiteral("/src"));
    const QString big = s.dir + QStringLiteral("/big.h");
    writeFile(big, cppOf(10));
    writeFile(s.dir + QStringLiteral("/mid.h"), cppOf(3));
    writeFile(s.dir + QStringLiteral("/small.cpp"), cppOf(1));
    const QString std = QStringLiteral("/usr/include/c++/12/bits/");
    for (const char* name : {"stl_vector.h", "basic_string.h", "stl_algo.h"}) {
        const QString to = s.dir + QLatin1Char('/') + QLatin1String(name);
        if (!QFile::copy(std + QLatin1String(name), to))
            writeFile(to, bench::cppText(3000));
    }
    QString py;
    for (int i = 0; i < 3000; ++i)
        py += QStringLiteral(
                  "def func_%1(a, b):\n    '''doc %1'''\n    return a * %1 + b  # note\n\n")
                  .arg(i);
    writeFile(s.dir + QStringLiteral("/tool.py"), py);
    s.files = QStringList{QStringLiteral("big.h"),          QStringLiteral("stl_vector.h"),
                          QStringLiteral("mid.h"),          QStringLiteral("small.cpp"),
                          QStringLiteral("basic_string.h"), QStringLiteral("stl_algo.h"),
                          QStringLiteral("tool.py")};
    for (QString& f : s.files)
        f = s.dir + QLatin1Char('/') + f;
    s.poses = QStringList{QStringLiteral("120000:4"), QStringLiteral("1000:0"),
                          QStringLiteral("50000:10"), QStringLiteral("20000:0"),
                          QStringLiteral("10:0"),     QStringLiteral("3000:2"),
                          QStringLiteral("500:0")};
    s.current = big;

    // A project of the files above and 150 more small sources in a folder.
    QByteArray xml = "<!DOCTYPE vexaproject>\n<vexaproject>\n <project version=\"8.0\" "
                     "name=\"Demo\" runScript=\"true\">\n  <folder name=\"src\" open=\"1\">\n";
    const QByteArray unit = bench::generateCpp(300);
    for (int i = 0; i < 150; ++i) {
        const QString name = QStringLiteral("unit%1.cpp").arg(i, 3, 10, QLatin1Char('0'));
        QFile f(s.dir + QStringLiteral("/src/") + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(unit);
        xml += "   <cpp name=\"" + name.toUtf8() + "\" type=\"file\"/>\n";
    }
    xml += "  </folder>\n";
    for (const QString& f : std::as_const(s.files))
        xml += "  <cpp name=\"" + QFileInfo(f).fileName().toUtf8() + "\" type=\"file\"/>\n";
    xml += " </project>\n</vexaproject>\n";
    s.project = s.dir + QStringLiteral("/demo.vexa");
    QFile p(s.project);
    if (p.open(QIODevice::WriteOnly))
        p.write(xml);

    s.explorerFolder = QFileInfo(QStringLiteral("/usr/include")).isDir()
                           ? QStringLiteral("/usr/include")
                           : s.dir + QStringLiteral("/src");
    return s;
}

// The settings a session leaves at exit, as the window reads them at start.
void writeSettings(const Session& s)
{
    using vexa::Settings;
    Settings::write(QStringLiteral("/editors/openedFiles"), s.files);
    Settings::write(QStringLiteral("/editors/openedFilePoses"), s.poses);
    Settings::write(QStringLiteral("/editors/openedCurrent"), s.current);
    Settings::write(QStringLiteral("/project/openedProject"), s.project);
    Settings::write(QStringLiteral("/fileexplorer/lastPath"), s.explorerFolder);
    // The left dock's pages in the order the services add them: files,
    // project, recent projects, tags.
    Settings::write(QStringLiteral("/geometry/leftDockPanelID"), 3);
    Settings::write(QStringLiteral("/geometry/bottomDockPanelID"), 0);
}

// What the window shows once started, for a check that the state came back:
// the current file, the left dock's page, whether a project is open, the
// number of editors and the explorer's folder.
QString shownState()
{
    vexa::Editor* e = vexa::Editors::self()->current();
    QWidget* left = vexa::Shell::self()->leftDock()->visibleWidget();
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(e && e->hasFileName() ? QFileInfo(e->filename()).fileName()
                                   : QStringLiteral("untitled"))
        .arg(left == vexa::TagsPanel::self() ? QStringLiteral("tags") : QStringLiteral("other"))
        .arg(vexa::Project::self()->hasProject() ? QStringLiteral("project")
                                                 : QStringLiteral("noproject"))
        .arg(vexa::Editors::self()->editors().size())
        .arg(vexa::ExplorerPanel::self()->filesList->path());
}

// "late held runMs state gaps..." with Run pressed right after show() when
// `run`; the session restored when `session` is given.
QString ours(bool run, const Session* session)
{
    bench::App app;
    vexa::Settings::setKeyPrefix(QStringLiteral("/vexa"));
    vexa::Settings::write(QStringLiteral("/scripts/runProject"), QStringLiteral("true"));
    vexa::Settings::write(QStringLiteral("/geometry/w"), 1200);
    vexa::Settings::write(QStringLiteral("/geometry/h"), 850);
    if (session)
        writeSettings(*session);

    // As main() starts the window.
    QPixmap splashPixmap(400, 300);
    splashPixmap.fill(Qt::white);
    auto* splash = new QSplashScreen(splashPixmap);
    splash->show();
    vexa::Message::holdNotices();
    auto* shell = new vexa::Shell(nullptr, "vexa::Shell");
    vexa::startServices(shell);

    vexa::MessageOutput* panel = vexa::MessageOutput::self();
    QElapsedTimer sincePress;
    double runMs = -1;
    QObject::connect(panel->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (runMs >= 0 || !sincePress.isValid() || panel->count() == 0)
            return;
        const QString last =
            static_cast<vexa::MessageItem*>(panel->item(panel->count() - 1))->rawText();
        if (last.contains(QLatin1String(" finished. Exit code ")))
            runMs = bench::msSince(sincePress);
    });
    // F5 comes as soon as the window can take keys: once it is the active
    // window, queued like an event from the window system, and timed from
    // then, the wait for the GUI thread included.
    ActivationWatch watch(shell, [&] {
        if (!run || sincePress.isValid())
            return;
        sincePress.start();
        QMetaObject::invokeMethod(
            shell, [shell] { pressF5(shell); }, Qt::QueuedConnection);
    });
    Gaps gaps;
    shell->show();
    // The user's keys go to this window.
    shell->activateWindow();
    gaps.start(shell);
    QTimer::singleShot(0, shell, [splash, shell] {
        splash->finish(shell);
        delete splash;
        vexa::Message::releaseNotices();
    });
    runFor(3000);
    return QStringLiteral("%1 %2 %3")
        .arg(gaps.figures(runMs), shownState(), gaps.over20.join(QLatin1Char(',')));
}

QString floor(bool run)
{
    bench::App app;
    QMainWindow w;
    w.menuBar()->addMenu(QStringLiteral("File"));
    w.setCentralWidget(new QPlainTextEdit);
    auto* dock = new QDockWidget(QStringLiteral("Files"));
    dock->setWidget(new QTreeView);
    w.addDockWidget(Qt::LeftDockWidgetArea, dock);
    QProcess p;
    QElapsedTimer sincePress;
    double runMs = -1;
    QObject::connect(&p, &QProcess::finished, [&] { runMs = bench::msSince(sincePress); });
    ActivationWatch watch(&w, [&] {
        if (!run || sincePress.isValid())
            return;
        sincePress.start();
        QMetaObject::invokeMethod(
            &w, [&p] { p.start(QStringLiteral("true"), {}); }, Qt::QueuedConnection);
    });
    Gaps gaps;
    w.resize(1200, 850);
    w.show();
    w.activateWindow();
    gaps.start(&w);
    runFor(3000);
    return QStringLiteral("%1 - %2").arg(gaps.figures(runMs), gaps.over20.join(QLatin1Char(',')));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// A fresh home for one child, so that no run finds the settings or the
// caches of another.
template <typename F> QString inFreshHome(const QString& root, F work)
{
    QTemporaryDir home(root + QStringLiteral("/home-XXXXXX"));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/.cache")));
    return bench::inChild(work, 60);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // Offscreen unless told otherwise, on a screen of the size the X server
    // of the end-to-end runs has: the window and its panels get the sizes a
    // user's do.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        writeFile(config, QStringLiteral("{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, "
                                         "\"width\": 1280, \"height\": 900}]}"));
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    }
    const QByteArray first = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray which = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const bool wantEmpty = which.isEmpty() || which == "empty";
    const bool wantRestored = which.isEmpty() || which == "restored";
    // "here": the main window once in this process, for a profiler.
    if (first == "here") {
        bool run = false, restored = false;
        for (int i = 2; i < argc; ++i) {
            run = run || QByteArray(argv[i]) == "run";
            restored = restored || QByteArray(argv[i]) == "restored";
        }
        Session s;
        if (restored)
            s = makeSession(dir.path());
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/.config")));
        std::printf("%s\n", qPrintable(ours(run, restored ? &s : nullptr)));
        return 0;
    }
    const int runs = first.isEmpty() ? 7 : qMax(1, first.toInt());
    Session session;
    if (wantRestored)
        session = makeSession(dir.path());
    std::printf(
        "the main window's first 3 s after show(), %d runs each: worst lateness of a "
        "10 ms timer (median, worst), the most processor time the GUI thread spent\n"
        "between two of its ticks (held: median, worst; unlike lateness, not lengthened "
        "by a busy machine), the same for the first tick after show() alone (first: "
        "median, worst),\nRun (F5) at once: ms to its exit line (median);\n"
        "what the window showed (current file, left page, project, editors, explorer); gaps over "
        "20 ms as late/held@when after show (ms), run by run\n",
        runs);
    for (bool restored : {false, true}) {
        if ((restored && !wantRestored) || (!restored && !wantEmpty))
            continue;
        for (bool run : {false, true}) {
            std::printf("\n%s, %s\n", restored ? "restored session" : "empty settings",
                        run ? "Run pressed right after show()" : "left alone");
            std::vector<double> late[2], held[2], runMs[2], firstTick[2];
            QStringList gaps[2];
            QString shown;
            for (int r = 0; r < runs; ++r)
                for (int k = 0; k < 2; ++k) {
                    const QStringList parts =
                        inFreshHome(dir.path(), [&] {
                            return k == 0 ? ours(run, restored ? &session : nullptr) : floor(run);
                        }).split(QLatin1Char(' '));
                    if (parts.size() < 5)
                        continue;
                    late[k].push_back(parts[0].toDouble());
                    held[k].push_back(parts[1].toDouble());
                    runMs[k].push_back(parts[2].toDouble());
                    firstTick[k].push_back(parts[3].toDouble());
                    if (k == 0)
                        shown = parts[4];
                    gaps[k].append(parts.size() > 5 && !parts[5].isEmpty() ? parts[5]
                                                                           : QStringLiteral("-"));
                }
            const char* names[2] = {"Vexa main window", "bare QMainWindow"};
            const auto worstOf = [](const std::vector<double>& v) {
                return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
            };
            for (int k = 0; k < 2; ++k) {
                std::printf("%-18s | worst gap %6.1f ms (%6.1f) | held %6.1f ms (%6.1f) | first "
                            "%6.1f ms (%6.1f)",
                            names[k], median(late[k]), worstOf(late[k]), median(held[k]),
                            worstOf(held[k]), median(firstTick[k]), worstOf(firstTick[k]));
                if (run)
                    std::printf(" | F5 to exit line %6.1f ms", median(runMs[k]));
                if (k == 0)
                    std::printf(" | showed %s", qPrintable(shown));
                std::printf(" | %s\n", qPrintable(gaps[k].join(QStringLiteral(" "))));
            }
        }
    }
    return 0;
}
