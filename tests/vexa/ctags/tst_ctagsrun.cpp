// The ctags parser with the real program (skipped where there is none) and
// with stand-ins on PATH that crash, hang, fail, print junk or are missing:
// the trees of real files, the temporary file's name, mode and removal, and
// that no run leaves a process, a file or a key behind, also when starting
// one runs out of memory.

#include "../shellfixture.h"
#include "../testeditor.h"
#include "failingalloc.h"
#include "treedump.h"
#include "waitwithoutevents.h"

#include "factwait.h"
#include "vexa/ctags/ctagsparser.h"
#include "vexa/message.h"
#include "vexa/settings.h"
#include "vexa/shell.h"

#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vexa;

class TestCTagsRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void realFiles_data();
    void realFiles();
    void temporaryFile();
    void emptyTextRunsNoCtags();
    void dotInFolderName();
    void badRuns_data();
    void badRuns();
    void hangingRunEndsItsGroup_data();
    void hangingRunEndsItsGroup();
    void runsInASessionOfItsOwn();
    void newTextStopsStaleRun();
    void concurrentRuns();
    void ctagsMissing();
    void temporaryFileNotWritten();
    void quitDuringRun();
    void startOutOfMemory();

private:
    // Puts a stand-in "ctags" running `body` (sh) first on PATH. It logs its
    // pid, its last argument's name and mode to `log`.
    void standIn(const QByteArray& body);
    QStringList logLines() const;
    // Waits until every run's worker is done with its program and file.
    void waitIdle();

    Shell* shell = nullptr;
    CTagsParser* parser = nullptr;
    QString realCtags;
    QByteArray path;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<QTemporaryDir> bin;
    QString log;
    int boxes = 0;
};

void TestCTagsRun::initTestCase()
{
    shellfixture::useAppSettings();
    shell = new Shell(nullptr, "vexa::Shell");
    useTestEditors();
    parser = CTagsParser::self();
    realCtags = QStandardPaths::findExecutable(QStringLiteral("ctags"));
    path = qgetenv("PATH");
    Message::setResponder([this](QMessageBox* box) -> QAbstractButton* {
        ++boxes;
        [&] {
            QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
            QCOMPARE(box->text(), QStringLiteral("Can't run ctags program"));
        }();
        return box->buttons().value(0);
    });
}

void TestCTagsRun::init()
{
    // Each test's temporary files go to a folder of its own.
    tmp = std::make_unique<QTemporaryDir>();
    bin = std::make_unique<QTemporaryDir>();
    log = bin->filePath(QStringLiteral("log"));
    qputenv("TMPDIR", tmp->path().toLocal8Bit());
    parser->setTimeLimit(30000);
}

