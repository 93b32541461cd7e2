#pragma once

#include "presentation/FMUserCard.h"
#include "ui/kit/FMPanel.h"
#include "ui/kit/FMView.h"

#include <QPointer>

class FMAccountSession;
class FMButton;
class FMImageView;
class FMLabel;
class FMTextField;
class ProfilePhotoView;

// The card's content: header (avatar, nickname, sex mark, account line),
// five row slots (slot 1 doubles as the remark editor) and four icon
// buttons, slot 1 rightmost.
class FMUserInfoPanelView : public FMView {
    Q_OBJECT
public:
    static constexpr int kSlots = 5;
    static constexpr int kButtons = 4;

    ProfilePhotoView* headImgView = nullptr;
    FMLabel* nickLabel = nullptr;
    FMImageView* sexImgView = nullptr;
    FMLabel* userIdLabel = nullptr;
    FMLabel* tipsLabels[kSlots] = {};
    FMTextField* firstLabel = nullptr; // slot 1's text: the remark editor
    FMLabel* valueLabels[kSlots] = {};  // slots 2..5 (index 0 unused)
    FMButton* buttons[kButtons] = {};

    // Slot 1 editable (the remark) or read-only.
    void setupFirstLabelEditStatus(bool editable);
    // Ends an edit of the remark (its end-of-edit is heard once).
    void endRemarkEdit();

protected:
    void initSubViews() override;
};

// The floating card of one user. Made once per owner with the account
// session and shown again for each user; closes when it stops being the
// active window (not while the avatar preview it opened is up) and on
// Escape. Chat, add friend and closing are the card's; the share-card
// picker and the QR-code window belong to other screens: the card asks for
// them through its signals.
class FMUserInfoPanel : public FMPanel {
    Q_OBJECT
public:
    explicit FMUserInfoPanel(FMAccountSession* session, QWidget* parent = nullptr);
    ~FMUserInfoPanel() override;

    // What to show; then one of the FMPanel show methods (or showCard).
    void setUser(const FMUserModel& user, const QString& roomId = {}, bool fromCard = false);
    void setUserId(const QString& userId, const QString& roomId = {}, bool fromCard = false);
    // Shown centred at once.
    void showCard();

    FMUserCardModel* model() const { return m_model; }
    FMUserInfoPanelView* mainView() const { return m_view; }
    bool isPreviewOpen() const { return !m_preview.isNull(); }

    void btnClickAction(int tag);

protected:
    void initSubViews() override;
    void bindActions() override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void updateDataSource();
    void commitRemark();
    // Commits the remark edit and takes the focus from the field.
    void endRemarkEdit();
    void openAvatarPreview(const QString& userId);

    FMUserCardModel* m_model = nullptr;
    FMUserInfoPanelView* m_view = nullptr;
    QPointer<QWidget> m_preview;
    QMetaObject::Connection m_remarkEdited;
};
