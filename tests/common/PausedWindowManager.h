#pragma once

#include <QtGlobal>

#include <signal.h>
#include <sys/types.h>

// The window manager of the test's X server, stopped while this lives: it handles nothing
// of what the program asks meanwhile, as a busy desktop's window manager lags behind.
// scripts/with-x names it in TELORA_TEST_WM_PID.
class PausedWindowManager
{
public:
    PausedWindowManager() : m_pid(pid_t(qEnvironmentVariableIntValue("TELORA_TEST_WM_PID")))
    {
        if (m_pid > 0 && ::kill(m_pid, SIGSTOP) != 0)
            m_pid = 0;
    }
    ~PausedWindowManager()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
    }
    PausedWindowManager(const PausedWindowManager &) = delete;
    PausedWindowManager &operator=(const PausedWindowManager &) = delete;

    bool isPaused() const { return m_pid > 0; }

private:
    pid_t m_pid;
};
