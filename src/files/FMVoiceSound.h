#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;

// A voice message's sound as both voice players hear it: the AMR-NB frames
// of its file, read and checked off the main thread, then decoded off it a
// little ahead of what is played. The decoded sound is never held whole
// and never written anywhere: a file is played however a peer made it, and
// one that holds more than a voice message can be is not played at all.
class FMVoiceSound {
public:
    // The longest voice this client plays, whatever its message says.
    // Recording has no limit of its own; an hour lies far past any voice
    // message people send, and bounds what one file may cost (its bytes at
    // the densest frames, 32 for each 20 ms: under 6 MB).
    static constexpr int kLongestSeconds = 60 * 60;
    // How far a voice may run past the length its message states: a
    // recording's is cut to whole seconds, another client rounds its own way.
    static constexpr int kStatedSlackSeconds = 5;

    static constexpr int kSampleRate = 8000;
    static constexpr int kChannels = 1;
    static constexpr int kBitsPerSample = 16;

    enum class Refusal {
        None,
        Missing,  // no file at the name (or it cannot be read)
        Link,     // a symbolic link at the name: never followed
        NotVoice, // not a file, or not AMR-NB, or no whole frame in it
        TooLong,  // more sound than its stated length, or the longest, allows
    };
    struct Opened {
        std::shared_ptr<FMVoiceSound> sound; // null when refused
        Refusal refusal = Refusal::None;
    };

    // The frames a voice stated to last `statedSeconds` may hold (0 or less,
    // or not a number: nothing stated, only the longest bounds it).
    static qint64 framesAllowed(double statedSeconds);
    // The most bytes a file of such a voice may hold: its frames at the
    // densest, after the magic text (what its download is bounded by too).
    static qint64 bytesAllowed(double statedSeconds);

    // Reads the file at `path` on a thread of the pool and answers on the
    // main thread, unless `context` is gone by then.
    static void open(const QString& path, double statedSeconds, const QObject* context,
                     std::function<void(Opened)> done);
    // The same on the calling thread (never the main one: it reads the file).
    static Opened openNow(const QString& path, double statedSeconds);

    ~FMVoiceSound();
    FMVoiceSound(const FMVoiceSound&) = delete;
    FMVoiceSound& operator=(const FMVoiceSound&) = delete;

    qint64 frames() const;
    double duration() const;

    // 16-bit samples decoded so far and not yet read, at most `max` bytes;
    // asks for more to be decoded before these run out. Any one thread at a
    // time (the sound device's).
    qint64 read(char* out, qint64 max);
    // Whether every sample was read.
    bool atEnd() const;
    // Bytes ready to be read now.
    qint64 bytesReady() const;
    // Back to the start: what is read next is the first sample again.
    void rewind();
    // Called on the main thread once samples are ready again after a read
    // found none before the end (the decoding fell behind the device);
    // set and cleared on the main thread.
    void setWhenReady(std::function<void()> ready);

    struct State;

private:
    explicit FMVoiceSound(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};
