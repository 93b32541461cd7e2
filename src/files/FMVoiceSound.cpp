#include "files/FMVoiceSound.h"

#include "files/FMAmrCodec.h"
#include "foundation/FMDispatch.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kFramesPerSecond = FMAmrCodec::kSampleRate / FMAmrCodec::kSamplesPerFrame;
constexpr qint64 kFrameBytes = FMAmrCodec::kSamplesPerFrame * 2;
// Decoded when the file is read: what plays first is there at once.
constexpr qint64 kHeadFrames = kFramesPerSecond;
// How much is kept decoded ahead of what was read, and when more is asked.
constexpr qsizetype kAheadBytes = 2 * kFramesPerSecond * kFrameBytes;
constexpr qsizetype kLowBytes = kFramesPerSecond * kFrameBytes;
// Frames one step of the decoding job decodes.
constexpr qint64 kStepFrames = 25;

} // namespace

struct FMVoiceSound::State {
    QByteArray amr; // the magic text, then `frames` whole frames (and any cut one)
    qint64 frames = 0;
    QByteArray head; // the samples of the first kHeadFrames frames
    qint64 headFrames = 0;
    qsizetype headEnd = 0; // where the frame after them begins

    mutable std::mutex lock;
    // Under the lock.
    QByteArray ready;     // decoded, not yet read
    qint64 decoded = 0;   // frames decoded in this round
    qsizetype next = 0;   // where the next frame to decode begins
    quint64 round = 0;    // one more at every rewind
    bool filling = false; // the one decoding job is out
    bool gone = false;    // the sound was let go: the job stops
    bool starved = false; // a read found nothing before the end
    std::function<void()> whenReady;

    // Only the decoding job out (or the opening) touches these: it has
    // decoded `decoded` frames of `decoderRound`.
    FMAmrCodec::Decoder decoder;
    quint64 decoderRound = 0;

    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(amr.constData()); }
    qsizetype after(qsizetype at) const { return at + 1 + FMAmrCodec::frameBodySize(bytes()[at]); }

    // Off the main thread: decodes until enough lies ahead, the end is
    // reached or the sound is let go. One job at a time (`filling`).
    static void fill(const std::shared_ptr<State>& s) {
        QByteArray samples;
        for (;;) {
            qint64 from;
            qsizetype at;
            quint64 round;
            {
                std::lock_guard guard(s->lock);
                if (s->gone || s->ready.size() >= kAheadBytes || s->decoded >= s->frames) {
                    s->filling = false;
                    return;
                }
                from = s->decoded;
                at = s->next;
                round = s->round;
            }
            if (s->decoderRound != round) {
                // Rewound: the head plays from memory, and a fresh decoding
                // walks its frames again, unheard, to go on where it ends.
                s->decoder.restart();
                int16_t unheard[FMAmrCodec::kSamplesPerFrame];
                for (qsizetype p = FMAmrCodec::kMagicSize; p < s->headEnd; p = s->after(p))
                    s->decoder.decode(s->bytes() + p, unheard);
                s->decoderRound = round;
            }
            const qint64 n = std::min(kStepFrames, s->frames - from);
            samples.resize(qsizetype(n * kFrameBytes));
            auto* out = reinterpret_cast<int16_t*>(samples.data());
            for (qint64 i = 0; i < n; ++i) {
                s->decoder.decode(s->bytes() + at, out + i * FMAmrCodec::kSamplesPerFrame);
                at = s->after(at);
            }
            bool tell = false;
            {
                std::lock_guard guard(s->lock);
                if (s->round != round) continue; // rewound meanwhile: these belong to no round
                s->ready.append(samples);
                s->decoded = from + n;
                s->next = at;
                tell = std::exchange(s->starved, false);
            }
            if (tell) tellReady(s);
        }
    }

    static void tellReady(const std::shared_ptr<State>& s) {
        FMDispatch::mainAsync([weak = std::weak_ptr<State>(s)] {
            const auto state = weak.lock();
            if (!state) return;
            std::function<void()> ready;
            {
                std::lock_guard guard(state->lock);
                ready = state->whenReady;
            }
            if (ready) ready();
        });
    }
};

qint64 FMVoiceSound::framesAllowed(double statedSeconds) {
    double seconds = kLongestSeconds;
    if (std::isfinite(statedSeconds) && statedSeconds > 0)
        seconds = std::min(seconds, std::ceil(statedSeconds) + kStatedSlackSeconds);
    return qint64(seconds) * kFramesPerSecond;
}

