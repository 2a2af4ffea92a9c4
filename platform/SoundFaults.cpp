/*
 * Parses the fault list from the environment into a SoundFaults value. Sink writes and opens are
 * counted in process-wide atomics, so the N-th write or open is numbered across every buffer and
 * every copy of the faults.
 */
#include "SoundFaults.h"

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>

namespace platform {

namespace {

std::atomic<uint32_t> g_sinkWrites{0};
std::atomic<uint32_t> g_sinkOpens{0};

bool readNumber(const std::string &text, uint32_t *value)
{
    char *end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
    // Rejects an empty value, trailing characters and numbers beyond 32 bits.
    if (text.empty() || *end != '\0' || number > 0xFFFFFFFFul)
        return false;
    *value = uint32_t(number);
    return true;
}

} // namespace

SoundFaults SoundFaults::fromEnvironment()
{
    SoundFaults faults;
    const char *text = std::getenv("TELORA_AUDIO_FAULTS");
    if (!text)
        return faults;
    std::stringstream list(text);
    std::string item;
    // An item without '=' has an empty value; unknown keys and items whose number does not parse
    // are ignored, e.g. "write-fails=x" adds nothing.
    while (std::getline(list, item, ',')) {
        const auto equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        uint32_t number = 0;
        if (key == "lost-lock" && readNumber(value, &number))
            faults.lostLocks.insert(number);
        else if (key == "play-fails")
            faults.playFails = true;
        else if (key == "granted-bytes" && readNumber(value, &number))
            faults.grantedBytes = number;
        else if (key == "write-fails" && readNumber(value, &number))
            faults.failingWrites.insert(number);
        else if (key == "open-fails" && readNumber(value, &number))
            faults.failingOpens.insert(number);
    }
    return faults;
}

bool SoundFaults::nextWriteFails() const
{
    // The pre-increment numbers the first write 1, matching the list's counts, which start from 1.
    const uint32_t write = ++g_sinkWrites;
    return failingWrites.count(write) != 0;
}

bool SoundFaults::nextOpenFails() const
{
    const uint32_t open = ++g_sinkOpens;
    return failingOpens.count(open) != 0;
}

void SoundFaults::resetCounts()
{
    g_sinkWrites = 0;
    g_sinkOpens = 0;
}

} // namespace platform
