#pragma once

#include <QtGlobal>
#include <memory>

namespace platform {

// The three display timeouts that are held at zero while video plays, in seconds.
enum class PowerTimeout { LowPower, PowerOff, ScreenSave };

// Reads and writes the display timeouts of the session.
class PowerTimeouts
{
public:
    virtual ~PowerTimeouts() = default;
    virtual quint32 read(PowerTimeout which) = 0;
    virtual void write(PowerTimeout which, quint32 seconds) = 0;

    // The session's timeouts (X11: DPMS standby/suspend for low power, DPMS off for
    // power off, the core screen saver for screen save). Never null.
    static PowerTimeouts &system();
    // Replaces what system() returns, for tests; null restores the real one.
    static void overrideSystem(PowerTimeouts *timeouts);
};

// The two DPMS calls, kept apart so that the DPMS half can run against a fake.
struct DpmsCalls
{
    // False when the display has no DPMS extension.
    bool (*get)(void *display, quint16 *standby, quint16 *suspend, quint16 *off) = nullptr;
    void (*set)(void *display, quint16 standby, quint16 suspend, quint16 off) = nullptr;
};

// The X11 implementation. Without a DPMS extension, the low-power and power-off
// timeouts read as 0 and writes to them are ignored.
std::unique_ptr<PowerTimeouts> makeX11PowerTimeouts(void *display, DpmsCalls dpms);
// The real DPMS calls of libXext.
DpmsCalls realDpmsCalls();

} // namespace platform
