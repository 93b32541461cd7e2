#pragma once

#include "storage/JXMessageType.h"

#include <QString>
#include <QStringList>

class JXMessageObject;

// The chat's row kinds, one entry per message type (JXMessageType): the cell
// that paints the row (in each layout), what its value takes from the
// record, what a press on its bubble does, its menu and its traits. A type
// without an entry is an empty row that does nothing. A new kind of row is
// one entry here and one cell class registered under the entry's name.
namespace FMChatKinds {

// What a press on a row's bubble does. The media presses need the row's
// geometry and are the chat screen's; the others route from the message
// alone (JXChatCellClicks).
enum class Press : quint8 {
    None,
    PlayVoice,        // plays in the chat
    PreviewImage,     // the picture's preview
    PlayVideo,        // its play button, once the file is here
    OpenFile,         // opens the file (fetched again when gone)
    OpenLink,         // a link's page, or the article it names
    ShowUserCard,     // the card's user
    ShowAccountCard,  // the card's official account
    VideoCall,        // calls the peer again, with video
    AudioCall,        // calls the peer again, voice only
    GroupInvitation,  // the invitation window
    ChatKeyRequest,   // answers a lost-key request
    GroupNotices,     // the group's notices
    OpenArticle,      // an official account's article
};

// What a row's value takes from its record beside the common fields.
enum class Content : quint8 {
    Text,        // the message's text (the placeholder of an unread burn message)
    Reply,       // the text and the quote line
    Remind,      // a notice line's text
    RedPacket,   // the red-packet line
    Card,        // a user's or an official account's card
    Link,        // a link's title and cover
    Invitation,  // a group invitation
    KeyRequest,  // a lost-key request
    Notice,      // a group notice
    Call,        // a call record's icon
};

// The context menu of a row.
enum class Menu : quint8 {
    None,
    Text,     // copy, forward, collect, reply, multi-select, delete
    Card,     // forward, reply, multi-select, delete
    Link,     // the card's and collect
    Image,    // media, copy always
    File,     // media, copy when the file is here
    Sticker,  // media, neither collected nor multi-selected
    Media,    // forward, collect, reply, multi-select, delete
};

enum Trait : quint16 {
    Links = 1 << 0,             // web addresses in its text open
    NamesContacts = 1 << 1,     // its value names other records (computed again when they change)
    ReceiptWhenOpened = 1 << 2, // no read receipt when shown (when played or opened, or never)
    Tick = 1 << 3,              // a tick in multi-select mode
    NoticeLine = 1 << 4,        // neither time header nor delivery marks
    Media = 1 << 5,             // a media row: its file, length and address
    Picture = 1 << 6,           // a picture's bubble from the stored size
    RepairsSize = 1 << 7,       // the loaded picture's size repairs the stored one
    Transfers = 1 << 8,         // its file moves when the row is shown
};

struct Kind {
    JXMessageType type;
    const char* cell;     // the class painting it (null: chosen by `choose`, or an empty row)
    const char* altCell;  // in the alternative layout (null: `cell`)
    Press press;
    Content content;
    Menu menu;
    quint16 traits;
    const char* icon;     // call records: the icon's image name
    // Kinds whose cell depends on the message (articles, login reminders).
    QString (*choose)(const JXMessageObject&);
};

// The entry of a type; null for a type without one.
const Kind* of(int type);
bool has(int type, Trait trait);
Press pressOf(int type);
Content contentOf(int type);
Menu menuOf(int type);

// The layouts of the chat.
enum class Layout { Chat, Alternative };
// The cell of a message's row in a layout, by its entry; an empty row's
// when it has none (or its entry's choice is empty).
QString cellOf(const JXMessageObject& m, Layout layout = Layout::Chat);
// The empty row's cell.
inline constexpr char kEmptyCell[] = "JXBaseChatCell";
// Every cell the entries name in a layout (the empty row's first), each once.
const QStringList& cells(Layout layout);

} // namespace FMChatKinds
