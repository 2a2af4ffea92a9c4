#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The attributes of the plug-in's embed element that the plug-in reads, as it reads them: what
// decides the channel that plays and the page object that hears of it. The host follows the
// plug-in's playback by the same reading.
//
// Each attribute name is matched, case-sensitively, on the first characters of each key
// ("cname", "tserverhostandport", "tid", "uuid", "callbackname", in that order): a name that
// merely begins with a key counts as that key. A later attribute for a key replaces an earlier
// one. Names and values are the bytes the plug-in is given (UTF-8 from this host).
struct EmbedAttributes
{
    // The page's callback object when the element names none.
    static const char defaultCallbackName[];

    // Every "cname" in document order; the last one is the channel.
    QList<QByteArray> cnames;
    std::optional<QByteArray> server;
    std::optional<QByteArray> ticketId;
    std::optional<QByteArray> uuid;
    std::optional<QByteArray> callbackName;

    std::optional<QByteArray> channel() const;

    static EmbedAttributes read(int count, const char *const *names, const char *const *values);
    static EmbedAttributes read(const QList<QByteArray> &names, const QList<QByteArray> &values);
};
