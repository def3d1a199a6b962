/*
 * Shows the progress of a file operation in a small window. The base builds the form and exposes
 * its bar, Abort button and three labels. The dialog keeps the operation's name, counts and
 * current item in its private part, set through the setters, and a 100 ms timer redraws the labels
 * and bar from them, so setters never touch the widgets. Pressing Abort or closing the window sets
 * `aborted`, which the operator reads between its steps.
 */
#include "xqwidgets/xqfileoperator/fileoperatordialog.h"

#include "ui_fileoperatordialogbase.h"
#include "xqwidgets/helpers.h"
#include "xqwidgets/memoryrule.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimerEvent>

#include <cmath>
#include <new>

namespace xqwidgets
{

FileOperatorDialogBase::FileOperatorDialogBase(QWidget* parent, const char* name,
                                               Qt::WindowFlags fl)
    : QWidget(parent, fl), m_form(new Ui::FileOperatorDialogBase)
{
    m_form->setupUi(this);
    // A null name falls back to the class name as the object name.
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("FileOperatorDialogBase"));
    // The form's widgets are copied into members so the dialog can reach them without the form.
    progressBar = m_form->progressBar;
    buttonAbort = m_form->buttonAbort;
    operationLabel = m_form->operationLabel;
    itemLabel = m_form->itemLabel;
    statusLabel = m_form->statusLabel;
    languageChange();
    // 471 by 117 is only a starting size: it grows to the form's minimum size hint if that is
    // larger.
    resize(QSize(471, 117).expandedTo(minimumSizeHint()));
}

FileOperatorDialogBase::~FileOperatorDialogBase() = default;

void FileOperatorDialogBase::languageChange()
{
    m_form->retranslateUi(this);
}

class FileOperatorDialog::Private
{
public:
    // Items start at 1 and total bytes at 1, so the first redraw divides by a nonzero total before
    // any setter runs.
    qint64 items = 1;
    QString dest;
    QString opName = FileOperatorDialog::tr("Copying");
    QString itemName;
    quint64 bytes = 0;
    quint64 totalBytes = 1;
    QPointer<QWidget> mainWindow;
};

FileOperatorDialog::FileOperatorDialog() : d(new Private)
{
    connect(buttonAbort, &QPushButton::clicked, this, &FileOperatorDialog::abortPressed);
    move(50, 50);
    // Each tick of this timer calls updateInfo through timerEvent.
    m_paint.start(100, this);
}

FileOperatorDialog::~FileOperatorDialog() = default;

void FileOperatorDialog::setMainWindow(QWidget* mainWindow)
{
    d->mainWindow = mainWindow;
}

void FileOperatorDialog::setItems(qint64 num)
{
    d->items = num;
}

void FileOperatorDialog::setDest(const QString& dest)
{
    d->dest = dest;
}

void FileOperatorDialog::setItemName(const QString& name)
{
    d->itemName = name;
}

void FileOperatorDialog::setOperationName(const QString& name)
{
    d->opName = name;
}

void FileOperatorDialog::setTotalSize(quint64 size)
{
    // A zero total is stored as 1: with 0 bytes done the bar shows 0% instead of dividing by zero.
    d->totalBytes = size ? size : 1;
}

void FileOperatorDialog::setCurrentSize(quint64 size)
{
    d->bytes = size;
}

void FileOperatorDialog::show()
{
    // Without a main window set, the window is placed against whichever window is active.
    QWidget* main = d->mainWindow ? d->mainWindow.data() : QApplication::activeWindow();
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (main && main != this) {
        const QRect m = main->geometry();
        // Puts the window 50 pixels in from the main window's top right: a main window at x 100,
        // 800 wide, puts a 471-wide window at x 379.
        setGeometry(m.x() + m.width() - width() - 50, m.y() + 50, width(), height());
    }
    setAttribute(Qt::WA_ShowWithoutActivating);
    QWidget::show();
    QCoreApplication::processEvents();
    // The QPointer is null if the focused widget was deleted while events ran.
    if (focused) {
        focused->activateWindow();
        focused->setFocus();
        QCoreApplication::processEvents();
    }
}

void FileOperatorDialog::abortPressed()
{
    aborted = true;
}

void FileOperatorDialog::closeEvent(QCloseEvent* e)
{
    aborted = true;
    e->accept();
}

void FileOperatorDialog::timerEvent(QTimerEvent* e)
{
    // Timers other than the redraw timer go to the base class.
    if (e->timerId() != m_paint.timerId()) {
        FileOperatorDialogBase::timerEvent(e);
        return;
    }
    // Only what is shown: without the memory for the texts the window
    // keeps the last ones until the next tick.
    tryOrGiveUp([&] { updateInfo(); });
}

void FileOperatorDialog::updateInfo()
{
    operationLabel->setText(tr("%1 <b>%2</b> items to <b>%3</b>")
                                .arg(d->opName)
                                .arg(d->items)
                                .arg(d->dest.toHtmlEscaped()));
    // The bar's range is 0..100 and it ignores values outside it, so a count
    // above the total (a file that grew) shows as full instead of stalling.
    const double percent = std::trunc(double(d->bytes) * 100.0 / double(d->totalBytes));
    // For example, 1 of 3 bytes gives 33.33, truncated to 33.
    progressBar->setValue(int(qBound(0.0, percent, 100.0)));
    itemLabel->setText(tr("Item \"<b>%1</b>\"").arg(d->itemName.toHtmlEscaped()));
    statusLabel->setText(
        tr("Processed %1 of %2")
            .arg(Utils::humanReadableSize(d->bytes), Utils::humanReadableSize(d->totalBytes)));
}

} // namespace xqwidgets
