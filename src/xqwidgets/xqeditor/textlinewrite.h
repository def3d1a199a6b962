#ifndef XQWIDGETS_TEXTLINEWRITE_H
#define XQWIDGETS_TEXTLINEWRITE_H

#include "xqwidgets/debuglog.h"
#include "xqwidgets/memoryrule.h"
#include "xqwidgets/xqeditor/textdoc.h"
#include "xqwidgets/xqeditor/textline.h"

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
// text as it was. A writer made on a line number the document does not
// have is the caller's error: reported on the xqwidgets.editor diagnostics,
// it writes nothing (never line 0, which lineOf answers for such a number)
// and reads as an empty line.
class TextLineWrite
{
public:
    TextLineWrite(TextDocument& doc, int line)
        : m_doc(&doc), m_lineNo(line),
          m_line(uint(line) <= uint(doc.lastLine()) ? doc.lineOf(line) : nullptr)
    {
        if (!m_line)
            qCWarning(lcEditor, "TextLineWrite: line %d out of range 0..%d, nothing written", line,
                      doc.lastLine());
    }
    // For a line that belongs to no document (the line's own tests): there
    // is nothing to update.
    static TextLineWrite unowned(TextLine& line) { return TextLineWrite(line); }

    // Never throws: the text changed already, and updateLines gives up
    // (and owes) what it cannot get the memory for rather than throw; were
    // it to throw all the same, the line would keep its old end context
    // until its next change, which is better than a command that changed
    // the text and reports that it did not.
    ~TextLineWrite()
    {
        if (!m_doc || !m_written)
            return;
        tryOrGiveUp([&] { m_doc->updateLine(m_lineNo); });
    }

    TextLineWrite(const TextLineWrite&) = delete;
    TextLineWrite& operator=(const TextLineWrite&) = delete;

    const TextLine& line() const { return m_line ? *m_line : noLine(); }

    void set(const QString& s)
    {
        if (m_line) {
            m_line->set(s);
            m_written = true;
        }
    }
    void replace(uint index, uint len, const QString& s)
    {
        if (m_line) {
            m_line->replace(index, len, s);
            m_written = true;
        }
    }
    // Past the end pads with blanks.
    void insert(qsizetype index, const QString& s)
    {
        if (m_line) {
            m_line->insert(index, s);
            m_written = true;
        }
    }
    void remove(qsizetype index, qsizetype len)
    {
        if (m_line) {
            m_line->remove(index, len);
            m_written = true;
        }
    }
    void append(const QString& s)
    {
        if (m_line) {
            m_line->append(s);
            m_written = true;
        }
    }
    void truncate(qsizetype len)
    {
        if (m_line) {
            m_line->truncate(len);
            m_written = true;
        }
    }
    // Removes trailing whitespace; true when something was removed.
    bool removeSpaces()
    {
        const bool removed = m_line && m_line->removeSpaces();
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
    void prepareSwap(TextLine& other)
    {
        if (m_line)
            m_line->prepareSwap(other);
    }
    void swapText(TextLine& other) noexcept
    {
        if (m_line) {
            m_line->swapText(other);
            m_written = true;
        }
    }

private:
    explicit TextLineWrite(TextLine& line) : m_line(&line) {}
    // What a writer of a line that does not exist reads: nothing.
    static const TextLine& noLine()
    {
        static const TextLine none;
        return none;
    }

    TextDocument* m_doc = nullptr;
    int m_lineNo = -1;
    TextLine* m_line;
    bool m_written = false;
};

} // namespace xqwidgets

#endif
