#pragma once

#include "PluginIdentifiers.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTimer;
class QtTserver;
class QtTserverRequest;
struct InstanceObject;

// The page-facing half of an instance: serves the scriptable methods, runs the session (join,
// open, start, refresh, quit) and turns player events and session replies into calls of the
// page's callback object.
class PluginQObject : public QObject
{
    Q_OBJECT

public:
    explicit PluginQObject(InstanceObject *instance);
    ~PluginQObject() override;

    // Takes ownership of the session client.
    void setTserver(QtTserver *tserver);
    void setCallbackName(const QString &name);

    // The method dispatcher of the instance's scriptable object.
    bool invoke(PluginMethod method, const NPVariant *args, uint32_t argCount, NPVariant *result);
    // "1.0.0" as a string variant allocated by the browser.
    static bool writeVersionString(NPVariant *result);

    void pluginStart();
    void pluginStop();
    void pluginShow();
    void pluginHide();
    void pluginSetCname(const QString &cname);
    void pluginEnterFullscreen();
    void pluginExitFullscreen();
    void pluginHideControls();

public slots:
    void didInitPlugin();
    void didExceedTimeLimit();
    void didExitFullscreen();
    void didEnterFullscreen();
    void didSetVideoSizeWidthHeight(int width, int height);
    void didStartBuffering();
    void didBuffer(float percent);
    void didFinishBuffering(int count);
    void didStartVideo();
    void didStopVideo();
    void didPlayerError(int errorNumber);
    void didDoubleClick();
    void didPauseClick();
    void didPlayClick();
    void willEnterFullscreen();
    void willExitFullscreen();

private slots:
    void requestResponseRecieved(const QtTserverRequest &request);
    void refreshTimerFired();

private:
    void handleJoinReply(const QtTserverRequest &request);
    void handleRefreshReply(const QtTserverRequest &request);
    void restartRefreshTimer();
    void callPage(const QString &scriptTemplate, int first = 0, int second = 0);
    void evaluateScript(const QByteArray &script);

    InstanceObject *m_instance;
    std::optional<QString> m_cname;
    std::unique_ptr<QtTserver> m_tserver;
    QTimer *m_refreshTimer;
    int m_refreshInterval = 60000;
    int m_refreshFailures = 0;
    QString m_callbackName = QStringLiteral("telora");
};
