#include "xqwidgets/helpers.h"
#include "xqwidgets/xqfileoperator/fileoperator_p.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

namespace xqwidgets
{

using namespace fileops;

void FileOperator::Private::skipped(FileOperatorProcess& p, qint64 size)
{
    p.bytes += size;
    p.dialog->setCurrentSize(quint64(p.bytes));
}

int FileOperator::Private::checkRewrite(FileOperatorProcess& p, qint64 sourceSize)
{
    struct stat st;
    if (p.overwriteAll || ::lstat(p.toFilePath.constData(), &st) != 0)
        return Proceed;
    if (p.skipOverwriteAll) {
        skipped(p, sourceSize);
        return Skip;
    }
    const QString target = displayPath(p.toFilePath);
    switch (ask(OverwriteQuestion, tr("File exists"), target,
                tr("File %1 already exists.\nOverwrite this target?").arg(target))) {
    case 3:
        p.overwriteAll = true;
        return Proceed;
    case 2:
        return Proceed;
    case 4:
        return Abort;
    case 1:
        p.skipOverwriteAll = true;
        break;
    default: // Skip, or the window closed without an answer
        break;
    }
    skipped(p, sourceSize);
    return Skip;
}

int FileOperator::Private::openFailed(FileOperatorProcess& p, const QByteArray& file,
                                      qint64 sourceSize, int error)
{
    const QString name = displayPath(file);
    const QString status =
        ioDeviceStatus(5) + QStringLiteral(" (") + errorText(error) + QLatin1Char(')');
    if (p.skipAll[OpenFailure]) {
        p.problems << tr("%1: %2; passed over").arg(name, status);
    } else {
        const int answer =
            ask(OpenFailedQuestion, tr("Access denied"), name,
                tr("Can't access file %1.\n%2\nContinue operations?").arg(name, status));
        if (answer != 0 && answer != 1)
            return Abort;
        if (answer == 1)
            p.skipAll[OpenFailure] = true;
    }
    skipped(p, sourceSize);
    return Skip;
}

int FileOperator::Private::readWriteFailed(FileOperatorProcess& p, bool reading, int error,
                                           const QByteArray& written, bool replacing)
{
    // A failed write leaves nothing behind: the disk that refused it is full
    // or failing, and a cut-off copy must never pass for a copy. An overwrite
    // writes beside its target, so the old target stays as it was. After a
    // read error the user may keep what was read.
    if (!reading || replacing)
        ::unlink(written.constData());
    const Failure kind = reading ? ReadFailure : WriteFailure;
    const QString status = ioDeviceStatus(reading ? 1 : 2) + QStringLiteral(" (") +
                           errorText(error) + QLatin1Char(')');
    const QString source = displayPath(p.filePath);
    if (p.skipAll[kind]) {
        // Unasked, the incomplete copy goes, as the question's default has it.
        if (reading && !replacing)
            ::unlink(written.constData());
        p.problems << tr("%1: %2; passed over").arg(source, status);
        return Skip;
    }
    const int answer = ask(IoFailedQuestion, tr("Critical error"), source,
                           source + tr("\n%1\nContinue operations?").arg(status));
    if (reading && !replacing) {
        const QString target = displayPath(p.toFilePath);
        if (ask(IncompleteQuestion, tr("Incomplete operation"), target,
                tr("Delete incomplete file %1?").arg(target)) == 0)
            ::unlink(written.constData());
    }
    if (answer == 1) {
        p.skipAll[kind] = true;
        return Skip;
    }
    return answer == 0 ? Skip : Abort;
}

int FileOperator::Private::copyFile(FileOperatorProcess& p, qint64 listedSize, bool moving)
{
    if (p.filePath == p.toFilePath)
        return Skip;
    // Opened by name in its folder; never through a link put in its place,
    // and never waiting on a FIFO put there since the listing.
    const int sourceFolder = p.sourceFolder.at(parentOf(p.filePath));
    const int in = sourceFolder < 0 ? -1
                                    : ::openat(sourceFolder, baseName(p.filePath).constData(),
                                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return openFailed(p, p.filePath, listedSize, errno);
    struct stat src;
    if (::fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
        ::close(in);
        passedOver(p, p.filePath);
        return Skip;
    }

    // A new target is made with its final mode; an existing one is replaced
    // only by a complete copy, written beside it.
    const mode_t mode = src.st_mode & 07777;
    const int targetFolder = p.targetFolder.at(parentOf(p.toFilePath));
    int out = targetFolder < 0 ? -1
                               : ::openat(targetFolder, baseName(p.toFilePath).constData(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    QByteArray temp;
    if (out < 0 && errno == EEXIST) {
        // Another spelling of the source (a linked folder, a hard link) is
        // the source itself: opening it for writing would empty it.
        struct stat reached;
        if (::stat(p.toFilePath.constData(), &reached) == 0 && sameFile(reached, src)) {
            ::close(in);
            skipped(p, src.st_size);
            return Skip;
        }
        const int r = checkRewrite(p, src.st_size);
        if (r != Proceed) {
            ::close(in);
            return r;
        }
        temp = joined(parentOf(p.toFilePath),
                      '.' + Utils::fittedFileName(baseName(p.toFilePath), 8) + ".XXXXXX");
        out = ::mkostemp(temp.data(), O_CLOEXEC);
        if (out < 0)
            temp.clear();
    }
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return openFailed(p, p.toFilePath, src.st_size, error);
    }
    const bool replacing = !temp.isEmpty();
    const QByteArray& written = replacing ? temp : p.toFilePath;

    // Copied to the end of the file, whatever its size said when opened. The
    // kernel copies each block itself where the file systems allow it, which
    // is as fast as the shell's own copy; else the block goes through a
    // buffer. The last block asks for one byte more than the size: a short
    // answer there is the end of the file, found without another call.
    const qint64 block = FileOperator::calcBlockSize(src.st_size);
    // In the kernel a block that went quickly lets the next one double, up
    // to 8 MiB (each call costs a copy in RAM about a tenth of its time at
    // 1 MiB), and a slow one halves it again, never below the block length:
    // a slow disk keeps the blocks, the window and Abort as live as before.
    qint64 kernelBlock = block;
    QElapsedTimer callClock;
    QByteArray buffer;
    bool inKernel = true;
    qint64 total = 0;
    for (;;) {
        const qint64 left = src.st_size - total;
        const qint64 length = inKernel ? kernelBlock : block;
        const qint64 want = left > length ? length : left > 0 ? left + 1 : length;
        int error = hook(ReadStep, p.filePath, want);
        bool reading = true;
        ssize_t n = -1;
        if (!error && inKernel) {
            callClock.start();
            do
                n = ::copy_file_range(in, nullptr, out, nullptr, size_t(want), 0);
            while (n < 0 && errno == EINTR);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                inKernel = false;
            } else if (n < 0) {
                error = errno;
                reading = error != ENOSPC && error != EDQUOT && error != EFBIG;
            } else if (n > 0 && (error = hook(WriteStep, written, n))) {
                reading = false;
            } else if (n == want) {
                const qint64 ns = callClock.nsecsElapsed();
                if (ns < 4000000)
                    kernelBlock = qMin(kernelBlock * 2, qMax(block, qint64(8) << 20));
                else if (ns > 16000000)
                    kernelBlock = qMax(kernelBlock / 2, block);
            }
        }
        if (!error && !inKernel) {
            const qint64 chunk = left > block ? block : want;
            if (buffer.size() < chunk)
                buffer.resize(int(chunk));
            do
                n = ::read(in, buffer.data(), size_t(chunk));
            while (n < 0 && errno == EINTR);
            error = n < 0 ? errno : 0;
            for (ssize_t done = 0; !error && done < n;) {
                reading = false;
                error = hook(WriteStep, written, n - done);
                ssize_t w = -1;
                if (!error) {
                    w = ::write(out, buffer.constData() + done, size_t(n - done));
                    error = w < 0 && errno != EINTR ? errno : 0;
                }
                if (w > 0)
                    done += w;
            }
        }
        if (error) {
            ::close(in);
            ::close(out);
            return readWriteFailed(p, reading, error, written, replacing);
        }
        if (n == 0)
            break;
        total += n;
        p.bytes += n;
        p.dialog->setCurrentSize(quint64(p.bytes));
        pump();
        if (want == left + 1 && n == left)
            break;
        if (aborted()) {
            // The half-written file is ours alone: it goes, so nothing looks
            // like a complete copy. A file whose last block is written is
            // finished, and the run stops after it.
            ::close(in);
            ::close(out);
            ::unlink(written.constData());
            return Abort;
        }
    }

    // The mode is set again only where the creation could not give it (the
    // mask took bits, or the set-id and sticky bits, or a replacement).
    if (replacing || ((mode & 0777) & ~p.creationMask) != mode)
        ::fchmod(out, mode);
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    ::futimens(out, times);
    // Every byte read was written (short writes are resumed); a moved
    // source goes only when it still has the length that was read.
    struct stat now;
    const bool complete = !moving || (::fstat(in, &now) == 0 && now.st_size == total);
    ::close(in);
    if (::close(out) != 0)
        return readWriteFailed(p, false, errno, written, replacing);
    if (replacing) {
        int error = hook(RenameStep, p.toFilePath);
        if (!error && ::rename(temp.constData(), p.toFilePath.constData()) != 0)
            error = errno;
        if (error) {
            ::unlink(temp.constData());
            p.problems
                << tr("%1: can't replace it: %2").arg(displayPath(p.toFilePath), errorText(error));
            return Skip;
        }
    }
    if (moving) {
        if (complete)
            p.filesToRemove << p.filePath;
        else
            p.problems << tr("%1: changed while it was copied; the source was kept")
                              .arg(displayPath(p.filePath));
    }
    return Proceed;
}

int FileOperator::Private::copyLink(FileOperatorProcess& p, bool moving)
{
    struct stat src;
    QByteArray text(4096, Qt::Uninitialized);
    ssize_t n = -1;
    if (::lstat(p.filePath.constData(), &src) == 0) {
        text.resize(qMax<qsizetype>(4096, src.st_size + 1));
        n = ::readlink(p.filePath.constData(), text.data(), size_t(text.size()));
    }
    if (n < 0 || n >= text.size()) {
        p.problems << tr("%1: can't read the link: %2")
                          .arg(displayPath(p.filePath), errorText(n < 0 ? errno : ENAMETOOLONG));
        return Skip;
    }
    text.truncate(n);
    if (p.filePath == p.toFilePath)
        return Skip;
    struct stat dst;
    const bool exists = ::lstat(p.toFilePath.constData(), &dst) == 0;
    if (exists && sameFile(dst, src)) {
        skipped(p, src.st_size);
        return Skip;
    }
    if (exists) {
        const int r = checkRewrite(p, src.st_size);
        if (r != Proceed)
            return r;
    }
    // Made under a free name beside the target and renamed over it, so an
    // existing target goes only when its replacement exists.
    QByteArray made = p.toFilePath;
    int error = 0;
    if (exists) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            made = joined(parentOf(p.toFilePath),
                          '.' + Utils::fittedFileName(baseName(p.toFilePath), 9) + '.' +
                              QByteArray::number(QRandomGenerator::global()->generate(), 36));
            if (::symlink(text.constData(), made.constData()) == 0 || errno != EEXIST)
                break;
        }
    } else if (::symlink(text.constData(), made.constData()) != 0) {
        error = errno;
    }
    struct stat check;
    if (!error && ::lstat(made.constData(), &check) != 0)
        error = errno;
    if (!error && exists) {
        error = hook(RenameStep, p.toFilePath);
        if (!error && ::rename(made.constData(), p.toFilePath.constData()) != 0)
            error = errno;
        if (error)
            ::unlink(made.constData());
    }
    if (error) {
        p.problems
            << tr("%1: can't make the link: %2").arg(displayPath(p.toFilePath), errorText(error));
        return Skip;
    }
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    ::utimensat(AT_FDCWD, p.toFilePath.constData(), times, AT_SYMLINK_NOFOLLOW);
    p.bytes += src.st_size;
    if (moving)
        p.filesToRemove << p.filePath;
    return Proceed;
}

