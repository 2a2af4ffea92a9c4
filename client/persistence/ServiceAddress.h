#pragma once

#include <QString>
#include <QUrl>

// Where the service's web application lives, and the addresses the client opens there.
namespace ServiceAddress {

// $WATCH_SERVER when set and non-empty; else the setting of that name when stored (even
// empty); else the built-in host.
QString host();

QUrl startPage(); // "/wdp"
QUrl loginPage(); // "/wdp/login"
QUrl home();      // "/"
// The help pages on the service's public web site.
QUrl askTelora();

} // namespace ServiceAddress
