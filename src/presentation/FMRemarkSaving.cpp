#include "presentation/FMRemarkSaving.h"

#include "api/FMFriendAPIs.h"

bool FMRemarkSaving::save(const QString& userId, const QString& text, const QString& saved) {
    if (userId.isEmpty()) return false;
    const auto out = m_out.find(userId);
    if (out == m_out.end()) {
        if (text == saved) {
            // Typed back to what the service holds: nothing is left unsent.
            m_unsent.remove(userId);
            return false;
        }
        send(userId, text);
        return true;
    }
    const QString latest = out->next ? *out->next : out->sending;
    if (text == latest) return false;
    // After the one out: the service then ends with this one.
    out->next = text;
    return true;
}

std::optional<QString> FMRemarkSaving::shown(const QString& userId) const {
    const auto out = m_out.constFind(userId);
    if (out != m_out.cend()) return out->next ? *out->next : out->sending;
    const auto unsent = m_unsent.constFind(userId);
    if (unsent != m_unsent.cend()) return *unsent;
    return std::nullopt;
}

void FMRemarkSaving::send(const QString& userId, const QString& text) {
    m_out.insert(userId, Out{text, std::nullopt});
    auto api = FMSetFriendRemarkNameAPI::keepingTheOther(userId, text, std::nullopt);
    const std::weak_ptr<FMRemarkSaving*> self = m_self;
    api->completion = [self, userId, text](const FMAPIResult& result) {
        // No usable reply (the endpoint said why): the service never had it.
        if (const auto alive = self.lock())
            (*alive)->answered(userId, text, result.isSuccess(), !result.isSuccess() && result.error.isTransportLevel());
    };
    api->request()();
}

void FMRemarkSaving::answered(const QString& userId, const QString& text, bool accepted, bool unanswered) {
    const auto out = m_out.find(userId);
    if (out == m_out.end()) return;
    const std::optional<QString> next = out->next;
    m_out.erase(out);
    // A later edit goes now, unless the service holds it already.
    if (next && !(accepted && *next == text)) {
        send(userId, *next);
        return;
    }
    if (unanswered) m_unsent.insert(userId, text);
    else m_unsent.remove(userId);
    if (m_ended) m_ended(userId, text, accepted);
}
