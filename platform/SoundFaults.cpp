#include "SoundFaults.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace platform {

namespace {

bool readNumber(const std::string &text, uint32_t *value)
{
    char *end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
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
    }
    return faults;
}

} // namespace platform
