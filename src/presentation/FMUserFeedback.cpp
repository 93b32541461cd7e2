#include "presentation/FMUserFeedback.h"

#include "foundation/FMUserInterface.h"
#include "foundation/JXConstant.h"

namespace {

using K = FMReport::Kind;

QString L(const QString& key) {
    auto texts = JXConstant::sharedInstance();
    return texts ? texts->LocalizedWithStr(key) : key;
}

// A server's words, in the interface's language where the texts table
// knows them.
QString serverText(const QString& message) { return message.isEmpty() ? message : L(message); }

// The key of what a failed request says when nothing better is known.
const QString kRequestFailed = QStringLiteral("请求失败，请稍后重试");

// How a report's text is shown.
enum class Way {
    Sheet,    // a one-button sheet, nothing after it
    Alert,    // a one-button alert
    Success,  // the transient overlay
    Error,    // the transient overlay, as an error
    Relaunch, // an alert, then the relaunch
};

// The reports told by one text, and how.
struct Told {
    K kind;
    Way way;
    const char* key; // localised; null: the text is the report's own (textOf)
};
constexpr Told kTold[] = {
    {K::RequestFailed, Way::Sheet, nullptr},
    {K::MembersInvited, Way::Sheet, nullptr},
    {K::CatalogueFailed, Way::Sheet, nullptr},
    {K::CatalogueUnreachable, Way::Sheet, nullptr},
    {K::LoginEnded, Way::Relaunch, nullptr},
    {K::RegistrationUnreadable, Way::Sheet, "请求失败，请稍后重试"},
    {K::RegistrationRefused, Way::Sheet, nullptr},
    // Sent once the friend's row is written and announced: told with the
    // change it tells of.
    {K::FriendAdded, Way::Success, "添加成功"},
    {K::FriendAddRefused, Way::Alert, "添加失败"},
    {K::Blacklisted, Way::Success, "JXAlert_AddBlackList"},
    {K::Unblacklisted, Way::Success, "JXAlert_MoveBlackList"},
    {K::FriendTagRefused, Way::Error, nullptr},
    {K::PrivateGroupUnsupported, Way::Alert, "JX_DoesNotSupportCreatingPrivateGroups"},
    {K::OfficialRefused, Way::Error, nullptr},
    {K::OfficialUnfollowed, Way::Success, "已取消关注"},
    {K::ConnectionBroken, Way::Relaunch, "连接异常，请重新登录"},
    {K::LoggedInElsewhere, Way::Relaunch, "该账号已在其他设备上登录，如果这不是你的操作，请及时修改密码"},
    {K::SensitiveWordRefused, Way::Sheet, nullptr},
    {K::ForwardSent, Way::Success, "发送成功"},
    {K::GroupKeySent, Way::Success, "发送成功"},
    {K::GroupKeySendFailed, Way::Success, "发送失败"},
    {K::EncryptionRefused, Way::Success, nullptr},
    {K::UploadFailed, Way::Sheet, "上传失败"},
    {K::FileTooLarge, Way::Error, nullptr},
    {K::FileTypeUnsupported, Way::Error, "暂不支持该文件类型"},
    {K::RefreshFailed, Way::Error, "未能刷新，显示的是已保存的内容"},
    {K::ReconnectFailed, Way::Error, "JX_ConnectFailed"},
    {K::NoSoundOutput, Way::Error, "没有可用的声音输出设备，无法播放语音消息"},
    {K::VoiceUnplayable, Way::Error, "这条语音消息无法播放"},
    // The account's store took no more: the cause and what to do (reported
    // once for each cause while the account's file is open).
    {K::StoreFull, Way::Alert, "磁盘已满，新消息无法保存。请释放磁盘空间后重新登录，未保存的消息会再次收到。"},
    {K::StoreReadOnly, Way::Alert, "数据文件夹无法写入，新消息无法保存。请检查数据文件夹的权限后重新登录，未保存的消息会再次收到。"},
    {K::StoreWriteFailed, Way::Alert,
     "数据文件写入失败（已达到文件大小上限或磁盘出错），新消息无法保存。请检查磁盘后重新登录，未保存的消息会再次收到。"},
    // The input keeps the text; said at each refused send.
    {K::MessageNotStored, Way::Error, nullptr},
    // The row stays as it was; said at each refused delete.
    {K::MessageNotDeleted, Way::Error, nullptr},
    {K::HistoryNotDeleted, Way::Error, nullptr},
};

// The text of a login-ending code, or empty for any other code.
QString loginEndingText(qint64 code) {
    switch (code) {
    case 1030101: case 1030102: case 1030112: case 1030113: case 104332:
        return L(QStringLiteral("你的帐号已过期，请重新登录"));
    case 1030105:
        return L(QStringLiteral("你的奎布帐号在其他设备上登录，如果这不是你的操作，请及时修改密码。"));
    default:
        return {};
    }
}

bool isNetworkSideCode(qint64 code) {
    switch (code) {
    case 0: case 10110: case 1010101: case 1010102: case 1020101: case 1020102:
        return true;
    default:
        return false;
    }
}

// The refusals the client knows, told in the interface's language rather
// than in the service's words: an endpoint's path, its code, the text's key.
struct KnownRefusal {
    const char* path;
    qint64 code;
    const char* key;
};
constexpr KnownRefusal kKnownRefusals[] = {
    {"room/get", 1040305, "不是群成员"},
};

QString knownRefusalText(const QString& path, qint64 code) {
    for (const KnownRefusal& k : kKnownRefusals)
        if (k.code == code && path == QLatin1String(k.path)) return L(QString::fromUtf8(k.key));
    return {};
}

// A text member of a reply, when it is one.
QString textAt(const QVariant& reply, const QString& key) {
    const QVariant value = reply.toMap().value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The words of a report told by a text of its own; empty: nothing is shown.
QString textOf(const FMReport& r) {
    const FMError& error = r.result.error;
    switch (r.kind) {
    case K::RequestFailed:
        return serverText(textAt(error.userInfo, QStringLiteral("resultMsg")));
    case K::MembersInvited:
        return textAt(r.result.data, QStringLiteral("msg"));
    case K::CatalogueFailed: {
        if (error.kind == FMError::Kind::Server)
            return error.serverMessage.isEmpty() ? L(QStringLiteral("JXServer_Error")) : serverText(error.serverMessage);
        const QString body = error.userInfo.toString();
        return L(body.startsWith(QLatin1String("<html>")) ? QStringLiteral("JXServer_ErrorSever")
                                                          : QStringLiteral("JXServer_ErrorReturn"));
    }
    case K::CatalogueUnreachable:
        return L(QStringLiteral("JXServer_ErrorNetwork")) + error.localizedDescription;
    case K::LoginEnded:
        return loginEndingText(error.serverCode);
    case K::RegistrationRefused:
        return serverText(error.serverMessage);
    case K::FriendTagRefused:
    case K::OfficialRefused:
        // A refusal without words still says that the request failed.
        return error.serverMessage.isEmpty() ? L(kRequestFailed) : serverText(error.serverMessage);
    case K::SensitiveWordRefused:
        return L(QStringLiteral("%@为敏感词，不允许发送")).replace(QLatin1String("%@"), r.subject);
    case K::EncryptionRefused:
        return r.subject;
    case K::MessageNotStored:
        return L(r.subject == QLatin1String("full")          ? QStringLiteral("磁盘已满，消息未能保存，没有发送。")
                 : r.subject == QLatin1String("readOnly")    ? QStringLiteral("数据文件夹无法写入，消息未能保存，没有发送。")
                 : r.subject == QLatin1String("writeFailed") ? QStringLiteral("数据文件写入失败，消息未能保存，没有发送。")
                 : r.subject == QLatin1String("busy")
                     ? QStringLiteral("另一个程序正在使用数据文件，消息未能保存，没有发送。请稍后再试。")
                     : QStringLiteral("消息未能保存，没有发送。"));
    case K::MessageNotDeleted:
        return L(r.subject == QLatin1String("full")          ? QStringLiteral("磁盘已满，这条消息未能在本机删除。")
                 : r.subject == QLatin1String("readOnly")    ? QStringLiteral("数据文件夹无法写入，这条消息未能在本机删除。")
                 : r.subject == QLatin1String("writeFailed") ? QStringLiteral("数据文件写入失败，这条消息未能在本机删除。")
                                                             : QStringLiteral("这条消息未能在本机删除。"));
    case K::HistoryNotDeleted:
        return L(r.subject == QLatin1String("full")          ? QStringLiteral("磁盘已满，聊天记录未能在本机删除。")
                 : r.subject == QLatin1String("readOnly")    ? QStringLiteral("数据文件夹无法写入，聊天记录未能在本机删除。")
                 : r.subject == QLatin1String("writeFailed") ? QStringLiteral("数据文件写入失败，聊天记录未能在本机删除。")
                                                             : QStringLiteral("聊天记录未能在本机删除。"));
    case K::FileTooLarge:
        return L(QStringLiteral("\"%@\"文件过大，无法发送，请重新选择")).replace(QStringLiteral("%@"), r.subject);
    default:
        return {};
    }
}

// What waits while another program holds the file, and when it is written.
QString storeBusyText(const QString& waiting) {
    return L(waiting == QLatin1String("deletion")
                 ? QStringLiteral("另一个程序正在使用数据文件。你的删除会在该程序释放数据文件后保存，新消息也会等到那时保存。")
             : waiting == QLatin1String("changes")
                 ? QStringLiteral("另一个程序正在使用数据文件。你的更改会在该程序释放数据文件后保存，新消息也会等到那时保存。")
             : waiting == QLatin1String("deletionAndChanges")
                 ? QStringLiteral("另一个程序正在使用数据文件。你的删除和更改会在该程序释放数据文件后保存，新消息也会等到那时保存。")
                 : QStringLiteral("另一个程序正在使用数据文件，新消息会在该程序释放数据文件后保存。"));
}

// The error table of an endpoint's error reply: a network-side code shows
// "请求失败，请稍后重试", a login-ending code ends the login (quietly for a
// background run), a refusal the client knows its own text, any other code
// the server's message (that text when the message is empty).
void endpointFailed(const FMReport& r) {
    auto& ui = FMUI::get();
    const qint64 code = r.result.error.serverCode;
    if (isNetworkSideCode(code)) {
        if (!r.quiet) ui.hudShowError(L(kRequestFailed));
        return;
    }
    const QString endText = loginEndingText(code);
    // Ending a session on the way out of it would only relaunch twice.
    const bool leaving = r.subject == QLatin1String("user/logout") || r.subject == QLatin1String("user/outtime");
    if (!endText.isEmpty() && !leaving) {
        if (r.quiet) ui.relaunch();
        else ui.alertAndRelaunch(endText);
        return;
    }
    if (r.quiet) return;
    if (const QString known = knownRefusalText(r.subject, code); !known.isEmpty()) {
        ui.alert(known, {});
        return;
    }
    const QString message = r.result.error.serverMessage;
    ui.alert(message.isEmpty() ? L(kRequestFailed) : serverText(message), {});
}

// An endpoint that got no usable reply: "无法连接服务器，请稍后重试" when no
// reply came (a closed port, a dropped connection, a time-out), else
// "请求失败，请稍后重试"; nothing for a background run.
void endpointUnreachable(const FMReport& r) {
    if (r.quiet) return;
    const bool noReply = r.result.error.kind == FMError::Kind::Transport;
    FMUI::get().hudShowError(L(noReply ? QStringLiteral("无法连接服务器，请稍后重试") : kRequestFailed));
}

void show(Way way, const QString& text) {
    auto& ui = FMUI::get();
    switch (way) {
    case Way::Sheet: ui.showAlert(text); return;
    case Way::Alert: ui.alert(text, {}); return;
    case Way::Success: ui.hudShowSuccess(text); return;
    case Way::Error: ui.hudShowError(text); return;
    case Way::Relaunch: ui.alertAndRelaunch(text); return;
    }
}

} // namespace

void FMUserFeedback::report(const FMReport& r) {
    switch (r.kind) {
    case K::Waiting:
        FMUI::get().hudShowLoading();
        return;
    case K::WaitingEnded:
        FMUI::get().hudHideLoading();
        return;
    case K::EndpointFailed:
        endpointFailed(r);
        return;
    case K::EndpointUnreachable:
        endpointUnreachable(r);
        return;
    case K::StoreBusy:
        // Up while the lock lasts, in the words of what waits; it takes no click.
        FMUI::get().showLastingNotice(storeBusyText(r.subject));
        return;
    case K::StoreFree:
        FMUI::get().hideLastingNotice();
        return;
    case K::ReconnectOffered:
        // One question at a time: it is still up, and still true.
        if (m_reconnectOffer.isOpen && m_reconnectOffer.isOpen()) return;
        m_reconnectOffer = FMUI::get().confirmWhileTrue(L(QStringLiteral("JX_Reconnect")), r.accepted);
        return;
    case K::Reconnected:
        // The question no longer holds.
        if (m_reconnectOffer.close) m_reconnectOffer.close();
        m_reconnectOffer = {};
        if (!r.quiet) FMUI::get().hudShowSuccess(L(QStringLiteral("JX_ConnectSuccessfully")));
        return;
    default:
        break;
    }
    for (const Told& told : kTold) {
        if (told.kind != r.kind) continue;
        const QString text = told.key ? L(QString::fromUtf8(told.key)) : textOf(r);
        if (!text.isEmpty()) show(told.way, text);
        return;
    }
    // Not told here: a greeting is told when its receipt arrives (the
    // contacts screens), not when the request was answered.
}
