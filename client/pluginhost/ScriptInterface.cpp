#include "ScriptInterface.h"

#include "BrowserFunctions.h"

#include <QHash>
#include <QWidget>
#include <private/qmetaobjectbuilder_p.h>

namespace {

QByteArray slotSignature(const QByteArray &name, int arguments)
{
    QByteArray signature = name + '(';
    for (int i = 0; i < arguments; ++i)
        signature += i ? ",QVariant" : "QVariant";
    return signature + ')';
}

} // namespace

const ScriptInterface &ScriptInterface::forNames(const QStringList &methods,
                                                 const QStringList &properties)
{
    static QHash<QString, const ScriptInterface *> made;
    const QString key =
        methods.join(QLatin1Char(',')) + QLatin1Char(';') + properties.join(QLatin1Char(','));
    const ScriptInterface *&interface = made[key];
    if (!interface)
        interface = new ScriptInterface(methods, properties); // kept for the process's life
    return *interface;
}

ScriptInterface::ScriptInterface(const QStringList &methods, const QStringList &properties)
{
    QMetaObjectBuilder builder;
    builder.setClassName("TeloraPluginElement");
    builder.setSuperClass(&QWidget::staticMetaObject);
    for (const QString &method : methods) {
        const QByteArray name = method.toUtf8();
        for (int arguments = 0; arguments <= maximumArguments; ++arguments) {
            QMetaMethodBuilder slot = builder.addSlot(slotSignature(name, arguments));
            slot.setReturnType("QVariant");
            m_methodNames.append(name);
            m_argumentCounts.append(arguments);
        }
    }
    builder.addProperty(identityProperty, "QVariant").setWritable(false);
    m_propertyNames.append(QByteArray());
    for (const QString &property : properties) {
        QMetaPropertyBuilder entry = builder.addProperty(property.toUtf8(), "QVariant");
        entry.setReadable(true);
        entry.setWritable(false);
        m_propertyNames.append(property.toUtf8());
    }
    m_metaObject = builder.toMetaObject();
}

NPVariant ScriptInterface::toNPVariant(const QVariant &value)
{
    NPVariant variant;
    variant.type = NPVariantType_Void;
    variant.value.objectValue = nullptr;
    switch (value.userType()) {
    case QMetaType::Bool:
        variant.type = NPVariantType_Bool;
        variant.value.boolValue = value.toBool();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        variant.type = NPVariantType_Double;
        variant.value.doubleValue = value.toDouble();
        break;
    case QMetaType::QString:
        variant = BrowserFunctions::stringVariant(value.toString().toUtf8());
        break;
    default: // undefined, null, objects, arrays
        break;
    }
    return variant;
}

QVariant ScriptInterface::toVariant(const NPVariant &value)
{
    switch (value.type) {
    case NPVariantType_Bool:
        return QVariant(bool(value.value.boolValue));
    case NPVariantType_Int32:
        return QVariant(double(value.value.intValue));
    case NPVariantType_Double:
        return QVariant(value.value.doubleValue);
    case NPVariantType_String:
        return QVariant(QString::fromUtf8(value.value.stringValue.UTF8Characters,
                                          int(value.value.stringValue.UTF8Length)));
    default: // null
        return QVariant();
    }
}
