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
