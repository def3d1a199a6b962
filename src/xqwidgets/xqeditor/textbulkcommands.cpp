/*
 * Pushes removals and insertions of runs of whole lines onto a document's undo stack, either as
 * one bulk command or, with the switch off, as per-line commands. The bulk commands then set the
 * caret where the last per-line command would leave it.
 */
#include "xqwidgets/xqeditor/textbulkcommands.h"

#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/textline.h"

#include <QStringList>

namespace xqwidgets
{

namespace
{
// Only the push functions read this, so switching it affects commands pushed later, not ones
// already on the stack.
bool useBulk = true;
}

bool bulkLineCommands()
{
    return useBulk;
}

void setBulkLineCommands(bool on)
{
    useBulk = on;
}

// --- CmdRemoveLines ----------------------------------------------------------

CmdRemoveLines::CmdRemoveLines(TextDocument* doc, int line, int count)
    : QtCommand(QString(), true), doc(doc), line(line), count(count)
{
}

void CmdRemoveLines::redo()
{
    // Keeps the removed text in oldText, which undo needs to rebuild the lines.
    doc->m_removeLines(line, count, false, &oldText);
    // Where the last of the single-line removals puts the caret.
    doc->setMacroCursorPosition(line, 0);
}

void CmdRemoveLines::undo()
{
    doc->m_insertLines(line, oldText);
    doc->setMacroCursorPosition(line, 0);
}

bool CmdRemoveLines::mergeMeWith(QtCommand*)
{
    return false;
}

// --- CmdInsertLines ----------------------------------------------------------

CmdInsertLines::CmdInsertLines(TextDocument* doc, int line, const QString& text)
    : QtCommand(QString(), true), doc(doc), line(line), count(0), text(text)
{
}

void CmdInsertLines::redo()
{
    // The count is only known here, and undo relies on a redo having set it.
    count = doc->m_insertLines(line, text);
    // The single-line form ends with inserting the last piece at column 0.
    const int last = line + count - 1;
    doc->setMacroCursorPosition(last, int(doc->lineOf(last)->size()));
}

void CmdInsertLines::undo()
{
    // The single-line form is undone from its last line up.
    doc->m_removeLines(line, count, true);
    doc->setMacroCursorPosition(line, 0);
}

bool CmdInsertLines::mergeMeWith(QtCommand*)
{
    return false;
}

// --- Pushing -------------------------------------------------------------------

void pushRemoveLines(TextDocument* doc, int line, int count)
{
    if (count <= 0)
        return;
    if (useBulk) {
        doc->undoStack()->push(new CmdRemoveLines(doc, line, count));
        return;
    }
    // Removing at the same index each time takes the next line, since the later lines move up.
    for (int k = 0; k < count; ++k)
        doc->removeLine(line);
}

void pushInsertLines(TextDocument* doc, int line, const QString& text)
{
    if (useBulk) {
        doc->undoStack()->push(new CmdInsertLines(doc, line, text));
        return;
    }
    const QStringList pieces = text.split(QLatin1Char('\n'));
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        // Each piece gets a fresh line first, then its text goes in at column 0.
        doc->makeLine(line + int(k));
        doc->cmdInsert(line + int(k), 0, pieces.at(k));
    }
}

} // namespace xqwidgets
