#pragma once

#include "presentation/FMAttributedString.h"

class JXMessageObject;
class FMUserModel;

// Styled one-line previews for the conversation list. These are the styled
// forms of FMMessageManager's previews (same operation names): the plain
// texts stay in the store, which needs them for conversation rows, while the
// styles and the emoji images are the screens' concern.
class FMMessagePreview {
public:
    // The preview (FMMessageManager::getNickAndLastContent) in the list's
    // grey, its emoji as images, with the mention marker of the conversation
    // row in front (atType: 3 me, 2 everybody, 1 a followed member).
    static FMAttributedString getNickAndLastContentAttributedString(const JXMessageObject& msg, int atType);
    static FMAttributedString getNickAndLastContentAttributedString(const JXMessageObject& msg,
                                                                    const FMUserModel& user);
};
