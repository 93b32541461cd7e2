// The content digest of a download: the background mode (hashing on a
// thread of its own) answers exactly what the inline mode answers, for
// chunks of every size, past the point where add() has to wait, and with a
// result taken in the middle of the stream.
#include "files/FMDigestStream.h"

#include <QCryptographicHash>
#include <QList>
#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray pattern(qsizetype n, int seed) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) b[i] = char((i * 31 + seed) & 0xff);
    return b;
}

QString md5(const QByteArray& all) {
    return QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex());
}

} // namespace

TEST(DigestStream, BackgroundAnswersAsInline) {
    const struct {
        const char* what;
        QList<qsizetype> chunks;
    } cases[] = {
        {"nothing", {}},
        {"empty chunks only", {0, 0}},
        {"one byte", {1}},
        {"small chunks", {3, 64, 1000, 0, 17}},
        {"more than the queue holds", {5 << 20, 5 << 20, 5 << 20, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FMDigestStream inlineStream;
        FMDigestStream background(FMDigestStream::Mode::Background);
        QByteArray all;
        int seed = 0;
        for (qsizetype n : c.chunks) {
            const QByteArray chunk = pattern(n, ++seed);
            all += chunk;
            inlineStream.add(chunk);
            background.add(chunk);
            // A result in the middle leaves the stream going.
            if (seed == 2) EXPECT_EQ(background.result(), md5(all));
        }
        EXPECT_EQ(inlineStream.result(), md5(all));
        EXPECT_EQ(background.result(), md5(all));
    }
}

TEST(DigestStream, ABackgroundStreamDroppedUnfinishedStopsCleanly) {
    auto stream = std::make_unique<FMDigestStream>(FMDigestStream::Mode::Background);
    for (int i = 0; i < 4; ++i) stream->add(pattern(3 << 20, i));
    stream.reset(); // joins its thread without waiting for the rest
    SUCCEED();
}
