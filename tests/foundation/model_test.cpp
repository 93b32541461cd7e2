/*
 * Reads JSON into a small gadget model, writes it back as text, then compares, hashes, copies and
 * archives it. Input goes through parse into a QVariantMap and from there into setFromJSON, so the
 * tests see the value types Qt's JSON parser yields. Two record classes with the same properties
 * let the tests tell a difference in values from a difference in class. The tests share no objects
 * and may run in any order.
 */
#include "foundation/FMModel.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

class SampleRecord : public FMModel {
    Q_GADGET
    FM_MODEL(SampleRecord)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(int status MEMBER status)
    Q_PROPERTY(qint64 seqNo MEMBER seqNo)
    Q_PROPERTY(double timeSend MEMBER timeSend)
    Q_PROPERTY(bool isRead MEMBER isRead)
    Q_PROPERTY(bool isMySend MEMBER isMySend)
    Q_PROPERTY(QVariantMap extra MEMBER extra)
    Q_PROPERTY(QString scratch MEMBER scratch)
public:
    QString userId;
    QString nickname;
    // These defaults differ from what a cleared field would hold: 7 rather than 0, -1 rather than
    // 0, true rather than false. A value left alone can thus be told from one overwritten with
    // zero.
    int status = 7;
    qint64 seqNo = -1;
    double timeSend = 0;
    bool isRead = false;
    bool isMySend = true;
    QVariantMap extra;
    QString scratch = "kept";

    // On reading, either JSON name fills nickname; on writing, the first one, nickName, is the key
    // used. Swapping the two would change the written JSON.
    QHash<QString, QStringList> modelCustomPropertyMapper() const override {
        return {{"nickname", {"nickName", "name"}}};
    }
    // The exclusion works both ways: scratch is neither read from JSON nor written to it.
    QStringList modelPropertyBlacklist() const override { return {"scratch"}; }
};

// Adds no property of its own, so it can differ from SampleRecord by class alone.
class SampleChild : public SampleRecord {
    Q_GADGET
    FM_MODEL(SampleChild)
};

// Malformed text gives a null document and hence an empty map, not an error; a typo in a literal
// shows up as fields left at their defaults.
QVariantMap parse(const char* json) {
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

} // namespace

TEST(FMModelJson, ReadsMappedNamesAndConvertsLooseTypes) {
    SampleRecord r;
    // The seqNo here is above 2147483647, so a detour through a 32-bit int would lose it.
    r.setFromJSON(parse(R"({"userId":10086,"name":"Ann","status":"3","seqNo":12345678901,
                           "timeSend":1.5,"isRead":1,"isMySend":"false","extra":{"a":1},
                           "scratch":"from server"})"));
    EXPECT_EQ(r.userId, "10086");   // a numeric id is its decimal text
    EXPECT_EQ(r.nickname, "Ann");   // second JSON name of the mapper
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.seqNo, 12345678901LL);
    EXPECT_DOUBLE_EQ(r.timeSend, 1.5);
    EXPECT_TRUE(r.isRead);
    EXPECT_FALSE(r.isMySend);
    EXPECT_EQ(r.extra.value("a").toInt(), 1);
    EXPECT_EQ(r.scratch, "kept"); // left out of the mapping
}

TEST(FMModelJson, WrongTypedOrMissingValuesKeepDefaultsAndTheRestIsRead) {
    struct Case { const char* json; };
    // Each row pairs unusable values with a good userId, which shows that a failed conversion does
    // not stop the rest from being read. The text 1e999 is beyond the range of a double, so it
    // must be refused and not clamped into seqNo.
    const Case cases[] = {
        {R"({"status":"abc","seqNo":{"x":1},"extra":[1,2],"userId":"u1"})"},
        {R"({"status":null,"seqNo":[],"extra":"text","userId":"u1"})"},
        {R"({"status":true,"seqNo":"1e999","extra":5,"userId":"u1","isRead":"maybe"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        SampleRecord r;
        r.setFromJSON(parse(c.json));
        EXPECT_EQ(r.userId, "u1");
        EXPECT_EQ(r.seqNo, -1);
        EXPECT_TRUE(r.extra.isEmpty());
        EXPECT_FALSE(r.isRead);
        // One assertion serves the three rows: "abc" and null leave 7, while true converts to 1.
        EXPECT_TRUE(r.status == 7 || r.status == 1); // a bool status reads as 1
    }
    SampleRecord empty;
    empty.setFromJSON(QVariantMap{});
    EXPECT_EQ(empty.status, 7);
    EXPECT_TRUE(empty.userId.isEmpty());
}

TEST(FMModelJson, JsonTextWritesBooleansAsNumbersWithoutTouchingText) {
    SampleRecord r;
    // These strings contain what looks like JSON booleans. Turning true into 1 by replacing text
    // in the finished JSON would damage them; the conversion has to happen on values.
    r.userId = "u:true";
    r.nickname = R"(say "x":true and :false)";
    r.isRead = true;
    r.isMySend = false;
    r.extra = {{"nested", true}};
    const QString text = r.fm_modelToJSONString();
    EXPECT_FALSE(text.contains('\n'));
    const QVariantMap back = QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
    // The type is checked as well as the number, because a JSON true would also give 1 from toInt.
    EXPECT_EQ(back.value("isRead").typeId() == QMetaType::Bool, false);
    EXPECT_EQ(back.value("isRead").toInt(), 1);
    EXPECT_EQ(back.value("isMySend").toInt(), 0);
    EXPECT_EQ(back.value("extra").toMap().value("nested").toInt(), 1);
    EXPECT_EQ(back.value("userId").toString(), "u:true");
    EXPECT_EQ(back.value("nickName").toString(), R"(say "x":true and :false)");
    EXPECT_FALSE(back.contains("scratch"));

    SampleRecord round;
    round.setFromJSON(back);
    EXPECT_TRUE(round.isRead);
    EXPECT_EQ(round.nickname, r.nickname);
}

TEST(FMModelBehaviour, EqualityHashCopyAndArchive) {
    SampleRecord a, b;
    a.userId = b.userId = "42";
    a.isRead = b.isRead = true;
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_EQ(a.hash(), b.hash());

    // The default status is 7, so this single field now sets b apart from a.
    b.status = 8;
    EXPECT_FALSE(a.isEqual(b));

    SampleChild child;
    child.userId = "42";
    child.isRead = true;
    // Checked in both directions, since a test that merely accepted subclasses would pass one way
    // and break symmetry.
    EXPECT_FALSE(a.isEqual(child)); // same values, other class
    EXPECT_FALSE(child.isEqual(a));

    auto copy = a.copyModel();
    EXPECT_TRUE(copy->isEqual(a));
    copy->userId = "changed";
    EXPECT_EQ(a.userId, "42");

    // copy returns a base pointer, so the cast proves that the object behind it is still a
    // SampleChild and was not cut down to its parent.
    std::shared_ptr<FMModel> asBase = child.copy();
    EXPECT_NE(dynamic_cast<SampleChild*>(asBase.get()), nullptr);

    SampleRecord restored;
    ASSERT_TRUE(restored.unarchive(a.archive()));
    EXPECT_TRUE(restored.isEqual(a));
    EXPECT_FALSE(restored.unarchive(child.archive())); // archive of another class
    EXPECT_FALSE(restored.unarchive(QByteArray("garbage")));

    const QString d = a.description();
    EXPECT_TRUE(d.startsWith("<SampleRecord>"));
    EXPECT_TRUE(d.contains("isRead: YES"));
    EXPECT_TRUE(d.contains("userId: 42"));
}

#include "model_test.moc"
