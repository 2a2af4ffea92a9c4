#pragma once

#include "PlayerDouble.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The player double's own functions, found in the process once the plug-in has loaded it.
class PlayerDoubleControl
{
public:
    static QStringList calls();
    static void reset();
    // Back to the defaults: every PLAYERDOUBLE_* setting and the forced drawing path unset.
    static void clearSettings();
    static void emitStatus(int code, float value);
    static QVector<unsigned> audioDelays();
    static long renderedSamples();
    static long poppedFrames();
    static long popCalls();
    static long announcedFrames();
    static long lastFrameHandedOut();
    static void setPictureLimit(long limit);
};
