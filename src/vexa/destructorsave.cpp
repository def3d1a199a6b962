/*
 * Runs a save from a destructor through tryOrGiveUp and stops there when that call returns true.
 * Otherwise it reports the failed save on the standard error, first through qWarning. If building
 * that message throws std::bad_alloc, the same words are written piece by piece with fputs and
 * fwrite. The helpers in the anonymous namespace serve only this fallback path.
 */
#include "vexa/destructorsave.h"

#include "xqwidgets/memoryrule.h"

#include <cstdio>
#include <new>

namespace vexa
{

namespace
{

void put(const char* text) noexcept
{
    std::fputs(text, stderr);
}

// The name in UTF-8, a character at a time, with no buffer of its own.
void putUtf8(QStringView name) noexcept
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        // A valid high-low surrogate pair becomes one code point and i skips the low half, while a
        // lone surrogate becomes U+FFFD, so the bytes written always form valid UTF-8.
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), name[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = QChar::ReplacementCharacter;
        // A stack array of four bytes holds the largest encoding, so encoding needs no heap.
        unsigned char bytes[4];
        size_t n = 0;
        if (c < 0x80) {
            bytes[n++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            // For example, é (U+00E9) gives C3 A9.
            bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            // For example, U+1F600 gives F0 9F 98 80.
            bytes[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
            bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
        std::fwrite(bytes, 1, n, stderr);
    }
}

} // namespace

void saveInDestructor(const char* who, const char* what, xqwidgets::FunctionRef<void()> save,
                      const QString& name) noexcept
{
    if (xqwidgets::tryOrGiveUp(save))
        return;
    // What the save had taken is free again, unless memory is short even
    // for the line that says so.
    try {
        // A null name picks the short form, but an empty non-null name still takes the long form
        // and ends in a space.
        if (name.isNull())
            qWarning("%s: not enough memory to write %s", who, what);
        else
            qWarning("%s: not enough memory to write %s %s", who, what, qPrintable(name));
    } catch (const std::bad_alloc&) {
        put(who);
        put(": not enough memory to write ");
        put(what);
        // Same null test as above, so both paths print the same text.
        if (!name.isNull()) {
            put(" ");
            putUtf8(name);
        }
        put("\n");
    }
}

} // namespace vexa
