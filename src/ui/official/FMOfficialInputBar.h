#pragma once

#include "ui/kit/FMMenuAlertView.h"
#include "ui/kit/FMView.h"

#include <QList>
#include <QPointer>

#include <functional>

class FMButton;

// One entry of an account's menu as the bar shows it: its title, the
// address it opens, and its sub-entries (a pop-up when there are some).
struct FMOfficialMenuEntry {
    QString name;
    QString url;
    QList<FMOfficialMenuEntry> menuList;
    bool hasSubEntries() const { return !menuList.isEmpty(); }
};
class FMChatTextView;
class FMMenuAlertView;

// The input bar of a creator account's conversation, in two modes:
// menu mode (44 points): one button per top-level menu entry, equal widths
// with separators between them, and a keyboard button at the right;
// keyboard mode (180 points): the emoji button, the back-to-menu button
// and the text box. An entry with sub-entries opens a pop-up list of them;
// any other entry, and a chosen sub-entry, is reported through
// didSelecMenuEvent. The conversation wires the emoji button and the text
// box's sending.
class FMOfficialAccountsInputView : public FMView {
    Q_OBJECT
public:
    using Menu = FMOfficialMenuEntry;

    static constexpr int kMenuHeight = 44;
    static constexpr int kKeyboardHeight = 180;
    static constexpr int kButtonAreaLeft = 10;
    static constexpr int kToolSide = 40;
    static constexpr int kKeyboardRight = 10;
    static constexpr int kTextTop = 40;
    static constexpr int kTextInset = 15;
    static constexpr int kSeparatorInset = 10;
    static constexpr qint64 kFirstTag = 100;

    explicit FMOfficialAccountsInputView(QWidget* parent = nullptr);

    const QList<Menu>& menuDataSource() const { return m_menus; }
    const QList<Menu>& currentSelectMenuDataSource() const { return m_current; }

    QWidget* menuContentView() const { return m_menuContent; }
    QWidget* menuButtonView() const { return m_buttonArea; }
    QWidget* menuSeparator() const { return m_menuSeparator; }
    FMButton* keyboardButton() const { return m_keyboardButton; }
    QWidget* inputContentView() const { return m_inputContent; }
    FMButton* faceButton() const { return m_faceButton; }
    FMButton* menuButton() const { return m_menuButton; }
    FMChatTextView* textView() const { return m_textView; }
    // The pop-up list of sub-entries (made on first use, then reused).
    FMMenuAlertView* menuAlert();
    bool hasMenuAlert() const { return m_menuAlert; }

    // The top-level buttons and the separators between them, left to right.
    QList<FMButton*> menuButtons() const;
    QList<QWidget*> buttonSeparators() const;

    // 0 menu mode (the start), 1 keyboard mode.
    quint64 style() const { return m_style; }
    void setStyle(quint64 style);

    // Rebuilds the top-level buttons from `menus`.
    void reloadMenuView(const QList<Menu>& menus);
    // The account's menu arrived: the buttons are rebuilt; an empty menu
    // leaves only the keyboard, with no way back to the menu.
    void menuListArrived(const QList<Menu>& menus);

    void keyboardModelButtonClickEvent() { setStyle(1); }
    void menuModeButtonClickEvent() { setStyle(0); }
    // A top-level button: opens its sub-entries or reports its entry.
    void didClickMenuButtonEvent(FMButton* button);

    std::function<void(quint64 style)> didToggleStyleEvent;
    std::function<void(const Menu& entry)> didSelecMenuEvent;

protected:
    void initSubViews() override;
    void bindActions() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutBars();
    void layoutMenuButtons();

    QList<Menu> m_menus;
    QList<Menu> m_current;
    quint64 m_style = 0;
    QWidget* m_menuContent = nullptr;
    QWidget* m_buttonArea = nullptr;
    QWidget* m_menuSeparator = nullptr;
    FMButton* m_keyboardButton = nullptr;
    QWidget* m_inputContent = nullptr;
    FMButton* m_faceButton = nullptr;
    FMButton* m_menuButton = nullptr;
    FMChatTextView* m_textView = nullptr;
    QPointer<FMMenuAlertView> m_menuAlert;
};
