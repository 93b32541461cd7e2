// Where the chat window opens the user card and the settings panel's asks
// (a member's card, the QR code), on the application's composition against
// the test servers.
#include "chatrows/ChatRowsFixture.h"

#include "presentation/FMUserCard.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/chatsettings/FMChatSettingsRows.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMTheme.h"
#include "ui/settings/FMUserQRCodeWindow.h"
#include "support/HistoryRow.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QPointer>

using namespace chatrows;

namespace {

// Adds to the chat-row fixture a group of three: the signed-in account, a friend (`peer`) and a
// `stranger`. The room exists twice, as a server record and as a stored row under the same jid and
// id, so what the client asks the server fits the chat it has open. Tests open that chat, press an
// avatar or a settings row, then examine the card or code window that comes of it.
class ChatCardRoutes : public ChatRowsFixture {
protected:
    QString stranger;
    quibtest::TestRoomService::Room* room = nullptr;
    std::shared_ptr<FMUserModel> group;

    void SetUp() override {
        ChatRowsFixture::SetUp();
        // A fatal assertion in the base set-up returns from that function alone, so without this
        // check the lines below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        // Both have accounts, so "user/get" answers for them.
        stranger = uniqueUserId();
        // The phone number is "139" and the last eight characters of the id, so ids with different
        // endings get different numbers.
        for (const QString& id : {peer, stranger}) logins->addAccount("86", "139" + id.right(8), "pa55-word", id, false);
        auto bob = storeFriend(peer, "bob");
        auto row = FDBModel::FDB_read<FMUserModel>(peer);
        row->status = FMFriendStatusFriend;
        ASSERT_TRUE(row->FDB_write());
        // The address is kept because openMembersPanel later edits this server-side record to add
        // and rename members.
        room = &rooms->addRoom("team", me, {peer, stranger});
        group = storeRoom(room->jid, room->id, "team", {me, peer, stranger}, 0, me);
    }

    // The avatar of a row, in the list's viewport (null for rows without one).
    QRect avatarOf(JXChatViewController* chat, const QString& messageId) {
        // Finds the avatar by asking the row's own layout for it, not by searching pixels. The row
        // is scrolled into view first, since a row outside the viewport has no useful visual
        // rectangle to lay out in.
        FMChatHistoryModel* h = chat->viewModel()->history();
        const int row = quibtest::rowOfId(*h, messageId);
        chat->tableView()->scrollTo(h->index(row));
        spin();
        // The index is made anew after the event loop has run, because a QModelIndex is not meant
        // to be kept while the model may change.
        const QModelIndex index = h->index(row);
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        if (!kind) return {};
        return kind->layout(valueAt(h, row), FMRowPaint::contentRect(chat->tableView()->visualRect(index), false)).avatar;
    }

