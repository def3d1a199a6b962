/*
 * Builds the bookmark manage dialog and its edit dialog from their forms. BookmarksDialog keeps
 * the bookmarks as rows of a two-column tree view, name then URL. setBookmarks() fills the rows
 * from a map and bookmarks() reads them back, so a caller fills the dialog before running it and
 * reads it after OK. One EditBookmarkDialog child serves both add and edit, and each of them
 * refills its fields before running it. The dialog's size is read from two settings keys when it
 * is built and written back to the same keys when it is destroyed.
 */
#include "vexa/bookmarks/bookmarksdialog.h"

#include "ui_bookmarksdialogbase.h"
#include "ui_editbookmarkdialog.h"

#include "vexa/destructorsave.h"
#include "vexa/settings.h"
#include "vexa/utils.h"
#include "xqwidgets/memoryrule.h"

#include <QHeaderView>
#include <QKeyEvent>

// Copies the form's widget pointers into members, so subclasses reach the widgets without the
// form.
BookmarksDialogBase::BookmarksDialogBase(QWidget* parent, const char* name, bool modal,
                                         Qt::WindowFlags fl)
    : QDialog(parent, fl), m_form(new Ui::BookmarksDialogBase)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
    m_form->setupUi(this);
    bookmarkListView = m_form->bookmarkListView;
    addButton = m_form->addButton;
    editButton = m_form->editButton;
    removeButton = m_form->removeButton;
    line1 = m_form->line1;
    buttonOk = m_form->buttonOk;
    buttonCancel = m_form->buttonCancel;
    languageChange();
    // The form's minimum size, grown to at least 574 by 396 in each direction: a 600 by 300
    // minimum gives 600 by 396.
    resize(minimumSizeHint().expandedTo(QSize(574, 396)));
}

BookmarksDialogBase::~BookmarksDialogBase() = default;

void BookmarksDialogBase::languageChange()
{
    m_form->retranslateUi(this);
    // OK and Cancel answer Return and Escape only, as in the other dialogs.
    buttonOk->setShortcut(QKeySequence());
    buttonCancel->setShortcut(QKeySequence());
}

EditBookmarkDialog::EditBookmarkDialog(QWidget* parent, const char* name, bool modal,
                                       Qt::WindowFlags fl)
    : QDialog(parent, fl), m_form(new Ui::EditBookmarkDialog)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(modal);
    m_form->setupUi(this);
    textLabel1 = m_form->textLabel1;
    nameLineEdit = m_form->nameLineEdit;
    textLabel2 = m_form->textLabel2;
    urlLineEdit = m_form->urlLineEdit;
    line1 = m_form->line1;
    buttonOk = m_form->buttonOk;
    buttonCancel = m_form->buttonCancel;
    languageChange();
    // Same rule as the manage dialog, with a floor of 425 by 190.
    resize(minimumSizeHint().expandedTo(QSize(425, 190)));
}

EditBookmarkDialog::~EditBookmarkDialog() = default;

void EditBookmarkDialog::languageChange()
{
    m_form->retranslateUi(this);
    buttonOk->setShortcut(QKeySequence());
    buttonCancel->setShortcut(QKeySequence());
}

