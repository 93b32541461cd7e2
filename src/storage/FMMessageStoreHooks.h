#pragma once

#include "storage/FMAttributedString.h"

#include <QString>
#include <functional>
#include <memory>

class JXMessageObject;

// What the message store calls in subsystems that sit above the core or are
// built beside it (IM session, display names, room reminders, the signed-in
// user, emoji). Each owner installs its hook at start-up; without one the
// store falls back as noted, so it works on its own in tests.
class FMMessageStoreHooks {
public:
    using MessagePtr = std::shared_ptr<JXMessageObject>;

    // JXXMPP::sendMessage(msg, roomName). Without it nothing is sent.
    static std::function<void(const MessagePtr& msg, const QString& roomName)>& sendMessage();
    // FMNickManager::getShowNickName(userId, roomJid): the name a user is shown
    // under (in that room when given); empty when unknown.
    static std::function<QString(const QString& userId, const QString& roomJid)>& showNickName();
    // JXRoomRemind::fromObject(msg) then notify(): the room event of a received
    // group control message. Without it nothing is posted.
    static std::function<void(const MessagePtr& msg)>& roomRemind();
    // The signed-in user's id (JXServer.myself). Without it: the user default
    // "myUserId".
    static std::function<QString()>& myselfUserId();
    // FMEmojiManager::getFaceStringWithString(text): emoji codes as inline
    // images. Without it the text stays plain.
    static std::function<FMAttributedString(const QString& text)>& faceString();

    // The hooks with their fallbacks applied.
    static QString nickName(const QString& userId, const QString& roomJid, const QString& fallback);
    static QString loggedInUserId();
    static FMAttributedString faceStringWithString(const QString& text);

    // Plugs the store's operations into the message encryption's hooks
    // (storing, updating and finding messages, the conversation row, wiping
    // a conversation). The application calls it at launch.
    static void installForEncryption();
};
