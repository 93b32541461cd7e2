#pragma once

#include "http/FMError.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class JXConnection;

// Something a request may point at without owning it: the pointer answers
// null once the target is gone (a released receiver is simply not told).
class FMWeakTarget {
public:
    FMWeakTarget() : m_alive(std::make_shared<int>(0)) {}
    FMWeakTarget(const FMWeakTarget&) : m_alive(std::make_shared<int>(0)) {}
    FMWeakTarget& operator=(const FMWeakTarget&) { return *this; }
    virtual ~FMWeakTarget() = default;
    std::weak_ptr<const void> aliveToken() const { return m_alive; }

private:
    std::shared_ptr<const int> m_alive;
};

template <class T>
class FMWeakRef {
public:
    FMWeakRef() = default;
    FMWeakRef(T* target) : m_ptr(target) {
        if (target) m_alive = target->aliveToken();
    }
    T* get() const { return m_ptr && !m_alive.expired() ? m_ptr : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    bool operator==(const T* other) const { return get() == other && other != nullptr; }

private:
    T* m_ptr = nullptr;
    std::weak_ptr<const void> m_alive;
};

// The receiver of the older facade's results. An operation that a receiver
// does not override counts as not implemented: the failure callbacks then
// answer nothing (std::nullopt), and the facade acts as for a receiver that
// left that operation out.
class JXServerResult : public virtual FMWeakTarget {
public:
    using Request = std::shared_ptr<JXConnection>;

    // A successful reply: "data" as the dictionary when it is a JSON object,
    // as the array when it is a JSON array; the other one is absent.
    virtual void didServerResultSucces(const Request& request, const std::optional<QVariantMap>& dict,
                                       const std::optional<QVariantList>& array) {}
    // A reply whose code is not 1, or whose body is not a JSON object; answer
    // 0 when the receiver has dealt with it (nothing reported).
    virtual std::optional<int> didServerResultFailed(const Request& request, const std::optional<QVariantMap>& dict) {
        return std::nullopt;
    }
    // A transport failure; any answer other than 0 has it reported
    // (CatalogueUnreachable).
    virtual std::optional<int> didServerConnectError(const Request& request, const FMError& error) {
        return std::nullopt;
    }
    // The request has been created and is about to start.
    virtual void didServerConnectStart(const Request& request) {}
    // An image download arrived (the receiver of an image download is an image view).
    virtual void setImage(const QByteArray& imageData, const QString& path) {}
};

// The request object's delegate (always the facade).
class JXConnectionDelegate : public virtual FMWeakTarget {
public:
    virtual void requestSuccess(const std::shared_ptr<JXConnection>& request) = 0;
    virtual void requestError(const std::shared_ptr<JXConnection>& request) = 0;
};
