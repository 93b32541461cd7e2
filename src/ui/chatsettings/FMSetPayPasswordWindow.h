#pragma once

#include "ui/kit/FMView.h"
#include "ui/kit/FMWindow.h"

#include <QPointer>

#include <functional>

class FMLabel;
class FMPayPasswordTextField;

// The content of the hidden-chat password window: a title, the warning that
// hidden chats are lost with a forgotten password, six digit squares, and
// the line that says the two entries differed.
class FMPayPasswordView : public FMView {
    Q_OBJECT
public:
    FMLabel* titleLabel = nullptr;
    FMLabel* subTitleLabel = nullptr;
    FMPayPasswordTextField* passwordField = nullptr;
    FMLabel* errorLabel = nullptr;

protected:
    void initSubViews() override;
    void paintEvent(QPaintEvent* e) override;
};

// Asks for a new six-digit hidden-chat password, twice. Matching entries go
// once to `didInputFinishAction` and close the window; a different second
// entry says so on this window and asks for the repetition again. Closing
// the window (or leaving it) reports nothing. The digits are held only in
// memory while the window asks.
class FMSetPayPasswordWindow : public FMWindow {
    Q_OBJECT
public:
    explicit FMSetPayPasswordWindow(QWidget* parent = nullptr);
    ~FMSetPayPasswordWindow() override;

    FMPayPasswordView* mainView = nullptr;
    bool isAgain() const { return m_isAgain; }
    std::function<void(const QString& password)> didInputFinishAction;

    void showWindow() override;
    // One completed entry of six digits (what the field reports).
    void inputFinished(const QString& digits);

protected:
    void initSubViews() override;
    void bindActions() override;

private:
    bool m_isAgain = false;
    QString m_password;
};

// The password view as a page: the title by `type` (0 first entry, 1 the
// repetition; other values keep the title), the digit field focused, and
// each completed entry reported with the type. It neither compares nor
// stores entries; no screen opens it.
class FMPayPasswordViewController : public FMViewController {
    Q_OBJECT
public:
    using FMViewController::FMViewController;

    FMPayPasswordView* mainView();
    quint64 type() const { return m_type; }
    void setType(quint64 type);
    std::function<void(quint64 type, const QString& digits)> didInputFinishAction;

    void updateDataSource();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void bindActions() override;

private:
    QPointer<FMPayPasswordView> m_mainView;
    quint64 m_type = 0;
};
