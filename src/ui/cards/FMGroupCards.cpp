/*
 * Builds the group head, the invitation window and the group page of the contacts pane. Data takes
 * one path in both hosts: a model signal or a server answer leads to updateDataSource(), which
 * hands a group and a member count to the shared head's fill(). Clicks go the other way, to the
 * invitation model's join() or to FMChatOpening. The subviews must exist before data arrives, so
 * setInvitation() calls setUp() before it touches the model, and the page requests its data as the
 * last step of building its views.
 */
#include "ui/cards/FMGroupCards.h"
#include "presentation/FMChatOpening.h"

#include "foundation/FMCountText.h"
#include "api/FMGroupInfoAPI.h"
#include "contacts/FMFriendManager.h"
#include "session/FMAccountSession.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMCardParts.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMGroupHeadImage.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

using FMTheme::Color;
using FMTheme::Font;

// --- head -----------------------------------------------------------------------------------

QString FMGroupHeadView::memberCountText(int count) {
    return FMCountText::localized(QStringLiteral("共%zd人"), count);
}

void FMGroupHeadView::initSubViews() {
    FMView::initSubViews();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 0, 40, 0);
    column->setSpacing(0);
    headImgView = new ProfilePhotoView;
    headImgView->setFixedSize(60, 60);
    // Half of the 60 pixel side, so the picture is drawn as a circle.
    headImgView->setCornerRadius(30);
    column->addWidget(headImgView, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    nickLabel = FMCardParts::label({}, Font::Heading, Color::Text, true);
    nickLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(nickLabel);
    column->addSpacing(10);
    auto* count = new QHBoxLayout;
    count->setSpacing(15);
    // This stretch and the one after the right rule share the spare width, which keeps the rules
    // and the count centred however long the count text gets.
    count->addStretch(1);
    auto* left = FMCardParts::line();
    left->setFixedWidth(50);
    auto* right = FMCardParts::line();
    right->setFixedWidth(50);
    memberNumLabel = FMCardParts::label({}, Font::Medium, Color::SecondaryText);
    count->addWidget(left, 0, Qt::AlignVCenter);
    count->addWidget(memberNumLabel);
    count->addWidget(right, 0, Qt::AlignVCenter);
    count->addStretch(1);
    column->addLayout(count);
}

// The count is a separate argument because the hosts get it differently: the invitation window
// takes it from its model, the group page from the size of the member list.
void FMGroupHeadView::fill(const FMUserModel& group, int memberCount) {
    // The members' thumbnails in a grid over the default group picture.
    FMGroupHeadImage::roomHeadImageToView(group.roomId, headImgView);
    FMCardParts::setPlain(nickLabel, group.showNickName());
    FMCardParts::setPlain(memberNumLabel, memberCountText(memberCount));
}

// --- invitation -----------------------------------------------------------------------------

FMGroupInviteConfirmAlert::FMGroupInviteConfirmAlert(FMAccountSession* session, QWidget* parent)
    : FMWindow(parent), m_model(new FMGroupInvitationModel(session ? session->userId() : QString(), this)) {
    setSession(session);
    setWindowTitle(FMKit::localized(QStringLiteral("群聊邀请")));
    setFixedSize(450, 450);
    isCloseInResignKey = true;
    // Closing leaves the object alive, so the same window and model can take another invitation
    // later; whoever holds the window must delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void FMGroupInviteConfirmAlert::initSubViews() {
    FMWindow::initSubViews();
    m_background = FMTheme::color(Color::SecondaryBackground);
    auto* column = new QVBoxLayout(contentView());
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(20);
    auto* title = FMCardParts::label(FMKit::localized(QStringLiteral("群聊邀请")), Font::Medium, Color::Text);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* card = FMView::make<FMView>();
    card->setBackgroundColor(FMTheme::color(Color::Background));
    column->addWidget(card, 1);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 40, 0, 50);
    inside->setSpacing(0);
    m_head = FMView::make<FMGroupHeadView>();
    inside->addWidget(m_head);
    inside->addStretch(1);
    m_tips = FMCardParts::label({}, Font::Title, Color::SecondaryText);
    m_tips->setAlignment(Qt::AlignCenter);
    m_tips->setWordWrap(true);
    m_tips->setContentsMargins(40, 0, 40, 0);
    inside->addWidget(m_tips);
    inside->addSpacing(15);
    m_confirm = FMCardParts::accentButton(FMKit::localized(QStringLiteral("加入群聊")), 320, 45);
    m_confirm->setFixedWidth(320);
    // Stays disabled until updateDataSource() applies the model's look, so nobody can join before
    // an invitation is known.
    m_confirm->enable = false;
    inside->addWidget(m_confirm, 0, Qt::AlignHCenter);
}

