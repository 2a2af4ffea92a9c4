#pragma once

#include <QList>
#include <QPointer>
#include <QWebPage>
#include <QWebPluginFactory>

class PluginInstance;
class PluginLibraries;

// The engine's source of plug-ins for one page: the NPAPI libraries beside the program, each
// embed element of theirs an instance in a native child window.
class PluginFactory : public QWebPluginFactory
{
    Q_OBJECT

public:
    // Owned by `page`.
    explicit PluginFactory(QWebPage *page);
    PluginFactory(QWebPage *page, PluginLibraries &libraries);

    QList<Plugin> plugins() const override;
    QObject *create(const QString &mimeType, const QUrl &url, const QStringList &argumentNames,
                    const QStringList &argumentValues) const override;

private:
    QPointer<QWebPage> m_page;
    PluginLibraries &m_libraries;
};