    // Filled through a reference, not returned: openMembersPanel uses ASSERT macros, and these
    // compile only in a function that returns void.
    struct MembersPanel {
        JXChatViewController* chat = nullptr;
        FMChatSettingViewController* panel = nullptr;
        QMap<QString, int> heads; // each member's row in the panel's grid
    };
    // Members named as the server names them (`names` by id; no friends of
    // the account), then the group's chat and its settings panel, opened by
    // the header's button.
    void openMembersPanel(const QMap<QString, QString>& names, MembersPanel& out) {
        for (auto it = names.begin(); it != names.end(); ++it) {
            // The stranger got an account in SetUp; the other members need one here.
            if (it.key() != stranger) logins->addAccount("86", "139" + it.key().right(8), "pa55-word", it.key(), false);
            if (!room->member(it.key())) {
                quibtest::TestRoomService::Member m;
                m.userId = it.key();
                room->members << m;
            }
            // Looked up again by id, so a member just appended and one who was there already are
            // renamed by the same line.
            room->member(it.key())->nickname = it.value();
        }
        // The window gets its size and is shown before the chat opens, since the test goes on to
        // check that the header's button is visible and to click it.
        window->resize(700, 600);
        window->show();
        out.chat = open(group);
        FMNavigationBar* bar = out.chat->navigationBar();
        ASSERT_TRUE(bar && bar->rightButton() && bar->rightButton()->isVisible());
        QTest::mouseClick(bar->rightButton(), Qt::LeftButton, {}, bar->rightButton()->rect().center());
        spin();
        FMChatSettingViewController* panel = out.panel = FMChatSettingViewController::panelOf(out.chat->baseView());
        ASSERT_TRUE(panel);
        // The panel slides in on the fixture's clock; advancing by the whole slide time puts it at
        // its final place before anything is measured.
        clock->advance(FMChatSettingViewController::kSlideSeconds);
        QMap<QString, int>& heads = out.heads;
        ASSERT_TRUE(waitUntil([&] {
            // Rebuilt on each poll: rows may move while the members load, and an index from an
            // earlier poll could then point at another head. A head counts once both its id and
            // its name match, so one still waiting for the server's name keeps the wait going.
            heads.clear();
            const auto& rows = panel->gridModel()->rows();
            for (int i = 0; i < rows.size(); ++i)
                if (rows[i].eventType == EventMemberCard && names.value(rows[i].userId) == rows[i].secondValue)
                    heads.insert(rows[i].userId, i);
            return heads.size() == names.size() && !panel->reactor()->isLoading();
        }, 10000)) << "the members' heads with their names; shown: " << [&] {
            // Runs when the wait has failed, as the text streamed into an assertion is evaluated
            // just then. It lists each head as id=name, which tells a missing member from a
            // wrongly named one.
            QStringList shown;
            for (const auto& r : panel->gridModel()->rows())
                if (r.eventType == EventMemberCard) shown << r.userId + "=" + r.secondValue;
            return shown.join(", ").toStdString();
        }();
        spin();
    }

    // Waits for the card's delayed showing.
    bool shown(FMUserInfoPanel* card) {
        // The card's delay is passed by moving the clock half a second; the wait that follows
        // gives the event loop time to carry the showing out.
        clock->advance(0.5);
        return waitUntil([&] { return card->isVisible(); }, 5000);
    }

    // Searches the application's top-level windows, as the chat offers the tests no pointer to the
    // code window. Hidden ones are passed over, so a closed window still awaiting deletion is not
    // taken for a new one. Null means that none is showing.
    static FMUserQRCodeWindow* visibleCodeWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* code = qobject_cast<FMUserQRCodeWindow*>(w); code && code->isVisible()) return code;
        return nullptr;
    }
};

