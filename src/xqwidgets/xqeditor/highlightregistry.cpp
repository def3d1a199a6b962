/*
 * Finds the highlighting definition for a file name or a display name, reading each definition's
 * text from the manager's resource directory, from the built-in resources, or from the default
 * text held here. The first call to highlights() builds one process-wide registry of entries, each
 * holding a display name, a path and masks, and every later call returns that same registry.
 * Entries are ordered by a classic string-dictionary hash of their display names, and that order
 * decides which entry matches a file first. Masks are split on ';' or spaces and each pattern is
 * matched with `*`, `?` and bracket classes. The text and serial maps are function-local statics
 * that forgetHighlightDefinition clears per key.
 */
#include "xqwidgets/xqeditor/highlight.h"

#include "xqwidgets/xqeditor/highlight_p.h"
#include "xqwidgets/xqeditor/highlightregistry_p.h"
#include "xqwidgets/xqeditor/highlights_emb.h"
#include "xqwidgets/xqeditor/textmanager.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace xqwidgets
{

// The default definition has one Text item, and its break and content rules each run until the `$`
// regexp, so a line it colours stays plain text.
const QString no_highlight_xml =
    QStringLiteral("<!DOCTYPE Highlight>\n"
                   "<Highlight wildcards=\"\" name=\"NoHighlight\">\n"
                   " <Items>\n"
                   "  <Text color=\"#000000\"/>\n"
                   " </Items>\n"
                   " <Break>\n"
                   "  <normal>\n"
                   "   <citem item=\"\" regexp=\"$\" mode=\"until\"/>\n"
                   "  </normal>\n"
                   " </Break>\n"
                   " <Contents>\n"
                   "  <normal>\n"
                   "   <citem item=\"Text\" regexp=\"$\" mode=\"until\"/>\n"
                   "  </normal>\n"
                   " </Contents>\n"
                   "</Highlight>");

namespace highlightregistry
{

QDomDocument parseDocument(const QByteArray& data)
{
    QDomDocument doc;
    // On a parse failure a fresh document is returned, so callers test isNull() rather than
    // getting a half-filled tree.
    if (!doc.setContent(data))
        return QDomDocument();
    return doc;
}

const QDomDocument& fallbackDocument()
{
    // A function-local static, so it is parsed on the first call only.
    static const QDomDocument doc = parseDocument(no_highlight_xml.toUtf8());
    return doc;
}

std::unordered_map<QString, quint64>& definitionSerials()
{
    static std::unordered_map<QString, quint64> serials;
    return serials;
}

std::unordered_map<QString, QByteArray>& highlightDict()
{
    static std::unordered_map<QString, QByteArray> dict;
    return dict;
}

QByteArray loadDefinition(const QString& name, TextEditorManager* manager)
{
    // Without a manager there is no directory, so only an absolute name can reach a file.
    const QString dir = manager ? manager->resourcesDir() : QString();
    // Without a resource directory no file is read: a relative name would
    // otherwise resolve against whatever the current directory is.
    if (!name.isEmpty() && (QDir::isAbsolutePath(name) || !dir.isEmpty())) {
        const QString path = findHighlightPath(name, dir);
        QFile file(path);
        // A path naming a directory, or a file that won't open, falls through to the built-in text
        // of the same name.
        if (!QFileInfo(path).isDir() && file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    const QByteArray data = qembed_findData(name.toUtf8().constData());
    if (!data.isEmpty())
        return data;
    // A name that matches neither a file nor a built-in key gets the default text.
    return no_highlight_xml.toUtf8();
}
} // namespace highlightregistry

using namespace highlightregistry;

namespace
{

// Qt's classic string dictionary: 17 buckets, hashed on the low byte of each
// character. The registry keeps its iteration order (see HighlightDict).
int classicBucket(const QString& key)
{
    // The hash shifts in each character's low byte and folds the top nibble down. For example,
    // "ab" gives 97, then 97*16+98 = 1650, and 1650 % 17 = 1, which is bucket 1.
    uint h = 0;
    for (const QChar c : key) {
        h = (h << 4) + c.cell();
        const uint g = h & 0xf0000000;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    return int(h % 17);
}

// These built-ins are offered unless the directory holds a file of the same name. "nohighlight" is
// not listed here because highlights() appends it itself.
const char* const kBuiltinKeys[] = {"cfm",   "ch",    "cpp",    "dtml",  "html",   "java", "jsp",
                                    "perl",  "php",   "python", "ruby",  "tex",    "xml",  "db2",
                                    "mysql", "pgsql", "plsql",  "sbsql", "msssql", "sql"};

HighlightDict* g_registry = nullptr;

} // namespace

// A key that is in neither map is ignored.
void forgetHighlightDefinition(const QString& key)
{
    highlightDict().erase(key);
    definitionSerials().erase(key);
}

// ---- registry

HighlightDict::~HighlightDict()
{
    // The registry owns its entries.
    qDeleteAll(m_entries);
}

// Among entries sharing a name, the one with the highest serial wins, and serials count
// insertions. The result is null when no entry has that name.
HighlightData* HighlightDict::find(const QString& name) const
{
    HighlightData* found = nullptr;
    int newest = -1;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i)->name == name && m_serials.at(i) > newest) {
            found = m_entries.at(i);
            newest = m_serials.at(i);
        }
    }
    return found;
}

void HighlightDict::insert(HighlightData* data)
{
    // Matching order is that of Qt's classic string dictionary, bucket by
    // bucket with the newest entry first in its bucket. Several definitions
    // share masks (seven share "*.sql"); this order, fixed by the display
    // names alone, decides between them, so ".sql" files get "PG/SQL".
    const int bucket = classicBucket(data->name);
    // The scan stops at the first entry in an equal or later bucket, so the new entry lands ahead
    // of the others in its bucket. The serial goes in at the same index so that m_serials stays
    // parallel to m_entries.
    int at = 0;
    while (at < m_entries.size() && classicBucket(m_entries.at(at)->name) < bucket)
        ++at;
    m_entries.insert(at, data);
    m_serials.insert(at, m_inserted++);
}

namespace
{

// The name and masks a definition's root element gives, both empty for a
// text that is not well formed. Read without building the document, which
// would cost the registry a parse of every definition at first use.
struct Head {
    QString name;
    QString wildcards;
};

Head readHead(const QByteArray& data)
{
    Head head;
    QXmlStreamReader xml(data);
    bool root = true;
    // The reader runs to the end rather than stopping after the root element, so a fault anywhere
    // in the text shows in hasError() and the whole head is dropped.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && root) {
            root = false;
            head.name = xml.attributes().value(QLatin1String("name")).toString();
            head.wildcards = xml.attributes().value(QLatin1String("wildcards")).toString();
        }
    }
    return xml.hasError() ? Head() : head;
}

} // namespace

