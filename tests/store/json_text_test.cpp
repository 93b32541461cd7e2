// The conversation row stores a message's JSON form through the direct
// writer: it must read back exactly as the model's own JSON text does.

#include "storage/FMJSONText.h"
#include "storage/JXMessageObject.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

TEST(FMJSONText, ReadsBackLikeTheModelsOwnJsonText) {
    JXMessageObject m;
    m.messageId = "id\"with\\quotes";
    m.content = QString::fromUtf8("line\nbreak\ttab \x01 ctrl 中文 😀 </script>");
    m.setFromUserId("10086");
    m.type = qint64(94);
    m.timeSend = 1700000000.25;
    m.location_x = -12.5;
    m.fileSize = qint64(9007199254740993LL);
    m.setEncryptType(3);
    m.isEncrypt = true;
    m.cellHeight = 1e-7;
    m.readTime = 1700000100.0;
    m.dictionary = {{"nested", QVariantMap{{"list", QVariantList{1, "two", true, QVariant()}}}}};

    const QString direct = FMJSONText::compact(m.toJSONMap(true));
    const QVariant viaModel = QJsonDocument::fromJson(m.fm_modelToJSONString().toUtf8()).toVariant();
    const QJsonDocument parsed = QJsonDocument::fromJson(direct.toUtf8());
    ASSERT_TRUE(parsed.isObject()) << direct.toStdString();
    EXPECT_EQ(parsed.toVariant(), viaModel);

    // And the record made from it is the same record.
    JXMessageObject back;
    back.setFromJSON(parsed.object());
    EXPECT_EQ(back.content, m.content);
    EXPECT_EQ(back.messageId, m.messageId);
    EXPECT_DOUBLE_EQ(back.timeSend.toDouble(), 1700000000.25);

    EXPECT_EQ(FMJSONText::compact(QVariant()), "null");
    EXPECT_EQ(FMJSONText::compact(QVariantList{}), "[]");
    EXPECT_EQ(FMJSONText::compact(std::numeric_limits<double>::infinity()), "null");
}

TEST(FMJSONText, ARecordWrittenDirectlyIsItsMapWritten) {
    // Every field the record's JSON form holds, and one holding nothing.
    JXMessageObject full;
    full.messageId = "id\"1";
    full.setFromId("10086/pc");
    full.setToId("10087");
    full.content = QString::fromUtf8("hi \x02 中文");
    full.fromUserName = "Ann";
    full.toUserName = QString(""); // empty, not absent
    full.type = qint64(1);
    full.subType = 3;
    full.timeSend = 1700000000.25;
    full.timeReceive = 1700000001.0;
    full.readTime = 1700000002.0;
    full.isSend = true; // a boolean held by a value field
    full.isRead = qint64(1);
    full.seqNo = qint64(42);
    full.fileSize = 12.5;
    full.location_x = QString("3"); // a text held by a value field
    full.setDeleteTime(1800000000.5);
    full.setEncryptType(2);
    full.isEncrypt = true;
    full.progress = 0.1f;
    full.sendCount = 5;
    full.chatType = 2;
    full.generalMark = -7;
    full.cellHeight = 1e-7;
    full.dictionary = {{"nested", QVariantMap{{"flag", true}, {"list", QVariantList{false, 1.5, QVariant()}}}}};
    const JXMessageObject empty;
    for (const JXMessageObject* m : {static_cast<const JXMessageObject*>(&full), &empty})
        EXPECT_EQ(FMJSONText::record(*m), FMJSONText::compact(m->toJSONMap(true)));
}
