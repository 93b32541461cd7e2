#pragma once

// Sequence repair tests: an IM session on a hand-moved clock (the IM test
// fixture), its sequence check with pulls recorded instead of sent, and
// conversation rows made directly in the account's table.

#include "im/ImTestSupport.h"

#include "im/JXSynSeqNo.h"
#include "storage/FDBDatabase.h"
#include "storage/JXSeqNoModel.h"
#include "storage/JXSynTask.h"
#include "storage/JXUserObject.h"

namespace seq_test {

using namespace im_test;

struct PullLog {
    struct Pull {
        QString userId;
        QString seqNos;
        double at;
        std::function<void(const JXSynSeqNo::PullReply&)> done;
    };
    QList<Pull> pulls;
};

class SeqTest : public ImTest {
protected:
    void SetUp() override {
        ImTest::SetUp();
        window = JXLastListWindow::sharedInstance();
        window->close();
    }
    void TearDown() override {
        checker.reset();
        JXLastListWindow::sharedInstance()->destroyInstance();
        ImTest::TearDown();
    }

    // A checker on a session that is not connected; pulls are only recorded.
    JXSynSeqNo& makeChecker(JXXMPP* on = nullptr) {
        JXXMPP& s = on ? *on : makeSession();
        checker = std::make_unique<JXSynSeqNo>(s);
        checker->setPuller([this](const JXSeqNoModel& r, std::function<void(const JXSynSeqNo::PullReply&)> done) {
            pulls.pulls.append({r.userId, r.loseSeqNos, clock->now(), std::move(done)});
        });
        return *checker;
    }

    // A stored conversation row with its highest number and missing list.
    static void storeConversation(const QString& id, const QString& maxSeqNo, const QString& lose = QString(),
                                  const QString& roomId = QString()) {
        FMUserModel u;
        u.userId = id;
        u.setUserNickname(id);
        if (!roomId.isEmpty()) u.roomId = roomId;
        ASSERT_TRUE(JXUserObject::sharedInstance()->insert(u));
        ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
            QStringLiteral("update friend set maxSeqNo=?, loseSeqNos=? where userId=?"),
            {maxSeqNo.isNull() ? QVariant() : QVariant(maxSeqNo), lose.isNull() ? QVariant() : QVariant(lose), id}));
    }

    static QVariantMap storedRecord(const QString& id) {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("select maxSeqNo, loseSeqNos from friend where userId=?"), {id});
        return rows && !rows->isEmpty() ? rows->first() : QVariantMap();
    }

    // A message from `peer` to this account with a number.
    std::shared_ptr<JXMessageObject> incoming(const QString& peer, qint64 seqNo) const {
        auto m = textMessage(peer, userId);
        m->messageId = QStringLiteral("m-%1-%2").arg(peer).arg(seqNo);
        m->seqNo = seqNo;
        m->timeSend = clock->now();
        m->chatType = 1;
        return m;
    }

    static QString numbers(qint64 from, qint64 to) {
        QStringList out;
        for (qint64 i = from; i <= to; ++i) out << QString::number(i);
        return out.join(QLatin1Char(','));
    }

    std::shared_ptr<JXLastListWindow> window;
    std::unique_ptr<JXSynSeqNo> checker;
    PullLog pulls;
};

} // namespace seq_test
