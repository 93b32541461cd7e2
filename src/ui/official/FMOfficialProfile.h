#pragma once

#include "presentation/FMOfficialUiProfile.h"
#include "ui/kit/FMPanel.h"
#include "ui/kit/FMView.h"

#include <QPointer>

#include <functional>

class FMAccountSession;
class FMButton;
class FMImageView;
class FMLabel;
class FMOfficialAccountsHistoryWindow;
class QScrollArea;

// The profile's content: avatar, name and three buttons (share, history,
// unfollow), then the introduction, the owner, the certified organisation
// (with its badge) and its registration code, in a white scrolling card.
class FMOfficialAccountsInfoView : public FMView {
    Q_OBJECT
public:
    static constexpr int kSide = 400;

    explicit FMOfficialAccountsInfoView(QWidget* parent = nullptr);

    QScrollArea* scrollView() const { return m_scroll; }
    QWidget* documentView() const { return m_document; }
    FMImageView* headImgView() const { return m_head; }
    FMLabel* titleField() const { return m_title; }
    FMButton* shareButton() const { return m_share; }
    FMButton* historyButton() const { return m_history; }
    FMButton* unfollowButton() const { return m_unfollow; }
    // The sections' subtitles: 0 introduction, 1 owner, 2 organisation, 3 code.
    FMLabel* sectionTitle(int i) const { return m_sectionTitles[i]; }
    FMLabel* sectionSubtitle(int i) const { return m_sectionTexts[i]; }
    QWidget* companyIconImgView() const { return m_badge; }

    void setHeadImage(const QString& address);
    void setTexts(const QString& name, const QString& intr, const QString& owner, const QString& org,
                  const QString& code);

protected:
    void initSubViews() override;

private:
    QScrollArea* m_scroll = nullptr;
    QWidget* m_document = nullptr;
    FMImageView* m_head = nullptr;
    FMLabel* m_title = nullptr;
    FMButton* m_share = nullptr;
    FMButton* m_history = nullptr;
    FMButton* m_unfollow = nullptr;
    FMLabel* m_sectionTitles[4] = {};
    FMLabel* m_sectionTexts[4] = {};
    QWidget* m_badge = nullptr;
};

// The pop-over profile of one creator account (400 x 400), opened from its
// conversation. Each appearance asks for the account's full data; the
// avatar is the one the opener gave. Share sends the account's card to a
// friend ("分享成功" when this profile's card is acknowledged), history
// opens the account's articles, unfollow asks the server (the profile
// closes once any unfollow succeeds).
class FMOfficialAccountsInfoViewController : public FMPanel {
    Q_OBJECT
public:
    explicit FMOfficialAccountsInfoViewController(FMAccountSession* session, QWidget* parent = nullptr);
    ~FMOfficialAccountsInfoViewController() override;

    const FMOfficialAccountsModel& officialModel() const { return m_model->account(); }
    void setOfficialModel(const FMOfficialAccountsModel& account) { m_model->setAccount(account); }
    FMOfficialProfileModel* profileModel() const { return m_model; }
    FMOfficialAccountsInfoView* mainView() const { return m_view; }
    FMOfficialAccountsHistoryWindow* historyWindow();

    // Run when the server acknowledges a card this profile shared.
    std::function<void()> didClickShareButtonEvent;
    // Asks the server to unfollow the account (set by the opener).
    std::function<void(const QString& mpId)> unfollowAction;

    // Shown below the anchor (the conversation's bar button).
    void presentAt(QWidget* anchor);
    void requestDataSource();
    void showSelectFriendAlert();
    void showHistoryVC();
    void unFollow();
    // The server confirmed an unfollow (of any account).
    void unfollowSucceeded();
    void newReceipt(const JXMessageObject* msg);

protected:
    void initSubViews() override;
    void bindActions() override;
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    void fill();

    FMOfficialProfileModel* m_model = nullptr;
    FMOfficialAccountsInfoView* m_view = nullptr;
    QPointer<FMOfficialAccountsHistoryWindow> m_history;
};
