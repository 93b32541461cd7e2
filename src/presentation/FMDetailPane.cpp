#include "presentation/FMDetailPane.h"

#include <mutex>

namespace {

std::mutex g_lock;

std::function<FMDetailPane::DetailPaneRoot()>& source() {
    static std::function<FMDetailPane::DetailPaneRoot()> s;
    return s;
}

} // namespace

void FMDetailPane::setDetailPaneRootSource(std::function<DetailPaneRoot()> s) {
    std::lock_guard<std::mutex> lock(g_lock);
    source() = std::move(s);
}

QString FMDetailPane::currentChatUserId() const {
    std::function<DetailPaneRoot()> s;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        s = source();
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

FMDetailPane& FMDetailPane::shared() {
    static FMDetailPane pane;
    return pane;
}
