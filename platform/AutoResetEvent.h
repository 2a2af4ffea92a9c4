#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

// An event that releases one waiter and then resets itself; a set while nobody waits is kept
// until the next wait.
class AutoResetEvent
{
public:
    void set();
    void wait();
    // False when the time ran out.
    bool waitFor(int milliseconds);

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;
};

} // namespace platform
