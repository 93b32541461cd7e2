#pragma once

// The chat window on the application's composition, with the group and
// account sides of the test servers, a desktop that records what it is
// asked to open (articles open in the article browser), and helpers to store messages of any kind and click rows.
#include "chat/ChatFixture.h"

#include "api/TestAccountService.h"
#include "api/TestRoomService.h"
#include "files/FMDesktop.h"
#include "foundation/FMWiring.h"
#include "presentation/FMChatRows.h"
#include "storage/FMNoticeModel.h"
#include "ui/chat/JXBaseChatCell.h"
#include "support/HistoryRow.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QMessageBox>

namespace chatrows {

using namespace chattest;

// Records what it is asked to open; opens nothing. With `refusesFiles` it
// answers that no application opened a local file (folders still open);
// with `refusesAll` it is a desktop with no program for anything (no
// browser, no file manager).
struct RecordingDesktop : FMDesktop {
    QStringList opened;
    bool refusesFiles = false;
    bool refusesAll = false;
    bool openUrl(const QUrl& url) override {
        opened << url.toString(QUrl::FullyEncoded);
        if (refusesAll) return false;
        return !(refusesFiles && url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile());
    }
};

inline FMChatRowValue valueAt(const FMChatHistoryModel* h, int row) {
    return h->data(h->index(row), FMRowModel::RowValueRole).value<FMChatRowValue>();
}

// The visible alert (none: null).
inline QMessageBox* visibleAlert() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// Presses the alert's button titled `title`.
inline bool pressAlertButton(QMessageBox* box, const QString& title) {
    if (!box) return false;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == title) {
            b->click();
            return true;
        }
    return false;
}

class ChatRowsFixture : public ChatFixture {
protected:
    RecordingDesktop desktop;
    std::unique_ptr<FMScopedWiring<FMDesktop>> desktopWired;
    std::unique_ptr<quibtest::TestRoomService> rooms;
    std::unique_ptr<quibtest::TestAccountService> accounts;

    void SetUp() override {
        // Articles open in the article browser, whose engine's sandbox needs
        // a user namespace the test machines may not give.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
        ChatFixture::SetUp();
        desktopWired = std::make_unique<FMScopedWiring<FMDesktop>>(&desktop);
        rooms = std::make_unique<quibtest::TestRoomService>(api);
        rooms->membershipChanged = [this](const QString& jid, const QString& userId, bool joined) {
            if (joined) im.addRoomMember(jid, userId);
            else im.removeRoomMember(jid, userId);
        };
        accounts = std::make_unique<quibtest::TestAccountService>(api, *logins);
        accounts->isRoomMember = [this](const QString& roomId, const QString& userId) {
            auto* room = rooms->room(roomId);
            return room && room->member(userId);
        };
    }

    void TearDown() override {
        // An alert a test meant to see is closed by then.
        if (QMessageBox* box = visibleAlert()) box->close();
        ChatFixture::TearDown();
        desktopWired.reset();
    }

    struct Stored {
        QString id = {};
        int type = 1;
        QString content = {};
        bool mine = false;
        QString conversation = {}; // empty: the one-to-one peer
        bool group = false;
        QString objectId = {};
        QString fileName = {};
        QString fromName = {};
        QString from = {}; // empty: me or the peer
        int isSend = 1;
        double time = 1699999000.0;
    };
    std::shared_ptr<JXMessageObject> store(const Stored& s) {
        const QString other = s.conversation.isEmpty() ? peer : s.conversation;
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = s.id.isEmpty() ? newId() : s.id;
        const QString from = !s.from.isEmpty() ? s.from : s.mine ? me : s.group ? peer : other;
        m->setFromUserId(from);
        m->setToUserId(s.group ? other : s.mine ? other : me);
        m->setIsGroup(s.group);
        m->type = qint64(s.type);
        m->content = s.content;
        m->timeSend = s.time;
        m->isRead = qint64(s.mine ? 0 : 1);
        m->isSend = qint64(s.isSend);
        m->objectId = s.objectId;
        m->setFileName(s.fileName);
        m->fromUserName = s.fromName;
        EXPECT_TRUE(m->insert());
        return m;
    }

    // The row's bubble, in the list's viewport.
    QRect bubbleOf(JXChatViewController* chat, const QString& messageId) {
        FMChatHistoryModel* history = chat->viewModel()->history();
        const QModelIndex index = history->index(quibtest::rowOfId(*history, messageId));
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        if (!kind) return {};
        return kind->layout(valueAt(history, index.row()), chat->tableView()->visualRect(index)).bubble;
    }
    bool click(JXChatViewController* chat, const QString& messageId) {
        chat->tableView()->scrollTo(chat->viewModel()->history()->index(
            quibtest::rowOfId(*chat->viewModel()->history(), messageId)));
        spin();
        const QRect bubble = bubbleOf(chat, messageId);
        return !bubble.isEmpty() && chat->pressAt(bubble.center(), Qt::LeftButton);
    }
};

} // namespace chatrows
