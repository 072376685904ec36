#include "platform/PulseSoundOutput.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include <dlfcn.h>
#include <pulse/sample.h>
#include <pulse/simple.h>

#include "platform/WavReader.h"

// Every sound plays on a thread of our own, which opens one PulseAudio stream
// per sound, writes it and drains it. The GUI thread only hands work over: a
// frozen or vanished sound server can hold up the sound thread (connecting to
// a frozen server takes the library's 30 s timeout), never the window.
// "No stop" is the busy flag: it stays set from the moment a sound is accepted
// until its stream has drained, and a sound offered meanwhile is dropped.
// The sound library is opened by the sound thread when the first sound comes:
// it brings some twenty libraries of its own (codecs among them) whose loading
// would otherwise delay every start, also of a client that never plays a
// sound. Without the library sounds simply do not play, as without a server.

namespace {

using namespace std::chrono_literals;

// A synchronous caller waits at most the sound's length plus this margin, so
// that a server that stops answering cannot freeze the window.
constexpr auto kSyncMargin = 3s;
// At shutdown the sound that plays is cut; a thread stuck inside the library
// is left behind after this long rather than holding up the exit.
constexpr auto kShutdownBound = 5s;
// The stream's target buffer, deep enough that a busy machine does not starve
// it; a cut flushes it at once. The sound goes in by pieces so that a cut or a
// shutdown is noticed while a long file is still being written.
constexpr pa_usec_t kBufferUsec = 250000;
constexpr pa_usec_t kPieceUsec = 40000;

struct Completion {
    bool finished = false;
    bool played = false;
};

struct Job {
    WavSound sound;
    std::shared_ptr<Completion> completion;  // set when a caller waits
};

// The library's entry points we use, resolved by name.
struct PulseApi {
    decltype(&pa_simple_new) simpleNew = nullptr;
    decltype(&pa_simple_write) simpleWrite = nullptr;
    decltype(&pa_simple_drain) simpleDrain = nullptr;
    decltype(&pa_simple_flush) simpleFlush = nullptr;
    decltype(&pa_simple_free) simpleFree = nullptr;
    decltype(&pa_sample_spec_valid) sampleSpecValid = nullptr;
    decltype(&pa_usec_to_bytes) usecToBytes = nullptr;
};

// Opens the library and resolves every entry point, or gives nothing when the
// library or one of them is missing. The library stays loaded for the life of
// the process: a sound thread left behind at shutdown may still be inside it,
// and it keeps threads and handlers of its own that must not be unmapped.
std::optional<PulseApi> LoadPulse(const std::string& library) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::nullopt;
    // The sample functions live in a library the simple one depends on; a
    // look-up through the handle searches those as well.
    auto resolve = [handle](auto& entry, const char* name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(handle, name));
        return entry != nullptr;
    };
    PulseApi api;
    const bool all = resolve(api.simpleNew, "pa_simple_new") && resolve(api.simpleWrite, "pa_simple_write") &&
                     resolve(api.simpleDrain, "pa_simple_drain") && resolve(api.simpleFlush, "pa_simple_flush") &&
                     resolve(api.simpleFree, "pa_simple_free") &&
                     resolve(api.sampleSpecValid, "pa_sample_spec_valid") &&
                     resolve(api.usecToBytes, "pa_usec_to_bytes");
    if (!all) return std::nullopt;
    return api;
}

} // namespace

// What the sound thread shares with the window's side. Held by both, so that a
// thread left behind at shutdown never touches freed memory.
struct SoundShared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Job> pending;
    bool busy = false;    // a sound has been accepted and has not finished
    bool cancel = false;  // cut the sound that plays
    bool quit = false;
    bool ended = false;   // the thread has left its loop
};

