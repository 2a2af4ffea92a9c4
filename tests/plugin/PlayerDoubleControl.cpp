/*
 * Reaches the player double's exported control functions by name at run time, so tests can read
 * and drive the double that the plug-in has loaded. Each static method looks its symbol up again
 * on every call through lookUp, then calls it and passes the result back, converted where needed.
 * If the symbol cannot be found, the whole test process stops. clearSettings only unsets
 * environment variables and does not call into the double.
 */
#include "PlayerDoubleControl.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace {

template <typename Function> Function lookUp(const char *name)
{
    // RTLD_DEFAULT finds the symbol only if the double is in the global scope, so a library loaded
    // with local binding needs the fallback below.
    void *symbol = dlsym(RTLD_DEFAULT, name);
    if (!symbol) {
        // The plug-in loads the double locally; reach it through its own name.
        void *library = dlopen("libplayer.so", RTLD_NOW | RTLD_NOLOAD);
        symbol = library ? dlsym(library, name) : nullptr;
    }
    if (!symbol)
        qFatal("the player double is not loaded (%s)", name);
    return reinterpret_cast<Function>(symbol);
}

} // namespace

QStringList PlayerDoubleControl::calls()
{
    const QString text = QString::fromUtf8(lookUp<PlayerDoubleCallsFunc>("playerDoubleCalls")());
    // SkipEmptyParts drops empty pieces, so "open;play;" gives ["open", "play"] and an empty
    // record gives an empty list.
    return text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void PlayerDoubleControl::reset()
{
    lookUp<PlayerDoubleResetFunc>("playerDoubleReset")();
}

void PlayerDoubleControl::clearSettings()
{
    for (const char *name :
         {"PLAYERDOUBLE_FAIL_OPEN", "PLAYERDOUBLE_COLOUR", "PLAYERDOUBLE_SIZES",
          "PLAYERDOUBLE_ASPECT", "PLAYERDOUBLE_FRAME_MS", "PLAYERDOUBLE_BUFFERING",
          "PLAYERDOUBLE_AUDIO", "PLAYERDOUBLE_PICTURES", "PLAYERDOUBLE_CORNER",
          "PLAYERDOUBLE_FORMAT", "TELORA_VIDEO_PATH"})
        qunsetenv(name);
}

void PlayerDoubleControl::emitStatus(int code, float value)
{
    lookUp<PlayerDoubleEmitStatusFunc>("playerDoubleEmitStatus")(code, value);
}

QVector<unsigned> PlayerDoubleControl::audioDelays()
{
    QVector<unsigned> delays(100000);
    // The double gets the capacity of 100000 and returns how many delays it wrote; the resize
    // keeps just those.
    const int count =
        lookUp<PlayerDoubleAudioDelaysFunc>("playerDoubleAudioDelays")(delays.data(), 100000);
    delays.resize(count);
    return delays;
}

long PlayerDoubleControl::renderedSamples()
{
    return lookUp<PlayerDoubleCountFunc>("playerDoubleRenderedSamples")();
}

long PlayerDoubleControl::poppedFrames()
{
    return lookUp<PlayerDoubleCountFunc>("playerDoublePoppedFrames")();
}

long PlayerDoubleControl::popCalls()
{
    return lookUp<PlayerDoubleCountFunc>("playerDoublePopCalls")();
}

long PlayerDoubleControl::announcedFrames()
{
    return lookUp<PlayerDoubleCountFunc>("playerDoubleAnnouncedFrames")();
}

void PlayerDoubleControl::setPictureLimit(long limit)
{
    lookUp<PlayerDoubleSetPictureLimitFunc>("playerDoubleSetPictureLimit")(limit);
}

long PlayerDoubleControl::lastFrameHandedOut()
{
    return lookUp<PlayerDoubleCountFunc>("playerDoubleLastFrameHandedOut")();
}
