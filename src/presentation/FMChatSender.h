#pragma once

#include "presentation/FMChatInput.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class FMUserModel;
class JXMessageObject;
class JXXMPP;

// The send side of one conversation: whether the signed-in user may send to
// it, and the input's items turned into messages in their order. Texts are
// stored (send state 0), handed to the IM session and announced at once;
// files become image, video or file messages stored not yet uploaded and
// their upload is started; the transfer sends each once its file is up, tied
// to it by the message id, whether or not a chat still shows it. Main thread.
class FMChatSender : public QObject {
    Q_OBJECT
public:
    using Msg = std::shared_ptr<JXMessageObject>;

    enum class Refusal { None, Offline, LeftGroup, DissolvedGroup, Blacklisted, Gagged };
    Q_ENUM(Refusal)

    // What the screens measure: a picture's size, a video's first frame
    // (answered once, asynchronously). Missing: 0 x 0 and no cover.
    struct Media {
        std::function<QSize(const QString& path)> imageSize;
        std::function<void(const QString& path, std::function<void(QSize)> done)> videoCover;
    };

    // `im` is the account session's IM session; `user` the conversation's
    // row (peer or group).
    FMChatSender(std::shared_ptr<JXXMPP> im, std::shared_ptr<FMUserModel> user, QObject* parent = nullptr);
    ~FMChatSender() override;

    void setMedia(Media media) { m_media = std::move(media); }
    // An official account's conversation: texts go as typed, with no
    // conversation check first; a video is named like any other upload and
    // takes the fixed 100 x 100 place, no cover measured.
    void setAccountConversation(bool on) { m_accountConversation = on; }
    std::shared_ptr<FMUserModel> user() const { return m_user; }
    void setUser(std::shared_ptr<FMUserModel> user) { m_user = std::move(user); }
    bool isGroup() const;

    // End of a gag on the user in this group (seconds since 1970; 0 none).
    void setDisableSay(double until) { m_disableSay = until; }
    double disableSay() const { return m_disableSay; }

    // The conversation checks in order, without showing anything.
    Refusal conversationRefusal() const;
    Refusal gagRefusal() const;
    // The alert text of a refusal (empty for None and Offline, which shows
    // the IM session's reconnect alert).
    QString refusalText(Refusal refusal) const;
    // Shows the refusal's alert; true when the conversation cannot send.
    bool sendMsgCheck();
    bool showDisableSay();

    struct Outcome {
        Refusal refusal = Refusal::None;
        QList<Msg> messages; // made, stored and queued, in input order
        bool quoteSent = false; // a quoted reply went out: close the quote bar
        // Files of the input gone since they were put there: nothing is
        // sent and the input is kept, so nothing typed is lost.
        QStringList missingFiles;
        // The store did not keep an item: it and the items after it were not
        // sent, and the person was told once.
        bool notStored = false;
        // The input's items, from the first, that are done with: sent, or
        // blank with something sent around them. The input keeps the rest,
        // in their order, and never offers again what went.
        qsizetype itemsDone = 0;
        qsizetype itemsTotal = 0;
        // The whole input went: it is emptied.
        bool clearInput() const { return !messages.isEmpty() && itemsDone == itemsTotal; }
    };
    // Sends the items in order: texts trimmed and cut to 500 characters (type
    // 94 carrying `quoted` as JSON when it is set and no file is among the
    // items, else type 1 with the mention ids), files by extension; an
    // account's conversation sends its texts as typed and checks nothing
    // first. Blank text items are skipped. A file item whose file is gone
    // stops the whole send before anything goes (missingFiles); an item the
    // store does not keep stops it there (notStored), what went before it
    // staying sent (itemsDone).
    Outcome sendIt(const QList<FMChatTextViewInputInfo>& items, const Msg& quoted = nullptr);

    // Each of these stores its message first and shows and sends it only
    // once it is kept; one the store does not keep is neither shown nor
    // sent, the person is told why (MessageNotStored), and null answers.
    Msg sendText(const QString& text, const QString& mentionUserIds, const Msg& quoted = nullptr);
    // An image (2), video (6) or file (9) message for a local file, stored
    // and its upload started; null when the path is empty or not a file.
    Msg sendFileWithURL(const QString& path);
    // A voice message (type 3) for a recorded AMR file of `seconds`: stored
    // not yet uploaded with its length cut to whole seconds (at least 1), and
    // its one upload started; the transfer sends it once. Null without a file.
    Msg sendVoice(const QString& amrPath, double seconds);

    // Starts, or starts again, the upload of an own file message's file
    // through the account's transfer front of its id (not this screen's), which
    // sends the message once the file is up and marks it failed when the
    // upload fails or the file is gone.
    static void startUpload(const Msg& msg);

Q_SIGNALS:
    // A record was stored for this conversation (the chat shows it).
    void messageStored(const std::shared_ptr<JXMessageObject>& msg);

private:
    Msg prepare(int type, const QString& content) const;
    Msg makeFileMessage(const QString& path, int type);
    // Stores and announces the message in one transaction; false, told,
    // when the store did not keep it.
    bool store(const Msg& msg);

    std::shared_ptr<JXXMPP> m_im;
    std::shared_ptr<FMUserModel> m_user;
    Media m_media;
    bool m_accountConversation = false;
    double m_disableSay = 0;
};
