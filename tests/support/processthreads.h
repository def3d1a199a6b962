#ifndef VEXA_TESTS_PROCESSTHREADS_H
#define VEXA_TESTS_PROCESSTHREADS_H

// The threads of this process as the system sees them (/proc/self/task), for
// tests that work leaves no thread behind. A thread that was joined may
// still be listed for a moment, as the system takes it down; it is then
// marked as exiting, which it was before the join returned, however busy
// the machine. So "ended" is a fact at the moment of the join: gone, or
// exiting.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

namespace processthreads
{

struct ProcessThread {
    QByteArray name;
    qint64 ticks = 0; // processor time taken, user and system, in clock ticks
    bool exiting = false;
};

inline QHash<qint64, ProcessThread> processThreads()
{
    QHash<qint64, ProcessThread> threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue; // ended while being read
        // The fields after the name (in parentheses, which may hold blanks)
        // from the state on: the kernel's flags are the 9th field of the
        // line, user and system time the 14th and 15th.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        constexpr quint64 kExiting = 0x4; // PF_EXITING
        ProcessThread t;
        t.name = line.mid(open + 1, close - open - 1);
        t.ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
        t.exiting = fields.value(6).toULongLong() & kExiting;
        threads.insert(tid.toLongLong(), t);
    }
    return threads;
}

// Whether thread `tid` of this process has ended: gone, or exiting.
inline bool threadEnded(qint64 tid)
{
    const QHash<qint64, ProcessThread> threads = processThreads();
    const auto it = threads.constFind(tid);
    return it == threads.cend() || it->exiting;
}

} // namespace processthreads

#endif