// Walks through the own avatar, two other members', a bubble and a one-to-one chat. The own avatar
// has to come first: once a card has been made, infoPanel() stays non-null and could no longer
// show that nothing opened.
TEST_F(ChatCardRoutes, AnothersAvatarOpensTheirCardAsMetInTheChatTheOwnOneNothing) {
    const auto fromBob = store({.conversation = room->jid, .group = true, .from = peer, .time = 1699999000.0});
    const auto fromStranger = store({.conversation = room->jid, .group = true, .from = stranger, .time = 1699999001.0});
    const auto mine = store({.mine = true, .conversation = room->jid, .group = true, .time = 1699999002.0});
    JXChatViewController* chat = open(group);

    // The rectangle must not be empty, or the press below would miss and the test would pass
    // without having touched an avatar.
    const QRect own = avatarOf(chat, mine->messageId);
    ASSERT_FALSE(own.isEmpty());
    EXPECT_FALSE(chat->pressAt(own.center(), Qt::LeftButton));
    EXPECT_EQ(chat->infoPanel(), nullptr) << "the own avatar opens nothing";

    struct Case {
        QString messageId;
        QString userId;
        FMUserCardRules::Kind kind;
    };
    // The kind joins two facts, friendship and the place of meeting: in the same group the friend
    // gives FriendInGroup and the stranger MemberInGroup.
    const Case cases[] = {{fromBob->messageId, peer, FMUserCardRules::FriendInGroup},
                          {fromStranger->messageId, stranger, FMUserCardRules::MemberInGroup}};
    for (const Case& c : cases) {
        // Drops the recorded requests, so the "user/get" awaited below belongs to this card and
        // not to the one before.
        api.clearRequests();
        const QRect avatar = avatarOf(chat, c.messageId);
        ASSERT_FALSE(avatar.isEmpty());
        ASSERT_TRUE(chat->pressAt(avatar.center(), Qt::LeftButton));
        FMUserInfoPanel* card = chat->infoPanel();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->model()->user().userId, c.userId);
        EXPECT_EQ(card->model()->kind(), c.kind) << c.userId.toStdString();
        ASSERT_TRUE(shown(card));
        // Beside the avatar, on its right, tops aligned.
        const QPoint anchor = chat->tableView()->viewport()->mapToGlobal(avatar.topLeft());
        EXPECT_EQ(card->geometry().top(), anchor.y());
        // With an avatar 40 wide whose left edge is at 300 on the screen, the card starts at 300 +
        // 40 + 5 = 345.
        EXPECT_EQ(card->geometry().left(), anchor.x() + avatar.width() + 5);
        ASSERT_TRUE(waitUntil([&] { return api.lastRequest("user/get").has_value(); }, 10000));
        EXPECT_EQ(api.lastRequest("user/get")->param("userId"), c.userId);
        // The nickname "nick-" plus the id shows that the server's record has reached the card.
        // The kind is compared again after that, since the record replaces what the card was
        // opened with.
        ASSERT_TRUE(waitUntil([&] { return card->model()->user().userNickname() == "nick-" + c.userId; }, 10000));
        EXPECT_EQ(card->model()->kind(), c.kind) << "the server's record keeps the kind";
        card->closePanel();
    }
    FMUserInfoPanel* first = chat->infoPanel();

    // The bubble is not the avatar.
    chat->pressAt(bubbleOf(chat, fromStranger->messageId).center(), Qt::LeftButton);
    // Both states are checked because showing is delayed: a card wrongly asked for would still be
    // invisible at this moment, but pending.
    EXPECT_FALSE(chat->infoPanel()->isVisible() || chat->infoPanel()->isShowPending());
    EXPECT_EQ(chat->infoPanel(), first) << "one card per chat window";

    // In a one-to-one chat the friend is met outside any group.
    delete nav;
    // Deleting leaves the old address in the fixture's member, so it is cleared before the next
    // chat is opened.
    nav = nullptr;
    const auto direct = store({.time = 1699999003.0});
    JXChatViewController* single = open(JXUserObject::sharedInstance()->getUserById(peer));
    ASSERT_TRUE(single->pressAt(avatarOf(single, direct->messageId).center(), Qt::LeftButton));
    ASSERT_NE(single->infoPanel(), nullptr);
    // The same person was FriendInGroup above; with no group around the chat, the kind is plain
    // Friend.
    EXPECT_EQ(single->infoPanel()->model()->kind(), FMUserCardRules::Friend);
    single->infoPanel()->closePanel();
}

