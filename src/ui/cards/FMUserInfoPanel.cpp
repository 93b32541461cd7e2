#include "ui/cards/FMUserInfoPanel.h"
#include "ui/kit/FMFriendPicking.h"

#include "api/FMFriendTagManager.h"
#include "foundation/FMChanges.h"
#include "session/FMAccountSession.h"
#include "storage/FMSQL.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMCardParts.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/ProfilePhotoView.h"
#include "ui/settings/FMUserQRCodeWindow.h"

#include <algorithm>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

using namespace FMUserCardRules;
using FMTheme::Color;
using FMTheme::Font;

namespace {
// What an icon button is called where it is read out.
QString buttonName(int tag) {
    switch (tag) {
    case AddFriend: return FMKit::localized(QStringLiteral("添加好友"));
    case Chat: return FMKit::localized(QStringLiteral("发消息"));
    case ShareCard: return FMKit::localized(QStringLiteral("分享名片"));
    case QRCode: return FMKit::localized(QStringLiteral("二维码"));
    default: return {};
    }
}
} // namespace

// --- view -----------------------------------------------------------------------------------

void FMUserInfoPanelView::initSubViews() {
    FMView::initSubViews();
    setBackgroundColor(FMTheme::color(Color::Background));
    setCornerRadius(5);
    setFixedWidth(300);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 15);
    column->setSpacing(0);

    const auto header = FMCardParts::personHeader(FMTheme::font(Font::Large, true), Font::Small, 8, 50);
    nickLabel = header.nick;
    sexImgView = header.sex;
    userIdLabel = header.line;
    userIdLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headImgView = header.avatar;
    headImgView->setAccessibleName(FMKit::localized(QStringLiteral("头像")));
    column->addLayout(header.layout);
    column->addSpacing(15);
    column->addWidget(FMCardParts::line());
    column->addSpacing(10);

    // Every slot keeps its line, so the buttons stay below slot 5.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(15);
    grid->setVerticalSpacing(6);
    for (int i = 0; i < kSlots; ++i) {
        tipsLabels[i] = FMCardParts::label({}, Font::Body, Color::SecondaryText);
        tipsLabels[i]->setMinimumHeight(tipsLabels[i]->fontMetrics().height() + 6);
        grid->addWidget(tipsLabels[i], i, 0);
        if (i == 0) {
            firstLabel = new FMTextField;
            firstLabel->setFont(FMTheme::font(Font::Body));
            firstLabel->setTextColor(FMTheme::color(Color::Text));
            firstLabel->setMaxLenght(16);
            // Never lower than its text: its hint would lose its bottom.
            firstLabel->setMinimumHeight(firstLabel->sizeHint().height());
            grid->addWidget(firstLabel, i, 1);
        } else {
            valueLabels[i] = FMCardParts::label({}, Font::Body, Color::Text);
            grid->addWidget(valueLabels[i], i, 1);
        }
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addSpacing(12);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(15);
    buttonRow->addStretch(1);
    // Slot 1 is the rightmost: added last.
    for (int i = kButtons - 1; i >= 0; --i) {
        buttons[i] = new FMButton;
        buttons[i]->setImageSize(QSizeF(20, 20));
        buttons[i]->setFixedSize(28, 28);
        buttons[i]->setCursor(Qt::PointingHandCursor);
        buttonRow->addWidget(buttons[i]);
    }
    column->addLayout(buttonRow);
    setupFirstLabelEditStatus(false);
    // A click anywhere else in the card ends the remark edit.
    setFocusPolicy(Qt::ClickFocus);
}

void FMUserInfoPanelView::setupFirstLabelEditStatus(bool editable) {
    firstLabel->setReadOnly(!editable);
    firstLabel->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    firstLabel->setFrame(editable);
    firstLabel->setPlaceholderText(editable ? FMKit::localized(QStringLiteral("点击设置备注")) : QString());
}

