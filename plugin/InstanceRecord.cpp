/*
 * Owns one plug-in instance's player, page callbacks, session and scripting objects, wires the
 * player's signals to the page and session, and manages the instance's lifetime. create makes a
 * shared_ptr that holds itself, so the raw pointer the browser keeps as pdata stays valid. end
 * drops that hold, while a running delivery of page callbacks takes a second hold so the record
 * outlives an end() made from a page script. The entry code calls create, readEmbedParameters and
 * begin in that order, and m_magic marks the record live only from begin to end.
 */
#include "InstanceRecord.h"

#include "BrowserFuncs.h"
#include "EmbedAttributes.h"
#include "InstanceObject.h"
#include "PageCallbacks.h"
#include "PluginPlayer.h"
#include "PluginQObject.h"
#include "PluginTrace.h"
#include "QtTserver.h"
#include "SessionController.h"

#include <QMetaObject>

namespace {

// The stream-session server when the element names none.
const char defaultServer[] = "tserver.telora.example";

} // namespace

InstanceRecord *InstanceRecord::create(NPP npp, InstanceObject *scriptable)
{
    std::shared_ptr<InstanceRecord> record(new InstanceRecord(npp, scriptable));
    // Self-reference: the record survives this local shared_ptr going out of scope, until end()
    // moves the hold out.
    record->m_browserHold = record;
    return record.get();
}

// Members are built in declaration order. The page needs scheduleDelivery, the session needs the
// player and page, and the scripting needs the player and session.
InstanceRecord::InstanceRecord(NPP npp, InstanceObject *scriptable)
    : m_npp(npp), m_scriptable(scriptable), m_player(std::make_unique<PluginPlayer>()),
      m_page(std::make_unique<PageCallbacks>(npp, [this] { scheduleDelivery(); })),
      m_session(std::make_unique<SessionController>(*m_player, *m_page)),
      m_scripting(std::make_unique<PluginQObject>(*m_player, *m_session))
{
    // Links the browser's object back to this record, so its method calls dispatch here.
    m_scriptable->record = this;
    connectPlayerEvents();
}

InstanceRecord::~InstanceRecord()
{
    // The marker is cleared first, so liveInstance rejects this record for the rest of its
    // teardown.
    m_magic = 0;
    releaseScriptable();
    m_page->close();
}

void InstanceRecord::connectPlayerEvents()
{
    PluginPlayer *player = m_player.get();
    PageCallbacks *page = m_page.get();
    SessionController *session = m_session.get();
    // The page hears every player event listed here, while the session hears only video start and
    // stop.
    QObject::connect(player, &PluginPlayer::didChangeVideoSize, page,
                     &PageCallbacks::didSetVideoSizeWidthHeight);
    QObject::connect(player, &PluginPlayer::didStartVideo, page, &PageCallbacks::didStartVideo);
    QObject::connect(player, &PluginPlayer::didStartVideo, session,
                     &SessionController::videoStarted);
    QObject::connect(player, &PluginPlayer::didStopVideo, page, &PageCallbacks::didStopVideo);
    QObject::connect(player, &PluginPlayer::didStopVideo, session,
                     &SessionController::videoStopped);
    QObject::connect(player, &PluginPlayer::didStartBuffering, page,
                     &PageCallbacks::didStartBuffering);
    QObject::connect(player, &PluginPlayer::didPlayerError, page, &PageCallbacks::didPlayerError);
    QObject::connect(player, &PluginPlayer::didDoubleClick, page, &PageCallbacks::didDoubleClick);
    QObject::connect(player, &PluginPlayer::didBuffer, page, &PageCallbacks::didBuffer);
    QObject::connect(player, &PluginPlayer::didFinishBuffering, page,
                     &PageCallbacks::didFinishBuffering);
    QObject::connect(player, &PluginPlayer::willEnterFullscreen, page,
                     &PageCallbacks::willEnterFullscreen);
    QObject::connect(player, &PluginPlayer::didEnterFullscreen, page,
                     &PageCallbacks::didEnterFullscreen);
    QObject::connect(player, &PluginPlayer::willExitFullscreen, page,
                     &PageCallbacks::willExitFullscreen);
    QObject::connect(player, &PluginPlayer::didExitFullscreen, page,
                     &PageCallbacks::didExitFullscreen);
}

