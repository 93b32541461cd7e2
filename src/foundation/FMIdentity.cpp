/*
 * Gives the answers for "nobody is signed in": empty texts, zeros and false, with setters that
 * drop their value. serverTime() is not virtual; it follows an override through timeDifference().
 */
#include "foundation/FMIdentity.h"

QString FMIdentity::userId() const { return {}; }
QString FMIdentity::nickname() const { return {}; }
QString FMIdentity::accessToken() const { return {}; }
void FMIdentity::clearAccessToken() {}
QString FMIdentity::password() const { return {}; }
QString FMIdentity::temporaryPassword() const { return {}; }
void FMIdentity::setTemporaryPassword(const QString&) {}
double FMIdentity::timeDifference() const { return 0; }
double FMIdentity::timeUncertainty() const { return 0; }
// With a difference of 2500, 1700000000 becomes 1700000002.5; a result below 1e9 or from
// 9999999999 up is discarded for the local time.
double FMIdentity::serverTime(double seconds) const {
    const double server = (seconds * 1000.0 + timeDifference()) / 1000.0;
    return server >= 1e9 && server < 9999999999.0 ? server : seconds;
}
bool FMIdentity::isSignedIn() const { return false; }
double FMIdentity::lastOfflineTime() const { return 0; }
void FMIdentity::setLastOfflineTime(double) {}

FMIdentity& FMIdentity::fallback() {
    static FMIdentity nobody;
    return nobody;
}
