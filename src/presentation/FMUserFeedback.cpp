#include "presentation/FMUserFeedback.h"

#include "foundation/FMUserInterface.h"
#include "foundation/JXConstant.h"
#include "foundation/JXTimerSource.h"

namespace {

QString L(const QString& key) {
    auto texts = JXConstant::sharedInstance();
    return texts ? texts->LocalizedWithStr(key) : key;
}

// The key of what a failed request says when nothing better is known.
const QString kRequestFailed = QStringLiteral("请求失败，请稍后重试");

// A notice shown a moment after the change it tells of, once the rows moved.
void noticeShortlyAfter(const QString& key) {
    JXTimerSource::shared()->schedule(0.5, false, [key] { FMUI::get().hudShowSuccess(L(key)); });
}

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

} // namespace

QString FMUserFeedback::serverText(const FMAPIResult& result) {
    const QVariant msg = result.error.userInfo.toMap().value(QStringLiteral("resultMsg"));
    return msg.typeId() == QMetaType::QString ? msg.toString() : QString();
}

void FMUserFeedback::endpointFailed(const FMReport& report) {
    auto& ui = FMUI::get();
    const qint64 code = report.result.error.serverCode;
    if (isNetworkSideCode(code)) {
        if (!report.quiet) ui.hudShowError(L(kRequestFailed));
        return;
    }
    const QString endText = loginEndingText(code);
    // Ending a session on the way out of it would only relaunch twice.
    const bool leaving = report.subject == QLatin1String("user/logout") || report.subject == QLatin1String("user/outtime");
    if (!endText.isEmpty() && !leaving) {
        if (report.quiet) ui.relaunch();
        else ui.alertAndRelaunch(endText);
        return;
    }
    if (report.quiet) return;
    // A refusal without words still says that the request failed.
    const QString message = report.result.error.serverMessage;
    ui.alert(message.isEmpty() ? L(kRequestFailed) : message, {});
}

void FMUserFeedback::endpointUnreachable(const FMReport& report) {
    if (report.quiet) return;
    // No reply at all (a closed port, a dropped connection, a time-out) is
    // the server out of reach; a reply the client could not read is a
    // failed request.
    const bool noReply = report.result.error.kind == FMError::Kind::Transport;
    FMUI::get().hudShowError(L(noReply ? QStringLiteral("无法连接服务器，请稍后重试") : kRequestFailed));
}

