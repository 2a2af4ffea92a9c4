#pragma once

#include "PluginIdentifiers.h"

#include <QObject>
#include <QString>

class PluginPlayer;
class SessionController;

// The scriptable methods of an instance: what the page calls on the embed element, dispatched
// to the session and the player.
class PluginQObject : public QObject
{
    Q_OBJECT

public:
    PluginQObject(PluginPlayer &player, SessionController &session);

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

private:
    PluginPlayer &m_player;
    SessionController &m_session;
};
