// The recent-conversation list merged into table "friend".
#include "storage/JXUserObject.h"

#include "foundation/FMDate.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMLog.h"
#include "foundation/FMNumber.h"
#include "foundation/FMString.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBDatabase.h"
#include "storage/FMMessageTexts.h"
#include "storage/JXMessageObject.h"
#include "storage/JXSeqNoModel.h"
#include "storage/JXSynTask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString kCreatorAggregateId = QStringLiteral("LOCAL_10005");

QString idText(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d)) return QString::number(qint64(d));
    }
    return v.toString();
}

qint64 int64Of(const QVariant& v) {
    const QVariant n = FMNumber::fm_numberObject(v);
    if (!n.isValid()) return 0;
    const double d = n.toDouble();
    return std::isfinite(d) ? qint64(std::clamp(d, -9.2e18, 9.2e18)) : 0;
}

QString stringOrEmpty(const QVariant& v) {
    return v.typeId() == QMetaType::QString ? v.toString() : QString(QStringLiteral(""));
}

bool truthy(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return int64Of(v) != 0;
}

// Blacklisted conversations (rows with a status below 0).
QSet<QString> blacklisted() {
    QSet<QString> out;
    auto db = FDBDatabase::shared();
    if (!db->isExistTable(QStringLiteral("friend"))) return out;
    db->FDB_enumerateQuery(QStringLiteral("select userId from friend where status<0"), {},
                           [&](const QVariantMap& row) { out.insert(row.value(QStringLiteral("userId")).toString()); });
    return out;
}

QString jsonText(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// A creator's article carries its title in JSON content.
QString articleTitle(const QString& content) {
    const QString t = content.trimmed();
    const bool object = t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}'));
    const bool array = t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
    if (!object && !array) return content;
    const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8());
    if (doc.isObject() && doc.object().contains(QStringLiteral("title")))
        return doc.object().value(QStringLiteral("title")).toVariant().toString();
    return content;
}

} // namespace

bool JXUserObject::updateUserLastChatList(const QVariantList& entries) {
    const QString me = FMAccount::get().userId();
    const QSet<QString> black = blacklisted();
    const auto window = JXLastListWindow::sharedInstance();
    const QStringList liveIds = window->receiveMsgUserIds;
    QList<std::shared_ptr<JXUserObject>> rows;

    for (const QVariant& value : entries) {
        const QVariantMap e = value.toMap();
        auto has = [&](const char* k) { return e.contains(QLatin1String(k)); };
        auto at = [&](const char* k) { return e.value(QLatin1String(k)); };

        // 1. Blacklist.
        const QString id = idText(at("jid"));
        if (black.contains(id)) continue;

        // 2. The stored row, or one made only to carry the values.
        std::shared_ptr<JXUserObject> row = getUserById(id);
        if (!row) {
            row = std::make_shared<JXUserObject>();
            row->userId = id;
        }

        // 3. Last message.
        const double time = FMDate::fm_secondsFromTimeNumber(double(int64Of(at("timeSend"))));
        const QString preview = getLastListContent(e);
        const qint64 encryptType = int64Of(at("encryptType"));
        const bool creator = has("userType") && int64Of(at("userType")) == 2;
        JXMessageObject last;
        last.type = at("type");
        last.timeSend = time;
        last.content = preview;
        last.messageId = at("messageId").toString();
        last.setFromId(at("from"));
        last.setToId(at("to"));
        last.fromUserName = stringOrEmpty(at("fromUserName"));
        last.seqNo = int64Of(at("seqNo"));
        last.setEncryptType(quint64(std::max<qint64>(encryptType, 0)));
        last.isEncrypt = truthy(at("isEncrypt")) || encryptType != 0;
        if (creator) last.subType = 3;
        row->lastMessage = last.toJSONMap();
        row->setType(at("type"));
        row->setTimeSend(time);

        // 4. Creator name.
        if (has("userType")) {
            row->setUserType(at("userType"));
            if (creator) {
                const bool toMe = FMString::isEqualToUserId(at("to").toString(), me);
                row->userNickname = stringOrEmpty(toMe ? at("fromUserName") : at("toUserName"));
            }
        }

        // 5. Sync task of a one-to-one conversation behind the server.
        if (!truthy(at("isRoom")) && !liveIds.contains(id)) {
            const qint32 s = qint32(int64Of(at("seqNo")));
            const auto record = JXSeqNoModel::read(id);
            const QString maxText = record ? record->maxSeqNo : QString();
            const qint32 m = qint32(maxText.toLongLong());
            bool covered = false;
            for (const auto& task : JXSynTask::getTaskWithUserId(id))
                if (qint32(task->endSeqNo.toLongLong()) > s) covered = true;
            if (!covered && m < s) {
                if (!maxText.isEmpty()) JXSynTask::deleteTaskWithUserId(id, maxText);
                JXSynTask task;
                task.userId = id;
                task.startSeqNo = maxText;
                task.startTime = row->timeSend();
                task.endSeqNo = QString::number(qint32(s + 1));
                task.endTime = time;
                task.insert();
            }
        }

        // 6. Red packets between other members are not ours to show.
        if (has("type")) {
            const qint64 type = int64Of(at("type"));
            if (type == 28 || type == 83) {
                const QString myId = me;
                const bool mine = FMString::isEqualToUserId(at("to").toString(), myId) ||
                                  FMString::isEqualToUserId(at("from").toString(), myId);
                if (!mine) continue;
            }
        }

        // 8. Encryption mark and preview: ciphertext is kept as received and
        // decrypted when the list reads its rows.
        row->lastMsgId = at("messageId").toString();
        row->lastMsgEncryptType = uint(std::max<qint64>(encryptType, 0));
        row->content = encryptType <= 0 ? preview : at("content").toString();

        // 9.
        rows << row;

        // 10. The aggregate row of the creator accounts.
        if (row->userType().toLongLong() == 2) {
            auto aggregate = std::make_shared<JXUserObject>();
            aggregate->userId = kCreatorAggregateId;
            aggregate->userNickname = FMMessageTexts::L(QStringLiteral("创作号消息"));
            aggregate->setUserType(1000);
            aggregate->setType(row->type());
            aggregate->setTimeSend(row->timeSend());
            aggregate->lastMessage = row->lastMessage;
            QString text = row->content;
            const qint64 type = row->type().toLongLong();
            if (type == 80 || type == 81) text = articleTitle(text);
            const QString prefix = row->userNickname + QLatin1Char(':');
            if (!text.startsWith(prefix)) text = prefix + text;
            aggregate->content = text;
            rows << aggregate;
        }
    }

    window->close();
    updateLastListContent(rows);
    return true;
}

