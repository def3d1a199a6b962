/*
 * Supplies the Editor base class's default behaviour. Most queries return fixed neutral answers,
 * and line count, length and the text hold are derived from text(). Breakpoint lines live in the
 * Private list and are shown as line icons, so every change to the list also sets or clears the
 * icon for that line.
 */
#include "vexa/editors/editor.h"

#include "vexa/utils.h"

#include <QCloseEvent>

namespace vexa
{

class Editor::Private
{
public:
    QPixmap breakpointPixmap;
    QList<int> breakpoints;
};

Editor::Editor(QWidget* parent, const char* name) : QWidget(parent), d(new Private)
{
    // A null name leaves objectName untouched.
    if (name)
        setObjectName(QLatin1String(name));
    d->breakpointPixmap = Utils::icon(QStringLiteral("16x16_Breakpoint"));
}

Editor::~Editor()
{
    delete d;
}

bool Editor::hasFileName()
{
    return !filename().isEmpty();
}

bool Editor::isReadOnly()
{
    return false;
}

bool Editor::changedOnDisk()
{
    return false;
}

QString Editor::errorString()
{
    return QString();
}

qint64 Editor::changeCount()
{
    return -1;
}

void Editor::prepareLine(int) {}

int Editor::lineCount()
{
    // Newlines plus one, so empty text counts as 1 line and "a\nb\n" as 3.
    return int(text().count(QLatin1Char('\n'))) + 1;
}

qint64 Editor::textLength()
{
    return text().size();
}

namespace
{

// What an editor without shared lines holds: a copy of its text.
class CopiedText : public Editor::TextHold
{
public:
    explicit CopiedText(QString text) : m_text(std::move(text)) {}
    // The copy is complete from construction, so holdMore reports Held at once and joined ignores
    // the cancel flag.
    Step holdMore(const xqwidgets::SliceBudget&) override { return Held; }
    std::optional<QString> joined(const std::atomic<bool>&) const override { return m_text; }

private:
    QString m_text;
};

} // namespace

std::unique_ptr<Editor::TextHold> Editor::holdText()
{
    return std::make_unique<CopiedText>(text());
}

void Editor::beginUndoGroup() {}

void Editor::endUndoGroup() {}

// Without selection support, both ends are set to the cursor and false means there is no
// selection.
bool Editor::selectionRange(int* line1, int* col1, int* line2, int* col2)
{
    *line1 = *line2 = cursorLine();
    *col1 = *col2 = cursorColumn();
    return false;
}

void Editor::setSelection(int, int, int, int) {}

void Editor::showLine(int line)
{
    setCursorPosition(line, 0);
    activateWindow();
    setFocus();
}

void Editor::switchBreakpoint()
{
    const int l = cursorLine();
    // Both adding paths check contains first, so a line appears at most once in the list.
    if (d->breakpoints.contains(l)) {
        d->breakpoints.removeAll(l);
        clearLineIcon(l);
    } else {
        d->breakpoints.append(l);
        // The pixmap is passed by address and lives in d for the editor's lifetime.
        setLineIcon(l, &d->breakpointPixmap);
    }
}

void Editor::addBreakpoint(int line)
{
    if (d->breakpoints.contains(line))
        return;
    d->breakpoints.append(line);
    setLineIcon(line, &d->breakpointPixmap);
}

void Editor::clearBreakpoints()
{
    // Icons are cleared before the list is emptied, because the loop needs the line numbers.
    for (int l : std::as_const(d->breakpoints))
        clearLineIcon(l);
    d->breakpoints.clear();
}

QList<int> Editor::breakpoints() const
{
    return d->breakpoints;
}

void Editor::closeEvent(QCloseEvent* e)
{
    // The widget never closes itself: unsaved changes are the manager's question.
    e->ignore();
    // closing() hands the decision to whoever listens, since the event itself is always ignored.
    Q_EMIT closing();
}

} // namespace vexa
