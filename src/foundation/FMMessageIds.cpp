/*
 * Makes 32-digit hexadecimal ids by hashing a counter under a random key, so random bytes are
 * drawn only when the key changes. next() takes its key and counter values under one lock, then
 * hashes and prints them outside it.
 */
#include "foundation/FMMessageIds.h"

#include "foundation/FMAccountScope.h"

#include <QRandomGenerator>

#include <array>
#include <mutex>

namespace FMMessageIds {
namespace {

// b must lie between 1 and 63, as a shift by 64 is undefined.
constexpr quint64 rotl(quint64 x, int b) { return (x << b) | (x >> (64 - b)); }

struct Source {
    std::mutex lock;
    bool seeded = false;
    quint64 scope = 0; // the account session the key was drawn for
    quint64 key[2] = {0, 0};
    quint64 counter = 0;
};

Source& source() {
    static Source* s = new Source; // lives for the process: ids may be made late on any thread
    return *s;
}

} // namespace

// SipHash-2-4 for a fixed input of 8 bytes: two rounds per block and four to finish.
quint64 sipHash(quint64 key0, quint64 key1, quint64 word) {
    quint64 v0 = 0x736f6d6570736575ULL ^ key0;
    quint64 v1 = 0x646f72616e646f6dULL ^ key1;
    quint64 v2 = 0x6c7967656e657261ULL ^ key0;
    quint64 v3 = 0x7465646279746573ULL ^ key1;
    const auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    // One full block, then the last one: empty but for the length (8).
    for (const quint64 block : {word, quint64(8) << 56}) {
        v3 ^= block;
        round();
        round();
        v0 ^= block;
    }
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

QString next() {
    quint64 key0, key1, n;
    {
        Source& s = source();
        std::lock_guard<std::mutex> held(s.lock);
        const quint64 scope = FMAccountScope::current();
        // The counter may restart only together with a new key; the same key and count would
        // repeat an id.
        if (!s.seeded || s.scope != scope) {
            QRandomGenerator::system()->fillRange(s.key);
            s.seeded = true;
            s.scope = scope;
            s.counter = 0;
        }
        key0 = s.key[0];
        key1 = s.key[1];
        n = s.counter;
        // Each id uses up two counts: the first hashes 0 and 1, the next 2 and 3.
        s.counter += 2;
    }
    const std::array<quint64, 2> words{sipHash(key0, key1, n), sipHash(key0, key1, n + 1)};
    static constexpr char kHex[] = "0123456789abcdef";
    // Left unfilled because two words of 16 digits write all 32 places, leading zeros included.
    QString id(32, Qt::Uninitialized);
    QChar* out = id.data();
    for (const quint64 w : words)
        for (int shift = 60; shift >= 0; shift -= 4) *out++ = QLatin1Char(kHex[(w >> shift) & 0xf]);
    return id;
}

} // namespace FMMessageIds
