#pragma once

#include <QString>
#include <QtGlobal>

// New message ids: 32 lower-case hexadecimal digits, 128 bits each, from a
// keyed generator seeded once per account session by the system's secure
// source. An id is a pseudo-random function of the session's secret key and
// a counter, so nobody without the key can tell the next one and two
// senders' ids meet with negligible odds; a system random read per id cost
// more than the rest of a send's bookkeeping. Any thread.
namespace FMMessageIds {

QString next();

// The keyed function (SipHash-2-4 of one 64-bit word): exposed for its test.
quint64 sipHash(quint64 key0, quint64 key1, quint64 word);

} // namespace FMMessageIds
