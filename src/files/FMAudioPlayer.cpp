#include "files/FMAudioPlayer.h"

#include "files/FMAudioOutput.h"
#include "files/FMFileNames.h"
#include "files/FMFileServer.h"
#include "files/FMMessageFiles.h"
#include "files/FMVoiceSound.h"
#include "foundation/FMIOCounters.h"
#include "foundation/FMLog.h"
#include "foundation/FMNotification.h"
#include "foundation/FMThread.h"
#include "storage/FMCollectModel.h"
#include "storage/JXMessageObject.h"

#include <QFile>
#include <QFileInfo>

namespace {

std::unique_ptr<FMAudioPlayer>& sharedSlot() {
    static std::unique_ptr<FMAudioPlayer> player;
    return player;
}

} // namespace

FMAudioPlayer& FMAudioPlayer::shared() {
    FM_ASSERT_MAIN_THREAD();
    auto& slot = sharedSlot();
    if (!slot) slot.reset(new FMAudioPlayer());
    return *slot;
}

void FMAudioPlayer::resetShared() { sharedSlot().reset(); }

void FMAudioPlayer::setOutputFactory(OutputFactory factory) { FMAudioOutput::setFactory(std::move(factory)); }

FMAudioPlayer::FMAudioPlayer() {
    m_messageDeletions = FMNotification::sharedInstance()->messageDidDeleteNotify().subscribe([this](const QVariant& v) {
        // A message gone while its file comes has nothing left to play.
        const QString id = v.toString();
        if (id.isEmpty() || !m_msg || id != m_msg->messageId || !m_isPreparePlay || m_msg->storedCopy()) return;
        failPending();
    });
    m_messageChanges = FMNotification::sharedInstance()->messageChangeNotify().subscribe([this](const QVariant& v) {
        const QString id = v.toString();
        if (id.isEmpty() || !m_msg || id != m_msg->messageId) return;
        // Its own row: another sender's message may hold the same id.
        auto fresh = m_msg->storedCopy();
        if (!fresh) return;
        // A play asked for while the file was downloading stays asked for,
        // unless the message was taken back meanwhile (no voice left in it).
        const bool pending = m_isPreparePlay;
        if (pending && (fresh->typeValue() != m_msg->typeValue() || fresh->content.isEmpty())) {
            failPending();
            return;
        }
        setMsg(fresh);
        if (pending && !m_isPreparePlay) m_isPreparePlay = true;
    });
}

FMAudioOutput* FMAudioPlayer::output() {
    if (!m_output) {
        m_output = FMAudioOutput::make();
        if (!m_output) return nullptr;
        m_output->onFinished = [this] { report(FMAudioPlayerStatusFinished); };
        m_output->onDecodeError = [this] {
            report(FMAudioPlayerStatusFailed, makeError("FMAudioPlayer decode error", kDecodeError));
        };
    }
    return m_output.get();
}

std::shared_ptr<FMError> FMAudioPlayer::makeError(const char* domain, qint64 code) {
    auto e = std::make_shared<FMError>();
    e->kind = FMError::Kind::Transport;
    e->domain = QString::fromLatin1(domain);
    e->code = code;
    e->localizedDescription = e->domain;
    return e;
}

void FMAudioPlayer::report(FMAudioPlayerStatus status, std::shared_ptr<FMError> error) {
    m_status = status;
    m_error = std::move(error);
    m_changes.sendNext(true);
}

void FMAudioPlayer::start(const QObject* monitor, Complete complete, const std::function<void(FMAudioPlayer&)>& take) {
    FMAudioPlayer& p = shared();
    if (p.m_status <= FMAudioPlayerStatusPaused) p.stop();
    p.m_status = FMAudioPlayerStatusReset;
    p.m_error.reset();
    take(p);
    complete(p.m_error, p.m_status, p.m_msg);
    FMAudioPlayer* self = &p;
    p.m_changes.subscribe(monitor, [self, complete](bool) { complete(self->m_error, self->m_status, self->m_msg); });
    QObject::connect(monitor, &QObject::destroyed, &p, [self] { self->stop(); });
    if (p.m_status != FMAudioPlayerStatusFailed) p.play();
}

void FMAudioPlayer::playWithMsg(const std::shared_ptr<JXMessageObject>& msg, const QObject* monitor,
                                Complete complete) {
    if (!complete) return;
    if (!msg || !monitor) {
        FMAudioPlayer& p = shared();
        if (p.m_status <= FMAudioPlayerStatusPaused) p.stop();
        complete(makeError("FMAudioPlayer url invalid", kUrlInvalid), FMAudioPlayerStatusFailed, nullptr);
        return;
    }
    start(monitor, std::move(complete), [&msg](FMAudioPlayer& p) { p.setMsg(msg); });
}

