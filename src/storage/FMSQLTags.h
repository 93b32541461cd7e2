#pragma once

#include <QList>

#include <memory>

class FMFriendTagModel;

namespace FMSQLTags {
// The server's whole tag list: replaces the stored set in one transaction
// and announces it, an empty list too (its last tag was deleted).
void replaceTagList(const QList<std::shared_ptr<FMFriendTagModel>>& list);
} // namespace FMSQLTags
