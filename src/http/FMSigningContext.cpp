/*
 * Each reply bounds the clock offset; overlapping bounds are intersected, and the middle becomes
 * the offset.
 */
#include "http/FMSigningContext.h"

#include "http/FMRequestSigning.h"

#include <algorithm>
#include <cmath>

QByteArray FMSigningContext::sessionKey() const { return FMRequestSigning::sessionKey(m_httpKey); }

void FMSigningContext::takeServerTime(double serverMs, double sentMs, double answeredMs) {
    if (!std::isfinite(serverMs) || !std::isfinite(sentMs) || !std::isfinite(answeredMs)) return;
    // A local clock set back while the request was out says nothing of the way.
    if (answeredMs < sentMs) sentMs = answeredMs;
    // Sent at 1000, answered at 1200, server time 5100: the offset lies between 3900 and 4100, so
    // a first reply yields 4000.
    const Bounds reply{serverMs - answeredMs, serverMs - sentMs};
    Bounds kept = reply;
    if (m_bounds && m_bounds->low <= reply.high && reply.low <= m_bounds->high)
        kept = {std::max(m_bounds->low, reply.low), std::min(m_bounds->high, reply.high)};
    m_bounds = kept;
    m_timeDifference = (kept.low + kept.high) / 2;
}
