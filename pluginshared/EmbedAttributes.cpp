/*
 * Reads embed attributes from parallel name and value arrays. keyOf classifies each name against a
 * fixed key table, and read stores the value in the matching field. The QList overload builds
 * C-string arrays so both inputs go through one reading.
 */
#include "EmbedAttributes.h"

#include <cstring>
#include <vector>

const char EmbedAttributes::defaultCallbackName[] = "telora";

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
    for (const auto &entry : keys) {
        // Only as many characters as the key has are compared, so "cnameX" counts as "cname"; the
        // first table entry that matches wins.
        if (std::strncmp(name, entry.text, std::strlen(entry.text)) == 0)
            return entry.key;
    }
    return Key::None;
}

} // namespace

std::optional<QByteArray> EmbedAttributes::channel() const
{
    if (cnames.isEmpty())
        return std::nullopt;
    return cnames.last();
}

EmbedAttributes EmbedAttributes::read(int count, const char *const *names,
                                      const char *const *values)
{
    EmbedAttributes attributes;
    // Null name or value arrays give empty attributes; a null name is skipped, and a null value is
    // stored as an empty one.
    for (int i = 0; i < count && names && values; ++i) {
        if (!names[i])
            continue;
        const QByteArray value(values[i] ? values[i] : "");
        switch (keyOf(names[i])) {
        case Key::Cname:
            attributes.cnames.append(value);
            break;
        case Key::Server:
            attributes.server = value;
            break;
        case Key::TicketId:
            attributes.ticketId = value;
            break;
        case Key::Uuid:
            attributes.uuid = value;
            break;
        case Key::CallbackName:
            attributes.callbackName = value;
            break;
        case Key::None:
            break;
        }
    }
    return attributes;
}

EmbedAttributes EmbedAttributes::read(const QList<QByteArray> &names,
                                      const QList<QByteArray> &values)
{
    std::vector<const char *> namePointers;
    std::vector<const char *> valuePointers;
    for (int i = 0; i < names.size(); ++i) {
        namePointers.push_back(names.at(i).constData());
        // A name with no value at its index still counts, with an empty value.
        valuePointers.push_back(i < values.size() ? values.at(i).constData() : "");
    }
    // The pointers stay valid for this call: they point into byte arrays of lists the caller
    // holds.
    return read(names.size(), namePointers.data(), valuePointers.data());
}
