/*
 * Copies, moves and removes files and folder trees, working on native byte-string paths and
 * showing a progress dialog that appears only after half a second. Each public entry point goes
 * through Private::begin, which refuses a second operation, cleans the paths, checks the
 * destination and creates the FileOperatorProcess that holds the plan, counters and dialog.
 * checkFoldersInPaths and addFolderToTaskList then list the trees depth first into tasks, and
 * runTasks and removeAll act on them. Private::end takes the process back, gives made folders
 * their source's mode and times, and reports collected problems. Every question goes through ask,
 * which an installed answerer can take over.
 */
#include "xqwidgets/xqfileoperator/fileoperator.h"

#include "xqwidgets/memoryrule.h"
#include "xqwidgets/xqfileoperator/fileoperator_p.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace xqwidgets
{

using namespace fileops;

namespace
{

// Paths are native byte strings throughout: a name that is not valid UTF-8
// does not survive a trip through QString, and the operator must reach every
// entry of a tree it copies or removes. This is the absolute, clean form: no
// "." or ".." part, no doubled or trailing separator.
QByteArray cleanNative(const QByteArray& path)
{
    // A relative path is put under the current directory first, so "a/../b" with current directory
    // /home/x becomes "/home/x/a/../b" and then "/home/x/b".
    const QByteArray absolute =
        path.startsWith('/') ? path : QFile::encodeName(QDir::currentPath()) + '/' + path;
    QList<QByteArray> parts;
    for (const QByteArray& part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // Purely textual: a ".." above the root drops nothing ("/../etc" gives "/etc"), and a ".."
        // after a symbolic link goes to the parent in the text, not to the link target's parent.
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    // With no parts left the result is "/" alone.
    return '/' + parts.join('/');
}

QByteArray canonical(const QByteArray& path)
{
    // With a null buffer realpath() allocates the result, which must be released with free(); when
    // it fails, for example on a missing path, the cleaned path is used as it is.
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return path;
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

// The process's file mode creation mask, read without setting it (setting it
// even for a moment races with other threads creating files); all bits when
// it cannot be read, so that every mode is then set explicitly.
mode_t creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // A line "Umask:\t0022\n" gives "\t0022\n" after the label, "0022" once trimmed,
                // read in base 8 as 022.
                const int mask = line.mid(6).trimmed().toInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    return 07777;
}

} // namespace

// The one instance, made by self() on its first call and cleared by the destructor.
FileOperator* FileOperator::Private::self = nullptr;

// ------------------------------------------------------------------ public

FileOperator* FileOperator::self(QWidget* mainWindow)
{
    // The window is used only by the first call; later calls return the existing instance whatever
    // they pass.
    if (!Private::self)
        Private::self = new FileOperator(mainWindow);
    return Private::self;
}

bool FileOperator::isRunning()
{
    // An operation runs exactly while a process exists, from a successful begin() until end()
    // takes it back.
    return Private::self && Private::self->d->process;
}

FileOperator::FileOperator(QWidget* parent) : QObject(parent), d(new Private(this))
{
    d->mainWindow = parent;
    // The dialog appears only for an operation still running after 500 ms; end() stops the timer,
    // so a short one never shows it.
    d->showTimer.setSingleShot(true);
    d->showTimer.setInterval(500);
    connect(&d->showTimer, &QTimer::timeout, this, &FileOperator::showOnTimer);
}

FileOperator::~FileOperator()
{
    // Only the registered instance clears the pointer, so destroying another leaves self() intact.
    if (Private::self == this)
        Private::self = nullptr;
}

void FileOperator::setAnswerer(const Answerer& answerer)
{
    d->answerer = answerer;
}

void FileOperator::setIoHook(const IoHook& hook)
{
    d->ioHook = hook;
}

FileOperatorDialog* FileOperator::dialog() const
{
    // The dialog belongs to the process, so it exists only during an operation.
    return d->process ? d->process->dialog.get() : nullptr;
}

qint64 FileOperator::bytesDone() const
{
    // After an operation its final count stays readable through lastBytes, which end() sets.
    return d->process ? d->process->bytes : d->lastBytes;
}

void FileOperator::abort()
{
    // This only raises a flag on the dialog; the running loops poll it through aborted() and stop
    // at their next check.
    if (d->process)
        d->process->dialog->aborted = true;
}

qint64 FileOperator::calcBlockSize(qint64 totalSize)
{
    // A small file costs one read and one write; a larger one goes in about
    // a hundred blocks, so that the window moves and Abort takes effect
    // within a block.
    if (totalSize <= wholeFileSize)
        return qMax(totalSize, qint64(1024));
    // Above wholeFileSize the block is a hundredth of the total, capped at one mebibyte:
    // 524,288,000 bytes give 5,242,880, cut to 1,048,576.
    return qMin(totalSize / 100, qint64(1048576));
}

// Answers: 0 skip, 1 skip all, 2 overwrite, 3 overwrite all, 4 abort; the screen order of the
// buttons differs from these values.
int FileOperator::overwriteWarning(QWidget* parent, const QString& filePath)
{
    QDialog box(parent);
    box.setWindowTitle(tr("File exists"));
    auto* outer = new QGridLayout(&box);
    outer->setContentsMargins(5, 5, 5, 5);
    outer->setSpacing(5);
    auto* inner = new QGridLayout;
    inner->setContentsMargins(5, 5, 5, 5);
    inner->setSpacing(5);
    auto* icon = new QLabel(&box);
    const int extent = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    icon->setPixmap(
        box.style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, &box).pixmap(extent));
    icon->setFixedSize(extent, extent);
    inner->addWidget(icon, 0, 0);
    inner->addWidget(
        new QLabel(tr("File %1 already exists.\nOverwrite this target?").arg(filePath), &box), 0,
        1);
    outer->addLayout(inner, 0, 0, 1, 5);

    // A window closed without a button passes the file over.
    int answer = 0;
    const struct {
        const char* text;
        int answer;
    } buttons[] = {{QT_TR_NOOP("&Overwrite"), 2},
                   {QT_TR_NOOP("Overwrite a&ll"), 3},
                   {QT_TR_NOOP("&Skip"), 0},
                   {QT_TR_NOOP("S&kip all"), 1},
                   {QT_TR_NOOP("&Abort"), 4}};
    for (int i = 0; i < 5; ++i) {
        auto* button = new QPushButton(tr(buttons[i].text), &box);
        outer->addWidget(button, 1, i);
        const int value = buttons[i].answer;
        // The references to box and answer stay valid because exec() runs the window to its end
        // before this function returns.
        connect(button, &QPushButton::clicked, &box, [&box, &answer, value] {
            answer = value;
            box.accept();
        });
    }
    box.exec();
    return answer;
}

// ----------------------------------------------------------------- private

int FileOperator::Private::ask(Question question, const QString& caption, const QString& subject,
                               const QString& text)
{
    // While an operation runs, windows are placed over its progress dialog, otherwise over the
    // main window.
    QWidget* parent = process ? static_cast<QWidget*>(process->dialog.get()) : mainWindow.data();
    // An installed answerer takes every question, the overwrite one included, so no window is
    // shown at all.
    if (answerer)
        return answerer(question, caption, subject, text);
    if (question == OverwriteQuestion)
        return q->overwriteWarning(parent, subject);

    // A Report shows a warning icon, any failure question a critical one.
    QMessageBox box(question == Report ? QMessageBox::Warning : QMessageBox::Critical, caption,
                    text, QMessageBox::NoButton, parent);
    QStringList texts;
    switch (question) {
    case OpenFailedQuestion:
    case DeleteFailedQuestion:
        texts = listOf(tr("Skip"), tr("Skip all"), tr("Abort"));
        break;
    case IoFailedQuestion:
        texts = listOf(tr("&Skip"), tr("Skip a&ll"), tr("&Abort"));
        break;
    case IncompleteQuestion:
        texts = listOf(tr("&Delete"), tr("&Cancel"));
        break;
    default:
        texts = listOf(tr("OK"));
        break;
    }
    QList<QAbstractButton*> buttons;
    for (const QString& t : texts)
        buttons << box.addButton(t, QMessageBox::AcceptRole);
    // The first text (Skip, Delete or OK) is the default button.
    box.setDefaultButton(static_cast<QPushButton*>(buttons.first()));
    box.exec();
    // The answer is the button's index in the texts: for IoFailedQuestion Skip is 0, Skip all 1,
    // Abort 2; a window closed without a button has no clicked button in the list, so indexOf
    // gives -1 and the answer is Closed.
    const int answer = int(buttons.indexOf(box.clickedButton()));
    return answer < 0 ? Closed : answer;
}

void FileOperator::showOnTimer()
{
    if (d->process)
        d->process->dialog->show();
}

QString FileOperator::Private::ioDeviceStatus(int status)
{
    switch (status) {
    case 0:
        return tr("The operation was successful.");
    case 1:
        return tr("Could not read from the device.");
    case 2:
        return tr("Could not write to the device.");
    case 3:
        return tr("A fatal unrecoverable error occurred.");
    case 5:
        return tr("Could not open the device.");
    case 6:
        return tr("The operation was unexpectedly aborted.");
    case 7:
        return tr("The operation timed out.");
    case 8:
        return tr("An unspecified error happened on close.");
    default:
        // Code 4 and any code not listed above get this text.
        return tr("Unknown error happened.");
    }
}

// On success `paths` holds the cleaned given paths and `nativeDest` the cleaned destination, both
// for the caller to go on with.
bool FileOperator::Private::begin(const QList<QByteArray>& filePaths, const QByteArray& dest,
                                  bool erasing, bool moving, const QString& caption,
                                  const QString& opName, QList<QByteArray>& paths,
                                  QByteArray& nativeDest)
{
    // Pending events run during an operation, so a second request can arrive
    // while the first one's plan and counters are in use.
    if (process) {
        ask(Report, tr("File operation"), QString(),
            tr("Another file operation is still running. Wait for it to end or abort it."));
        return false;
    }
    // Removal has no destination; copy and move need one that stat() (following links) finds to be
    // a folder, or they end without a message.
    if (!erasing) {
        if (dest.isEmpty())
            return false;
        nativeDest = cleanNative(dest);
        struct stat st;
        if (::stat(nativeDest.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    // Empty entries are dropped; a list with none left ends the call without a message.
    for (const QByteArray& path : filePaths)
        if (!path.isEmpty())
            paths << cleanNative(path);
    if (paths.isEmpty())
        return false;

    auto p = std::make_unique<FileOperatorProcess>();
    p->erasing = erasing;
    // A given path that lstat() can't reach fails the whole request before anything is touched.
    if (!countTotalBytes(paths, *p))
        return false;
    if (!erasing && intoItself(paths, nativeDest, moving))
        return false;
    // The mask is read once per operation and kept on the process for the later steps.
    p->creationMask = creationMask();

    p->items = paths.size();
    p->dialog = std::make_unique<FileOperatorDialog>();
    p->dialog->setMainWindow(mainWindow);
    p->dialog->setWindowTitle(caption);
    p->dialog->setOperationName(opName);
    p->dialog->setItems(p->items);
    if (!erasing) {
        p->dialog->setTotalSize(quint64(p->totalBytes));
        p->dialog->setDest(displayPath(nativeDest));
    }
    // The timer first: once the operation is in place nothing may throw
    // before the caller holds its Running.
    showTimer.start();
    process = std::move(p);
    return true;
}

bool FileOperator::Private::end(bool result)
{
    // Taking the process first makes isRunning() false and dialog() null from here on; the process
    // is destroyed when this function returns.
    std::unique_ptr<FileOperatorProcess> p = std::move(process);
    showTimer.stop();
    lastBytes = p->bytes;
    // Folders made by the copy get their source's mode and times last, when
    // nothing more is written into them (a read-only source folder would
    // otherwise refuse its own contents).
    for (auto it = p->madeFolders.crbegin(); it != p->madeFolders.crend(); ++it) {
        const struct stat& st = it->second;
        ::chmod(it->first.constData(), st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, it->first.constData(), times, 0);
    }
    // The dialog goes before the report, and with the process already taken, ask() places the
    // report over the main window.
    p->dialog.reset();
    if (!p->problems.isEmpty()) {
        // With 45 problems the report shows the first 30 lines and "... and 15 more".
        const int shown = 30;
        QStringList lines = midOf(p->problems, 0, shown);
        if (p->problems.size() > shown)
            lines << tr("... and %1 more").arg(p->problems.size() - shown);
        ask(Report, tr("File operation"), QString(),
            tr("Some items were not processed:\n%1").arg(lines.join(QLatin1Char('\n'))));
    }
    return result;
}

bool FileOperator::Private::countTotalBytes(const QList<QByteArray>& filePaths,
                                            FileOperatorProcess& p)
{
    // A given link is an item of its own (it is never followed), so a link
    // that points nowhere can still be removed, copied or moved.
    p.totalBytes = 0;
    // Only the given items' own lstat() sizes are counted here; a folder's contents are added
    // while it is listed.
    for (const QByteArray& path : filePaths) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return false;
        p.totalBytes += st.st_size;
    }
    // A total of zero bytes, as when copying only empty files, is raised to 1, so the dialog's
    // total is never zero.
    if (p.totalBytes == 0)
        p.totalBytes = 1;
    return true;
}

bool FileOperator::Private::intoItself(const QList<QByteArray>& filePaths, const QByteArray& dest,
                                       bool moving)
{
    // Both sides are resolved through links, so copying /a into a link that leads to /a/b is still
    // caught.
    const QByteArray realDest = canonical(dest);
    for (const QByteArray& path : filePaths) {
        struct stat st;
        // Only a folder can hold its own destination; any other item is left to the task steps.
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const QByteArray realPath = canonical(path);
        if (isInside(realDest, realPath)) {
            ask(Report, tr("File operation"), displayPath(path),
                (moving ? tr("The folder %1 can't be moved into itself or one of its subfolders.")
                        : tr("The folder %1 can't be copied into itself or one of its subfolders."))
                    .arg(displayPath(path)));
            return true;
        }
    }
    return false;
}

void FileOperator::Private::passedOver(FileOperatorProcess& p, const QByteArray& path)
{
    p.problems << tr("%1: not a regular file, folder or link; passed over").arg(displayPath(path));
}

void FileOperator::Private::checkFoldersInPaths(const QList<QByteArray>& filePaths,
                                                const QByteArray& dest, FileOperatorProcess& p)
{
    for (const QByteArray& path : filePaths) {
        // Each given item lands in the destination under its own base name.
        const QByteArray target = joined(dest, baseName(path));
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // The CreateFolder and FolderMarker pair comes before the folder's contents; given
            // items are not added to p.items here, since begin() already counted them.
            p.tasks << FileOperatorTask{FileOperatorTask::CreateFolder, path, target};
            p.tasks << FileOperatorTask{FileOperatorTask::FolderMarker, path, QByteArray()};
            addFolderToTaskList(path, parentOf(path), dest, p, 0);
        } else if (S_ISLNK(st.st_mode)) {
            p.tasks << FileOperatorTask{FileOperatorTask::CopyLink, path, target};
        } else if (S_ISREG(st.st_mode)) {
            p.tasks << FileOperatorTask{FileOperatorTask::CopyFile, path, target, st.st_size};
        } else if (p.erasing) {
            p.tasks << FileOperatorTask{FileOperatorTask::OtherFile, path, target};
        } else {
            passedOver(p, path);
        }
    }
    // The listing's own updates come only at subfolders: a flat folder's
    // files would otherwise never reach the window's total.
    if (!p.erasing)
        p.dialog->setTotalSize(quint64(p.totalBytes));
    p.dialog->setItems(p.items);
}

void FileOperator::Private::addFolderToTaskList(const QByteArray& folderPath,
                                                const QByteArray& source, const QByteArray& dest,
                                                FileOperatorProcess& p, int level)
{
    // A given folder's contents are listed at level 1; a folder deeper than maxDepth is noted in
    // unlisted and problems and left unread.
    if (++level > maxDepth) {
        p.unlisted << folderPath;
        p.problems
            << tr("%1: lies deeper than %2 folder levels; its contents were left as they are")
                   .arg(displayPath(folderPath))
                   .arg(maxDepth);
        return;
    }
    DIR* dir = ::opendir(folderPath.constData());
    if (!dir) {
        p.unlisted << folderPath;
        p.problems
            << tr("%1: can't read the folder: %2").arg(displayPath(folderPath), errorText(errno));
        return;
    }
    struct Entry {
        QString key;
        QByteArray name;
        struct stat st;
    };
    std::vector<Entry> entries;
    // readdir() returns entries in no set order, so they are gathered first and sorted after.
    while (const struct dirent* e = ::readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        Entry entry;
        entry.name = QByteArray(e->d_name);
        // An entry that can't be examined, for example one removed since it was read, is skipped
        // without a note.
        if (::fstatat(::dirfd(dir), e->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entry.key = QFile::decodeName(entry.name);
        entries.push_back(std::move(entry));
        // Pending events run between entries, so the window keeps answering while a large folder
        // is read.
        pump();
    }
    ::closedir(dir);
    // Names are sorted ignoring case and ties are broken by their raw bytes: "b", "a", "A" become
    // "A", "a", "b".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int c = a.key.compare(b.key, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });

    // The target keeps each path relative to the parent of the given folder.
    const QByteArray relative =
        folderPath.mid(source.endsWith('/') ? source.size() - 1 : source.size());
    const QByteArray targetFolder =
        dest.endsWith('/') ? dest.left(dest.size() - 1) + relative : dest + relative;
    for (const Entry& e : entries) {
        const QByteArray path = joined(folderPath, e.name);
        const QByteArray target = joined(targetFolder, e.name);
        if (S_ISDIR(e.st.st_mode)) {
            p.tasks << FileOperatorTask{FileOperatorTask::CreateFolder, path, target};
            p.tasks << FileOperatorTask{FileOperatorTask::FolderMarker, path, QByteArray()};
            if (!p.erasing)
                p.dialog->setTotalSize(quint64(p.totalBytes));
            p.dialog->setItems(p.items);
            pump();
            // The recursion comes right after the folder's own pair, so a folder's tasks always
            // precede its contents; `level` already counts this folder.
            addFolderToTaskList(path, source, dest, p, level);
            continue;
        }
        if (S_ISREG(e.st.st_mode))
            p.tasks << FileOperatorTask{FileOperatorTask::CopyFile, path, target, e.st.st_size};
        else if (S_ISLNK(e.st.st_mode))
            p.tasks << FileOperatorTask{FileOperatorTask::CopyLink, path, target};
        else if (p.erasing)
            p.tasks << FileOperatorTask{FileOperatorTask::OtherFile, path, target};
        else {
            passedOver(p, path);
            continue;
        }
        // Only non-folder entries add to the items and bytes; folders count toward neither.
        ++p.items;
        p.totalBytes += e.st.st_size;
    }
}

// -------------------------------------------------------------- operations

namespace
{

QList<QByteArray> nativePaths(const QStringList& paths)
{
    QList<QByteArray> native;
    // qt-alloc-ok: reserve() of an empty list, which a failure leaves empty; << throws
    native.reserve(paths.size());
    for (const QString& path : paths)
        native << QFile::encodeName(path);
    return native;
}

} // namespace

// The string forms encode each path with QFile::encodeName and then take the native path.
bool FileOperator::copy(const QStringList& filePaths, const QString& dest)
{
    return copyNative(nativePaths(filePaths), QFile::encodeName(dest));
}

bool FileOperator::move(const QStringList& filePaths, const QString& dest)
{
    return moveNative(nativePaths(filePaths), QFile::encodeName(dest));
}

bool FileOperator::erase(const QStringList& filePaths)
{
    return eraseNative(nativePaths(filePaths));
}

bool FileOperator::copyNative(const QList<QByteArray>& filePaths, const QByteArray& dest)
{
    QList<QByteArray> paths;
    QByteArray target;
    if (!d->begin(filePaths, dest, false, false, tr("Copying files..."), tr("Copying"), paths,
                  target))
        return false;
    // The Running object lives until the function returns, covering every early return as well.
    const Private::Running running{d.get()};
    FileOperatorProcess& p = *d->process;
    d->checkFoldersInPaths(paths, target, p);
    return d->end(d->runTasks(p, false));
}

bool FileOperator::moveNative(const QList<QByteArray>& filePaths, const QByteArray& dest)
{
    QList<QByteArray> paths;
    QByteArray target;
    if (!d->begin(filePaths, dest, false, true, tr("Moving files..."), tr("Moving"), paths, target))
        return false;
    const Private::Running running{d.get()};
    FileOperatorProcess& p = *d->process;

    // Within one file system a move is one rename per given path. POSIX
    // rename() replaces an existing file, as the overwrite question allows,
    // and tells a move across file systems (EXDEV) from a real failure.
    // Each target and name is made before the first rename: once a file
    // has moved, a failed allocation must not leave the rest of the list
    // where it was while its caller hears of nothing done.
    struct Step {
        QByteArray target;
        QString name;
    };
    // All targets and names are built here, before the loop below renames anything.
    std::vector<Step> steps;
    steps.reserve(size_t(paths.size()));
    for (const QByteArray& path : std::as_const(paths))
        steps.push_back({joined(target, baseName(path)), QFile::decodeName(baseName(path))});
    QList<QByteArray> toCopy;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QByteArray& path = paths.at(i);
        // The current pair is kept on the process for the steps called below.
        p.filePath = path;
        p.toFilePath = steps[size_t(i)].target;
        p.dialog->setItemName(steps[size_t(i)].name);
        d->pump();
        if (d->aborted())
            return d->end(false);
        // Moving an item into the folder it already lies in changes nothing and is passed over.
        if (p.filePath == p.toFilePath)
            continue;
        struct stat src, dst, reached;
        if (::lstat(path.constData(), &src) != 0)
            continue;
        const bool exists = ::lstat(p.toFilePath.constData(), &dst) == 0;
        // A target that is the source itself, directly or through the link it names, is passed
        // over rather than overwritten by its own file.
        if (exists && (sameFile(dst, src) ||
                       (::stat(p.toFilePath.constData(), &reached) == 0 && sameFile(reached, src))))
            continue;
        if (exists) {
            // Only Abort and Skip stop this item; any other answer lets the rename go ahead.
            const int r = d->checkRewrite(p, src.st_size);
            if (r == Abort)
                return d->end(false);
            if (r == Skip)
                continue;
        }
        // A nonzero hook result stands in for errno and is handled like a failed rename.
        int error = d->hook(RenameStep, path);
        if (!error && ::rename(path.constData(), p.toFilePath.constData()) != 0)
            error = errno;
        if (!error) {
            // A renamed item leaves the count of remaining items and adds its size to the bytes
            // done.
            --p.items;
            p.bytes += src.st_size;
            p.dialog->setItems(p.items);
            p.dialog->setCurrentSize(quint64(p.bytes));
            d->pump();
            continue;
        }
        // Across file systems, and onto a folder that exists (merged into
        // it), the item is copied and then removed; any other failure leaves
        // it where it is.
        const bool merge = exists && S_ISDIR(src.st_mode) && S_ISDIR(dst.st_mode) &&
                           (error == ENOTEMPTY || error == EEXIST);
        if (error == EXDEV || merge)
            toCopy << path;
        else
            p.problems << tr("%1: can't move it: %2").arg(displayPath(path), errorText(error));
        if (d->aborted())
            return d->end(false);
    }
    // When nothing needs copying the move counts as done even if problems were noted; end()
    // reports them.
    if (toCopy.isEmpty())
        return d->end(true);

    // The items left are copied like a copy request, and the sources are removed only if every
    // task ran.
    d->checkFoldersInPaths(toCopy, target, p);
    if (!d->runTasks(p, true))
        return d->end(false);
    return d->end(d->removeAll(p, false));
}

bool FileOperator::eraseNative(const QList<QByteArray>& filePaths)
{
    QList<QByteArray> paths;
    QByteArray unused;
    if (!d->begin(filePaths, QByteArray(), true, false, tr("Removing files..."), tr("Removing"),
                  paths, unused))
        return false;
    const Private::Running running{d.get()};
    FileOperatorProcess& p = *d->process;
    // The "/" destination only shapes targets the removal never uses; the listing is the same as
    // for a copy.
    d->checkFoldersInPaths(paths, QByteArrayLiteral("/"), p);
    // FolderMarker tasks give the folders and CreateFolder ones are passed over, so each folder is
    // listed once; since a folder's tasks precede its contents, parents come before children in
    // foldersToRemove.
    for (const FileOperatorTask& task : std::as_const(p.tasks)) {
        if (task.kind == FileOperatorTask::FolderMarker)
            p.foldersToRemove << task.filePath;
        else if (task.kind != FileOperatorTask::CreateFolder)
            p.filesToRemove << task.filePath;
    }
    return d->end(d->removeAll(p, true));
}

} // namespace xqwidgets
