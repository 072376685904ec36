#pragma once
// What servers joined into one room say to each other on their Redis
// channel. Each message is one Redis message, bytes as they are:
//
//   message = "L" SP server SP address SP text   a line said at `server` by a
//                                                 client at `address`
//           / "N" SP server [SP names]           the names logged on at
//                                                 `server`, LF between them
//           / "H" SP server                      `server` has (re)joined: the
//                                                 others send their names
//           / "B" SP server                      `server` is leaving
//   server  = 1*(ALPHA / DIGIT)                  random, new at each start
//
// Texts and names hold no line ends (the server cuts them out), so LF can
// separate names.
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>

namespace room {

struct Message {
    enum Kind { Line, Names, Hello, Bye };
    Kind kind = Line;
    QByteArray server;
    QByteArray address;   // Line only
    QByteArray text;      // Line only
    QByteArrayList names; // Names only
};

QByteArray Encode(const Message& message);
std::optional<Message> Decode(const QByteArray& bytes);

// Where a room is: redis://HOST[:PORT]/CHANNEL, the port 6379 when left out.
struct Place {
    QString host;
    int port = 6379;
    QByteArray channel;
};
std::optional<Place> ParsePlace(const QString& url);

} // namespace room
