#ifndef VEXA_PROJECT_PROJECTFILE_H
#define VEXA_PROJECT_PROJECTFILE_H

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <memory>

namespace xqwidgets
{
class TextFile;
}

namespace vexa
{

// Reading and writing project files, apart from any window.
//
// A project file is XML: a document type declaration, the root element and,
// as the root's first child element, the project element. The reader takes
// the root as the document element, so a leading XML declaration or comment
// is no obstacle, and text or comments ahead of the project element are
// skipped.
//
// An object stands for one project file: it remembers the file as it last
// read or wrote it, so that a change by another program shows before the
// file is written over. Reading and writing go the editors' way: regular
// files only, a save that replaces the file only once everything is written,
// and a file with other names (hard links) rewritten in place so that every
// name sees the new content.
class ProjectFile
{
public:
    ProjectFile();
    ~ProjectFile();
    ProjectFile(const ProjectFile&) = delete;
    ProjectFile& operator=(const ProjectFile&) = delete;

    enum ReadStatus {
        Read,
        // The file could not be opened for reading.
        CannotOpen,
        // Larger than maxSize: not read at all.
        TooLarge,
        // Not well-formed XML, an entity that expands beyond the XML
        // reader's cap, elements nested deeper than maxDepth, or a processing
        // instruction whose target the XML reader takes only where nothing
        // follows it. errorString() gives the reason and its line.
        NotXml,
        // A character XML 1.0 does not allow (a control character other
        // than tab and line ends, U+FFFE, U+FFFF) anywhere in the document,
        // as it is, as a NUL byte outside a UTF-16/32 file, or in the name
        // of an entity reference the XML reader does not know (which in an
        // attribute becomes plain text). XML can hold such a character in
        // no form, not even as a character reference, so a project that
        // held it could never be written so as to load again: it is refused
        // here, the file left as it is for the user to repair (errorString()
        // names the character and its line), rather than opened and saved
        // with the character changed or dropped, which would silently rename
        // what it names.
        BadCharacter,
        // No root element, or a root without a child element.
        WrongContents,
        // Not enough memory to read the file or to build its tree.
        NoMemory
    };
    enum WriteStatus {
        Written,
        CannotCreate,
        CannotWrite,
        // What the document gives would not load again: checkTree() refuses it
        // (a name holding a character XML does not allow, which the XML
        // writer writes as it is), or it is larger than maxSize. Nothing is
        // written.
        Unloadable
    };

    // Deeper documents are refused: every walk over a project is recursive.
    // The depth counts elements from the document element (1) down, and
    // everything that adds nodes to a project keeps within it, so that a
    // project the program built always loads again.
    static constexpr int maxDepth = 256;
    // The version of the format the program writes and fully understands.
    static constexpr int formatVersion = 8;
    // Larger files are refused unread. The document in memory takes about
    // 80 times the file's size, the time to build it grows faster than the
    // size, and the project reopened at every start must not hold the start
    // for long. A project of 100,000 files takes about 5 MiB.
    static constexpr qint64 maxSize = qint64(8) << 20;

    // Reads the file into `doc` and sets `project` to its project element.
    // On failure `doc` and `project` are left as they were; errorString()
    // says why the file could not be opened (CannotOpen), or why it was
    // refused and at which line (NotXml, BadCharacter).
    ReadStatus read(const QString& path, QDomDocument& doc, QDomElement& project);
    // Writes serialize(doc) to `path` when checkTree() would let it be read
    // again and it is no larger than maxSize; on failure the old file is untouched and `error` says
    // why.
    WriteStatus write(const QDomDocument& doc, const QString& path, QString* error);
    // Whether the file at `path`, the one this object last read or wrote,
    // has been changed or replaced by another program since. A file that is
    // gone has not changed.
    bool changedOnDisk(const QString& path) const;
    QString errorString() const;

    // Parses bytes as read() does; for NotXml and BadCharacter `why` gets
    // the reason (the character) and its line.
    static ReadStatus parse(const QByteArray& bytes, QDomDocument& doc, QDomElement& project,
                            QString* why = nullptr);
    // What the reader makes of the bytes before it builds the document:
    // Read when it goes on, else NotXml or BadCharacter with `why` as for
    // parse().
    static ReadStatus check(const QByteArray& bytes, QString* why = nullptr);
    // What check() would refuse in `written`, the tree's serialize(), found
    // in the tree itself, which the writer asks before every write: each
    // name, value and text against the reader's own character check (half a
    // surrogate pair too, which the writer would silently write as '?'),
    // the depth against maxDepth, each processing instruction as it reads
    // back. The bytes are not parsed again: Qt 6.4's XML reader ends the
    // program when its constructor cannot get its memory
    // (xqwidgets/memoryrule.h), and a save must survive that; only an
    // instruction other than the XML declaration, which no project this
    // program makes holds, is tried through the reader. The rest the
    // writer writes so that it parses: it escapes texts and values, and a
    // tree's names, comments and sections come from a file that parsed or
    // from this program. `why` gives the character and its line in
    // `written`, as check() would.
    static ReadStatus checkTree(const QDomDocument& doc, const QByteArray& written,
                                QString* why = nullptr);
    // The first character of `text` that XML does not allow, named as the
    // reader names it ("U+0001"); a null string when there is none. Every
    // way a name or a text comes into a project asks it first.
    static QString forbiddenCharacter(QStringView text);
    // The bytes written for a document: UTF-8, one space of indentation per
    // level. The XML declaration, when the document has one, names UTF-8 in
    // what is written, whatever encoding the file was read in.
    static QByteArray serialize(const QDomDocument& doc);

    // Removes the marks that are not written: the attribute "open" from every
    // element below `project`, and every element below it whose "type" is
    // "temp", with its contents. The project element itself is left as it is.
    // Returns the number of elements removed.
    static int strip(QDomElement project);

    // The "version" attribute as a number: an empty or malformed value gives
    // 0, "inf" and values too large for a double give infinity, "nan" NaN.
    static double version(const QString& text);
    // Whether a file of that version was written by a later program: its
    // integer part exceeds formatVersion (NaN does not, infinity does).
    static bool isNewer(const QString& text);

private:
    std::unique_ptr<xqwidgets::TextFile> file;
    // Why the last read refused the file, when it did.
    QString refusal;
};

} // namespace vexa

#endif