void TestCTagsRun::cleanup()
{
    // Nothing stays behind: no run, no temporary file.
    waitIdle();
    QCOMPARE(QDir(tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    qputenv("PATH", path);
    qunsetenv("TMPDIR");
}

void TestCTagsRun::cleanupTestCase()
{
    Message::setResponder({});
    delete shell;
}

void TestCTagsRun::standIn(const QByteArray& body)
{
    QFile f(bin->filePath(QStringLiteral("ctags")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nPATH=/usr/bin:/bin\nfor last; do :; done\n"
            "echo \"$$ $(basename \"$last\") $(stat -c %a \"$last\")\" >> '" +
            log.toLocal8Bit() + "'\n" + body + "\n");
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", bin->path().toLocal8Bit());
}

QStringList TestCTagsRun::logLines() const
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestCTagsRun::waitIdle()
{
    VEXA_TRY_COMPARE(parser->runCount(), 0);
}

void TestCTagsRun::realFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("tree");
    QTest::newRow("C++") << "sample.cpp" << sampleCppTree;
    // Python writes nested scopes with a dot: "Shape.Inner" is one name.
    QTest::newRow("Python") << "sample.py"
                            << "Shape 102 3\n"
                               "  Inner 102 9\n"
                               "  area 103 6\n"
                               "  sides 109 4\n"
                               "main 103 14\n"
                               "Shape.Inner 114 0\n"
                               "  depth 103 10";
}

void TestCTagsRun::realFiles()
{
    if (realCtags.isEmpty())
        QSKIP("no ctags on PATH");
    QFETCH(QString, file);
    QFETCH(QString, tree);
    QFile f(QStringLiteral(VEXA_CTAGS_DATA "/") + file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QSignalSpy nodes(parser, &Parser::nodes);
    const int key = parser->parse(text, QStringLiteral("/nowhere/") + file);
    QCOMPARE(key, Parser::calculateKey(text));
    QVERIFY(nodes.wait(10000));
    QCOMPARE(nodes.at(0).at(0).toInt(), key);
    Node* root = nodes.at(0).at(1).value<Node*>();
    bool linked = false;
    QCOMPARE(dumpTree(root, &linked), tree);
    QVERIFY(linked);
    // Positions are line ends of the text.
    QCOMPARE(root->start, Parser::xy2pos(0, root->start_line, text));
}

void TestCTagsRun::temporaryFile()
{
    if (realCtags.isEmpty())
        QSKIP("no ctags on PATH");
    standIn("exec '" + realCtags.toLocal8Bit() + "' \"$@\"");
    QSignalSpy nodes(parser, &Parser::nodes);
    parser->parse(QStringLiteral("int f() { return 0; }\n"), QStringLiteral("/p/one.cpp"));
    parser->parse(QStringLiteral("int g() { return 0; }\n"), QStringLiteral("/p/two.cpp"));
    QVERIFY(nodes.wait(10000));
    if (nodes.size() < 2)
        QVERIFY(nodes.wait(10000));
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 2);
    // A fresh random name with the file's suffix, readable by its owner
    // only; gone once the run is over (checked in cleanup()).
    const QRegularExpression re(QStringLiteral("^\\d+ vexa[A-Za-z0-9]{6}\\.cpp 600$"));
    QVERIFY2(re.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
    QVERIFY2(re.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
    QVERIFY(lines.at(0).section(' ', 1, 1) != lines.at(1).section(' ', 1, 1));
    QCOMPARE(nodes.at(0).at(1).value<Node*>()->name.size(), 1);
}

// An empty text (the untitled editor the window starts with) has no tags:
// its tree, the one of any text without tags, comes without a ctags
// started, whose fork of the program slowed the window's first frame. A
// text of a blank line still goes to ctags, and gets the same tree.
void TestCTagsRun::emptyTextRunsNoCtags()
{
    if (realCtags.isEmpty())
        QSKIP("no ctags on PATH");
    standIn("exec '" + realCtags.toLocal8Bit() + "' \"$@\"");
    QSignalSpy nodes(parser, &Parser::nodes);
    parser->parse(QString(), QStringLiteral("/p/empty.cpp"));
    QVERIFY(nodes.wait(10000));
    const QString none = QStringLiteral("No tags found 0 0");
    QCOMPARE(dumpTree(nodes.at(0).at(1).value<Node*>()), none);
    QCOMPARE(logLines().size(), 0);
    parser->parse(QStringLiteral("\n"), QStringLiteral("/p/blank.cpp"));
    QVERIFY(nodes.wait(10000));
    QCOMPARE(dumpTree(nodes.at(1).at(1).value<Node*>()), none);
    QCOMPARE(logLines().size(), 1);
}

void TestCTagsRun::dotInFolderName()
{
    // The suffix comes from the file's own name: a "." in a folder name
    // cannot lead the temporary file anywhere else.
    standIn("cat \"$last\" > /dev/null");
    QSignalSpy nodes(parser, &Parser::nodes);
    const QString outside = tmp->path() + QStringLiteral("/target");
    parser->parse(QStringLiteral("x"), tmp->path() + QStringLiteral("/lib.v2/../target"));
    QVERIFY(nodes.wait(10000));
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ vexa[A-Za-z0-9]{6} 600$"))
                 .match(lines.at(0))
                 .hasMatch(),
             qPrintable(lines.at(0)));
    QVERIFY(!QFile::exists(outside));
    QCOMPARE(nodes.at(0).at(1).value<Node*>()->name, QStringLiteral("No tags found"));
}

void TestCTagsRun::badRuns_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("delivers");
    QTest::addColumn<int>("limit");
    QTest::newRow("crash") << QByteArray("printf 'f\\tt\\t1;\"\\tf\\n'; kill -SEGV $$") << false
                           << 30000;
    QTest::newRow("killed") << QByteArray("printf 'f\\tt\\t1;\"\\tf\\n'; kill -KILL $$") << false
                            << 30000;
    QTest::newRow("fails") << QByteArray("printf 'f\\tt\\t1;\"\\tf\\n'; exit 1") << false << 30000;
    QTest::newRow("hangs") << QByteArray("exec sleep 60") << false << 300;
    QTest::newRow("hangs printing")
        << QByteArray("printf 'f\\tt\\t1;\"\\tf\\n'; exec sleep 60") << false << 300;
    // Junk is what it printed: a text without symbols.
    QTest::newRow("junk")
        << QByteArray("head -c 20000 /dev/urandom | tr -d '\\t'; printf 'a\\tb\\n\\t\\t\\t\\n'")
        << true << 30000;
}

void TestCTagsRun::badRuns()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, delivers);
    QFETCH(int, limit);
    // The stand-in's log is a FIFO: it writes its line before anything else
    // and waits for the test to read it, and the time limit cannot run out
    // meanwhile (the test does not return to the event loop while it reads),
    // however slowly a loaded machine starts the stand-in.
    QCOMPARE(mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    auto readLog = [this] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readLine()).trimmed()
                                           : QString();
    };
    standIn(body);
    parser->setTimeLimit(limit);
    const bool timesOut = limit < 30000;
    QSignalSpy nodes(parser, &Parser::nodes);
    QSignalSpy noAnswer(parser, &Parser::noAnswer);
    const QString file = QStringLiteral("/p/%1.c").arg(QLatin1String(QTest::currentDataTag()));
    const QString text = QStringLiteral("int x;\n");
    const int key = parser->parse(text, file);
    QCOMPARE(key, Parser::calculateKey(text));
    QCOMPARE(parser->runCount(), 1);
    const QString line = readLog();
    waitIdle();
    QCOMPARE(nodes.size(), delivers ? 1 : 0);
    if (delivers)
        QCOMPARE(nodes.at(0).at(1).value<Node*>()->name, QStringLiteral("No tags found"));
    QVERIFY(!parser->inFlight(key, file));
    // The stand-in is gone for good.
    const pid_t pid = line.section(' ', 0, 0).toInt();
    QVERIFY2(pid > 0, qPrintable(line));
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(noAnswer.size(), timesOut ? 1 : 0);
    QCOMPARE(parser->timedOut(key, file), timesOut);
    if (timesOut) {
        // The same text is not tried again, a changed one is.
        QCOMPARE(parser->parse(text, file), key);
        QCOMPARE(parser->runCount(), 0);
        QVERIFY(!parser->inFlight(key, file));
        parser->parse(text + QLatin1Char(' '), file);
        QCOMPARE(parser->runCount(), 1);
        QVERIFY(!readLog().isEmpty());
        waitIdle();
        QVERIFY(!parser->timedOut(key, file));
    } else if (!delivers) {
        // The key is free: asking again runs ctags again.
        parser->parse(text, file);
        QCOMPARE(parser->runCount(), 1);
        QVERIFY(!readLog().isEmpty());
        waitIdle();
    }
}

