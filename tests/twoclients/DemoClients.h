#pragma once

// What the walks of several client processes against `quib-testserver
// --demo --demo-chats` share: the demo accounts, one client's launch and
// sign-in through its login window, opening a conversation by a click on
// its row, writing into a chat's input, the rows a chat window shows, and
// starting and stopping the server and the other clients' processes.

#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "foundation/FMReachability.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/JXXMPP.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMConversationListModel.h"
#include "session/FMAccountSession.h"
#include "session/FMLoginManager.h"
#include "storage/JXMessageObject.h"
#include "support/Wait.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/conversations/JXMessageViewController.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"
#include "ui/main/JXMainViewController.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace democlients {

using quibtest::waitUntil;

struct DemoAccount {
    QString phone;
    QString password;
    QString userId;
    QString name;
};
// The accounts `quib-testserver --demo` adds; with --demo-chats the first
// two share a group and the third is a friend of both.
inline const DemoAccount kOne{"13800000001", "demo1234", "10000001", "Demo One"};
inline const DemoAccount kTwo{"13800000002", "demo1234", "10000002", "Demo Two"};
inline const DemoAccount kThree{"13800000003", "demo1234", "10000003", "Demo Three"};

constexpr int kStepMs = 15000;

// A row of a chat window's table as the user sees it.
struct Row {
    QString from;
    int type = 0;
    QString content;
};
inline QList<Row> rowsOf(JXChatViewController* chat) {
    QList<Row> rows;
    FMChatHistoryModel* model = chat && chat->viewModel() ? chat->viewModel()->history() : nullptr;
    if (!model) return rows;
    for (int r = 0; r < model->rowCount(); ++r)
        if (const auto m = model->messageAt(r)) rows << Row{m->fromUserId(), m->typeValue(), m->content};
    return rows;
}
// The ids of the rows a chat window shows, top to bottom.
inline QStringList shownIds(JXChatViewController* chat) {
    QStringList ids;
    FMChatHistoryModel* model = chat && chat->viewModel() ? chat->viewModel()->history() : nullptr;
    for (int r = 0; model && r < model->rowCount(); ++r)
        if (const auto m = model->messageAt(r)) ids << m->messageId;
    return ids;
}
inline bool hasText(JXChatViewController* chat, const QString& from, const QString& content) {
    const auto rows = rowsOf(chat);
    return std::any_of(rows.begin(), rows.end(),
                       [&](const Row& r) { return r.from == from && r.type == 1 && r.content == content; });
}

// The chat shows my text `content` as taken by the server.
inline bool sentByMe(JXChatViewController* chat, const QString& content) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    for (int r = 0; r < model->rowCount(); ++r)
        if (const auto m = model->messageAt(r); m && m->getIsMySend() && m->content == content)
            return m->isSend.toInt() == 1;
    return false;
}

// The visible windows and their texts, to tell what stopped a step.
inline QString shownWindows() {
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        QString texts;
        for (auto* label : w->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) texts += label->text() + "|";
        out << QString("%1 \"%2\" %3").arg(w->metaObject()->className(), w->windowTitle(), texts.left(200));
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        for (FMHUD* hud : FMHUD::shownIn(w)) out << "notice " + hud->text();
    return out.join("; ");
}