// A click runs join() on the model, and the window learns the outcome through signals alone:
// changed redraws the head, button and tips, joined closes the window.
void FMGroupInviteConfirmAlert::bindActions() {
    FMWindow::bindActions();
    connect(m_model, &FMGroupInvitationModel::changed, this, [this] { updateDataSource(); });
    connect(m_model, &FMGroupInvitationModel::joined, this, [this] { closeWindow(); });
    connect(m_confirm, &FMButton::clicked, m_model, [this] { m_model->join(); });
}

void FMGroupInviteConfirmAlert::setInvitation(const QString& roomId, const QString& fromUserId, const QString& toUserId) {
    // Has to come before the model call: the update that a change triggers writes to m_head,
    // m_confirm and m_tips without a null check.
    setUp();
    m_model->setInvitation(roomId, fromUserId, toUserId);
}

void FMGroupInviteConfirmAlert::updateDataSource() {
    const auto look = m_model->look();
    // Without a group the head is filled from an empty record and a count of 0, so the name and
    // count of an earlier invitation do not linger.
    if (m_model->hasGroup()) m_head->fill(m_model->group(), m_model->memberCount());
    else m_head->fill(FMUserModel(), 0);
    m_confirm->setText(look.buttonText);
    m_confirm->enable = look.enabled;
    FMCardParts::setPlain(m_tips, look.tips);
}

// --- group page -----------------------------------------------------------------------------

FMGroupInfoViewController::FMGroupInfoViewController(const FMUserModel& group, QObject* parent)
    : FMViewController(parent), m_group(group) {}

void FMGroupInfoViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    auto* page = FMView::make<FMView>();
    page->setBackgroundColor(FMTheme::color(Color::Background));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 150, 0, 100);
    column->setSpacing(0);
    m_head = FMView::make<FMGroupHeadView>();
    column->addWidget(m_head);
    column->addSpacing(50);
    column->addStretch(1);
    m_chat = FMCardParts::accentButton(FMKit::localized(QStringLiteral("发消息")));
    column->addWidget(m_chat, 0, Qt::AlignHCenter);
    baseView()->addSubview(page);
    // Comes last because it fills m_head synchronously from the record at hand, before any answer
    // from the server.
    requestDataSource();
}

void FMGroupInfoViewController::bindActions() {
    FMViewController::bindActions();
    connect(m_chat, &FMButton::clicked, this, [this] {
        // A group without an id cannot be opened as a chat, so the click does nothing.
        if (!m_group.userId.isEmpty()) FMChatOpening::open(m_group);
    });
}

void FMGroupInfoViewController::viewWillAppear() {
    FMViewController::viewWillAppear();
    if (FMNavigationBar* bar = navigationBar()) bar->hide();
}

// Fills the page twice: at once from the stored record, or from the constructor's group when none
// is stored, and again when the server answers.
void FMGroupInfoViewController::requestDataSource() {
    if (const auto stored = m_group.userId.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(m_group.userId))
        m_group = *stored;
    updateDataSource();
    // Checked after the stored record is read, because that record may supply a room id the passed
    // group lacked.
    if (m_group.roomId.isEmpty()) return;
    auto api = std::make_shared<FMGetGroupInfoAPI>();
    api->roomId = m_group.roomId;
    // A failed refresh stays quiet: the completion returns early and the page keeps what it
    // already shows.
    api->reportsFailure = false;
    // The request can outlive the page. The QPointer turns null when the page is destroyed, and
    // the completion tests it before touching any member.
    QPointer<FMGroupInfoViewController> self(this);
    api->completion = [self](const FMAPIResult& result) {
        if (!self || !result.isSuccess()) return;
        // A successful answer that carries no group leaves m_group as it was.
        if (const auto group = result.data.value<std::shared_ptr<FMUserModel>>()) self->m_group = *group;
        self->updateDataSource();
    };
    // request() returns a callable, and the second pair of parentheses runs it.
    api->request()();
}

void FMGroupInfoViewController::updateDataSource() {
    // The count is the size of the member list, so a record stored without members shows 0 until
    // the server's record replaces it.
    if (m_head) m_head->fill(m_group, int(m_group.memberList.size()));
}
