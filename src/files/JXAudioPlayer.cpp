/*
 * Plays one voice message and keeps the state its bubble is drawn from: the rectangles, the wave
 * picture and the progress flag. A tap goes through switchPlay to open, which may first download
 * the file; the finished download calls open again, and the decoded sound is then loaded into
 * m_output. Because reading is asynchronous, m_opening numbers the attempts and m_playAsked
 * remembers that playing was wanted.
 */
#include "files/JXAudioPlayer.h"

#include "files/FMAudioOutput.h"
#include "files/FMVoiceSound.h"
#include "foundation/FMReports.h"
#include "files/FMFileNames.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "http/FMHTTPTransport.h"
#include "http/JXConnection.h"
#include "http/JXServer.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

JXAudioPlayer::JXAudioPlayer(const QRect& frame, bool isLeft, std::shared_ptr<JXTimerSource> clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : JXTimerSource::shared()), m_frame(frame) {
    // Another player started: this one pauses.
    FMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(FMNotificationNames::kAllAudioPlayerPauseNotifaction), &m_subscriptions,
        [this](const FMNotificationInfo& info) {
            if (info.object.value<QObject*>() != this) pause();
        });
    // Runs setTimeLen and layout in turn, so the rectangles are valid from construction on.
    setIsLeft(isLeft);
}

JXAudioPlayer::~JXAudioPlayer() {
    if (m_timer) m_timer->invalidate();
    if (m_output) m_output->stop();
}

// Setting the same file again leaves playback alone; another one first stops the output and voids
// a read still under way.
void JXAudioPlayer::setAudioFile(const QString& file) {
    if (file == m_audioFile) return;
    stop();
    m_audioFile = file;
}

void JXAudioPlayer::setFrame(const QRect& frame) {
    m_frame = frame;
    setIsLeft(m_isLeft);
}

void JXAudioPlayer::setIsLeft(bool left) {
    m_isLeft = left;
    setTimeLen(m_timeLen);
}

void JXAudioPlayer::setTimeLen(int seconds) {
    m_timeLen = seconds > 0 ? seconds : 1;
    layout();
}

void JXAudioPlayer::layout() {
    // The bubble grows with the length: 5 seconds give 120, and 13 seconds or more give 200. On
    // the left, 5 seconds put the wave at x 10, the label at 92 and the progress between them from
    // 34, 58 wide. A frame without width sets no limit.
    int width = std::min(10 * m_timeLen + 70, 200);
    if (m_frame.width() > 0) width = std::min(width, m_frame.width());
    const int h = m_frame.height();
    const int y = (h - 24) / 2;
    if (m_isLeft) {
        m_waveRect = QRect(10, y, 24, 24);
        m_labelRect = QRect(width - 28, y, 25, 24);
        m_progressRect = QRect(m_waveRect.x() + 24, 0, m_labelRect.x() - (m_waveRect.x() + 24), h);
    } else {
        m_waveRect = QRect(width - 34, y, 24, 24);
        m_labelRect = QRect(4, y, 25, 24);
        m_progressRect = QRect(m_labelRect.x() + 25, 0, m_waveRect.x() - (m_labelRect.x() + 25), h);
    }
}

QString JXAudioPlayer::waveImage() const {
    return QStringLiteral("%1%2").arg(m_isLeft ? "voice_paly_left_" : "voice_paly_right_").arg(m_wave);
}

QString JXAudioPlayer::cachedPathFor(const QString& url) {
    // Where the older facade saves a download: inside the shared file cache.
    const QString name = FMFileNames::lastComponentOfURL(url);
    // The name comes from the URL, so one that fails the check yields an empty path, and open()
    // then gives up.
    if (!FMFileNames::isSafeFileName(name)) return QString();
    return QDir(JXServer::fileCachePath()).filePath(name);
}

