#ifndef VEXA_TESTS_LARGEPAGECHECK_H
#define VEXA_TESTS_LARGEPAGECHECK_H

// Which memory of this process is asked to be backed by large pages
// (madvise(MADV_HUGEPAGE): the "hg" flag of its mappings in /proc/self/smaps),
// and which is kept off them (MADV_NOHUGEPAGE: "nh"; where the system backs
// all memory by large pages, only that keeps a mapping on small ones).
// Memory that the GUI thread fills in the slices of its scheduler must not
// be: the first touch of a large page is one fault of milliseconds on some
// machines, in whichever step meets it. Where /proc/self/smaps cannot be
// read, nothing is asked and available() says so.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdint>

namespace largepagecheck
{

struct Mapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool asked = false;
    bool refused = false;
};

inline QList<Mapping> mappings()
{
    QList<Mapping> all;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return all;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.startsWith("VmFlags:")) {
            if (!all.isEmpty()) {
                const QList<QByteArray> flags = line.split(' ');
                all.last().asked = flags.contains("hg");
                all.last().refused = flags.contains("nh");
            }
            continue;
        }
        // A mapping's first line: "begin-end perms offset device inode path".
        const qsizetype dash = line.indexOf('-');
        const qsizetype blank = line.indexOf(' ');
        if (dash <= 0 || blank <= dash)
            continue;
        bool ok1 = false, ok2 = false;
        const std::uintptr_t begin = line.left(dash).toULongLong(&ok1, 16);
        const std::uintptr_t end = line.mid(dash + 1, blank - dash - 1).toULongLong(&ok2, 16);
        if (ok1 && ok2)
            all.append({begin, end, false});
    }
    return all;
}

inline bool available()
{
    return !mappings().isEmpty();
}

// The bytes of the mappings asked to be on large pages.
inline qint64 bytesAsked()
{
    qint64 bytes = 0;
    for (const Mapping& m : mappings())
        bytes += m.asked ? qint64(m.end - m.begin) : 0;
    return bytes;
}

// The bytes of the mappings kept off large pages.
inline qint64 bytesRefused()
{
    qint64 bytes = 0;
    for (const Mapping& m : mappings())
        bytes += m.refused ? qint64(m.end - m.begin) : 0;
    return bytes;
}

// The mapping that holds `p` (a null one where none does).
inline Mapping holding(const void* p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    for (const Mapping& m : mappings()) {
        if (at >= m.begin && at < m.end)
            return m;
    }
    return {};
}

// Whether the mapping that holds `p` is asked to be on large pages.
inline bool asked(const void* p)
{
    return holding(p).asked;
}

// Whether the mapping that holds `p` is kept off large pages.
inline bool refused(const void* p)
{
    return holding(p).refused;
}

} // namespace largepagecheck

#endif
