/*
 * Lists the loaded NPAPI libraries to the engine. For each plug-in element it finds the matching
 * library and the candidate elements, then starts a PluginInstance for them.
 */
#include "PluginFactory.h"

#include "PluginInstance.h"
#include "PluginLibraries.h"

#include <QDebug>

PluginFactory::PluginFactory(QWebPage *page, FrameFilter accepts)
    : PluginFactory(page, PluginLibraries::instance(), std::move(accepts))
{
}

PluginFactory::PluginFactory(QWebPage *page, PluginLibraries &libraries, FrameFilter accepts)
    : QWebPluginFactory(page), m_page(page), m_libraries(libraries), m_accepts(std::move(accepts))
{
}

QList<QWebPluginFactory::Plugin> PluginFactory::plugins() const
{
    QList<Plugin> plugins;
    for (const auto &library : m_libraries.libraries()) {
        Plugin plugin;
        plugin.name = library->name();
        for (const NpLibrary::MimeType &type : library->mimeTypes()) {
            MimeType mime;
            mime.name = type.name;
            mime.description = type.description;
            mime.fileExtensions = type.extensions;
            plugin.mimeTypes.append(mime);
            // The plug-in's description is the first non-empty one among its MIME types.
            if (plugin.description.isEmpty())
                plugin.description = type.description;
        }
        plugins.append(plugin);
    }
    return plugins;
}

QObject *PluginFactory::create(const QString &mimeType, const QUrl &,
                               const QStringList &argumentNames,
                               const QStringList &argumentValues) const
{
    NpLibrary *library = m_libraries.libraryFor(mimeType);
    // m_page is guarded, so a page that is already gone yields no plug-in.
    if (!library || !m_page)
        return nullptr;
    QList<QWebElement> elements =
        PluginElements::carrying(m_page, argumentNames, argumentValues, m_accepts);
    // Empty when no embed or object carries all the arguments in a frame that m_accepts passes.
    if (elements.isEmpty()) {
        qDebug() << "Plug-in refused: its element is not in a page that may hold one:" << mimeType;
        return nullptr;
    }
    // The instance keeps the candidates to find its own element later, and its parent is the
    // page's view.
    auto *instance = new PluginInstance(library, mimeType, argumentNames, argumentValues,
                                        std::move(elements), m_accepts, m_page->view());
    // At once, so that the element's methods exist as soon as the engine has the widget.
    instance->startPlugin();
    return instance;
}
