#pragma once

#include <QString>

// The user's choice of the alternative layout: the left-menu main screen
// with the outline conversation list, conversations in the chat room. Off
// unless the user turned it on in the settings; read when the main screen
// is made (the next sign-in or launch).
namespace FMAlternativeLayout {
// The user default that keeps the choice.
inline constexpr const char* kKey = "alternativeLayout";
bool isOn();
void setOn(bool on);
} // namespace FMAlternativeLayout
