#pragma once

#include "ui/kit/FMView.h"

#include <QPointer>

#include <memory>

class FMChatViewModel;
class FMChatWindowActions;
class FMListView;
struct JXChatCellContext;
class JXUserObject;
class QMenu;
class QVBoxLayout;

// The chat window: one conversation's messages, painted rows over the
// history model, the title, and an input area below that the input box
// fills (setInputWidget). The rows' interactive parts (the failed mark, a
// burn message's bubble, the menu) are hit-tested on the list; no widget
// lives in a row.
class JXChatViewController : public FMViewController {
    Q_OBJECT
public:
    // Height of the input area.
    static constexpr int kInputHeight = 150;
    // A width change of more than this lays the rows out again.
    static constexpr int kRelayoutWidth = 20;
    // Keeps following new rows this long after appearing, whatever the user does.
    static constexpr double kAppearDelay = 0.5;

    explicit JXChatViewController(std::shared_ptr<JXUserObject> user, QObject* parent = nullptr);
    ~JXChatViewController() override;

    QString conversationId() const { return m_conversationId; }
    std::shared_ptr<JXUserObject> user() const { return m_user; }

    // The input box (owned by the input area from then on; a previous one is deleted).
    void setInputWidget(QWidget* input);
    QWidget* inputArea() const { return m_inputArea; }
    // The white cover over the whole chat, shown while the view model says
    // the chat is covered (its conversation deleted).
    QWidget* emptyView() const { return m_emptyView; }

    FMChatViewModel* viewModel() const { return m_viewModel.get(); }
    // The toolbar, the settings button, the message actions and meetings
    // (made when the actions are bound).
    FMChatWindowActions* windowActions() const;
    FMListView* tableView() const { return m_table; }
    QString title() const;
    bool isKeepInBottom() const;

    // What a press at `pos` (in the list's viewport) does: resend, read a
    // burn message, choose a row in multi-select mode. Answers whether it
    // hit something.
    bool pressAt(const QPoint& pos, Qt::MouseButton button);
    // The menu of the row at `pos` (null when it offers none); not shown.
    QMenu* menuAt(const QPoint& pos);

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

Q_SIGNALS:
    // A menu action of a row, for the message actions (copy is done here).
    void menuActionChosen(int action, const QString& messageId);

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeViewModel();
    void scrollToBottom();
    void fetchOlder();
    void noteShownRows();
    void widthChanged(int width);

    std::shared_ptr<JXUserObject> m_user;
    QString m_conversationId;
    std::unique_ptr<FMChatViewModel> m_viewModel;
    std::shared_ptr<JXChatCellContext> m_context;
    FMListView* m_table = nullptr;
    QWidget* m_inputArea = nullptr;
    QPointer<QWidget> m_emptyView;
    QVBoxLayout* m_inputLayout = nullptr;
    QPointer<QWidget> m_input;
    QPointer<QMenu> m_menu;
    QPointer<FMChatWindowActions> m_windowActions;
    bool m_keepInBottom = true;
    bool m_didAppear = false;
    bool m_shownQueued = false;
    int m_oldWidth = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
