#pragma once

#include "api/FMAPIRequest.h"
#include "foundation/FMSingleton.h"
#include "foundation/FMSubject.h"
#include "http/FMError.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <string>

class FMUserModel;

// The endpoint a command's execution runs (FMAPIServer::run): its path and
// method, and the execution's input as its parameters. An error reply is
// reported as the request builder reports one (FMReport::RequestFailed)
// unless the run is quiet (reportsFailure).
class FMAPICommandRequest : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMAPICommandRequest)
public:
    QString path;
    bool get = false;
    bool signsQuery = false; // a GET's parameters signed in the query
    QVariantMap input;

    QString apiUrl() const override { return path; }
    quint64 apiMethod() const override { return get ? 0 : 1; }
    bool apiSignsQuery() const override { return signsQuery; }
    QVariantMap apiParams() const override { return input; }
    void apiDoError(const QVariant& reply) override;
};

// A command a screen executes with a parameter dictionary. Each execution
// runs one endpoint and ends with one FMAPIResult: handed to the
// execution's completion, then the reply's data sent on `responseSignal` or
// the error on `errorSignal` (never on the response signal). One execution
// at a time: executing while one runs is refused (its completion gets the
// refusal).
class FMAPIRequestCommand {
public:
    // Runs one execution with its input; `done` must be called exactly once.
    using Execution = std::function<void(const QVariantMap& input, std::function<void(const FMAPIResult&)> done)>;

    explicit FMAPIRequestCommand(Execution execution);
    FMAPIRequestCommand(const FMAPIRequestCommand&) = delete;
    FMAPIRequestCommand& operator=(const FMAPIRequestCommand&) = delete;

    // The input of the last execution: the value when it is a dictionary,
    // else an empty one.
    QVariantMap params;

    // Stores the input and executes; false (nothing sent) while an execution runs.
    bool requestWithParams(const QVariant& value, FMAPIRequest::Completion completion = {});
    bool isExecuting() const { return *m_executing; }

    FMSubject& responseSignal() { return m_response; }
    FMSubjectT<FMError>& errorSignal() { return m_errors; }

private:
    Execution m_execution;
    std::shared_ptr<bool> m_executing = std::make_shared<bool>(false);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    FMSubject m_response;
    FMSubjectT<FMError> m_errors;

public:
    ~FMAPIRequestCommand() { *m_alive = false; }
};

// Base of the command facades: each facade class has one shared instance,
// and each command is made on its first read and kept.
class FMAPIServer : public FMSingleton {
    Q_GADGET
public:
    static QString getSalt() { return FMAPIRequest::getSalt(); }
    static QString sortParamsAndToString(const QVariantMap& params) {
        return FMAPIRequest::sortParamsAndToString(params);
    }

    // Registration fields from a user record (no caller yet). The first form
    // sends the digest of the signed-in user's saved password and makes no
    // keys; the second the digest of the given password, with new key pairs
    // whose private halves are wrapped under it.
    static QVariantMap getRegisterParamWithUser(const FMUserModel& user, const QString& smsCode);
    static QVariantMap getRegisterParamWithUser(const FMUserModel& user, const QString& smsCode,
                                                const QString& password);

    // Runs one FMAPICommandRequest; `done` is its completion. GET sends the
    // parameters in the query, POST in the body.
    static void run(bool get, const QString& path, const QVariantMap& params, FMAPIRequest::Completion done);

protected:
    std::unique_ptr<FMAPIRequestCommand>& command(const char* name);

private:
    std::map<std::string, std::unique_ptr<FMAPIRequestCommand>> m_commands;
};

// Friends and user settings.
class FMAPIFriendServer : public FMAPIServer {
    Q_GADGET
    FM_SINGLETON(FMAPIFriendServer)
public:
    // The whole friend list (pageSize 10000), stored; local friends missing
    // from it are deleted. The input is ignored.
    FMAPIRequestCommand& getFriendListCommand();
    FMAPIRequestCommand& getUserInfoCommand();
    FMAPIRequestCommand& getUserSettingInfoCommand();
    FMAPIRequestCommand& changeUserSettingCommand();
    FMAPIRequestCommand& searchUserCommand();
    FMAPIRequestCommand& addFriendCommand();
    FMAPIRequestCommand& removeBlackListCommand();

    // The friend-list page size: the whole list in one page, so that pruning
    // the local friends never drops one the server still has.
    static constexpr int kFriendListPageSize = 10000;

private:
    FMAPIFriendServer() = default;
};

// The version check.
class FMAPIConfigServer : public FMAPIServer {
    Q_GADGET
    FM_SINGLETON(FMAPIConfigServer)
public:
    FMAPIRequestCommand& checkVersionCommand();

private:
    FMAPIConfigServer() = default;
};

// Registration and account.
class FMAPILoginServer : public FMAPIServer {
    Q_GADGET
    FM_SINGLETON(FMAPILoginServer)
public:
    FMAPIRequestCommand& checkSMSCodeCommand();
    // The input sealed as the registration block; the decrypted result is
    // sent. A result that does not decrypt ends the execution with an error.
    FMAPIRequestCommand& registerCommand();
    FMAPIRequestCommand& forgetPasswordCommand();
    FMAPIRequestCommand& checkMobileIsBindedCommand();
    FMAPIRequestCommand& getLoginInfoCommand();

private:
    FMAPILoginServer() = default;
};
