// The stored-JSON reader (FDBJSONReader) against QJsonDocument: every text
// it reads comes out as the document's variant would, down to each value's
// type and whether a text is null; every text it declines is one the
// document reader answers its own way (or refuses).

#include "storage/FDBJSONReader.h"
#include "storage/FMStoredJSON.h"
#include "storage/JXMessageObject.h"

#include <QJsonDocument>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

// A variant spelled out with the type of every value and the nullness of
// every text, so two readings compare exactly.
QString spell(const QVariant& v) {
    const QString type = QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "invalid");
    switch (v.typeId()) {
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) parts << it.key() + QLatin1Char('=') + spell(it.value());
        return QStringLiteral("{") + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& e : v.toList()) parts << spell(e);
        return QStringLiteral("[") + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::QString: {
        const QString s = v.toString();
        return type + (s.isNull() ? QStringLiteral("(null)") : QStringLiteral("(\"") + s + QStringLiteral("\")"));
    }
    case QMetaType::Double: return type + QLatin1Char('(') + QString::number(v.toDouble(), 'g', 17) + QLatin1Char(')');
    default: return type + QLatin1Char('(') + v.toString() + QLatin1Char(')');
    }
}

QVariant documentReading(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) return {};
    return doc.toVariant();
}

struct Case {
    const char* text;
    bool read; // false: left to the document reader
};

} // namespace

TEST(StoredJSONReader, ReadsWhatTheDocumentReaderReads) {
    const Case cases[] = {
        {R"({"cellHeight":0,"content":"message number 0","dictionary":{},"fromId":"20002/android","isRead":0,)"
         R"("messageId":"00000000000000000000000000000000","seqNo":1,"timeSend":1700000000.5,"type":1})", true},
        {R"({})", true},
        {R"([])", true},
        {R"({"a":""})", true},                       // an empty text
        {R"({"":1})", true},                         // an empty key
        {R"([1,-1,0,-0,9223372036854775807,-9223372036854775808])", true},
        {R"([1.0,1.5,-0.0,1e2,1E-2,2.5e+3,0.1,123456789.123456789,1700000000.5,9007199254740991.0])", true},
        {R"([1e-400])", false},                       // rounds to zero
        {R"([1.7976931348623157e308])", false},       // whole, past 64 bits
        {R"([9007199254740992.0])", false},
        {R"([true,false,null,"x",{"k":[{}]}])", true},
        {R"({"b":1,"a":2,"c":{"z":1,"y":[2,3]}})", true}, // keys out of order
        {" {\"a\" : [ 1 , 2 ] ,\n\t\"b\" :\r\"c\" } ", false}, // leading space: not a stored form
        {"{\"a\" : [ 1 , 2 ] ,\n\t\"b\" :\r\"c\" }  \n", true},
        {R"({"s":"q\" b\\ s\/ \b\f\n\r\t end","u":"\u00e9\u4e2d\u0000\u001f"})", true},
        {"{\"raw\":\"caf\xc3\xa9 \xf0\x9f\x98\x80 \xe4\xb8\xad\"}", true},
        {R"({"pair":"\ud83d\ude00"})", false},        // surrogate escapes
        {R"({"lone":"\ud800"})", false},
        {R"({"dup":1,"dup":2})", false},
        {R"({"b":1,"a":2,"b":3})", false},
        {R"([9223372036854775808])", false},          // past 64 bits
        {R"([-9223372036854775809])", false},
        {R"([1e400])", false},
        {R"([4.9e-324])", false},
        {R"([01])", false},
        {R"([1.])", false},
        {R"([.5])", false},
        {R"([+1])", false},
        {R"([1e])", false},
        {R"([-])", false},
        {R"([tru])", false},
        {R"([nul])", false},
        {"{\"tab\":\"a\tb\"}", false},                // a raw control character
        {R"({"bad":"\x41"})", false},
        {R"({"a":1,})", false},
        {R"([1,])", false},
        {R"({"a" 1})", false},
        {R"({a:1})", false},
        {R"({"a":1} x)", false},
        {R"({"a":1}{})", false},
        {R"({"a":"unterminated)", false},
        {R"({"a":[1,2)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray text(c.text);
        const std::optional<QVariant> read = FDBJSONReader::read(text);
        EXPECT_EQ(read.has_value(), c.read);
        if (read) EXPECT_EQ(spell(*read).toStdString(), spell(documentReading(text)).toStdString());
    }
}

