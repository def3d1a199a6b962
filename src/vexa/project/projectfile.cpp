#include "vexa/project/projectfile.h"

#include "xqwidgets/xqeditor/textfile.h"

#include <QDomProcessingInstruction>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <new>
#include <vector>

namespace vexa
{

namespace
{

// A file in UTF-16 or UTF-32, with its byte order mark.
bool isWide(const QByteArray& bytes)
{
    return bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff") ||
           bytes.startsWith(QByteArray("\0\0\xfe\xff", 4));
}

// XML has no NUL character, but the reader lets one through in places, and
// the document it builds would then be written as a file that no longer
// loads. A wide file has NUL bytes of its encoding and is left to the
// reader. The line of the first stray NUL, or 0 for none.
qsizetype strayNulLine(const QByteArray& bytes)
{
    const qsizetype at = isWide(bytes) ? -1 : bytes.indexOf('\0');
    return at < 0 ? 0 : QByteArrayView(bytes).first(at).count('\n') + 1;
}

// Whether a processing instruction loads again as the writer writes it,
// with a space after the target. The reader takes an invalid target (one
// with a control character, say) when "?>" follows it at once, and refuses
// the same target before a space.
bool readsBack(QStringView target, QStringView data)
{
    QXmlStreamReader reader(QStringLiteral("<r><?%1 %2?></r>").arg(target, data));
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// The first character of `s` that XML 1.0 does not allow (a control
// character other than tab, line feed and carriage return, U+FFFE, U+FFFF,
// half a surrogate pair), or -1.
qsizetype forbiddenAt(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xfffe || c == 0xffff ||
            QChar::isSurrogate(c))
            return i;
    }
    return -1;
}

QString describe(char16_t c)
{
    return QStringLiteral("U+%1").arg(QString::number(c, 16).toUpper().rightJustified(4, u'0'));
}

QString atLine(const QString& what, qint64 line)
{
    return QStringLiteral("%1 at line %2").arg(what).arg(line);
}

// The reader stops at a character XML does not allow without naming it
// ("Unexpected ''."): read as UTF-8 (or ASCII, whose control characters
// are the same bytes), its line of the file shows which it was. -1 when the
// line holds none.
int forbiddenOnLine(const QByteArray& bytes, qint64 line)
{
    if (isWide(bytes) || line < 1)
        return -1;
    qsizetype from = 0;
    for (qint64 l = 1; l < line && from >= 0; ++l) {
        from = bytes.indexOf('\n', from);
        if (from >= 0)
            ++from;
    }
    if (from < 0)
        return -1;
    const qsizetype end = bytes.indexOf('\n', from);
    const QString text = QString::fromUtf8(
        QByteArrayView(bytes).sliced(from, (end < 0 ? bytes.size() : end) - from));
    const qsizetype at = forbiddenAt(text);
    return at < 0 ? -1 : text[at].unicode();
}

// Whether the elements nest no deeper than the cap, every processing
// instruction would load again once written, and no text of the document
// holds a character XML does not allow (the reader takes one in the name of
// an entity reference it does not know; in an attribute that name becomes
// text, and the writer would write the character as it is). The XML reader
// also enforces its own cap on entity expansion, so an entity bomb ends here
// too. A refusal is described in `why`, with its line.
ProjectFile::ReadStatus acceptable(const QByteArray& bytes, QString* why)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    auto refuse = [&](ProjectFile::ReadStatus status, const QString& what) {
        if (why)
            *why = atLine(what, reader.lineNumber());
        return status;
    };
    auto allowed = [&](QStringView s) {
        const qsizetype at = forbiddenAt(s);
        if (at >= 0)
            refuse(ProjectFile::BadCharacter, describe(s[at].unicode()));
        return at < 0;
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (!allowed(reader.text()) || !allowed(reader.qualifiedName()))
            return ProjectFile::BadCharacter;
        switch (token) {
        case QXmlStreamReader::StartElement: {
            if (++depth > ProjectFile::maxDepth)
                return refuse(ProjectFile::NotXml,
                              QStringLiteral("elements nested deeper than %1 levels")
                                  .arg(ProjectFile::maxDepth));
            // Read through a const list: a loop over the shared list itself
            // would make it take an unchecked copy (xqwidgets/memoryrule.h).
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute& a : attributes) {
                if (!allowed(a.qualifiedName()) || !allowed(a.value()))
                    return ProjectFile::BadCharacter;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::EntityReference:
            if (!allowed(reader.name()))
                return ProjectFile::BadCharacter;
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (!allowed(reader.processingInstructionTarget()) ||
                !allowed(reader.processingInstructionData()))
                return ProjectFile::BadCharacter;
            if (!readsBack(reader.processingInstructionTarget(),
                           reader.processingInstructionData()))
                return refuse(
                    ProjectFile::NotXml,
                    QStringLiteral("a processing instruction that could not be written back"));
            break;
        case QXmlStreamReader::DTD:
            if (!allowed(reader.dtdName()) || !allowed(reader.dtdPublicId()) ||
                !allowed(reader.dtdSystemId()))
                return ProjectFile::BadCharacter;
            break;
        default:
            break;
        }
    }
    if (!reader.hasError())
        return ProjectFile::Read;
    const int c = forbiddenOnLine(bytes, reader.lineNumber());
    if (c >= 0)
        return refuse(ProjectFile::BadCharacter, describe(char16_t(c)));
    QString reason = reader.errorString();
    if (reason.endsWith(u'.'))
        reason.chop(1);
    return refuse(ProjectFile::NotXml, reason);
}

// The line of `written` where the character `c` first stands, as the writer
// wrote it, or 0 where it cannot be found (half a surrogate pair, which the
// writer writes as '?').
qint64 writtenLine(const QByteArray& written, char16_t c)
{
    if (QChar::isSurrogate(c))
        return 0;
    const qsizetype at = written.indexOf(QString(QChar(c)).toUtf8());
    return at < 0 ? 0 : QByteArrayView(written).first(at).count('\n') + 1;
}

// What the reader would refuse in a tree, looked for in the tree itself
// (see ProjectFile::checkTree).
ProjectFile::ReadStatus refusedInTree(const QDomDocument& doc, const QByteArray& written,
                                      QString* why)
{
    auto allowed = [&](QStringView s) {
        const qsizetype at = forbiddenAt(s);
        if (at >= 0 && why) {
            const char16_t c = s[at].unicode();
            const qint64 line = writtenLine(written, c);
            *why = line > 0 ? atLine(describe(c), line) : describe(c);
        }
        return at < 0;
    };
    // Nodes still to look at, each with the elements above it and itself.
    struct Pending {
        QDomNode node;
        int depth;
    };
    std::vector<Pending> todo;
    todo.push_back({doc, 0});
    while (!todo.empty()) {
        const Pending p = todo.back();
        todo.pop_back();
        int depth = p.depth;
        switch (p.node.nodeType()) {
        case QDomNode::ElementNode: {
            if (++depth > ProjectFile::maxDepth) {
                if (why)
                    *why = QStringLiteral("elements nested deeper than %1 levels")
                               .arg(ProjectFile::maxDepth);
                return ProjectFile::NotXml;
            }
            if (!allowed(p.node.nodeName()))
                return ProjectFile::BadCharacter;
            const QDomNamedNodeMap attributes = p.node.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomNode a = attributes.item(i);
                if (!allowed(a.nodeName()) || !allowed(a.nodeValue()))
                    return ProjectFile::BadCharacter;
            }
            break;
        }
        case QDomNode::ProcessingInstructionNode: {
            const QDomProcessingInstruction pi = p.node.toProcessingInstruction();
            if (!allowed(pi.target()) || !allowed(pi.data()))
                return ProjectFile::BadCharacter;
            // The declaration is written as the document's start, not as an
            // instruction.
            if (pi.target() != QLatin1String("xml") && !readsBack(pi.target(), pi.data())) {
                if (why)
                    *why = QStringLiteral("a processing instruction that could not be written "
                                          "back");
                return ProjectFile::NotXml;
            }
            break;
        }
        case QDomNode::DocumentTypeNode: {
            const QDomDocumentType type = p.node.toDocumentType();
            if (!allowed(type.name()) || !allowed(type.publicId()) || !allowed(type.systemId()) ||
                !allowed(type.internalSubset()))
                return ProjectFile::BadCharacter;
            break;
        }
        default:
            // Texts, sections, comments and entity references.
            if (!allowed(p.node.nodeName()) || !allowed(p.node.nodeValue()))
                return ProjectFile::BadCharacter;
            break;
        }
        // Children in reverse, so that the first in the document is looked
        // at first and named first.
        for (QDomNode c = p.node.lastChild(); !c.isNull(); c = c.previousSibling())
            todo.push_back({c, depth});
    }
    return ProjectFile::Read;
}

