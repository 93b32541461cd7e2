/*
 * Holds the decisions of the settings area: menu rows, privacy switches, release notes, which web
 * addresses may open, which pages may use the bridge and whether the browser engine can start.
 * Addresses for downloads and the bridge's bases pass through pageAddress, so they share its
 * limits. For the engine, thisProcess gathers the facts and engineBlockedText turns them into a
 * text, empty when nothing blocks it. The process override and the probe results live in statics,
 * so they last between calls. currentUserInfo fills the record that userInfoJson then writes out.
 */
#include "presentation/FMSettingsRules.h"

#include "api/FMSetSettingAPI.h"
#include "foundation/FMBuildSettings.h"
#include "foundation/FMString.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace FMMoreMenu {

QList<CellType> rows() { return {Feedback, Settings, Logout}; }

QString titleKey(CellType type) {
    switch (type) {
    case Logout: return QStringLiteral("退出登录");
    case Settings: return QStringLiteral("设置");
    case Feedback: return QStringLiteral("意见反馈");
    }
    // Reached only by a number outside the enum that was cast to CellType.
    return QString();
}

int panelHeight(int rowCount) { return rowCount <= 4 ? rowCount * kRowHeight : 5 * kRowHeight; }

QString feedbackAddress(const QString& h5Url) { return h5Url + QStringLiteral("help"); }

} // namespace FMMoreMenu

namespace FMPrivacySettings {

const QList<Row>& rows() {
    // Built on the first call and kept, so the returned reference stays valid afterwards.
    static const QList<Row> table{
        {FMSetSettingAPI::SetTypeFriendsVerify, QStringLiteral("friendsVerify"), QStringLiteral("需要好友验证")},
        {FMSetSettingAPI::SetTypePhoneSearch, QStringLiteral("phoneSearch"), QStringLiteral("允许通过手机号搜索我")},
        {FMSetSettingAPI::SetTypeBeInvitedJoinRoom, QStringLiteral("beInvitedJoinRoom"),
         QStringLiteral("邀我入群需要验证")},
    };
    return table;
}

// The API object is made only for its parameters; no request is started here.
QVariantMap saveParams(quint64 setType, bool on) {
    FMSetSettingAPI api;
    api.setType = setType;
    api.isOpen = on;
    return api.apiParams();
}

} // namespace FMPrivacySettings

namespace FMVersionOffer {

bool isLatest(const QString& running, const QString& offered) {
    return FMString::fm_isLatestCurrentVesion(running, offered);
}

QString notes(const QVariantMap& offer, const QStringList& preferredLanguages) {
    // Only the first language counts: "zh-Hans-CN" picks Chinese, while "en-US" followed by
    // "zh-Hans-CN" picks English, as does an empty list.
    const bool chinese = !preferredLanguages.isEmpty() && preferredLanguages.first().contains(QLatin1String("zh-"));
    return offer.value(chinese ? QStringLiteral("zhContent") : QStringLiteral("enContent")).toString();
}

QUrl downloadAddress(const QString& address) { return FMWebPages::pageAddress(address); }

} // namespace FMVersionOffer

namespace FMWebPages {

bool isWebScheme(const QString& scheme) {
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QUrl pageAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return QUrl();
    // Text without a scheme, such as "help/page", still parses, but as a path; the scheme test
    // below turns it down.
    const QUrl url(trimmed, QUrl::TolerantMode);
    // Addresses come from peers and servers: web pages only, never a local
    // file, a script or data the window would run in the last page's origin.
    if (!url.isValid() || !isWebScheme(url.scheme()) || url.host().isEmpty()) return QUrl();
    return url;
}

// Paths are not compared, so any page of a base's origin passes. An omitted port counts as 443 for
// https and 80 for http: a base without a port matches a page on an explicit 443, but not one on
// 8443.
bool mayAskUserInfo(const QUrl& page, const QStringList& bases) {
    if (!page.isValid() || page.host().isEmpty() || !isWebScheme(page.scheme())) return false;
    for (const QString& base : bases) {
        const QUrl b = pageAddress(base);
        // A base that is empty or no web address is skipped, so it can match no page.
        if (!b.isValid()) continue;
        // An https page, or an http one only when the base itself is http.
        if (b.scheme().compare(page.scheme(), Qt::CaseInsensitive) == 0 &&
            b.host().compare(page.host(), Qt::CaseInsensitive) == 0 &&
            b.port(b.scheme() == QLatin1String("https") ? 443 : 80) ==
                page.port(page.scheme() == QLatin1String("https") ? 443 : 80))
            return true;
    }
    return false;
}

QStringList userInfoBases() {
    const auto config = versionManage::sharedInstance();
    return {config->h5Url(), config->mpArticleUrl()};
}

QStringList articleBases() { return {versionManage::sharedInstance()->mpArticleUrl()}; }

QString loadFailureText(bool answered, int httpStatus, const QString& contentType) {
    // Tested first, since a status or type means nothing without an answer.
    if (!answered) return QStringLiteral("网络连接失败，请检查网络后重试");
    if (httpStatus == 404 || httpStatus == 410) return QStringLiteral("页面不存在");
    if (httpStatus >= 400) return QStringLiteral("页面加载失败，请稍后重试");
    // Parameters are cut off before comparing: "application/json; charset=utf-8" becomes
    // "application/json". The suffix test also catches types such as "application/problem+json".
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QLatin1String("application/json") || type.endsWith(QLatin1String("+json")))
        return QStringLiteral("页面加载失败，请稍后重试");
    return QString();
}

