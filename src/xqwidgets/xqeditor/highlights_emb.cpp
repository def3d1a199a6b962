/*
 * Gives out the built-in definition texts, which are Qt resources compiled into a static library,
 * looking each up by its exact key in a null-ended table.
 */
#include "xqwidgets/xqeditor/highlights_emb.h"

#include <QResource>

#include <cstring>

static void initHighlightResources()
{
    // The resources live in a static library: without this reference the
    // linker would leave them out of the program.
    Q_INIT_RESOURCE(highlights);
}

namespace xqwidgets
{

// The null pointer ends the lookup loop. Unlike the registry's list, this table includes
// "nohighlight".
const char* const embed_keys[] = {"cfm",  "ch",    "cpp",    "db2",         "dtml", "html",
                                  "java", "jsp",   "mysql",  "nohighlight", "perl", "pgsql",
                                  "php",  "plsql", "python", "ruby",        "sql",  "tex",
                                  "xml",  "sbsql", "msssql", nullptr};

QByteArray qembed_findData(const char* name)
{
    if (!name)
        return QByteArray();
    for (const char* const* key = embed_keys; *key; ++key) {
        if (std::strcmp(*key, name) != 0)
            continue;
        // The resources are registered on the first lookup of a known key; an unknown name never
        // triggers it.
        static bool initialised = false;
        if (!initialised) {
            initHighlightResources();
            initialised = true;
        }
        const QResource resource(
            QStringLiteral(":/xqeditor/highlights/%1.xml").arg(QLatin1String(*key)));
        // A key with no matching resource gives an empty array.
        return resource.uncompressedData();
    }
    return QByteArray();
}

} // namespace xqwidgets
