/*
 * Forwards the page's named method calls and property reads to a plug-in instance, and answers
 * with an encoded error once that instance is gone.
 */
#include "PluginScriptObject.h"

#include "NpVariantCodec.h"
#include "PluginInstance.h"

// Parented to the instance, so it is deleted along with it; the guarded pointer turns null if the
// instance goes first.
PluginScriptObject::PluginScriptObject(PluginInstance *instance)
    : QObject(instance), m_instance(instance)
{
}

QString PluginScriptObject::invokeMethod(const QString &name, const QString &encodedArguments)
{
    if (!m_instance)
        return NpVariantCodec::encodeError(QStringLiteral("plug-in is gone"));
    return m_instance->invokeMethod(name.toUtf8(), encodedArguments.toUtf8());
}

QString PluginScriptObject::readProperty(const QString &name)
{
    if (!m_instance)
        return NpVariantCodec::encodeError(QStringLiteral("plug-in is gone"));
    return m_instance->readProperty(name.toUtf8());
}
