#pragma once

#include <chrono>

// The steps of starting a stream on standard error, beside libVLC's own log, when
// TELORA_PLAYER_DEBUG is set.
class PlayerDebugLog
{
public:
    static bool enabled();
    // Writes `step` with the time since the media player was told to play.
    static void step(std::chrono::steady_clock::time_point since, const char *step);
};
