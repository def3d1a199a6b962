#ifndef VEXA_TESTS_LOWMEMORY_H
#define VEXA_TESTS_LOWMEMORY_H

// Low memory staged in a child process: a test function of the parent runs
// one case of a second test object (the cases) in this executable again,
// whose address space the case caps with setrlimit(RLIMIT_AS) a little above
// what it holds once it is set up, and passes when the child ended normally
// with status 0. The child gets a throwaway folder for its files.
//
//     void refusedWhole() { QFETCH(QString, name); lowmemory::runChild(name); }
//     int main(int argc, char** argv)
//     {
//         QApplication app(argc, argv);
//         return lowmemory::exec<Cases, Test>(argc, argv);
//     }

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

namespace lowmemory
{

constexpr qsizetype kMiB = 1024 * 1024;

// The case a child runs, and the folder of its files.
inline constexpr char kChildCase[] = "VEXA_LOWMEMORY_CASE";
inline constexpr char kChildDir[] = "VEXA_LOWMEMORY_DIR";
// Exit status of a child that cannot cap its memory.
constexpr int kCannotStage = 77;

// The address space the process holds now.
inline qsizetype addressSpace()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// Caps the address space at what the process holds now and `headroom`
// more: enough for the small allocations of a command, not for one sized
// by the text.
inline bool capMemory(qsizetype headroom)
{
    const qsizetype now = addressSpace();
    if (now <= 0)
        return false;
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(now + headroom);
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// In a child: the folder for its files.
inline QString childFolder()
{
    return qEnvironmentVariable(kChildDir);
}

// Runs the case `name` ("function" or "function:row" of the cases object)
// in a child and fails with its output unless it passed.
inline void runChild(const QString& name)
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of address space for its shadow memory: a cap "
          "on the address space cannot stage low memory in this build");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildCase), name);
    env.insert(QString::fromLatin1(kChildDir), dir.path());
    // A debugger started on a failure would run under the child's cap.
    env.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
    // One malloc arena: the arena a thread that has ended leaves behind keeps
    // address space in reserve, counted under the cap already, which would
    // serve what the cap is there to refuse.
    env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {name});
    QVERIFY(child.waitForStarted());
    child.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == kCannotStage)
        QSKIP("the address space cannot be capped here");
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(output));
    QVERIFY2(child.exitCode() == 0, qPrintable(output));
}

// The entry of the executable, once the application object is made: the
// cases in a child, the test that runs them otherwise.
template <typename Cases, typename Test> int exec(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildCase)) {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_AS, &limit) != 0 || addressSpace() <= 0)
            return kCannotStage;
        Cases cases;
        return QTest::qExec(&cases, argc, argv);
    }
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace lowmemory

#endif
