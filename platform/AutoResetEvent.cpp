/*
 * Guards one flag with a mutex: set raises it and wakes one waiter, and a successful wait lowers
 * it again, so several sets before a wait count as one.
 */
#include "AutoResetEvent.h"

#include <chrono>

namespace platform {

void AutoResetEvent::set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_condition.notify_one();
}

void AutoResetEvent::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
}

bool AutoResetEvent::waitFor(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return m_signalled; }))
        return false;
    m_signalled = false;
    return true;
}

} // namespace platform
