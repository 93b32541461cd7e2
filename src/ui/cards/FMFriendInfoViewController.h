#pragma once

#include "presentation/FMFriendPage.h"
#include "ui/kit/FMPanel.h"
#include "ui/kit/FMView.h"

#include <QPointer>

class FMButton;
class FMEditTagWindow;
class FMFriendInfoEditWindow;
class FMImageView;
class FMLabel;
class FMTextField;
class ProfilePhotoView;

// The friend page's view: header, the remark / account / region rows and
// "发消息".
class FMFriendInfoView : public FMView {
    Q_OBJECT
public:
    ProfilePhotoView* headImgView = nullptr;
    FMLabel* nickLabel = nullptr;
    FMImageView* sexImgView = nullptr;
    FMLabel* desLabel = nullptr;
    FMLabel* remarkTipsLabel = nullptr;
    FMTextField* remarkField = nullptr;
    // Opens the editor of remark, description, tags and phone.
    FMButton* editButton = nullptr;
    FMLabel* userIDLabel = nullptr;
    FMLabel* cityLabel = nullptr;
    FMButton* chatButton = nullptr;

    // 1: a service account (no remark row).
    void setStyle(int style);

protected:
    void initSubViews() override;
};

// The page the contacts pane shows for a friend (or a service account):
// made with the user's record, refilled when the stored profile changes.
class FMFriendInfoViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMFriendInfoViewController(const FMUserModel& user, QObject* parent = nullptr);
    ~FMFriendInfoViewController() override;

    FMFriendPageModel* model() const { return m_model; }
    FMFriendInfoView* mainView() const { return m_view; }
    // The editor of this friend, opened by the page's edit button.
    FMFriendInfoEditWindow* editWindow() const { return m_editor; }
    void showEditWindow();

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    void requestDataSource();

    FMFriendPageModel* m_model = nullptr;
    FMFriendInfoView* m_view = nullptr;
    QMetaObject::Connection m_remarkEdited;
    QPointer<FMFriendInfoEditWindow> m_editor;
};

// The form "设置备注和标签": remark, description, tags (read-only) and phone.
class FMFriendInfoEditView : public FMView {
    Q_OBJECT
public:
    FMTextField* remarkField = nullptr;
    FMTextField* desField = nullptr;
    FMLabel* tagField = nullptr;
    FMButton* tagButton = nullptr;
    FMTextField* phoneField = nullptr;
    FMButton* closeButton = nullptr;
    FMButton* cancelButton = nullptr;
    FMButton* confirmButton = nullptr;

protected:
    void initSubViews() override;
};

// The friend editor: filled from the record, refreshed from the server
// (never over a field being typed into); confirming sends what changed
// (remark and description together) and closes once the server accepted
// it, else stays with what was typed.
class FMFriendInfoEditWindow : public FMPanel {
    Q_OBJECT
public:
    explicit FMFriendInfoEditWindow(FMAccountSession* session, const FMUserModel& user, QWidget* parent = nullptr);

    FMFriendEditorModel* model() const { return m_model; }
    FMFriendInfoEditView* mainView() const { return m_view; }
    void showPanel();
    // The confirm button's save; answers the requests sent (none: closed).
    int save();
    // The tag button: the tags of this friend in a window of their own, one
    // at a time; this panel stays open meanwhile and is active again when
    // it goes.
    FMEditTagWindow* pushEditTagView();
    // While the tag window is shown it has the focus: losing it to that
    // window does not close this panel (what was typed stays).
    bool isShowEditTag() const;

protected:
    void initSubViews() override;
    void bindActions() override;
    bool closesInResignKey() const override { return FMPanel::closesInResignKey() && !isShowEditTag(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateDataSource();
    void updateTagList();

    QPointer<FMEditTagWindow> m_editTag;
    QPointer<QObject> m_editTagObject; // the same window, for the event filter
    FMFriendEditorModel* m_model = nullptr;
    FMFriendInfoEditView* m_view = nullptr;
};
