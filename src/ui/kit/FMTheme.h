#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QAbstractScrollArea;

// The one look of the screens: colour and font tokens. Widgets and painted
// rows take their colours and fonts from here instead of literals, so a
// change of look is a change in one file. Sizes are logical pixels (what the
// screens' layouts measure in), never points, so text and boxes scale
// together with the device pixel ratio.
namespace FMTheme {

enum class Color {
    Text,              // primary text
    SecondaryText,     // captions, times, hints
    PlaceholderText,   // empty fields, disabled labels
    Accent,            // buttons, links, selection marks
    AccentSoft,        // selected-row background, light accent fills
    Positive,          // success, rises
    PositiveSoft,
    Negative,          // errors, falls, badges
    NegativeSoft,
    SwitchOn,
    SwitchOff,         // the off switch's outline and the track it fades from
    Background,        // windows and lists
    ScreenBackground,  // a screen's own view, just off white
    WindowBackground,  // secondary windows and the navigation stack
    OnShade,           // text and marks drawn over Shade or OverlayBackground
    SecondaryBackground, // grouped areas, headers
    Hover,             // a row under the pointer
    Separator,         // lines between rows
    Border,            // field and card borders
    Disabled,
    Shade,             // the dimmed area behind overlays and sheets
    OverlayBackground, // the transient overlay's box
    SearchHighlight,
    OwnBubble,         // chat: the user's own message bubbles
    OtherBubble,       // chat: others' message bubbles
    BubbleText,        // chat: message text
    BurnPlaceholder,   // chat: the text standing for an unread burn message
    NoticeText,        // chat: notice lines and time headers
    QuoteText,         // chat: the quoted line of a reply
    OwnQuoteLine,      // chat: the line under a quote in an own bubble
    OtherQuoteLine,    // chat: the same in others' bubbles
    ChatBackground,    // chat: behind the messages
    SelectedRow,       // lists: the chosen row's background
    Badge,             // the unread badge
    BadgeMuted,        // the unread badge of a muted conversation
    SystemTag,         // the "官方" tag of the fixed system conversations
    SystemTagText,     // its text
};

enum class Font {
    Caption,   // 11: badges, tiny notes
    Small,     // 12: times, secondary lines
    Body,      // 13: rows, fields, buttons
    Medium,    // 14: row titles
    Large,     // 15: emphasised titles
    Title,     // 16: window and bar titles
    Heading,   // 20: sign-in headings
};

QColor color(Color token);
// The font of a token; bold when asked.
QFont font(Font token, bool bold = false);
// A font of a given logical pixel size (for the few sizes no token names).
QFont fontOfSize(qreal pixels, bool bold = false);
// The application palette built from the tokens (window, base, text,
// highlight, link, placeholder); set once at start-up.
QPalette palette();
// Sets the palette on the application (once, at start-up).
void apply();
// `base` with the colour of `role` set to the token in every group.
QPalette withColor(QPalette base, QPalette::ColorRole role, Color token);
// The area's scroll bars with a handle darker than their track. The
// platform's own look draws the handle lighter than the track, so a list
// sitting at its end seems to show the bar at the other end.
void styleScrollBars(QAbstractScrollArea* area);

} // namespace FMTheme
