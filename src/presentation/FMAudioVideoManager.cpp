/*
 * Turns a call type and room id into an https meeting address and hands it to the desktop to open.
 * openAudioVideoRoom first gets the room name and ending from roomForType, then takes the server
 * either from the configuration or, when a cluster switch is stored, from the reply to a request.
 * Both ways end in meetingAddress, whose empty result openAddress reports as an error.
 */
#include "presentation/FMAudioVideoManager.h"

#include "files/FMDesktop.h"
#include "foundation/FMLog.h"
#include "foundation/FMUserInterface.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "api/FMAPICommand.h"

#include <QUrl>

namespace {

// Without the shared texts the key itself is returned, so a message still appears.
QString L(const QString& key) {
    auto texts = JXConstant::sharedInstance();
    return texts ? texts->LocalizedWithStr(key) : key;
}

// Opens the room, or tells the person why it did not open: an address that
// is not https (the configured or the cluster's meeting server), or a
// desktop without a program for it (the address is shown, to be opened by hand).
void openAddress(const QString& address) {
    if (address.isEmpty()) {
        qCWarning(lcPresentation) << "a meeting address that is not https was not opened";
        FMUI::get().hudShowError(L(QStringLiteral("会议服务器不是 https 地址，无法发起会议")));
        return;
    }
    if (FMDesktopLink::get().openUrl(QUrl(address, QUrl::StrictMode))) return;
    // The address goes in after the lookup, since the text is looked up with its literal %@.
    FMUI::get().showAlert(L(QStringLiteral("无法打开会议：%@")).replace(QLatin1String("%@"), address));
}

} // namespace

// Returns false for an unlisted type and leaves both outputs untouched. The id is percent-encoded,
// so "a/b" becomes "a%2Fb" and cannot add a path segment.
bool FMAudioVideoManager::roomForType(qint64 type, const QString& roomId, QString* room, QString* ending) {
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(roomId));
    switch (type) {
    case 100: case 102: case 110: case 112:
        *room = id;
        *ending = QStringLiteral("#config.startAudioOnly=true");
        return true;
    case 115:
        *room = id;
        *ending = QStringLiteral("#config.startAudioOnly=false");
        return true;
    case 120:
        *room = QStringLiteral("audio") + id;
        *ending = QStringLiteral("#config.startAudioOnly=false");
        return true;
    default:
        return false;
    }
}

QString FMAudioVideoManager::meetingAddress(const QString& base, const QString& room, const QString& ending) {
    QString b = base.trimmed();
    const QUrl url(b, QUrl::StrictMode);
    // The result is empty unless the base is a valid https URL with a host. A query or fragment is
    // refused because the room is appended as text and would land inside it instead of in the
    // path.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return QString();
    if (!b.endsWith(QLatin1Char('/'))) b += QLatin1Char('/');
    return b + room + ending;
}

bool FMAudioVideoManager::canOpenMeetings() {
    auto config = versionManage::sharedInstance();
    if (!config) return false;
    // Here the server is known only once the request is answered, so true does not promise that a
    // meeting will open.
    if (config->isOpenCluster().isValid() && !config->isOpenCluster().isNull()) return true;
    return !meetingAddress(config->jitsiServer(), QStringLiteral("room"), QString()).isEmpty();
}

void FMAudioVideoManager::openAudioVideoRoom(qint64 type, const QString& roomId) {
    QString room, ending;
    if (!roomForType(type, roomId, &room, &ending)) return;
    auto config = versionManage::sharedInstance();
    const QString base = config ? config->jitsiServer() : QString();
    const QString fallbackAddress = meetingAddress(base, room, ending);
    // Any stored cluster switch counts, whatever its value.
    if (!config || !config->isOpenCluster().isValid() || config->isOpenCluster().isNull()) {
        openAddress(fallbackAddress);
        return;
    }
    QVariantMap body{{QStringLiteral("toUserId"), roomId}};
    if (!config->address().isEmpty()) body.insert(QStringLiteral("area"), config->address());
    auto meet = std::make_shared<FMAPICommandRequest>();
    meet->path = QStringLiteral("user/openMeet");
    meet->input = body;
    meet->reportsWaiting = false;
    meet->reportsFailure = false;
    meet->completion = [fallbackAddress, room, ending](const FMAPIResult& result) {
        if (!result.isSuccess()) {
            openAddress(fallbackAddress);
            return;
        }
        const QVariantMap top = result.data.toMap();
        const QVariant data = top.contains(QStringLiteral("data")) ? top.value(QStringLiteral("data")) : result.data;
        if (data.typeId() == QMetaType::QVariantMap && data.toMap().contains(QStringLiteral("meetUrl"))) {
            const QVariant meetUrl = data.toMap().value(QStringLiteral("meetUrl"));
            // A meetUrl that is not text gives an empty base and so the error message; the
            // configured server is not tried.
            const QString base = meetUrl.typeId() == QMetaType::QString ? meetUrl.toString() : QString();
            openAddress(meetingAddress(base, room, ending));
            return;
        }
        openAddress(fallbackAddress);
    };
    meet->request()();
}
