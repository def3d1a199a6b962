#ifndef VEXA_PROJECT_PROJECT_P_H
#define VEXA_PROJECT_PROJECT_P_H

#include "vexa/project/project.h"
#include "vexa/project/projectfile.h"
#include "xqwidgets/memoryrule.h"

#include <QDomDocument>
#include <QDomElement>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <sys/types.h>

class QDialog;
class QTreeWidgetItem;

namespace vexa
{

class Action;
class DomListView;
class FileType;
class RecentProjects;

class Project::Private
{
public:
    explicit Private(Project* q) : q(q) {}

    static Project* self;
    Project* q;

    // Both pages belong to the left dock; the guards forget them when the
    // dock goes first at exit.
    QPointer<DomListView> domView;
    QPointer<RecentProjects> recentProjectsView;
    QString filePath;
    // The open project's file as last read or written.
    std::unique_ptr<ProjectFile> file = std::make_unique<ProjectFile>();
    QDomDocument dom;
    // The project element; null while no project is open.
    QDomElement domRoot;
    QString lastAddDir;
    QString lastLoadDir;
    QString lastAddFilesDir;
    // The base name of the form that files are being added to; shapes one
    // file dialog.
    QString addFilesMaskFromUi;
    QMap<QString, FileType*> fileTypeMap;
    Action* dockAction = nullptr;
    // The widget another subsystem has the options dialog show, and that
    // dialog, built at its first use.
    QPointer<QWidget> optionsWidget;
    QPointer<QDialog> optionsDialog;

    // Raises the recent projects, rebuilt, and gives them the focus when asked.
    void showRecents(bool focus);
    // Forgets the open project without saving it; with `announce` the
    // commands are disabled, projectChanged() and closed() are emitted and
    // the recent projects come to the front.
    void discard(bool announce);
    // The same with the record of the next project file made beforehand:
    // it allocates nothing then, and what follows the forgetting (the tree
    // cleared, the signals) gives up rather than throw.
    void discard(bool announce, std::unique_ptr<ProjectFile> fresh);
    // The tree of the open project built anew and opened at the top; without
    // the memory for it, once the command has returned.
    void showTree();
    // Tells of the project just opened: the commands enabled, loaded(), the
    // recent projects, the tree raised. Gives up rather than throw: the
    // project is open.
    void announceOpened();
    // Asks whether the project whose save just failed may be closed all the
    // same; the default answer keeps it.
    bool confirmDiscard() const;
    // Whether `path` names the open project's own file.
    bool isOwnFile(const QString& path) const;
    // Writes the document to `target` through `to`, with the message of a
    // failure; true when written.
    bool write(ProjectFile& to, const QString& target);
    // The save of the open project to its own file. When another program
    // has changed the file since it was read or written, the user is asked
    // first, and the default answer keeps the other program's file.
    enum class Saved { Written, Kept, Failed };
    Saved saveOwn();
    // The message of a file that could not be read as a project; `why` is
    // the file's errorString().
    static void reportRead(int status, const QString& path, const QString& why);

    // The recursive walks below the node `n`.
    QStringList localNames(const QDomNode& n, const QString& prefix) const;
    QStringList filePaths(const QDomNode& n) const;
    QStringList folders(const QDomNode& n, const QString& prefix) const;
    QDomNode localName2node(const QDomNode& n, QStringList l) const;
    QDomNode filePath2node(const QDomNode& n, const QString& url) const;
    QStringList selected(bool filePaths) const;