// Opens the panel through the navigation item's signal, then hands rows to cellClickEvent as a
// click would. The member's card is reached through the chat's window actions here, not through
// infoPanel().
TEST_F(ChatCardRoutes, TheSettingsPanelsMemberHeadOpensTheCardBesideItAndItsCodeRowTheGroupsCode) {
    JXChatViewController* chat = open(group);
    Q_EMIT chat->navigationItem()->rightTriggered();
    spin();
    FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(chat->baseView());
    ASSERT_TRUE(panel);
    clock->advance(FMChatSettingViewController::kSlideSeconds);
    // -1 stands for not found yet, since 0 is a valid row.
    int head = -1;
    ASSERT_TRUE(waitUntil([&] {
        const auto& rows = panel->gridModel()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].eventType == EventMemberCard && rows[i].userId == stranger) head = i;
        return head >= 0 && !panel->reactor()->isLoading();
    }, 10000)) << "the group's member heads";

    // The head's rectangle goes along with the click because the card is placed by it; the checks
    // below measure from the same rectangle.
    const QRect item = panel->itemRect(head);
    panel->cellClickEvent(panel->gridModel()->valueAt(head), item);
    FMUserInfoPanel* card = chat->windowActions()->memberCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->model()->user().userId, stranger);
    EXPECT_EQ(card->model()->kind(), FMUserCardRules::MemberInGroup);
    ASSERT_TRUE(shown(card));
    // To the head's left, 3 points off, tops aligned.
    const QPoint anchor = panel->grid()->viewport()->mapToGlobal(item.topLeft());
    // QRect::right() is left + width - 1, hence the + 1. A card 200 wide at 97 has right() 296, so
    // its edge is 297, which is 3 short of a head starting at 300.
    EXPECT_EQ(card->geometry().right() + 1, anchor.x() - 3);
    EXPECT_EQ(card->geometry().top(), anchor.y());
    card->closePanel();

    // The code row: a new window with the group's code each time.
    std::optional<FMChatSettingCellModel> codeRow;
    for (const auto& cell : panel->shownRows())
        if (cell.eventType == EventQRCode) codeRow = cell;
    ASSERT_TRUE(codeRow.has_value());
    EXPECT_EQ(codeRow->firstValue, FMKit::localized(QStringLiteral("群二维码")));
    panel->cellClickEvent(*codeRow, {});
    FMUserQRCodeWindow* code = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (code = visibleCodeWindow()) != nullptr; }, 5000));
    // A group's code is known by its room id; a friend's, in the next test, by the user id.
    EXPECT_EQ(code->user().roomId, room->id);
    EXPECT_EQ(code->qrCodeType(), FMUserQRCodeWindow::GroupCode);
    // Each opening makes a window: a closed one must go, not pile up.
    const QPointer<FMUserQRCodeWindow> first(code);
    code->close();
    EXPECT_TRUE(waitUntil([&] {
        // Qt holds deferred deletions back until control returns to an outer event loop, which a
        // test body does not offer, so each poll delivers them explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }, 5000)) << "the closed code window is deleted";
    // With the first window gone, a visible code window found now can only come from this second
    // click.
    panel->cellClickEvent(*codeRow, {});
    FMUserQRCodeWindow* again = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (again = visibleCodeWindow()) != nullptr; }, 5000));
    again->close();
}

TEST_F(ChatCardRoutes, AFriendsPanelHeadShowsTheFriendAndItsCodeRowTheFriendsCode) {
    JXChatViewController* chat = open(JXUserObject::sharedInstance()->getUserById(peer));
    Q_EMIT chat->navigationItem()->rightTriggered();
    spin();
    FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(chat->baseView());
    ASSERT_TRUE(panel);
    clock->advance(FMChatSettingViewController::kSlideSeconds);
    std::optional<FMChatSettingCellModel> headRow, codeRow;
    // Ready when both rows have been seen and loading is over. They are kept as copies, so a later
    // rebuild of the panel's rows does not touch them.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& cell : panel->shownRows()) {
            if (cell.eventType == EventMemberCard && cell.userId == peer) headRow = cell;
            if (cell.eventType == EventQRCode) codeRow = cell;
        }
        return headRow && codeRow && !panel->reactor()->isLoading();
    }, 10000));

    // An empty rectangle will do, as this test checks whom the card shows and not where it stands.
    panel->cellClickEvent(*headRow, {});
    FMUserInfoPanel* card = chat->windowActions()->memberCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->model()->user().userId, peer);
    EXPECT_EQ(card->model()->kind(), FMUserCardRules::Friend);
    card->closePanel();

    panel->cellClickEvent(*codeRow, {});
    FMUserQRCodeWindow* code = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (code = visibleCodeWindow()) != nullptr; }, 5000));
    EXPECT_EQ(code->user().userId, peer);
    EXPECT_EQ(code->qrCodeType(), FMUserQRCodeWindow::UserCode);
    code->close();
}

} // namespace

