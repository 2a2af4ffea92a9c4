/*
 * Holds the process-wide signal source and converts invoked arguments to script values.
 */
#include "PluginActivity.h"

#include "ScriptInterface.h"

PluginActivity *PluginActivity::instance()
{
    // Never deleted, so connections outlive every instance.
    static auto *activity = new PluginActivity;
    return activity;
}

void PluginActivity::reportInvoked(PluginInstance *instance, const QByteArray &name,
                                   const QVector<NPVariant> &arguments)
{
    QVariantList values;
    for (const NPVariant &argument : arguments)
        values.append(ScriptInterface::toVariant(argument));
    emit methodInvoked(instance, name, values);
}
