/*
 * Default link: confirmFriendship answers at once, inside the call, with a definite false rather
 * than an empty optional.
 */
#include "contacts/FMFriendServer.h"

void FMFriendServerLink::refreshUser(const QString&) {}

void FMFriendServerLink::confirmFriendship(const QString&, std::function<void(std::optional<bool>)> done) {
    if (done) done(false);
}

FMFriendServerLink& FMFriendServerLink::fallback() {
    static FMFriendServerLink none;
    return none;
}
