// What joined servers say to each other on their Redis channel, and where the
// channel is.
#include <gtest/gtest.h>

#include "server/RoomMessage.h"

namespace {

TEST(RoomMessageTest, EachMessageComesBackAsItWent) {
    using room::Message;
    const Message cases[] = {
        {Message::Line, "0123abcd", "127.0.0.1", "<Ann>hello there", {}},
        {Message::Line, "x", "::1", "", {}},
        {Message::Line, "x", "10.0.0.5", "text with  spaces, \xff bytes and a trailing blank ", {}},
        {Message::Names, "s1", {}, {}, {"Ann", "Bob Smith", "Ünal"}},
        {Message::Names, "s1", {}, {}, {}},
        {Message::Hello, "s2", {}, {}, {}},
        {Message::Bye, "s3", {}, {}, {}},
    };
    for (const Message& m : cases) {
        const QByteArray bytes = room::Encode(m);
        SCOPED_TRACE(bytes.constData());
        const auto back = room::Decode(bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->kind, m.kind);
        EXPECT_EQ(back->server, m.server);
        EXPECT_EQ(back->address, m.address);
        EXPECT_EQ(back->text, m.text);
        EXPECT_EQ(back->names, m.names);
    }
}

TEST(RoomMessageTest, AnythingElseIsIgnored) {
    for (const QByteArray& bytes : {QByteArray(""), QByteArray("L"), QByteArray("L "), QByteArray("L s1"),
                                   QByteArray("L s1 addr"), QByteArray("X s1"), QByteArray("H s-1"),
                                   QByteArray("H s1 extra"), QByteArray("B "), QByteArray("Ls1 a b")}) {
        SCOPED_TRACE(bytes.constData());
        EXPECT_FALSE(room::Decode(bytes).has_value());
    }
}

TEST(RoomMessageTest, ThePlaceOfARoom) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* channel;
    };
    const Case cases[] = {
        {"redis://127.0.0.1:6380/room", true, "127.0.0.1", 6380, "room"},
        {"redis://cache.example.org/chat", true, "cache.example.org", 6379, "chat"},
        {"redis://[::1]:7000/r", true, "::1", 7000, "r"},
        {"redis://127.0.0.1:6379/", false, "", 0, ""},
        {"redis://127.0.0.1:6379", false, "", 0, ""},
        {"redis://127.0.0.1/a/b", false, "", 0, ""},
        {"http://127.0.0.1/room", false, "", 0, ""},
        {"redis:///room", false, "", 0, ""},
        {"redis://user:secret@127.0.0.1/room", false, "", 0, ""},
        {"redis://127.0.0.1:99999/room", false, "", 0, ""},
        {"127.0.0.1:6379/room", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto place = room::ParsePlace(QString::fromLatin1(c.url));
        ASSERT_EQ(place.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(place->host, QString::fromLatin1(c.host));
        EXPECT_EQ(place->port, c.port);
        EXPECT_EQ(place->channel, QByteArray(c.channel));
    }
}

} // namespace
