// Adding files and folders to the open project. The tree mirrors the project
// folder, so every addition makes its folders on disk and as nodes, and files
// chosen elsewhere are copied into the destination's folder first.

#include "vexa/project/project.h"

#include "vexa/editors/editors.h"
#include "vexa/filetype.h"
#include "vexa/message.h"
#include "vexa/project/addfilesdialog.h"
#include "vexa/project/project_p.h"
#include "vexa/shell.h"
#include "vexa/utils.h"
#include "vexa/widgets/domlistview.h"
#include "xqwidgets/memoryrule.h"
#include "xqwidgets/xqfileoperator/fileoperator.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QScopeGuard>
#include <QTextStream>

#include <set>

#include <new>

#include <sys/stat.h>

namespace vexa
{

namespace
{

const QString kSeparator = QStringLiteral("/");

DomListViewItem* currentItem(DomListView* view)
{
    return view ? static_cast<DomListViewItem*>(view->currentItem()) : nullptr;
}

QString withLeadingSeparator(const QString& dest)
{
    return dest.startsWith(kSeparator) ? dest : kSeparator + dest;
}

bool isFolderLike(const QDomElement& e)
{
    return e.tagName() == QLatin1String("folder") || e.tagName() == QLatin1String("project") ||
           e.hasAttribute(QStringLiteral("container"));
}

bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

// ------------------------------------------------------------ Private

QString Project::Private::folderPath(const QString& dest) const
{
    return QDir::cleanPath(q->dirPath() + kSeparator + dest);
}

bool Project::Private::acceptName(const QString& dest) const
{
    // Every folder becomes a name in the project file.
    if (const QString c = ProjectFile::forbiddenCharacter(dest); !c.isNull()) {
        Message::information(tr("Error"),
                             tr("Can't create directory:\n'%1'\nA folder name may not hold a "
                                "character that XML does not allow (%2).")
                                 .arg(dest, c));
        return false;
    }
    const QStringList parts = dest.split(kSeparator, Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        if (!isSafeName(p)) {
            Message::information(
                tr("Error"),
                tr("Can't create directory:\n'%1'\nA folder name may not be \".\" or \"..\".")
                    .arg(dest));
            return false;
        }
    }
    return true;
}

int Project::Private::depthOf(QDomNode node)
{
    int depth = 0;
    for (; node.isElement(); node = node.parentNode())
        ++depth;
    return depth;
}

int Project::Private::depthAt(const QString& dest) const
{
    return depthOf(domRoot) + int(dest.split(kSeparator, Qt::SkipEmptyParts).size());
}

bool Project::Private::acceptDepth(int depth) const
{
    if (depth <= ProjectFile::maxDepth)
        return true;
    refuseDepth();
    return false;
}

void Project::Private::refuseDepth(int notAdded) const
{
    // Counted as the user sees the tree: a folder right in the project is
    // at level 1.
    QString text =
        tr("Folders and files nested deeper than %1 levels cannot be added to a project.")
            .arg(ProjectFile::maxDepth - depthOf(domRoot));
    if (notAdded > 0)
        text += QLatin1Char('\n') + tr("%1 of the chosen files were not added.").arg(notAdded);
    Message::information(tr("Error"), text);
}

bool Project::Private::storable(const QString& name, QStringList* refused)
{
    const QString c = ProjectFile::forbiddenCharacter(name);
    if (!c.isNull())
        refused->append(QStringLiteral("%1 (%2)").arg(name, c));
    return c.isNull();
}

void Project::Private::refuseNames(const QStringList& refused)
{
    if (refused.isEmpty())
        return;
    Message::information(tr("Error"),
                         tr("These names hold a character that XML does not allow, and their "
                            "files were not added:\n%1")
                             .arg(refused.join(QLatin1Char('\n'))));
}

QDomElement Project::Private::fileElement(const QString& name, const QString& url) const
{
    FileType* type = nullptr;
    for (auto it = fileTypeMap.cbegin(); it != fileTypeMap.cend(); ++it) {
        if (it.value()->match(name)) {
            type = it.value();
            break;
        }
    }
    QDomDocument document = dom; // shares the tree: a new element goes in no list
    QDomElement e = document.createElement(type ? fileTypeMap.key(type) : QStringLiteral("file"));
    e.setAttribute(QStringLiteral("name"), name);
    e.setAttribute(QStringLiteral("type"), QStringLiteral("file"));
    if (!url.isNull())
        e.setAttribute(QStringLiteral("url"), url);
    if (type && type->hasOption(QStringLiteral("container")))
        e.setAttribute(QStringLiteral("container"), QStringLiteral("1"));
    return e;
}

namespace
{

// The bytes of an element without children as the project file holds it at
// `depth` (the document element at 1, written with an indent of one space a
// level), and of the end tag its parent gains with its first child.
qint64 elementBytes(const QDomElement& e, int depth)
{
    QString text;
    QTextStream out(&text);
    e.save(out, 1);
    out.flush();
    return (depth - 1) + text.toUtf8().size();
}
qint64 endTagBytes(const QString& tag, int depth)
{
    return (depth - 1) + tag.toUtf8().size() + 3;
}

} // namespace

qint64 Project::Private::growthOf(const QStringList& localNames, const QDomNode& toNode) const
{
    qint64 growth = 0;
    std::set<QString> made;   // folders counted once
    std::set<QString> opened; // parents that gain their first child
    auto parentOpens = [&](const QDomNode& parent, const QString& key) {
        if (!parent.isNull() && parent.firstChildElement().isNull() &&
            made.find(key) == made.end() && opened.insert(key).second)
            growth += endTagBytes(parent.toElement().tagName(), depthOf(parent));
    };
    for (const QString& local : localNames) {
        const QString dest = QFileInfo(local).path();
        QString path;
        QDomNode parent = domRoot;
        for (const QString& part : dest.split(kSeparator, Qt::SkipEmptyParts)) {
            const QString at = path + kSeparator + part;
            const QDomNode node = q->localName2node(at);
            if (node.isNull() && made.insert(at).second) {
                const int depth = depthAt(at);
                parentOpens(parent, path.isEmpty() ? kSeparator : path);
                QDomDocument document = dom;
                QDomElement folder = document.createElement(QStringLiteral("folder"));
                folder.setAttribute(QStringLiteral("name"), part);
                growth += elementBytes(folder, depth) + endTagBytes(folder.tagName(), depth);
            }
            path = at;
            parent = node;
        }
        const QString name = QFileInfo(local).fileName();
        if (!toNode.isNull()) {
            parentOpens(toNode, QStringLiteral("(the form)"));
            growth += elementBytes(fileElement(name, local), depthOf(toNode) + 1);
        } else {
            parentOpens(path.isEmpty() ? QDomNode(domRoot) : parent,
                        path.isEmpty() ? kSeparator : path);
            growth += elementBytes(fileElement(name, QString()), depthAt(local));
        }
    }
    return growth;
}

bool Project::Private::acceptSize(qint64 growth, int files) const
{
    if (ProjectFile::serialize(dom).size() + growth <= ProjectFile::maxSize)
        return true;
    Message::information(tr("Error"),
                         tr("The project file would grow larger than the %1 MiB a project file "
                            "may be: none of the %2 chosen files was added.")
                             .arg(ProjectFile::maxSize >> 20)
                             .arg(files));
    return false;
}

bool Project::Private::createSubDirs(QString dest)
{
    if (dest.isEmpty())
        return false;
    dest = withLeadingSeparator(dest);
    if (!acceptName(dest) || !acceptDepth(depthAt(dest)))
        return false;
    const QString path = folderPath(dest);
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    // A file in the folder's place is no folder to add to.
    if (!info.exists() && Utils::createDirectory(path))
        return true;
    Message::information(tr("Error"), tr("Can't create directory '%1'").arg(path));
    return false;
}

bool Project::Private::createSubNodes(QString dest)
{
    if (dest.isEmpty() || domRoot.isNull())
        return false;
    dest = withLeadingSeparator(dest);
    if (!q->localName2node(dest).isNull())
        return true;
    if (!acceptDepth(depthAt(dest)))
        return false;
    QDomNode parent = domRoot;
    QString path;
    for (const QString& part : dest.split(kSeparator, Qt::SkipEmptyParts)) {
        path += kSeparator + part;
        const QDomNode node = q->localName2node(path);
        if (!node.isNull()) {
            parent = node;
            continue;
        }
        QDomElement folder = dom.createElement(QStringLiteral("folder"));
        folder.setAttribute(QStringLiteral("name"), part);
        parent.appendChild(folder);
        parent = folder;
    }
    return true;
}

bool Project::Private::addFiles(QStringList files, QString dest, QDomNode toNode)
{
    if (!q->hasProject())
        return false;
    if (!dest.isEmpty()) {
        dest = withLeadingSeparator(dest);
        lastAddFilesDir = folderPath(dest);
    }
    if (files.isEmpty()) {
        QString filter = QStringLiteral(
            "Any files (*);;Ch files (*.ch *.chf *.chs *.h *.hpp *.c *.cc *.cpp);;C/C++ files "
            "(*.h *.hpp *.c *.cc *.cpp);;Python files (*.py);;Project files (*.vexa);;UI files "
            "(*.ui);;Text files (*.txt)");
        if (!addFilesMaskFromUi.isEmpty()) {
            filter.prepend(QStringLiteral("Form mask (") + addFilesMaskFromUi +
                           QStringLiteral("*.py);;"));
            addFilesMaskFromUi.clear();
        }
        QFileDialog dialog(Shell::self(), QStringLiteral("Please select files..."), lastAddFilesDir,
                           filter);
        dialog.setObjectName(QStringLiteral("Project::addFiles"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setIconProvider(FileTypeManager::self()->fileIconProvider());
        if (Editors::runFileDialog(dialog))
            files = dialog.selectedFiles();
    }
    files.removeAll(QString());
    // A name XML cannot hold would be written as a project file that never
    // loads again: its file is neither copied nor added.
    QStringList refused;
    files.removeIf(
        [&refused](const QString& f) { return !storable(QFileInfo(f).fileName(), &refused); });
    refuseNames(refused);
    if (files.isEmpty())
        return false;
    dest = withLeadingSeparator(dest);
    // All the files go to one place: they fit there or none is added, and
    // nothing is made or copied for them.
    if (!acceptDepth((toNode.isNull() ? depthAt(dest) : depthOf(toNode)) + 1))
        return false;
    // A project file the reader would refuse is never written: files that
    // would make it so are neither copied nor added.
    if (!sizeAccepted) {
        QStringList locals;
        const QString folder = dest.endsWith(kSeparator) ? dest : dest + kSeparator;
        for (const QString& f : std::as_const(files))
            locals.append(folder + QFileInfo(f).fileName());
        if (!acceptSize(growthOf(locals, toNode), int(files.size())))
            return false;
    }
    if (!createSubDirs(dest))
        return false;

    lastAddFilesDir = QFileInfo(files.constFirst()).absolutePath();
    // Each file is judged on its own: one that already lies in the target
    // folder, under any spelling of it (a project opened through a linked
    // folder), stays where it is; the others are copied in, and the copy
    // asks before it replaces anything.
    const QString target = folderPath(dest);
    const QString realTarget = QFileInfo(target).canonicalFilePath();
    QStringList toCopy;
    for (const QString& f : std::as_const(files)) {
        const QString folder = QFileInfo(f).absolutePath();
        if (QFileInfo(folder).canonicalFilePath() != realTarget || realTarget.isEmpty())
            toCopy.append(f);
    }
    // What lies at each copy's place beforehand: when memory runs out once
    // the copy has begun, the files it brought are told by name.
    Arrivals arrivals;
    arrivals.reserve(size_t(toCopy.size()));
    for (const QString& f : std::as_const(toCopy))
        arrivals.push_back(Arrival(target + kSeparator + QFileInfo(f).fileName()));

    if (!dest.endsWith(kSeparator))
        dest += kSeparator;
    QStringList missing;
    // The copy and the nodes are one change: where memory runs out part-way
    // the nodes go back as they were, and files that reached the folder are
    // named in a message instead of a refusal of the whole.
    // Inside a larger change (the add-files dialog's, whose files lie in
    // the project folder already) that change goes back whole.
    const bool part = inWholeChange;
    try {
        wholeOrNothing([&] {
            if (!toCopy.isEmpty())
                xqwidgets::FileOperator::self(Shell::self())->copy(toCopy, target);
            if (!createSubNodes(dest))
                return;
            const QDomNode destNode = toNode.isNull() ? q->localName2node(dest) : toNode;
            if (destNode.isNull())
                return;
            addElements(files, dest, target, toNode, destNode, missing);
        });
    } catch (const std::bad_alloc&) {
        if (part || !tellCopied(arrivals))
            throw;
        return false;
    }
    if (missing.isEmpty())
        return true;
    // The files that are there are added.
    xqwidgets::tryOrGiveUp([&] {
        Message::information(tr("Error"),
                             tr("These files are not in the folder:\n'%1'\nand were not added:\n%2")
                                 .arg(target, missing.join(QLatin1Char('\n'))));
    });
    return true;
}

void Project::Private::addElements(const QStringList& files, const QString& dest,
                                   const QString& target, const QDomNode& toNode, QDomNode destNode,
                                   QStringList& missing)
{
    for (const QString& f : std::as_const(files)) {
        const QString name = QFileInfo(f).fileName();
        // Only a file that is in the folder now, copied or kept, is listed.
        if (name.isEmpty() || !exists(target + kSeparator + name)) {
            missing.append(f);
            continue;
        }
        FileType* type = nullptr;
        for (auto it = fileTypeMap.cbegin(); it != fileTypeMap.cend(); ++it) {
            if (it.value()->match(name)) {
                type = it.value();
                break;
            }
        }
        const QString tag = type ? fileTypeMap.key(type) : QStringLiteral("file");
        QDomElement e = q->localName2node(dest + name).toElement();
        if (e.isNull()) {
            e = dom.createElement(tag);
            e.setAttribute(QStringLiteral("name"), name);
            e.setAttribute(QStringLiteral("type"), QStringLiteral("file"));
            if (!toNode.isNull())
                e.setAttribute(QStringLiteral("url"), dest + name);
            if (type && type->hasOption(QStringLiteral("container")))
                e.setAttribute(QStringLiteral("container"), QStringLiteral("1"));
            destNode.appendChild(e);
        } else {
            e.setTagName(tag);
            e.setAttribute(QStringLiteral("type"), QStringLiteral("file"));
            if (!toNode.isNull())
                e.setAttribute(QStringLiteral("url"), dest + name);
            if (type && !type->hasOption(QStringLiteral("container")))
                e.removeAttribute(QStringLiteral("container"));
        }
    }
}

Project::Private::Arrival::Arrival(const QString& path)
    : shown(path), native(QFile::encodeName(path))
{
    struct stat st;
    existed = ::lstat(native.constData(), &st) == 0;
    if (existed) {
        device = st.st_dev;
        inode = st.st_ino;
    }
}

bool Project::Private::Arrival::arrived() const
{
    // A copy over an existing file is written beside it and renamed over
    // it: the name then stands for another file.
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return false;
    return !existed || st.st_dev != device || st.st_ino != inode;
}

bool Project::Private::tellCopied(const Arrivals& arrivals)
{
    bool any = false;
    for (const Arrival& a : arrivals)
        any = any || a.arrived();
    if (!any)
        return false;
    // The files are there; a message that cannot be shown either leaves
    // them unnamed rather than call the copy undone.
    xqwidgets::tryOrGiveUp([&] {
        QString names;
        for (const Arrival& a : arrivals)
            if (a.arrived())
                names += QLatin1Char('\n') + a.shown;
        Message::information(tr("Error"),
                             tr("Not enough memory: these files were copied into the project "
                                "folder, but not added to the project:%1")
                                 .arg(names));
    });
    return true;
}

// ------------------------------------------------------------ the commands

void Project::addFilesTo(QString dest)
{
    if (!dest.isEmpty())
        return;
    DomListViewItem* item = currentItem(d->domView);
    if (!item)
        return;
    QDomNode node = item->node;
    const QDomElement e = node.toElement();
    const bool isForm = e.tagName() == QLatin1String("uifile");
    if (!isForm && !isFolderLike(e))
        return;
    if (isForm) {
        d->addFilesMaskFromUi = e.attribute(QStringLiteral("name"));
        if (d->addFilesMaskFromUi.endsWith(QLatin1String(".ui")) ||
            d->addFilesMaskFromUi.endsWith(QLatin1String(".UI")))
            d->addFilesMaskFromUi.chop(3);
    }
    const QDomNode toNode = node;
    while (node.toElement().tagName() == QLatin1String("uifile"))
        node = node.parentNode();
    const QString toDir = node2localName(node);
    d->lastAddFilesDir = d->folderPath(toDir);
    const auto maskUsed = qScopeGuard([this] { d->addFilesMaskFromUi.clear(); });
    addFiles(QStringList(), toDir, node == toNode ? QDomNode() : toNode);
    // The files are added: what follows gives up rather than report the
    // addition as refused. The item may have gone with a sync; look it up
    // again.
    xqwidgets::tryOrGiveUp([&] {
        if (DomListViewItem* current = currentItem(d->domView))
            if (current->node == toNode)
                current->setOpen(true);
        Q_EMIT projectChanged();
    });
}

void Project::addFiles(QStringList files, QString dest, QDomNode toNode)
{
    if (d->addFiles(files, dest, toNode))
        d->syncView();
}

void Project::addFilesDialog()
{
    if (!hasProject())
        return;
    AddFilesDialog dialog(Shell::self());
    if (Message::exec(dialog) == QDialog::Accepted) {
        const QString dir = dirPath();
        // The files of a deep folder tree are added as far as a project
        // may nest, the deeper ones left out with one message for all.
        int tooDeep = 0;
        QStringList refused;
        QStringList paths;
        QStringList locals;
        for (const QString& p : std::as_const(dialog.addedFilePaths)) {
            QString local;
            if (dir == kSeparator && p.startsWith(kSeparator))
                local = p;
            else if (p.startsWith(dir + kSeparator))
                local = p.mid(dir.size());
            else
                continue;
            // Its folders' names too go into the project file.
            if (!Private::storable(local, &refused))
                continue;
            if (d->depthAt(local) > ProjectFile::maxDepth) {
                ++tooDeep;
                continue;
            }
            paths.append(p);
            locals.append(local);
        }
        d->refuseNames(refused);
        if (tooDeep > 0)
            d->refuseDepth(tooDeep);
        // The files that fit the project file are added together, or none:
        // where memory runs out part-way, the tree is put back as it was.
        if (!locals.isEmpty() && d->acceptSize(d->growthOf(locals), int(locals.size()))) {
            d->sizeAccepted = true;
            const auto accepted = qScopeGuard([this] { d->sizeAccepted = false; });
            d->wholeOrNothing([&] {
                for (qsizetype i = 0; i < locals.size(); ++i) {
                    const QString dest = QFileInfo(locals.at(i)).path();
                    d->createSubNodes(dest);
                    d->addFiles(QStringList(paths.at(i)), dest, localName2node(dest));
                }
            });
        }
        // One sync for all the files: the tree does not follow each one.
        d->syncView();
    }
    // The tree is not raised; the files are added.
    xqwidgets::tryOrGiveUp([&] { makeVisible(nullptr); });
}

void Project::addFolderTo(QString dest)
{
    if (!dest.isEmpty())
        return;
    DomListViewItem* item = currentItem(d->domView);
    if (!item)
        return;
    const QDomNode node = item->node;
    const QDomElement e = node.toElement();
    if (e.tagName() != QLatin1String("folder") && e.tagName() != QLatin1String("project") &&
        !e.hasAttribute(QStringLiteral("container")))
        return;
    const QString toDir = node2localName(node);
    QInputDialog dialog(Shell::self());
    dialog.setObjectName(QStringLiteral("Project::addFolderTo"));
    dialog.setWindowTitle(QStringLiteral("Please enter name."));
    dialog.setLabelText(QStringLiteral("<b>Folder&nbsp;name:</b>"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    if (Message::exec(dialog) != QDialog::Accepted)
        return;
    QString text = dialog.textValue();
    if (text.isEmpty())
        return;
    if (text.startsWith(kSeparator))
        text.remove(0, 1);
    // Named in a refusal as the user sees it: below "/" without a doubled separator.
    const QString newFolder = (toDir == kSeparator ? QString() : toDir) + kSeparator + text;
    // A folder that cannot be made gets no node: tree and disk stay alike.
    // Its nodes go in together or not at all (a folder made on disk may
    // then stay: the project does not list it).
    if (!d->createSubDirs(newFolder))
        return;
    bool added = false;
    d->wholeOrNothing([&] { added = d->createSubNodes(newFolder); });
    if (!added)
        return;
    d->syncView();
    xqwidgets::tryOrGiveUp([&] {
        if (DomListViewItem* current = currentItem(d->domView))
            if (current->node == node)
                current->setOpen(true);
        Q_EMIT projectChanged();
    });
}

void Project::addFolder(QString name)
{
    if (!hasProject())
        return;
    if (name.isEmpty()) {
        QInputDialog dialog(Shell::self());
        dialog.setObjectName(QStringLiteral("Project::addFolder"));
        dialog.setWindowTitle(QStringLiteral("New folder"));
        dialog.setLabelText(
            QStringLiteral("<b>Folder:</b> (You can create set of subfolders when enter "
                           "%1folder%2folder2; begins it from <b>%1</b> - it is relative to "
                           "project directory)")
                .arg(kSeparator, kSeparator));
        dialog.setComboBoxItems(folders());
        dialog.setComboBoxEditable(true);
        if (Message::exec(dialog) != QDialog::Accepted)
            return;
        name = dialog.textValue();
    }
    name = withLeadingSeparator(name);
    if (!d->createSubDirs(name))
        return;
    bool added = false;
    d->wholeOrNothing([&] { added = d->createSubNodes(name); });
    if (added)
        d->syncView();
}

} // namespace vexa
