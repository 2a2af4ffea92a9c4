#include "PluginFactory.h"

#include "PluginInstance.h"
#include "PluginLibraries.h"

PluginFactory::PluginFactory(QWebPage *page) : PluginFactory(page, PluginLibraries::instance()) {}

PluginFactory::PluginFactory(QWebPage *page, PluginLibraries &libraries)
    : QWebPluginFactory(page), m_page(page), m_libraries(libraries)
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
    if (!library || !m_page)
        return nullptr;
    auto *instance = new PluginInstance(library, mimeType, argumentNames, argumentValues, m_page,
                                        m_page->view());
    // At once, so that the element's methods exist as soon as the engine has the widget.
    instance->start();
    return instance;
}
