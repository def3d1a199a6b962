/*
 * Builds the dialog that lists the files under the project folder which the project does not hold
 * yet. The constructor first gathers the project's cleaned disk paths into filePaths. It then
 * makes one top AddFilesDialogItem for the project folder, whose constructor reads every folder
 * below it through one shared Walk. The Walk carries the excluded set, the real folders already
 * read and the current depth. The view sorts the finished tree once with operator<, and accept()
 * gathers the selected file items into addedFilePaths, while the two selection buttons build one
 * QItemSelection over every row below the top item.
 */
#include "vexa/project/addfilesdialog.h"

#include "ui_addfilesdialogbase.h"

#include "vexa/destructorsave.h"
#include "vexa/filetype.h"
#include "vexa/project/project.h"
#include "vexa/project/projectfile.h"
#include "vexa/settings.h"
#include "vexa/utils.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelection>

#include <vector>

namespace vexa
{

// ------------------------------------------------------------ the form

AddFilesDialogBase::AddFilesDialogBase(QWidget* parent, const char* name, bool modal,
                                       Qt::WindowFlags fl)
    : QDialog(parent, fl), m_form(new ::Ui::AddFilesDialogBase)
{
    setObjectName(QLatin1String(name ? name : "AddFilesDialogBase"));
    setModal(modal);
    m_form->setupUi(this);
    // The widgets are parented to the dialog by setupUi, so these copies stay valid for the
    // dialog's lifetime and let outside code reach the widgets without the generated form header.
    AddFilesDialogBaseLayout = m_form->AddFilesDialogBaseLayout;
    listViewFiles = m_form->listViewFiles;
    layout2 = m_form->layout2;
    buttonSelectAll = m_form->buttonSelectAll;
    buttonClearSelection = m_form->buttonClearSelection;
    spacer2 = m_form->spacer2;
    buttonAddExternalFiles = m_form->buttonAddExternalFiles;
    line1 = m_form->line1;
    layout4 = m_form->layout4;
    spacer4 = m_form->spacer4;
    buttonOk = m_form->buttonOk;
    buttonCancel = m_form->buttonCancel;
    // Texts are set and the shortcuts cleared before the resize, so the size hint is taken from
    // the final texts.
    languageChange();
    // At least 391 by 459, larger if the layout needs more.
    resize(minimumSizeHint().expandedTo(QSize(391, 459)));
}

AddFilesDialogBase::~AddFilesDialogBase() = default;

void AddFilesDialogBase::languageChange()
{
    // Retranslating sets the buttons' texts again, with their mnemonics, so the shortcuts must be
    // cleared after it, on every language change.
    m_form->retranslateUi(this);
    // OK and Cancel answer to Return and Escape only.
    buttonOk->setShortcut(QKeySequence());
    buttonCancel->setShortcut(QKeySequence());
}

void AddFilesDialogBase::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        languageChange();
    QDialog::changeEvent(e);
}

// ------------------------------------------------------------ the dialog

AddFilesDialog::AddFilesDialog(QWidget* parent, const char* name)
    : AddFilesDialogBase(parent, name, false)
{
    // Nothing in this dialog connects it.
    buttonAddExternalFiles->hide();
    // The one column fills the view's width, less the scroll bar when shown.
    listViewFiles->header()->setStretchLastSection(true);

    Project* project = Project::self();
    const QStringList paths = project->filePaths(QString());
    // One more slot for the project file, inserted below.
    filePaths.reserve(size_t(paths.size()) + 1);
    // Cleaned as every command of the tree cleans them; a path that leads
    // out of the project folder names nothing the dialog shows.
    for (const QString& p : paths) {
        const QString path = project->diskPath(p);
        if (!path.isNull())
            filePaths.insert(path);
    }
    // Cleaned like the walk's paths, which are the cleaned top folder plus "/" and each name, so
    // the exact lookup in readFolder matches.
    filePaths.insert(QDir::cleanPath(project->filePath()));

    // Reading a deep tree can take a while; the cursor is restored once the view is filled and
    // expanded.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    AddFilesDialogItem::Walk walk;
    walk.exclude = &filePaths;
    const QString top = QDir::cleanPath(project->dirPath());
    // The top folder counts as read by its real path, so a link inside it that leads back to it is
    // skipped.
    walk.visited.insert(QFileInfo(top).canonicalFilePath());
    // The tree is built apart from the view and sorted once.
    auto* item = new AddFilesDialogItem(nullptr, project->attribute(QStringLiteral("name")), top, 0,
                                        true, &walk);
    // The constructor above has already read the whole tree; the view takes ownership of it here.
    listViewFiles->addTopLevelItem(item);
    // Uses AddFilesDialogItem::operator<, which puts folders before files.
    listViewFiles->sortItems(0, Qt::AscendingOrder);
    listViewFiles->expandAll();
    QApplication::restoreOverrideCursor();

    // Falls back to the current size when nothing is stored.
    resize(Utils::storedDialogSize(QStringLiteral("/project/addfiles/width"),
                                   QStringLiteral("/project/addfiles/height"), size(), this));

    connect(buttonSelectAll, &QPushButton::clicked, this, &AddFilesDialog::selectAll);
    connect(buttonClearSelection, &QPushButton::clicked, this, &AddFilesDialog::clearSelection);
}

AddFilesDialog::~AddFilesDialog()
{
    saveInDestructor("vexa::AddFilesDialog", "the dialog's size", [this] {
        Settings::write(QStringLiteral("/project/addfiles/width"), width());
        Settings::write(QStringLiteral("/project/addfiles/height"), height());
    });
}

