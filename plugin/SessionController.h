#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class PageCallbacks;
class PluginPlayer;
class QTimer;
class QtTserver;
class QtTserverRequest;

// The stream session of one instance: join a channel, open its stream, announce the start,
// refresh at the interval the server asks for, quit. Failures reach the page as error numbers.
class SessionController : public QObject
{
    Q_OBJECT

public:
    SessionController(PluginPlayer &player, PageCallbacks &page);
    ~SessionController() override;

    // Takes ownership of the session client, which quits its session when it goes.
    void setTserver(std::unique_ptr<QtTserver> tserver);

    // The channel of the next join; present even when empty.
    void setCname(const QString &cname);
    // Joins the channel, when one was given.
    void start();
    // Closes the stream, when one is open; the player's didStopVideo ends the session.
    void stop();

public slots:
    // The first picture after a show: "start" goes out and the refresh timer (re)starts.
    void videoStarted();
    // The stream was closed: the timer stops and the session is quit.
    void videoStopped();

private slots:
    void requestResponseRecieved(const QtTserverRequest &request);
    void refreshTimerFired();

private:
    void handleJoinReply(const QtTserverRequest &request);
    void handleRefreshReply(const QtTserverRequest &request);
    void restartRefreshTimer();

    PluginPlayer &m_player;
    PageCallbacks &m_page;
    std::optional<QString> m_cname;
    std::unique_ptr<QtTserver> m_tserver;
    QTimer *m_refreshTimer;
    int m_refreshInterval = 60000;
    int m_refreshFailures = 0;
};
