#pragma once

#include "storage/FMOfficialAccountsModel.h"
#include "ui/chat/JXChatViewController.h"

#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <memory>

class FMChatSender;
class FMOfficialChatModel;

// An official account's conversation: the chat window's message table and
// sending over the account's chat id, with the account's loading (menu,
// sync tasks, server pages by sequence number), the back button "创作号",
// the info button, and the input bar slot under the list. Until the
// account's own bar is given (setInputBar), a plain text box sends its
// text as typed on Return.
class FMOfficialAccountsViewController : public JXChatViewController {
    Q_OBJECT
public:
    // The height of the slot in menu mode and with the keyboard open.
    static constexpr int kMenuHeight = 44;
    static constexpr int kKeyboardHeight = 180;

    FMOfficialAccountsViewController(const FMOfficialAccountsModel& account, FMAccountSession* session,
                                 QObject* parent = nullptr);
    ~FMOfficialAccountsViewController() override;

    FMOfficialChatModel* model() const { return m_model.get(); }
    FMChatSender* sender() const { return m_sender.get(); }
    const FMOfficialAccountsModel& account() const;

    // The account's input bar takes the slot (the text box goes); the slot
    // is `height` high until setInputHeight says otherwise.
    void setInputBar(QWidget* bar, int height = kMenuHeight);
    void setInputHeight(int height);
    // The stand-in text box (null once a bar was given).
    QPlainTextEdit* textBox() const { return m_textBox; }
    // Sends the stand-in box's text as typed and empties it.
    void sendTextBox();

    // Opens an article or a menu entry's address; the system's browser
    // unless a window is set.
    std::function<void(const QString& url, const QString& title)> openArticle;
    // The info button's record arrived (the profile shows it).
    std::function<void(const FMOfficialAccountsModel& account)> showProfile;

    // A left press at `pos` of the list's viewport: a failed mark resends,
    // an article row opens its article. Answers whether it took the press.
    bool officialPressAt(const QPoint& pos);

    void viewWillAppear() override;
    void viewDidAppear() override;

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<FMChatSender> m_sender;
    std::unique_ptr<FMOfficialChatModel> m_model;
    FMOfficialAccountsModel m_account;
    QPointer<QPlainTextEdit> m_textBox;
};
