#pragma once

#include <functional>
#include <memory>

class FMVoiceSound;
class JXTimerSource;

// Where the voice player's sound goes: the default audio device (through the
// sound module, files/FMAudioDevice.h); none where the machine has no sound
// output, and the player says so. Main thread only.
class FMAudioOutput {
public:
    virtual ~FMAudioOutput() = default;

    // Takes a voice's sound, played from its start and read as it plays;
    // false when it cannot play its format (nothing is loaded then).
    virtual bool load(std::shared_ptr<FMVoiceSound> sound) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops and rewinds to the start.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Seconds of the loaded sound.
    virtual double duration() const = 0;

    // The end of the sound, and a failure of the device while playing.
    std::function<void()> onFinished;
    std::function<void()> onDecodeError;

    // The device's sink when there is an audio output device, else null.
    static std::unique_ptr<FMAudioOutput> makeDefault();
    // What the voice players play to (null: no sound output): the installed
    // factory's output, else makeDefault(). Tests install a null sink on
    // their own clock as the device, or nothing for a machine without one.
    using Factory = std::function<std::unique_ptr<FMAudioOutput>()>;
    static void setFactory(Factory factory);
    static std::unique_ptr<FMAudioOutput> make();
    // A sink that plays to nothing, timed by `clock` (the process clock
    // when null): its sound ends once its length has passed.
    static std::unique_ptr<FMAudioOutput> makeNull(std::shared_ptr<JXTimerSource> clock = nullptr);
};
