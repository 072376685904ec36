/*
 * Turns room messages into byte strings and back, and splits a room URL into host, port and
 * channel. Encode checks nothing and relies on its caller for a valid id and an address without
 * spaces. Decode and ParsePlace take outside input and return nullopt for whatever does not fit.
 */
#include "server/RoomMessage.h"

#include <QUrl>

namespace room {

namespace {

bool IsServerId(const QByteArray& id) {
    if (id.isEmpty()) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

} // namespace

QByteArray Encode(const Message& m) {
    switch (m.kind) {
    case Message::Line: return "L " + m.server + ' ' + m.address + ' ' + m.text;
    // Without names the trailing space is left out too, so Decode yields an empty list instead of
    // one empty name.
    case Message::Names: return m.names.isEmpty() ? "N " + m.server : "N " + m.server + ' ' + m.names.join('\n');
    case Message::Hello: return "H " + m.server;
    case Message::Bye: return "B " + m.server;
    }
    return {};
}

std::optional<Message> Decode(const QByteArray& bytes) {
    if (bytes.size() < 3 || bytes[1] != ' ') return std::nullopt;
    Message m;
    const QByteArray rest = bytes.mid(2);
    const qsizetype space = rest.indexOf(' ');
    m.server = space < 0 ? rest : rest.left(space);
    if (!IsServerId(m.server)) return std::nullopt;
    const QByteArray after = space < 0 ? QByteArray() : rest.mid(space + 1);
    switch (bytes[0]) {
    case 'L': {
        const qsizetype gap = after.indexOf(' ');
        if (space < 0 || gap <= 0) return std::nullopt;
        m.kind = Message::Line;
        m.address = after.left(gap);
        m.text = after.mid(gap + 1);
        return m;
    }
    case 'N':
        m.kind = Message::Names;
        if (space >= 0) m.names = after.split('\n');
        return m;
    case 'H':
        m.kind = Message::Hello;
        // Anything after the id, even a lone space, makes the message invalid.
        return space < 0 ? std::optional<Message>(m) : std::nullopt;
    case 'B':
        m.kind = Message::Bye;
        return space < 0 ? std::optional<Message>(m) : std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<Place> ParsePlace(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("redis") || url.host().isEmpty()) return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    Place place;
    place.host = url.host();
    place.port = url.port(6379);
    if (place.port <= 0 || place.port > 65535) return std::nullopt;
    const QString path = url.path();
    // The path must be one non-empty segment: "/chat" gives "chat", while "/" and "/a/b" are
    // refused.
    if (!path.startsWith(QLatin1Char('/')) || path.size() < 2 || path.indexOf(QLatin1Char('/'), 1) >= 0)
        return std::nullopt;
    place.channel = path.mid(1).toUtf8();
    return place;
}

} // namespace room
