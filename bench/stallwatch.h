#ifndef VEXA_STALLWATCH_H
#define VEXA_STALLWATCH_H

// How long the GUI thread went without turning its event loop, and on what:
// a 10 ms timer beats on the GUI thread, and a watcher thread samples the GUI
// thread's stack (a signal that makes it record its own backtrace) every few
// milliseconds while a beat is overdue. Each gap is measured in wall time and
// in the GUI thread's own CPU time, so that on a busy machine a gap that is
// long only because the thread was not running tells itself apart from one
// that is long because of its work. The worst gap by each measure keeps its
// samples, named after the code they fell in, and, in a WatchedApplication,
// the events it handled that took the most CPU time, named by their type and
// receiver (a timer by the objects that hold it).
//
// In a virtual machine whose host is busy, a thread's CPU time may count
// time its processor was taken away by the host: a gap's CPU time then
// bounds its work from above. VEXA_STALL_LOG=<ms> writes every event of at
// least that much CPU time, and every gap of at least that long, to the
// standard error as it ends, with its time on the monotonic clock;
// VEXA_STALL_STACKS=1 adds the whole stacks of a worst gap's first samples.

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace bench
{

class StallWatch
{
public:
    // A gap: the time from one beat to the next beyond the timer's period,
    // the GUI thread's CPU time over it, and the stacks sampled while it
    // lasted (innermost frame first).
    // CPU times come with their system part: a thread's time in the kernel
    // is mostly page faults, which on a machine short of memory stall in
    // reclaim and compaction, whatever the work.
    struct Event {
        double wallMs = 0;
        double cpuMs = 0;
        double systemMs = 0;
        QString what;
    };
    struct Gap {
        double wallMs = 0;
        double cpuMs = 0;
        double systemMs = 0;
        std::vector<std::vector<void*>> samples;
        // The costliest events by CPU time, the costliest first, and the
        // CPU time and number of all events in the gap.
        std::vector<Event> events;
        double eventsCpuMs = 0;
        int eventCount = 0;
    };

    // Without `sampleStacks` no stack is sampled: a sample (the unwinder
    // walking the GUI thread's stack, and mapping its tables at the first)
    // costs the GUI thread's processor time a gap's figure counts.
    explicit StallWatch(bool sampleStacks = true) : m_sampling(sampleStacks)
    {
        s_self = this;
        m_logMs = qEnvironmentVariableIntValue("VEXA_STALL_LOG");
        m_gui = pthread_self();
        pthread_getcpuclockid(m_gui, &m_cpuClock);
        // The unwinder loads itself on its first use: not in the handler.
        void* prime[4];
        backtrace(prime, 4);
        struct sigaction sa = {};
        sa.sa_handler = &StallWatch::onSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(signalNumber(), &sa, &m_oldAction);
        m_timer.setInterval(kPeriodMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        reset();
        m_timer.start();
        if (m_sampling)
            m_watcher = std::thread([this] { watch(); });
    }

    ~StallWatch()
    {
        m_stop = true;
        if (m_watcher.joinable())
            m_watcher.join();
        sigaction(signalNumber(), &m_oldAction, nullptr);
        s_self = nullptr;
    }

    // Starts a new measure: the gaps so far are forgotten.
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_worstWall = Gap();
        m_over50 = 0;
        m_worstCpu = Gap();
        m_pending.clear();
        m_events.clear();
        m_eventsCpuMs = 0;
        m_eventCount = 0;
        m_lastBeat = nowNs();
        m_lastCpu = cpuNs();
        m_lastSystem = systemMs();
        m_beatAt.store(m_lastBeat);
    }

    static StallWatch* current() { return s_self; }

    // Around each outermost event of the GUI thread (WatchedApplication).
    void eventStarted(QObject* receiver, QEvent* e)
    {
        m_eventWall = nowNs();
        m_eventCpu = cpuNs();
        m_eventSystem = systemMs();
        m_eventType = int(e->type());
        int n = 0;
        for (QObject* o = receiver; o && n < 3; o = o->parent(), ++n) {
            m_eventChain[n].cls = o->metaObject()->className();
            m_eventChain[n].name = o->objectName();
        }
        m_eventDepth = n;
    }
    void eventEnded()
    {
        Event ev;
        ev.wallMs = double(nowNs() - m_eventWall) / 1e6;
        ev.cpuMs = double(cpuNs() - m_eventCpu) / 1e6;
        ev.systemMs = systemMs() - m_eventSystem;
        m_eventsCpuMs += ev.cpuMs;
        ++m_eventCount;
        // VEXA_STALL_LOG=<ms>: every event of at least that much CPU time
        // is written to the standard error as it ends.
        if (m_logMs > 0 && ev.cpuMs >= m_logMs) {
            std::fprintf(
                stderr,
                "stallwatch: %.1f ms CPU (system %.1f; %.1f ms) from %.6f s event %d to %s%s%s\n",
                ev.cpuMs, ev.systemMs, ev.wallMs, double(m_eventWall) / 1e9, m_eventType,
                m_eventChain[0].cls ? m_eventChain[0].cls : "?", m_eventDepth > 1 ? " in " : "",
                m_eventDepth > 1 ? m_eventChain[1].cls : "");
        }
        // Only the costliest few are kept, and named.
        constexpr size_t kKept = 3;
        if (m_events.size() == kKept && ev.cpuMs <= m_events.back().cpuMs)
            return;
        QStringList chain;
        for (int i = 0; i < m_eventDepth; ++i) {
            chain << QString::fromLatin1(m_eventChain[i].cls) +
                         (m_eventChain[i].name.isEmpty() ? QString()
                                                         : QLatin1Char('/') + m_eventChain[i].name);
        }
        ev.what = QStringLiteral("event %1 to %2")
                      .arg(m_eventType)
                      .arg(chain.join(QLatin1String(" in ")));
        auto at = std::find_if(m_events.begin(), m_events.end(),
                               [&](const Event& e) { return e.cpuMs < ev.cpuMs; });
        m_events.insert(at, std::move(ev));
        if (m_events.size() > kKept)
            m_events.pop_back();
    }

    Gap worstByWall() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_worstWall;
    }
    // How many gaps were over 50 ms.
    int gapsOver50() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_over50;
    }
    Gap worstByCpu() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_worstCpu;
    }

    // "W ms (CPU C ms; in F, ...)": a gap and the code its samples fell in
    // most often, each as the innermost frame of this program's own code
    // and, when another library's code ran beneath it, that frame too.
    static QString describe(const Gap& g)
    {
        QString out = QStringLiteral("%1 ms (CPU %2 ms, system %3")
                          .arg(g.wallMs, 0, 'f', 1)
                          .arg(g.cpuMs, 0, 'f', 1)
                          .arg(g.systemMs, 0, 'f', 1);
        QStringList events;
        for (const Event& e : g.events) {
            events << QStringLiteral("%1 ms CPU (system %2; %3 ms) %4")
                          .arg(e.cpuMs, 0, 'f', 1)
                          .arg(e.systemMs, 0, 'f', 1)
                          .arg(e.wallMs, 0, 'f', 1)
                          .arg(e.what);
        }
        if (!events.isEmpty()) {
            out += QStringLiteral("; %1 events, %2 ms CPU in all, the costliest: ")
                       .arg(g.eventCount)
                       .arg(g.eventsCpuMs, 0, 'f', 1) +
                   events.join(QStringLiteral(", "));
        }
        const QStringList places = hotPlaces(g.samples);
        if (!places.isEmpty())
            out += QStringLiteral("; samples: ") + places.join(QStringLiteral(", "));
        out += QLatin1Char(')');
        // VEXA_STALL_STACKS=1: the whole stacks of the first samples too.
        if (qEnvironmentVariableIntValue("VEXA_STALL_STACKS") > 0 && !g.samples.empty()) {
            std::vector<void*> all;
            for (const auto& sample : g.samples)
                all.insert(all.end(), sample.begin(), sample.end());
            const QHash<void*, Name> names = symbolize(all);
            for (size_t i = 0; i < g.samples.size() && i < 3; ++i) {
                QStringList frames;
                for (void* a : g.samples[i])
                    frames << (names.value(a).function.isEmpty() ? QStringLiteral("?")
                                                                 : names.value(a).function);
                out += QStringLiteral(" [stack: ") + frames.join(QStringLiteral(" < ")) +
                       QLatin1Char(']');
            }
        }
        return out;
    }

    // The worst gap by wall time and, when another, the worst by CPU time.
    QString report() const
    {
        const Gap wall = worstByWall();
        const Gap cpu = worstByCpu();
        QString out = describe(wall);
        if (cpu.cpuMs > wall.cpuMs + 0.05)
            out += QStringLiteral("; worst by CPU ") + describe(cpu);
        return out;
    }

