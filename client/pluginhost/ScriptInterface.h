#pragma once

#include "npapi/NpApi.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>
#include <QVector>

struct QMetaObject;

// The plug-in's scriptable methods and properties as the meta-object of its widget.
//
// The engine gives the page the widget of an embed element as the element's script object,
// and finds a widget's callables through its meta-object. So the names the plug-in's class
// answers for become slots (taking up to maximumArguments QVariant arguments, extra ones
// ignored) and read-only QVariant properties of a meta-object derived from QWidget's. They are
// there as soon as the engine has the widget: a page's load handler can call them.
//
// One interface per set of names, made once and kept for the life of the process (the engine
// keeps what it learns of a meta-object).
class ScriptInterface
{
public:
    static constexpr int maximumArguments = 8;
    // A read-only property of every element with an instance: the instance's serial number,
    // by which the host finds the element's frame. It is the property of local index 0.
    static constexpr const char *identityProperty = "__teloraPluginInstance";

    static const ScriptInterface &forNames(const QStringList &methods,
                                           const QStringList &properties);

    const QMetaObject *metaObject() const { return m_metaObject; }
    // The method and property behind an index relative to QWidget's own (empty for the
    // identity).
    QByteArray methodName(int localIndex) const { return m_methodNames.value(localIndex); }
    int argumentCount(int localIndex) const { return m_argumentCounts.value(localIndex); }
    QByteArray propertyName(int localIndex) const { return m_propertyNames.value(localIndex); }

    // JavaScript values as the engine hands them to a slot, and back. The engine gives null
    // and undefined alike as an invalid variant; both become void. Numbers become doubles.
    static NPVariant toNPVariant(const QVariant &value);
    // Void has no variant (the slot then reports the call unanswered, which the page sees as
    // undefined); null is an invalid variant.
    static bool isVoid(const NPVariant &value)
    {
        return value.type == NPVariantType_Void || value.type == NPVariantType_Object;
    }
    static QVariant toVariant(const NPVariant &value);

private:
    ScriptInterface(const QStringList &methods, const QStringList &properties);

    const QMetaObject *m_metaObject = nullptr;
    QVector<QByteArray> m_methodNames;
    QVector<int> m_argumentCounts;
    QVector<QByteArray> m_propertyNames;
};