void FMAudioPlayer::playWithCollect(const FMCollectModel& item, const QObject* monitor, Complete complete) {
    if (!complete) return;
    if (!monitor) {
        complete(makeError("FMAudioPlayer url invalid", kUrlInvalid), FMAudioPlayerStatusFailed, nullptr);
        return;
    }
    start(monitor, std::move(complete), [&item](FMAudioPlayer& p) { p.setCollect(item); });
}

void FMAudioPlayer::setMsg(const std::shared_ptr<JXMessageObject>& msg) {
    m_collect.reset();
    m_msg = msg;
    takeSound(msg && !msg->content.isEmpty());
}

void FMAudioPlayer::setCollect(const FMCollectModel& item) {
    m_msg.reset();
    m_collect = std::static_pointer_cast<FMCollectModel>(item.copy());
    takeSound(!m_collect->msg.isEmpty());
}

void FMAudioPlayer::takeSound(bool hasAddress) {
    if (hasAddress) {
        m_audioPath.clear();
        m_isPreparePlay = false;
        initFileServer();
        const auto info = m_fileServer ? m_fileServer->fileInfo() : nullptr;
        if (info && info->status() == FMOSSFileTaskStatusFinished) m_audioPath = ownAudio();
        return;
    }
    // Nothing of the previous sound may stay: its file would be played for this one.
    stop();
    m_fileServer.reset();
    m_fileServerMonitor.reset();
    m_audioPath.clear();
    m_isPreparePlay = false;
    m_status = FMAudioPlayerStatusFailed;
    m_error = makeError("FMAudioPlayer url invalid", kUrlInvalid);
}

void FMAudioPlayer::initFileServer() {
    m_fileServerMonitor = std::make_unique<QObject>();
    m_fileServer = m_collect ? FMFileServer::initWithCollect(*m_collect) : FMFileServer::initWithMsg(*m_msg);
    // Every report comes after the front's own completion of it (the front
    // follows its transfer first): what the front does with a finished
    // file is known here, done or under way.
    m_fileServer->monitor(m_fileServerMonitor.get(), [this](const FMOSSFileInfoPtr& info, const std::shared_ptr<FMError>&) {
        if (!info) return;
        if (info->status() == FMOSSFileTaskStatusFinished) {
            // The transfer's file may be another message's (one transfer
            // serves an address): the message's own copy, once its
            // completion wrote it (which announces the message again).
            m_audioPath = ownAudio();
            if (!m_isPreparePlay) return;
            if (!m_audioPath.isEmpty()) {
                m_isPreparePlay = false;
                initPlayer();
            } else if (!m_fileServer->isUnderWay()) {
                // No copy of its own and none being made: none is coming.
                failPending();
            }
        } else if (info->status() == FMOSSFileTaskStatusFailed) {
            ++m_opening;
            if (m_output) m_output->stop();
            m_isPreparePlay = false;
            // Once for the click, however many reports say so.
            if (m_status != FMAudioPlayerStatusFailed) report(FMAudioPlayerStatusFailed);
        } else if (stoppedShort()) {
            // The transfer stopped short of the file (its tries spent, no
            // answer, paused) and goes no further by itself.
            failPending();
        }
    });
    QObject::connect(m_fileServer.get(), &FMFileServer::ownCopyFailed, m_fileServerMonitor.get(), [this] { failPending(); });
    m_fileServer->resume();
}

bool FMAudioPlayer::stoppedShort() const {
    // Reports come queued: the transfer as it is now decides. One that has
    // finished or failed since has that report still to come.
    const auto now = m_fileServer ? m_fileServer->fileInfo() : nullptr;
    if (!now || now->status() == FMOSSFileTaskStatusFinished || now->status() == FMOSSFileTaskStatusFailed) return false;
    return !m_fileServer->isUnderWay();
}

void FMAudioPlayer::failPending() {
    if (!m_isPreparePlay) return;
    m_isPreparePlay = false;
    report(FMAudioPlayerStatusFailed, makeError("FMAudioPlayer url invalid", kUrlInvalid));
}

QString FMAudioPlayer::wavPathFor(const QString& audioPath) {
    const QFileInfo info(audioPath);
    if (info.suffix().compare(QLatin1String("amr"), Qt::CaseInsensitive) != 0) return audioPath;
    return audioPath.left(audioPath.size() - info.suffix().size()) + QStringLiteral("wav");
}

double FMAudioPlayer::statedSeconds() const {
    if (m_msg) return m_msg->timeLen.toDouble();
    return m_collect ? m_collect->fileLength : 0;
}

