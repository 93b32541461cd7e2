#pragma once

#include "presentation/FMGroupInvitation.h"
#include "ui/kit/FMView.h"
#include "ui/kit/FMWindow.h"

class FMAccountSession;
class FMButton;
class FMLabel;
class ProfilePhotoView;

// Avatar, name and "共%zd人" between two short rules: the head of the group
// page and of the invitation window.
class FMGroupHeadView : public FMView {
    Q_OBJECT
public:
    ProfilePhotoView* headImgView = nullptr;
    FMLabel* nickLabel = nullptr;
    FMLabel* memberNumLabel = nullptr;

    void fill(const FMUserModel& group, int memberCount);
    static QString memberCountText(int count);

protected:
    void initSubViews() override;
};

// The window "群聊邀请" (450 x 450) opened from an invitation message.
class FMGroupInviteConfirmAlert : public FMWindow {
    Q_OBJECT
public:
    explicit FMGroupInviteConfirmAlert(FMAccountSession* session, QWidget* parent = nullptr);

    // The invitation message's room id (its file name), inviter and invitee.
    void setInvitation(const QString& roomId, const QString& fromUserId, const QString& toUserId);

    FMGroupInvitationModel* model() const { return m_model; }
    FMGroupHeadView* headView() const { return m_head; }
    FMLabel* tipsLabel() const { return m_tips; }
    FMButton* confirmButton() const { return m_confirm; }

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    void updateDataSource();

    FMGroupInvitationModel* m_model = nullptr;
    FMGroupHeadView* m_head = nullptr;
    FMLabel* m_tips = nullptr;
    FMButton* m_confirm = nullptr;
};

// The group page of the contacts pane: the stored record at once, then the
// server's; "发消息" opens the group's chat.
class FMGroupInfoViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMGroupInfoViewController(const FMUserModel& group, QObject* parent = nullptr);

    const FMUserModel& group() const { return m_group; }
    FMGroupHeadView* headView() const { return m_head; }
    FMButton* chatButton() const { return m_chat; }

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    void viewWillAppear() override;

private:
    void requestDataSource();
    void updateDataSource();

    FMUserModel m_group;
    FMGroupHeadView* m_head = nullptr;
    FMButton* m_chat = nullptr;
};
