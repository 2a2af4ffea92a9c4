#pragma once

#include "PluginElements.h"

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
    // Owned by `page`. Instances are made only for elements in frames that `accepts`
    // (every frame when it is empty), and hear from their plug-in only while their frame
    // still passes it.
    explicit PluginFactory(QWebPage *page, FrameFilter accepts = FrameFilter());
    PluginFactory(QWebPage *page, PluginLibraries &libraries, FrameFilter accepts = FrameFilter());

    QList<Plugin> plugins() const override;
    QObject *create(const QString &mimeType, const QUrl &url, const QStringList &argumentNames,
                    const QStringList &argumentValues) const override;

private:
    QPointer<QWebPage> m_page;
    PluginLibraries &m_libraries;
    FrameFilter m_accepts;
};
