#pragma once

// The chat window's tools and message actions on the application's own
// composition against the test servers: the chat opened as the main screen
// opens it (with its input box), a friend picker that answers fixed ids in
// place of the picker window, a desktop that records what it opens, and the
// server's message actions with their rights.
#include "chat/ChatFixture.h"

#include "api/TestMeetingService.h"
#include "api/TestMessageActionService.h"
#include "api/TestRoomService.h"
#include "media/RecordingDesktop.h"
#include "presentation/FMChatActions.h"
#include "ui/chat/FMChatBars.h"
#include "ui/chat/FMChatButtonView.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMFriendPicking.h"
#include "ui/kit/FMHUD.h"
#include "support/StoredMessage.h"

#include <QMenu>
#include <QTest>

namespace actionstest {

using httptest::waitUntil;

class ActionsFixture : public chattest::ChatFixture {
protected:
    std::unique_ptr<quibtest::TestRoomService> rooms;
    std::unique_ptr<quibtest::TestMessageActionService> actionsServer;
    std::unique_ptr<quibtest::TestMeetingService> meetings;
    media_test::RecordingDesktop desktop;
    std::unique_ptr<FMScopedWiring<FMDesktop>> desktopWired;
    // What the picker answers, and what it was asked.
    QStringList picked;
    QList<FMFriendPickRequest> pickRequests;
    bool pickerCancels = false;

    void SetUp() override {
        chattest::ChatFixture::SetUp();
        rooms = std::make_unique<quibtest::TestRoomService>(api);
        actionsServer = std::make_unique<quibtest::TestMessageActionService>(api, im, rooms.get());
        meetings = std::make_unique<quibtest::TestMeetingService>(api);
        desktopWired = std::make_unique<FMScopedWiring<FMDesktop>>(&desktop);
        FMFriendPicking::install([this](QWidget*, FMAccountSession*, const FMFriendPickRequest& r, FMFriendPickDone done) {
            pickRequests << r;
            if (!pickerCancels) done(picked);
        });
    }

    void TearDown() override {
        FMFriendPicking::install(nullptr);
        desktopWired.reset();
        chattest::ChatFixture::TearDown();
    }

    // The chat with its input box, as the main screen makes it.
    JXChatViewController* openWithInput(const std::shared_ptr<FMUserModel>& user) {
        JXChatViewController* chat = open(user);
        auto row = FMUserModel::FDB_read<FMUserModel>(user->userId);
        chat->setInputWidget(FMView::make<FMChatInputView>(session, row));
        spin();
        return chat;
    }

    qint64 at = 1700000001000LL; // the send times of relayed records, a millisecond apart

    // What `from` wrote to `to` (a member to its room, a peer to this
    // account), under `id`, as the server relays it; `objectId` as written.
    Message::ChatMessage relay(const QString& from, const QString& to, const QString& id, int type,
                               const QString& content, bool group, const QString& resource = QStringLiteral("pc"),
                               const QString& objectId = QString()) {
        auto m = record(from, to, type, content, ++at, group ? 2 : 1);
        m.mutable_messagehead()->set_messageid(id.toStdString());
        if (!objectId.isEmpty()) m.set_objectid(objectId.toStdString());
        im.relayAs(from, m, resource);
        return m;
    }

    // A room with this account and two members (the first its owner), known
    // to the servers and stored.
    std::shared_ptr<FMUserModel> room(const QString& owner, const QString& member) {
        auto& r = rooms->addRoom("team", owner, {me, owner, member});
        for (const QString& m : {me, owner, member}) im.addRoomMember(r.jid, m);
        return storeRoom(r.jid, r.id, "team", {me, owner, member}, 0, owner);
    }

    // A one-to-one message the IM server carries (so the server knows it),
    // stored here as the client would hold it.
    std::shared_ptr<JXMessageObject> loggedText(const QString& from, const QString& to, const QString& content,
                                                int type = 1) {
        auto rec = record(from, to, type, content, qint64(1699999900) * 1000);
        im.postChatMessage(rec);
        const QString id = idOf(rec);
        // A message to this account arrives over the IM session.
        std::shared_ptr<JXMessageObject> stored;
        if (to == me) waitUntil([&] { return bool(stored = quibtest::fetchedMessage(from, id)); }, 5000);
        return stored ? stored : storeText(id, 1699999900.0, content, from == me, type);
    }

    // The row of the message, scrolled into view (invalid: no such row).
    QModelIndex indexOf(JXChatViewController* chat, const FMMessageKey& key) {
        FMChatHistoryModel* h = chat->viewModel()->history();
        const QModelIndex index = h->index(h->rowOf(key));
        if (index.isValid()) {
            chat->tableView()->scrollTo(index);
            spin();
        }
        return index;
    }
    JXChatCellLayout layoutOf(JXChatViewController* chat, const FMMessageKey& key) {
        const QModelIndex index = indexOf(chat, key);
        auto* kind = index.isValid() ? dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index))
                                     : nullptr;
        if (!kind) return {};
        return kind->layout(JXBaseChatCell::valueOf(index), kind->contentRectOf(chat->tableView()->visualRect(index), index));
    }
    static QMenu* shownMenu() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) return menu;
        return nullptr;
    }
    // The titles of the menu a right press on the row's bubble shows (closed again).
    QStringList menuTitles(JXChatViewController* chat, const FMMessageKey& key) {
        const QRect bubble = layoutOf(chat, key).bubble;
        if (bubble.isEmpty()) return {};
        QTest::mousePress(chat->tableView()->viewport(), Qt::RightButton, {}, bubble.center());
        QMenu* menu = shownMenu();
        if (!menu) return {};
        QStringList out;
        for (QAction* a : menu->actions()) out << a->text();
        menu->close();
        spin();
        return out;
    }
    // A right press on the row's bubble, then a click on the item titled `title`.
    bool chooseFromMenu(JXChatViewController* chat, const FMMessageKey& key, const QString& title) {
        const QRect bubble = layoutOf(chat, key).bubble;
        if (bubble.isEmpty()) return false;
        QTest::mousePress(chat->tableView()->viewport(), Qt::RightButton, {}, bubble.center());
        QMenu* menu = shownMenu();
        if (!menu) return false;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == title) chosen = a;
        if (!chosen) {
            menu->close();
            return false;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        if (menu->isVisible()) menu->close();
        spin();
        return true;
    }

    // Texts of the alerts shown now; they are closed.
    static QStringList closeAlerts() {
        QStringList out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                out << box->text();
                box->close();
            }
        return out;
    }

    // Whether `text` shows over `view` (overlays come on a later turn).
    bool waitNotice(QWidget* view, const QString& text) {
        return waitUntil([&] {
            clock->advance(0.01);
            return notices(view).contains(text);
        }, 5000);
    }

    QStringList notices(QWidget* view) const {
        QStringList out;
        for (FMHUD* hud : FMHUD::shownIn(view)) out << hud->text();
        return out;
    }
};

} // namespace actionstest