namespace {

// Plays one sound to its end, or until stop() says so. True when the whole
// sound went to the server and drained.
bool PlayOnServer(const PulseApi& pa, const WavSound& sound, const std::function<bool()>& stop) {
    pa_sample_spec spec{};
    spec.format = sound.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = static_cast<uint32_t>(sound.sampleRate);
    spec.channels = static_cast<uint8_t>(sound.channels);
    if (!pa.sampleSpecValid(&spec)) return false;

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa.usecToBytes(kBufferUsec, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);

    int error = 0;
    pa_simple* stream = pa.simpleNew(nullptr, "Orvix Client", PA_STREAM_PLAYBACK, nullptr, "Sound",
                                      &spec, nullptr, &attr, &error);
    if (!stream) return false;

    const size_t frame = static_cast<size_t>(sound.FrameBytes());
    const size_t piece = std::max(frame, pa.usecToBytes(kPieceUsec, &spec) / frame * frame);
    const char* data = sound.samples.constData();
    const size_t total = static_cast<size_t>(sound.samples.size());
    bool ok = true;
    for (size_t done = 0; ok && done < total; done += piece) {
        if (stop()) {
            pa.simpleFlush(stream, &error);
            ok = false;
            break;
        }
        ok = pa.simpleWrite(stream, data + done, std::min(piece, total - done), &error) == 0;
    }
    if (ok) ok = pa.simpleDrain(stream, &error) == 0;
    pa.simpleFree(stream);
    return ok;
}

void SoundThread(std::shared_ptr<SoundShared> shared, std::string library) {
    // Opened at the first sound, tried once.
    std::optional<PulseApi> pulse;
    bool opened = false;
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->quit || shared->pending.has_value(); });
        if (shared->quit) break;
        Job job = std::move(*shared->pending);
        shared->pending.reset();
        shared->cancel = false;
        lock.unlock();

        if (!opened) {
            pulse = LoadPulse(library);
            opened = true;
        }
        const bool played = pulse && PlayOnServer(*pulse, job.sound, [&] {
            std::lock_guard guard(shared->mutex);
            return shared->cancel || shared->quit;
        });

        lock.lock();
        if (job.completion) {
            job.completion->finished = true;
            job.completion->played = played;
        }
        if (!shared->pending) shared->busy = false;
        shared->changed.notify_all();
    }
    // A caller still waiting for a sound that never started learns so now.
    if (shared->pending && shared->pending->completion) shared->pending->completion->finished = true;
    shared->pending.reset();
    shared->busy = false;
    shared->ended = true;
    shared->changed.notify_all();
}

} // namespace

struct PulseSoundOutput::Impl {
    std::shared_ptr<SoundShared> shared = std::make_shared<SoundShared>();
    std::thread thread;

    bool Play(std::optional<WavSound> sound, int flags) {
        if (!sound) return false;
        const bool synchronous = !(flags & SoundOutput::Async);
        const auto bound = std::chrono::milliseconds(sound->DurationMs()) + kSyncMargin;

        std::unique_lock lock(shared->mutex);
        if (shared->ended) return false;
        if (shared->busy) {
            if (flags & SoundOutput::NoStop) return false;
            // Without NoStop the new sound takes over: the one that plays is cut.
            shared->cancel = true;
        }
        Job job{std::move(*sound), nullptr};
        if (synchronous) job.completion = std::make_shared<Completion>();
        const auto completion = job.completion;
        if (shared->pending && shared->pending->completion) shared->pending->completion->finished = true;
        shared->pending = std::move(job);
        shared->busy = true;
        shared->changed.notify_all();
        if (!synchronous) return true;

        shared->changed.wait_for(lock, bound, [&] { return completion->finished; });
        return completion->finished && completion->played;
    }
};

PulseSoundOutput::PulseSoundOutput(std::string library) : impl_(std::make_unique<Impl>()) {
    impl_->thread = std::thread(SoundThread, impl_->shared, std::move(library));
}

PulseSoundOutput::~PulseSoundOutput() {
    const auto shared = impl_->shared;
    std::unique_lock lock(shared->mutex);
    shared->quit = true;
    shared->cancel = true;
    shared->changed.notify_all();
    const bool ended = shared->changed.wait_for(lock, kShutdownBound, [&] { return shared->ended; });
    lock.unlock();
    if (ended) {
        impl_->thread.join();
    } else {
        impl_->thread.detach();
    }
}

bool PulseSoundOutput::PlayImage(const QByteArray& wavImage, int flags) {
    return impl_->Play(ReadWav(wavImage), flags);
}

// A file is read and converted by the caller, so that a sound that cannot be
// read is refused at once, whatever the flags.
bool PulseSoundOutput::PlayFile(const QString& path, int flags) { return impl_->Play(ReadSoundFile(path), flags); }
