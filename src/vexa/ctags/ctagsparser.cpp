#include "vexa/ctags/ctagsparser.h"

#include "vexa/ctags/ctagsoutput.h"
#include "vexa/ctags/node.h"
#include "vexa/message.h"
#include "vexa/processgroup.h"
#include "vexa/shell.h"
#include "xqwidgets/growth.h"
#include "xqwidgets/workers.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace vexa
{

// One ctags run. The GUI thread makes it and reads it once its worker is
// done; the worker sees only its job's flag change meanwhile.
struct CTagsParser::Run {
    enum Outcome { Failed, Tree, NotWritten, NotStarted };

    quint64 id;
    int key;
    QString fileName;
    QString ext;
    QString text;
    QString program;
    QString folder;
    xqwidgets::Workers::Job job;
    // Its time limit, on the GUI thread; gone with the run, so that a day
    // of runs leaves no timers waiting out their limits.
    QPointer<QTimer> limit;
    // Set by the worker.
    Outcome outcome = Failed;
    QString error;
    Node* root = nullptr;

    ~Run() { delete root; }
};

namespace
{

// How long a stopped ctags's process group has to end before it is killed.
constexpr int kStopGraceMs = 2000;

// Writes all of `bytes`; the reason it could not, or empty. (A file's own
// write loses the reason when part of the bytes went in before the error,
// as when the file size limit is reached.)
QString writeAll(int fd, QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
        done += n;
    }
    return QString();
}

// Writes the text as UTF-8, a piece at a time: the whole text encoded at
// once would take fresh memory of its size, and on many machines touching
// that memory the first time costs more than the encoding. The bytes are
// those of the whole text's encoding: a surrogate pair is never split. A
// stop is seen between two pieces, and leaves the rest unwritten.
QString writeUtf8(int fd, const QString& text, const std::atomic<bool>& stop)
{
    constexpr qsizetype kPiece = 1 << 18;
    for (qsizetype at = 0; at < text.size() && !stop;) {
        qsizetype n = qMin(kPiece, text.size() - at);
        if (at + n < text.size() && text.at(at + n - 1).isHighSurrogate() &&
            text.at(at + n).isLowSurrogate())
            ++n;
        const QString error = writeAll(fd, QStringView(text).mid(at, n).toUtf8());
        if (!error.isEmpty())
            return error;
        at += n;
    }
    return QString();
}

} // namespace

class CTagsParser::Private
{
public:
    static CTagsParser* self;
    // The suffix of the latest request's file, for the run it may start.
    QString ext;
    // The runs under way, a few at most: a vector, whose room is got before
    // a run starts (the memory rule, xqwidgets/memoryrule.h).
    std::vector<std::shared_ptr<Run>> runs;
    quint64 nextId = 1;
    int timeLimit = 30000;
    bool warned = false;
    // A thread for every run at once, however many processors: a run
    // mostly waits for its ctags, and one that hangs must not hold another
    // file's run (or the run of a file's new text) until its time is up.
    // The runs are few: one a file, a stale one stopped as its file's next
    // starts.
    xqwidgets::Workers workers{std::numeric_limits<int>::max(), "ctags"};

    std::shared_ptr<Run> find(quint64 id) const
    {
        for (const std::shared_ptr<Run>& run : runs) {
            if (run->id == id)
                return run;
        }
        return nullptr;
    }
    void remove(quint64 id)
    {
        runs.erase(std::remove_if(runs.begin(), runs.end(),
                                  [id](const std::shared_ptr<Run>& run) { return run->id == id; }),
                   runs.end());
    }
};

CTagsParser* CTagsParser::Private::self = nullptr;

CTagsParser* CTagsParser::self()
{
    if (!Private::self)
        new CTagsParser(Shell::self());
    return Private::self;
}

CTagsParser::CTagsParser(QObject* parent) : Parser(parent), d(new Private)
{
    Private::self = this;
}

CTagsParser::~CTagsParser()
{
    if (Private::self == this)
        Private::self = nullptr;
    // No ctags outlives the program, and no temporary file either: each
    // worker kills its program and removes its file once it sees the stop,
    // which the workers give as they go.
    delete d;
}

int CTagsParser::parse(const QString& text, const QString& filePath, const QByteArray& digest)
{
    d->ext = CTagsOutput::suffixOf(filePath);
    return Parser::parse(text, filePath, digest);
}

void CTagsParser::setTimeLimit(int msecs)
{
    d->timeLimit = msecs;
}

int CTagsParser::runCount() const
{
    return int(d->runs.size());
}