bool sandboxSwitchedOff(const EngineProcess& process) {
    if (process.sandboxVariable) return true;
    const QString noSandbox = QStringLiteral("--no-sandbox");
    // Flags are compared whole, so a longer flag that merely starts with the same text does not
    // count.
    if (process.chromiumFlags.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(noSandbox)) return true;
    const qsizetype engineArgs = process.arguments.indexOf(QStringLiteral("--webEngineArgs"));
    // Only what follows the marker is searched. With the arguments app, "--webEngineArgs",
    // "--no-sandbox" the marker is at 1 and the search starts at 2.
    return engineArgs >= 0 && process.arguments.mid(engineArgs + 1).contains(noSandbox);
}

QString engineBlockedText(const EngineProcess& process) {
    // Comes first because neither root nor missing namespaces stop an engine that runs without its
    // sandbox.
    if (sandboxSwitchedOff(process)) return QString();
    if (process.root)
        return QStringLiteral("浏览器组件不能以 root 用户在沙箱中运行：请以普通用户启动，"
                              "或设置 QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。");
    if (!process.userNamespaces)
        return QStringLiteral("此系统不允许浏览器组件使用沙箱：请设置 QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。");
    return QString();
}

namespace {

// An empty optional means no override. The reference lets setProcessForEngine write the same
// static that thisProcess reads.
std::optional<EngineProcess>& setProcess() {
    static std::optional<EngineProcess> process;
    return process;
}

// What the engine's sandbox does first: a child in a user namespace of its own.
bool canMakeUserNamespace() {
    // The attempt runs in a child because unshare would move the calling process itself into the
    // new namespace. The child also has a single thread, which the kernel requires for a new user
    // namespace.
    const pid_t child = fork();
    if (child < 0) return false;
    // _exit skips the exit handlers and buffered output the child inherited from its parent.
    if (child == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    // A signal can interrupt the wait, so it is repeated; waiting also reaps the child.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

EngineProcess thisProcess() {
    // An override returns before any probing, so no child is forked for it.
    if (setProcess()) return *setProcess();
    static const bool root = getuid() == 0 || geteuid() == 0;
    EngineProcess p;
    p.root = root;
    p.sandboxVariable = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    p.chromiumFlags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    p.arguments = QCoreApplication::arguments();
    // Probed only where it decides: not for root, nor with the sandbox off.
    if (!root && !sandboxSwitchedOff(p)) {
        // Set up only when this branch is first reached, then reused, so at most one child is
        // made. Where the branch is skipped, userNamespaces keeps its default of true.
        static const bool namespaces = canMakeUserNamespace();
        p.userNamespaces = namespaces;
    }
    return p;
}

// The override stays until the next call; an empty value brings back this process's facts.
void setProcessForEngine(const std::optional<EngineProcess>& process) { setProcess() = process; }

QString engineMissingText() { return QStringLiteral("浏览器组件无法加载"); }

QString engineAlertTitle() { return QStringLiteral("无法打开网页"); }

QString language(const QString& sysLanguage) {
    return sysLanguage == QLatin1String("big5") ? QStringLiteral("zh-TW") : sysLanguage;
}

UserInfo currentUserInfo(const QString& userId, const QString& userNickname, const QString& accessToken) {
    UserInfo info;
    info.userId = userId;
    info.userNickname = userNickname;
    info.accessToken = accessToken;
    info.headUrl = versionManage::sharedInstance()->downloadAvatarUrl();
    info.apiKey = FMBuildSettings::clientApiKey();
    info.language = language(JXConstant::sharedInstance()->sysLanguage());
    return info;
}

QString userInfoJson(const UserInfo& info) {
    QJsonObject o;
    const auto put = [&o](const char* key, const QString& value) {
        // An empty value leaves the key out altogether instead of sending an empty string.
        if (!value.isEmpty()) o.insert(QLatin1String(key), value);
    };
    put("userId", info.userId);
    put("userNickname", info.userNickname);
    // Pages see these key names, not the field names: accessToken goes as "access_token" and
    // apiKey as "apikey".
    put("access_token", info.accessToken);
    put("headUrl", info.headUrl);
    put("apikey", info.apiKey);
    put("language", info.language);
    o.insert(QStringLiteral("platform"), QStringLiteral("mac"));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace FMWebPages