bool FileOperator::Private::runTasks(FileOperatorProcess& p, bool moving)
{
    for (const FileOperatorTask& task : std::as_const(p.tasks)) {
        p.filePath = task.filePath;
        p.toFilePath = task.toFilePath;
        switch (task.kind) {
        case FileOperatorTask::CreateFolder: {
            struct stat st;
            if (::mkdir(task.toFilePath.constData(), 0700) == 0) {
                if (::lstat(task.filePath.constData(), &st) == 0)
                    p.madeFolders.append({task.toFilePath, st});
            }
            // A folder that cannot be made shows as failed openings of its files.
            continue;
        }
        case FileOperatorTask::FolderMarker:
            if (moving)
                p.foldersToRemove << task.filePath;
            continue;
        case FileOperatorTask::OtherFile:
            continue;
        case FileOperatorTask::CopyFile:
        case FileOperatorTask::CopyLink:
            break;
        }
        p.dialog->setItemName(QFile::decodeName(baseName(task.filePath)));
        pump();
        if (aborted())
            return false;
        const int r = task.kind == FileOperatorTask::CopyFile ? copyFile(p, task.size, moving)
                                                              : copyLink(p, moving);
        if (r == Abort)
            return false;
        if (r == Proceed) {
            --p.items;
            p.dialog->setItems(p.items);
            p.dialog->setCurrentSize(quint64(p.bytes));
            pump();
        }
        if (aborted())
            return false;
    }
    return true;
}

