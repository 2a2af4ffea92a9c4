/*
 * Reads and writes three display timeouts of an X session. The screen-save timeout goes through
 * the core screen-saver calls, and the low-power and power-off timeouts go through the DPMS
 * functions passed in DpmsCalls with the display. Writes first read the current settings so that
 * only the chosen timeout changes. Values are clamped to what each protocol field can hold.
 */
#include "X11PowerTimeouts.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <limits>

namespace platform {

namespace {

// DPMS keeps its timeouts in 16 bits; longer ones are held at the longest it can keep.
quint16 toDpmsSeconds(quint32 seconds)
{
    // For example, 100000 seconds is stored as 65535, and in toScreenSaverSeconds it becomes
    // 32767.
    return quint16(std::min<quint32>(seconds, std::numeric_limits<quint16>::max()));
}

// The core protocol keeps the screen-saver timeout in a signed 16-bit field.
int toScreenSaverSeconds(quint32 seconds)
{
    return int(std::min<quint32>(seconds, std::numeric_limits<qint16>::max()));
}

} // namespace

X11PowerTimeouts::X11PowerTimeouts(void *display, DpmsCalls dpms) : m_display(display), m_dpms(dpms)
{
}

quint32 X11PowerTimeouts::read(PowerTimeout which)
{
    if (which == PowerTimeout::ScreenSave)
        return readScreenSaver();
    DpmsTimeouts timeouts;
    if (!readDpms(&timeouts))
        return 0;
    // Low power reads back the standby stage only, since writeDpms keeps standby and suspend
    // equal. An unreadable DPMS reads as 0.
    return which == PowerTimeout::LowPower ? timeouts.standby : timeouts.off;
}

void X11PowerTimeouts::write(PowerTimeout which, quint32 seconds)
{
    if (which == PowerTimeout::ScreenSave)
        writeScreenSaver(seconds);
    else
        writeDpms(which, seconds);
}

bool X11PowerTimeouts::readDpms(DpmsTimeouts *timeouts) const
{
    if (!m_display || !m_dpms.get)
        return false;
    return m_dpms.get(m_display, &timeouts->standby, &timeouts->suspend, &timeouts->off);
}

void X11PowerTimeouts::writeDpms(PowerTimeout which, quint32 seconds)
{
    DpmsTimeouts timeouts;
    // Reading first keeps the stages not being written. Without a display or either call, nothing
    // is sent.
    if (!m_dpms.set || !readDpms(&timeouts))
        return;
    const quint16 value = toDpmsSeconds(seconds);
    if (which == PowerTimeout::LowPower) {
        // The low-power stage covers both of DPMS's intermediate stages.
        timeouts.standby = value;
        timeouts.suspend = value;
    } else {
        timeouts.off = value;
    }
    m_dpms.set(m_display, timeouts.standby, timeouts.suspend, timeouts.off);
}

quint32 X11PowerTimeouts::readScreenSaver() const
{
    if (!m_display)
        return 0;
    int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
    XGetScreenSaver(static_cast<Display *>(m_display), &timeout, &interval, &preferBlanking,
                    &allowExposures);
    // A timeout that is not positive reads as 0.
    return timeout > 0 ? quint32(timeout) : 0;
}

void X11PowerTimeouts::writeScreenSaver(quint32 seconds)
{
    if (!m_display)
        return;
    Display *display = static_cast<Display *>(m_display);
    int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
    // The interval, blanking and exposure settings are read back so that setting the timeout
    // leaves them as they were.
    XGetScreenSaver(display, &timeout, &interval, &preferBlanking, &allowExposures);
    XSetScreenSaver(display, toScreenSaverSeconds(seconds), interval, preferBlanking,
                    allowExposures);
    XFlush(display);
}

} // namespace platform
