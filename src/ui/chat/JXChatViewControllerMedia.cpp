// The chat window's media rows: their transfers as they come into view,
// their pictures as they become ready (and the stored size they repair), and
// what a press on them opens or plays.
#include "ui/chat/JXChatViewController.h"

#include "files/FMDesktop.h"
#include "files/FMFileHelpers.h"
#include "files/FMMessageFiles.h"
#include "files/FMVoiceRecorder.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatKinds.h"
#include "presentation/FMChatMediaState.h"
#include "presentation/FMChatSender.h"
#include "presentation/FMChatViewModel.h"
#include "session/FMAccountSession.h"
#include "foundation/FMChanges.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/chat/FMChatStickers.h"
#include "ui/chat/FMFileCell.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/JXVideoCell.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMDesktopOpening.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMKit.h"
#include "ui/media/JXVoiceRecordViewController.h"
#include "ui/kit/FMListView.h"

#include <QFileInfo>
#include <QMessageBox>

namespace {

// A received message read by opening it: read flag, its row, and its
// receipt once the flag is kept.
void markRead(const std::shared_ptr<JXMessageObject>& m) { m->markReadThenSendReceipt(false); }

} // namespace

void JXChatViewController::bindMedia() {
    FMChatHistoryModel* history = m_viewModel->history();
    QWidget* view = baseView(); // the rows' repaints go with the view
    // The shared picture stores name rows by their messages' tokens; a
    // token of another conversation (or of no message) names no row here.
    auto rowOf = [history](const QString& token) {
        const auto key = FMMessageKey::fromToken(token);
        const int row = key ? history->rowOf(*key) : -1;
        return row >= 0 && history->messageAt(row)->key() == *key ? row : -1;
    };
    auto repaint = [this, history](int row) {
        if (row >= 0) m_table->update(history->index(row));
    };
    // A transfer's step repaints the row; the file it brought (or the
    // address it gave) is in the row's value from then on.
    connect(m_media, &FMChatMediaState::changed, view, [history, repaint](const FMMessageKey& message) {
        history->refreshRow(message);
        repaint(history->rowOf(message));
    });
    connect(&FMChatImageStore::shared(), &FMChatImageStore::pictureReady, view,
            [history, rowOf, repaint](const QString& token, const QString&, const QSize& natural) {
                const int row = rowOf(token);
                if (row < 0) return;
                // The picture's own size repairs the stored one (which
                // reloads the row when it changes).
                const auto m = history->messageAt(row);
                if (m && natural.isValid() && FMChatKinds::has(m->typeValue(), FMChatKinds::RepairsSize))
                    FMChatMediaState::repairSize(m->key(), QSizeF(natural));
                repaint(rowOf(token));
            });
    // A sticker's next frame repaints the rows that painted it, by their keys.
    connect(&FMChatStickers::shared(), &FMChatStickers::rowsDue, view, [rowOf, repaint](const QStringList& tokens) {
        for (const QString& token : tokens) repaint(rowOf(token));
    });
    // Pictures that failed may load now: their rows paint, which asks again.
    connect(&FMChatImageStore::shared(), &FMChatImageStore::retried, view, [rowOf, repaint](const QStringList& tokens) {
        for (const QString& token : tokens) repaint(rowOf(token));
    });
}

void JXChatViewController::mediaRowsShown(int first, int last) {
    FMChatHistoryModel* history = m_viewModel->history();
    QSet<QString> shown;
    for (int row = std::max(first, 0); row <= last && row < history->rowCount(); ++row) {
        const auto m = history->messageAt(row);
        m_media->rowShown(m);
        if (!m) continue;
        const QString token = m->key().token();
        shown.insert(token);
        // A picture that failed is tried again when its row comes into view again.
        if (!m_shownIds.contains(token) && FMChatImageStore::shared().hasFailed(token)) {
            FMChatImageStore::shared().retry(token);
            m_table->update(history->index(row));
        }
    }
    m_shownIds = shown;
}

bool JXChatViewController::mediaPressed(const QModelIndex& index, const JXChatCellLayout& l, const QPoint& pos) {
    using FMChatKinds::Press;
    const auto m = m_viewModel->history()->messageAt(index.row());
    if (!m) return false;
    const FMChatRowValue v = JXBaseChatCell::valueOf(index);
    const Press press = FMChatKinds::pressOf(v.type);
    // The play button plays, and stays reachable above a burn cover; the
    // other media presses are on the bubble.
    if (press == Press::PlayVideo) {
        if (!JXVideoCell::playRect(l.bubble).contains(pos)) return l.bubble.contains(pos);
        playVideo(m, v);
        return true;
    }
    if (!l.bubble.contains(pos)) return false;
    switch (press) {
    case Press::PlayVoice: m_media->playVoice(m); return true;
    case Press::PreviewImage: previewImage(m, v); return true;
    case Press::OpenFile: openFile(index.row(), m, v); return true;
    default: return false;
    }
}

