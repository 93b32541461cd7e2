#include "storage/FMReceivedTime.h"

#include "foundation/FMDate.h"
#include "foundation/FMIdentity.h"
#include "foundation/TimeUtil.h"

#include <algorithm>
#include <cmath>

namespace FMReceivedTime {

ServerClock clockAt(const FMIdentity& account, double localSeconds) {
    const double uncertainty = account.timeUncertainty() / 1000.0;
    return {account.serverTime(localSeconds), std::isfinite(uncertainty) ? std::max(uncertainty, 0.0) : 0.0};
}

ServerClock clockNow() { return clockAt(FMAccount::get(), TimeUtil::now()); }

double bounded(double sent, Road road, const ServerClock& arrival, double floor) {
    if (!std::isfinite(arrival.server) || arrival.server <= 0) return sent;
    // A time the sender's clock cannot give is the earliest the server's
    // clock may have read at the arrival: what anyone writes afterwards
    // lists after it.
    const double earliest = arrival.server - arrival.uncertainty;
    const double arrived = double(FMDate::fm_millisecondsFromSeconds(earliest)) / 1000.0;
    const double latest = arrival.server + arrival.uncertainty;
    const bool timed = std::isfinite(sent) && sent > 0;
    const auto atLeastFloor = [&](double t) { return t < floor ? std::min(floor, latest + kFollowedAhead) : t; };
    switch (road) {
    case Road::Live:
        if (!timed || sent > latest || sent < earliest - kLiveTolerance)
            return atLeastFloor(arrived);
        return sent;
    case Road::Held:
        return atLeastFloor(!timed || sent > latest ? arrived : sent);
    case Road::Fetched:
        return timed && sent > latest ? arrived : sent;
    }
    return sent;
}

} // namespace FMReceivedTime
