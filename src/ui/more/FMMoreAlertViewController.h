#pragma once

#include "presentation/FMRowModel.h"
#include "presentation/FMSettingsRules.h"
#include "session/FMSessionGuard.h"
#include "ui/settings/FMOverlay.h"

#include <QObject>
#include <QPointer>

#include <functional>

class FMAccountSession;
class FMFeedbackWebWindow;
class FMListView;
class FMSettingWindow;

// One row of the "more" menu.
struct FMMoreAlertCellModel {
    FMMoreMenu::CellType cellType = FMMoreMenu::Logout;
    QString title;
};
Q_DECLARE_METATYPE(FMMoreAlertCellModel)

// The overlay of the menu: a clear view over the window's content holding
// the 120-wide panel, 70 from the left and 20 above the bottom.
class FMMoreAlertView : public FMOverlay {
    Q_OBJECT
public:
    explicit FMMoreAlertView(QWidget* parent = nullptr);

    FMView* contentView = nullptr;
    FMListView* tableView = nullptr;

    void setPanelHeight(int height);

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void place();
    int m_panelHeight = 300;
};

// The "more" menu of the main screen: "意见反馈", "设置", "退出登录". It owns
// the one settings window and the one help and feedback window, made on
// first use and kept.
class FMMoreAlertViewController : public QObject {
    Q_OBJECT
public:
    explicit FMMoreAlertViewController(FMAccountSession* session, QObject* parent = nullptr);
    ~FMMoreAlertViewController() override;

    FMMoreAlertView* mainView();
    FMRowListModel<FMMoreAlertCellModel>* dataSource() const { return m_rows; }
    FMSettingWindow* settingWindow();
    FMFeedbackWebWindow* feedbackWebWindow();

    // Lays the menu over the host (the key window's content).
    void showOver(QWidget* host);
    bool isShown() const { return m_view && m_view->isShown(); }
    void dismiss();
    // Runs a row as a click on it does, then closes the menu.
    void selectRow(int row);

    // The logout: the IM session ends, "user/logout" is sent, the stored
    // profile and every session secret go; the relaunch follows the
    // server's reply, or kLogoutReplyWait seconds without one.
    void logout();
    bool isLoggingOut() const { return m_loggingOut; }

private:
    void requestSettings();
    void relaunchOnce();

    FMSessionGuard m_session;
    // The overlay lives in its host window while shown: it may go with it.
    QPointer<FMMoreAlertView> m_view;
    FMRowListModel<FMMoreAlertCellModel>* m_rows = nullptr;
    QPointer<FMSettingWindow> m_settings;
    QPointer<FMFeedbackWebWindow> m_feedback;
    bool m_loggingOut = false;
    bool m_relaunched = false;
};
