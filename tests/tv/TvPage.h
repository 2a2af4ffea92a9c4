#pragma once

#include "DemoServer.h"

#include <QString>
#include <QStringList>

// The demo's player page in the real program, as the television tests drive it through the
// demo service: the session server's next replies, scripts the page runs as if its own
// buttons were pressed, and what the page and the session server saw.
class TvPage
{
public:
    explicit TvPage(const DemoServer &server) : m_server(server) {}

    // The next join request gets this stream.
    bool scriptJoin(const QString &sessionId, const QString &streamUrl) const;
    // The start page leads to the player page, which plays `channel` (with ?remote=1).
    void openFromStartPage(const QString &channel) const;
    // Runs a script in the player page (the page polls for it).
    bool remote(const QString &script) const;

    // How often the player page reported `name` ("plugin:didStartVideo", ...).
    int events(const QString &name) const;
    // The result the page recorded with its last event `name`, as JSON text.
    QString lastResult(const QString &name) const;
    // The request lines the session server received for `route` ("join", "quit", ...).
    QStringList sessionLines(const QString &route) const;

private:
    const DemoServer &m_server;
};
