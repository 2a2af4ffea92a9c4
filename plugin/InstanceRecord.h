#pragma once

#include "npapi/NpApi.h"

#include <cstdint>
#include <memory>

class PageCallbacks;
class PluginPlayer;
class PluginQObject;
class QObject;
class SessionController;
struct InstanceObject;

// One plug-in instance, from NPP_New to NPP_Destroy, kept as the instance's private data
// (NPP pdata): the player, the session, the page callbacks and the method dispatch.
//
// Everything runs on the GUI thread. The only way out into the page is PageCallbacks, which
// runs page scripts from the event loop; so the browser can end the instance (NPP_Destroy)
// only while no other code of the instance is on the stack but that delivery. The record is
// shared by its two users: the browser, from NPP_New to NPP_Destroy, and a delivery while it
// runs. An instance ended during its delivery stops at once and goes when the delivery has
// returned.
class InstanceRecord : public std::enable_shared_from_this<InstanceRecord>
{
public:
    static constexpr uint32_t liveMagic = 0xDEADBEEF;

    // A record that the browser holds until end(). `scriptable` is the browser's object for the
    // page; the record holds its first reference.
    static InstanceRecord *create(NPP npp, InstanceObject *scriptable);
    ~InstanceRecord();
    InstanceRecord(const InstanceRecord &) = delete;
    InstanceRecord &operator=(const InstanceRecord &) = delete;

    // The embed element's attributes, as NPP_New gets them.
    void readEmbedParameters(int argc, const char *const *names, const char *const *values);
    // didInitPlugin, then the join when a channel was given.
    void begin();
    // NPP_Destroy: playback and timers end now, without a page callback; the session is quit.
    // The browser lets go of the record: it goes now or, during a delivery of page callbacks,
    // right after it.
    void end();

    bool isLive() const { return m_magic == liveMagic; }
    NPP npp() const { return m_npp; }
    // A new reference to the scriptable object, for the browser; null once detached.
    NPObject *retainScriptable();
    // The browser invalidated or freed the scriptable object: it no longer reaches the record.
    void forgetScriptable() { m_scriptable = nullptr; }

    PluginPlayer &player() { return *m_player; }
    PluginQObject &scripting() { return *m_scripting; }

private:
    InstanceRecord(NPP npp, InstanceObject *scriptable);
    void connectPlayerEvents();
    // Detaches the scriptable object and drops the record's own reference to it.
    void releaseScriptable();
    void scheduleDelivery();
    void deliverPageCallbacks();

    const NPP m_npp;
    uint32_t m_magic = 0;
    InstanceObject *m_scriptable;
    // Destroyed bottom-up: nothing of the session or the page hears the player close.
    std::unique_ptr<PluginPlayer> m_player;
    std::unique_ptr<PageCallbacks> m_page;
    std::unique_ptr<SessionController> m_session;
    std::unique_ptr<PluginQObject> m_scripting;
    // The browser's reference, which it keeps as the instance's private data.
    std::shared_ptr<InstanceRecord> m_browserHold;
    bool m_ended = false;
};

// The record of a live instance, or null (null handle, no private data, or not live).
InstanceRecord *liveInstance(NPP instance);
