#pragma once

#include <QMetaType>

#include <memory>

class JXMessageObject;
class FMUserModel;

// One item of the conversation list: the conversation's row and its last
// message.
class JXMsgAndUserObject {
public:
    std::shared_ptr<JXMessageObject> message;
    std::shared_ptr<FMUserModel> user;

    static std::shared_ptr<JXMsgAndUserObject> unionWithMessage(std::shared_ptr<JXMessageObject> message,
                                                               std::shared_ptr<FMUserModel> user) {
        auto item = std::make_shared<JXMsgAndUserObject>();
        item->message = std::move(message);
        item->user = std::move(user);
        return item;
    }
};

Q_DECLARE_METATYPE(std::shared_ptr<JXMsgAndUserObject>)
