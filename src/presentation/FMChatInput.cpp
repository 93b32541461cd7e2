/*
 * Turns the input's text with object markers into the text and file items to send, builds such
 * content from pasted text, and holds the rules for the length, picture size and type of what goes
 * in. The append methods write text and object positions together; getChatInputInfos reads them
 * back by looking up the index of each U+FFFC, and getChatPlainStrings is a plain view of its
 * result. A marker and its object are tied only by that index, so text and positions must change
 * together. The functions keep no state of their own between calls.
 */
#include "presentation/FMChatInput.h"

#include "files/FMFileHelpers.h"
#include "foundation/JXConstant.h"

#include <QFileInfo>
#include <QHash>

FMChatTextAttachment FMChatTextAttachment::emoji(const QString& token) {
    FMChatTextAttachment a;
    a.type = Emoji;
    a.emojiTag = token;
    a.size = {20, 20};
    return a;
}

FMChatTextAttachment FMChatTextAttachment::file(const QString& path, const QSizeF& size) {
    FMChatTextAttachment a;
    a.type = File;
    a.filePath = path;
    a.size = size;
    return a;
}

// The tag already holds "@", the name and a closing space, so the split can append it as it is.
FMChatTextAttachment FMChatTextAttachment::mention(const FMMentionUser& user) {
    FMChatTextAttachment a;
    a.type = Mention;
    a.emojiTag = FMChatInput::mentionText(user.name);
    a.mentionUser = user;
    return a;
}

void FMChatInputContent::appendText(const QString& s) { text += s; }

void FMChatInputContent::appendObject(const FMChatTextAttachment& a) {
    // The position is taken before the marker is added, so it is the marker's own index: after
    // "ab" the object gets 2 and the text grows to 3 units.
    objects.append({text.size(), a});
    text += FMChatInput::kObjectChar;
}

FMChatTextViewInputInfo FMChatTextViewInputInfo::text(const QString& s, const QString& ids) {
    FMChatTextViewInputInfo i;
    i.type = Text;
    i.msgString = s;
    i.mentionUserIds = ids;
    return i;
}

FMChatTextViewInputInfo FMChatTextViewInputInfo::file(const QString& path) {
    FMChatTextViewInputInfo i;
    i.type = File;
    i.filePathURL = path;
    return i;
}

namespace FMChatInput {

namespace {

// The text item being gathered.
struct TextItem {
    QString text;
    QStringList ids;

    void addId(const QString& id) {
        // Ids are compared whole: "12" is not already in "123".
        if (!id.isEmpty() && !ids.contains(id)) ids << id;
    }
    // Whether an item was added.
    bool flushInto(QList<FMChatTextViewInputInfo>& out) {
        // Only a truly empty stretch is dropped; white space alone still makes an item. Text and
        // ids are cleared together, so the text after a file starts without the ids from before
        // it.
        const bool any = !text.isEmpty();
        if (any) out << FMChatTextViewInputInfo::text(text, ids.isEmpty() ? QString() : ids.join(' '));
        text.clear();
        ids.clear();
        return any;
    }
};

} // namespace

QList<FMChatTextViewInputInfo> getChatInputInfos(const FMChatInputContent& content, QList<qsizetype>* ends) {
    QList<FMChatTextViewInputInfo> out;
    if (ends) ends->clear();
    const auto ended = [ends](qsizetype at) {
        if (ends) ends->append(at);
    };
    // The pointers lead into `content`, which must stay unchanged during the loop. Of two objects
    // at one position the later one counts.
    QHash<qsizetype, const FMChatTextAttachment*> at;
    for (const auto& o : content.objects) at.insert(o.position, &o.attachment);

    const QString& t = content.text;
    TextItem cur;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // Both sides must agree: a U+FFFC without an object stays in the text as a character, and
        // an object whose position holds another character is passed over.
        const auto found = c == kObjectChar ? at.constFind(i) : at.constEnd();
        if (found == at.constEnd()) {
            cur.text += c;
            continue;
        }
        const FMChatTextAttachment& a = **found;
        switch (a.type) {
        case FMChatTextAttachment::Emoji: cur.text += a.emojiTag; break;
        case FMChatTextAttachment::File:
            // For "ab", a file and "cd" the ends are 2, 3 and 5: the text ends at the marker's
            // index, the file one past it. Neighbouring files get no text item between them.
            if (cur.flushInto(out)) ended(i);
            out << FMChatTextViewInputInfo::file(a.filePath);
            ended(i + 1);
            break;
        case FMChatTextAttachment::Mention: {
            // Whole only when "@" stands right before the marker and the name
            // right after it, wherever the marker has moved to.
            const QString& name = a.mentionUser.name;
            // The "@" is looked for in the gathered text, which a file empties, so one on the far
            // side of a file does not count.
            const bool whole = !name.isEmpty() && cur.text.endsWith(QLatin1Char('@')) &&
                               QStringView(t).mid(i + 1, name.size()) == name;
            if (!whole) break; // the marker goes; the text stays as edited
            // The typed "@", name and space are replaced by the tag, not added to it. With "@",
            // the marker at 1 and "Ann ", i moves to 4, then to 5 over the space, and the loop
            // goes on at 6. Without a typed space the item still gets the tag's.
            cur.text.chop(1);
            cur.text += a.emojiTag;
            i += name.size();
            if (i + 1 < t.size() && t.at(i + 1) == QLatin1Char(' ')) ++i;
            if (a.mentionUser.isAll)
                for (const QString& id : a.mentionUser.memberIds) cur.addId(id);
            else
                cur.addId(a.mentionUser.userId);
            break;
        }
        }
    }
    if (cur.flushInto(out)) ended(t.size());
    return out;
}

