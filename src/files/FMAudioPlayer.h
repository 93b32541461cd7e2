#pragma once

#include "files/FMOSSFileTask.h"
#include "foundation/FMSubject.h"
#include "http/FMError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "files/FMAudioOutput.h"
class FMCollectModel;
class FMFileServer;
class JXMessageObject;

enum FMAudioPlayerStatus : quint64 {
    FMAudioPlayerStatusReset = 0,
    FMAudioPlayerStatusPrepared = 1,
    FMAudioPlayerStatusPlaying = 2,
    FMAudioPlayerStatusPaused = 3,
    FMAudioPlayerStatusStopped = 4,
    FMAudioPlayerStatusFinished = 5,
    FMAudioPlayerStatusFailed = 6,
};

// The one voice-message player of the process: at most one voice message
// sounds at a time. It gets the message's file through its transfer front
// (downloading a received one), plays only the message's own copy of it (a
// voice favourite's: the copy its download keeps in the file cache), as a
// voice's sound (FMVoiceSound: read off the main thread, bounded by its
// stated length, decoded as it plays, nothing written), plays it once and
// reports every change of state to the callers that asked it to play,
// until their monitor object is released (which stops it). Main thread.
class FMAudioPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kUrlInvalid = 999999;
    static constexpr qint64 kDecodeError = 1000000;
    static constexpr qint64 kNoOutputDevice = 1000001; // the machine has no sound output

    using Complete = std::function<void(const std::shared_ptr<FMError>& error, FMAudioPlayerStatus status,
                                        const std::shared_ptr<JXMessageObject>& msg)>;
    using OutputFactory = std::function<std::unique_ptr<FMAudioOutput>()>;

    static FMAudioPlayer& shared();
    // Stops and forgets the message (end of an account session).
    static void resetShared();
    // Where the sound goes (the device, or a null sink without one); the
    // next message's sound uses it. Null restores the default.
    static void setOutputFactory(OutputFactory factory);

    static void playWithMsg(const std::shared_ptr<JXMessageObject>& msg, const QObject* monitor, Complete complete);
    // A voice favourite, played as its message was; its reports carry no message.
    static void playWithCollect(const FMCollectModel& item, const QObject* monitor, Complete complete);

    FMAudioPlayerStatus playerStatus() const { return m_status; }
    std::shared_ptr<FMError> error() const { return m_error; }
    std::shared_ptr<JXMessageObject> msg() const { return m_msg; }
    std::shared_ptr<FMCollectModel> collect() const { return m_collect; }
    QString audioPath() const { return m_audioPath; }
    bool isPreparePlay() const { return m_isPreparePlay; }
    FMSubjectT<bool>& audioPlayerStatusChangeSubject() { return m_changes; }

    void setMsg(const std::shared_ptr<JXMessageObject>& msg);
    void play();
    void pause();
    void stop();

    // Where earlier versions kept the sound they decoded from an AMR file
    // (its extension in any case replaced by ".wav"), else the file itself:
    // such a copy goes with its voice file.
    static QString wavPathFor(const QString& audioPath);

private:
    FMAudioPlayer();
    // What the callers share of a play: the state reported from now on, to
    // `complete` until `monitor` goes; `take` gives the player its sound.
    static void start(const QObject* monitor, Complete complete, const std::function<void(FMAudioPlayer&)>& take);
    void setCollect(const FMCollectModel& item);
    // The transfer of the message's or favourite's sound, or without an
    // address nothing to play (a failed state).
    void takeSound(bool hasAddress);
    void initFileServer();
    // A play waiting for its file that will not have it: told as a failure.
    void failPending();
    // The transfer of the file ended short of it, nothing more to come by itself.
    bool stoppedShort() const;
    // Opens the sound at audioPath and plays it once it is read; false when
    // there is none to open or nowhere to play it (told as a failure).
    bool initPlayer();
    // The length the message or favourite says its voice has (0: none said).
    double statedSeconds() const;
    // The message's own copy of its file (what this client chose or
    // downloaded for it), or empty.
    QString ownAudio() const;
    void report(FMAudioPlayerStatus status, std::shared_ptr<FMError> error = nullptr);
    static std::shared_ptr<FMError> makeError(const char* domain, qint64 code);
    // The sound output, made on first need; null while the machine has none
    // (asked again at the next play).
    FMAudioOutput* output();

    std::shared_ptr<JXMessageObject> m_msg;
    std::shared_ptr<FMCollectModel> m_collect; // or a favourite's sound, never both
    FMAudioPlayerStatus m_status = FMAudioPlayerStatusReset;
    std::shared_ptr<FMError> m_error;
    std::unique_ptr<FMAudioOutput> m_output;
    quint64 m_opening = 0; // the sound being read plays only while this is its number
    FMSubjectT<bool> m_changes;
    std::shared_ptr<FMFileServer> m_fileServer;
    std::unique_ptr<QObject> m_fileServerMonitor;
    QString m_audioPath;
    bool m_isPreparePlay = false;
    FMSubscription m_messageChanges;
    FMSubscription m_messageDeletions;
};
