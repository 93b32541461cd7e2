#pragma once

#include <QString>
#include <QVariant>
#include <functional>

// What the contact records need from neighbours that live outside the core
// library or are built later (the avatar URL of the UI toolkit, display names
// of the nick manager), plugged in by those parts at start-up. Without a hook
// the records fall back to what they store themselves.
class FMContactsHooks {
public:
    // Avatar URL of a user or group id.
    static std::function<QString(const QString& userId, bool isGroup)>& userHeadUrl();
    // Display name of a member inside a group.
    static std::function<QString(const QString& userId, const QString& roomId)>& groupShowNickName();
    // Localised text of a key (the constants database's texts).
    static QString localized(const QString& key);
    // The user default "myUserId".
    static QString myUserId();
    // The user default "kLOGIN_IS_NOT_HIDE_CHAT_KEY": hidden chats are shown.
    static bool isHiddenChatRevealed();
    // Seconds since 1970, local clock.
    static double now();

    // Loose value helpers shared by the records.
    static bool fm_isJsonString(const QString& text);
    // The parsed JSON (map or list), or an invalid value.
    static QVariant fm_JSONValue(const QString& text);
    // Seconds of a received time number: 1e12..9999999999999 are milliseconds.
    static double secondsFromTimeNumber(double value);
    // A number (or boolean) as a number; a numeric text as its number;
    // anything else invalid.
    static QVariant numberObject(const QVariant& value);
    // A date as seconds since 1970 (a real), from a number (milliseconds or
    // seconds), a numeric text or a date; invalid otherwise.
    static QVariant dateSeconds(const QVariant& value);
};
