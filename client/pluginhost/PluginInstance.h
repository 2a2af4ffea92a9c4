#pragma once

#include "PluginElements.h"
#include "ScriptInterface.h"
#include "npapi/NpApi.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWebFrame>
#include <QWebPage>
#include <QWidget>

#include <memory>

class NpLibrary;

// One plug-in instance for one embed element: the native child window the plug-in draws into,
// the instance handle, and the element's script object. Deleting the widget (the engine does
// when the element or its page goes) destroys the instance.
//
// The instance knows its element among the candidates the factory found: the one whose
// script object answers with this instance's serial number. Its scripts run in that element's
// frame, and the page's calls reach the plug-in, only while that frame passes the factory's
// filter; frames are looked up afresh for every use, never kept across a script.
//
// The engine shows the widget's meta-object to the page on the element: the plug-in's scriptable
// methods and property (ScriptInterface), which exist from the moment the engine has the widget;
// what the widget inherits stays refused to scripts.
class PluginInstance : public ScriptInterface
{
public:
    PluginInstance(NpLibrary *library, const QString &mimeType, const QStringList &argumentNames,
                   const QStringList &argumentValues, QList<QWebElement> candidates,
                   FrameFilter accepts, QWidget *parent = nullptr);
    ~PluginInstance() override;

    QStringList argumentNames() const { return m_names; }
    QStringList argumentValues() const { return m_values; }

    // NPP_New in embed mode; false when the library or the plug-in refuses. Runs while the
    // engine builds the widget: scripts the plug-in evaluates meanwhile run once it is done.
    bool startPlugin();
    bool isLive() const { return m_funcs != nullptr; }
    NPP npp() const { return m_npp.get(); }

    static PluginInstance *fromNpp(NPP npp);

    // Called back by the browser functions.
    NPError browserValue(NPNVariable variable, void *value);
    bool evaluate(const QString &script, NPVariant *result);

    // Calls a method of the plug-in's scriptable object as the page would; `ok` is false when
    // the plug-in is not running, has no such method or reports a failure.
    QVariant invokeMethod(const QByteArray &name, const QVariantList &arguments,
                          bool *ok = nullptr);
    QVariant readProperty(const QByteArray &name, bool *ok = nullptr);

    // The frame of the element, found by the element's identity once the engine has it; null
    // when the element has left its document or the frame no longer passes the filter.
    QWebFrame *frame();

    int qt_metacall(QMetaObject::Call call, int id, void **arguments) override;

protected:
    std::optional<QVariant> callFromScript(const QByteArray &name,
                                           const QVariantList &arguments) override;
    QVariant readFromScript(const QByteArray &name) override { return readProperty(name); }
    QVariant identity() const override { return m_serial; }

    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void sendWindow();
    NPObject *scriptableObject();
    bool invoke(const QByteArray &name, const QVector<NPVariant> &arguments, NPVariant *result);
    bool runScript(const QString &script, NPVariant *result);
    void runDeferredScripts();
    void findElement();

    NpLibrary *m_library = nullptr;
    const NPPluginFuncs *m_funcs = nullptr;
    std::unique_ptr<NPP_t> m_npp;
    QByteArray m_mimeType;
    QStringList m_names;
    QStringList m_values;
    QList<QByteArray> m_argumentNames;
    QList<QByteArray> m_argumentValues;
    QList<QWebElement> m_candidates;
    QWebElement m_element;
    FrameFilter m_accepts;
    NPObject *m_scriptable = nullptr;
    QStringList m_deferredScripts;
    int m_serial;
    bool m_starting = false;
    int m_callDepth = 0;
    NPWindow m_window = {};
};
