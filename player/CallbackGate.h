#pragma once

#include "player.h"

#include <condition_variable>
#include <mutex>

// The consumer's callback record of one player, with the closed flag and the count of calls out
// running. No lock is held while a callback runs: a call out takes a copy of the record and
// counts itself (Callout), and closing marks the gate shut and then waits until the count is
// back at zero.
class CallbackGate
{
public:
    // Ignored once the gate is shut.
    void setCallbacks(const PlayerCallbacks &callbacks);
    // From now on only calls that must also happen while closing get through.
    void shut();
    void waitForCallouts();

    // Counts a call out and copies the record into `callbacks`; false (nothing counted) when
    // the gate is shut, unless `evenWhenShut`.
    bool enter(PlayerCallbacks &callbacks, bool evenWhenShut);
    void leave();

private:
    std::mutex m_mutex;
    std::condition_variable m_calloutsDone;
    PlayerCallbacks m_callbacks{};
    bool m_shut = false;
    int m_calloutsRunning = 0;
};