TEST(StoredJSONReader, DeepNestingIsLeftToTheDocumentReader) {
    const QByteArray shallow = QByteArray(60, '[') + QByteArray(60, ']');
    const QByteArray deep = QByteArray(100, '[') + QByteArray(100, ']');
    const auto read = FDBJSONReader::read(shallow);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(spell(*read).toStdString(), spell(documentReading(shallow)).toStdString());
    EXPECT_FALSE(FDBJSONReader::read(deep).has_value());
}

TEST(StoredJSONReader, RepeatedKeysAreSharedButValuesStayIndependent) {
    const QByteArray text = R"({"content":"one","type":1})";
    auto first = FDBJSONReader::read(text);
    auto second = FDBJSONReader::read(text);
    ASSERT_TRUE(first && second);
    QVariantMap a = first->toMap();
    const QVariantMap b = second->toMap();
    EXPECT_TRUE(a.firstKey().isSharedWith(b.firstKey()));
    a.insert(QStringLiteral("content"), QStringLiteral("edited"));
    EXPECT_EQ(b.value(QStringLiteral("content")).toString(), QStringLiteral("one"));
    EXPECT_EQ(FDBJSONReader::read(text)->toMap().value(QStringLiteral("content")).toString(), QStringLiteral("one"));
}

// The conversation list's message records are filled from the row's map in
// one walk over it; each must equal the record setFromJSON fills.
TEST(StoredJSONReader, MessageRecordsFromAMapEqualSetFromJSON) {
    const char* texts[] = {
        R"({"messageId":"m1","fromUserId":"20002","toUserId":"10001","type":1,"content":"hi","timeSend":1700000000.5,"isRead":0,"seqNo":7})",
        R"({"messageId":"m2"})",
        R"({})",
        R"({"messageId":3,"type":"2","timeSend":"1700000001","isRead":true,"fileSize":"12.5","isSend":"yes"})",
        R"({"messageId":"m4","type":{"x":1},"content":["a"],"timeSend":null,"isSend":"no","fromUserName":null})",
        R"({"messageId":"m5","jid":"30003","dictionary":{"a":{"b":[1,2,{"c":null}]}},"objectId":"1,2"})",
        R"({"messageId":"m6","jid":"30003","fromUserId":"40004"})",   // both names of one property
        R"({"messageId":"m7","jid":"30003","fromUserId":null})",      // the first name null
        R"({"messageId":"m8","timeReceive":"2024-01-02 03:04:05","readTime":1700000000,"messageNo":"5","deleteTime":1700000000000})",
        R"({"messageId":"m9","content":"","fromId":"","isDelay":1,"isGroup":true,"encryptType":2.7,"chatType":-3})",
        R"({"aaa":1,"zzz":"after every name","messageId":"m10","location_x":"1.5","location_y":2,"imageWidth":"wide"})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto read = FDBJSONReader::read(QByteArray(text));
        const QVariantMap map = read ? read->toMap() : documentReading(QByteArray(text)).toMap();
        JXMessageObject expected;
        expected.setFromJSON(map);
        // A map the remembered readings do not hold: the record is filled anew.
        const auto actual = FMStoredJSON::lastMessageRecord(QByteArrayView(), map);
        ASSERT_TRUE(actual);
        EXPECT_EQ(actual->propertyValues(), expected.propertyValues());
        EXPECT_EQ(actual->toJSONMap(true), expected.toJSONMap(true));
    }
}
