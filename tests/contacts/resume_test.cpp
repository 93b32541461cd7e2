// Profile and search records: the dictionary form and the copy from a user.
#include "contacts/resumeBaseData.h"
#include "storage/JXUserObject.h"

#include <gtest/gtest.h>

// Reading an empty dictionary resets the record: the earlier name "old" turns into a null string.
// Writing it back leaves null strings out but keeps zero numbers, hence just the number keys.
TEST(ResumeRecord, EmptyDictionaryGivesZerosAndTheTwelveNumberKeys) {
    resumeBaseData r;
    r.name = "old";
    r.getDataFromDict({});
    EXPECT_EQ(r.countryId, 0);
    EXPECT_EQ(r.salaryId, 0);
    EXPECT_EQ(r.birthday, 0.0);
    EXPECT_FALSE(r.sex);
    EXPECT_FALSE(r.marital);
    EXPECT_TRUE(r.name.isNull());
    EXPECT_TRUE(r.email.isNull());
    const QVariantMap d = r.setDataToDict();
    QStringList keys = d.keys();
    keys.sort();
    QStringList expected = {"s", "m", "countryId", "provinceId", "cityId", "areaId", "homeCityId", "w", "d", "j",
                            "salary", "b"};
    expected.sort();
    EXPECT_EQ(keys, expected);
}

TEST(ResumeRecord, RoundTripsThroughItsDictionary) {
    // The input mixes types on purpose. The text "44" becomes 44, 755.9 is cut to 755, "12abc"
    // gives its leading digits 12, and 9999999999 is held at the largest 32-bit int, 2147483647.
    const QVariantMap in = {
        {"s", 1},          {"m", "1"},           {"countryId", 86},        {"provinceId", "44"},
        {"cityId", 755.9}, {"areaId", -3},       {"homeCityId", "12abc"},  {"w", 3},
        {"d", 4},          {"j", 2},             {"salary", 9999999999LL}, {"b", 631152000},
        {"idNumber", "X"}, {"email", "a@b.c"},   {"evaluate", "ok"},       {"telephone", "138"},
        {"location", "SZ"}, {"name", "Li"},
    };
    resumeBaseData r;
    r.getDataFromDict(in);
    struct Case { const char* key; QVariant value; } cases[] = {
        {"s", 1}, {"m", 1}, {"countryId", 86}, {"provinceId", 44}, {"cityId", 755}, {"areaId", -3},
        {"homeCityId", 12}, {"w", 3}, {"d", 4}, {"j", 2}, {"salary", 2147483647}, {"b", 631152000LL},
        {"idNumber", "X"}, {"email", "a@b.c"}, {"evaluate", "ok"}, {"telephone", "138"}, {"location", "SZ"},
        {"name", "Li"},
    };
    EXPECT_EQ(r.birthday, 631152000.0);
    const QVariantMap out = r.setDataToDict();
    EXPECT_EQ(out.size(), 18);
    for (const Case& c : cases) EXPECT_EQ(out.value(c.key).toString(), c.value.toString()) << c.key;

    // The comparison is with out, not in, because the first read has already converted the values;
    // from then on a read and a write must change nothing.
    resumeBaseData back;
    back.getDataFromDict(out);
    EXPECT_EQ(back.setDataToDict(), out);

    r.birthday = 631152000.75;
    EXPECT_EQ(r.setDataToDict().value("b").toLongLong(), 631152000LL) << "the fraction is cut off";
}

TEST(ResumeRecord, CopiesFromAUserAndKeepsTheRest) {
    // The user holds its place ids as text and the resume record holds them as numbers, so the
    // copy converts "755" to 755. Fields that the copy does not set, here email and workexpId,
    // must keep what they had.
    FMUserModel user;
    user.telephone = "13800000000";
    user.setUserNickname("Wang");
    user.setBirthday(946684800);
    user.sex = 1;
    user.countryId = "86";
    user.provinceId = "44";
    user.cityId = "755";
    user.areaId = "3";
    resumeBaseData r;
    r.email = "keep@x";
    r.workexpId = 5;
    r.copyFromUser(user);
    EXPECT_EQ(r.telephone, "13800000000");
    EXPECT_EQ(r.name, "Wang");
    EXPECT_EQ(r.birthday, 946684800.0);
    EXPECT_TRUE(r.sex);
    EXPECT_EQ(r.countryId, 86);
    EXPECT_EQ(r.provinceId, 44);
    EXPECT_EQ(r.cityId, 755);
    EXPECT_EQ(r.areaId, 3);
    EXPECT_EQ(r.email, "keep@x");
    EXPECT_EQ(r.workexpId, 5);

    // countryId is not assigned here, so its zero comes from construction.
    searchData s;
    s.minAge = 18;
    s.maxAge = 30;
    s.name = "Li";
    EXPECT_EQ(s.minAge, 18);
    EXPECT_EQ(s.countryId, 0);
}