void FMUserInfoPanelView::endRemarkEdit() {
    if (firstLabel->hasFocus()) setFocus(Qt::OtherFocusReason); // editingFinished follows
}

// --- panel ----------------------------------------------------------------------------------

FMUserInfoPanel::FMUserInfoPanel(FMAccountSession* session, QWidget* parent) : FMPanel(parent) {
    setSession(session);
    FMUserCardModel::Context context;
    if (session) {
        context.myUserId = session->userId();
        const std::weak_ptr<FMFriendTagManager> tags = session->friendTags();
        context.tags = [tags] {
            const auto t = tags.lock();
            return t ? t->getFriendTagListFromSQL() : QList<std::shared_ptr<FMFriendTagModel>>();
        };
        context.fetchTagsOnce = [tags] {
            if (const auto t = tags.lock()) t->getFriendTagListOnlyOnceInLauchAPP();
        };
        const std::weak_ptr<FMSQL> queries = session->queries();
        context.memberInfo = [queries](const QString& userId, const QString& roomId) {
            const auto q = queries.lock();
            return q ? q->fetchMemberInfo(userId, roomId) : nullptr;
        };
    }
    m_model = new FMUserCardModel(std::move(context), this);
    preferredSpace = 5;
    // Losing focus is handled here (the avatar preview keeps the card).
    isCloseInResignKey = false;
    setAttribute(Qt::WA_DeleteOnClose, false);
}

FMUserInfoPanel::~FMUserInfoPanel() {
    // The window's base closes it and takes the focus from the remark field
    // after this card is gone: that end of the edit saves nothing.
    disconnect(m_remarkEdited);
}

void FMUserInfoPanel::initSubViews() {
    FMPanel::initSubViews();
    m_view = FMView::make<FMUserInfoPanelView>();
    auto* fill = new QVBoxLayout(contentView());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_view);
    // At least 300 x 250, and as high as the card's lines need: squeezed,
    // the remark field would cut its own hint.
    setMinimumSize(300, std::max(250, m_view->sizeHint().height()));
}

void FMUserInfoPanel::bindActions() {
    FMPanel::bindActions();
    connect(m_model, &FMUserCardModel::changed, this, [this] { updateDataSource(); });
    connect(m_model, &FMUserCardModel::closeRequested, this, [this] { closePanel(); });
    m_remarkEdited = connect(m_view->firstLabel, &QLineEdit::editingFinished, this, [this] { commitRemark(); });
    for (FMButton* b : m_view->buttons)
        connect(b, &FMButton::clicked, this, [this, b] { btnClickAction(int(b->customTag)); });
    m_view->headImgView->didClickAction = [this](const QString& id) { openAvatarPreview(id); };
    FMChangeHub::shared().tags().subscribe(this, [this](const FMTagUpdate&) {
        if (m_model->hasUser()) m_model->refill();
    });
}

void FMUserInfoPanel::setUser(const FMUserModel& user, const QString& roomId, bool fromCard) {
    setUp();
    endRemarkEdit(); // an edit in progress belongs to the user shown before
    m_model->show(user, roomId, fromCard);
}

void FMUserInfoPanel::setUserId(const QString& userId, const QString& roomId, bool fromCard) {
    setUp();
    endRemarkEdit();
    m_model->showId(userId, roomId, fromCard);
}

void FMUserInfoPanel::showCard() { showPanel(); }

void FMUserInfoPanel::commitRemark() {
    if (!m_view || !m_model->remarkEditable()) return;
    // Handed over: from here on the card shows it as the remark being saved.
    m_view->firstLabel->setModified(false);
    m_model->commitRemark(m_view->firstLabel->text());
}

void FMUserInfoPanel::endRemarkEdit() {
    if (!m_view) return;
    commitRemark();
    m_view->endRemarkEdit();
}

