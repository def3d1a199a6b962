#ifndef XQWIDGETS_FILEOPERATOR_P_H
#define XQWIDGETS_FILEOPERATOR_P_H

#include "xqwidgets/memoryrule.h"
#include "xqwidgets/xqfileoperator/fileoperator.h"
#include "xqwidgets/xqfileoperator/fileoperatordialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPair>
#include <QPointer>
#include <QTimer>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// What the operator's questions and planning (fileoperator.cpp) share with
// the carrying out of the planned tasks (fileoperatortasks.cpp): the plan,
// the running operation's record, the operator's private part and the helpers
// for native paths.
namespace xqwidgets
{

namespace fileops
{

// Step results of the overwrite check, the opening and the block copy.
enum Step { Skip = 0, Abort = 4, Proceed = 5 };

// The kinds of failure a "Skip all" answers, each on its own.
enum Failure { OpenFailure, ReadFailure, WriteFailure, DeleteFailure, FailureKinds };
inline QString displayPath(const QByteArray& path)
{
    return QFile::decodeName(path);
}

inline QByteArray baseName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

inline QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

inline QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

inline bool isInside(const QByteArray& path, const QByteArray& folder)
{
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

inline QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder opened once for the tasks that work in it: their files are opened
// by name in it, so its path is looked up once a folder rather than once a
// file. Opened as a path only, which, like a path, needs no right to read the
// folder.
class FolderHandle
{
public:
    FolderHandle() = default;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() { close(); }

    // The descriptor of `folder`, or -1 with errno set.
    int at(const QByteArray& folder)
    {
        if (m_fd >= 0 && folder == m_path)
            return m_fd;
        close();
        m_fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0)
            m_path = folder;
        return m_fd;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_path.clear();
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

} // namespace fileops

// One planned step of an operation.
struct FileOperatorTask {
    enum Kind {
        CopyFile,     // copy the regular file filePath to toFilePath
        CopyLink,     // make toFilePath a link with the text of the link filePath
        OtherFile,    // a FIFO, socket or device: removed by an erase, else passed over
        CreateFolder, // create toFilePath as a copy of the folder filePath
        FolderMarker  // the source folder filePath, removed at the end of a move or an erase
    };
    Kind kind;
    QByteArray filePath;
    QByteArray toFilePath;
    qint64 size = 0; // as listed
};

// The running operation: its progress window, its plan and its counters.
struct FileOperatorProcess {
    std::unique_ptr<FileOperatorDialog> dialog;
    QList<FileOperatorTask> tasks;
    QByteArray filePath;
    QByteArray toFilePath;
    qint64 items = 0;
    qint64 bytes = 0;
    qint64 totalBytes = 0;
    bool erasing = false;
    // "Skip all" answers, one for each kind of failure.
    bool skipAll[fileops::FailureKinds] = {};
    mode_t creationMask = 07777;
    fileops::FolderHandle sourceFolder;
    fileops::FolderHandle targetFolder;
    bool overwriteAll = false;
    bool skipOverwriteAll = false;
    QList<QByteArray> filesToRemove;
    QList<QByteArray> foldersToRemove;
    // Folders whose contents were not listed (too deep or unreadable): they
    // and the folders holding them are never removed.
    QList<QByteArray> unlisted;
    // Folders made by a copy, given the source's mode and times at the end,
    // when nothing more is written into them.
    QList<QPair<QByteArray, struct stat>> madeFolders;
    // What was passed over or left in place, told when the operation ends.
    QStringList problems;
};

class FileOperator::Private
{
public:
    explicit Private(FileOperator* q) : q(q) {}

    FileOperator* q;
    static FileOperator* self;
    QPointer<QWidget> mainWindow;
    std::unique_ptr<FileOperatorProcess> process;
    Answerer answerer;
    IoHook ioHook;
    QTimer showTimer;
    qint64 lastBytes = 0;
    QElapsedTimer pumpClock;

    int ask(Question question, const QString& caption, const QString& subject, const QString& text);
    int hook(IoStep step, const QByteArray& path, qint64 length = 0)
    {
        return ioHook ? ioHook(step, path, length) : 0;
    }
    bool aborted() const { return process && process->dialog->aborted; }
    // Lets pending events run between steps, at most every 2 ms: the window
    // and its Abort stay as live, and ten thousand small files do not cost
    // forty thousand passes of the event loop. A pass that cannot get its
    // memory leaves the events for the next one: the step before it may
    // have changed a file already.
    void pump()
    {
        if (!pumpClock.isValid() || pumpClock.elapsed() >= 2) {
            tryOrGiveUp([&] { QCoreApplication::processEvents(); });
            pumpClock.start();
        }
    }

    // Held by an operation from a successful begin(): one that leaves by an
    // exception (memory ran out) is dropped, its window with it, so that
    // the next one does not find it still running and refuse.
    struct Running {
        Private* d;
        ~Running()
        {
            if (d->process) {
                d->showTimer.stop();
                d->process.reset();
            }
        }
    };
    bool begin(const QList<QByteArray>& filePaths, const QByteArray& dest, bool erasing,
               bool moving, const QString& caption, const QString& opName, QList<QByteArray>& paths,
               QByteArray& nativeDest);
    bool end(bool result);
    bool countTotalBytes(const QList<QByteArray>& filePaths, FileOperatorProcess& p);
    bool intoItself(const QList<QByteArray>& filePaths, const QByteArray& dest, bool moving);
    void checkFoldersInPaths(const QList<QByteArray>& filePaths, const QByteArray& dest,
                             FileOperatorProcess& p);
    void addFolderToTaskList(const QByteArray& folderPath, const QByteArray& source,
                             const QByteArray& dest, FileOperatorProcess& p, int level);
    bool runTasks(FileOperatorProcess& p, bool moving);
    int checkRewrite(FileOperatorProcess& p, qint64 sourceSize);
    int copyFile(FileOperatorProcess& p, qint64 listedSize, bool moving);
    int copyLink(FileOperatorProcess& p, bool moving);
    int openFailed(FileOperatorProcess& p, const QByteArray& file, qint64 sourceSize, int error);
    int readWriteFailed(FileOperatorProcess& p, bool reading, int error, const QByteArray& written,
                        bool replacing);
    void skipped(FileOperatorProcess& p, qint64 size);
    bool removeAll(FileOperatorProcess& p, bool askOnFailure);
    bool listed(const FileOperatorProcess& p, const QByteArray& folder) const;
    void passedOver(FileOperatorProcess& p, const QByteArray& path);
    static QString ioDeviceStatus(int status);
};

} // namespace xqwidgets

#endif
