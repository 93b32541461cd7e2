/*
 * Records microphone sound into a temporary WAV and, when stopped, turns that WAV into an AMR file
 * beside it. A live m_source marks a running recording, while m_wav and m_bytes follow the same
 * chunks through the sink given to the source. Both ways of ending stop the source first and close
 * the WAV next, so conversion reads a finished file back from disk.
 */
#include "files/FMVoiceRecorder.h"

#include "files/ChatCacheFileUtil.h"
#include "files/FMAmrCodec.h"
#include "files/FMAudioRecordingDevice.h"
#include "files/WavWriter.h"
#include "foundation/FMThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace {
FMVoiceRecorder::SourceFactory& factory() {
    static FMVoiceRecorder::SourceFactory f;
    return f;
}
} // namespace

void FMVoiceRecorder::setSourceFactory(SourceFactory f) { factory() = std::move(f); }

std::unique_ptr<FMVoiceSource> FMVoiceRecorder::makeSource() {
    if (factory()) return factory()();
    return FMAudioRecordingDevice::makeMicrophone();
}

FMVoiceRecorder::FMVoiceRecorder(QObject* parent) : QObject(parent) {}

FMVoiceRecorder::~FMVoiceRecorder() { discard(); }

bool FMVoiceRecorder::start() {
    FM_ASSERT_MAIN_THREAD();
    discard();
    m_wavPath = JXFileInfo::getUUIDFileName(QStringLiteral("wav"));
    m_wav = WavWriter::openAtPath(m_wavPath, FMAmrCodec::kSampleRate, 16, 1);
    if (!m_wav || !m_wav->isOpen()) {
        m_wav.reset();
        return false;
    }
    m_bytes = 0;
    m_source = makeSource();
    // The sink may outlive this object or the open WAV, so it checks both and drops a chunk that
    // comes too late.
    QPointer<FMVoiceRecorder> self(this);
    const bool started = m_source && m_source->start([self](const QByteArray& pcm) {
        if (!self || !self->m_wav) return;
        self->m_wav->appendData(pcm.constData(), pcm.size());
        self->m_bytes += pcm.size();
    });
    if (!started) {
        m_source.reset();
        closeWav();
        QFile::remove(m_wavPath);
        return false;
    }
    return true;
}

void FMVoiceRecorder::closeWav() {
    if (m_wav) m_wav->close();
    m_wav.reset();
}

FMVoiceRecorder::Result FMVoiceRecorder::stop() {
    FM_ASSERT_MAIN_THREAD();
    Result r;
    if (!m_source) return r;
    m_source->stop();
    m_source.reset();
    closeWav();
    // Two bytes make one sample: 16000 bytes are 8000 samples, or 1 second. The count includes a
    // last partial frame that the AMR file leaves out.
    r.samples = m_bytes / 2;
    r.seconds = double(r.samples) / FMAmrCodec::kSampleRate;
    r.amrPath = wavToAmr(m_wavPath);
    ChatCacheFileUtil::deleteWithContentPath(m_wavPath);
    return r;
}

// Also run by start() and the destructor, so it has to work with nothing recorded.
void FMVoiceRecorder::discard() {
    if (m_source) m_source->stop();
    m_source.reset();
    closeWav();
    if (!m_wavPath.isEmpty()) QFile::remove(m_wavPath);
    m_wavPath.clear();
}

QByteArray FMVoiceRecorder::encodeWholeFrames(const QByteArray& pcm) {
    const qint64 samples = pcm.size() / 2;
    // A frame is 160 samples (20 ms at 8000 Hz): 500 samples are cut to 480, three frames, and
    // fewer than 160 give an empty result.
    const qint64 whole = samples - samples % FMAmrCodec::kSamplesPerFrame;
    if (whole <= 0) return {};
    return FMAmrCodec::encode(reinterpret_cast<const int16_t*>(pcm.constData()), whole, 7);
}

QString FMVoiceRecorder::wavToAmr(const QString& wavPath) {
    QFile in(wavPath);
    if (!in.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = in.readAll();
    FMWavData wav;
    if (!FMWavData::parse(bytes, wav) || wav.sampleRate != FMAmrCodec::kSampleRate || wav.channels != 1 ||
        wav.bitsPerSample != 16)
        return {};
    const QByteArray amr = encodeWholeFrames(bytes.mid(wav.dataOffset, wav.dataSize));
    if (amr.isEmpty()) return {};
    const QFileInfo info(wavPath);
    const QString amrPath = info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(".amr"));
    // QSaveFile puts the file in place only on commit, so a failed write leaves no partial AMR
    // under this name.
    QSaveFile out(amrPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(amr) != amr.size() || !out.commit()) return {};
    return amrPath;
}
