#pragma once

// What is left of the endpoints' hooks: the message encryption's link to
// them, until the encryption reaches them through its own interface.
class FMAPIHooks {
public:
    // Connects the message encryption to these endpoints: its user-information
    // requests go to "user/get" and the typed password it unwraps the
    // service's key copies with is the older facade's `temporaryPWD`.
    // Idempotent; the login runs it before its first request.
    static void installEncryptionHooks();
};
