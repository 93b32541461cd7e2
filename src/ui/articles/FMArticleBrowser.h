#pragma once

#include "presentation/FMOfficialUiShare.h"
#include "ui/kit/FMView.h"
#include "ui/web/FMWebViewWindow.h"

#include <QFont>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <memory>

class FMAccountSession;
class FMButton;
class QScrollArea;

// The share sheet of the article browser: covers the browser's content,
// dimmed while shown, with a white panel of buttons rising from the bottom
// edge. A press on a button reports its tag and hides the sheet; a click
// on the dimmed part more than 110 points above the bottom hides it too.
// Hiding takes a second (the panel sinks and the dimming fades), after
// which the sheet is hidden.
class FMShareMenuView : public FMView {
    Q_OBJECT
public:
    enum class State { Hidden, Shown, Hiding };

    static constexpr int kPanelHeight = 110;
    static constexpr int kPanelRaise = 100; // the panel's top above the bottom edge when shown
    static constexpr int kRowTop = 15;
    static constexpr int kRowHeight = 80;
    static constexpr int kButtonLeft = 15;
    static constexpr int kButtonStep = 65;
    static constexpr int kButtonWidth = 50;
    static constexpr int kImageSide = 50;
    static constexpr int kDismissAbove = 110; // clicks higher than this above the window's bottom hide
    static constexpr double kHideDuration = 1.0;
    static constexpr double kDimAlpha = 0.2;

    explicit FMShareMenuView(QWidget* parent = nullptr);

    QWidget* contentView() const { return m_panel; }
    QScrollArea* scrollView() const { return m_scroll; }
    QWidget* documentView() const { return m_document; }
    qint64 buttonCount() const { return m_buttonCount; }
    FMButton* buttonWithTag(qint64 tag) const;

    // Adds a button after the others (x = 15 + 65 n).
    FMButton* addButtonIcon(const QPixmap& icon, const QString& title, qint64 tag);

    // Shown: dimmed, panel raised, at once. Only from the hidden state.
    void showSheet();
    // Hiding for a second, then hidden. Only from the shown state.
    void hideSheet();
    State state() const { return m_state; }
    double dimAlpha() const { return m_alpha; }

    std::function<void(qint64 tag)> didClickButtonEvent;
    void didClickButton(qint64 tag);

    // A title as a button shows it: one line, or two broken where the
    // script allows, each at most `width` wide and together at most
    // `height` high in `font`; a line that fits no way is elided.
    struct FittedTitle {
        QString text;          // the lines, joined by "\n"
        bool fits = false;     // no line had to be elided
    };
    static FittedTitle fitTitle(const QString& title, const QFont& font, int width, int height);
    // The largest caption size (12 down to 9 pixels) at which `title` fits.
    static int titlePixelSize(const QString& title, const QFont& font);

    static constexpr int kTitleSpace = 6;     // between the picture and its title, when there is room
    static constexpr int kMinTitleSpace = 2;
    // The height a title may take under its picture.
    static constexpr int kTitleHeight = kRowHeight - kImageSide - kMinTitleSpace;
    static constexpr int kTitlePixels = 12;   // the titles' size when they fit
    static constexpr int kMinTitlePixels = 9; // smaller is not read comfortably

protected:
    void initSubViews() override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Places the panel `raised` points above the bottom edge.
    void placePanel(double raised);
    // Gives every button its title at the size the longest of them allows.
    void fitTitles();

    State m_state = State::Hidden;
    QWidget* m_panel = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_document = nullptr;
    qint64 m_buttonCount = 0;
    QList<QPair<FMButton*, QString>> m_titles;
    double m_alpha = 0;
    double m_raised = 0;
    QVariantAnimation* m_fade = nullptr;
    FMKit::Delay m_hidden;
};

// The web window of creator-account pages (articles and menu entries). Its
// pages talk to it through four handlers: "getUserInfo" (the user's data,
// for the configured origins only), "articleInfo" (the article shown) and
// "share" (opens the share sheet), both for pages of the configured article
// origin only, and "showTitle" (nothing). The sheet sends
// the article to a friend as a link message, collects it, or copies the
// page's address. Only http and https addresses are opened.
class FMOfficialAccountsBrowser : public FMWebViewWindow {
    Q_OBJECT
public:
    enum ShareTag : qint64 { SendToFriend = 10000, Collect = 10002, CopyLink = 10003 };

    explicit FMOfficialAccountsBrowser(FMAccountSession* session = nullptr, QWidget* parent = nullptr);
    ~FMOfficialAccountsBrowser() override;


    FMShareMenuView* shareMenuView();
    // The page's article: null until a page reported one; kept when another
    // page loads, until that page reports its own.
    const FMSharedArticle* articleModel() const { return m_article ? &*m_article : nullptr; }
    // The address shown now (after any navigation inside the page).
    QString currentAddress() const;

    void showWindow() override;

    // The share sheet's actions.
    void showSelectFriendAlert();
    std::shared_ptr<JXMessageObject> sendArticleTo(const QString& friendId);
    void collectArticle();
    void copyLink();
    // A delivery receipt: "发送成功" when it is for a link this browser sent.
    void newReceipt(const JXMessageObject* msg);

protected:
    void initSubViews() override;
    void bindActions() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void articleInfo(const QString& json);
    bool fromArticleOrigin() const;

    FMShareMenuView* m_sheet = nullptr;
    std::optional<FMSharedArticle> m_article;
    FMSentReceipts m_sent;
};