    // Removes the node of `name`, or the current item's node when `name` is
    // empty (then `name` receives its local name). True when a node went.
    bool delNodeAndItem(QString& name);
    // One component of a path: a name that stays in the folder it is in.
    static bool isSafeName(const QString& name);
    // Whether the clean absolute `path` is `folder` or lies below it.
    static bool isWithin(const QString& path, const QString& folder);
    // The folder on disk of a destination (a local name), cleaned.
    QString folderPath(const QString& dest) const;
    // Whether every component of a typed local name stays in its folder
    // and can be written in a project file; else says so in a message.
    bool acceptName(const QString& dest) const;
    // Whether `name` may be written in a project file: it holds no
    // character XML does not allow. Else it is added, with the character,
    // to `refused`.
    static bool storable(const QString& name, QStringList* refused);
    // The one message for the files whose names were refused.
    static void refuseNames(const QStringList& refused);
    // How deep an element stands in its document, the document element
    // being at 1 (the depth the reader bounds by ProjectFile::maxDepth).
    static int depthOf(QDomNode node);
    // The depth of the node at the local name `dest`, whether it exists or
    // would be made: one level per component below the project element.
    int depthAt(const QString& dest) const;
    // Whether a node at `depth` keeps the project loadable; else says so
    // in the message of refuseDepth().
    bool acceptDepth(int depth) const;
    // The message of an addition refused for its depth, naming how many of
    // the chosen files were left out when `notAdded` is not 0.
    void refuseDepth(int notAdded = 0) const;
    // Make the missing folders of a destination on disk, respectively as
    // folder nodes; false (after a message) when that cannot be done, also
    // when the folders would nest deeper than a project file may.
    bool createSubDirs(QString dest);
    bool createSubNodes(QString dest);
    // The element addFiles() makes for the file `name`, not yet in the tree.
    QDomElement fileElement(const QString& name, const QString& url) const;
    // An upper bound of the bytes the project file grows by when the files
    // at `localNames` (each under its own folder; or all under `toNode`,
    // a form, with their local names as "url") are added: the folders made
    // for them and their elements.
    qint64 growthOf(const QStringList& localNames, const QDomNode& toNode = QDomNode()) const;
    // Whether the project file, `growth` bytes larger, stays within the
    // size the reader takes; else says so in a message naming `files`.
    bool acceptSize(qint64 growth, int files) const;
    // Set while a command adds files whose size it has accepted together.
    bool sizeAccepted = false;
    // The tree follows a change of the document: what follows a change
    // gives up rather than throw (xqwidgets/memoryrule.h). Without the
    // memory to follow it now, the tree is synced again from the event loop.
    void syncView();
    // Runs `change`, which alters the project element's children: made
    // whole, or, where it cannot get its memory part-way (std::bad_alloc,
    // passed on), the children put back as they were before it. Inside
    // another such change it is part of that one.
    void wholeOrNothing(const std::function<void()>& change);
    bool inWholeChange = false;
    // addFiles() without the tree's sync; true when it came to adding.
    // Where memory runs out once files were copied into the project folder,
    // the nodes stay as they were and a message names the files copied.
    bool addFiles(QStringList files, QString dest, QDomNode toNode);
    // The elements of the `files` that lie in `target` (the folder of the
    // local name `dest`, which ends in "/") now, under `destNode`; the
    // others go to `missing`.
    void addElements(const QStringList& files, const QString& dest, const QString& target,
                     const QDomNode& toNode, QDomNode destNode, QStringList& missing);
    // The place of one file a copy brings, as it was before the copy.
    struct Arrival {
        explicit Arrival(const QString& path);
        // Whether the copy has put a file there: the name is new, or it now
        // names another file than before.
        bool arrived() const;
        QString shown;
        QByteArray native;
        bool existed = false;
        dev_t device = 0;
        ino_t inode = 0;
    };
    using Arrivals = std::vector<Arrival>;
    // After a copy that ran out of memory: names the files that arrived in
    // a message and returns true, or false when none did.
    static bool tellCopied(const Arrivals& arrivals);

    // Where the entry at `path` (a path in the project folder) really is
    // when its folder, every link followed, lies outside the project
    // folder's real place; a null string when it lies inside or its folder
    // does not exist.
    QString realPathOutside(const QString& path) const;
    // Opens the file of a node through its type and records it as recent,
    // at once or from the event loop. Folders, the project element and
    // missing files are ignored; a file whose names lead out of the project
    // folder is refused with a message.
    void open(const QDomNode& node, bool later);
};

} // namespace vexa

#endif
