#pragma once

#include <cstddef>
#include <string>

// Which addresses the library opens: multicast MPEG-TS as head-ends send it, with a port that
// can carry a stream.
class StreamAddress
{
public:
    // True for a "udp://@" or "rtp://@" address without control characters whose port, when
    // given, is a number from 1 to 65535.
    static bool isStream(const char *url);

private:
    static std::size_t prefixLength(const char *url);
    static bool hasUsablePort(const std::string &endpoint);
};
