#pragma once

#include "npapi/NpApi.h"

#include <QPointer>
#include <QStringList>
#include <QWebElement>
#include <QWebFrame>
#include <QWidget>

#include <memory>

class NpLibrary;

// One plug-in instance for one embed element: the native child window the plug-in draws into,
// the instance handle, and the element's script functions that reach the plug-in's scriptable
// object. Deleting the widget (the engine does when the element or its page goes) destroys
// the instance.
//
// The engine shows the widget's meta-object to the page on the element; it has no slots of its
// own (PluginScriptObject is the page's way in) and refuses every script call into it.
class PluginInstance : public QWidget
{
public:
    PluginInstance(NpLibrary *library, const QString &mimeType, const QStringList &argumentNames,
                   const QStringList &argumentValues, QWidget *parent = nullptr);
    ~PluginInstance() override;

    QString mimeType() const { return QString::fromLatin1(m_mimeType); }
    QStringList argumentNames() const { return m_names; }
    QStringList argumentValues() const { return m_values; }
    // The element whose script functions reach the plug-in, and whose frame runs its scripts.
    void setElement(const QWebElement &element);

    // NPP_New in embed mode; false when the library or the plug-in refuses.
    bool start();
    bool isLive() const { return m_funcs != nullptr; }
    NPP npp() const { return m_npp.get(); }

    static PluginInstance *fromNpp(NPP npp);

    // Called back by the browser functions.
    NPError browserValue(NPNVariable variable, void *value);
    bool evaluate(const QString &script, NPVariant *result);
    void objectCreated(NPObject *object);

    // Called by the page through the forwarding script.
    QString invokeMethod(const QByteArray &name, const QByteArray &encodedArguments);
    QString readProperty(const QByteArray &name);

    QStringList methodNames() const { return m_methods; }
    QStringList propertyNames() const { return m_properties; }

    int qt_metacall(QMetaObject::Call call, int id, void **arguments) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void sendWindow();
    NPObject *scriptableObject();
    void readNamesOf(NPObject *object);
    void bindElement();

    NpLibrary *m_library = nullptr;
    const NPPluginFuncs *m_funcs = nullptr;
    std::unique_ptr<NPP_t> m_npp;
    QByteArray m_mimeType;
    QStringList m_names;
    QStringList m_values;
    QList<QByteArray> m_argumentNames;
    QList<QByteArray> m_argumentValues;
    QWebElement m_element;
    QPointer<QWebFrame> m_frame;
    NPObject *m_scriptable = nullptr;
    QStringList m_methods;
    QStringList m_properties;
    QString m_hostName;
    bool m_bound = false;
    bool m_starting = false;
    int m_callDepth = 0;
    NPWindow m_window = {};
};