int CTagsParser::parse(const QString& text)
{
    const QString fileName = requestFileName();
    const int key = requestKey();

    // Room for this run before anything changes.
    xqwidgets::makeRoom(d->runs);
    // The file's earlier run works on a text the editor no longer holds.
    for (const std::shared_ptr<Run>& run : d->runs) {
        if (run->fileName == fileName)
            stop(run.get());
    }

    // Found here, so that a missing program is known before anything starts.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ctags"));
    if (program.isEmpty()) {
        cannotStart(key, fileName);
        return 0;
    }

    auto run = std::make_shared<Run>();
    run->id = d->nextId++;
    run->key = key;
    run->fileName = fileName;
    run->ext = d->ext;
    run->text = text;
    run->program = program;
    run->folder = QDir::tempPath();
    // Timed here, on the GUI thread: a run only runs out of time while the
    // program's events are being handled. The timer finds the run by its
    // id: one set for a run that then does not start finds none.
    // A big text gets a second more per 512 KiB: ctags takes its time on it.
    const int limit = d->timeLimit + int(text.size() / (512 * 1024)) * 1000;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id = run->id] {
        const std::shared_ptr<Run> r = d->find(id);
        if (r && r->job.stop())
            parseTimedOut(r->key, r->fileName);
    });
    // One that outlives its run goes once it has fired.
    connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
    timer->start(limit);
    run->limit = timer;
    try {
        run->job = d->workers.start(
            this, [run](const std::atomic<bool>& stop) { work(*run, stop); },
            [this, run] { runDone(run); },
            [this, run] {
                // A text or an output too large for the memory left: no
                // tree, as from a ctags that failed.
                run->outcome = Run::Failed;
                runDone(run);
            });
    } catch (const std::bad_alloc&) {
        // No thread to be had: no tree, as from a ctags that cannot start.
        delete timer;
        parseFailed(key, fileName);
        return 0;
    }
    // Its end comes through the event loop, after this.
    d->runs.push_back(run); // cannot fail: room made above
    return key;
}

void CTagsParser::work(Run& r, const std::atomic<bool>& stop)
{
    if (stop)
        return;
    // An empty text has no tags, and ctags would be started only to say so:
    // a fork of the whole program, which slows the GUI thread while it runs
    // (the first frame of the window, with its untitled editor, took about
    // 10 ms longer for it).
    if (r.text.isEmpty()) {
        CTagsOutput output(r.ext, r.text);
        output.finish();
        r.root = output.buildTree();
        r.outcome = Run::Tree;
        return;
    }
    // A fresh file of a random name, readable by its owner only; the
    // suffix lets ctags tell the language. The temporary folder is empty
    // when the one named does not exist: never fall back to the root
    // folder.
    QTemporaryFile file(r.folder + QStringLiteral("/vexaXXXXXX") + r.ext);
    r.error = r.folder.isEmpty() || !QFileInfo(r.folder).isDir()
                  ? QString::fromLocal8Bit(std::strerror(ENOENT))
              : !file.open() ? file.errorString()
                             : writeUtf8(file.handle(), r.text, stop);
    if (stop)
        return;
    if (!r.error.isEmpty()) {
        r.outcome = Run::NotWritten;
        return;
    }
    file.close();

    QProcess p;
    p.setProgram(r.program);
    p.setArguments(CTagsOutput::arguments(r.ext, file.fileName()));
    p.setStandardErrorFile(QProcess::nullDevice());
    // A session of its own, and so a process group of its own: what a
    // ctags (or a script in its place) starts ends with it. The session
    // also gives it a CPU share of its own where the kernel groups tasks
    // by session (autogroup): in the editor's, it shared one share with
    // the GUI thread's colouring and the reading of its own output, and
    // ran about half again as long on a busy machine.
    p.setChildProcessModifier([] { ::setsid(); });
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(-1)) {
        r.outcome = p.error() == QProcess::FailedToStart ? Run::NotStarted : Run::Failed;
        return;
    }
    const pid_t group = pid_t(p.processId());
    auto endGroup = [&p, group] {
        endProcessGroups(
            1, [group](int) { return group; },
            [&p](int) { return p.state() == QProcess::NotRunning || p.waitForFinished(0); },
            kStopGraceMs);
        p.waitForFinished(-1);
    };
    // The output is read as it comes; a stop is seen within a tick.
    CTagsOutput output(r.ext, r.text);
    while (!stop && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(50);
        output.addData(p.readAllStandardOutput());
    }
    // Stopped, or ended leaving something behind in its group.
    endGroup();
    if (stop)
        return;
    output.addData(p.readAllStandardOutput());
    output.finish();
    // A crashed or failing ctags has not seen the whole text: what it
    // printed is no picture of the text's symbols.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return;
    r.root = output.buildTree();
    r.outcome = Run::Tree;
}

void CTagsParser::runDone(const std::shared_ptr<Run>& run)
{
    d->remove(run->id);
    delete run->limit.data();
    if (run->job.isStopped())
        return; // its key was freed when it was stopped
    switch (run->outcome) {
    case Run::Tree:
        deliver(run->key, run->fileName, std::exchange(run->root, nullptr));
        break;
    case Run::NotWritten:
        qWarning("ctags: cannot write a temporary file in \"%s\": %s", qPrintable(run->folder),
                 qPrintable(run->error));
        parseFailed(run->key, run->fileName);
        break;
    case Run::NotStarted:
        cannotStart(run->key, run->fileName);
        break;
    case Run::Failed:
        parseFailed(run->key, run->fileName);
        break;
    }
}

void CTagsParser::cannotStart(int key, const QString& fileName)
{
    parseFailed(key, fileName);
    // Said once: the timer and every editor signal ask again and again.
    if (!d->warned) {
        d->warned = true;
        Message::warning(QStringLiteral("Error"), QStringLiteral("Can't run ctags program"),
                         QString(), QString(), QString(), 0, -1);
    }
}

void CTagsParser::stopParsing(const QString& fileName)
{
    for (const std::shared_ptr<Run>& run : d->runs) {
        if (run->fileName == fileName)
            stop(run.get());
    }
}

void CTagsParser::stop(Run* run)
{
    if (!run->job.stop())
        return;
    parseFailed(run->key, run->fileName);
}

} // namespace vexa
