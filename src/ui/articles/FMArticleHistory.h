#pragma once

#include "presentation/FMOfficialUiProfile.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMView.h"
#include "ui/kit/FMWindow.h"

#include <QMetaType>
#include <QPointer>

class FMAccountSession;
class FMTableView;
class FMLabel;
template <typename T>
class FMRowListModel;

// One row of the article history: the header (row 0) or an article.
struct FMArticleHistoryRow {
    bool isHeader = false;
    int article = -1; // index in the list (articles only)
    QString title;    // the article's title; the header: the account's name
    QString image;    // the cover's or the avatar's address
    QString intr;     // the header: the account's introduction
    bool operator==(const FMArticleHistoryRow&) const = default;
};
Q_DECLARE_METATYPE(FMArticleHistoryRow)

// The header: avatar and name centred, the introduction, a line and "历史消息".
class FMOfficialAccountsHistoryHeaderView : public FMRowKind {
public:
    static constexpr int kFixedParts = 167; // 30 + 40 + 25 + 25 + 1 + 15 + 16 + 15
    static constexpr int kMeasureWidth = 640;
    static constexpr int kMaxIntroLines = 10;

    QSize naturalSize() const override { return {800, kFixedParts}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The header's height for an introduction (whatever the window's width).
    static int getHeight(const QString& intr);
};

// An article: the title (up to three lines) at the left, a 105 x 70 cover at
// the right, a line along the bottom; 100 high.
class FMOfficialAccountsHistoryCell : public FMRowKind {
public:
    static constexpr int kHeight = 100;
    QSize naturalSize() const override { return {800, kHeight}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static QRect coverRect(const QRect& row);
};

// The window's view: a draggable bar with the account's name over the list.
class FMOfficialAccountsHistoryView : public FMView {
    Q_OBJECT
public:
    explicit FMOfficialAccountsHistoryView(QWidget* parent = nullptr);
    FMView* navView() const { return m_nav; }
    FMLabel* navTitleLabel() const { return m_title; }
    FMTableView* tableView() const { return m_table; }

protected:
    void initSubViews() override;

private:
    FMView* m_nav = nullptr;
    FMLabel* m_title = nullptr;
    FMTableView* m_table = nullptr;
};

// The articles one creator account published (its first page of 20), under
// a header about the account. Choosing an article opens it in the window's
// browser; the selection is cleared so it can be chosen again.
class FMOfficialAccountsHistoryWindow : public FMWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 700;
    static constexpr int kMinHeight = 500;

    explicit FMOfficialAccountsHistoryWindow(FMAccountSession* session = nullptr, QWidget* parent = nullptr);
    ~FMOfficialAccountsHistoryWindow() override;

    const FMOfficialAccountsModel& officialModel() const { return m_model->account(); }
    void setOfficialModel(const FMOfficialAccountsModel& account) { m_model->setAccount(account); }
    FMOfficialHistoryModel* historyModel() const { return m_model; }
    FMOfficialAccountsHistoryView* mainView() const { return m_view; }
    FMRowListModel<FMArticleHistoryRow>* rows() const { return m_rows; }
    // The browser articles open in (made on first use).
    FMOfficialAccountsBrowser* browser();
    bool hasBrowser() const { return m_browser; }

    void showWindow() override;
    void requestDataSource();
    // A row was chosen: row 0 is the header; others open their article.
    void selectRow(int row);

    static void registerKinds();

protected:
    void initSubViews() override;

private:
    void reloadRows();

    FMOfficialHistoryModel* m_model = nullptr;
    FMOfficialAccountsHistoryView* m_view = nullptr;
    FMRowListModel<FMArticleHistoryRow>* m_rows = nullptr;
    QPointer<FMOfficialAccountsBrowser> m_browser;
};
