#pragma once

#include <memory>

class FMUserModel;

// The signed-in account's own record: its profile and settings as the login
// and the own "user/get" give them, the typed password until the keys are
// unwrapped, and the digest of the hidden-chat password. Account state, not
// the HTTP facade's: the sign-in fills the record of the account it signs
// in, the account session holds it for its whole life
// (FMAccountSession::profile()), and a new sign-in starts a fresh one.
// The layers below the session reach it through current(). Main thread.
namespace FMAccountProfile {

// The record of the account signed in, or being signed in; never null.
std::shared_ptr<FMUserModel> current();
// A fresh record with the signed-out placeholders (never sent); whoever still
// holds the old one keeps it.
void reset();

} // namespace FMAccountProfile
