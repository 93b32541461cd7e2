#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMChatSettingReactor.h"
#include "session/FMSessionGuard.h"
#include "ui/kit/FMView.h"

#include <QPointer>
#include <QTextEdit>

#include <functional>
#include <memory>

class FMAccountSession;
class FMEncryptTypeListPanel;
class FMListView;
class FMTextField;
class QVariantAnimation;
template <typename T>
class FMRowListModel;

// The settings side panel of a friend or group conversation: a strip 265
// wide on the right edge of its host (below the header, 50 by default), sliding in
// and out in 0.2 s, showing the view model's rows as a painted grid (member
// heads four to a line, then full-width rows). One panel per host, opened
// with show(host, user, session); it never opens for the fixed system
// conversations or the signed-in user. A mouse-up elsewhere in the host's
// window hides it. It reaches nothing outside itself: what the host does
// (the notice window, the QR code, the shared files, a member's card, the
// friend pickers, closing the conversation) is asked through its signals
// and hooks.
// The group description's editor in the grid: wraps its text, grows with
// it, and ends the edit on Return or when it loses the focus.
class FMChatSettingTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit FMChatSettingTextView(QWidget* parent = nullptr);
    // The height the text needs at the present width, kept within the bounds.
    int fittingHeight(int minimum, int maximum) const;

Q_SIGNALS:
    void editingFinished();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

class FMChatSettingViewController : public FMView {
    Q_OBJECT
public:
    static constexpr int kWidth = 265;
    static constexpr int kTop = 50;
    static constexpr double kSlideSeconds = 0.2;
    static constexpr double kSwitchLockSeconds = 0.5;

    FMChatSettingViewController(QWidget* host, FMAccountSession* session);
    ~FMChatSettingViewController() override;

    // The host's panel (made on first use) opened for `user`, `top` below the
    // host's top (where the header above it ends); null when the
    // conversation has no settings panel.
    static FMChatSettingViewController* show(QWidget* host, std::shared_ptr<FMUserModel> user, FMAccountSession* session,
                                             int top = kTop);
    static FMChatSettingViewController* panelOf(QWidget* host);

    void setUser(std::shared_ptr<FMUserModel> user) { m_user = std::move(user); }
    std::shared_ptr<FMUserModel> user() const { return m_user; }
    FMChatSettingReactor* reactor() const { return m_reactor; }

    // Opens for `user`: the rows of the last build at once, then the load.
    void showPanel();
    // The slides (each dropped within 0.2 s of the previous one).
    void showView();
    void hidePanel();
    // Shown, or sliding in.
    bool isOpen() const { return m_open; }
    bool isSliding() const;

    // Runs a row's action; `anchor` is the row's rectangle in the grid's viewport.
    void cellClickEvent(const FMChatSettingCellModel& cell, const QRect& anchor);
    // The encryption type chooser (no row opens it).
    void showEncryptTypeChooser(const QRect& anchor);

    FMListView* grid() const { return m_grid; }
    FMRowListModel<FMChatSettingCellModel>* gridModel() const { return m_model; }
    QWidget* content() const { return m_content; }
    FMEncryptTypeListPanel* expiryChooser() const { return m_expiry; }
    FMEncryptTypeListPanel* encryptTypeChooser() const { return m_encrypt; }
    FMTextField* editor() const { return m_editor; }
    FMChatSettingTextView* descriptionEditor() const { return m_descriptionEditor; }
    // The grid's rows of the view model (the section lines left out).
    QList<FMChatSettingCellModel> shownRows() const;
    int rowWidth() const;
    // An item's rectangle in the grid's viewport (its gap left out).
    QRect itemRect(int row) const;

    // Hooks the host fills with its pickers: members to choose from and
    // those chosen at first; `done` gets the chosen ids.
    std::function<void(const QList<std::shared_ptr<FMUserModel>>& candidates, const QStringList& preselected,
                       std::function<void(const QStringList&)> done)>
        pickMembers;
    // Friends for a new group with this friend: (id, nickname) pairs.
    std::function<void(const QString& requiredId, std::function<void(const QList<QPair<QString, QString>>&)> done)>
        pickFriends;
    // Friends to invite into the group: its members are not offered; in a
    // secret group only friends with a known key may be chosen.
    std::function<void(const QStringList& memberIds, bool secret, std::function<void(const QStringList&)> done)>
        pickInvitees;

Q_SIGNALS:
    // The rows were rebuilt from this record.
    void didChangeUserInfo(const QString& userId);
    // A row the host answers: 4 a member's card (the member's id), 9 the
    // notices, 13 the QR code, 14 the shared files (the conversation's id).
    void actionRequested(int eventType, const QString& id);
    // Blacklisting, deleting the friend or leaving the group ended the
    // conversation; the host closes its pane.
    void conversationClosed(const QString& userId);

protected:
    void initSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void installPickers();
    void place();
    void reloadGrid();
    void setOffset(int x);
    bool startSlide();
    void gridReleased(const QPoint& pos);
    void openEditor(const QModelIndex& index);
    // Where a text row's editor sits over the row at `row`.
    QRect editorRect(int row) const;
    // After a rebuild: the editor open stays over its row, wherever the row
    // went, with what was typed; it closes when its row is gone.
    void followEditedRow();
    void commitEdit(const QString& text);
    void hideEditors();
    void fitDescriptionEditor();
    void confirm(const char* text, std::function<void()> action);
    void privateMode(int eventType);
    void showChooser(FMEncryptTypeListPanel* chooser, const QRect& anchor, double gap);

    QPointer<QWidget> m_host;
    int m_top = kTop;
    FMSessionGuard m_session;
    std::shared_ptr<FMUserModel> m_user;
    FMChatSettingReactor* m_reactor = nullptr;
    FMView* m_content = nullptr;
    FMListView* m_grid = nullptr;
    QPointer<QWidget> m_gridViewport; // what the filter compares with
    FMRowListModel<FMChatSettingCellModel>* m_model = nullptr;
    FMTextField* m_editor = nullptr;
    FMChatSettingTextView* m_descriptionEditor = nullptr;
    // Ended before the base destroys the editors (their focus goes then).
    QMetaObject::Connection m_editEnded;
    QMetaObject::Connection m_descriptionEditEnded;
    FMChatSettingCellModel m_editing;
    FMEncryptTypeListPanel* m_expiry = nullptr;
    FMEncryptTypeListPanel* m_encrypt = nullptr;
    QVariantAnimation* m_slide = nullptr;
    FMKit::Delay m_slideEnd;
    int m_offset = 0;
    bool m_open = false;
    double m_lastChangeTime = 0;
    double m_filledAt = 0;
    FMSubscription m_userChanges;
};