int stripChildren(QDomNode node)
{
    int removed = 0;
    QDomNode child = node.firstChild();
    while (!child.isNull()) {
        const QDomNode next = child.nextSibling();
        QDomElement e = child.toElement();
        if (!e.isNull()) {
            e.removeAttribute(QStringLiteral("open"));
            removed += stripChildren(e);
            if (e.attribute(QStringLiteral("type")) == QLatin1String("temp")) {
                node.removeChild(e);
                ++removed;
            }
        }
        child = next;
    }
    return removed;
}

} // namespace

ProjectFile::ProjectFile() : file(std::make_unique<xqwidgets::TextFile>()) {}

ProjectFile::~ProjectFile() = default;

ProjectFile::ReadStatus ProjectFile::read(const QString& path, QDomDocument& doc,
                                          QDomElement& project)
{
    refusal.clear();
    const QFileInfo info(path);
    if (info.isFile() && info.size() > maxSize)
        return TooLarge;
    // The bound holds also for a file that grew since it was looked at.
    QByteArray bytes;
    if (!file->loadBytes(path, &bytes, maxSize))
        return file->outOfMemory() ? NoMemory : CannotOpen;
    try {
        return parse(bytes, doc, project, &refusal);
    } catch (const std::bad_alloc&) {
        // Its tree takes several times the file's size: the project that
        // is open stays.
        return NoMemory;
    }
}

