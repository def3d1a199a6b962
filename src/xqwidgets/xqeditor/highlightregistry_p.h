#ifndef XQWIDGETS_HIGHLIGHTREGISTRY_P_H
#define XQWIDGETS_HIGHLIGHTREGISTRY_P_H

#include "xqwidgets/xqeditor/textmanager.h"

#include <QDomDocument>
#include <QLatin1String>
#include <QSettings>
#include <QString>

#include <memory>
#include <unordered_map>

// What the definitions' loader and registry (highlightregistry.cpp) give the
// definition objects (highlight.cpp): the definitions' texts by key, their
// serials, and the user's stored colours.
namespace xqwidgets::highlightregistry
{

inline const QLatin1String kSettingsRoot("/xqeditor/hl/");

// The user's stored colours and masks: the host's settings object when it
// gave the manager one, else the default settings of the application.
class HighlightSettings
{
public:
    explicit HighlightSettings(TextEditorManager* manager)
        : m_settings(manager ? manager->globalConfig() : nullptr)
    {
        if (!m_settings) {
            m_own = std::make_unique<QSettings>();
            m_settings = m_own.get();
        }
    }
    QString value(const QString& key, const QString& fallback) const
    {
        return m_settings->value(key, fallback).toString();
    }

private:
    QSettings* m_settings;
    std::unique_ptr<QSettings> m_own;
};

// The texts of the definitions read so far by key, for the life of the
// process: a definition file changed on disk is taken up only once it is
// forgotten. Their texts, not their parsed documents, which would take ten
// times the room: a definition object parses its text once when made.
// Standard maps, here and below (xqwidgets/memoryrule.h): a definition is
// first read when a file of its kind opens.
std::unordered_map<QString, QByteArray>& highlightDict();

// One serial per parsed definition: two definition objects made from the
// same one (two views of a document) run the same rules, so each may go on
// from the states the other saved on a line.
std::unordered_map<QString, quint64>& definitionSerials();

// The text of the definition named `name`: the file in the manager's
// resource directory, else the built-in one, else the default definition.
QByteArray loadDefinition(const QString& name, TextEditorManager* manager);

// A definition's text parsed; a null document when it is not well formed.
QDomDocument parseDocument(const QByteArray& data);

// The default definition ("NoHighlight"), parsed once.
const QDomDocument& fallbackDocument();

} // namespace xqwidgets::highlightregistry

#endif
