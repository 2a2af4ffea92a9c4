/*
 * Turns each player event into a script line for the page: the template is filled with the
 * callback name and up to two numbers, the result is queued, and the owner is asked once per batch
 * to schedule delivery. deliverPending() later drains the queue through the browser's window
 * object. Scripts queued while it runs join the same pass without a new schedule request. After
 * close(), events are dropped and nothing further is queued.
 */
#include "PageCallbacks.h"

#include "BrowserFuncs.h"
#include "EmbedAttributes.h"
#include "NumberConversion.h"
#include "NumberedTemplate.h"
#include "PluginTrace.h"

#include <cstdint>

PageCallbacks::PageCallbacks(NPP npp, std::function<void()> scheduleDelivery)
    : m_npp(npp), m_scheduleDelivery(std::move(scheduleDelivery)),
      m_callbackName(QString::fromLatin1(EmbedAttributes::defaultCallbackName))
{
}

void PageCallbacks::setCallbackName(const QString &name)
{
    m_callbackName = name;
}

// "%1" becomes the callback name, "%2" and "%3" the numbers; the script goes to the page in
// 8 bits (Latin-1).
void PageCallbacks::call(const char *scriptTemplate, int first, int second)
{
    // Events after close() vanish silently, so nothing reaches a page whose instance is going.
    if (m_closed)
        return;
    m_pending.append(NumberedTemplate::fill(
        scriptTemplate,
        {m_callbackName.toLatin1(), QByteArray::number(first), QByteArray::number(second)}));
    // Only the first script since the last delivery asks for scheduling; later ones wait for that
    // pending delivery.
    if (!m_deliveryScheduled) {
        m_deliveryScheduled = true;
        m_scheduleDelivery();
    }
}

void PageCallbacks::deliverPending(const std::function<bool()> &ended)
{
    // Cleared first: if the loop stops because the instance ended, scripts left behind get a fresh
    // schedule on the next call() instead of waiting on a stale flag.
    m_deliveryScheduled = false;
    // A script may call back into the instance and queue more; they run in this same pass.
    // It may also end the instance, which the caller keeps alive until this returns.
    while (!m_pending.isEmpty() && !ended()) {
        // Taken off the queue and copied before it runs, so a close() from inside the script,
        // which clears the queue, cannot touch the text being evaluated.
        const QByteArray script = m_pending.takeFirst();
        evaluate(m_npp, script);
    }
}

void PageCallbacks::close()
{
    m_closed = true;
    m_pending.clear();
}

// Nothing of this object is used once the browser has run the script: the page may have ended
// the instance meanwhile.
void PageCallbacks::evaluate(NPP npp, const QByteArray &script)
{
    NPObject *window = nullptr;
    // Without the page's window object the script is dropped; only a trace records it.
    if (browser::getValue(npp, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || !window) {
        pluginTrace("no window object");
        return;
    }
    NPString text;
    text.UTF8Characters = script.constData();
    text.UTF8Length = uint32_t(script.size());
    NPVariant result;
    // Starts as void so it holds a defined value; it is released only when evaluation succeeded.
    result.type = NPVariantType_Void;
    result.value.objectValue = nullptr;
    const bool evaluated = browser::evaluate(npp, window, &text, &result);
    if (evaluated)
        browser::releaseVariantValue(&result);
    else
        pluginTrace("script call failed");
    // Every path that obtained the window releases it here.
    browser::releaseObject(window);
}

void PageCallbacks::didInitPlugin()
{
    pluginTrace("didInitPlugin");
    // No numbers are used, so the default zeros for the second and third places are ignored.
    call("%1.didInitPlugin('Telora Multicast Plugin');");
}

void PageCallbacks::didExitFullscreen()
{
    pluginTrace("TODO: didExitFullscreen");
    call("%1.didExitFullscreen();");
}

void PageCallbacks::didEnterFullscreen()
{
    pluginTrace("TODO: didEnterFullscreen");
    call("%1.didEnterFullscreen();");
}

void PageCallbacks::didSetVideoSizeWidthHeight(int width, int height)
{
    pluginTrace("TODO: didSetVideoSizeWidth");
    // Width fills the second place and height the third.
    call("%1.didSetVideoSize(%2,%3);", width, height);
}

void PageCallbacks::didStartBuffering()
{
    pluginTrace("didStartBuffering");
    call("%1.didStartBuffering();");
}

void PageCallbacks::didBuffer(float percent)
{
    // The second place takes an int, so the float percentage is passed through truncatedToInt32
    // first.
    call("%1.didBuffer(%2);", truncatedToInt32(double(percent)));
}

void PageCallbacks::didFinishBuffering(int count)
{
    pluginTrace("didFinishBuffering");
    call("%1.didFinishBuffering(%2);", count);
}

void PageCallbacks::didStartVideo()
{
    pluginTrace("didStartVideo");
    call("%1.didStartVideo();");
}

void PageCallbacks::didStopVideo()
{
    pluginTrace("didStopVideo");
    call("%1.didStopVideo();");
}

void PageCallbacks::didPlayerError(int errorNumber)
{
    pluginTrace("didPlayerError");
    call("%1.didPlayerError(%2);", errorNumber);
}

void PageCallbacks::didDoubleClick()
{
    pluginTrace("didDoubleClick");
    call("%1.didDoubleClick();");
}

void PageCallbacks::willEnterFullscreen()
{
    pluginTrace("willEnterFullscreen");
    call("%1.willEnterFullscreen();");
}

void PageCallbacks::willExitFullscreen()
{
    pluginTrace("willExitFullscreen");
    call("%1.willExitFullscreen();");
}
