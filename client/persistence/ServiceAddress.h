#pragma once

#include <QString>
#include <QUrl>

// Where the service's web application lives, and the addresses the client opens there.
namespace ServiceAddress {

// $WATCH_SERVER when set and non-empty; else the setting of that name when stored (even
// empty); else the built-in host.
QString host();

// The service's origin: only documents of this scheme, host and port are the service's own
// pages, and only they get the client's privileges. A port left out is the scheme's own.
bool isServiceOrigin(const QString &scheme, const QString &host, int port);
bool isOnService(const QUrl &url);

QUrl startPage(); // "/wdp"
QUrl loginPage(); // "/wdp/login"
QUrl home();      // "/"
// The help pages on the service's public web site.
QUrl askTelora();

} // namespace ServiceAddress
