#pragma once
// Sound output on PulseAudio's simple API, on a sound thread of its own.
#include <memory>
#include <string>

#include "platform/SoundOutput.h"

class PulseSoundOutput final : public SoundOutput {
public:
    // The sound thread opens the sound library by this name at the first sound.
    explicit PulseSoundOutput(std::string library = "libpulse-simple.so.0");
    ~PulseSoundOutput() override;
    bool PlayImage(const QByteArray& wavImage, int flags) override;
    bool PlayFile(const QString& path, int flags) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
