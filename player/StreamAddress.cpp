#include "StreamAddress.h"

#include <cstdlib>
#include <cstring>

namespace {
// Multicast MPEG-TS as head-ends send it: bare in UDP datagrams, or in RTP packets (with
// sequence numbers, which libVLC's RTP input uses to put reordered packets back in order).
constexpr const char *StreamPrefixes[] = {"udp://@", "rtp://@"};
} // namespace

bool StreamAddress::isStream(const char *url)
{
    const std::size_t prefix = url ? prefixLength(url) : 0;
    if (prefix == 0)
        return false;
    // libVLC reads the address as it is; control characters would only confuse its parser.
    for (const char *c = url; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            return false;
    }
    return hasUsablePort(url + prefix);
}

// The length of the stream prefix `url` begins with, or 0.
std::size_t StreamAddress::prefixLength(const char *url)
{
    for (const char *prefix : StreamPrefixes) {
        const std::size_t length = std::strlen(prefix);
        if (std::strncmp(url, prefix, length) == 0)
            return length;
    }
    return 0;
}

// The port of "host:port" or "[v6 address]:port" is a number from 1 to 65535 when it is
// given. libVLC would take port 0 as any free port, on which no stream can ever arrive.
bool StreamAddress::hasUsablePort(const std::string &endpoint)
{
    const std::size_t hostEnd = endpoint.compare(0, 1, "[") == 0 ? endpoint.find(']') : 0;
    if (hostEnd == std::string::npos)
        return false;
    const std::size_t colon = endpoint.find(':', hostEnd);
    if (colon == std::string::npos)
        return true; // libVLC's default port
    const std::string port = endpoint.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long number = std::strtol(port.c_str(), nullptr, 10);
    return number >= 1 && number <= 65535;
}
