/*
 * Records sound into a WAV file. open writes a 44-byte header with zero sizes. Each write sleeps
 * until a steady clock would have played its frames, then appends them. The destructor rewrites
 * the header with the data size and closes the file. start restarts the pacing count.
 */
#include "WavFileSink.h"

#include <cstring>
#include <thread>

namespace platform {

namespace {

void putLe16(uint8_t *at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void putLe32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

constexpr uint32_t headerBytes = 44;

} // namespace

std::unique_ptr<SoundSink> WavFileSink::open(const std::string &path, const WaveFormat &format,
                                             std::string *error)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error)
            *error = "cannot create " + path;
        return nullptr;
    }
    // If the header cannot be written, returning nullptr destroys the sink, and its destructor
    // closes the file.
    std::unique_ptr<WavFileSink> sink(new WavFileSink(file, format));
    if (!sink->writeHeader(0)) {
        if (error)
            *error = "cannot write " + path;
        return nullptr;
    }
    return sink;
}

WavFileSink::WavFileSink(std::FILE *file, const WaveFormat &format)
    : m_file(file), m_format(format), m_start(std::chrono::steady_clock::now())
{
}

WavFileSink::~WavFileSink()
{
    writeHeader(uint32_t(m_dataBytes));
    std::fclose(m_file);
}

bool WavFileSink::writeHeader(uint32_t dataBytes)
{
    uint8_t header[headerBytes];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes, which is 36 header bytes plus the
    // data, so 1000 data bytes give 1036.
    putLe32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe32(header + 16, 16);
    putLe16(header + 20, m_format.formatTag);
    putLe16(header + 22, m_format.channels);
    putLe32(header + 24, m_format.samplesPerSec);
    putLe32(header + 28, m_format.avgBytesPerSec);
    putLe16(header + 32, m_format.blockAlign);
    putLe16(header + 34, m_format.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    putLe32(header + 40, dataBytes);
    if (std::fseek(m_file, 0, SEEK_SET) != 0)
        return false;
    const bool written = std::fwrite(header, 1, headerBytes, m_file) == headerBytes;
    // Back to the end so that later writes append after the samples already written.
    std::fseek(m_file, 0, SEEK_END);
    return written && std::fflush(m_file) == 0;
}

void WavFileSink::start()
{
    m_start = std::chrono::steady_clock::now();
    m_framesSinceStart = 0;
}

bool WavFileSink::write(const uint8_t *data, size_t bytes)
{
    // Hold the data back until the clock has played it, like a full device queue does.
    const uint32_t blockAlign = m_format.blockAlign ? m_format.blockAlign : 1;
    m_framesSinceStart += bytes / blockAlign;
    // Frames are counted from start. At 44100 frames a second, 4410 frames are due 100000
    // microseconds after m_start.
    const auto due =
        m_start + std::chrono::microseconds(m_framesSinceStart * 1000000 / m_format.samplesPerSec);
    std::this_thread::sleep_until(due);
    if (std::fwrite(data, 1, bytes, m_file) != bytes)
        return false;
    m_dataBytes += bytes;
    return true;
}

} // namespace platform
