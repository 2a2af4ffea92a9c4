#pragma once

#include "SoundSink.h"

#include <chrono>
#include <cstdio>

namespace platform {

// Records what is played into a WAV file, at the pace of the wall clock, as a sound card
// would consume it. The RIFF sizes are written when the sink closes.
class WavFileSink : public SoundSink
{
public:
    static std::unique_ptr<SoundSink> open(const std::string &path, const WaveFormat &format,
                                           std::string *error);
    ~WavFileSink() override;

    void start() override;
    bool write(const uint8_t *data, size_t bytes) override;

private:
    WavFileSink(std::FILE *file, const WaveFormat &format);
    bool writeHeader(uint32_t dataBytes);

    std::FILE *m_file;
    WaveFormat m_format;
    uint64_t m_dataBytes = 0;
    uint64_t m_framesSinceStart = 0;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace platform
