#pragma once

#include "ui/kit/FMPanel.h"

class FMButton;

// The add pop-over under the conversation list's add button: "发起群聊"
// and "添加好友". The owner keeps one panel, toggles it with each click of
// its button and gives each entry its action (the buttons' didClickEvent);
// choosing an entry hides it.
class FMAddFriendPanel : public FMPanel {
    Q_OBJECT
public:
    static constexpr int kTopOffset = 64;
    explicit FMAddFriendPanel(QWidget* parent = nullptr);

    FMButton* creatGroupChatButton() const { return m_group; }
    FMButton* addFriendButton() const { return m_add; }

    // Shown when hidden (right-aligned with the list, 64 below its top),
    // hidden when shown. Answers whether it is shown now.
    bool toggleUnder(QWidget* list);
    // The frame for a list's rectangle in global coordinates.
    static QRect frameUnder(const QRect& listGlobal, const QSize& size);

protected:
    void initSubViews() override;

private:
    FMButton* m_group = nullptr;
    FMButton* m_add = nullptr;
};
