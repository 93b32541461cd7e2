#pragma once

// Whether hidden chats are shown: the user's own switch, kept in the user
// defaults ("kLOGIN_IS_NOT_HIDE_CHAT_KEY"). The one place the store reads it.
namespace FMHiddenChats {
bool isRevealed();
}
