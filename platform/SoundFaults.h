#pragma once

#include <cstdint>
#include <set>

namespace platform {

// Faults the sound stand-in can be told to show, for tests. Read from TELORA_AUDIO_FAULTS, a
// comma-separated list:
//   lost-lock=N       the N-th Lock call (counting from 1) finds the buffer lost; may repeat
//   play-fails        Play fails, the buffer never plays
//   granted-bytes=N   the device grants N bytes whatever size was asked for
struct SoundFaults
{
    std::set<uint32_t> lostLocks;
    bool playFails = false;
    uint32_t grantedBytes = 0;

    static SoundFaults fromEnvironment();
};

} // namespace platform
