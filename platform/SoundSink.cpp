#include "SoundSink.h"

#include "AlsaSoundSink.h"
#include "WavFileSink.h"

#include <cstdlib>
#include <cstring>

namespace platform {

std::unique_ptr<SoundSink> openSoundSink(const WaveFormat &format, std::string *error)
{
    const char *device = std::getenv("TELORA_AUDIO_DEVICE");
    const std::string name = device && *device ? device : "default";
    if (name.compare(0, 4, "wav:") == 0)
        return WavFileSink::open(name.substr(4), format, error);
    return AlsaSoundSink::open(name, format, error);
}

} // namespace platform
