/*
 * Writes timed start-up steps to standard error, only when the environment variable is set.
 */
#include "PlayerDebugLog.h"

#include <cstdio>
#include <cstdlib>

bool PlayerDebugLog::enabled()
{
    // The static local reads the environment once, thread-safely, on the first call; later changes
    // to the variable are ignored.
    static const bool enabled = std::getenv("TELORA_PLAYER_DEBUG") != nullptr;
    return enabled;
}

void PlayerDebugLog::step(std::chrono::steady_clock::time_point since, const char *step)
{
    if (!enabled())
        return;
    const auto elapsed = std::chrono::steady_clock::now() - since;
    std::fprintf(stderr, "player: %lld ms %s\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                 step);
}
