#pragma once

#include "presentation/FMFriendPickers.h"
#include "ui/kit/FMFriendPicking.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMView.h"
#include "ui/kit/FMWindow.h"

#include <QPointer>

#include <functional>
#include <memory>

class FMAccountSession;
class FMButton;
class FMLabel;
class FMListView;
class FMSwitchButton;
class FMTextField;
class FMUserModel;

// A friend row of the pickers: round avatar, bold name, the check image at
// the right.
class FMSelectFriendCell : public FMRowKind {
public:
    QSize naturalSize() const override;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
    QString avatarId(const QModelIndex& i) const override;
};

// A second friend row drawn exactly as the picker's; no list uses it.
class FMSelectedFriendCell : public FMSelectFriendCell {};

// A dimmed layer over a host widget that follows the host's size and
// centres one panel; a press on the dimmed area (not the panel) closes it.
class FMPickerOverlay : public FMView {
    Q_OBJECT
public:
    explicit FMPickerOverlay(QWidget* host, const QColor& shade);
    // Shows over the host (again after a close).
    void present();
    void dismiss();
    bool isPresented() const { return isVisible(); }
    QWidget* panel() const { return m_panel; }
    void setPanel(QWidget* panel, const QSize& size);
    // A press outside the panel closes without result.
    bool closesOnOutsideClick = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<QWidget> m_host;
    QWidget* m_panel = nullptr;
    QColor m_shade;
};

// The two panes of the multiple picker: search and candidates at the left,
// the counter, the chosen friends and the buttons at the right.
class FMMultipleSelectFriendView : public FMView {
    Q_OBJECT
public:
    using FMView::FMView;
    FMTextField* searchField = nullptr;
    FMListView* listTableView = nullptr;
    FMLabel* selectedTipsLabel = nullptr;
    FMListView* selectedTableView = nullptr;
    FMButton* cancelButton = nullptr;
    FMButton* confirmButton = nullptr;

protected:
    void initSubViews() override;
};

// The multiple friend picker laid over the main window (dimmed at 20 %)
// for the chat settings' group creation and invitation: the two panes
// centred at 600 x 600. Confirming closes the overlay, then hands the
// chosen records over; cancelling hands nothing. The dimmed area takes
// clicks without closing.
class FMMultipleSelectFriendViewController : public QObject {
    Q_OBJECT
public:
    FMMultipleSelectFriendViewController(QWidget* host, FMMultipleFriendPick::Options options);
    ~FMMultipleSelectFriendViewController() override;

    std::function<void(const QList<std::shared_ptr<FMUserModel>>&)> didSelectFriendAction;

    void present();
    void dismissVC();
    void confirmButtonAction();
    bool isPresented() const;
    FMMultipleFriendPick* pick() const { return m_pick; }
    FMMultipleSelectFriendView* mainView() const { return m_view; }
    FMPickerOverlay* overlay() const { return m_overlay; }

private:
    QPointer<FMPickerOverlay> m_overlay;
    FMMultipleSelectFriendView* m_view = nullptr;
    FMMultipleFriendPick* m_pick = nullptr;
};

// The multiple friend picker as a window of its own (600 x 600, no title
// bar): the opener's settings, the two panes and the block that gets the
// chosen records before the window closes. Losing the focus closes it
// without result.
class FMMultipleSelectFriendWindow : public FMWindow {
    Q_OBJECT
public:
    explicit FMMultipleSelectFriendWindow(FMMultipleFriendPick::Options options = {});

    std::function<void(const QList<std::shared_ptr<FMUserModel>>&)> didSelectFriendAction;

    FMMultipleFriendPick* pick() const { return m_pick; }
    FMMultipleSelectFriendView* mainView() const { return m_view; }
    void showWindow() override;
    void confirmButtonAction();

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    FMMultipleFriendPick* m_pick = nullptr;
    FMMultipleSelectFriendView* m_view = nullptr;
};

// The single picker's panel: title, search, list and the two buttons.
class FMSelectFriendView : public FMView {
    Q_OBJECT
public:
    using FMView::FMView;
    static constexpr int kWidth = 350;
    static constexpr int kHeight = 400;
    FMLabel* titleLabel = nullptr;
    FMTextField* searchField = nullptr;
    FMListView* tableView = nullptr;
    FMButton* cancelButton = nullptr;
    FMButton* shareButton = nullptr;

protected:
    void initSubViews() override;
};

