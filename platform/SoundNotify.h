#pragma once

#include "SoundApi.h"

namespace platform {

class SoundBuffer;

// The notification interface of one buffer, obtained with SoundBuffer::queryNotify. It must
// not outlive its buffer.
class SoundNotify
{
public:
    explicit SoundNotify(SoundBuffer *buffer) : m_buffer(buffer) {}

    // Replaces the buffer's notification positions; refused while the buffer plays.
    SoundResult setNotificationPositions(uint32_t count, const PositionNotify *positions);

private:
    SoundBuffer *m_buffer;
};

} // namespace platform
