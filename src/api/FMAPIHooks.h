#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// What the endpoints need from parts built outside the core: the shared
// login record of the signed-in user and the display-name cache. The parts
// that own them plug them in; until then the step is skipped.
class FMAPIHooks {
public:
    // Fills the shared login record from a server dictionary (server-record
    // mapping; `api` is the API name handed along).
    static std::function<void(const QVariantMap& dictionary, const QString& api)>& fillLoginModel();
    // Drops every cached display name of the user.
    static std::function<void(const QString& userId)>& setNeedUpdateNick();

    // Convenience callers that skip a missing hook.
    static void callFillLoginModel(const QVariantMap& dictionary, const QString& api);
    static void callSetNeedUpdateNick(const QString& userId);

    // Drops the two hooks above (tests).
    static void reset();
};
