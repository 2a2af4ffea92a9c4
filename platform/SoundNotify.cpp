/*
 * Copies a caller's array of notification positions into a list and hands it to the buffer that
 * checks and stores it.
 */
#include "SoundNotify.h"

#include "SoundBuffer.h"

namespace platform {

SoundResult SoundNotify::setNotificationPositions(uint32_t count, const PositionNotify *positions)
{
    if (count > 0 && !positions)
        return soundErrorInvalidParam;
    return m_buffer->setNotifications(std::vector<PositionNotify>(positions, positions + count));
}

} // namespace platform