// Types `text` into the focused widget `w`: keys where it has them, else
// each character as an input method hands it over.
inline void typeInto(QWidget* w, const QString& text) {
    const bool keys = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
    if (keys) {
        QTest::keyClicks(w, text);
        return;
    }
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// One client: the whole application of this process, signed in as `me`.
class DemoClient {
public:
    explicit DemoClient(DemoAccount me) : m_me(std::move(me)) {}

    ~DemoClient() {
        // Requests nobody waits for (an upload's record, receipts) end first.
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 3000);
        app.reset();
        AppWiring::uninstall();
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        JXServer::sharedInstance()->destroyInstance();
        QSettings().clear();
    }

    const DemoAccount& me() const { return m_me; }

    // The launch as a configured build starts, against `api`; in the
    // interface language `language` ("zh", "big5", "en") when one is given.
    void launch(const QString& api, const QString& language = QString()) {
        QSettings().clear();
        if (!language.isEmpty()) QSettings().setValue(QStringLiteral("kLocalLanguage"), language);
        JXConstant::destroyInstance();
        JXSessionSecrets::setServicePrefix("quib-tests-democlients-" + m_me.userId);
        JXSessionSecrets::setUseKeychain(false);
        versionManage::sharedInstance()->didReceive(QVariantMap{{"apiUrl", api}});
        AppWiring::install();
        app = std::make_unique<AppDelegate>();
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        app->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
    }

    // Phone, password, the login button, as a user signs in.
    void signInThroughTheLoginWindow() {
        FMLoginViewController* login = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            login = app->loginNavigation()
                        ? qobject_cast<FMLoginViewController*>(app->loginNavigation()->topViewController())
                        : nullptr;
            return login && FMLoginManager::sharedManager()->isRequestConfig;
        }, kStepMs)) << "the login window fetched the configuration";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), kStepMs));
        FMLoginView* form = login->mainView();
        // What an earlier sign-in of this process left in the fields is typed over.
        QTest::mouseClick(form->accountField, Qt::LeftButton);
        QTest::keyClick(form->accountField, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form->accountField, m_me.phone);
        QTest::keyClick(form->passwordField->secureTextField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form->passwordField->secureTextField(), m_me.password);
        QTest::mouseClick(form->confirmButton, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return app->mainVC() && app->session(); }, kStepMs))
            << "the main window came up; shown: " << shownWindows().toStdString();
        ASSERT_TRUE(waitUntil([&] { return app->session()->im() && app->session()->im()->isLogined() == 1; }, kStepMs))
            << "the IM session is up";
    }

    // The id of the group row named `name` in the conversation list, once listed.
    QString groupNamed(const QString& name, int waitMs = kStepMs) {
        QString id;
        auto* model = app->mainVC()->conversationList()->model();
        waitUntil([&] {
            for (int r = 0; model && r < model->rowCount(); ++r) {
                const QModelIndex at = model->index(r);
                if (model->data(at, FMConversationListModel::IsGroupRole).toBool() &&
                    model->data(at, FMConversationListModel::NameRole).toString() == name)
                    id = model->data(at, FMConversationListModel::ConversationIdRole).toString();
            }
            return !id.isEmpty();
        }, waitMs);
        return id;
    }

    // The chat the details pane shows, when it is `conversationId`'s.
    JXChatViewController* shownChat(const QString& conversationId = QString()) const {
        const auto shown = app->mainVC()->detailsNavigationController()->childViewControllers();
        auto* chat = shown.isEmpty() ? nullptr : qobject_cast<JXChatViewController*>(shown.first());
        if (!chat || !chat->tableView()->model()) return nullptr;
        return conversationId.isEmpty() || chat->conversationId() == conversationId ? chat : nullptr;
    }

    // Clicks the conversation's row in the list; answers its chat window.
    JXChatViewController* open(const QString& conversationId) {
        auto* list = app->mainVC()->conversationList();
        int row = -1;
        if (!waitUntil([&] { return list->model() && (row = list->model()->rowOfConversation(conversationId)) >= 0; },
                       kStepMs)) {
            ADD_FAILURE() << "no row for " << conversationId.toStdString();
            return nullptr;
        }
        FMListView* view = list->listView();
        view->scrollTo(list->model()->index(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(list->model()->index(row)).center());
        JXChatViewController* chat = nullptr;
        waitUntil([&] { return (chat = shownChat(conversationId)) != nullptr; }, kStepMs);
        if (!chat) ADD_FAILURE() << "the click did not open " << conversationId.toStdString();
        return chat;
    }

    // Types a text into the chat's input and sends it with Return.
    static void write(JXChatViewController* chat, const QString& words) {
        auto* input = chat->inputArea()->findChild<FMChatInputView*>();
        ASSERT_TRUE(input);
        FMChatTextView* text = input->textView();
        text->setFocus();
        typeInto(text, words);
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_TRUE(text->plainText().isEmpty()) << "sent and emptied";
    }

    void shoot(QWidget* window, const QString& name) const {
        const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
        if (dir.isEmpty() || !window) return;
        QDir().mkpath(dir);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        window->grab().save(QDir(dir).filePath(name + ".png"));
    }

    std::unique_ptr<AppDelegate> app;

private:
    DemoAccount m_me;
};

