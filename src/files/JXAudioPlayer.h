#pragma once

#include "http/JXServerResult.h"
#include "foundation/JXTimerSource.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

#include "files/FMAudioOutput.h"

// The older per-row voice player: one per message row, the row's play
// control with its wave animation and length label, fetching the voice file
// (a URL through the older facade into the shared file cache, or a local
// path) and playing it as a voice's sound (FMVoiceSound: a file that is no
// voice, or more than one, is told unplayable). Starting one pauses
// every other ("kAllAudioPlayerPauseNotifaction"). The screens draw it from
// the geometry and wave frame it keeps; events go to `delegate`. Main thread.
class JXAudioPlayer : public QObject, public JXServerResult {
    Q_OBJECT
public:
    struct Delegate {
        std::function<void(JXAudioPlayer*)> didAudioOpen;
        std::function<void(JXAudioPlayer*)> didAudioPlayBegin;
        std::function<void(JXAudioPlayer*)> didAudioPlayEnd;
        std::function<void(JXAudioPlayer*)> didAudioPause;
    };

    // `clock` times the 0.3 s wave animation (the process clock when null).
    explicit JXAudioPlayer(const QRect& frame = QRect(), bool isLeft = false,
                           std::shared_ptr<JXTimerSource> clock = nullptr, QObject* parent = nullptr);
    ~JXAudioPlayer() override;

    Delegate delegate;

    QString audioFile() const { return m_audioFile; }
    void setAudioFile(const QString& file);
    bool isLeft() const { return m_isLeft; }
    void setIsLeft(bool left);
    int timeLen() const { return m_timeLen; }
    void setTimeLen(int seconds);
    QRect frame() const { return m_frame; }
    void setFrame(const QRect& frame);
    bool isPlaying() const { return m_isPlaying; }
    bool isOpened() const { return m_opened; }

    // Geometry inside the frame, the length label and the wave image shown.
    QRect waveRect() const { return m_waveRect; }
    QRect labelRect() const { return m_labelRect; }
    QRect progressRect() const { return m_progressRect; }
    bool progressHidden() const { return m_progressHidden; }
    QString labelText() const { return QString::number(m_timeLen) + QStringLiteral("''"); }
    QString waveImage() const; // "voice_paly_left_3" when idle

    // The click: open and play, or toggle between playing and paused.
    void switchPlay();
    void open();
    void play();
    void pause();
    void stop();
    void downloadFile(const QString& url);

    // Where a URL's voice file is kept: the shared file cache.
    static QString cachedPathFor(const QString& url);

    void didServerResultSucces(const Request& request, const std::optional<QVariantMap>& dict,
                               const std::optional<QVariantList>& array) override;

private:
    void layout();
    void endAnimation(const std::function<void(JXAudioPlayer*)>& event);
    void report(const std::function<void(JXAudioPlayer*)>& event);

    std::shared_ptr<JXTimerSource> m_clock;
    std::unique_ptr<FMAudioOutput> m_output;
    QString m_audioFile;
    QRect m_frame;
    bool m_isLeft = false;
    int m_timeLen = 1;
    bool m_isPlaying = false;
    bool m_opened = false;
    bool m_playAsked = false; // a click waits for the file being read
    quint64 m_opening = 0;    // the file being read opens only while this is its number
    bool m_progressHidden = true;
    QRect m_waveRect, m_labelRect, m_progressRect;
    int m_timeIndex = 0;
    int m_wave = 3; // 1..3
    std::shared_ptr<JXTimerSource::Timer> m_timer;
    QObject m_subscriptions;
};
