#pragma once

// Plugs the QR-code view, the registration screen and the forgotten-password
// screen into the login screen. A registration that ends signed in is told to
// the login screen, whose signedIn(userId) the application follows.
namespace FMSignInScreens {
void install();
void uninstall();
} // namespace FMSignInScreens
