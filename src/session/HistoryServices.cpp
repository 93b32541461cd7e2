/*
 * Joins the stored groups by asking the current IM session's room pool to create them all, and
 * does nothing without a session or a pool.
 */
#include "session/HistoryServices.h"

#include "api/FMHistoryAPI.h"
#include "im/JXRoomPool.h"
#include "im/JXXMPP.h"

namespace {

class ImHistoryLinks final : public FMHistoryLinks {
public:
    void joinAllRooms() override {
        const auto session = JXXMPP::sharedInstance();
        if (session && session->roomPool()) session->roomPool()->createAll();
    }
};

} // namespace

FMHistoryLinks& historyLinks() {
    static ImHistoryLinks links;
    return links;
}
