/*
 * Each hook lives in a function-local static returned by reference, so assigning through the
 * accessor plugs it in for the call helpers.
 */
#include "api/FMAPIHooks.h"

std::function<void(const QVariantMap&, const QString&)>& FMAPIHooks::fillLoginModel() {
    static std::function<void(const QVariantMap&, const QString&)> hook;
    return hook;
}

std::function<void(const QString&)>& FMAPIHooks::setNeedUpdateNick() {
    static std::function<void(const QString&)> hook;
    return hook;
}

void FMAPIHooks::callFillLoginModel(const QVariantMap& dictionary, const QString& api) {
    // Invoking an empty std::function would throw std::bad_function_call, hence the test.
    if (const auto& hook = fillLoginModel()) hook(dictionary, api);
}

void FMAPIHooks::callSetNeedUpdateNick(const QString& userId) {
    if (const auto& hook = setNeedUpdateNick()) hook(userId);
}

void FMAPIHooks::reset() {
    // Empties the slot itself, which can be assigned again later.
    fillLoginModel() = nullptr;
    setNeedUpdateNick() = nullptr;
}