void JXAudioPlayer::open() {
    QString file = m_audioFile;
    if (m_audioFile.contains(QLatin1String("://"))) {
        // Only the server's files are fetched: a "file://" or other address is no voice message.
        if (!FMHTTPTransport::isWebAddress(m_audioFile)) return;
        const QString cached = cachedPathFor(m_audioFile);
        if (cached.isEmpty()) return;
        if (!QFileInfo(cached).isFile()) {
            downloadFile(m_audioFile);
            return;
        }
        file = cached;
    }
    if (file.isEmpty()) return;
    // The one way a voice file is heard (FMVoiceSound): read off the main
    // thread, bounded by the stated length, decoded as it plays.
    const quint64 opening = ++m_opening;
    // Each attempt carries its own number, so when two overlap only the latest one's answer is
    // used.
    FMVoiceSound::open(file, m_timeLen, this, [this, opening](FMVoiceSound::Opened opened) {
        if (opening != m_opening) return; // stopped, or another file, meanwhile
        // Taken and cleared before the checks below, so a refused file leaves no wish to play
        // behind for a later opening.
        const bool wanted = std::exchange(m_playAsked, false);
        if (!opened.sound) {
            FMReports::send(FMReport::Kind::VoiceUnplayable);
            return;
        }
        if (m_output) m_output->stop();
        m_output = FMAudioOutput::make();
        if (!m_output) {
            m_opened = false;
            FMReports::send(FMReport::Kind::NoSoundOutput);
            return;
        }
        m_output->onFinished = [this] { endAnimation(delegate.didAudioPlayEnd); };
        m_output->onDecodeError = [this] { endAnimation(delegate.didAudioPause); };
        // After a failed load m_output stays but m_opened is false, so play() does nothing and the
        // next switchPlay() opens the file again.
        m_opened = m_output->load(std::move(opened.sound));
        if (!m_opened) return;
        report(delegate.didAudioOpen);
        if (wanted) play();
    });
}

void JXAudioPlayer::downloadFile(const QString& url) {
    if (url.isEmpty() || QFileInfo(cachedPathFor(url)).isFile()) return;
    JXServer::sharedInstance()->addTask(url, QString(), this);
}

void JXAudioPlayer::didServerResultSucces(const Request& request, const std::optional<QVariantMap>&,
                                          const std::optional<QVariantList>&) {
    if (!request || request->downloadFile.isEmpty()) return;
    // From here on the source is the downloaded file, so open() reads it instead of asking for the
    // URL again.
    m_audioFile = request->downloadFile;
    m_playAsked = true;
    open();
}

void JXAudioPlayer::switchPlay() {
    if (!m_opened) {
        // It plays once its file is read.
        m_playAsked = true;
        open();
    } else if (m_isPlaying) {
        pause();
    } else {
        play();
    }
}

void JXAudioPlayer::play() {
    if (!m_opened || !m_output) return;
    // The notification names this player as its object, which is how its own observer knows not to
    // pause it.
    FMNotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(FMNotificationNames::kAllAudioPlayerPauseNotifaction), QVariant::fromValue<QObject*>(this));
    m_output->play();
    m_isPlaying = true;
    m_progressHidden = m_timeLen < 10;
    // A timer still running is kept, so a repeated play() does not restart the animation. Every
    // 0.3 s the wave steps through 1, 2, 3 and back to 1.
    if (!m_timer || !m_timer->isValid()) {
        m_timeIndex = 0;
        m_timer = m_clock->schedule(0.3, true, [this] {
            m_wave = m_timeIndex % 3 + 1;
            ++m_timeIndex;
        });
    }
    report(delegate.didAudioPlayBegin);
}

// Keeps the output and m_opened, so the next switchPlay() plays without reading the file again.
void JXAudioPlayer::pause() {
    if (!m_output) return;
    endAnimation(delegate.didAudioPause);
    m_output->pause();
}

void JXAudioPlayer::stop() {
    // Done before the check for an output, because a first opening has none yet and must still be
    // voided.
    ++m_opening; // a file still being read opens nothing
    m_playAsked = false;
    if (!m_output) return;
    endAnimation(delegate.didAudioPause);
    m_output->stop();
    m_output.reset();
    m_opened = false;
}

// Shared by pausing, stopping, the natural end and decode errors, which differ only in the event
// passed. The event goes out last, so the delegate already sees the player as not playing, with
// the wave at rest on 3.
void JXAudioPlayer::endAnimation(const std::function<void(JXAudioPlayer*)>& event) {
    m_isPlaying = false;
    m_progressHidden = true;
    m_wave = 3;
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    report(event);
}

void JXAudioPlayer::report(const std::function<void(JXAudioPlayer*)>& event) {
    if (event) event(this);
}