void AddFilesDialog::accept()
{
    // accepted() is emitted inside this call, so its listeners run before this round's files are
    // appended.
    QDialog::accept();
    // Appended, so any earlier contents of addedFilePaths stay; the top item itself is never
    // collected.
    if (auto* top = static_cast<AddFilesDialogItem*>(listViewFiles->topLevelItem(0)))
        addedFilePaths += top->selectedFilePaths();
}

void AddFilesDialog::selectAll()
{
    select(true);
}

void AddFilesDialog::clearSelection()
{
    select(false);
}

void AddFilesDialog::select(bool on)
{
    // Every item below the top item, as one selection: item by item would
    // cost a selection change each.
    QAbstractItemModel* model = listViewFiles->model();
    QItemSelection selection;
    // A stack of parents to visit; each one adds its whole row range at once. The top item is only
    // a start point and is itself never selected.
    std::vector<QModelIndex> parents(1, model->index(0, 0));
    while (!parents.empty()) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        const int rows = model->rowCount(parent);
        if (!rows)
            continue;
        // For example, a folder with 3 subfolders and 5 files adds rows 0 to 7 as a single range.
        selection.select(model->index(0, 0, parent), model->index(rows - 1, 0, parent));
        for (int r = 0; r < rows; ++r) {
            const QModelIndex child = model->index(r, 0, parent);
            // Only items with children are pushed; their own rows are already in the parent's
            // range.
            if (model->hasChildren(child))
                parents.push_back(child);
        }
    }
    listViewFiles->selectionModel()->select(selection, on ? QItemSelectionModel::Select
                                                          : QItemSelectionModel::Deselect);
    listViewFiles->viewport()->update();
}

// ------------------------------------------------------------ the items

AddFilesDialogItem::AddFilesDialogItem(QTreeWidgetItem* parent, const QString& fileName,
                                       const QString& filePath, int sort_key, bool isDir,
                                       Walk* walk)
    : QTreeWidgetItem(parent, QStringList(fileName)), isDir(isDir), fileName(fileName),
      filePath(filePath), sort_key(sort_key),
      sortKey(QStringLiteral("%1").arg(sort_key, 6, 10, QLatin1Char('0')))
{
    // findType may give null: the item then has no icon and list order 0, like a folder.
    FileTypeManager* types = FileTypeManager::self();
    fileType = isDir ? types->fileType(QStringLiteral("folder")) : types->findType(fileName);
    setPixmap();
    // The subtree is built inside the constructor; the parent is already set by the base
    // constructor, so each child made in readFolder attaches to this item.
    if (isDir)
        readFolder(walk);
}

void AddFilesDialogItem::readFolder(Walk* walk)
{
    // As deep as a project file may nest: what lies deeper than a project
    // can hold is still listed, and adding it says why it is refused.
    if (walk->depth >= ProjectFile::maxDepth)
        return;
    const QDir dir(filePath);
    QString prefix = filePath;
    // Keeps a root "/" from doubling its separator in the children's paths.
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');

    // Without QDir::Hidden, hidden folders are not listed; names are sorted, so i is the entry's
    // place in the listing.
    const QStringList dirs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Only the subfolders are one level deeper; this folder's files are added after the depth is
    // restored.
    ++walk->depth;
    for (int i = 0; i < dirs.size(); ++i) {
        const QString& name = dirs.at(i);
        if (name == QLatin1String("cvs") || name == QLatin1String("Cvs") ||
            name == QLatin1String("CVS"))
            continue;
        const QString path = prefix + name;
        // A linked folder that was read already (an ancestor: a loop) is
        // left out; each real folder is shown once.
        const QString real = QFileInfo(path).canonicalFilePath();
        // An empty real path (a broken link) is skipped; insert reports false for a folder that
        // was read already.
        if (real.isEmpty() || !walk->visited.insert(real).second)
            continue;
        // i counts every listed name, so skipped folders leave gaps in sort_key, which sorting
        // tolerates.
        new AddFilesDialogItem(this, name, path, i, true, walk);
    }
    --walk->depth;

    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    for (int i = 0; i < files.size(); ++i) {
        const QString path = prefix + files.at(i);
        // An exact string match against the cleaned project paths.
        if (!walk->exclude->count(path))
            new AddFilesDialogItem(this, files.at(i), path, i, false, walk);
    }
}

void AddFilesDialogItem::setPixmap()
{
    if (fileType)
        setIcon(0, QIcon(fileType->pixmap()));
}

QString AddFilesDialogItem::key(int, bool) const
{
    // Widths 5 and 6 make string order equal number order: list order 500 at listing place 3 gives
    // "00500" + "000003", which is "00500000003".
    const int order = isDir || !fileType ? 0 : fileType->listOrder();
    return QStringLiteral("%1").arg(order, 5, 10, QLatin1Char('0')) + sortKey;
}

bool AddFilesDialogItem::operator<(const QTreeWidgetItem& other) const
{
    // other is cast without a check, since this view holds only AddFilesDialogItem rows.
    return key(0, true) < static_cast<const AddFilesDialogItem&>(other).key(0, true);
}

QStringList AddFilesDialogItem::selectedFilePaths() const
{
    QStringList list;
    for (int i = 0; i < childCount(); ++i) {
        const auto* c = static_cast<const AddFilesDialogItem*>(child(i));
        // A folder is walked whether or not it is selected; its own selection adds nothing.
        if (c->isDir)
            list += c->selectedFilePaths();
        else if (c->isSelected())
            list.append(c->filePath);
    }
    return list;
}

} // namespace vexa