bool FMAudioPlayer::initPlayer() {
    if (m_audioPath.isEmpty()) {
        report(FMAudioPlayerStatusFailed, makeError("FMAudioPlayer url invalid", kUrlInvalid));
        return false;
    }
    if (!output()) {
        report(FMAudioPlayerStatusFailed, makeError("FMAudioPlayer no output device", kNoOutputDevice));
        return false;
    }
    // Read, checked and decoded off the main thread: whatever a peer sent,
    // the window goes on. Only the message's own copy is read, never a
    // file beside it.
    const quint64 opening = ++m_opening;
    FMVoiceSound::open(m_audioPath, statedSeconds(), this, [this, opening](FMVoiceSound::Opened opened) {
        if (opening != m_opening) return; // stopped, or another message, meanwhile
        if (!opened.sound) {
            qCWarning(lcFiles) << "a voice message's file is not played:" << int(opened.refusal);
            const bool unusable = opened.refusal == FMVoiceSound::Refusal::Missing ||
                                  opened.refusal == FMVoiceSound::Refusal::Link;
            report(FMAudioPlayerStatusFailed, unusable ? makeError("FMAudioPlayer url invalid", kUrlInvalid)
                                                       : makeError("FMAudioPlayer decode error", kDecodeError));
            return;
        }
        FMAudioOutput* out = output();
        if (!out || !out->load(std::move(opened.sound))) {
            report(FMAudioPlayerStatusFailed, makeError("FMAudioPlayer decode error", kDecodeError));
            return;
        }
        report(FMAudioPlayerStatusPrepared);
        out->play();
        report(FMAudioPlayerStatusPlaying);
    });
    return true;
}

QString FMAudioPlayer::ownAudio() const {
    if (m_collect) {
        // The copy its download keeps in the file cache, never the server's
        // name: at its own name, or beside it when the name was taken (a
        // link there is nobody's copy). Whatever lies there is for the
        // opening to take or refuse: never a wait for a copy to come.
        const QString own = FMFileServer::collectDownloadPath(*m_collect);
        const auto info = m_fileServer ? m_fileServer->fileInfo() : nullptr;
        if (info && info->status() == FMOSSFileTaskStatusFinished && !own.isEmpty()) {
            const QFileInfo landed(info->filePath), named(own);
            if (landed.absolutePath() == named.absolutePath() &&
                FMFileNames::Candidates(landed.fileName()).at(0) == FMFileNames::Candidates(named.fileName()).at(0))
                return info->filePath;
        }
        return own;
    }
    if (!m_msg) return {};
    const QString path = FMMessageFiles::localCopy(*m_msg);
    if (!path.isEmpty()) return path;
    const auto stored = m_msg->storedCopy();
    if (const QString copy = stored ? FMMessageFiles::localCopy(*stored) : QString(); !copy.isEmpty()) return copy;
    // A link where its own copy was written is no copy of it, and none is
    // coming: it goes to the opening, which refuses it and says so, instead
    // of a wait for ever.
    const QString named = FMMessageFiles::ownName(stored ? *stored : *m_msg);
    FMIOCounters::noteFileCheck();
    return !named.isEmpty() && QFileInfo(named).isSymLink() ? named : QString();
}

void FMAudioPlayer::play() {
    if (m_output && m_output->isPlaying()) {
        stop();
        return;
    }
    if (!m_fileServer) return; // no message with a file to play
    // A voice recorded here plays from its recording at once, whatever its
    // upload does (under way, failed, or none left to make).
    if (m_msg && FMMessageFiles::madeHere(*m_msg)) {
        if (const QString recorded = ownAudio(); !recorded.isEmpty()) {
            m_audioPath = recorded;
            m_isPreparePlay = false;
            initPlayer();
            return;
        }
    }
    if (!m_fileServer->ossTask()) {
        // A file it can never have (no name of its own to take).
        report(FMAudioPlayerStatusFailed, makeError("FMAudioPlayer url invalid", kUrlInvalid));
        return;
    }
    // Where the sound would go is asked first, as the microphone button asks
    // for its microphone: without a device the click is answered at once,
    // not once the file has come (seconds later, on a slow link).
    if (!output()) {
        m_isPreparePlay = false;
        report(FMAudioPlayerStatusFailed, makeError("FMAudioPlayer no output device", kNoOutputDevice));
        return;
    }
    const auto info = m_fileServer->fileInfo();
    const bool finished = info && info->status() == FMOSSFileTaskStatusFinished;
    if (finished && m_audioPath.isEmpty()) m_audioPath = ownAudio();
    // Finished, but a message's own copy is still being made: it plays once
    // it is (a favourite's download is its copy).
    const bool copying = finished && m_audioPath.isEmpty() && m_msg;
    if ((finished || m_isPreparePlay) && !copying) {
        m_isPreparePlay = false;
        initPlayer();
        return;
    }
    m_isPreparePlay = true;
}

void FMAudioPlayer::pause() {
    if (m_output) m_output->pause();
    report(FMAudioPlayerStatusPaused);
}

void FMAudioPlayer::stop() {
    ++m_opening; // a file still being read plays nothing
    m_isPreparePlay = false; // nor one still coming
    if (m_output) m_output->stop();
    report(FMAudioPlayerStatusStopped);
}