// The single friend picker over a host (dimmed at 20 %): one friend to
// share something with. A presenter keeps one and presents it again; the
// search text and the chosen friend stay between showings.
class FMSelectFriendViewController : public QObject {
    Q_OBJECT
public:
    explicit FMSelectFriendViewController(QWidget* host);
    ~FMSelectFriendViewController() override;

    std::function<void(const std::shared_ptr<FMUserModel>&)> didSelectFriendEvent;

    void present();
    void dismissVC();
    void shareButtonEvent();
    bool isPresented() const;
    FMSingleFriendPick* pick() const { return m_pick; }
    FMSelectFriendView* mainView() const { return m_view; }
    FMPickerOverlay* overlay() const { return m_overlay; }

private:
    QPointer<FMPickerOverlay> m_overlay;
    FMSelectFriendView* m_view = nullptr;
    FMSingleFriendPick* m_pick = nullptr;
};

// The single picker as a window of its own; a caller may hand it a list.
class FMSelectFriendWindow : public FMWindow {
    Q_OBJECT
public:
    FMSelectFriendWindow();
    std::function<void(const std::shared_ptr<FMUserModel>&)> didSelectFriendEvent;
    void setUsersDataSource(const QList<std::shared_ptr<FMUserModel>>& users) { m_pick->setUsers(users); }
    void shareButtonEvent();
    FMSingleFriendPick* pick() const { return m_pick; }
    FMSelectFriendView* mainView() const { return m_view; }

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    FMSingleFriendPick* m_pick = nullptr;
    FMSelectFriendView* m_view = nullptr;
};

// The older member picker over a host (dimmed at 50 %): ticks by user id,
// the signed-in user first when asked; confirming hands the ticked users
// to the opener, also none.
class JXSelectUserViewController : public QObject {
    Q_OBJECT
public:
    explicit JXSelectUserViewController(QWidget* host, bool isShowMySelf = false);
    ~JXSelectUserViewController() override;

    std::function<void(const QList<std::shared_ptr<FMUserModel>>&)> didSelect;
    FMSelectUserTicks& ticks() { return m_ticks; }

    void present();
    void okBtnAction();
    void cancelBtnAction();
    // A row's check box.
    void selectUserCell(int row, bool isSelect);
    FMListView* tableView() const { return m_list; }
    FMRowListModel<FMPickRow>* model() const { return m_model; }
    FMPickerOverlay* overlay() const { return m_overlay; }

private:
    void refreshRows();
    QPointer<FMPickerOverlay> m_overlay;
    FMListView* m_list = nullptr;
    FMRowListModel<FMPickRow>* m_model = nullptr;
    QList<std::shared_ptr<FMUserModel>> m_users;
    FMSelectUserTicks m_ticks;
};

// The group creation window: name (16 UTF-16 units at most) and
// description, then "创建" picks the first members; "room/add" creates the
// group, joins it, stores its conversation row and invites them. The name
// and description are taken when "创建" is pressed, so the request does not
// depend on the window still being open.
class FMCreatGroupWindow : public FMWindow {
    Q_OBJECT
public:
    FMCreatGroupWindow();

    std::function<void(const std::shared_ptr<FMUserModel>&)> didSuccessCreatAction;

    FMTextField* nameField = nullptr;
    FMTextField* desField = nullptr;
    FMButton* confirmButton = nullptr;
    FMSwitchButton* switchButton = nullptr;

    void confirm();
    // The picker's answer with the values taken at "创建".
    void picked(const QList<std::shared_ptr<FMUserModel>>& chosen, const QString& name, const QString& desc,
                bool secret);
    FMMultipleSelectFriendWindow* picker() const { return m_picker; }
    // Creates the group with what was taken at "创建"; works whether or not
    // the window is still open.
    static void create(QPointer<FMCreatGroupWindow> window, const QList<std::shared_ptr<FMUserModel>>& chosen,
                       const QString& name, const QString& desc, bool secret,
                       std::function<void(const std::shared_ptr<FMUserModel>&)> handOver);
    // The new group's record from the reply's data (null when it is no
    // dictionary or an empty one).
    static std::shared_ptr<FMUserModel> groupFromReply(const QVariant& data);

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    QPointer<FMMultipleSelectFriendWindow> m_picker;
};

namespace FMFriendPickers {
// Registers the row kinds of the pickers.
void registerKinds();
// The application's friend picker behind FMFriendPicking: the multiple
// picker window, or the single picker over the parent's window.
void install();
void uninstall();
} // namespace FMFriendPickers
