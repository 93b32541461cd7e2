#pragma once

#include "foundation/FMMessageKey.h"
#include "presentation/FMChatKinds.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QStringList>

class JXMessageObject;

// A web address inside a message's text: its characters [start, start +
// length) and the address it opens (http or https only).
struct FMTextLink {
    int start = 0;
    int length = 0;
    QString url;
    bool operator==(const FMTextLink&) const = default;
};

// What one row of the chat shows, copied out of its message record: the
// painted row reads only this.
struct FMChatRowValue {
    FMMessageKey key;            // the message shown (its conversation, sender and id)
    QString messageId;
    int type = 0;
    bool isMySend = false;
    bool isGroup = false;        // a group conversation's message
    bool showTime = false;       // the "MM-dd HH:mm" header above the row
    QString timeText;            // the header's text
    QString fromUserId;          // whose avatar
    QString senderName;          // others' group messages: the name above the bubble
    QString text;                // the bubble's text (the placeholder of an unread burn message); typed
                                 // line breaks as "\n"; a sticker's file name
    QList<FMTextLink> links;     // web addresses in text (text and reply rows)
    bool isPlaceholder = false;  // text is the burn placeholder
    QString quote;               // reply rows: "name:preview", " " when unreadable
    int sendState = 1;           // 0 sending, 1 acknowledged, negative failed
    bool isRead = true;
    bool isReadDel = false;      // burn after reading
    bool burningForMe = false;   // a received burn message
    bool showsMarks = false;     // delivery marks apply (own, one-to-one, visible)
    // Card, link, invitation, key-request, notice and call rows.
    QString title;               // card name, link title, invitation or key-request text
    QString caption;             // the card's caption, the footer, the notice's link
    QString imageId;             // whose avatar the card shows (a group's for invitations)
    bool imageIsGroup = false;
    QString imageUrl;            // a link's cover address, percent-encoded
    bool inactive = false;       // a notice no longer listed: its link is dark, clicks do nothing
    QString icon;                // call rows: the icon's image name
    // Media rows: the picture's bubble size, the voice length in seconds,
    // the file name shown, and whether the file is on the server.
    QSizeF media;
    double timeLen = 0;
    QString fileName;
    bool isUpload = true;
    QString mediaUrl;   // the file's http address, when it has one
    QString localFile;  // the file's existing local copy (see FMMessageFiles)

    bool operator==(const FMChatRowValue&) const = default;
};
Q_DECLARE_METATYPE(FMChatRowValue)

// The chat's row rules, free of any view.
namespace FMChatRows {

// A header shows above a message sent more than this after the row before.
constexpr double kHeaderGap = 900.0;
// Seconds a read burn message stays before it is destroyed.
constexpr int kBurnSeconds = 10;

// The row kind (class name of its layout-and-paint class) of a message in a
// layout, by its type (the kind table, FMChatKinds); `conversationId` "1100"
// shows payment notices in their own cell.
QString kindOf(const JXMessageObject& m, const QString& conversationId,
               FMChatKinds::Layout layout = FMChatKinds::Layout::Chat);
// The bubble rows' kinds: the empty row's and every cell of the kind table.
const QStringList& bubbleKinds();
// Kinds that lay out nothing: an empty row of the smallest height.
bool isEmptyKind(const QString& kind);

// Whether `m` shows a header after `previous` (none: the first row).
bool showsHeaderAfter(const JXMessageObject* previous, const JXMessageObject& m);

// The message a reply quotes in `conversationId`, named by the sender and id
// its JSON (objectId) gives; empty when none.
FMMessageKey quotedKeyOf(const JXMessageObject& m, const QString& conversationId);
// The quote line of a reply: "name:preview" of the quoted message, " " when
// the reply's JSON (objectId) is missing, damaged or empty. `stored`: the
// quoted message as this client keeps it now (quotedKeyOf), whose words,
// type and sender the quote shows (recalled: its notice line alone; deleted
// here, burnt or cleared, its tombstone: its sender and that it was
// removed); none (never kept here): the copy the reply's JSON carries.
QString quoteOf(const JXMessageObject& m, const JXMessageObject* stored = nullptr);
// The text of a red-packet notice line (types 28 and 83), empty otherwise.
QString redPacketText(const JXMessageObject& m, const QString& myUserId);
// A notice line's text: its content, with the header time in parentheses
// when the row shows its header (the record's own flag by default).
QString remindText(const JXMessageObject& m);
QString remindText(const JXMessageObject& m, bool showTime);
// The group a message names by id: `toUserId` when it has 13 or more
// characters, else `objectId` when that has; empty otherwise.
QString groupOfInvitation(const JXMessageObject& m);
// A link message's content as an object (empty when it is not JSON).
QJsonObject linkContent(const JXMessageObject& m);
// A link's cover: the first of "coverUrlList", else a non-empty "img".
QString linkCover(const QJsonObject& content);
// An address percent-encoded as a query allows (what the image loader gets).
QString encodedAddress(const QString& address);
// Whether the group's stored record still lists the notice (type 905,
// notice id in fileName); true when the group is not stored, or is one the
// account is no longer a member of (its list is not the service's then).
bool noticeListed(const JXMessageObject& m);
// The web addresses of a text: "http://", "https://" or "www." up to a
// blank, a bracket or a quote, without trailing punctuation.
QList<FMTextLink> linksOf(const QString& text);
// The icon of a call record (type and side).
QString callIcon(int type, bool isMySend);

// A row's value; `showTime` is the list's header decision for the row (the
// record's own flag when not given), `quoted` a reply's quoted message as
// stored (quoteOf). Reads the store (names, cards, notices) and the disk
// (media copies): the list computes it when the record or what it depends
// on changes, never while painting.
FMChatRowValue rowValue(const JXMessageObject& m, const QString& myUserId);
FMChatRowValue rowValue(const JXMessageObject& m, const QString& myUserId, bool showTime,
                        const JXMessageObject* quoted = nullptr);
// Whether a row's value names other records (names, cards, groups' notices):
// it is computed again when contacts or groups change.
bool dependsOnContacts(const FMChatRowValue& v);

// The context-menu actions a row offers (copy 0, forward 1, collect 3,
// reply 4, multi-select 5, delete 6, withdraw 7), in menu order; copy and
// collect only on what they take (FMChatActions::copyPayload, collectType).
enum MenuAction { Copy = 0, Forward = 1, Translate = 2, Collect = 3, Reply = 4, MultiSelect = 5, Delete = 6, Withdraw = 7 };
QList<int> menuActions(const JXMessageObject& m);
// The menu title of an action ("复制", ...).
QString menuTitle(int action);

// Types whose receipt is sent when the row is shown (the others when played
// or opened, or never).
bool sendsReceiptWhenShown(const JXMessageObject& m);
// Types whose row shows a tick in multi-select mode.
bool showsTick(int type);

} // namespace FMChatRows
