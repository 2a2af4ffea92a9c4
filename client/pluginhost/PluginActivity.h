#pragma once

#include "npapi/NpApi.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVector>

class PluginInstance;

// What passes between the pages and their plug-in instances, for parts of the client that
// follow playback (the desktop's media controls): instances coming and going, the scripts a
// plug-in runs in its page (its callbacks, such as "telora.didStartVideo();") and the methods
// called on it (by the page, or by the client itself through PluginInstance::invokeMethod).
// The instances emit these signals; nothing here changes what they do.
class PluginActivity : public QObject
{
    Q_OBJECT

public:
    // The one object of the process; never destroyed while the program runs.
    static PluginActivity *instance();

    // Emits methodInvoked with the arguments as the page's script would see them.
    void reportInvoked(PluginInstance *instance, const QByteArray &name,
                       const QVector<NPVariant> &arguments);

signals:
    // Emitted once the instance holds its embed attributes (argumentNames/argumentValues).
    void instanceCreated(PluginInstance *instance);
    // Emitted while the instance is being destroyed: the pointer only identifies it.
    void instanceEnding(PluginInstance *instance);
    // A script the plug-in runs in the page, before it runs.
    void scriptEvaluated(PluginInstance *instance, const QString &script);
    // A method of the plug-in that has been called and has returned, with its arguments as
    // script values (ScriptInterface::toVariant: numbers as doubles, null as invalid).
    void methodInvoked(PluginInstance *instance, const QByteArray &name,
                       const QVariantList &arguments);

private:
    PluginActivity() = default;
};
