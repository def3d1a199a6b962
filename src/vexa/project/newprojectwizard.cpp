/*
 * Builds the new-project form and keeps its folder and file-name fields suggested from the project
 * name. A name change runs projectNameChanged before textChanged, so OK's state sees the fields it
 * has just filled. prevDirectory and prevFileName hold the last suggestions; a field still equal
 * to its suggestion counts as untouched. selectFolder fills the folder from a directory dialog,
 * and accept() refuses a name or description the project file cannot hold.
 */
#include "vexa/project/newprojectwizard.h"

#include "ui_newprojectwizard.h"

#include "vexa/editors/editors.h"
#include "vexa/project/project.h"
#include "vexa/settings.h"
#include "vexa/shell.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QRegularExpression>

NewProjectWizard::NewProjectWizard(QWidget* parent, const char* name, bool modal,
                                   Qt::WindowFlags fl)
    : QDialog(parent, fl), m_form(new Ui::NewProjectWizard)
{
    setObjectName(QLatin1String(name ? name : "NewProjectWizard"));
    setModal(modal);
    m_form->setupUi(this);
    // setupUi parents the widgets to the form, so these public copies stay valid while it lives.
    NewProjectWizardLayout = m_form->NewProjectWizardLayout;
    layout4 = m_form->layout4;
    labelName = m_form->labelName;
    lineName = m_form->lineName;
    labelDirectory = m_form->labelDirectory;
    lineDirectory = m_form->lineDirectory;
    selectDirectoryButton = m_form->selectDirectoryButton;
    labelFilename = m_form->labelFilename;
    lineFileName = m_form->lineFileName;
    line1 = m_form->line1;
    textLabel1 = m_form->textLabel1;
    textEditDescription = m_form->textEditDescription;
    frame8 = m_form->frame8;
    Layout1 = m_form->Layout1;
    Horizontal_Spacing2 = m_form->Horizontal_Spacing2;
    buttonOk = m_form->buttonOk;
    buttonCancel = m_form->buttonCancel;
    languageChange();
    resize(minimumSizeHint().expandedTo(size()));
    // The suggestions first, so that OK follows the fields they set.
    connect(lineName, &QLineEdit::textChanged, this, &NewProjectWizard::projectNameChanged);
    for (QLineEdit* e : {lineName, lineDirectory, lineFileName})
        connect(e, &QLineEdit::textChanged, this, &NewProjectWizard::textChanged);
    connect(selectDirectoryButton, &QToolButton::clicked, this, &NewProjectWizard::selectFolder);
    // Both suggestions start empty, so the first name change always suggests both fields.
    init();
}

NewProjectWizard::~NewProjectWizard() = default;

void NewProjectWizard::init()
{
    prevFileName = QString();
    prevDirectory = QString();
}

QString NewProjectWizard::projectsDir()
{
    QString home = QDir::homePath();
    if (!home.endsWith(QLatin1Char('/')))
        home += QLatin1Char('/');
    // The default already ends with "/"; a stored value may not.
    QString dir = vexa::Settings::read(QStringLiteral("/project/projectsDir"),
                                       home + QStringLiteral("projects/"));
    // The name is appended to it: a stored folder without its separator
    // would run into the name.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void NewProjectWizard::accept()
{
    // Both are written in the project file, which would never load again
    // with a character XML cannot hold.
    if (!vexa::Project::acceptText(labelName->text(), lineName->text())) {
        lineName->setFocus();
        return;
    }
    if (!vexa::Project::acceptText(textLabel1->text(), textEditDescription->toPlainText())) {
        textEditDescription->setFocus();
        return;
    }
    QDialog::accept();
}

void NewProjectWizard::textChanged()
{
    buttonOk->setEnabled(!lineName->text().isEmpty() && !lineDirectory->text().isEmpty() &&
                         !lineFileName->text().isEmpty());
}

void NewProjectWizard::projectNameChanged()
{
    // Taken before any field changes: at first the empty folder equals the empty prevDirectory, so
    // it follows.
    const bool directoryFollows = lineDirectory->text() == prevDirectory;
    const QString name = lineName->text();
    // Suggestions go on while none was made yet or the file name still equals the last one.
    if (prevFileName.isEmpty() || lineFileName->text() == prevFileName) {
        static const QRegularExpression blank(QStringLiteral("\\s"));
        QString stem = name.toLower();
        // "My Project" becomes "my_project": the folder projectsDir() + "my_project/" and the file
        // "my_project.vexa".
        stem.replace(blank, QStringLiteral("_"));
        const QString directory = projectsDir() + stem + QLatin1Char('/');
        if (directoryFollows)
            lineDirectory->setText(directory);
        // Updated even when the folder did not follow, so an edited folder stays unfollowed unless
        // it equals a later suggestion.
        prevDirectory = directory;
        prevFileName = stem + QStringLiteral(".vexa");
        // This emits textChanged for the file name, which updates OK; it does not run this slot
        // again.
        lineFileName->setText(prevFileName);
    } else {
        // Suggesting resumes only if the file name comes to equal the project name.
        prevFileName = name;
    }
}

void NewProjectWizard::selectFolder()
{
    QFileDialog dialog(vexa::Shell::self(), QString(), projectsDir());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A cancelled dialog or an empty choice leaves the folder field as it was.
    if (!vexa::Editors::runFileDialog(dialog) || dialog.selectedFiles().isEmpty())
        return;
    const QString folder = dialog.selectedFiles().constFirst();
    if (!folder.isEmpty())
        lineDirectory->setText(folder);
}

void NewProjectWizard::languageChange()
{
    m_form->retranslateUi(this);
    // The marks only underline: OK and Cancel answer to Return and Escape.
    buttonOk->setShortcut(QKeySequence());
    buttonCancel->setShortcut(QKeySequence());
}

void NewProjectWizard::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        languageChange();
    QDialog::changeEvent(e);
}