void TestCTagsRun::hangingRunEndsItsGroup_data()
{
    QTest::addColumn<QByteArray>("body");
    // Not through exec: the program that hangs is a child of the script.
    QTest::newRow("child") << QByteArray("sleep 1000 & echo $! >> \"$log.children\"; wait");
    QTest::newRow("child ignores TERM")
        << QByteArray("(trap '' TERM; exec sleep 1000) & echo $! >> \"$log.children\"; wait");
}

void TestCTagsRun::hangingRunEndsItsGroup()
{
    QFETCH(QByteArray, body);
    standIn("log='" + log.toLocal8Bit() + "'\n" + body);
    parser->setTimeLimit(300);
    QSignalSpy noAnswer(parser, &Parser::noAnswer);
    const QString file = QStringLiteral("/p/%1.c").arg(QLatin1String(QTest::currentDataTag()));
    parser->parse(QStringLiteral("int h;"), file);
    // The limit runs out only while events are handled: none are until the
    // script has logged its child, so that the stop has the child to reach.
    auto children = [this] {
        QFile f(log + QStringLiteral(".children"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QVERIFY(waitWithoutEvents([&children] { return children().endsWith('\n'); }));
    QVERIFY(noAnswer.wait(20000));
    waitIdle();
    const pid_t child = children().trimmed().toInt();
    QVERIFY(child > 0);
    const bool childGone =
        QTest::qWaitFor([child] { return ::kill(child, 0) != 0; }, testsandbox::factWaitMs);
    if (!childGone)
        ::kill(child, SIGKILL);
    QVERIFY(childGone);
    const pid_t script = logLines().value(0).section(' ', 0, 0).toInt();
    QVERIFY(script > 0);
    QCOMPARE(::kill(script, 0), -1);
}

void TestCTagsRun::runsInASessionOfItsOwn()
{
    // Not in the editor's session: where the kernel shares the CPU by
    // session, ctags would share the editor's share with its busy threads.
    standIn("read -r pid comm state ppid group session rest < /proc/$$/stat\n"
            "echo \"$session $group\" >> '" +
            log.toLocal8Bit() + ".session'");
    parser->parse(QStringLiteral("int s;"), QStringLiteral("/p/s.c"));
    waitIdle();
    QFile f(log + QStringLiteral(".session"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> ids = f.readAll().simplified().split(' ');
    QCOMPARE(ids.size(), 2);
    const pid_t script = logLines().value(0).section(' ', 0, 0).toInt();
    QVERIFY(script > 0);
    QCOMPARE(ids.at(0).toInt(), script); // the leader of a session of its own
    QCOMPARE(ids.at(1).toInt(), script); // and of its process group
    QVERIFY(::getsid(0) != script);
}

void TestCTagsRun::newTextStopsStaleRun()
{
    // As on a machine of one processor: the parser is made where the
    // program is let run on one, and its runs go on there.
    cpu_set_t all;
    QCOMPARE(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    QCOMPARE(::sched_setaffinity(0, sizeof one, &one), 0);
    const int processors = QThread::idealThreadCount();
    delete parser;
    parser = CTagsParser::self();
    QCOMPARE(::sched_setaffinity(0, sizeof all, &all), 0);
    QCOMPARE(processors, 1);

    standIn("exec sleep 60");
    const QString file = QStringLiteral("/p/a.c");
    const int stale = parser->parse(QStringLiteral("int a;"), file);
    const int fresh = parser->parse(QStringLiteral("int ab;"), file);
    QVERIFY(!parser->inFlight(stale, file));
    QVERIFY(parser->inFlight(fresh, file));
    // The stale run's worker kills its program and lets go.
    VEXA_TRY_COMPARE(parser->runCount(), 1);
    // Another file's run is left alone.
    parser->parse(QStringLiteral("int a;"), QStringLiteral("/p/b.c"));
    QCOMPARE(parser->runCount(), 2);
    // Killed from outside, they end like crashes. (The stale run may have
    // been stopped before its program started.)
    auto running = [this] {
        QList<pid_t> pids;
        for (const QString& line : logLines()) {
            const pid_t pid = line.section(' ', 0, 0).toInt();
            if (::kill(pid, 0) == 0)
                pids << pid;
        }
        return pids;
    };
    VEXA_TRY_COMPARE(running().size(), 2);
    for (const pid_t pid : running())
        QCOMPARE(::kill(pid, SIGKILL), 0);
    waitIdle();
    QVERIFY(!parser->inFlight(fresh, file));
}

void TestCTagsRun::concurrentRuns()
{
    // Both runs are under way at once; each keeps the suffix and key it
    // started with ("m" is a variable in C++, a function in Java).
    standIn("sleep 0.3; printf 'x\\tt\\t1;\"\\tm\\n'");
    QSignalSpy nodes(parser, &Parser::nodes);
    const int k1 = parser->parse(QStringLiteral("class X {int x;};"), QStringLiteral("/p/x.cpp"));
    const int k2 =
        parser->parse(QStringLiteral("class X {void x(){}}"), QStringLiteral("/p/X.java"));
    QCOMPARE(parser->runCount(), 2);
    QVERIFY(nodes.wait(10000));
    if (nodes.size() < 2)
        QVERIFY(nodes.wait(10000));
    QCOMPARE(nodes.size(), 2);
    QMap<int, int> types;
    for (const QList<QVariant>& args : nodes)
        types.insert(args.at(0).toInt(), args.at(1).value<Node*>()->type);
    QCOMPARE(types.value(k1), 109);
    QCOMPARE(types.value(k2), 103);
}

void TestCTagsRun::ctagsMissing()
{
    // Said once a session, then quiet; nothing stays in flight.
    qputenv("PATH", bin->path().toLocal8Bit());
    boxes = 0;
    QSignalSpy nodes(parser, &Parser::nodes);
    const QString file = QStringLiteral("/p/m.c");
    QCOMPARE(parser->parse(QStringLiteral("int m;"), file), 0);
    QCOMPARE(boxes, 1);
    QVERIFY(!parser->inFlight(Parser::calculateKey(QStringLiteral("int m;")), file));
    parser->parse(QStringLiteral("int m;"), file);
    parser->parse(QStringLiteral("int n;"), file);
    QCOMPARE(boxes, 1);
    QCOMPARE(parser->runCount(), 0);
    QCOMPARE(nodes.size(), 0);
}

void TestCTagsRun::temporaryFileNotWritten()
{
    standIn("printf 'f\\tt\\t1;\"\\tf\\n'");
    QSignalSpy nodes(parser, &Parser::nodes);
    const QString file = QStringLiteral("/p/w.c");
    const QString text = QStringLiteral("int w;\n").repeated(1000);
    // No folder for temporary files: the run's worker finds none and frees
    // the key.
    qputenv("TMPDIR", (tmp->path() + QStringLiteral("/missing")).toLocal8Bit());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("cannot write a temporary file.*: ") +
                                            QString::fromLocal8Bit(std::strerror(ENOENT))));
    const int key = parser->parse(text, file);
    QCOMPARE(key, Parser::calculateKey(text));
    VEXA_TRY_VERIFY(!parser->inFlight(key, file));
    qputenv("TMPDIR", tmp->path().toLocal8Bit());
    // A file size limit stops the write half-way.
    rlimit old;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The warning keeps the reason, also when part of the text went in.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("cannot write a temporary file.*: ") +
                                            QString::fromLocal8Bit(std::strerror(EFBIG))));
    parser->parse(text, file);
    const bool freed =
        QTest::qWaitFor([&] { return !parser->inFlight(key, file); }, testsandbox::factWaitMs);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(freed);
    waitIdle();
    QCOMPARE(logLines().size(), 0);
    QCOMPARE(nodes.size(), 0);
}

void TestCTagsRun::quitDuringRun()
{
    // The parser goes (as at the end of the program) while ctags runs: its
    // worker kills the program and removes the file before it is gone, and
    // nothing is delivered. The stand-in notes the signal that ends it: one
    // that ended by itself was waited for, not stopped.
    const QString signalled = log + QStringLiteral(".signal");
    standIn("trap 'echo TERM >> \"" + signalled.toLocal8Bit() +
            "\"; exit 143' TERM\nsleep 60 & wait $!");
    QSignalSpy nodes(parser, &Parser::nodes);
    parser->parse(QStringLiteral("int q;"), QStringLiteral("/p/q.c"));
    VEXA_TRY_COMPARE(logLines().size(), 1);
    const pid_t pid = logLines().at(0).section(' ', 0, 0).toInt();
    QCOMPARE(::kill(pid, 0), 0);
    delete parser;
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(QDir(tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCoreApplication::processEvents();
    QCOMPARE(nodes.size(), 0);
    parser = CTagsParser::self();
    QVERIFY(parser);
    QFile signal(signalled);
    QVERIFY2(signal.open(QIODevice::ReadOnly), "the stand-in ended without the parser's signal");
    QCOMPARE(signal.readAll(), QByteArray("TERM\n"));
}

void TestCTagsRun::startOutOfMemory()
{
    // The first run of a parser started with each allocation of the GUI
    // thread failing in turn (k = 1, 2, ... until one start makes no k-th):
    // the program goes on, a start that failed leaves neither a run nor its
    // request behind, and the same text asked for again is parsed and
    // delivered.
    if (!failingalloc::available())
        QSKIP("the allocator cannot be replaced in this build (AddressSanitizer has its own)");
    standIn("printf 'f\\tt\\t1;\"\\tf\\n'");
    const QString file = QStringLiteral("/p/o.c");
    long k = 1;
    for (;; ++k) {
        // A parser of its own each time, as at the first run of a session:
        // what it keeps of its runs is made by the start under test.
        delete parser;
        parser = CTagsParser::self();
        QSignalSpy nodes(parser, &Parser::nodes);
        auto delivered = [&nodes](int key) {
            return std::any_of(nodes.cbegin(), nodes.cend(), [key](const QList<QVariant>& args) {
                return args.at(0).toInt() == key;
            });
        };
        const QString text = QStringLiteral("int f%1;").arg(k);
        const int key = Parser::calculateKey(text);
        failingalloc::arm(k);
        int started = -1;
        try {
            started = parser->parse(text, file);
        } catch (const std::bad_alloc&) {
        }
        failingalloc::disarm();
        if (!failingalloc::failed()) {
            QCOMPARE(started, key);
            VEXA_TRY_VERIFY(delivered(key));
            break;
        }
        waitIdle();
        QCOMPARE(parser->parse(text, file), key);
        QTRY_VERIFY2_WITH_TIMEOUT(delivered(key),
                                  qPrintable(QStringLiteral("allocation %1").arg(k)),
                                  testsandbox::factWaitMs);
        waitIdle();
    }
    // Failure points were tried: making the run, recording it, its timer,
    // its worker.
    QVERIFY2(k > 10, qPrintable(QString::number(k)));
}

QTEST_MAIN(TestCTagsRun)
#include "tst_ctagsrun.moc"