namespace vexa
{

class BookmarksDialog::Private
{
public:
    EditBookmarkDialog* edit = nullptr;
};

BookmarksDialog::BookmarksDialog(QWidget* parent, const char* name)
    : BookmarksDialogBase(parent, name, false), d(new Private)
{
    bookmarkListView->setAllColumnsShowFocus(true);
    // Name and URL share the width, with room for the scroll bar when it shows.
    bookmarkListView->header()->setSectionResizeMode(QHeaderView::Stretch);
    // Reads the keys that saveSize() writes.
    resize(Utils::storedDialogSize(QStringLiteral("/bookmarks/dialog/width"),
                                   QStringLiteral("/bookmarks/dialog/height"), size(), this));
    // Made once and owned by this dialog, so it is destroyed with it; add and edit both reuse it.
    d->edit = new EditBookmarkDialog(this);
    connect(addButton, &QPushButton::clicked, this, &BookmarksDialog::addBookmark);
    connect(editButton, &QPushButton::clicked, this, &BookmarksDialog::editBookmark);
    connect(removeButton, &QPushButton::clicked, this, &BookmarksDialog::removeBookmark);
    connect(bookmarkListView, &QTreeWidget::itemDoubleClicked, this,
            &BookmarksDialog::editBookmark);
    // Space and Return edit the current row (the view would pass Return on to
    // the dialog's default button).
    bookmarkListView->installEventFilter(this);
}

BookmarksDialog::~BookmarksDialog()
{
    // Writes the size as it stood when the dialog closed, for the next construction.
    saveInDestructor("vexa::BookmarksDialog", "the dialog's size", [this] { saveSize(); });
}

void BookmarksDialog::saveSize()
{
    Settings::write(QStringLiteral("/bookmarks/dialog/width"), width());
    Settings::write(QStringLiteral("/bookmarks/dialog/height"), height());
}

EditBookmarkDialog* BookmarksDialog::editDialog() const
{
    return d->edit;
}

bool BookmarksDialog::eventFilter(QObject* o, QEvent* e)
{
    // Only key presses on the list view are taken. Returning true keeps them from reaching the
    // view or the default button.
    if (o == bookmarkListView && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            editBookmark();
            return true;
        }
    }
    return BookmarksDialogBase::eventFilter(o, e);
}

// Names are map keys, so rows that share a name collapse and the last such row wins: rows ("a",
// "x") then ("a", "y") give {a: y}.
QMap<QString, QString> BookmarksDialog::bookmarks() const
{
    QMap<QString, QString> map;
    for (int i = 0; i < bookmarkListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = bookmarkListView->topLevelItem(i);
        map.insert(row->text(0), row->text(1));
    }
    return map;
}

void BookmarksDialog::setBookmarks(const QMap<QString, QString>& bookmarks)
{
    // Clearing first makes the rows replace the old ones. The map's order puts the rows in name
    // order.
    bookmarkListView->clear();
    for (auto it = bookmarks.cbegin(); it != bookmarks.cend(); ++it)
        new QTreeWidgetItem(bookmarkListView, xqwidgets::listOf(it.key(), it.value()));
    adjustContentSize();
}

void BookmarksDialog::adjustContentSize()
{
    bookmarkListView->viewport()->update();
    adjustContent();
}

void BookmarksDialog::adjustContent()
{
    bookmarkListView->header()->resizeSections(QHeaderView::Stretch);
}

void BookmarksDialog::addBookmark()
{
    // Clears the text left from an earlier add or edit.
    d->edit->nameLineEdit->clear();
    d->edit->urlLineEdit->clear();
    d->edit->nameLineEdit->setFocus();
    // Cancel adds nothing. OK adds a row without checking the text, so an empty name or URL gives
    // a row too.
    if (d->edit->exec() != QDialog::Accepted)
        return;
    new QTreeWidgetItem(bookmarkListView, xqwidgets::listOf(d->edit->nameLineEdit->text(),
                                                            d->edit->urlLineEdit->text()));
}

void BookmarksDialog::editBookmark()
{
    QTreeWidgetItem* row = bookmarkListView->currentItem();
    // Without a current row, Space, Return, a double click or the edit button do nothing.
    if (!row)
        return;
    d->edit->nameLineEdit->setText(row->text(0));
    d->edit->urlLineEdit->setText(row->text(1));
    d->edit->nameLineEdit->setFocus();
    // Cancel leaves the row as it was.
    if (d->edit->exec() != QDialog::Accepted)
        return;
    row->setText(0, d->edit->nameLineEdit->text());
    row->setText(1, d->edit->urlLineEdit->text());
}

void BookmarksDialog::removeBookmark()
{
    // Deleting an item takes it out of the view. With no current item this deletes a null pointer,
    // which does nothing.
    delete bookmarkListView->currentItem();
}

} // namespace vexa
