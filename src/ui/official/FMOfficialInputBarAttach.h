#pragma once

class FMOfficialAccountsViewController;

// Gives a creator account's conversation its own parts: the input bar
// (menu from the account's menu list, keyboard mode sending as typed),
// the article cards with their margins inert, the article browser for
// articles and menu entries, and the profile from the info button.
namespace FMOfficialConversationParts {
void attach(FMOfficialAccountsViewController* chat);
}
