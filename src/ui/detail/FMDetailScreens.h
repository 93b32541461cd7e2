#pragma once

#include "ui/kit/FMDetailRoot.h"

#include <QString>

class FMAccountSession;
class FMViewController;

// The screens the detail pane shows, made in one place so the real ones
// replace the stand-ins here alone. Every screen made here carries what it
// shows (detailRootOf, ui/kit/FMDetailRoot.h), which is how the main window
// tells the store the conversation on screen.
namespace FMDetailScreens {

// The conversation's chat window with its input, handed the account session.
FMViewController* chatScreen(FMAccountSession* session, const QString& conversationId, const QString& name);
// "1300": the news flash; "LOCAL_10005": the followed official accounts.
FMViewController* newsFlashScreen(FMAccountSession* session);
FMViewController* officialAccountsScreen(FMAccountSession* session);
// The list pane of the Contacts, Groups and Favourites tabs: their empty
// state until their screens exist.
FMViewController* tabScreen(const QString& title);

} // namespace FMDetailScreens
