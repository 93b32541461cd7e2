#pragma once

// The friend pickers, group creation and friend tags on the application's
// own composition (the launch's wiring, a password login, the account
// session and its IM session) against the test servers.

#include "chatsettings/ChatSettingsFixture.h"

#include "api/FMFriendAPIs.h"
#include "api/FMFriendTagManager.h"
#include "presentation/FMFriendPickers.h"
#include "storage/FMFriendTagModel.h"
#include "storage/FMSQL.h"

#include <QDir>

namespace pickerstest {

using namespace chatsettingstest;

// Saved when QUIB_SCREENSHOT_DIR is set (scripts/screenshots.sh).
inline void shoot(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window) return;
    QDir().mkpath(dir);
    window->grab().save(QDir(dir).filePath(name + ".png"));
}

inline QStringList idsOf(const QList<std::shared_ptr<FMUserModel>>& users) {
    QStringList out;
    for (const auto& u : users) out << u->userId;
    return out;
}

inline QStringList rowIds(const FMRowListModel<FMPickRow>& model) {
    QStringList out;
    for (const auto& r : model.rows()) out << r.userId;
    return out;
}

class PickersTest : public ChatSettingsTest {
protected:
    // A friend of mine on the server (both ways), with a nickname and a remark.
    QString addFriend(const QString& nick, const QString& remark = {}) {
        const QString id = uniqueUserId();
        friends->setNickname(id, nick);
        friends->setRelation(me, id, 2).remarkName = remark;
        friends->setRelation(id, me, 2);
        return id;
    }

    // The friend list fetched and stored as the contacts screens do.
    void fetchFriends() {
        bool fetched = false;
        FMGetFriendListAPI::start(FMGetFriendListAPI::kDefaultPageSize, [&](const FMAPIResult&) { fetched = true; });
        ASSERT_TRUE(waitUntil([&] { return fetched; }, 10000));
    }

    std::shared_ptr<FMFriendTagManager> tags() const { return session->friendTags(); }
};

} // namespace pickerstest
