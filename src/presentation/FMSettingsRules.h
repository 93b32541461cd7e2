#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The rules of the settings area without a screen: the "more" menu's rows,
// the privacy switches, the version offer and the web pages' script bridge.

namespace FMMoreMenu {

enum CellType : quint64 { Logout = 0, Settings = 1, Feedback = 2 };

// Top to bottom: feedback, settings, log out.
QList<CellType> rows();
// The untranslated title of a row ("意见反馈", "设置", "退出登录").
QString titleKey(CellType type);
// The panel's height for a row count: 50 a row up to four, 250 from five.
int panelHeight(int rowCount);
// The help and feedback page: the web pages' base followed by "help".
QString feedbackAddress(const QString& h5Url);

inline constexpr int kRowHeight = 50;
inline constexpr int kPanelWidth = 120;
inline constexpr int kPanelLeft = 70;
inline constexpr int kPanelBottom = 20;
// How long a logout waits for the server's reply before relaunching.
inline constexpr double kLogoutReplyWait = 2.5;

} // namespace FMMoreMenu

namespace FMPrivacySettings {

struct Row {
    quint64 setType; // FMSetSettingAPI's
    QString key;     // the parameter and the user record's field
    QString text;    // untranslated
};

// "需要好友验证", "允许通过手机号搜索我", "邀我入群需要验证", in that order.
const QList<Row>& rows();
// The one parameter a switch's save sends.
QVariantMap saveParams(quint64 setType, bool on);

} // namespace FMPrivacySettings

namespace FMVersionOffer {

// Whether the running version is not older than the offered one (either
// empty: latest).
bool isLatest(const QString& running, const QString& offered);
// The release notes for the system's preferred languages: Chinese when the
// first one contains "zh-", else English.
QString notes(const QVariantMap& offer, const QStringList& preferredLanguages);
// The download address "立即更新" may open: an http or https address, else
// an invalid one.
QUrl downloadAddress(const QString& address);

} // namespace FMVersionOffer

namespace FMWebPages {

// "http" or "https", in any case.
bool isWebScheme(const QString& scheme);
// The address a web window loads: parsed leniently, so spaces and
// non-ASCII characters are escaped while escapes and fragments already
// present are kept as written. Only an http or https address with a host;
// invalid for anything else (file:, data:, javascript:, view-source:, ...).
QUrl pageAddress(const QString& text);
// Whether a page may use the bridge's handlers: it must come from the origin
// (scheme, host, port) of one of the configured page bases, so an http page
// passes only where the base itself is http.
bool mayAskUserInfo(const QUrl& page, const QStringList& bases);
// The bases whose pages may ask for the user's data: the web pages' and the articles'.
QStringList userInfoBases();
// The bases whose pages may set the shown article and open its share sheet.
QStringList articleBases();
// The bridge's language: "zh-TW" for "big5", else as given.
QString language(const QString& sysLanguage);

// What a web window says in place of a page that did not load, as a key of
// the texts table; empty when the page loaded. `answered`: an answer came;
// `httpStatus`: its error status (400 and above), else 0; `contentType`: the
// shown document's type, where a JSON document is a service's answer (an
// error or data), never a page to show.
QString loadFailureText(bool answered, int httpStatus, const QString& contentType);

struct UserInfo {
    QString userId;
    QString userNickname;
    QString accessToken;
    QString headUrl;
    QString apiKey;
    QString language;
};
// What decides whether the browser engine can start in a process. It ends
// the whole process, instead of failing, when it finds no sandbox it may
// use: as root unless its sandbox is switched off, and where the system
// lets no user make a namespace of its own.
struct EngineProcess {
    bool root = false;            // the real or effective user is root
    bool userNamespaces = true;   // a user namespace can be made (the sandbox's)
    bool sandboxVariable = false; // QTWEBENGINE_DISABLE_SANDBOX is set (to anything)
    QString chromiumFlags;        // QTWEBENGINE_CHROMIUM_FLAGS
    QStringList arguments;        // the application's arguments
};
// Whether the engine runs without its sandbox: the variable, "--no-sandbox"
// among the engine's flags, or among the arguments after "--webEngineArgs"
// (the engine reads no other arguments).
bool sandboxSwitchedOff(const EngineProcess& process);
// Why the engine cannot start, as a key of the texts table; empty when it can.
QString engineBlockedText(const EngineProcess& process);
// This process, probed once (the user, a namespace made in a short-lived
// child) with its variables and arguments read now; or the one set below.
EngineProcess thisProcess();
// Another process's facts in place of this one's (nothing: this one's again).
void setProcessForEngine(const std::optional<EngineProcess>& process);
// What a web window says when the engine's module could not be loaded.
QString engineMissingText();
// The title of the alert that tells either.
QString engineAlertTitle();

// The signed-in user's data as the pages get it (the account's id,
// nickname and session token).
UserInfo currentUserInfo(const QString& userId, const QString& userNickname, const QString& accessToken);
// The answer's JSON text; empty values are left out, "platform" is
// always there. The signing key is never part of it.
QString userInfoJson(const UserInfo& info);

} // namespace FMWebPages
