#pragma once

#include "foundation/FMSingleton.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The sequence record of one conversation: the highest number seen and the
// numbers known to be missing. `maxSeqNo` and `loseSeqNos` are the columns of
// the same names in table "friend"; the rest lives in memory.
struct JXSeqNoModel {
    bool isGetLoseSeqNo = false;  // a pull of the missing numbers is outstanding
    bool isGroup = false;
    QString userId;
    QString maxSeqNo;             // decimal; empty: none yet
    QVariant maxTime;             // send time (s) of the message that set maxSeqNo; invalid when read from the table
    QString loseSeqNos;           // decimal numbers joined by ","
    QString updateSeqNos;         // copy of loseSeqNos when the outstanding pull was sent
    QHash<QString, int> pullTries; // how often a missing number was asked for and not returned

    // The record of a stored conversation row; none without a row.
    static std::optional<JXSeqNoModel> read(const QString& userId);
    // Rows with a non-empty missing list.
    static QList<JXSeqNoModel> getLoseSeqNoUsers();

    // Write the column; inside a transaction the write is put off until the
    // database settles it (FDBDatabase::addPendingWrite), so a turn of
    // messages writes each record once, and the answer is then true.
    bool updateMaxSeqNo() const;
    bool updateLoseSeqNos() const;

    QStringList loseList() const;
    void setLoseList(const QStringList& list);
};

// The recent-conversation list handshake: from the moment the list is
// requested until its reply has been merged, the sequence check collects the
// one-to-one conversations that received a live message, so the merge makes
// no sync task for them. Per account (the account session empties the slot).
class JXLastListWindow : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(JXLastListWindow)
public:
    bool isGetLastList = false;
    // Looked up per live message and per merged entry: a backlog received
    // during the window names thousands of conversations.
    QSet<QString> receiveMsgUserIds;

    void noteLiveMessage(const QString& conversationId, bool isGroup);
    // Ends the window: the flag cleared, the set emptied; answers the set.
    QSet<QString> close();

private:
    JXLastListWindow() = default;
};