QString getPlainString(const FMChatInputContent& content) {
    QString out = content.text;
    // Walks from the last object back, because a token is usually longer than the one character it
    // replaces and would shift the positions after it. This relies on positions being ascending.
    for (qsizetype k = content.objects.size() - 1; k >= 0; --k) {
        const auto& o = content.objects.at(k);
        if (o.attachment.type == FMChatTextAttachment::Emoji && o.position < out.size())
            out.replace(o.position, 1, o.attachment.emojiTag);
    }
    return out;
}

QStringList getChatPlainStrings(const FMChatInputContent& content) {
    QStringList out;
    for (const auto& item : getChatInputInfos(content))
        out << (item.type == FMChatTextViewInputInfo::File ? item.filePathURL : item.msgString);
    return out;
}

QString mentionText(const QString& name) { return QStringLiteral("@%1 ").arg(name); }

QString trimmedText(const QString& text) { return text.trimmed(); }

QString cutText(const QString& text, qsizetype max) {
    if (text.size() <= max) return text;
    qsizetype n = max;
    // The text is longer than `max` here, so index n exists. With max 500 and a pair at 499 and
    // 500, 499 units are kept.
    if (n > 0 && text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate()) --n;
    return text.left(n);
}

QSizeF thumbnailSize(const QSizeF& picture) {
    const double w = picture.width(), h = picture.height();
    // Leaves before the division by h; a negative side becomes 0. Otherwise 400 x 200 gives 100 x
    // 50, 50 x 200 gives 25 x 100, and 80 x 60 stays.
    if (w <= 0 || h <= 0) return {qMax(0.0, w), qMax(0.0, h)};
    const double r = w / h;
    if (r >= 1 && w > kThumbnailSide) return {kThumbnailSide, kThumbnailSide / r};
    if (r < 1 && h > kThumbnailSide) return {kThumbnailSide * r, kThumbnailSide};
    return {w, h};
}

bool isTooLarge(qint64 bytes) { return bytes > FMFileHelpers::kMaxUploadSize; }

QString tooLargeText(const QString& fileName) {
    return JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("\"%@\"文件过大，无法发送，请重新选择"))
        .replace(QStringLiteral("%@"), fileName);
}

int messageTypeOfPath(const QString& path) {
    // Only the part after the last dot counts: "a.b.PNG" is looked up as "png".
    const QString ext = QFileInfo(path).suffix().toLower();
    if (FMFileHelpers::imageExtensions().contains(ext)) return 2;
    if (FMFileHelpers::videoExtensions().contains(ext)) return 6;
    return 9;
}

bool isImagePath(const QString& path) { return messageTypeOfPath(path) == 2; }

// The views handed out point into the caller's text, so a callback that keeps one must copy it. A
// null `isToken` makes everything text.
void scanTokens(QStringView text, const std::function<bool(QStringView)>& isToken,
                const std::function<void(QStringView)>& onText, const std::function<void(QStringView)>& onToken) {
    const qsizetype n = text.size();
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype open = text.indexOf(QLatin1Char('['), i);
        if (open < 0) break;
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0) break; // no token can follow
        // The innermost "[" before that "]" starts the only candidate.
        const qsizetype inner = text.lastIndexOf(QLatin1Char('['), close);
        // In "[x[smile]" the first "[" is at 0 and the "]" at 8, but the candidate starts at 2:
        // "[x" goes out as text, then "[smile]" as the token.
        const QStringView token = text.mid(inner, close - inner + 1);
        if (isToken && isToken(token)) {
            if (inner > runStart) onText(text.mid(runStart, inner - runStart));
            onToken(token);
            runStart = close + 1;
        }
        // After an unknown token runStart stays put, so its brackets go out in one run with the
        // text around them.
        i = close + 1;
    }
    if (runStart < n) onText(text.mid(runStart));
}

// Runs and tokens arrive in text order and each position is read from the length built so far, so
// positions come out ascending and already allow for removed characters.
FMChatInputContent contentWithTokens(const QString& text, const std::function<bool(QStringView)>& isToken) {
    FMChatInputContent out;
    scanTokens(
        text, isToken,
        [&](QStringView run) {
            // A stray object character would read as an object.
            QString plain = run.toString();
            plain.remove(kObjectChar);
            out.appendText(plain);
        },
        [&](QStringView token) { out.appendObject(FMChatTextAttachment::emoji(token.toString())); });
    return out;
}

} // namespace FMChatInput
