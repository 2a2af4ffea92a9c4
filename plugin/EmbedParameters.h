#pragma once

#include <QString>
#include <QStringList>

// The attributes of the embed element that the plug-in reads.
struct EmbedParameters
{
    static const char *const defaultServer;

    // Every "cname" in document order; the last one is the channel.
    QStringList cnames;
    QString server = QString::fromLatin1(defaultServer);
    QString ticketId;
    QString uuid;
    QString callbackName = QStringLiteral("telora");

    // Each attribute name is matched, case-sensitively, on the first characters of each key
    // ("cname", "tserverhostandport", "tid", "uuid", "callbackname" in that order): a name
    // that merely begins with a key counts as that key. Values are UTF-8, as browsers pass
    // them; the callback name keeps its bytes (Latin-1), as it goes back into page scripts.
    static EmbedParameters read(int argc, const char *const *names, const char *const *values);
};
