#pragma once

#include "api/FMAPIRequest.h"
#include "foundation/FMSingleton.h"
#include "foundation/FMSubject.h"

#include <QList>
#include <QString>

#include <memory>

class FMFriendTagModel;

// One of the tag requests ("friendGroup/add", "friendGroup/update",
// "friendGroup/delete", "friendGroup/updateFriend",
// "friendGroup/updateGroupUserList"): the action and its fields. A refusal
// is told as a tag refusal (FMReport::FriendTagRefused, the server's own
// text); one that ends the login, and no usable reply, as for any endpoint.
class FMFriendTagRequestAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMFriendTagRequestAPI)
public:
    QString action;
    QVariantMap fields;

    QString apiUrl() const override { return action; }
    QVariantMap apiParams() const override { return fields; }
    bool apiHandlesCode(qint64 code) const override;
    void apiDoError(const QVariant& reply) override;
};

// The friend tags ("friend groups" on the server): sends the tag requests,
// applies their replies to table "FMFriendTagModel", refreshes the list and
// tells the screens. One per account session; main thread only.
class FMFriendTagManager : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FMFriendTagManager)
public:
    // `ended` hears once whether the request succeeded (before the subject).
    void friendTagAdd(const QString& tagName, std::function<void(bool ok)> ended = {});
    void friendTagUpdate(const QString& tagId, const QString& tagName, std::function<void(bool ok)> ended = {});
    void friendTagDelete(const QString& tagId);
    // The tags of one friend (tag ids joined by ",").
    void friendTagUpdateFriendToUserId(const QString& friendId, const QString& tagIdStr);
    // The members of one tag (ids joined by ","; null sends the empty text).
    void friendTagUpdateTagUserList(const QString& tagId, const QString& userIdListStr);

    QList<std::shared_ptr<FMFriendTagModel>> getFriendTagListFromSQL() const;
    // Fetches the tag list at most once per session, even when it fails.
    void getFriendTagListOnlyOnceInLauchAPP();
    bool isRequestTagList() const { return m_isRequestTagList; }
    // Fetches the tag list; the endpoint stores it and announces it.
    void refresh();

    // Values: the localized confirmation texts.
    FMSubject& addFriendTagSubject() { return m_subjects[0]; }
    FMSubject& updateFriendTagNameSubject() { return m_subjects[1]; }
    FMSubject& deleteFriendTagSubject() { return m_subjects[2]; }
    FMSubject& updateTagsListToUserSubject() { return m_subjects[3]; }
    FMSubject& updateUserListToTagSubject() { return m_subjects[4]; } // never fired

private:
    FMFriendTagManager() = default;
    void send(const QString& action, const QVariantMap& fields, std::function<void(const QVariant& data)> applied,
              std::function<void(bool)> ended = {});

    bool m_isRequestTagList = false;
    FMSubject m_subjects[5];
};
