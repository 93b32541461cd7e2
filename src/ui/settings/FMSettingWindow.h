#pragma once

#include "ui/kit/FMView.h"
#include "ui/kit/FMWindow.h"

#include <QAbstractButton>
#include <QList>

#include <memory>

class FMButton;
class FMUserModel;
class FMImageView;
class FMVersionAlertViewController;
class QCheckBox;
class QLabel;
class FMScrollView;

// The privacy page: under "防骚扰:", one checkbox per privacy switch
// (friend verification, search by phone number, group invitations). The
// boxes show the signed-in user's record after each refresh.
class FMSettingPrivacyView : public FMView {
    Q_OBJECT
public:
    explicit FMSettingPrivacyView(QWidget* parent = nullptr);

    // Sets every checkbox from the account's record (a missing value, or no
    // record, reads as off).
    void updateDataSource(const FMUserModel* me);

    QLabel* antiHarassmentTipsLabel = nullptr;
    // In the order of FMPrivacySettings::rows().
    QList<QCheckBox*> buttons;
    QList<QLabel*> labels;

protected:
    void initSubViews() override;
};

// The about page: the icon, the name and version, and "检查更新".
class FMAboutUsView : public FMView {
    Q_OBJECT
public:
    explicit FMAboutUsView(QWidget* parent = nullptr);

    // The display name, a space and the running version.
    static QString versionText();

    FMImageView* iconImgView = nullptr;
    QLabel* versionLabel = nullptr;
    QAbstractButton* checkButton = nullptr;
    // The alternative layout (the left-menu main screen), from the next sign-in.
    QCheckBox* alternativeLayoutBox = nullptr;

protected:
    void initSubViews() override;
};

// The window's content: the heading, the two page tabs and the page shown.
class FMSettingView : public FMView {
    Q_OBJECT
public:
    enum PageType : quint64 { PrivacyPage = 1, AboutPage = 2 };

    explicit FMSettingView(QWidget* parent = nullptr);

    quint64 pageType() const { return m_pageType; }
    // Shows the page when it is not the one shown.
    void switchToPage(quint64 page);
    // The page in the scroll view.
    QWidget* currentPage() const;

    QLabel* titleLabel = nullptr;
    FMButton* privacyButton = nullptr;
    FMButton* aboutUsButton = nullptr;
    FMScrollView* scrollView = nullptr;
    FMSettingPrivacyView* privacyView = nullptr;
    FMAboutUsView* aboutUsView = nullptr;

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    void updateView();
    void setTabLook(FMButton* tab, bool selected);

    quint64 m_pageType = PrivacyPage;
};

// The settings window (600 x 600, fixed): privacy and about pages behind
// two tabs. Each checkbox saves its one switch at once; a successful save
// refreshes the page from the record. "检查更新" asks for the latest version
// and offers a newer one over the window.
class FMSettingWindow : public FMWindow {
    Q_OBJECT
public:
    explicit FMSettingWindow(QWidget* parent = nullptr);
    ~FMSettingWindow() override;

    FMSettingView* mainView() const { return m_main; }
    FMVersionAlertViewController* versionAlertVC();

    void showWindow() override;
    // Refreshes the privacy page from the record; sends nothing.
    void requestDataSource();
    // The signed-in account's record the privacy page shows (the session's).
    void setProfile(std::shared_ptr<FMUserModel> profile) { m_profile = std::move(profile); }

    // Presents a reply of the version check (not a dictionary: nothing).
    void presentVersionReply(const QVariant& reply);
    // The running version the check compares (the application's by default).
    QString runningVersion() const;
    void setRunningVersion(const QString& version) { m_runningVersion = version; }

    static constexpr int kSize = 600;

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    FMSettingView* m_main = nullptr;
    FMVersionAlertViewController* m_versionAlert = nullptr;
    QString m_runningVersion;
    std::shared_ptr<FMUserModel> m_profile;
};
