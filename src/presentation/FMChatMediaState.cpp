/*
 * Tracks file transfers and the one playing voice message for a chat screen, and tells the screen
 * through changed() which row to repaint. A shown row attaches its file's transfer once; the
 * reports land in m_transfers, which ringShows() reads back. playVoice() starts the wave timer and
 * the player, whose reports come to voiceStatus(), and the ending states go through stopWave().
 * m_playing ties these together: a tick or report for another key is dropped.
 */
#include "presentation/FMChatMediaState.h"

#include "files/FMFileServer.h"
#include "files/FMMessageFiles.h"
#include "files/FMOSSFileInfo.h"
#include "foundation/FMReports.h"
#include "foundation/FMThread.h"
#include "presentation/FMChatKinds.h"
#include "presentation/FMMediaRows.h"
#include "storage/FMMessageManager.h"
#include "foundation/FMChanges.h"
#include "storage/JXMessageObject.h"

#include <QPointer>

namespace {
bool isHttp(const QString& s) { return s.startsWith(QLatin1String("http")); }
} // namespace

FMChatMediaState::FMChatMediaState(std::shared_ptr<JXTimerSource> clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : JXTimerSource::shared()),
      m_monitor(std::make_unique<QObject>()) {}

FMChatMediaState::~FMChatMediaState() {
    if (m_waveTimer) m_waveTimer->invalidate();
}

void FMChatMediaState::rowShown(const std::shared_ptr<JXMessageObject>& m) {
    FM_ASSERT_MAIN_THREAD();
    if (!m) return;
    const int type = m->typeValue();
    if (!FMChatKinds::has(type, FMChatKinds::Transfers)) return;
    const FMMessageKey id = m->key();
    // An entry in m_servers means the row is attached, so scrolling it into view again starts
    // nothing twice. A row whose server has no task yet is not entered and gets another try when
    // next shown.
    if (id.isEmpty() || m_servers.contains(id)) return;
    // An image on the server needs nothing moved; one not yet uploaded moves
    // only from the file the user chose.
    if (type == JXMessageTypeImage && m->isUpload.toBool() && isHttp(m->content)) return;
    if (type == JXMessageTypeImage && !isHttp(m->content) && !FMMessageFiles::hasLocalCopy(*m)) return;
    auto server = FMFileServer::initWithMsg(*m);
    if (!server || !server->ossTask()) return;
    m_servers.insert(id, server);
    Transfer& t = m_transfers[id];
    t.attached = true;
    QPointer<FMChatMediaState> self(this);
    server->monitor(m_monitor.get(), [self, id](const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>&) {
        if (!self || !info) return;
        // Looked up anew at each report: a reference into a QHash does not survive later inserts,
        // so the outer `t` must not be captured.
        Transfer& t = self->m_transfers[id];
        const Transfer before = t;
        t.finished = info->status() == FMOSSFileTaskStatusFinished;
        // A finished transfer counts as 1.0 whatever fraction came with it, and an unchanged
        // report (0.4 after 0.4) repaints nothing.
        t.progress = t.finished ? 1.0 : info->fileCurrentProgress();
        if (before.finished != t.finished || before.progress != t.progress) Q_EMIT self->changed(id);
    });
    // Resumed last, so a report made during the call already finds its handler and an attached
    // entry.
    server->resume();
}

// An attached transfer overrules isUpload; at 1.0 the ring goes even before the finished status
// arrives.
bool FMChatMediaState::ringShows(const FMMessageKey& message, bool isUpload) const {
    const auto it = m_transfers.constFind(message);
    if (it == m_transfers.constEnd() || !it->attached) return !isUpload;
    return !it->finished && it->progress < 1.0;
}

void FMChatMediaState::playVoice(const std::shared_ptr<JXMessageObject>& m) {
    FM_ASSERT_MAIN_THREAD();
    if (!m) return;
    stopWave();
    m_playing = m->key();
    // The frame is (count % 3) + 1: 2 gives the resting frame 3, then the ticks to 3, 4 and 5 give
    // 1, 2 and 3.
    m_waveCount = 2;
    QPointer<FMChatMediaState> self(this);
    const FMMessageKey id = m_playing;
    m_waveTimer = m_clock->schedule(kWaveStep, true, [self, id] {
        if (!self || self->m_playing != id) return;
        ++self->m_waveCount;
        Q_EMIT self->changed(id);
    });
    Q_EMIT changed(id);
    // A new token ends the reports to the earlier handler.
    m_playerMonitor = std::make_unique<QObject>();
    auto mine = m->copyModel();
    // m_playing is already set here: a report made during the call would otherwise fail the key
    // check in voiceStatus().
    FMAudioPlayer::playWithMsg(mine, m_playerMonitor.get(),
                               [self, mine](const std::shared_ptr<FMError>& error, FMAudioPlayerStatus status,
                                            const std::shared_ptr<JXMessageObject>& held) {
                                   if (self) self->voiceStatus(mine, status, held, error);
                               });
}

void FMChatMediaState::voiceStatus(const std::shared_ptr<JXMessageObject>& mine, FMAudioPlayerStatus status,
                                   const std::shared_ptr<JXMessageObject>& held,
                                   const std::shared_ptr<FMError>& error) {
    // stopWave() empties m_playing, so a further report after the ending one stops here and does
    // not repeat the receipt or the burn.
    if (m_playing != mine->key()) return;
    if (held && !held->isSameMessage(*mine)) {
        stopWave();
        return;
    }
    switch (status) {
    case FMAudioPlayerStatusPaused:
    case FMAudioPlayerStatusStopped:
        stopWave();
        return;
    case FMAudioPlayerStatusFailed:
        stopWave();
        // The click that played nothing is answered.
        FMReports::send(error && error->code == FMAudioPlayer::kNoOutputDevice ? FMReport::Kind::NoSoundOutput
                                                                                : FMReport::Kind::VoiceUnplayable);
        return;
    case FMAudioPlayerStatusFinished:
        stopWave();
        // Only a received message is read by playing it: an own message's
        // read state is the peer's, and its receipt would go to oneself.
        if (!mine->getIsMySend()) {
            // The burn sends the receipt itself: one receipt either way.
            if (mine->isReadDel.toBool()) {
                FMMessageManager::destoryAfterReadWithMsg(mine);
                mine->markRead(false);
            } else {
                // Read here first; the peer is told once that is kept.
                mine->markReadThenSendReceipt();
            }
        }
        return;
    default:
        return;
    }
}

void FMChatMediaState::stopWave() {
    if (m_waveTimer) m_waveTimer->invalidate();
    m_waveTimer.reset();
    const FMMessageKey id = m_playing;
    // Cleared before the signal, so the repaint it causes finds waveFrame() at rest; the key is
    // copied first because the signal still names the row.
    m_playing = {};
    m_waveCount = 2;
    if (!id.isEmpty()) Q_EMIT changed(id);
}

int FMChatMediaState::waveFrame(const FMMessageKey& message) const {
    if (message.isEmpty() || message != m_playing) return 3;
    return (m_waveCount % 3) + 1;
}

bool FMChatMediaState::repairSize(const FMMessageKey& message, const QSizeF& loaded) {
    auto m = JXMessageObject().getMsgWithMsgId(message);
    if (!m) return false;
    // The record keeps the width in location_x and the height in location_y; without a repaired
    // size nothing is written.
    const auto size = FMMediaRows::repairedSize(m->location_x.toDouble(), m->location_y.toDouble(), loaded);
    if (!size) return false;
    m->location_x = size->width();
    m->location_y = size->height();
    return m->updateWithVideoCoverSize(); // announces the row's change
}