// Values are UTF-8, as browsers pass them; the callback name keeps its bytes (Latin-1), as it
// goes back into the page's scripts byte for byte.
void InstanceRecord::readEmbedParameters(int argc, const char *const *names,
                                         const char *const *values)
{
    const EmbedAttributes attributes = EmbedAttributes::read(argc, names, values);
    // Each cname is passed to the scripting object in document order.
    for (const QByteArray &cname : attributes.cnames)
        m_scripting->pluginSetCname(QString::fromUtf8(cname));
    m_page->setCallbackName(QString::fromLatin1(
        attributes.callbackName.value_or(EmbedAttributes::defaultCallbackName)));
    // A missing server falls back to the built-in default, and a missing ticket id or uuid becomes
    // an empty string.
    const QString server = QString::fromUtf8(attributes.server.value_or(defaultServer));
    const QString ticketId = QString::fromUtf8(attributes.ticketId.value_or(QByteArray()));
    const QString uuid = QString::fromUtf8(attributes.uuid.value_or(QByteArray()));
    pluginTrace("Tserver = %s", server.toUtf8().constData());
    pluginTrace("cname = %s", attributes.channel().value_or(QByteArray()).constData());
    pluginTrace("tid = %s", ticketId.toUtf8().constData());
    pluginTrace("uuid = %s", uuid.toUtf8().constData());
    // The session gets a new server client built from these three values.
    m_session->setTserver(std::make_unique<QtTserver>(server, ticketId, uuid));
}

void InstanceRecord::begin()
{
    // The record counts as live only from here on, so browser calls that arrive between setting
    // pdata and begin are refused by liveInstance.
    m_magic = liveMagic;
    m_page->didInitPlugin();
    m_scripting->pluginStart();
}

void InstanceRecord::end()
{
    m_magic = 0;
    // deliverPending reads m_ended through its lambda, so a delivery in progress sees this end.
    m_ended = true;
    releaseScriptable();
    m_page->close();
    // Deletes the record when this returns, unless a delivery still holds it.
    const std::shared_ptr<InstanceRecord> browserHold = std::move(m_browserHold);
}

NPObject *InstanceRecord::retainScriptable()
{
    // Null after releaseScriptable or forgetScriptable, so a detached instance hands the browser
    // nothing.
    return m_scriptable ? browser::retainObject(&m_scriptable->header) : nullptr;
}

void InstanceRecord::releaseScriptable()
{
    InstanceObject *scriptable = m_scriptable;
    if (!scriptable)
        return;
    // Cleared before the release, so a deallocate that runs inside releaseObject finds record null
    // and does not call back into this record.
    m_scriptable = nullptr;
    scriptable->record = nullptr;
    // The record's own reference, taken when the object was created.
    browser::releaseObject(&scriptable->header);
}

void InstanceRecord::scheduleDelivery()
{
    // Queued, so page scripts run from the event loop and never inside the call that queued them.
    // The page object is the context: if it is destroyed first, Qt drops the queued call and the
    // raw `this` is not used.
    QMetaObject::invokeMethod(
        m_page.get(), [this] { deliverPageCallbacks(); }, Qt::QueuedConnection);
}

void InstanceRecord::deliverPageCallbacks()
{
    // A callback may end the instance: the record stays until the delivery has returned.
    const std::shared_ptr<InstanceRecord> delivery = shared_from_this();
    // The lambda lets deliverPending see an end() made by a callback it has just run.
    m_page->deliverPending([this] { return m_ended; });
}

InstanceRecord *liveInstance(NPP instance)
{
    if (!instance || !instance->pdata)
        return nullptr;
    // pdata is read as a record. The magic check rejects records that are not yet begun or are
    // already ended.
    auto *record = static_cast<InstanceRecord *>(instance->pdata);
    return record->isLive() ? record : nullptr;
}