HighlightDict* TextHighlightManager::highlights(TextEditorManager* manager)
{
    // The registry is built on the first call and returned as it stands afterwards, whatever
    // manager a later call passes.
    if (g_registry)
        return g_registry;
    g_registry = new HighlightDict;

    const QString dir = manager ? manager->resourcesDir() : QString();
    QStringList entries;
    if (!dir.isEmpty() && QFileInfo(dir).isDir()) {
        entries = QDir(dir, QString(), QDir::Name | QDir::IgnoreCase, QDir::Files)
                      .entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    }
    // A '+' prefix marks a built-in key. Built-ins follow the directory's files, so when display
    // names clash they are inserted later and find() returns them.
    for (const char* key : kBuiltinKeys) {
        const QString name = QLatin1String(key);
        if (!entries.contains(name))
            entries.append(QLatin1Char('+') + name);
    }
    entries.append(QStringLiteral("+nohighlight"));

    const HighlightSettings settings(manager);
    while (!entries.isEmpty()) {
        const QString entry = entries.takeFirst();
        // This drops any later copies of the same entry, so each entry is read once.
        entries.removeAll(entry);
        QString path = entry;
        Head head;
        if (entry.startsWith(QLatin1Char('+'))) {
            // A built-in entry keeps its bare key as its path, while a file entry keeps its name
            // relative to the directory.
            path = entry.mid(1);
            head = readHead(qembed_findData(path.toUtf8().constData()));
        } else {
            QFile file(findHighlightPath(entry, dir));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            head = readHead(file.readAll());
            if (head.name == QLatin1String("NoHighlight"))
                continue; // a file cannot replace the default definition
        }
        // Texts that are not well formed, and roots without a name, are skipped.
        if (head.name.isEmpty())
            continue;
        auto* data = new HighlightData;
        data->name = head.name;
        data->path = path;
        // A mask the user stored overrides the definition's own wildcards. For a definition named
        // "X", the key is "/xqeditor/hl/X wildcards".
        data->mask =
            settings.value(kSettingsRoot + head.name + QLatin1String(" wildcards"), head.wildcards);
        g_registry->insert(data);
    }
    return g_registry;
}

namespace
{

// The entry whose masks match `fileName` first, else "NoHighlight" (null
// when the registry has neither).
const HighlightData* entryForFileName(TextEditorManager* manager, const QString& fileName)
{
    const HighlightDict* dict = TextHighlightManager::highlights(manager);
    for (const HighlightData* data : dict->entries()) {
        if (TextHighlightManager::matchMask(data->mask, fileName))
            return data;
    }
    return dict->find(QStringLiteral("NoHighlight"));
}

} // namespace

TextHighlight* TextHighlightManager::findHighlight(TextEditorManager* manager,
                                                   const QString& fileName)
{
    const HighlightData* data = entryForFileName(manager, fileName);
    // With neither a match nor a NoHighlight entry, the built-in key "nohighlight" is used.
    return new TextHighlight(data ? data->path : QStringLiteral("nohighlight"), manager);
}

QString TextHighlightManager::findHighlightName(TextEditorManager* manager, const QString& fileName)
{
    const HighlightData* data = entryForFileName(manager, fileName);
    if (!data) {
        // Only when the registry has no fallback entry is a definition object made to ask its
        // name; the unique_ptr deletes it.
        const std::unique_ptr<TextHighlight> hl(findHighlight(manager, fileName));
        return hl->name();
    }
    return data->name;
}

