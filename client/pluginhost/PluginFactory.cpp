#include "PluginFactory.h"

#include "PluginInstance.h"
#include "PluginLibraries.h"

#include <QTimer>
#include <QWebFrame>

#include <algorithm>

namespace {

void collectFrames(QWebFrame *frame, QList<QWebFrame *> *frames)
{
    frames->append(frame);
    for (QWebFrame *child : frame->childFrames())
        collectFrames(child, frames);
}

bool sameAttributes(const QWebElement &element, const QStringList &names, const QStringList &values)
{
    for (int i = 0; i < names.size(); ++i) {
        if (element.attribute(names.at(i)) != values.value(i))
            return false;
    }
    return true;
}

} // namespace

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
    auto *instance =
        new PluginInstance(library, mimeType, argumentNames, argumentValues, m_page->view());
    // Scripts must not touch the element while the engine builds its widget (a script that
    // reads the element asks the engine for that very widget again): the instance starts
    // once the engine has taken it.
    QPointer<QWebPage> page = m_page;
    QTimer::singleShot(0, instance, [this, instance, page] {
        if (!page)
            return;
        instance->setElement(unclaimedElement(instance));
        instance->start();
    });
    return instance;
}

// The engine names the element only by its attributes: the first one in document order of
// that type and with these attributes that has no instance yet.
QWebElement PluginFactory::unclaimedElement(PluginInstance *instance) const
{
    QList<QWebFrame *> frames;
    collectFrames(m_page->mainFrame(), &frames);
    for (QWebFrame *frame : frames) {
        for (const QWebElement &element : frame->findAllElements(QStringLiteral("embed, object"))) {
            if (element.attribute(QStringLiteral("type"))
                        .compare(instance->mimeType(), Qt::CaseInsensitive) != 0 ||
                !sameAttributes(element, instance->argumentNames(), instance->argumentValues()) ||
                isClaimed(element))
                continue;
            m_claims.append({element, instance});
            return element;
        }
    }
    return QWebElement();
}

bool PluginFactory::isClaimed(const QWebElement &element) const
{
    m_claims.erase(std::remove_if(m_claims.begin(), m_claims.end(),
                                  [](const Claim &claim) { return !claim.instance; }),
                   m_claims.end());
    return std::any_of(m_claims.cbegin(), m_claims.cend(),
                       [&element](const Claim &claim) { return claim.element == element; });
}
