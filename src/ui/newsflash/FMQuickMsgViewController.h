#pragma once

#include "presentation/FMNewsFlash.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMView.h"

#include <QFont>
#include <QHash>

#include <functional>
#include <memory>

class FMListView;
class FMSwitchButton;
class QLabel;
class QMenu;
class QMouseEvent;
class QPushButton;

// One news item: the time chip above a white card 410 wide with the
// headline (bold 15, at most 2 lines), the body (13; 3 lines while folded)
// and the coin capsule (icon, name and price, 24-hour change). Heights are
// kept per (msgId, fold, width): a fold or another width measures anew.
class FMQuickMsgCell : public FMRowKind {
public:
    static constexpr int kCardWidth = 410;
    static constexpr int kTextWidth = 380;
    static constexpr int kFixedPart = 131; // 50 + 10 + 20 + 36 + 15

    QSize naturalSize() const override { return {kCardWidth, kFixedPart}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The height of an item measured afresh (no cache).
    static int measure(const FMQuickMsgModel& item);
    // Through the cache of (msgId, fold, width).
    static int cachedHeight(const FMQuickMsgModel& item, int width);
    static void clearCache();
    // The card's rectangle in a row; clicks count only inside it.
    static QRect cardRect(const QRect& row, const FMQuickMsgModel& item);
    static QFont titleFont();
    static QFont bodyFont();
    // Wrapped height of a text at the text width, at most `maxLines` (0: all).
    static qreal textHeight(const QString& text, const QFont& font, int maxLines);
};

// The news-flash screen of "1300": the feed as cards, the new-items button
// over the list, the settings panel (pin, do not disturb) from the bar's
// right button, "复制" on a card's right click.
class FMQuickMsgViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMQuickMsgViewController(FMQuickMsgManager* counter = nullptr, QObject* parent = nullptr);
    ~FMQuickMsgViewController() override;

    FMNewsFlashModel* model() const { return m_model; }
    FMListView* tableView() const { return m_list; }
    QPushButton* newMsgButton() const { return m_newMsg; }
    QWidget* settingAlert() const { return m_settings; }
    FMSwitchButton* topSwitch() const { return m_top; }
    FMSwitchButton* noPushSwitch() const { return m_noPush; }
    QMenu* rightMenu() const { return m_menu; }

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

    void updateDataSource();
    void settingButtonClickEvent();
    void newMsgButtonClicked();
    // Copies an item as the menu's "复制" does.
    void copyItem(const FMQuickMsgModel& item);
    // A left click at a point of the list's viewport: folds or unfolds the card under it.
    void clickAt(const QPoint& point);

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutOverlays();

    FMNewsFlashModel* m_model = nullptr;
    FMListView* m_list = nullptr;
    QPushButton* m_newMsg = nullptr;
    QPointer<QWidget> m_settings; // the view may go before the screen
    // What the filter compares `watched` with.
    QPointer<QWidget> m_listArea;
    QPointer<QWidget> m_listViewport;
    FMSwitchButton* m_top = nullptr;
    FMSwitchButton* m_noPush = nullptr;
    QMenu* m_menu = nullptr;
};
