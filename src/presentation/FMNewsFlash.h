#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMRowModel.h"
#include "storage/FMQuickMsgModel.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

// The unread counter of the news-flash conversation "1300": recounts (one
// read of that row) whenever a message from "1300" is stored, and publishes
// the count as a short text: "" for none, at most "99". While the news flash
// is the conversation on screen the store counts nothing for it, so the
// messages that arrive meanwhile are counted here and added.
class FMQuickMsgManager : public QObject {
    Q_OBJECT
public:
    // The account session keeps one (FMAccountSession::quickMsgCounter),
    // counting from the session's start.
    explicit FMQuickMsgManager(QObject* parent = nullptr);

    qint64 unreadQuickMsgCount() const { return m_count; }
    // The row's stored count plus the messages that came while it was on screen.
    void getCurrendUnreadCount();
    void setUnreadQuickMsgCount(qint64 count);
    // The row's unread count becomes 0 and the arrivals are forgotten; "" is published.
    void cleanUnReadCount();
    // The screen has shown what arrived: the arrivals are forgotten and the
    // count published again.
    void clearArrivals();

    static QString countText(qint64 count);

Q_SIGNALS:
    // After every recount, also when the text did not change.
    void unreadQuickMsgCountText(const QString& text);

private:
    qint64 m_count = 0;
    qint64 m_arrivals = 0; // messages of "1300" stored while it was on screen
    FMSubscription m_newMsg;
};

// One card of the news-flash screen.
struct FMNewsFlashRow {
    FMQuickMsgModel item;
};
Q_DECLARE_METATYPE(FMNewsFlashRow)

// The news-flash screen: the stored first page at once, then the server's
// pages (0 replaces, later ones append), the fold state of each card kept
// by msgId, the new-items button, copy, and the pin and do-not-disturb
// switches of "1300". Qt Core only; main thread.
class FMNewsFlashModel : public FMRowListModel<FMNewsFlashRow> {
    Q_OBJECT
public:
    static constexpr const char* kRowKind = "FMQuickMsgCell";
    static constexpr const char* kConversationId = "1300";

    explicit FMNewsFlashModel(FMQuickMsgManager* counter, QObject* parent = nullptr);

    ~FMNewsFlashModel() override;

    // Shown: the stored feed, the button hidden, the row's unread count
    // cleared (once per showing), then page `page`.
    void requestDataSource();
    void headerRefresh();
    void footerRefresh();
    qint64 page() const { return m_page; }
    // Flips a card's fold.
    void toggleFold(int row);

    // The new-items button: its title and whether it shows.
    QString newMsgButtonTitle() const { return m_buttonTitle; }
    bool newMsgButtonShown() const { return m_buttonShown; }
    void setupNewMsgButtonString(const QString& text);

    // The switches of "1300", as stored; set sends and springs back when refused.
    bool isPinned() const;
    bool isMuted() const;
    void setPinned(bool on);
    void setMuted(bool on);

    // "MM月dd日 HH:mm\n\n<content>\n\n<share line>\n下载地址:<website>".
    static QString copyText(const FMQuickMsgModel& item, const QString& website);
    // The card's texts.
    static QString timeText(const FMQuickMsgModel& item);   // "MM-dd HH:mm", local time
    static QString priceText(double price);                 // rounded down from its decimal text, two decimals
    static QString changeText(double change);               // "+1.50%", "-0.50%"

Q_SIGNALS:
    void switchesChanged();
    void buttonChanged();

private:
    void requestPage(qint64 page);
    void handleReply(qint64 page, const QVariant& data);
    void sendSwitch(uint type, bool on);

    // The session's; it goes when the session ends, maybe before this screen.
    QPointer<FMQuickMsgManager> m_counter;
    qint64 m_page = 0;
    bool m_footerOut = false; // a later page is asked for and not answered yet
    QString m_buttonTitle;
    bool m_buttonShown = false;
};
