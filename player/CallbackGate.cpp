/*
 * Every member takes the one mutex, so the shut flag, the record and the running count change
 * together; callbacks themselves run outside it on the copy that enter hands out.
 */
#include "CallbackGate.h"

void CallbackGate::setCallbacks(const PlayerCallbacks &callbacks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_shut)
        m_callbacks = callbacks;
}

void CallbackGate::shut()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shut = true;
}

void CallbackGate::waitForCallouts()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once when no call out runs; the predicate also covers spurious wakeups.
    m_calloutsDone.wait(lock, [this] { return m_calloutsRunning == 0; });
}

bool CallbackGate::enter(PlayerCallbacks &callbacks, bool evenWhenShut)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shut && !evenWhenShut)
        return false;
    callbacks = m_callbacks;
    ++m_calloutsRunning;
    return true;
}

void CallbackGate::leave()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the last call out to leave wakes a closer.
    if (--m_calloutsRunning == 0)
        m_calloutsDone.notify_all();
}