ProjectFile::WriteStatus ProjectFile::write(const QDomDocument& doc, const QString& path,
                                            QString* error)
{
    // The writer writes a character XML does not allow as it is: what the
    // reader would refuse is never written, the file on disk stays.
    const QByteArray bytes = serialize(doc);
    // The reader refuses a file above its bound unread: one written so
    // would not open again either.
    if (bytes.size() > maxSize) {
        if (error)
            *error =
                QStringLiteral("larger than the %1 MiB a project file may be").arg(maxSize >> 20);
        return Unloadable;
    }
    QString why;
    if (const ReadStatus status = checkTree(doc, bytes, &why); status != Read) {
        if (error)
            *error = status == BadCharacter
                         ? QStringLiteral("a character that XML does not allow: %1").arg(why)
                         : why;
        return Unloadable;
    }
    if (file->saveBytes(path, bytes))
        return Written;
    if (error)
        *error = file->errorString();
    // Whether there was no way to write at all (the name is taken by
    // something else than a file, or neither the file nor its folder may be
    // written), or the writing itself failed.
    const QFileInfo info(path);
    const bool writable = (info.isFile() && info.isWritable()) ||
                          (!info.exists() && QFileInfo(info.absolutePath()).isWritable()) ||
                          (info.isFile() && QFileInfo(info.absolutePath()).isWritable());
    return writable ? CannotWrite : CannotCreate;
}

bool ProjectFile::changedOnDisk(const QString& path) const
{
    return file->changedOnDisk(path);
}

QString ProjectFile::errorString() const
{
    return refusal.isEmpty() ? file->errorString() : refusal;
}

ProjectFile::ReadStatus ProjectFile::checkTree(const QDomDocument& doc, const QByteArray& written,
                                               QString* why)
{
    return refusedInTree(doc, written, why);
}

ProjectFile::ReadStatus ProjectFile::check(const QByteArray& bytes, QString* why)
{
    if (const qsizetype line = strayNulLine(bytes)) {
        if (why)
            *why = atLine(describe(0), line);
        return BadCharacter;
    }
    return acceptable(bytes, why);
}

ProjectFile::ReadStatus ProjectFile::parse(const QByteArray& bytes, QDomDocument& doc,
                                           QDomElement& project, QString* why)
{
    if (const ReadStatus status = check(bytes, why); status != Read)
        return status;
    QDomDocument parsed;
    QString reason;
    int line = 0;
    if (!parsed.setContent(bytes, false, &reason, &line)) {
        if (why)
            *why = atLine(reason, line);
        return NotXml;
    }
    const QDomElement p = parsed.documentElement().firstChildElement();
    if (p.isNull())
        return WrongContents;
    doc = parsed;
    project = p;
    return Read;
}

QString ProjectFile::forbiddenCharacter(QStringView text)
{
    const qsizetype at = forbiddenAt(text);
    return at < 0 ? QString() : describe(text[at].unicode());
}

int ProjectFile::strip(QDomElement project)
{
    return project.isNull() ? 0 : stripChildren(project);
}

QByteArray ProjectFile::serialize(const QDomDocument& doc)
{
    // Qt writes the text in UTF-8 under whatever encoding the declaration
    // names: the declaration is made to name UTF-8 for the writing, so that
    // every name reads back as it was.
    QDomProcessingInstruction declaration = doc.firstChild().toProcessingInstruction();
    if (declaration.isNull() || declaration.target() != QLatin1String("xml"))
        return doc.toByteArray(1);
    static const QRegularExpression encoding(
        QStringLiteral("encoding\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
    const QString data = declaration.data();
    QString utf8 = data;
    utf8.replace(encoding, QStringLiteral("encoding='UTF-8'"));
    declaration.setData(utf8);
    const QByteArray bytes = doc.toByteArray(1);
    declaration.setData(data);
    return bytes;
}

double ProjectFile::version(const QString& text)
{
    // The C locale's number syntax whatever the user's locale; a value out of
    // range comes back as infinity with ok false.
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok || std::isinf(v) ? v : 0;
}

bool ProjectFile::isNewer(const QString& text)
{
    return std::trunc(version(text)) > formatVersion;
}

} // namespace vexa