void FMUserFeedback::report(const FMReport& r) {
    using K = FMReport::Kind;
    auto& ui = FMUI::get();
    switch (r.kind) {
    case K::Waiting:
        ui.hudShowLoading();
        return;
    case K::WaitingEnded:
        ui.hudHideLoading();
        return;
    case K::EndpointFailed:
        endpointFailed(r);
        return;
    case K::EndpointUnreachable:
        endpointUnreachable(r);
        return;
    case K::RequestFailed:
    case K::MembersInvited: {
        const QString text = r.kind == K::RequestFailed
                                 ? serverText(r.result)
                                 : [&] {
                                       const QVariant msg = r.result.data.toMap().value(QStringLiteral("msg"));
                                       return msg.typeId() == QMetaType::QString ? msg.toString() : QString();
                                   }();
        if (!text.isEmpty()) ui.showAlert(text);
        return;
    }
    case K::CatalogueFailed: {
        QString text;
        if (r.result.error.kind == FMError::Kind::Server) {
            text = r.result.error.serverMessage;
            if (text.isEmpty()) text = L(QStringLiteral("JXServer_Error"));
        } else {
            const QString body = r.result.error.userInfo.toString();
            text = body.size() >= 6 && body.startsWith(QLatin1String("<html>")) ? L(QStringLiteral("JXServer_ErrorSever"))
                                                                                 : L(QStringLiteral("JXServer_ErrorReturn"));
        }
        if (!text.isEmpty()) ui.showAlert(text);
        return;
    }
    case K::CatalogueUnreachable:
        ui.showAlert(L(QStringLiteral("JXServer_ErrorNetwork")) + r.result.error.localizedDescription);
        return;
    case K::LoginEnded: {
        const QString text = loginEndingText(r.result.error.serverCode);
        if (!text.isEmpty()) ui.alertAndRelaunch(text);
        return;
    }
    case K::RefreshFailed:
        ui.hudShowError(L(QStringLiteral("未能刷新，显示的是已保存的内容")));
        return;
    case K::RegistrationUnreadable:
        ui.showAlert(kRequestFailed);
        return;
    case K::RegistrationRefused:
        if (!r.result.error.serverMessage.isEmpty()) ui.showAlert(r.result.error.serverMessage);
        return;
    case K::FriendGreeted:
        // Told when the greeting's receipt arrives (the contacts screens),
        // not when the request was answered.
        return;
    case K::FriendAdded:
        noticeShortlyAfter(QStringLiteral("添加成功"));
        return;
    case K::FriendAddRefused:
        ui.alert(L(QStringLiteral("添加失败")), {});
        return;
    case K::Blacklisted:
        ui.hudShowSuccess(L(QStringLiteral("JXAlert_AddBlackList")));
        return;
    case K::Unblacklisted:
        ui.hudShowSuccess(L(QStringLiteral("JXAlert_MoveBlackList")));
        return;
    case K::FriendTagRefused:
        if (r.result.error.kind == FMError::Kind::Server)
            ui.hudShowError(r.result.error.serverMessage.isEmpty() ? L(kRequestFailed)
                                                                   : r.result.error.serverMessage);
        else if (r.result.error.isTransportLevel())
            endpointUnreachable({K::EndpointUnreachable, r.result});
        return;
    case K::PrivateGroupUnsupported:
        ui.alert(L(QStringLiteral("JX_DoesNotSupportCreatingPrivateGroups")), [] {});
        return;
    case K::OfficialRefused:
        ui.hudShowError(serverText(r.result));
        return;
    case K::OfficialUnfollowed:
        ui.hudShowSuccess(L(QStringLiteral("已取消关注")));
        return;
    case K::ConnectionBroken:
        ui.alertAndRelaunch(L(QStringLiteral("连接异常，请重新登录")));
        return;
    case K::LoggedInElsewhere:
        ui.alertAndRelaunch(L(QStringLiteral("该账号已在其他设备上登录，如果这不是你的操作，请及时修改密码")));
        return;
    case K::SensitiveWordRefused: {
        QString text = L(QStringLiteral("%@为敏感词，不允许发送"));
        text.replace(QLatin1String("%@"), r.subject);
        if (!text.isEmpty()) ui.showAlert(text);
        return;
    }
    case K::ReconnectOffered:
        // One question at a time: it is still up, and still true.
        if (m_reconnectOffer.isOpen && m_reconnectOffer.isOpen()) return;
        m_reconnectOffer = ui.confirmWhileTrue(L(QStringLiteral("JX_Reconnect")), r.accepted);
        return;
    case K::Reconnected:
        // The question no longer holds.
        if (m_reconnectOffer.close) m_reconnectOffer.close();
        m_reconnectOffer = {};
        if (!r.quiet) ui.hudShowSuccess(L(QStringLiteral("JX_ConnectSuccessfully")));
        return;
    case K::ReconnectFailed:
        ui.hudShowError(L(QStringLiteral("JX_ConnectFailed")));
        return;
    case K::ForwardSent:
    case K::GroupKeySent:
        ui.hudShowSuccess(L(QStringLiteral("发送成功")));
        return;
    case K::GroupKeySendFailed:
        ui.hudShowSuccess(L(QStringLiteral("发送失败")));
        return;
    case K::EncryptionRefused:
        ui.hudShowSuccess(r.subject);
        return;
    case K::UploadFailed:
        ui.showAlert(L(QStringLiteral("上传失败")));
        return;
    case K::FileTooLarge:
        ui.hudShowError(L(QStringLiteral("\"%@\"文件过大，无法发送，请重新选择")).replace(QStringLiteral("%@"), r.subject));
        return;
    case K::FileTypeUnsupported:
        ui.hudShowError(L(QStringLiteral("暂不支持该文件类型")));
        return;
    case K::NoSoundOutput:
        ui.hudShowError(L(QStringLiteral("没有可用的声音输出设备，无法播放语音消息")));
        return;
    case K::VoiceUnplayable:
        ui.hudShowError(L(QStringLiteral("这条语音消息无法播放")));
        return;
    }
}