bool FileOperator::Private::listed(const FileOperatorProcess& p, const QByteArray& folder) const
{
    for (const QByteArray& unlisted : p.unlisted)
        if (isInside(unlisted, folder))
            return false;
    return true;
}

bool FileOperator::Private::removeAll(FileOperatorProcess& p, bool askOnFailure)
{
    p.items = p.filesToRemove.size();
    p.dialog->setWindowTitle(tr("Removing files..."));
    p.dialog->setOperationName(tr("Removing"));
    p.dialog->setItems(p.items);

    // Asks (erase) or notes (move) a failed removal; false: abort.
    auto failed = [&](const QByteArray& path, int error, bool folder) {
        if (!askOnFailure) {
            // A folder still holding what was passed over stays, as it should.
            if (!folder || (error != ENOTEMPTY && error != EEXIST))
                p.problems
                    << tr("%1: can't remove it: %2").arg(displayPath(path), errorText(error));
            return true;
        }
        const QString name = displayPath(path);
        if (p.skipAll[DeleteFailure]) {
            p.problems << tr("%1: can't remove it: %2").arg(name, errorText(error));
            return true;
        }
        const int answer = ask(DeleteFailedQuestion, tr("Access denied"), name,
                               tr("Can't delete file:\n%1\nContinue operations?").arg(name));
        if (answer == 1)
            p.skipAll[DeleteFailure] = true;
        return answer == 0 || answer == 1;
    };

    for (const QByteArray& file : std::as_const(p.filesToRemove)) {
        p.dialog->setItemName(QFile::decodeName(baseName(file)));
        pump();
        if (aborted())
            return false;
        int error = hook(RemoveStep, file);
        if (!error && ::unlink(file.constData()) != 0)
            error = errno;
        if (error && !failed(file, error, false))
            return false;
        p.dialog->setItems(p.items);
        pump();
        --p.items;
    }

    std::sort(p.foldersToRemove.begin(), p.foldersToRemove.end());
    for (auto it = p.foldersToRemove.crbegin(); it != p.foldersToRemove.crend(); ++it) {
        if (!listed(p, *it))
            continue;
        if (aborted())
            return false;
        int error = hook(RemoveStep, *it);
        if (!error && ::rmdir(it->constData()) != 0)
            error = errno;
        if (error && !failed(*it, error, true))
            return false;
    }
    return true;
}

} // namespace xqwidgets
