#pragma once

// Where this build of the client is deployed. Every host name lives here.
namespace deployment {

// The service's web application, used when neither the environment nor the settings
// name one.
inline constexpr char defaultServiceHost[] = "watch.telora.example";
// The service's public web site (help pages).
inline constexpr char publicSiteHost[] = "www.telora.example";

} // namespace deployment
