#pragma once

#include "presentation/FMGroupNotice.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMWindow.h"

#include <QPointer>

class FMAccountSession;
class FMButton;
class FMListView;
class FMNoDataView;
class QKeyEvent;
class QPlainTextEdit;
class QStackedLayout;

// One notice row: avatar, author, text (any number of lines), time; the
// edit and delete marks for owners and administrators.
class FMGroupNoticeRowKind : public FMRowKind {
public:
    static constexpr int kFixedPart = 121; // everything but the text
    QSize naturalSize() const override { return {450, kFixedPart}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString avatarId(const QModelIndex& index) const override;

    // The row height for a text at a list width: the text's wrapped height
    // at width - 40, raised to the next whole pixel, plus the fixed part.
    static int heightFor(const QString& text, int width);
    // The wrapped text's height at a list width (before rounding).
    static qreal textHeight(const QString& text, int width);
    static QFont textFont();
    static QRect editRect(const QRect& row);
    static QRect deleteRect(const QRect& row);
    // "MM-dd HH:mm" in local time.
    static QString timeText(double seconds);
};

// The window "群组公告" (450 x 450) of one group's notices. Owners and
// administrators see "发布" and the rows' edit and delete marks; others only
// "取消". It opens on the list; what an owner or administrator types there
// starts a new notice. Escape does what "取消" does.
class FMGroupNoticeListWindow : public FMWindow {
    Q_OBJECT
public:
    explicit FMGroupNoticeListWindow(FMAccountSession* session, QWidget* parent = nullptr);

    // The group to show (a copy of its record); shown by showWindow.
    void setGroup(const FMUserModel& group);
    void showWindow() override;

    FMGroupNoticeModel* model() const { return m_model; }
    FMListView* tableView() const { return m_list; }
    QPlainTextEdit* inputField() const { return m_input; }
    FMButton* closeButton() const { return m_close; }
    FMButton* sendButton() const { return m_send; }
    FMNoDataView* noDataView() const { return m_noData; }
    bool isEdit() const;
    void showInputView();
    void closeInputView();

    // The actions of the two bottom buttons and the row marks.
    void closeAction();
    void sendAction();
    void editNotice(const QString& noticeId);
    void deleteNotice(const QString& noticeId);

protected:
    void initSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void escapeAction() override;

private:
    void updateDataSource();
    // The keyboard to the field while editing, else to the list (or the empty view).
    void focusContent();
    // A typed character in the list: opens the field with it (true when taken).
    bool typeIntoNotice(QKeyEvent* e);

    FMGroupNoticeModel* m_model = nullptr;
    FMListView* m_list = nullptr;
    QPointer<QWidget> m_listViewport; // what the filter compares with
    FMNoDataView* m_noData = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_area = nullptr; // what the stack shows
    FMButton* m_close = nullptr;
    FMButton* m_send = nullptr;
    FMKit::Delay m_successDelay;
};
