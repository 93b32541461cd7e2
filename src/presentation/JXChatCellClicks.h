#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

class JXMessageObject;

// What a click on a chat row opens, decided from its message alone; the
// chat screen opens it. Addresses taken from messages or the configuration
// are opened only over http or https, ids going into them percent-encoded.
namespace JXChatCellClicks {

enum class Action {
    None,
    OpenLink,          // url (title for the page)
    OpenArticle,       // an official account's article: url, title
    ShowUserCard,      // userId: the profile is fetched, then the card opens
    ShowAccount,       // an official account's card: account (its JSON)
    VideoCall,         // calling the peer again, with video
    AudioCall,         // calling the peer again, voice only
    GroupInvitation,   // the invitation window
    ChatKeyRequest,    // answering a lost-key request, after a confirmation
    GroupNotices,      // the group's notice list
    Error,             // the overlay `error`, nothing opens
};

struct Route {
    Action action = Action::None;
    QUrl url;
    QString title;
    QString userId;
    QJsonObject account;
    QString error;
};

// The overlay of a link that cannot be opened.
inline constexpr const char* kUnknownError = "发生未知错误";

// The route of a click on the row of `m`. In multi-select mode links and
// calls do nothing; cards, invitations, key requests, notices and articles
// act in any mode. `articleBase` is the configured article address prefix,
// `conversationName` the chat's title (an article's page title). A notice
// no longer listed by its group (`noticeListed` false) ignores clicks.
Route routeOf(const JXMessageObject& m, bool isEdit, const QString& articleBase, const QString& conversationName,
              bool noticeListed = true);

// `text` as an address that may be opened: http or https with a host.
std::optional<QUrl> webAddress(const QString& text);
// The article page: `base` followed by `id` percent-encoded (every
// character outside letters, digits and "-._~"); none unless the result
// is an http(s) address.
std::optional<QUrl> articleAddress(const QString& base, const QString& id);

// A click on an invitation or a key request marks it read: the read
// receipt when one is due, once read in the store. Its send
// state stays as it was (an own message still pending stays pending).
// The row is told through the message's change.
void markClickedRead(JXMessageObject& m);

} // namespace JXChatCellClicks
