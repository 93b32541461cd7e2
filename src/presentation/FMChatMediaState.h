#pragma once

#include "files/FMAudioPlayer.h"
#include "foundation/FMMessageKey.h"
#include "foundation/JXTimerSource.h"

#include <QHash>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <memory>

class FMFileServer;
class JXMessageObject;

// What the chat's media rows show beyond their stored record, for one chat
// screen: the transfer of each shown row's file (an own file uploads and is
// then sent, a received one downloads into the file cache) with its progress
// ring, the one voice message playing with its wave frame, and the size
// repair after a picture was shown, each of one message (its key: another
// sender's message of the same id is another row). Main thread; the screen
// repaints the row named by `changed`.
class FMChatMediaState : public QObject {
    Q_OBJECT
public:
    // The wave sign's frame step while a voice message plays.
    static constexpr double kWaveStep = 0.33;

    struct Transfer {
        bool attached = false;
        bool finished = false;
        double progress = 0; // 0…1
    };

    explicit FMChatMediaState(std::shared_ptr<JXTimerSource> clock = nullptr, QObject* parent = nullptr);
    ~FMChatMediaState() override;

    // A media row came into view: its file's transfer is attached and
    // resumed (images only while not yet on the server; stickers never).
    void rowShown(const std::shared_ptr<JXMessageObject>& m);
    Transfer transfer(const FMMessageKey& message) const { return m_transfers.value(message); }
    // Whether the row shows its progress ring: from the transfer once one is
    // attached, else while the file is not on the server.
    bool ringShows(const FMMessageKey& message, bool isUpload) const;
    double progress(const FMMessageKey& message) const { return m_transfers.value(message).progress; }

    // Voice: plays `m` through the shared player (another playing message
    // stops); when it has played to the end a received message gets its read
    // receipt, is marked read and stored so, and is burned when it is a burn
    // message. An own message is left as it is. One that cannot play is
    // reported (no sound output, or a sound that could not be had).
    void playVoice(const std::shared_ptr<JXMessageObject>& m);
    FMMessageKey playing() const { return m_playing; }
    // The wave frame (1…3) of a voice row; 3 at rest.
    int waveFrame(const FMMessageKey& message) const;

    // After a picture of `loaded` was shown for the stored message: stores a
    // repaired size and announces it; true when it stored one.
    static bool repairSize(const FMMessageKey& message, const QSizeF& loaded);

Q_SIGNALS:
    void changed(const FMMessageKey& message);

private:
    void stopWave();
    void voiceStatus(const std::shared_ptr<JXMessageObject>& mine, FMAudioPlayerStatus status,
                     const std::shared_ptr<JXMessageObject>& held, const std::shared_ptr<FMError>& error);

    std::shared_ptr<JXTimerSource> m_clock;
    QHash<FMMessageKey, Transfer> m_transfers;
    QHash<FMMessageKey, std::shared_ptr<FMFileServer>> m_servers;
    std::unique_ptr<QObject> m_monitor;
    std::unique_ptr<QObject> m_playerMonitor;
    FMMessageKey m_playing;
    int m_waveCount = 2;
    std::shared_ptr<JXTimerSource::Timer> m_waveTimer;
};
