/*
 * Keeps a document's TextLine pointers in one vector with a movable gap of empty slots: lines
 * before the gap sit at the front, the gap follows, then the rest. Insertion and removal first
 * move the gap to the index, then fill or widen it, so editing near the same place costs no
 * shifting. When the gap runs out, grow rebuilds the vector around a new gap, and after removals a
 * buffer that is mostly gap is rebuilt smaller.
 */
#include "xqwidgets/xqeditor/textlinearray.h"

#include "xqwidgets/memoryrule.h"
#include "xqwidgets/xqeditor/textline.h"

#include <algorithm>
#include <new>

namespace xqwidgets
{

TextLineArray::~TextLineArray() = default;

// Shifts the lines between i and the gap across it, keeping their order; with no gap there is
// nothing to move, so only the start is set.
void TextLineArray::moveGap(int i)
{
    if (i == m_gapStart || m_gapLen == 0) {
        m_gapStart = i;
        return;
    }
    TextLine** b = m_buf.data();
    if (i < m_gapStart) {
        std::memmove(b + i + m_gapLen, b + i, size_t(m_gapStart - i) * sizeof(TextLine*));
    } else {
        std::memmove(b + m_gapStart, b + m_gapStart + m_gapLen,
                     size_t(i - m_gapStart) * sizeof(TextLine*));
    }
    m_gapStart = i;
}

void TextLineArray::grow(int at, int extra)
{
    const int n = count();
    // For 10 lines and 3 extra: max(16, max(20, 13)) gives 20 slots, a gap of 10 placed at `at`.
    const int capacity = std::max(16, std::max(n * 2, n + extra));
    std::vector<TextLine*> buf(size_t(capacity), nullptr);
    const int newGap = capacity - n;
    for (int k = 0; k < at; ++k)
        buf[k] = this->at(k);
    for (int k = at; k < n; ++k)
        buf[k + newGap] = this->at(k);
    m_buf.swap(buf);
    m_gapStart = at;
    m_gapLen = newGap;
}

void TextLineArray::insert(int i, TextLine* line)
{
    if (m_gapLen == 0)
        grow(i);
    else
        moveGap(i);
    m_buf[m_gapStart++] = line;
    --m_gapLen;
}

TextLine* TextLineArray::remove(int i)
{
    moveGap(i);
    // With the gap at i, line i is the first slot after it.
    TextLine* line = m_buf[m_gapStart + m_gapLen];
    m_buf[m_gapStart + m_gapLen] = nullptr;
    ++m_gapLen;
    // Under autoDelete the caller gets null back and owns nothing.
    if (m_autoDelete) {
        delete line;
        line = nullptr;
    }
    shrinkIfSparse();
    return line;
}

void TextLineArray::shrinkIfSparse()
{
    // Give memory back once the array is mostly gap: a smaller array is
    // got first, and without it the larger one stays.
    if (m_buf.size() > 64 && size_t(count()) * 4 < m_buf.size()) {
        tryOrGiveUp([&] { grow(m_gapStart); });
    }
}

void TextLineArray::insert(int i, TextLine* const* lines, int n)
{
    if (n <= 0)
        return;
    if (m_gapLen < n)
        grow(i, n);
    else
        moveGap(i);
    std::memcpy(m_buf.data() + m_gapStart, lines, size_t(n) * sizeof(TextLine*));
    m_gapStart += n;
    m_gapLen -= n;
}

void TextLineArray::reserve(int more)
{
    if (m_gapLen < more)
        grow(m_gapStart, more);
}

void TextLineArray::remove(int i, int n, TextLine** out)
{
    if (n <= 0)
        return;
    moveGap(i);
    // `out` needs room for n pointers; unlike single removal, these lines are never deleted here.
    TextLine** first = m_buf.data() + m_gapStart + m_gapLen;
    std::copy(first, first + n, out);
    std::fill(first, first + n, nullptr);
    m_gapLen += n;
    shrinkIfSparse();
}

void TextLineArray::clear()
{
    if (m_autoDelete) {
        for (int i = count() - 1; i >= 0; --i)
            delete at(i);
    }
    m_buf.clear();
    m_buf.shrink_to_fit();
    m_gapStart = 0;
    m_gapLen = 0;
}

void TextLineArray::assign(std::vector<TextLine*>&& lines)
{
    clear();
    m_buf = std::move(lines);
    // The vector becomes the lines as they are, with no gap, so the next insert grows it.
    m_gapStart = int(m_buf.size());
    m_gapLen = 0;
}

} // namespace xqwidgets
