#include "vexa/editors/openfiles.h"

#include "vexa/editors/editor.h"
#include "vexa/editors/editors.h"
#include "vexa/settings.h"

#include <QFileInfo>

namespace vexa
{

static QString filesKey()
{
    return QStringLiteral("/editors/openedFiles");
}
static QString posesKey()
{
    return QStringLiteral("/editors/openedFilePoses");
}
static QString currentKey()
{
    return QStringLiteral("/editors/openedCurrent");
}

// The recorded cursor of `file` as {line, column}; false when none or damaged.
static bool recordedCursor(const QString& file, int* line, int* column)
{
    const QStringList files = Settings::readList(filesKey());
    const QStringList poses = Settings::readList(posesKey());
    const int i = int(files.indexOf(file));
    if (file.isEmpty() || i < 0 || i >= poses.size())
        return false;
    const QStringList parts = poses.at(i).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return false;
    *line = parts.at(0).toInt();
    *column = parts.at(1).toInt();
    return true;
}

void OpenFiles::loadFiles()
{
    const QStringList files = Settings::readList(filesKey());
    for (const QString& f : files) {
        // A folder is no text to open; an empty entry was an untitled editor.
        const QFileInfo info(f);
        if (!f.isEmpty() && info.exists() && !info.isDir())
            Editors::self()->open(f);
    }
}

void OpenFiles::loadCurrent()
{
    const QString current = Settings::read(currentKey());
    const QFileInfo info(current);
    if (current.isEmpty() || !info.exists() || info.isDir() || !Editors::self()->open(current))
        return;
    // The window shows this editor at its cursor first: what that view
    // needs is done before the window shows, not in its first paint.
    int line = 0, column = 0;
    if (Editor* e = Editors::self()->current(); e && recordedCursor(current, &line, &column))
        e->prepareLine(line);
}

void OpenFiles::loadCursors()
{
    for (Editor* e : Editors::self()->editors()) {
        int line = 0, column = 0;
        // The editor keeps the cursor inside its text.
        if (recordedCursor(e->filename(), &line, &column))
            e->setCursorPosition(line, column);
    }
}

} // namespace vexa