void JXChatViewController::previewImage(const std::shared_ptr<JXMessageObject>& m, const FMChatRowValue& v) {
    const QString source = !v.mediaUrl.isEmpty() ? v.mediaUrl : v.localFile;
    if (source.isEmpty()) return;
    auto* preview = new FMImagePreview;
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->isNeedCountdown = v.isReadDel;
    preview->setFileName(v.fileName);
    preview->setUrl(source);
    if (!v.isMySend) {
        if (v.isReadDel) {
            // A received burn picture goes once its preview closes, with
            // every copy of it kept here (files, cached bytes, pictures).
            auto copy = m->copyModel();
            preview->closeEndSubject().subscribe(preview, [copy, source](const QVariant&) {
                FMChatViewModel::destroyBurnt(copy);
                FMChatImageStore::shared().forget(source);
            });
        } else {
            markRead(m);
        }
    }
    preview->show();
}

void JXChatViewController::playVideo(const std::shared_ptr<JXMessageObject>& m, const FMChatRowValue& v) {
    // Only once the file is here.
    if (m_media->ringShows(v.key, v.isUpload)) return;
    const QString local = FMMessageFiles::localCopy(*m);
    if (local.isEmpty()) {
        // Not here yet: the row fetches it again.
        m_viewModel->history()->rereadMessage(m->key());
        return;
    }
    if (!v.isMySend && !v.isReadDel) markRead(m);
    // At the end a received message is read; a burn one also goes, with its player.
    auto copy = m->copyModel();
    const bool received = !v.isMySend;
    const bool burn = v.isReadDel;
    FMDesktopLink::get().playVideo(local, [copy, received, burn] {
        if (!received) return false;
        if (!burn) {
            // Read already when it started: no second receipt.
            if (!copy->isRead.toBool()) markRead(copy);
            return false;
        }
        FMChatViewModel::destroyBurnt(copy);
        return true;
    }, session());
}

void JXChatViewController::openFile(int row, const std::shared_ptr<JXMessageObject>& m, const FMChatRowValue& v) {
    if (m_media->ringShows(v.key, v.isUpload) || m_viewModel->isEdit()) return;
    // A received burn file is read as a burn text is: its countdown runs, then it goes.
    if (!v.isMySend && v.isReadDel) m_viewModel->bubblePressed(row);
    else if (!v.isMySend) markRead(m);
    // The local copy (never the sender's name read as a path), else the address.
    const QString local = FMMessageFiles::localCopy(*m);
    if (FMFileHelpers::openFile(local, m->content, session())) return;
    if (local.isEmpty()) {
        // Not here (any more): the row fetches it again.
        m_viewModel->history()->rereadMessage(m->key());
        return;
    }
    fileOpenFailed(local, v.fileName);
}

void JXChatViewController::fileOpenFailed(const QString& path, const QString& shownName) {
    // Nothing on this desktop opens the file (or it is of a kind never
    // opened from a message): the user hears so, where it is, and may open
    // its folder.
    m_fileAlert = FMDesktopOpening::fileNotOpened(baseView()->window(), path, shownName);
}

QMessageBox* JXChatViewController::fileAlert() const { return m_fileAlert; }

JXVoiceRecordViewController* JXChatViewController::voiceRecordVC() const { return m_voiceRecordVC; }

void JXChatViewController::selectVoice() {
    FMAccountSession* account = session();
    auto user = m_viewModel->user();
    if (!account || !user) return;
    auto sender = std::make_shared<FMChatSender>(account->im(), user);
    if (sender->sendMsgCheck()) return;
    QWidget* host = FMKit::mainWindow() ? FMKit::mainWindow() : baseView()->window();
    // Without a microphone the user is told so instead of being shown a
    // button that records nothing.
    const QString noMicrophone = FMKit::localized(QStringLiteral("未找到麦克风，无法录制语音消息"));
    if (!FMVoiceRecorder::makeSource()) {
        FMHUD::showError(noMicrophone, host);
        return;
    }
    auto* overlay = new JXVoiceRecordViewController;
    m_voiceRecordVC = overlay;
    if (!m_recorder) m_recorder = std::make_shared<FMVoiceRecorder>();
    std::weak_ptr<FMVoiceRecorder> weakRecorder = m_recorder;
    QPointer<QWidget> hud(host);
    overlay->recordBtnAction = [weakRecorder, sender, hud, noMicrophone](JXVoiceRecordViewController* vc, bool start) {
        auto recorder = weakRecorder.lock();
        if (!recorder) return;
        if (start) {
            if (!recorder->start()) {
                // The device went (or will not open): said, and the overlay closes.
                FMHUD::showError(noMicrophone, hud);
                vc->close();
            }
            return;
        }
        const FMVoiceRecorder::Result result = recorder->stop();
        if (result.amrPath.isEmpty()) {
            FMHUD::showText(FMKit::localized(QStringLiteral("JXChatVC_TimeLess")));
            return;
        }
        // The recorder made this file: it may be uploaded, once, by its transfer.
        sender->sendVoice(result.amrPath, result.seconds);
    };
    overlay->closedWhileRecording = [weakRecorder](JXVoiceRecordViewController*) {
        if (auto recorder = weakRecorder.lock()) recorder->discard();
    };
    overlay->showOver(host);
}