// The settings button opens the panel right under the chat's header, nothing
// of the chat showing between; members whose long names begin alike stay
// apart under their heads, and the whole name shows on hover.
TEST_F(ChatCardRoutes, TheSettingsPanelHangsFromTheHeaderAndLongMemberNamesStayApart) {
    // Members who are no friends: the panel names them as the server does.
    const QString one = uniqueUserId(), two = uniqueUserId();
    // The names share their first 12 characters, "Demo Member ", so cutting them at the end to fit
    // a narrow head would draw all three alike.
    const QMap<QString, QString> names{{one, "Demo Member One"}, {two, "Demo Member Two"}, {stranger, "Demo Member Three"}};
    MembersPanel opened;
    // A failed assertion in the helper ends the helper alone; this wrapper ends the test too,
    // before a null panel is used.
    ASSERT_NO_FATAL_FAILURE(openMembersPanel(names, opened));
    JXChatViewController* chat = opened.chat;
    FMChatSettingViewController* panel = opened.panel;
    FMNavigationBar* bar = chat->navigationBar();
    const QMap<QString, int>& heads = opened.heads;

    const QWidget* top = window.get();
    // The y just past the header's last row: a header at 0 and 50 high gives 50, and the panel's
    // top must be exactly that, neither lower nor overlapping.
    const int headerBottom = bar->mapTo(top, QPoint(0, bar->height())).y();
    EXPECT_EQ(panel->mapTo(top, QPoint(0, 0)).y(), headerBottom) << "no gap between the header and the panel";
    EXPECT_EQ(panel->mapTo(top, QPoint(0, panel->height())).y(), chat->baseView()->mapTo(top, QPoint(0, chat->baseView()->height())).y());

    if (const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        window->grab().save(QDir(dir).filePath("chat-settings-long-member-names.png"));
    }

    // The names as painted: no two strips alike.
    const QImage grid = panel->grid()->viewport()->grab().toImage();
    const qreal ratio = grid.devicePixelRatio();
    QMap<QString, QImage> strips;
    for (auto it = heads.begin(); it != heads.end(); ++it) {
        const QRect name = FMChatSettingsRows::headNameRect(panel->itemRect(it.value()));
        // Item rectangles are in logical points and the grabbed image in device pixels. At a ratio
        // of 2, a strip at (10, 60) sized 50 by 30 is copied from (20, 120) at 100 by 60.
        strips.insert(it.key(), grid.copy(QRect(name.topLeft() * ratio, name.size() * ratio)));
    }
    for (auto a = strips.begin(); a != strips.end(); ++a)
        for (auto b = std::next(a); b != strips.end(); ++b)
            EXPECT_NE(a.value(), b.value()) << names.value(a.key()).toStdString() << " drawn as " << names.value(b.key()).toStdString();

    // Hovering a head shows its member's whole name.
    for (auto it = heads.begin(); it != heads.end(); ++it) {
        const QPoint at = panel->itemRect(it.value()).center();
        QTest::mouseMove(panel->grid()->viewport(), at);
        // The tooltip event is sent by hand, which spares waiting for the hover delay. It carries
        // the spot twice, in viewport and in screen coordinates.
        QHelpEvent hover(QEvent::ToolTip, at, panel->grid()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(panel->grid()->viewport(), &hover);
        EXPECT_EQ(QToolTip::text(), names.value(it.key())) << it.key().toStdString();
        QToolTip::hideText();
    }
}

namespace {

// The lines of ink in a strip of a picture: for each, its horizontal extent.
QList<QPair<int, int>> inkLines(const QImage& strip) {
    // Pixels darker than gray 150 count as ink, so the light background and the faint edges of
    // smoothed letters are left out.
    const auto ink = [](QRgb p) { return qGray(p) < 150; };
    QList<QPair<int, int>> lines;
    bool inLine = false;
    for (int y = 0; y < strip.height(); ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < strip.width(); ++x)
            if (ink(strip.pixel(x, y))) {
                if (left < 0) left = x;
                right = x;
            }
        if (left >= 0) {
            // A row with ink after a blank one starts a new line; further inked rows widen it. Ink
            // in rows 3 to 10 and 15 to 22 gives two lines. A dotted letter such as "i" would add
            // a line for its dot, so names measured this way must do without them.
            if (!inLine) lines.append({left, right});
            lines.last() = {std::min(lines.last().first, left), std::max(lines.last().second, right)};
        }
        inLine = left >= 0;
    }
    return lines;
}

} // namespace

