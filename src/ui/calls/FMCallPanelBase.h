#pragma once

#include "foundation/FMSubject.h"
#include "foundation/JXTimerSource.h"
#include "ui/kit/FMView.h"

#include <memory>

class QPushButton;
class JXTimerSource;
class QLabel;
class JXImageView;

// The common look of the call panels: the whole main screen dimmed, a dark
// box in the middle with the peer's round avatar, name and a tip line, and
// the buttons below them. A panel removes itself when it closes.
class FMCallPanelBase : public FMView {
    Q_OBJECT
public:
    // Seconds a panel rings before it gives up (one tick a second).
    static constexpr int kRingTicks = 31;

    static constexpr int kAvatarSide = 90;

    explicit FMCallPanelBase(QWidget* parent = nullptr);
    ~FMCallPanelBase() override;

    QString toUserId() const { return m_toUserId; }
    void setToUserId(const QString& id) { m_toUserId = id; }
    QString toUserName() const { return m_toUserName; }
    void setToUserName(const QString& name) { m_toUserName = name; }
    QString tipText() const;
    bool isClosed() const { return m_closed; }
    // The avatar shown (the peer's picture, or its initials until it comes).
    QPixmap avatarPicture() const;
    // Ticks of the ring timer so far.
    int timerNum() const { return m_timerNum; }

    // Puts the panel over the whole of `host` and starts it.
    void showOver(QWidget* host);

protected:
    void initSubViews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;

    // One second of ringing passed; the panel gives up at kRingTicks.
    virtual void ringTimedOut() = 0;
    // Stops the ring, drops the subscriptions and removes the panel.
    void actionQuit();
    void startRing();
    void setTip(const QString& text);
    QPushButton* addButton(const QString& title, const QColor& color);
    FMSubscription m_newMsg;

private:
    void timerAction();
    void refreshAvatar();

    QString m_toUserId;
    QString m_toUserName;
    QString m_watchedId;
    QWidget* m_content = nullptr;
    JXImageView* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_tip = nullptr;
    QWidget* m_buttons = nullptr;
    std::shared_ptr<JXTimerSource> m_clock;
    std::shared_ptr<JXTimerSource::Timer> m_timer;
    int m_timerNum = 0;
    bool m_closed = false;
};