void JXUserObject::updateLastListContent(const QList<std::shared_ptr<JXUserObject>>& rows) {
    auto db = FDBDatabase::shared();
    checkTableCreatedInDb();
    const QString sql = QStringLiteral(
        "update friend set type=?,content=?,joinSeqNo=?,isMySend=?,timeSend=?,lastMsgId=?,lastMsgEncryptType=? "
        ",lastMessage=? where userId=? AND (timeSend ISNULL OR timeSend=0 OR timeSend<=?)");
    const bool ok = db->FDB_inTransaction([&] {
        for (const auto& row : rows) {
            if (!row->roomId.isEmpty()) {
                row->setCompanyId(0);
                if (!row->status().isValid() || row->status().isNull()) row->setStatus(2);
            }
            if (row->content.isEmpty()) row->content = QStringLiteral(" ");
            if (!row->timeSend().isValid() || row->timeSend().isNull()) row->setTimeSend(TimeUtil::now());
            if (!row->companyId().isValid() || row->companyId().isNull()) row->setCompanyId(0);
            if (row->userId == QLatin1String("1100")) row->userNickname = FMMessageTexts::L(QStringLiteral("资产助手"));
            if (row->userType().toLongLong() == 2) {
                bool written = row->haveTheUser() ? row->FDB_writeWithKeys({QStringLiteral("userNickname")}) : (row->insertFriend(), true);
                if (!written) return false;
            }
            const QVariantList values{row->type(),
                                      row->content,
                                      row->joinSeqNo.isNull() ? QVariant() : QVariant(row->joinSeqNo),
                                      row->isMySend(),
                                      row->timeSend(),
                                      row->lastMsgId,
                                      row->lastMsgEncryptType,
                                      row->lastMessage.isEmpty() ? QVariant() : QVariant(jsonText(row->lastMessage)),
                                      row->userId,
                                      row->timeSend()};
            if (!db->FDB_executeUpdate(sql, values)) return false;
        }
        return true;
    });
    if (!ok) qCWarning(lcStorage) << "the recent-conversation list was not merged";
}