qint64 FMVoiceSound::bytesAllowed(double statedSeconds) {
    return FMAmrCodec::kMagicSize + framesAllowed(statedSeconds) * FMAmrCodec::kLongestFrame;
}

FMVoiceSound::Opened FMVoiceSound::openNow(const QString& path, double statedSeconds) {
    Opened out;
    const auto refuse = [&out](Refusal why) {
        out.refusal = why;
        return out;
    };
    if (path.isEmpty()) return refuse(Refusal::Missing);
    // Not through a link, and never waiting on a pipe or a device at the name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return refuse(errno == ELOOP ? Refusal::Link : Refusal::Missing);
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(Refusal::Missing);
    if (!S_ISREG(st.st_mode)) return refuse(Refusal::NotVoice);
    const qint64 allowed = framesAllowed(statedSeconds);
    // Past the bound by its size alone: not read at all.
    if (st.st_size > bytesAllowed(statedSeconds)) return refuse(Refusal::TooLong);

    auto s = std::make_shared<State>();
    s->amr.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    while (got < s->amr.size()) {
        const ssize_t n = ::read(fd, s->amr.data() + got, size_t(s->amr.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    s->amr.truncate(got);
    s->frames = FMAmrCodec::countFrames(s->amr, allowed);
    if (s->frames == 0) return refuse(Refusal::NotVoice);
    if (s->frames > allowed) return refuse(Refusal::TooLong);
    if (!s->decoder.isValid()) return refuse(Refusal::NotVoice);

    s->headFrames = std::min(kHeadFrames, s->frames);
    s->head.resize(qsizetype(s->headFrames * kFrameBytes));
    auto* samples = reinterpret_cast<int16_t*>(s->head.data());
    qsizetype at = FMAmrCodec::kMagicSize;
    for (qint64 i = 0; i < s->headFrames; ++i) {
        s->decoder.decode(s->bytes() + at, samples + i * FMAmrCodec::kSamplesPerFrame);
        at = s->after(at);
    }
    s->headEnd = at;
    s->ready = s->head;
    s->decoded = s->headFrames;
    s->next = s->headEnd;
    out.sound.reset(new FMVoiceSound(std::move(s)));
    return out;
}

void FMVoiceSound::open(const QString& path, double statedSeconds, const QObject* context,
                        std::function<void(Opened)> done) {
    // Made and read on the main thread only: the answer asks it there.
    QPointer<QObject> asker(const_cast<QObject*>(context));
    FMDispatch::background([path, statedSeconds, asker, done = std::move(done)]() mutable {
        Opened opened = openNow(path, statedSeconds);
        FMDispatch::mainAsync([asker, opened = std::move(opened), done = std::move(done)]() mutable {
            if (asker) done(std::move(opened));
        });
    });
}

FMVoiceSound::FMVoiceSound(std::shared_ptr<State> state) : m_state(std::move(state)) {}

FMVoiceSound::~FMVoiceSound() {
    std::lock_guard guard(m_state->lock);
    m_state->gone = true;
}

qint64 FMVoiceSound::frames() const { return m_state->frames; }

double FMVoiceSound::duration() const { return double(m_state->frames) / double(kFramesPerSecond); }

qint64 FMVoiceSound::read(char* out, qint64 max) {
    if (!out || max <= 0) return 0;
    State& s = *m_state;
    qint64 n = 0;
    bool more = false;
    {
        std::lock_guard guard(s.lock);
        n = std::min<qint64>(max, s.ready.size());
        std::memcpy(out, s.ready.constData(), size_t(n));
        s.ready.remove(0, qsizetype(n));
        more = !s.filling && s.decoded < s.frames && s.ready.size() < kLowBytes;
        if (more) s.filling = true;
        if (n == 0 && s.decoded < s.frames) s.starved = true;
    }
    if (more) FMDispatch::background([state = m_state] { State::fill(state); });
    return n;
}

bool FMVoiceSound::atEnd() const {
    std::lock_guard guard(m_state->lock);
    return m_state->decoded >= m_state->frames && m_state->ready.isEmpty();
}

qint64 FMVoiceSound::bytesReady() const {
    std::lock_guard guard(m_state->lock);
    return m_state->ready.size();
}

void FMVoiceSound::rewind() {
    State& s = *m_state;
    std::lock_guard guard(s.lock);
    ++s.round;
    s.ready = s.head;
    s.decoded = s.headFrames;
    s.next = s.headEnd;
}

void FMVoiceSound::setWhenReady(std::function<void()> ready) {
    std::lock_guard guard(m_state->lock);
    m_state->whenReady = std::move(ready);
}
