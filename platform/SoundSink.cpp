/*
 * Chooses the sink for a new buffer from the prefix of TELORA_AUDIO_DEVICE and puts the owner
 * window's id into file paths.
 */
#include "SoundSink.h"

#include "AlsaSoundSink.h"
#include "WavFileSink.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::string withOwnerWindow(std::string path, void *ownerWindow)
{
    const std::string id = std::to_string(reinterpret_cast<std::uintptr_t>(ownerWindow));
    // Each "%w" becomes the window pointer's value in decimal; the search resumes at the inserted
    // digits, which hold no "%".
    for (std::size_t at = path.find("%w"); at != std::string::npos; at = path.find("%w", at))
        path.replace(at, 2, id);
    return path;
}

} // namespace

std::unique_ptr<SoundSink> openSoundSink(const WaveFormat &format, void *ownerWindow,
                                         std::string *error)
{
    const char *device = std::getenv("TELORA_AUDIO_DEVICE");
    // An empty value counts as unset.
    const std::string name = device && *device ? device : "default";
    if (name.compare(0, 4, "wav:") == 0)
        return WavFileSink::open(withOwnerWindow(name.substr(4), ownerWindow), format, error);
    return AlsaSoundSink::open(name, format, error);
}

} // namespace platform