private:
    static constexpr int kPeriodMs = 10;
    // A beat this late starts sampling, a sample this often after that.
    static constexpr qint64 kSampleAfterNs = 15'000'000;
    static constexpr qint64 kSampleEveryNs = 4'000'000;
    static constexpr int kMaxSamples = 64;
    static constexpr int kDepth = 64;

    static int signalNumber() { return SIGRTMIN + 5; }
    static qint64 nowNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    qint64 cpuNs() const
    {
        timespec ts{};
        clock_gettime(m_cpuClock, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    // The calling thread's time in the kernel (the GUI thread's where this
    // is called).
    static double systemMs()
    {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return double(u.ru_stime.tv_sec) * 1e3 + double(u.ru_stime.tv_usec) / 1e3;
    }

    static void onSignal(int)
    {
        StallWatch* w = s_self;
        if (!w)
            return;
        w->m_frameCount = backtrace(w->m_frames, kDepth);
        w->m_sampled.store(true);
    }

    // On the GUI thread, at each beat: the gap since the last one.
    void beat()
    {
        const qint64 now = nowNs();
        const qint64 cpu = cpuNs();
        const double system = systemMs();
        std::lock_guard<std::mutex> lock(m_mutex);
        Gap g;
        g.wallMs = double(now - m_lastBeat) / 1e6 - kPeriodMs;
        g.cpuMs = double(cpu - m_lastCpu) / 1e6;
        g.systemMs = system - m_lastSystem;
        g.samples = std::move(m_pending);
        m_pending.clear();
        g.events = std::move(m_events);
        m_events.clear();
        g.eventsCpuMs = std::exchange(m_eventsCpuMs, 0);
        g.eventCount = std::exchange(m_eventCount, 0);
        m_lastBeat = now;
        m_lastCpu = cpu;
        m_lastSystem = system;
        m_beatAt.store(now);
        if (g.cpuMs > m_worstCpu.cpuMs)
            m_worstCpu = g;
        if (g.wallMs > 50)
            ++m_over50;
        if (m_logMs > 0 && g.wallMs >= m_logMs) {
            std::fprintf(stderr, "stallwatch: gap %.1f ms (CPU %.1f ms) ending at %.6f s\n",
                         g.wallMs, g.cpuMs, double(now) / 1e9);
        }
        if (g.wallMs > m_worstWall.wallMs)
            m_worstWall = std::move(g);
    }

    void watch()
    {
        // Ahead of the machine's other work where allowed, so that a busy
        // machine does not keep the watcher from sampling a stall.
        sched_param param{};
        param.sched_priority = 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        qint64 lastSample = 0;
        while (!m_stop) {
            usleep(1000);
            const qint64 beatAt = m_beatAt.load();
            const qint64 now = nowNs();
            if (now - beatAt < kSampleAfterNs || now - lastSample < kSampleEveryNs)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_pending.size() >= size_t(kMaxSamples) || m_beatAt.load() != beatAt)
                    continue;
            }
            lastSample = now;
            m_sampled.store(false);
            if (pthread_kill(m_gui, signalNumber()) != 0)
                continue;
            // The handler runs when the thread is next scheduled; a thread
            // that ended its gap meanwhile gives a sample of the next one.
            const qint64 waitFrom = nowNs();
            while (!m_sampled.load() && nowNs() - waitFrom < 200'000'000)
                usleep(100);
            if (!m_sampled.load())
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_beatAt.load() != beatAt)
                continue;
            // The first two frames are the handler and the signal's return.
            const int skip = qMin(2, int(m_frameCount));
            m_pending.emplace_back(m_frames + skip, m_frames + m_frameCount);
        }
    }

    // Each sample named as "own" or "own > other" (the innermost frame of
    // this program's code, and the innermost frame when it lies outside),
    // the commonest first, with their share of the samples.
    static QStringList hotPlaces(const std::vector<std::vector<void*>>& samples)
    {
        if (samples.empty())
            return {};
        std::vector<void*> all;
        for (const auto& s : samples)
            all.insert(all.end(), s.begin(), s.end());
        const QHash<void*, Name> names = symbolize(all);
        QHash<QString, int> counts;
        QStringList order;
        for (const auto& s : samples) {
            QString inner, own;
            for (void* a : s) {
                const Name n = names.value(a);
                if (inner.isEmpty() && !n.function.isEmpty())
                    inner = n.function;
                if (n.own) {
                    own = n.function;
                    break;
                }
            }
            const QString place = own.isEmpty()  ? inner
                                  : own == inner ? own
                                                 : own + QStringLiteral(" > ") + inner;
            if (!counts.contains(place))
                order << place;
            ++counts[place];
        }
        std::stable_sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
            return counts.value(a) > counts.value(b);
        });
        QStringList out;
        for (const QString& p : order.mid(0, 3))
            out << QStringLiteral("%1/%2 %3").arg(counts.value(p)).arg(samples.size()).arg(p);
        return out;
    }

    // What a code address is in: its function's name (empty when unknown)
    // and whether that is this project's own code (the editor's and the
    // application's sources, not the benchmark's or a library's).
    struct Name {
        QString function;
        bool own = false;
    };

    // Names of code addresses: this program's through addr2line and its
    // debug information, the libraries' through their exported symbols.
    static QHash<void*, Name> symbolize(const std::vector<void*>& addresses)
    {
        QHash<void*, Name> names;
        Dl_info self{};
        dladdr(reinterpret_cast<void*>(&StallWatch::symbolize), &self);
        QStringList ownAddresses;
        QList<void*> own;
        for (void* a : addresses) {
            if (names.contains(a))
                continue;
            // A return address: the call is the byte before it.
            void* call = static_cast<char*>(a) - 1;
            Dl_info info{};
            if (!dladdr(call, &info)) {
                names.insert(a, Name());
                continue;
            }
            if (info.dli_fbase == self.dli_fbase) {
                names.insert(a, Name());
                own << a;
                ownAddresses << QStringLiteral("0x%1").arg(
                    quintptr(static_cast<char*>(call) - static_cast<char*>(info.dli_fbase)), 0, 16);
                continue;
            }
            names.insert(a, {info.dli_sname ? demangle(info.dli_sname) : QString(), false});
        }
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("addr2line"));
        if (own.isEmpty() || tool.isEmpty())
            return names;
        QProcess p;
        p.start(tool, {QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"),
                       QString::fromLocal8Bit(self.dli_fname)});
        p.write(ownAddresses.join(QLatin1Char('\n')).toLatin1() + '\n');
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            return names;
        // Two lines an address: the function, then its file and line.
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        for (qsizetype i = 0; i < own.size() && 2 * i + 1 < lines.size(); ++i) {
            const QString function = QString::fromLocal8Bit(lines.at(2 * i));
            const QByteArray where = lines.at(2 * i + 1);
            names.insert(own.at(i),
                         {function == QLatin1String("??") ? QString() : simplify(function),
                          where.contains("/src/vexa/") || where.contains("/src/xqwidgets/")});
        }
        return names;
    }

    static QString demangle(const char* name)
    {
        int status = 0;
        char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        const QString out = simplify(QString::fromLocal8Bit(status == 0 && plain ? plain : name));
        free(plain);
        return out;
    }

    // A name without its parameters: short enough to read in a line.
    static QString simplify(QString name)
    {
        int depth = 0;
        for (qsizetype i = name.size() - 1; i >= 0; --i) {
            if (name.at(i) == QLatin1Char(')'))
                ++depth;
            else if (name.at(i) == QLatin1Char('(') && --depth == 0) {
                // "(anonymous namespace)" is a part of the name, not its
                // parameters.
                if (name.mid(i).startsWith(QLatin1String("(anonymous")))
                    continue;
                name.truncate(i);
                break;
            }
        }
        return name;
    }

    inline static StallWatch* s_self = nullptr;
    bool m_sampling = true;
    pthread_t m_gui;
    clockid_t m_cpuClock{};
    struct sigaction m_oldAction = {};
    QTimer m_timer;
    std::thread m_watcher;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_beatAt{0};
    std::atomic<bool> m_sampled{false};
    void* m_frames[kDepth] = {};
    int m_frameCount = 0;
    mutable std::mutex m_mutex;
    qint64 m_lastBeat = 0;
    qint64 m_lastCpu = 0;
    double m_lastSystem = 0;
    std::vector<std::vector<void*>> m_pending;
    // The event under way and the costliest ones of the gap under way (GUI
    // thread only).
    qint64 m_eventWall = 0;
    qint64 m_eventCpu = 0;
    double m_eventSystem = 0;
    int m_eventType = 0;
    struct Link {
        const char* cls = nullptr;
        QString name;
    };
    Link m_eventChain[3];
    int m_eventDepth = 0;
    std::vector<Event> m_events;
    double m_eventsCpuMs = 0;
    int m_eventCount = 0;
    int m_logMs = 0;
    Gap m_worstWall;
    int m_over50 = 0;
    Gap m_worstCpu;
};

// An application whose outermost events on the GUI thread are timed by the
// stall watch there is; an event handled inside another counts in that
// one's time. Other threads' events pass untimed.
class WatchedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* o, QEvent* e) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(o, e);
        StallWatch* watch = m_depth == 0 ? StallWatch::current() : nullptr;
        if (watch)
            watch->eventStarted(o, e);
        ++m_depth;
        const bool r = QApplication::notify(o, e);
        --m_depth;
        if (watch && watch == StallWatch::current())
            watch->eventEnded();
        return r;
    }

private:
    int m_depth = 0;
};

// The application object of a child process whose stalls are watched.
struct WatchedApp {
    int argc = 1;
    char name[8] = "bench";
    char* argv[2] = {name, nullptr};
    WatchedApplication app{argc, argv};
};

} // namespace bench

#endif
