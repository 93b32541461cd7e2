#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QMessageBox;

// Builder of modal questions and notices: a window-modal sheet on the main
// window whose pressed button's code (1000 for the first, 1001, 1002) goes
// to the handler. Texts are always shown as plain text: they often come from
// a server or a peer and must never be read as markup.
//
//   FMAlert::defaultAlert()->informativeText(text)->addButton(cancel)
//       ->completionHandler([](qint64 code) { if (code == FMAlert::kFirstButton) ... });
class FMAlert : public std::enable_shared_from_this<FMAlert> {
public:
    enum Style : quint64 { Warning = 0, Informational = 1, Critical = 2 };
    static constexpr qint64 kFirstButton = 1000;
    using Handler = std::function<void(qint64 code)>;

    static std::shared_ptr<FMAlert> newAlert();
    // One button "确定" (localised).
    static std::shared_ptr<FMAlert> defaultAlert();

    std::shared_ptr<FMAlert> forWindow(QWidget* window);
    std::shared_ptr<FMAlert> alertStyle(quint64 style);
    // An empty (null) title adds no button.
    std::shared_ptr<FMAlert> addButton(const QString& title);
    std::shared_ptr<FMAlert> messageText(const QString& text);
    std::shared_ptr<FMAlert> informativeText(const QString& text);
    // Stores the handler and shows the sheet at once; returns it.
    QMessageBox* completionHandler(Handler handler);

    // Shows the sheet (again, with the same content, when called again).
    QMessageBox* show();
    // Closes a sheet shown here without an answer: its handler does not run.
    static void withdraw(QMessageBox* sheet);

    QWidget* window() const { return m_window; }
    QStringList buttonTitles() const { return m_buttons; }

    // A text as every alert shows it: control characters drawn as their
    // pictures (line breaks stay breaks), direction overrides and isolates
    // replaced, so nothing in it acts or reorders what follows; cut after
    // kShownLines lines or kShownCharacters characters ("…"), and a word
    // longer than kUnbrokenRun characters given places to wrap, so the
    // alert fits the screen.
    static QString shownText(const QString& text);
    static constexpr int kShownLines = 12;
    static constexpr int kShownCharacters = 600;
    static constexpr int kUnbrokenRun = 80;

private:
    FMAlert();

    QPointer<QWidget> m_window;
    bool m_windowSet = false;
    quint64 m_style = Warning;
    QStringList m_buttons;
    QString m_message;
    QString m_info;
    Handler m_handler;
};
