#pragma once

#include "npapi/NpApi.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The calls an instance makes into its page: each becomes a script that calls a method of the
// page's callback object (EmbedAttributes::defaultCallbackName unless the page names another).
//
// Scripts are not run where they are asked for. They queue, and the instance runs them from the
// event loop, in order, with nothing of its own on the stack. A page may therefore do anything
// from inside a callback (stop, hide, zap, remove the element, navigate away): it finds the
// instance in a consistent state, exactly as if it had called from a timer a moment later.
class PageCallbacks : public QObject
{
    Q_OBJECT

public:
    // `scheduleDelivery` is called (once per batch) when the first script of a batch queues;
    // it must arrange for deliverPending() to run from the event loop.
    PageCallbacks(NPP npp, std::function<void()> scheduleDelivery);

    void setCallbackName(const QString &name);

    // Runs the queued scripts in order, also those queued meanwhile, until none is left or
    // `ended` tells that the instance has gone.
    void deliverPending(const std::function<bool()> &ended);
    // Drops what is queued and queues nothing more: the instance is going.
    void close();

public slots:
    void didInitPlugin();
    void didExitFullscreen();
    void didEnterFullscreen();
    void didSetVideoSizeWidthHeight(int width, int height);
    void didStartBuffering();
    void didBuffer(float percent);
    void didFinishBuffering(int count);
    void didStartVideo();
    void didStopVideo();
    void didPlayerError(int errorNumber);
    void didDoubleClick();
    void willEnterFullscreen();
    void willExitFullscreen();

private:
    void call(const char *scriptTemplate, int first = 0, int second = 0);
    static void evaluate(NPP npp, const QByteArray &script);

    const NPP m_npp;
    const std::function<void()> m_scheduleDelivery;
    QString m_callbackName;
    QList<QByteArray> m_pending;
    bool m_deliveryScheduled = false;
    bool m_closed = false;
};
