/*
 * Checks the message ids: the keyed hash against a known vector, then the form and uniqueness of
 * the ids, and last that opening a new account scope changes their run.
 */
#include "foundation/FMAccountScope.h"
#include "foundation/FMMessageIds.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

TEST(MessageIds, KeyedFunctionIsSipHash24) {
    // The reference vector: key 00..0f, the eight bytes 00..07.
    EXPECT_EQ(FMMessageIds::sipHash(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 0x0706050403020100ULL),
              0x93f5f5799a932462ULL);
}

TEST(MessageIds, ThirtyTwoLowerHexDigitsNeverRepeated) {
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 20000; ++i) {
        const QString id = FMMessageIds::next();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // The set drops duplicates, so one repeated id would make it smaller.
    EXPECT_EQ(seen.size(), 20000);
}

TEST(MessageIds, EachSessionDrawsAKeyOfItsOwn) {
    // The ids of two account sessions share nothing: not their run, not a prefix.
    const auto firstIds = [] {
        const quint64 scope = FMAccountScope::open();
        const QStringList ids{FMMessageIds::next(), FMMessageIds::next()};
        // The scope is closed before the next one opens, so the two runs come from successive
        // sessions, not nested ones.
        FMAccountScope::close(scope);
        return ids;
    };
    const QStringList one = firstIds();
    const QStringList two = firstIds();
    EXPECT_NE(one, two);
    // Sixteen hex digits are 64 bits, so equal halves by pure chance are very unlikely.
    EXPECT_NE(one.first().left(16), two.first().left(16));
}

} // namespace