TextHighlight* TextHighlightManager::highlight(TextEditorManager* manager, const QString& name)
{
    const HighlightDict* dict = highlights(manager);
    // An empty name is never looked up and goes straight to NoHighlight.
    const HighlightData* data = name.isEmpty() ? nullptr : dict->find(name);
    if (!data)
        data = dict->find(QStringLiteral("NoHighlight"));
    return new TextHighlight(data ? data->path : QStringLiteral("nohighlight"), manager);
}

QStringList TextHighlightManager::highlightNames(TextEditorManager* manager)
{
    QStringList names;
    for (const HighlightData* data : highlights(manager)->entries()) {
        // Several entries can share a display name, so duplicates are dropped before the
        // case-sensitive sort.
        if (!names.contains(data->name))
            names.append(data->name);
    }
    names.sort();
    return names;
}

QStringList TextHighlightManager::splitMask(const QString& mask)
{
    QChar separator;
    // ';' takes precedence over spaces. For example, "*.c; *.h" splits on ';' into "*.c" and "
    // *.h", which is trimmed. Empty pieces are dropped, so an empty mask matches nothing.
    if (mask.contains(QLatin1Char(';')))
        separator = QLatin1Char(';');
    else if (mask.contains(QLatin1Char(' ')))
        separator = QLatin1Char(' ');
    QStringList patterns;
    // Appended, not listed in braces (xqwidgets/memoryrule.h).
    QStringList pieces;
    if (separator.isNull())
        pieces.append(mask);
    else
        pieces = mask.split(separator);
    for (const QString& piece : pieces) {
        const QString p = piece.trimmed();
        if (!p.isEmpty())
            patterns.append(p);
    }
    return patterns;
}

bool TextHighlightManager::matchMask(const QString& mask, const QString& fileName)
{
    const QStringList patterns = splitMask(mask);
    for (const QString& p : patterns) {
        if (matchWildcard(p, fileName))
            return true;
    }
    return false;
}

namespace
{

// Matches the pattern element at `p` against `c` and moves `p` past it.
bool elementMatches(QStringView pattern, qsizetype& p, QChar c)
{
    // '?' matches any character.
    const QChar e = pattern.at(p);
    if (e == u'?') {
        ++p;
        return true;
    }
    if (e == u'[') {
        qsizetype i = p + 1;
        const bool negated = i < pattern.size() && (pattern.at(i) == u'!' || pattern.at(i) == u'^');
        if (negated)
            ++i;
        // A ']' just after the opening bracket, or just after the negation mark, is a member of
        // the class rather than its close.
        qsizetype close = i < pattern.size() && pattern.at(i) == u']' ? i + 1 : i;
        while (close < pattern.size() && pattern.at(close) != u']')
            ++close;
        if (close < pattern.size()) {
            bool in = false;
            for (qsizetype k = i; k < close; ++k) {
                // A range needs its end character before the closing ']', so "[a-]" holds 'a' and
                // '-'. With "[!a-c]", 'b' falls in the range and the negation makes the result
                // false.
                if (k + 2 < close && pattern.at(k + 1) == u'-') {
                    in = in || (c >= pattern.at(k) && c <= pattern.at(k + 2));
                    k += 2;
                } else {
                    in = in || c == pattern.at(k);
                }
            }
            p = close + 1;
            return in != negated;
        }
        // An unclosed bracket is an ordinary character.
    }
    // Any other character, or a '[' that is never closed, must equal `c` exactly, so the match is
    // case-sensitive.
    ++p;
    return e == c;
}

} // namespace

bool TextHighlightManager::matchWildcard(QStringView pattern, QStringView name)
{
    qsizetype p = 0;
    qsizetype s = 0;
    // Only the latest star is remembered. On a mismatch, matching restarts just after that star
    // with one more name character given to it. For example, "*.cpp" against "a.cpp" fails '.'
    // against 'a', retries from s=1 and then matches.
    qsizetype starP = -1;
    qsizetype starS = 0;
    while (s < name.size()) {
        if (p < pattern.size() && pattern.at(p) == u'*') {
            starP = ++p;
            starS = s;
            continue;
        }
        qsizetype next = p;
        if (p < pattern.size() && elementMatches(pattern, next, name.at(s))) {
            p = next;
            ++s;
            continue;
        }
        if (starP < 0)
            return false;
        p = starP;
        s = ++starS;
    }
    // Stars left at the pattern's end match the empty rest. The whole name must be used up, so an
    // empty name matches only an empty or all-star pattern.
    while (p < pattern.size() && pattern.at(p) == u'*')
        ++p;
    return p == pattern.size();
}

QString findHighlightPath(const QString& name, const QString& dir)
{
    if (QDir::isAbsolutePath(name))
        return name;
    // This avoids a doubled slash. An empty directory would give "/name", which is why callers
    // join only when they have a directory.
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

} // namespace xqwidgets