void FMUserInfoPanel::updateDataSource() {
    const FMUserModel& user = m_model->user();
    FMCardParts::setPlain(m_view->nickLabel, user.userNickname());
    const QString sex = sexImage(user.sex);
    m_view->sexImgView->setImage(sex.isEmpty() ? QPixmap() : FMCardParts::image(sex));
    FMCardParts::setPlain(m_view->userIdLabel, accountLine(user.account, user.userId));
    // The cached avatar is fetched anew once per user shown.
    if (m_view->headImgView->property("fmAvatarRefreshedFor").toString() != user.userId) {
        m_view->headImgView->setProperty("fmAvatarRefreshedFor", user.userId);
        ProfilePhotoView::removeCacheWithUserId(user.userId, false);
    }
    m_view->headImgView->setUserObj(user);

    const auto rows = m_model->rows();
    for (int i = 0; i < FMUserInfoPanelView::kSlots; ++i) {
        const Row row = i < rows.size() ? rows.at(i) : Row{};
        FMCardParts::setPlain(m_view->tipsLabels[i], row.caption);
        if (i == 0) {
            // What the person is typing into the remark stays: a refill
            // never undoes it (ending the edit hands it over).
            const bool typing = m_view->firstLabel->isModified() && m_model->remarkEditable();
            if (!typing) m_view->firstLabel->setStringValue(row.value);
        } else {
            FMCardParts::setPlain(m_view->valueLabels[i], row.value);
        }
    }
    m_view->setupFirstLabelEditStatus(m_model->remarkEditable());

    const auto tags = m_model->buttons();
    for (int i = 0; i < FMUserInfoPanelView::kButtons; ++i) {
        FMButton* b = m_view->buttons[i];
        const int tag = i < tags.size() ? tags.at(i) : 0;
        b->customTag = tag;
        b->setImage(tag ? FMCardParts::image(imageOfButton(tag)) : QPixmap());
        b->setAccessibleName(buttonName(tag));
        b->setVisible(tag != 0);
    }
}

void FMUserInfoPanel::btnClickAction(int tag) {
    switch (tag) {
    case AddFriend: m_model->addFriend(); break;
    case Chat: m_model->startChat(); break;
    case ShareCard: {
        closePanel();
        // One friend, over the whole main screen, gets the shown user's card.
        FMFriendPickRequest request;
        request.multiple = false;
        QPointer<FMUserCardModel> model = m_model;
        FMFriendPicking::pick(FMKit::mainWindow(), session(), request, [model](const QStringList& ids) {
            if (model && !ids.isEmpty()) model->shareCardTo(ids.first());
        });
        break;
    }
    case QRCode: {
        const FMUserModel user = m_model->user();
        closePanel();
        auto* window = FMWindow::make<FMUserQRCodeWindow>();
        window->setAttribute(Qt::WA_DeleteOnClose, true);
        window->setUser(user);
        // Centred on the screen, in front.
        window->showWindow();
        break;
    }
    default: break;
    }
}

void FMUserInfoPanel::openAvatarPreview(const QString& userId) {
    // A user without a picture of their own has nothing to show larger: the
    // preview would be an empty window.
    if (userId.isEmpty() || !m_view->headImgView->hasPicture()) return;
    auto* preview = FMWindow::make<FMImagePreview>();
    preview->setUrl(ProfilePhotoView::getUserHeadImgUrlStringWithUserID(userId, false));
    // While the preview is up the card stays; once it closes the card again
    // closes when it loses focus.
    m_preview = preview;
    preview->showWindow();
}

bool FMUserInfoPanel::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate && isVisible()) {
        commitRemark();
        if (!isPreviewOpen()) closePanel();
    }
    return FMPanel::event(e);
}

void FMUserInfoPanel::showEvent(QShowEvent* e) {
    FMPanel::showEvent(e);
    // Nothing is being edited when the card opens.
    m_view->setFocus(Qt::OtherFocusReason);
}

void FMUserInfoPanel::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        commitRemark();
        closePanel();
        return;
    }
    FMPanel::keyPressEvent(e);
}
