#include "xqwidgets/xqeditor/textcommands.h"

#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/textfolding.h"
#include "xqwidgets/xqeditor/textline.h"
#include "xqwidgets/xqeditor/textlinewrite.h"

#include <new>

namespace xqwidgets
{

// Copies a line's text into storage of its own: a command outlives the line
// and must not keep the document's load buffer alive.
static QString ownCopy(QStringView s)
{
    return s.toString();
}

// --- CmdInsert ---------------------------------------------------------------

CmdInsert::CmdInsert(TextDocument* doc, int line, int column, const QString& text)
    : QtCommand(QString(), true), doc(doc), line(line), column(column), text(text)
{
    setCanMerge(true);
    setDescription(TextDocument::shortDescription(QStringLiteral("insert ") + text));
}

void CmdInsert::redo()
{
    if (!text.isEmpty()) {
        // Past the line's end, blanks first, in the same one change.
        TextLineWrite(*doc, line).insert(column, text);
        doc->folding()->ensureLineVisible(line);
    }
    doc->setMacroCursorPosition(line, column + int(text.size()));
}

void CmdInsert::undo()
{
    if (!text.isEmpty()) {
        TextLineWrite(*doc, line).remove(column, text.size());
        doc->folding()->ensureLineVisible(line);
    }
    doc->setMacroCursorPosition(line, column);
}

bool CmdInsert::mergeMeWith(QtCommand* other)
{
    auto* o = qobject_cast<CmdInsert*>(other);
    if (!o || o->line != line || o->column != column + text.size())
        return false;
    if (!text.isEmpty() && !o->text.isEmpty() && text.back().isLetterOrNumber() &&
        !o->text.front().isLetterOrNumber())
        return false;
    // Both made before either is taken: a merge that cannot get its memory
    // leaves this command as it was.
    QString merged = text + o->text;
    QString description = TextDocument::shortDescription(QStringLiteral("insert ") + merged);
    text = std::move(merged);
    setDescription(description);
    return true;
}

// --- CmdRemove ---------------------------------------------------------------

CmdRemove::CmdRemove(TextDocument* doc, int line, int column, int length)
    : QtCommand(QString(), true), doc(doc), line(line), column(column), length(length)
{
    setCanMerge(true);
}

void CmdRemove::redo()
{
    {
        TextLineWrite w(*doc, line);
        const int n = int(w.line().size()) - column;
        const int removing = qMin(length, n);
        // What undo and the description need, got before the text changes.
        QString removed = removing < 1
                              ? QString()
                              : ownCopy(TextLine::Chars(w.line()).view().mid(column, removing));
        QString description = TextDocument::shortDescription(QStringLiteral("remove ") + removed);
        if (removing >= 1)
            w.remove(column, removing);
        length = removing;
        oldText = std::move(removed);
        setDescription(description);
        doc->setMacroCursorPosition(line, column);
    }
    doc->folding()->ensureLineVisible(line);
}

void CmdRemove::undo()
{
    {
        TextLineWrite w(*doc, line);
        if (!oldText.isEmpty())
            w.insert(column, oldText);
        doc->setMacroCursorPosition(line, column + int(oldText.size()));
    }
    doc->folding()->ensureLineVisible(line);
}

bool CmdRemove::mergeMeWith(QtCommand*)
{
    return false;
}

// --- CmdMakeLine -------------------------------------------------------------

CmdMakeLine::CmdMakeLine(TextDocument* doc, int line)
    : QtCommand(QString(), true), doc(doc), line(line)
{
}

void CmdMakeLine::redo()
{
    doc->m_insertLine(line);
    doc->setMacroCursorPosition(line, 0);
}

void CmdMakeLine::undo()
{
    doc->m_removeLine(line);
    doc->setMacroCursorPosition(line, 0);
}

bool CmdMakeLine::mergeMeWith(QtCommand*)
{
    return false;
}

// --- CmdRemoveLine -----------------------------------------------------------

CmdRemoveLine::CmdRemoveLine(TextDocument* doc, int line)
    : QtCommand(QString(), true), doc(doc), line(line)
{
}

void CmdRemoveLine::redo()
{
    QString removed = ownCopy(TextLine::Chars(*doc->lineOf(line)));
    doc->m_removeLine(line);
    oldText = std::move(removed);
    doc->setMacroCursorPosition(line, 0);
}

void CmdRemoveLine::undo()
{
    // The line is made with its text before it is placed.
    doc->m_insertLine(line, new TextLine(oldText));
    doc->setMacroCursorPosition(line, 0);
}

bool CmdRemoveLine::mergeMeWith(QtCommand*)
{
    return false;
}

} // namespace xqwidgets
