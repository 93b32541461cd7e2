#pragma once

#include <QList>
#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

// The chat input's content without widgets: plain text in which every inline
// object stands as one U+FFFC, and the objects with their positions. The text
// view turns its document into this form; the send path, the copy command
// and the tests read the items split from it.

// The member of a mention, or the whole group ("kMENTION_ALL_KEY").
struct FMMentionUser {
    QString userId;       // the member, or the group's own id for the whole group
    QString roomId;
    QString name;         // the name inserted after the "@"
    bool isAll = false;   // the whole-group row
    QStringList memberIds; // whole group: every stored member, the own account included

    bool operator==(const FMMentionUser&) const = default;
};

Q_DECLARE_METATYPE(FMMentionUser)

inline constexpr char kMentionAllKey[] = "kMENTION_ALL_KEY";

// One inline object of the input.
struct FMChatTextAttachment {
    enum Type { Emoji = 0, File = 1, Mention = 2 };
    Type type = Emoji;
    QString emojiTag;   // emoji: its token "[name]"; mention: its text "@name "
    QString filePath;   // file: the local file
    FMMentionUser mentionUser;
    QSizeF size;        // the picture's size in the input

    bool operator==(const FMChatTextAttachment&) const = default;

    static FMChatTextAttachment emoji(const QString& token);
    static FMChatTextAttachment file(const QString& path, const QSizeF& size = {});
    static FMChatTextAttachment mention(const FMMentionUser& user);
};

struct FMChatInputObject {
    qsizetype position = 0; // index of its U+FFFC in the content's text
    FMChatTextAttachment attachment;
    bool operator==(const FMChatInputObject&) const = default;
};

struct FMChatInputContent {
    QString text;                   // objects as U+FFFC
    QList<FMChatInputObject> objects; // ascending positions

    bool operator==(const FMChatInputContent&) const = default;
    bool isEmpty() const { return text.isEmpty(); }

    void appendText(const QString& s);
    void appendObject(const FMChatTextAttachment& a);
};

// One item of the input: a text (emoji as tokens, mentions as their text) or
// a file.
struct FMChatTextViewInputInfo {
    enum Type { Text = 0, File = 1 };
    Type type = Text;
    QString msgString;
    QString mentionUserIds; // ids in order of appearance joined by " "; null when none
    QString filePathURL;    // file item: the local path

    bool operator==(const FMChatTextViewInputInfo&) const = default;
    static FMChatTextViewInputInfo text(const QString& s, const QString& ids = QString());
    static FMChatTextViewInputInfo file(const QString& path);
};

namespace FMChatInput {

inline constexpr QChar kObjectChar = QChar(0xFFFC);
inline constexpr qsizetype kMaxTextLength = 500;
// The longest side of a picture in the input.
inline constexpr double kThumbnailSide = 100;

// The input split into items: text before, between and after files gives one
// text item each (an empty stretch none), emoji become their tokens, a whole
// mention ("@", marker, name, optional space) becomes its text and adds its
// ids to the text item holding it. A mention is recognised where its marker
// actually stands, so edits elsewhere keep it; one whose "@" or name was
// edited leaves the text as typed and adds no id. `ends`, when given, gets
// where each item ends in the content's text (one past its last character).
QList<FMChatTextViewInputInfo> getChatInputInfos(const FMChatInputContent& content, QList<qsizetype>* ends = nullptr);
// The text with emoji as tokens; other objects stay as their character.
QString getPlainString(const FMChatInputContent& content);
// Text runs and file paths in order (emoji as tokens, mentions as their text).
QStringList getChatPlainStrings(const FMChatInputContent& content);

// "@name ".
QString mentionText(const QString& name);
// The text trimmed of white space and line breaks at both ends.
QString trimmedText(const QString& text);
// The first `max` UTF-16 units, one less when the cut would split a surrogate pair.
QString cutText(const QString& text, qsizetype max = kMaxTextLength);

// A picture's size in the input: the longest side at most 100, never enlarged.
QSizeF thumbnailSize(const QSizeF& picture);
// More than 200 MiB (209,715,201 bytes and more).
bool isTooLarge(qint64 bytes);
// The overlay text for a file too large to send.
QString tooLargeText(const QString& fileName);

// Message type of a file by its extension, compared in lower case: 2 image,
// 6 video, 9 other file.
int messageTypeOfPath(const QString& path);
bool isImagePath(const QString& path);

// Walks the text once: runs of text to `onText`, known tokens ("[name]",
// `isToken` true) to `onToken`, in order.
void scanTokens(QStringView text, const std::function<bool(QStringView)>& isToken,
                const std::function<void(QStringView)>& onText, const std::function<void(QStringView)>& onToken);
// Text with emoji tokens made into emoji objects (pasted or dropped text);
// `isToken` tells a known token. One pass over the text.
FMChatInputContent contentWithTokens(const QString& text, const std::function<bool(QStringView)>& isToken);

} // namespace FMChatInput
