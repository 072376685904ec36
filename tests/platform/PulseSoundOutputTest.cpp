// The PulseAudio sound output without a working sound server: what every CI
// machine and many desktops without audio look like. Nothing plays, and every
// call must come back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/PulseSoundOutput.h"
#include "sound/ToneImage.h"
#include "support/WaitFor.h"

namespace {

constexpr int kAsyncNoStop = SoundOutput::Async | SoundOutput::NoStop;

// Runs work on a thread of its own and waits for it with a generous bound, so
// that a hang fails the test instead of stalling the run. On a hang the output
// is left alive for the thread that still uses it.
bool CompletesWithin(std::function<void()> work, int boundMs = 20000) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::milliseconds(boundMs)) == std::future_status::ready;
}

// Points the sound library at a server address of our choosing for the test.
class SoundServerAddress {
public:
    explicit SoundServerAddress(const QByteArray& address) : old_(qgetenv("PULSE_SERVER")), had_(qEnvironmentVariableIsSet("PULSE_SERVER")) {
        qputenv("PULSE_SERVER", address);
    }
    ~SoundServerAddress() {
        if (had_) qputenv("PULSE_SERVER", old_);
        else qunsetenv("PULSE_SERVER");
    }

private:
    QByteArray old_;
    bool had_;
};

class PulseWithoutServer : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // No server listens here, and an explicit address keeps the library from
    // starting a server of its own.
    SoundServerAddress address{"unix:" + QFile::encodeName(dir.filePath(QStringLiteral("none")))};

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

// Every call comes back, nothing plays, and the failed attempt ends by itself.
void ExpectEveryCallComesBackAndNothingPlays(std::unique_ptr<PulseSoundOutput> out, const QString& alert) {
    bool syncImage = true, syncFile = true, accepted = false, acceptedAgain = false;
    ASSERT_TRUE(CompletesWithin([&] {
        syncImage = out->PlayImage(tone::Image(1500, 200, 67), SoundOutput::NoStop);
        syncFile = out->PlayFile(alert, SoundOutput::NoStop);
        accepted = out->PlayImage(tone::Image(1500, 200, 67), kAsyncNoStop);
        // The failed attempt ends by itself: a later sound is taken again.
        acceptedAgain = WaitFor([&] { return out->PlayImage(tone::Image(200, 50, 50), kAsyncNoStop); });
        out.reset();
    }));
    EXPECT_FALSE(syncImage);
    EXPECT_FALSE(syncFile);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(acceptedAgain);
}

} // namespace

TEST_F(PulseWithoutServer, EveryCallComesBackAndNothingPlays) {
    const QString alert = WriteFile(QStringLiteral("Alert.Wav"), tone::Image(1666, 500, 67));
    ExpectEveryCallComesBackAndNothingPlays(std::make_unique<PulseSoundOutput>(), alert);
}

// A machine without the sound library behaves as one without a server.
TEST_F(PulseWithoutServer, WithoutTheLibraryEveryCallComesBackAndNothingPlays) {
    const QString alert = WriteFile(QStringLiteral("Alert.Wav"), tone::Image(1666, 500, 67));
    ExpectEveryCallComesBackAndNothingPlays(std::make_unique<PulseSoundOutput>("libno-such-sound-library.so.0"), alert);
}

// The library is not loaded before the first sound asks for it, so a start
// without sounds never pays for it. Judged in a process of its own, since
// nothing unloads the library once it is in.
TEST(PulseLibrary, IsLoadedOnlyByTheFirstSound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto firstSound = [] {
        QTemporaryDir dir;
        SoundServerAddress address("unix:" + QFile::encodeName(dir.filePath(QStringLiteral("none"))));
        auto loaded = [] { return dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr; };
        const bool atStart = loaded();
        bool created = true, played = true;
        {
            PulseSoundOutput out;
            created = loaded();
            played = out.PlayImage(tone::Image(1500, 50, 67), SoundOutput::NoStop);
        }
        std::fprintf(stderr, "at start %d, created %d, played %d, after %d\n", atStart, created, played, loaded());
        std::exit(0);
    };
    EXPECT_EXIT(firstSound(),
        ::testing::ExitedWithCode(0), "at start 0, created 0, played 0, after 1");
}


TEST_F(PulseWithoutServer, RefusesWhatCannotBePlayed) {
    QByteArray float32 = tone::Image(1500, 10, 67);
    float32.replace(20, 2, QByteArray("\x03\x00", 2));
    const QString floatFile = WriteFile(QStringLiteral("Float.Wav"), float32);
    const QString textFile = WriteFile(QStringLiteral("Connect.Wav"), "not a sound");
    QDir(dir.path()).mkdir(QStringLiteral("Logon.Wav"));
    const QString directory = dir.filePath(QStringLiteral("Logon.Wav"));
    const QString missing = dir.filePath(QStringLiteral("Beep.Wav"));

    PulseSoundOutput out;
    for (const int flags : {kAsyncNoStop, int(SoundOutput::NoStop), int(SoundOutput::Async), 0}) {
        SCOPED_TRACE(flags);
        EXPECT_FALSE(out.PlayImage(float32, flags));
        EXPECT_FALSE(out.PlayImage(QByteArray(), flags));
        EXPECT_FALSE(out.PlayImage(tone::Image(1500, 200, 67).left(40), flags));
        for (const QString& path : {floatFile, textFile, directory, missing}) EXPECT_FALSE(out.PlayFile(path, flags)) << qPrintable(path);
    }
}

TEST_F(PulseWithoutServer, StartsAndEndsManyTimes) {
    ASSERT_TRUE(CompletesWithin([] {
        for (int i = 0; i < 50; ++i) {
            PulseSoundOutput out;
            out.PlayImage(tone::Image(1500, 30, 67), kAsyncNoStop);
        }
    }));
}

// A server that takes the connection and never answers keeps the sound thread
// waiting on its first sound: the window side must not wait with it, and
// every sound offered meanwhile under NoStop is dropped, never queued.
TEST(PulseFrozenServer, DropsWhatComesWhileASoundIsStuckAndNeverWaitsOnIt) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("native")));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 16), 0);  // connections wait in the backlog, never accepted
    SoundServerAddress address("unix:" + path);

    auto out = std::make_unique<PulseSoundOutput>();
    bool first = false, second = true, syncNoStop = true, file = true;
    const QString alert = dir.filePath(QStringLiteral("Alert.Wav"));
    {
        QFile f(alert);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tone::Image(1666, 500, 67));
    }
    ASSERT_TRUE(CompletesWithin([&] {
        first = out->PlayImage(tone::Image(1500, 200, 67), kAsyncNoStop);
        second = out->PlayImage(tone::Image(440, 200, 67), kAsyncNoStop);
        syncNoStop = out->PlayImage(tone::Image(440, 200, 67), SoundOutput::NoStop);
        file = out->PlayFile(alert, SoundOutput::NoStop);
        // The shutdown does not wait for the library's own timeout either.
        out.reset();
    }));
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(syncNoStop);
    EXPECT_FALSE(file);
    ::close(listener);
}
