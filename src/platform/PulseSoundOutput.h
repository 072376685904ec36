#pragma once
// Sound output on PulseAudio's simple API, on a sound thread of its own.
#include <memory>

#include "platform/SoundOutput.h"

class PulseSoundOutput final : public SoundOutput {
public:
    PulseSoundOutput();
    ~PulseSoundOutput() override;
    bool PlayImage(const QByteArray& wavImage, int flags) override;
    bool PlayFile(const QString& path, int flags) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
