/*
 * Turns the embed element's parallel name and value arrays into an EmbedParameters. keyOf maps
 * each attribute name to a key, and read stores its value in the matching field. Every cname is
 * appended, while a later attribute of any other key overwrites an earlier one.
 */
#include "EmbedParameters.h"

#include <cstring>

const char *const EmbedParameters::defaultServer = "tserver.telora.example";

namespace {

enum class Key { Cname, Server, TicketId, Uuid, CallbackName, None };

Key keyOf(const char *name)
{
    static const struct
    {
        const char *text;
        Key key;
    } keys[] = {{"cname", Key::Cname},
                {"tserverhostandport", Key::Server},
                {"tid", Key::TicketId},
                {"uuid", Key::Uuid},
                {"callbackname", Key::CallbackName}};
    // Compares only strlen(entry.text) bytes, so names such as "cnames" or "tid2" match too. The
    // first matching entry in table order wins.
    for (const auto &entry : keys) {
        if (std::strncmp(name, entry.text, std::strlen(entry.text)) == 0)
            return entry.key;
    }
    return Key::None;
}

} // namespace

EmbedParameters EmbedParameters::read(int argc, const char *const *names, const char *const *values)
{
    EmbedParameters parameters;
    // Null name or value arrays read as no attributes at all, and argc of zero or below leaves
    // every default in place.
    for (int i = 0; i < argc && names && values; ++i) {
        if (!names[i])
            continue;
        // A null value reads as the empty string, so an attribute with no value still sets or
        // appends an empty value.
        const char *bytes = values[i] ? values[i] : "";
        const QString value = QString::fromUtf8(bytes);
        switch (keyOf(names[i])) {
        case Key::Cname:
            parameters.cnames.append(value);
            break;
        case Key::Server:
            parameters.server = value;
            break;
        case Key::TicketId:
            parameters.ticketId = value;
            break;
        case Key::Uuid:
            parameters.uuid = value;
            break;
        case Key::CallbackName:
            // Goes back into the page's scripts byte for byte.
            parameters.callbackName = QString::fromLatin1(bytes);
            break;
        case Key::None:
            break;
        }
    }
    return parameters;
}
