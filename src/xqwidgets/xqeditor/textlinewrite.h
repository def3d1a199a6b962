#ifndef XQWIDGETS_TEXTLINEWRITE_H
#define XQWIDGETS_TEXTLINEWRITE_H

#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/textline.h"

#include <exception>
#include <new>

namespace xqwidgets
{

// The only way to change a line's text, for the document's write path: the
// document itself and its undo commands. A writer is made on one line of a
// document and, when it ends, runs the document's updateLine over that line
// if a write went through it (the context pass reruns and the revision
// grows, by which readers of the whole text know it changed): no write goes
// without it. Keep a writer's scope to its writes, since the update comes
// where the scope closes.
//
// A write that cannot get its memory throws std::bad_alloc with the line's
// text as it was. When an exception leaves the writer's scope, the update
// still runs if an earlier write went through (a command puts back what it
// wrote before it lets the exception go, so the text is then as before),
// and a failure of it is dropped: a destructor may not throw while an
// exception is on its way. Otherwise a failure of the update goes on to the
// caller, as it did from a call by hand.
class TextLineWrite
{
public:
    TextLineWrite(TextDocument& doc, int line)
        : m_doc(&doc), m_lineNo(line), m_line(*doc.lineOf(line))
    {
    }
    // For a line that belongs to no document (the line's own tests): there
    // is nothing to update.
    static TextLineWrite unowned(TextLine& line) { return TextLineWrite(line); }

    ~TextLineWrite() noexcept(false)
    {
        if (!m_doc || !m_written)
            return;
        if (std::uncaught_exceptions() == m_exceptions) {
            m_doc->updateLine(m_lineNo);
            return;
        }
        try {
            m_doc->updateLine(m_lineNo);
        } catch (const std::bad_alloc&) {
            // The line keeps its old end context; the exception already on
            // its way reports the failure.
        }
    }

    TextLineWrite(const TextLineWrite&) = delete;
    TextLineWrite& operator=(const TextLineWrite&) = delete;

    const TextLine& line() const { return m_line; }

    void set(const QString& s)
    {
        m_line.set(s);
        m_written = true;
    }
    void replace(uint index, uint len, const QString& s)
    {
        m_line.replace(index, len, s);
        m_written = true;
    }
    // Past the end pads with blanks.
    void insert(qsizetype index, const QString& s)
    {
        m_line.insert(index, s);
        m_written = true;
    }
    void remove(qsizetype index, qsizetype len)
    {
        m_line.remove(index, len);
        m_written = true;
    }
    void append(const QString& s)
    {
        m_line.append(s);
        m_written = true;
    }
    void truncate(qsizetype len)
    {
        m_line.truncate(len);
        m_written = true;
    }
    // Removes trailing whitespace; true when something was removed.
    bool removeSpaces()
    {
        const bool removed = m_line.removeSpaces();
        m_written = m_written || removed;
        return removed;
    }
    // Exchanges the line's text with that of `other`, a line of no document
    // (a command's), each line keeping its folds and marks and dropping what
    // it kept of its text's colours and measures. swapText never allocates
    // once prepareSwap has got what it needs (the record a long line's text
    // moves into; it throws std::bad_alloc, the texts as they were): a change
    // of many lines that keeps each line's other text can then be made, and
    // undone, whole.
    void prepareSwap(TextLine& other) { m_line.prepareSwap(other); }
    void swapText(TextLine& other) noexcept
    {
        m_line.swapText(other);
        m_written = true;
    }

private:
    explicit TextLineWrite(TextLine& line) : m_line(line) {}

    TextDocument* m_doc = nullptr;
    int m_lineNo = -1;
    TextLine& m_line;
    // Exceptions on their way when the writer was made: more at its end
    // means one is leaving its scope.
    const int m_exceptions = std::uncaught_exceptions();
    bool m_written = false;
};

} // namespace xqwidgets

#endif
