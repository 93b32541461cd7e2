#pragma once

#include "foundation/FMSubject.h"
#include "foundation/JXTimerSource.h"
#include "presentation/FMChatSender.h"
#include "storage/FMOfficialAccountsModel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class FMChatHistoryModel;
class FMChatViewModel;
class FMSynTaskReader;
class JXMessageObject;
struct FMChatTextViewInputInfo;

// The conversation of one official account on top of the chat's view model
// (its history table, delivery and read state, resend): the account's menu,
// the missing stretches of its feed fetched by sequence number (open sync
// tasks first, then the stretch below the oldest row), the 2-second lock of
// the top of the list, the account's own highest sequence number, sending
// as typed, and the article of a row. Qt Core only; main thread.
class FMOfficialChatModel : public QObject {
    Q_OBJECT
public:
    using Message = std::shared_ptr<JXMessageObject>;

    static constexpr int kPageSize = 20;
    // The opening sync asks for pages of this many messages.
    static constexpr int kSyncPageSize = 50;
    // A page started by the top of the list locks further ones this long.
    static constexpr double kTopLock = 2.0;
    // The end of the first stretch asked when nothing is known.
    static constexpr const char* kUnknownEnd = "100000";

    // `chat` is the conversation's view model (serviceUserId); `sender` sends
    // to the account. Both outlive this model.
    FMOfficialChatModel(const FMOfficialAccountsModel& account, FMChatViewModel* chat, FMChatSender* sender,
                        std::shared_ptr<JXTimerSource> clock = nullptr, QObject* parent = nullptr);
    ~FMOfficialChatModel() override;

    const FMOfficialAccountsModel& account() const { return m_account; }
    // The conversation id: the account's chat user id.
    QString conversationId() const { return m_account.serviceUserId; }
    FMChatHistoryModel* history() const;

    // Every appearance: the menu is asked for, the open sync tasks are read
    // (finished ones deleted), the feed's newest page is asked for from the
    // beginning up to now ("tigase/chat_msgs"); an empty conversation with no known number
    // asks the server for "0".."100000" at once, else an open task's
    // stretch is asked for.
    void open();

    // The list rests at its top. Answers true when this model took it (the
    // lock holds, or a server page was asked for); false when the caller
    // is to read the next stored page.
    bool olderRequested();
    bool isTopLocked() const { return m_topLocked; }
    bool isShowHeaderPull() const { return m_showHeaderPull; }
    int openTaskCount() const;
    // Server pages asked for so far (tests).
    int serverPageRequests() const { return m_serverRequests; }

    QList<FMOfficialAccountsMenuModel> menu() const { return m_menu; }

    // The input's items in order through the chat's own send
    // (FMChatSender::sendIt): texts exactly as typed (not trimmed, not cut),
    // files by extension; empty texts skipped. The messages made; `outcome`
    // says which items went (an item the store does not keep stops the send
    // there, the person told once), so the input keeps only the rest.
    QList<Message> sendIt(const QList<FMChatTextViewInputInfo>& items, FMChatSender::Outcome* outcome = nullptr);
    // The failed mark of a row: the same message again, re-uploaded first
    // when its file never reached the server.
    void resend(int row);

    // A row's article (type 80 whose JSON has "id" and "articleType"): its
    // page and the window's title; none for any other row.
    struct Article {
        QString url;
        QString title;
    };
    std::optional<Article> articleAt(int row, const QString& articleBase) const;
    static std::optional<Article> articleOf(const JXMessageObject& m, const QString& articleBase,
                                            const QString& title);

    // The account's highest sequence number as stored in its conversation
    // record ("" when none).
    QString storedMaxSeqNo() const;

    // The info button: the account's record from "official/baseInfo".
    void requestBaseInfo();

Q_SIGNALS:
    void menuChanged(const QList<FMOfficialAccountsMenuModel>& menu);
    // Rows came in at the top from a server page (how many).
    void olderRowsAdded(int count);
    void baseInfoArrived(const FMOfficialAccountsModel& account);

private:
    void syncFeed();
    void fetchTaskPage();
    void fetchStretch();
    void reloadKeeping(int rows);
    void noteHighestSeqNo();
    QString oldestShownSeqNo() const;
    bool hasStoredMaximum() const;

    FMOfficialAccountsModel m_account;
    FMChatViewModel* m_chat = nullptr;
    FMChatSender* m_sender = nullptr;
    std::shared_ptr<JXTimerSource> m_clock;
    std::shared_ptr<FMSynTaskReader> m_tasks;
    std::shared_ptr<JXTimerSource::Timer> m_lockTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QList<FMOfficialAccountsMenuModel> m_menu;
    bool m_topLocked = false;
    bool m_showHeaderPull = false;
    bool m_stretchOut = false;
    int m_serverRequests = 0;
    FMSubscription m_menuToken;
};
