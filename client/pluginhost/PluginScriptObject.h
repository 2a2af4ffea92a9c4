#pragma once

#include <QObject>
#include <QPointer>

class PluginInstance;

// What the page's forwarding script talks to: a named method with its encoded arguments, a
// named property. Kept apart from the instance's widget so that pages reach nothing else.
class PluginScriptObject : public QObject
{
    Q_OBJECT

public:
    explicit PluginScriptObject(PluginInstance *instance);

public slots:
    QString invokeMethod(const QString &name, const QString &encodedArguments);
    QString readProperty(const QString &name);

private:
    QPointer<PluginInstance> m_instance;
};
