#pragma once

#include <cstdint>
#include <set>

namespace platform {

// Faults the sound stand-in can be told to show, for tests. Read from TELORA_AUDIO_FAULTS, a
// comma-separated list:
//   lost-lock=N       the N-th Lock call (counting from 1) finds the buffer lost; may repeat
//   play-fails        Play fails, the buffer never plays
//   granted-bytes=N   the device grants N bytes whatever size was asked for
//   write-fails=N     the N-th write to a sink in this process fails, as when the device is
//                     unplugged: the buffer stops playing; may repeat
//   open-fails=N      the N-th opening of a sink in this process fails; may repeat
struct SoundFaults
{
    std::set<uint32_t> lostLocks;
    bool playFails = false;
    uint32_t grantedBytes = 0;
    std::set<uint32_t> failingWrites;
    std::set<uint32_t> failingOpens;

    static SoundFaults fromEnvironment();

    // Count one sink write or opening of the process; true when it is to fail.
    bool nextWriteFails() const;
    bool nextOpenFails() const;
    // Tests: the process's counts start again from 0.
    static void resetCounts();
};

} // namespace platform
