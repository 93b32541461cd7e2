#pragma once

#include "ui/kit/FMView.h"

#include <QPointer>

class FMChatMediaState;
class FMChatRoomReactor;
class FMListView;
class FMUserInfoPanel;

// The chat room's view: one message list filling it.
class FMChatRoomView : public FMView {
    Q_OBJECT
public:
    explicit FMChatRoomView(QWidget* parent = nullptr);
    FMListView* tableView() const { return m_table; }

protected:
    void initSubViews() override;

private:
    FMListView* m_table = nullptr;
};

// The chat room: a smaller chat screen showing one conversation's stored
// messages as painted rows (the chat's row kinds over its history model;
// text rows in the newer text cell), older pages when the list rests at its
// top. No input, no sending. A click on the avatar of another's message
// opens that user's card beside it; a click on a voice bubble plays it (and
// reads, or burns, it when played to the end); in multi-select mode a click chooses or
// releases a row. It marks itself as the detail pane's conversation.
class FMChatRoomViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMChatRoomViewController(QObject* parent = nullptr);
    ~FMChatRoomViewController() override;

    // Shows the conversation (an id with no stored row shows nothing new).
    void setUserId(const QString& userId);
    QString userId() const { return m_userId; }

    FMChatRoomReactor* reactor() const { return m_reactor; }
    FMChatRoomView* mainView();
    FMListView* tableView();
    FMUserInfoPanel* infoPanel() const;
    // The voice playback of the rows.
    FMChatMediaState* mediaState() const { return m_media; }

    // What a press at `pos` (in the list's viewport) does; answers whether
    // it hit something.
    bool pressAt(const QPoint& pos);

    void viewDidAppear() override;

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadTable();
    void fetchOlder();
    void noteShownRows();
    void showUserCard(const QString& userId, const QRect& avatar);

    QString m_userId;
    FMChatRoomReactor* m_reactor = nullptr;
    FMChatRoomView* m_view = nullptr;
    QPointer<FMUserInfoPanel> m_infoPanel;
    FMChatMediaState* m_media = nullptr;
    QPointer<QWidget> m_tableViewport; // what the filter compares with
    bool m_shownQueued = false;
    bool m_atBottom = true;
};
