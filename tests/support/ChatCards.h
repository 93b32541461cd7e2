#pragma once

// Clicks a message's card in a chat as a person does: once the list has come
// to rest with the row in view.

#include "http/FMHTTPTransport.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "support/Wait.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMListView.h"
#include "support/HistoryRow.h"

#include <QTest>

namespace quibtest {

// False when the row did not come to rest in view within `ms`, or shows no
// card.
inline bool clickMessageCard(JXChatViewController* chat, const QString& messageId, int ms) {
    FMChatHistoryModel* history = chat->viewModel()->history();
    FMListView* table = chat->tableView();
    const auto indexOf = [&] { return history->index(quibtest::rowOfId(*history, messageId)); };
    // The chat may scroll to its newest row meanwhile, and a rest at its top
    // pages older history in.
    const bool rests = waitUntil([&] {
        if (!table->viewport()->rect().contains(table->visualRect(indexOf()).center())) {
            table->scrollTo(indexOf());
            return false;
        }
        return !table->isperformSelector() && FMHTTPTransport::requestsInFlight() == 0;
    }, ms);
    if (!rests) return false;
    const QModelIndex index = indexOf();
    auto* kind = dynamic_cast<JXBaseChatCell*>(table->rowDelegate()->kindAt(index));
    if (!kind) return false;
    const QRect card =
        kind->layout(JXBaseChatCell::valueOf(index), kind->contentRectOf(table->visualRect(index), index)).bubble;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, card.center());
    return true;
}

} // namespace quibtest
