/*
 * Builds the form for the run and make commands and ties it to project attributes and global
 * settings. The base class sets up the generated form and exposes its widgets as public fields.
 * RunMakeOptionsWidget fills the four line edits from the project or settings, checks and stores
 * them, and lets each browse button pick a file into its field. The two key arrays and the local
 * field arrays are indexed alike: run, run arguments, make, make arguments.
 */
#include "vexa/runmakeoptions.h"

#include "ui_runmakeoptions.h"
#include "vexa/editors/editors.h"
#include "vexa/project/project.h"
#include "vexa/settings.h"
#include "vexa/shell.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>

RunMakeOptionsWidgetBase::RunMakeOptionsWidgetBase(QWidget* parent, const char* name,
                                                   Qt::WindowFlags fl)
    : QWidget(parent, fl), m_form(new Ui::RunMakeOptionsWidgetBase)
{
    m_form->setupUi(this);
    // Without a name, the object gets the class name as its object name.
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("RunMakeOptionsWidgetBase"));
    groupBox1 = m_form->groupBox1;
    makeArgsLineEdit = m_form->makeArgsLineEdit;
    makeLineEdit = m_form->makeLineEdit;
    runLineEdit = m_form->runLineEdit;
    runArgsLineEdit = m_form->runArgsLineEdit;
    textLabel2 = m_form->textLabel2;
    textLabel4 = m_form->textLabel4;
    textLabel3 = m_form->textLabel3;
    textLabel5 = m_form->textLabel5;
    runToolButton = m_form->runToolButton;
    makeToolButton = m_form->makeToolButton;
    defaultScriptsCheckBox = m_form->defaultScriptsCheckBox;
    textLabel1 = m_form->textLabel1;
    textLabel1_2 = m_form->textLabel1_2;
    m_form->groupBox1Layout->setAlignment(Qt::AlignTop);
    languageChange();
    // The default size of 551 by 283 grows to the minimum size hint where that is larger.
    resize(QSize(551, 283).expandedTo(minimumSizeHint()));
}

RunMakeOptionsWidgetBase::~RunMakeOptionsWidgetBase() = default;

void RunMakeOptionsWidgetBase::languageChange()
{
    m_form->retranslateUi(this);
}

namespace vexa
{

namespace
{

// Index i here, in kKeys and in the field arrays of loadSettings and saveSettings must name the
// same command, so reordering one array means reordering all of them.
const char* const kAttributes[] = {"runScript", "runScriptArgs", "makeScript", "makeScriptArgs"};
const char* const kKeys[] = {"/scripts/runProject", "/scripts/runProjectArgs",
                             "/scripts/makeProject", "/scripts/makeProjectArgs"};

} // namespace

RunMakeOptionsWidget::RunMakeOptionsWidget(QWidget* parent) : RunMakeOptionsWidgetBase(parent)
{
    connect(runToolButton, &QToolButton::clicked, this, &RunMakeOptionsWidget::selectRunFolder);
    connect(makeToolButton, &QToolButton::clicked, this, &RunMakeOptionsWidget::selectMakeFolder);
}

void RunMakeOptionsWidget::loadSettings()
{
    Project* project = Project::self();
    const bool useDefaults =
        Settings::readBool(QStringLiteral("/scripts/useDefaultsForProjects"), false);
    // Used only when the project lacks the attribute and the flag is unset. For example, a new
    // project gets "make" with "-s" and an empty run command.
    const QString fallback[] = {QString(), QString(), QStringLiteral("make"), QStringLiteral("-s")};
    QLineEdit* fields[] = {runLineEdit, runArgsLineEdit, makeLineEdit, makeArgsLineEdit};
    for (int i = 0; i < 4; ++i) {
        const QString attribute = QLatin1String(kAttributes[i]);
        QString value;
        // An attribute the project has wins over the settings, even when it is empty.
        if (project->hasAttribute(attribute))
            value = project->attribute(attribute);
        else
            value = useDefaults ? Settings::read(QLatin1String(kKeys[i])) : fallback[i];
        fields[i]->setText(value);
    }
    // Unticked on each load, so the global settings are written only when the box is ticked after
    // this load.
    defaultScriptsCheckBox->setChecked(false);
}

bool RunMakeOptionsWidget::saveSettings()
{
    QLineEdit* fields[] = {runLineEdit, runArgsLineEdit, makeLineEdit, makeArgsLineEdit};
    // Each label pairs with the field at the same index, and its text goes to the check along with
    // the value.
    const QLabel* labels[] = {textLabel3, textLabel5, textLabel2, textLabel4};
    QString values[4];
    // The commands are project attributes: none is stored while one holds a
    // character the project file cannot.
    for (int i = 0; i < 4; ++i) {
        values[i] = fields[i]->text();
        // The first refused field ends the loop before any attribute is set, so the project keeps
        // its old values.
        if (!Project::acceptText(labels[i]->text(), values[i])) {
            fields[i]->setFocus();
            return false;
        }
    }
    // The names made before the first attribute is set: the four are set
    // together, or none.
    QString names[4];
    for (int i = 0; i < 4; ++i)
        names[i] = QLatin1String(kAttributes[i]);
    for (int i = 0; i < 4; ++i)
        Project::self()->setAttribute(names[i], values[i]);
    if (!defaultScriptsCheckBox->isChecked())
        return true;
    // Ticking the box sets the flag, but this method never clears it.
    Settings::write(QStringLiteral("/scripts/useDefaultsForProjects"), true);
    for (int i = 0; i < 4; ++i)
        Settings::write(QLatin1String(kKeys[i]), values[i]);
    return true;
}

void RunMakeOptionsWidget::selectRunFolder()
{
    select(QStringLiteral("/scripts/lastRunFolder"), runLineEdit);
}

void RunMakeOptionsWidget::selectMakeFolder()
{
    select(QStringLiteral("/scripts/lastMakeFolder"), makeLineEdit);
}

void RunMakeOptionsWidget::select(const QString& key, QLineEdit* field)
{
    // The trailing slash makes the dialog open inside the home folder.
    QString start = QDir::homePath();
    if (!start.endsWith(QLatin1Char('/')))
        start += QLatin1Char('/');
    bool stored = false;
    // Once a file has been chosen with this key, the next dialog starts at that file.
    const QString last = Settings::read(key, QString(), &stored);
    if (stored)
        start = last;
    // A start path naming a file opens its folder with that file selected.
    QFileDialog dialog(Shell::self(), QString(), start);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!Editors::runFileDialog(dialog) || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty())
        return;
    // Run and make use separate keys, so each button remembers its own last file.
    Settings::write(key, chosen);
    field->setText(chosen);
}

} // namespace vexa
