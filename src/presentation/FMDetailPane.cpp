/*
 * Translates the kind of screen reported by an installed callback into a conversation id, with a
 * mutex guarding the stored callback.
 */
#include "presentation/FMDetailPane.h"

void FMDetailPane::setDetailPaneRootSource(std::function<DetailPaneRoot()> source) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_source = std::move(source);
}

QString FMDetailPane::currentChatUserId() const {
    std::function<DetailPaneRoot()> s;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Only the copy is made under the lock. The source then runs unlocked, so it may call
        // setDetailPaneRootSource without a deadlock.
        s = m_source;
    }
    if (!s) return {};
    const DetailPaneRoot root = s();
    switch (root.kind) {
    case DetailPaneKind::Chat:
    case DetailPaneKind::ChatRoom:
        return root.userId;
    case DetailPaneKind::NewFriend:
        return QStringLiteral("LOCAL_10001");
    case DetailPaneKind::QuickMsg:
        return QStringLiteral("1300");
    case DetailPaneKind::OfficialAccountsList:
    case DetailPaneKind::OfficialAccounts:
        return QStringLiteral("LOCAL_10005");
    case DetailPaneKind::None:
    case DetailPaneKind::Other:
        break;
    }
    return {};
}