// A member's name under its head uses the room there is: a name of two words
// wider than the head takes two lines and shows whole ("Demo One" was cut to
// "De…" on one), a short one keeps one line; measured as drawn. Hovering a
// whole name shows nothing more.
TEST_F(ChatCardRoutes, MemberNamesShowWholeOnTwoLinesWhereOneIsTooNarrow) {
    const QString one = uniqueUserId(), two = uniqueUserId();
    const QMap<QString, QString> names{{one, "Demo One"}, {two, "Demo Two"}, {stranger, "Ann"}};
    MembersPanel opened;
    ASSERT_NO_FATAL_FAILURE(openMembersPanel(names, opened));
    FMChatSettingViewController* panel = opened.panel;
    const QMap<QString, int>& heads = opened.heads;

    const QImage grid = panel->grid()->viewport()->grab().toImage();
    const qreal ratio = grid.devicePixelRatio();
    const QFontMetrics small(FMTheme::font(FMTheme::Font::Small));
    for (auto it = heads.begin(); it != heads.end(); ++it) {
        const QString name = names.value(it.key());
        SCOPED_TRACE(name.toStdString());
        const QRect item = panel->itemRect(it.value());
        const QRect under = FMChatSettingsRows::headNameRect(item);
        // Guards the premise: if the font drew "Demo One" narrow enough for one line, the two-line
        // checks would mean nothing.
        ASSERT_GT(small.horizontalAdvance("Demo One"), item.width() + 14) << "wider than its room on one line";
        // Its words as they would be drawn whole, one line each where they do not fit together.
        const QStringList words = small.horizontalAdvance(name) <= under.width() ? QStringList{name} : name.split(' ');
        const auto lines = inkLines(grid.copy(QRect(under.topLeft() * ratio, under.size() * ratio)));
        // Fatal because the loop below indexes `lines` by word: "Demo One" must give two entries,
        // "Ann" one.
        ASSERT_EQ(lines.size(), words.size()) << "lines of the name drawn";
        for (int k = 0; k < words.size(); ++k) {
            // Both ends belong to the line, hence the + 1. Ink from 10 to 69 at a ratio of 2 is 60
            // pixels, or 30 points.
            const int drawn = int((lines[k].second - lines[k].first + 1) / ratio);
            // Compared with the bounding rectangle, which measures the ink, and not with the
            // advance, which includes the space around letters. The 3 points allow for smoothing
            // and rounding.
            EXPECT_NEAR(drawn, small.boundingRect(words[k]).width(), 3) << "\"" << words[k].toStdString() << "\" whole";
            EXPECT_GE(lines[k].first, 0);
            EXPECT_LT(lines[k].second, under.width() * ratio);
        }
        QToolTip::hideText();
        const QPoint at = item.center();
        QTest::mouseMove(panel->grid()->viewport(), at);
        QHelpEvent hover(QEvent::ToolTip, at, panel->grid()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(panel->grid()->viewport(), &hover);
        // Fails just for a visible tip with this very name, so a tip left from another head does
        // no harm.
        EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text() == name) << "a whole name needs no tooltip";
        QToolTip::hideText();
    }
}
