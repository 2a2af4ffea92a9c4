/*
 * Turns the page's scriptable calls on an instance into calls on the player and the session
 * controller, and fills the browser's result variant. invoke writes the value itself for the two
 * getters and forwards every other known method to one of the plugin* members. The forwarding
 * cases end with a void result, and an unknown method returns false without touching the result.
 */
#include "PluginQObject.h"

#include "BrowserFuncs.h"
#include "NumberConversion.h"
#include "PluginPlayer.h"
#include "PluginTrace.h"
#include "ScriptArgument.h"
#include "SessionController.h"

#include <cstring>

namespace {

const char pluginVersion[] = "1.0.0";

// Takes an int32 as it is and a double only when saturatedToInt32 accepts it. A string must parse
// whole as a decimal integer: "75" gives 75, while "7.5" or an empty string fail. On failure
// `volume` is left as it was. No range is enforced here.
bool volumeArgument(const NPVariant &value, int *volume)
{
    switch (value.type) {
    case NPVariantType_Int32:
        *volume = value.value.intValue;
        return true;
    case NPVariantType_Double: {
        int32_t held = 0;
        if (!saturatedToInt32(value.value.doubleValue, &held))
            return false;
        *volume = held;
        return true;
    }
    case NPVariantType_String: {
        bool ok = false;
        const int parsed = ScriptArgument::text(value).toInt(&ok, 10);
        if (ok)
            *volume = parsed;
        return ok;
    }
    default:
        return false;
    }
}

} // namespace

PluginQObject::PluginQObject(PluginPlayer &player, SessionController &session)
    : m_player(player), m_session(session)
{
}

bool PluginQObject::writeVersionString(NPVariant *result)
{
    // The browser's allocator is used because the browser frees string variants it receives with
    // its own. sizeof copies the terminator too (6 bytes), while UTF8Length counts the 5
    // characters without it.
    auto *text = static_cast<NPUTF8 *>(browser::memAlloc(sizeof pluginVersion));
    if (!text)
        return false;
    std::memcpy(text, pluginVersion, sizeof pluginVersion);
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8Characters = text;
    result->value.stringValue.UTF8Length = uint32_t(std::strlen(pluginVersion));
    return true;
}

bool PluginQObject::invoke(PluginMethod method, const NPVariant *args, uint32_t argCount,
                           NPVariant *result)
{
    // Callers may pass no result variant, so it is written only when present.
    auto setVoid = [result] {
        if (result)
            result->type = NPVariantType_Void;
    };
    switch (method) {
    case PluginMethod::GetPluginVersion:
        pluginTrace("GET PLUGIN VERSION");
        // Without a result variant the version has nowhere to go, so the call fails.
        return result && writeVersionString(result);
    case PluginMethod::GetVolume:
        pluginTrace("GET VOLUME");
        if (result) {
            result->type = NPVariantType_Int32;
            result->value.intValue = m_player.volume();
        }
        return true;
    case PluginMethod::SetCname:
        pluginTrace("SET CNAME");
        // A missing argument is no error: the call still succeeds and changes nothing.
        if (argCount >= 1 && args)
            pluginSetCname(ScriptArgument::text(args[0]));
        setVoid();
        return true;
    case PluginMethod::SetVolume: {
        pluginTrace("SET VOLUME");
        // Only a missing argument fails. An argument of the wrong type or an unparsable string
        // succeeds and keeps the current volume.
        if (argCount < 1 || !args)
            return false;
        int volume = 0;
        if (volumeArgument(args[0], &volume))
            m_player.setVolume(volume);
        return true;
    }
    case PluginMethod::ShowPlayer:
        pluginTrace("SHOW");
        pluginShow();
        break;
    case PluginMethod::HidePlayer:
        pluginTrace("HIDE");
        pluginHide();
        break;
    case PluginMethod::Start:
        pluginTrace("TODO: START");
        pluginStart();
        break;
    case PluginMethod::Stop:
        pluginTrace("TODO: STOP");
        pluginStop();
        break;
    case PluginMethod::EnterFullscreen:
        pluginTrace("TODO: ENTER FULLSCREEN");
        pluginEnterFullscreen();
        break;
    case PluginMethod::ExitFullscreen:
        pluginTrace("TODO: EXIT_FULLSCREEN");
        pluginExitFullscreen();
        break;
    case PluginMethod::HideControls:
        pluginTrace("TODO: HIDE CONTROLS");
        pluginHideControls();
        break;
    // Leaves `result` untouched.
    default:
        return false;
    }
    setVoid();
    return true;
}

void PluginQObject::pluginStart()
{
    pluginTrace("pluginStart");
    m_session.start();
}

void PluginQObject::pluginStop()
{
    pluginTrace("TODO: pluginStop");
    m_session.stop();
}

void PluginQObject::pluginShow()
{
    pluginTrace("pluginShow");
    m_player.show();
}

void PluginQObject::pluginHide()
{
    pluginTrace("pluginHide");
    m_player.hide();
}

void PluginQObject::pluginSetCname(const QString &cname)
{
    pluginTrace("TODO: pluginSetCname");
    m_session.setCname(cname);
}

void PluginQObject::pluginEnterFullscreen()
{
    pluginTrace("TODO: pluginEnterFullscreen");
    m_player.enterFullscreen();
}

void PluginQObject::pluginExitFullscreen()
{
    pluginTrace("TODO: pluginExitFullscreen");
    m_player.exitFullscreen();
}

void PluginQObject::pluginHideControls()
{
    pluginTrace("TODO: pluginHideControls");
}
