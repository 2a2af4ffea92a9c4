#pragma once

#include "PowerTimeouts.h"

namespace platform {

// Display timeouts of an X session: DPMS standby and suspend stand for the low-power
// timeout, DPMS off for the power-off timeout, the core screen saver for the screen-save
// timeout. Without a display it reads zeros and writes nothing.
class X11PowerTimeouts : public PowerTimeouts
{
public:
    X11PowerTimeouts(void *display, DpmsCalls dpms);

    quint32 read(PowerTimeout which) override;
    void write(PowerTimeout which, quint32 seconds) override;

private:
    struct DpmsTimeouts
    {
        quint16 standby = 0;
        quint16 suspend = 0;
        quint16 off = 0;
    };

    bool readDpms(DpmsTimeouts *timeouts) const;
    void writeDpms(PowerTimeout which, quint32 seconds);
    quint32 readScreenSaver() const;
    void writeScreenSaver(quint32 seconds);

    void *m_display;
    DpmsCalls m_dpms;
};

} // namespace platform
