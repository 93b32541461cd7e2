#pragma once

// The signed-in account as the layers below the session see it, for tests:
// installed with a scoped guard, so the previous wiring is back when the
// test ends.

#include "foundation/FMIdentity.h"

#include <QString>

namespace quibtest {

struct TestAccount : FMIdentity {
    QString id;
    QString nick;
    double timeDiff = 0;
    double timeSure = 0; // ms either side of timeDiff

    QString userId() const override { return id; }
    QString nickname() const override { return nick; }
    double timeDifference() const override { return timeDiff; }
    double timeUncertainty() const override { return timeSure; }
    bool isSignedIn() const override { return !id.isEmpty(); }
};

// Signs `id` in while it lives.
struct SignedIn {
    TestAccount account;
    FMScopedWiring<FMIdentity> guard{&account};

    explicit SignedIn(const QString& id = QString(), const QString& nick = QString()) {
        account.id = id;
        account.nick = nick;
    }
    SignedIn(const SignedIn&) = delete;
    SignedIn& operator=(const SignedIn&) = delete;
};

} // namespace quibtest