// What a sign-out keeps of the user defaults (the launch of a test client
// clears them all): everything but the session's secrets and the login
// form's prefill.
inline QVariantMap& keptDefaults() {
    static QVariantMap kept;
    return kept;
}
inline void keepDefaults() {
    QSettings settings;
    keptDefaults().clear();
    for (const QString& key : settings.allKeys()) {
        if (JXSessionSecrets::isSecretKey(key) || key == "myToken" || key == "myUserLoginName" ||
            key == "myUserPassword")
            continue;
        keptDefaults().insert(key, settings.value(key));
    }
}
// Quits as signing out does: the session ends, what it keeps is kept.
inline void signOut(DemoClient& client) {
    waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs);
    // The IM session ends first, as the menu's logout ends it.
    if (client.app->session() && client.app->session()->im()) client.app->session()->im()->logout();
    client.app.reset();
    keepDefaults();
}
inline void restoreDefaults() {
    QSettings settings;
    for (auto it = keptDefaults().cbegin(); it != keptDefaults().cend(); ++it) settings.setValue(it.key(), it.value());
}

// The test server program in demo mode with its chats (and `more` options);
// answers its API address.
inline QString startServer(QProcess& server, const QStringList& more = {}) {
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(QUIB_TESTSERVER), QStringList{"--demo", "--demo-chats"} + more);
    if (!server.waitForStarted(5000)) return {};
    QByteArray out;
    waitUntil([&] {
        out += server.readAll();
        return out.contains("Demo chats");
    }, quibtest::kHangMs);
    const auto match = QRegularExpression("API server on (\\S+)").match(QString::fromUtf8(out));
    return match.hasMatch() ? match.captured(1) : QString();
}

// A control action of the test server (unsigned, local); its reply's data.
inline QJsonObject serverControl(const QString& api, const QString& action,
                                 const QList<QPair<QString, QString>>& params) {
    QNetworkAccessManager http;
    QNetworkRequest request{QUrl(api + action)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QUrlQuery body;
    for (const auto& [key, value] : params) body.addQueryItem(key, value);
    QNetworkReply* reply = http.post(request, body.toString(QUrl::FullyEncoded).toUtf8());
    waitUntil([&] { return reply->isFinished(); }, kStepMs);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    EXPECT_EQ(answer.value("resultCode").toInt(), 1) << action.toStdString();
    return answer.value("data").toObject();
}

inline void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

// This test program again, as another client: `role` and the API address in
// its environment, only `test` run.
inline void startPeer(QProcess& peer, const char* roleVariable, const QString& role, const QString& api,
                      const QString& test) {
    peer.setProcessChannelMode(QProcess::MergedChannels);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(roleVariable, role + "," + api);
    peer.setProcessEnvironment(env);
    peer.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test, "--gtest_also_run_disabled_tests"});
}

// What a peer's process printed until now (kept, since reading empties it).
inline bool peerSaid(QProcess& peer, QByteArray& log, const QByteArray& marker) {
    log += peer.readAll();
    return log.contains(marker);
}

// A walk in turns: the first client writes each act to the other's input,
// one word a line, and waits until the other prints that it looked
// ("QUIB-PEER-SAW-<word>").

// The other client: prints `marker` for the first to read.
inline void tell(const QByteArray& marker) {
    std::printf("\nQUIB-PEER-%s\n", marker.constData());
    std::fflush(stdout);
}

// The other client: whether the first has written `word` (a line of its
// own) to this process's input.
inline bool heard(const QByteArray& word) {
    static QByteArray input;
    static const bool nonBlocking = [] { return fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK) == 0; }();
    if (!nonBlocking) return false;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(0, buffer, sizeof buffer)) > 0) input.append(buffer, n);
    return input.split('\n').contains(word);
}

// The first client's side of the talk.
class Acting {
public:
    Acting(QProcess& peer, QByteArray& log) : m_peer(peer), m_log(log) {}

    // Tells the other client what was done, then waits for its look.
    void told(const QByteArray& word) {
        m_peer.write(word + "\n");
        m_peer.waitForBytesWritten(1000);
        const bool answered = waitUntil([&] { return said("SAW-" + word) || m_peer.state() == QProcess::NotRunning; },
                                        4 * kStepMs);
        EXPECT_TRUE(answered && said("SAW-" + word)) << "the other client looked after \"" << word.toStdString()
                                                     << "\"\n"
                                                     << m_log.toStdString();
    }
    bool said(const QByteArray& marker) { return peerSaid(m_peer, m_log, "QUIB-PEER-" + marker); }

private:
    QProcess& m_peer;
    QByteArray& m_log;
};

} // namespace democlients
