#!/usr/bin/env bash
# Screenshots of what a user sees, under a virtual X display: every sign-in
# screen in the 400x500 login window (login, QR code, registration, captcha,
# password setting, forgotten password; in sign-in/), the chat input with a
# typed text, an emoji and a mention, its mention list and emoji picker (in
# chat-input/), the contacts screens (contacts list, friend requests, find
# friends, blacklist, groups, the friend editor, the tags of a friend and
# the tags page with a filled tag; in contacts/, drawn by their tests with
# two accounts), the chat settings panel for a friend and for a group owner
# and the group notice window with its alert (in chat-settings/), the
# notice of a data file another program holds (lasting-notice.png), an open conversation in the chat window (text both
# ways, a quoted reply, notice lines and a failed message; chat.png, drawn by
# its test program; chat-covered.png, the same window once the list deleted
# its conversation), two clients writing to each other (in two-clients/),
# the user card (its empty remark's hint in English and Chinese too),
# friend and group pages, notices, invitation and a group's settings panel
# whose members' names begin alike (in cards/), the settings window, the "more" menu, the version
# offer and the QR code window (in settings/), the help and feedback web
# window (in web/), the favourites tab (favourites*.png), then the real client's
# login window at start and its main window after a scripted password login
# against the local test servers (two demo accounts that are friends, share a
# group and have written to each other): the conversation list, a
# conversation opened, a search. Not part of the test suite.
#
#   bash scripts/screenshots.sh [output folder]     (default: build/screenshots)
#
# Needs Xvfb, xdotool and ImageMagick's import (installed when missing and
# run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${1:-$build/screenshots}
client="$build/src/quib"
server="$build/tools/testserver/quib-testserver"
screens="$build/tests/test_signin"
contacts="$build/tests/test_contactsui"
settings="$build/tests/test_chatsettings"
chat="$build/tests/test_chat"
cards="$build/tests/test_cards"
for f in "$client" "$server" "$screens" "$build/tests/test_chatinput" "$contacts" "$settings" "$chat" "$cards" \
  "$build/tests/test_twoclients"; do [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }; done

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xdotool >/dev/null || need+=(xdotool)
command -v import >/dev/null || need+=(imagemagick)
if ((${#need[@]})); then
  [ "$(id -u)" -eq 0 ] || { echo "please install: ${need[*]}" >&2; exit 1; }
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
pids=()
# Everything started here ends here, newest first (the client before the
# keyring before the bus), each waited for.
cleanup() {
  local i p
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    p=${pids[i]}
    kill "$p" 2>/dev/null || continue
    for _ in $(seq 30); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Every sign-in screen, reached as a user reaches it (against the test
# servers inside the test program), drawn on this display.
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/sign-in" \
  "$screens" --gtest_filter='SignInScreens.EveryScreenFitsTheLoginWindow' >"$work/screens.log" 2>&1 || {
  echo "the sign-in screens did not all fit:" >&2
  grep -A6 Failure "$work/screens.log" >&2 || tail -20 "$work/screens.log" >&2
}
for f in "$out"/sign-in/*.png; do echo "sign-in screen: $f"; done

# The chat input of a group chat, typed into as a user does (signed in
# against the test servers inside the test program).
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/chat-input" \
  "$build/tests/test_chatinput" --gtest_filter='ChatInputTest.TheInputAndItsPickersFitTheChat' \
  >"$work/chat-input.log" 2>&1 || {
  echo "the chat input did not fit:" >&2
  grep -A6 Failure "$work/chat-input.log" >&2 || tail -20 "$work/chat-input.log" >&2
}
for f in "$out"/chat-input/*.png; do echo "chat input: $f"; done

# The contacts screens as two accounts use them (find, ask, accept; the
# list's actions, the blacklist, the groups), against the test servers
# inside the test program, drawn on this display.
# Its sign-ins keep secrets: a private session bus with an unlocked keyring,
# as the test suite runs it (a bus found through the display has none).
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/contacts" dbus-run-session -- bash tests/support/with-keyring.sh \
  "$contacts" --gtest_filter='ContactsUiTest.FindAskAcceptAndBothSeeEachOther:ContactsUiTest.ContactsList*:ContactsUiTest.GroupList*' \
  >"$work/contacts.log" 2>&1 || {
  echo "the contacts screens' walk failed:" >&2
  grep -A6 Failure "$work/contacts.log" >&2 || tail -20 "$work/contacts.log" >&2
}
for f in "$out"/contacts/*.png; do echo "contacts screen: $f"; done
# A friend put into a tag from the friend page (the editor, the friend's
# tags, the tags page with the filled tag), the same way.
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/contacts" dbus-run-session -- bash tests/support/with-keyring.sh \
  "$contacts" --gtest_filter='ContactsFlow.AFriendPutIntoATagFromTheFriendPageShowsInTheTagsPage' \
  >"$work/contacts-tags.log" 2>&1 || {
  echo "the friend tags walk failed:" >&2
  grep -A6 Failure "$work/contacts-tags.log" >&2 || tail -20 "$work/contacts-tags.log" >&2
}

# The test servers on free ports, with the demo accounts.
"$server" --demo --demo-chats >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "Demo account" "$work/server.log" && break; sleep 0.1; done
api=$(sed -n 's/^API server on //p' "$work/server.log")
[ -n "$api" ] || { echo "the test servers did not start" >&2; cat "$work/server.log" >&2; exit 1; }

# A fresh home whose configured API address is the test server's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME/Documents" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
cat >"$HOME/Documents/serverList.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>$api</string></array></plist>
PLIST

# Secrets go to a private, unlocked keyring on a private session bus; both
# daemons are ours and are ended with the rest.
bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 | tr '\n' ' ')
export DBUS_SESSION_BUS_ADDRESS=${bus%% *}
pids+=("$(echo "$bus" | awk '{print $2}')")
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
printf 'quib-screenshots' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.1
done
# The chat settings panel for a friend and for a group its owner opens,
# drawn by its test program (signed in against its own test servers, with
# the keyring below) on this display.
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/chat-settings" \
  "$settings" --gtest_filter='ChatSettingsTest.PanelsForAFriendAndAGroupOwnerAreDrawnWhole' >"$work/settings.log" 2>&1 || {
  echo "the chat settings panels were not drawn whole:" >&2
  grep -A6 Failure "$work/settings.log" >&2 || tail -20 "$work/settings.log" >&2
}
# The group notice window refusing an empty notice with its alert on it.
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/chat-settings" \
  "$settings" --gtest_filter='NoticeWindow.AnEmptyNoticeIsRefusedByAnAlertOnTheWindowWhichStaysOpen' \
  >"$work/notice.log" 2>&1 || {
  echo "the notice window's alert failed:" >&2
  grep -A6 Failure "$work/notice.log" >&2 || tail -20 "$work/notice.log" >&2
}
for f in "$out"/chat-settings/*.png; do echo "chat settings: $f"; done
# The notice of a data file another program holds, over the chat it lets
# clicks through to, drawn by the intake's test program.
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out" "$build/tests/test_intake" \
  --gtest_filter='KeptUnderALock.TheNoticeSaysWhatWaitsWhileTheLockLastsTakesNoClickAndGoesWithTheLock' \
  >"$work/lasting-notice.log" 2>&1 || {
  echo "the lasting notice test failed:" >&2
  grep -A6 Failure "$work/lasting-notice.log" >&2 || tail -20 "$work/lasting-notice.log" >&2
}
[ -f "$out/lasting-notice.png" ] && echo "lasting notice: $out/lasting-notice.png"
# An open conversation, signed in against the test servers inside the test
# program, with the private bus, drawn on this display.
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out" \
  "$chat" --gtest_filter='ChatWindow.AnOpenConversationShowsItsRows:ChatWindow.DeletingTheShownConversation*' >"$work/chat.log" 2>&1 || {
  echo "the chat window test failed:" >&2
  grep -A6 Failure "$work/chat.log" >&2 || tail -20 "$work/chat.log" >&2
}
[ -f "$out/chat.png" ] && echo "chat window: $out/chat.png"
[ -f "$out/chat-covered.png" ] && echo "chat window covered after its conversation was deleted: $out/chat-covered.png"
# A card, a link, an invitation and call records, a group's notice banner,
# a part of a message's text selected and multi-select mode over mixed rows,
# drawn by the chat rows' test program the same way.
chatrows="$build/tests/test_chatrows"
if [ -x "$chatrows" ]; then
  QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out" \
    "$chatrows" --gtest_filter='ChatRows.ACardALinkAnInvitationAndCallRecordsAsTheUserSeesThem:NoticeBanner.TheBannerAsTheUserSeesIt:ChatRowSelection.APressAndDrag*:ChatRowSelection.TicksOnly*' \
    >"$work/chatrows.log" 2>&1 || {
    echo "the chat rows test failed:" >&2
    grep -A6 Failure "$work/chatrows.log" >&2 || tail -20 "$work/chatrows.log" >&2
  }
  [ -f "$out/chat-rows.png" ] && echo "chat rows (card, link, invitation, calls): $out/chat-rows.png"
  [ -f "$out/chat-notice.png" ] && echo "group notice banner: $out/chat-notice.png"
  [ -f "$out/chat-selection.png" ] && echo "a part of a message's text selected: $out/chat-selection.png"
  [ -f "$out/chat-multiselect.png" ] && echo "multi-select over mixed rows: $out/chat-multiselect.png"
fi
# Login reminders and articles of each form from the service's account, and
# payment notices, drawn by their test program the same way (in system-rows/).
if [ -x "$build/tests/test_systemrows" ]; then
  QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/system-rows" \
    "$build/tests/test_systemrows" --gtest_filter='SystemRows.TheRowsAsTheUserSeesThem' >"$work/systemrows.log" 2>&1 || {
    echo "the system rows test failed:" >&2
    grep -A6 Failure "$work/systemrows.log" >&2 || tail -20 "$work/systemrows.log" >&2
  }
  for f in "$out"/system-rows/*.png; do [ -f "$f" ] && echo "system rows: $f"; done
fi
# Two clients, each in a process of its own, signed in through their login
# windows as the two demo accounts of the test server program, writing to
# each other (texts, an emoji, a mention in the demo group, a file); each
# saves its chat windows (in two-clients/), drawn offscreen (the scripted
# sign-in does not get through on this display yet).
QT_QPA_PLATFORM=offscreen QUIB_SCREENSHOT_DIR="$out/two-clients" "$build/tests/test_twoclients" >"$work/twoclients.log" 2>&1 || {
  echo "the two clients did not see each other's rows:" >&2
  grep -A6 Failure "$work/twoclients.log" >&2 || tail -20 "$work/twoclients.log" >&2
}
for f in "$out"/two-clients/*.png; do echo "two clients: $f"; done
# Media rows (received and own pictures, voice and file rows; chat-media.png),
# the quick look and the voice recording overlay, drawn by the media tests.
if [ -x "$build/tests/test_media" ]; then
  QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/media" \
    "$build/tests/test_media" --gtest_filter='ChatMediaRows.*:MediaScreens.*' >"$work/media.log" 2>&1 || {
    echo "the media screens test failed:" >&2
    grep -A6 Failure "$work/media.log" >&2 || tail -20 "$work/media.log" >&2
  }
  for f in "$out"/media/*.png; do echo "media: $f"; done
fi
# The chat's toolbar with the quote bar open, a row's context menu and
# multi-select mode (in chat-actions/), and the incoming and outgoing call
# panels (in calls/), drawn by their test programs against the test servers.
for t in "chatactions:ChatActions.TheToolsAsAUserSeesThem:chat-actions" "calls:CallPanels.ThePanelsAsAUserSeesThem:calls"; do
  IFS=: read -r prog filter sub <<<"$t"
  QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/$sub" "$build/tests/test_$prog" --gtest_filter="$filter" \
    >"$work/$sub.log" 2>&1 || { echo "$filter failed:" >&2; grep -A6 Failure "$work/$sub.log" >&2 || tail -20 "$work/$sub.log" >&2; }
  for f in "$out/$sub"/*.png; do [ -f "$f" ] && echo "$sub: $f"; done
done
# The main window's chat with its title-bar call buttons and the voice tool,
# and the voice recording overlay while it records (in chat-window/), drawn
# by its test program against the test servers.
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/chat-window" "$build/tests/test_mainwindow" \
  --gtest_filter='ChatControls.TheVoiceTool*' >"$work/chat-window.log" 2>&1 || {
  echo "the chat window controls test failed:" >&2
  grep -A6 Failure "$work/chat-window.log" >&2 || tail -20 "$work/chat-window.log" >&2
}
for f in "$out"/chat-window/*.png; do [ -f "$f" ] && echo "chat-window: $f"; done
# The alternative layout (the left-menu main screen with a conversation open
# in the chat window with its input, its "+" panel and a search, and a voice
# row playing in the read-only room; in alt-layout/), drawn by its test
# program against the test servers.
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/alt-layout" "$build/tests/test_altlayout" \
  --gtest_filter='AltLayout.TheAlternativeLayoutAsTheUserSeesIt:ChatRoom.AVoiceRowPlays*' >"$work/alt-layout.log" 2>&1 || {
  echo "the alternative layout test failed:" >&2
  grep -A6 Failure "$work/alt-layout.log" >&2 || tail -20 "$work/alt-layout.log" >&2
}
for f in "$out"/alt-layout/*.png; do [ -f "$f" ] && echo "alt-layout: $f"; done
# The user card, the friend page, the group notices, the group page and the
# invitation window, filled by a signed-in account against the test servers
# inside the test program (in cards/), with the keyring above.
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/cards" \
  "$cards" --gtest_filter='CardScreens.*:UserCard.TheRemarkHint*:ChatCardRoutes.TheSettingsPanelHangs*' >"$work/cards.log" 2>&1 || {
  echo "the cards did not all fit:" >&2
  grep -A6 Failure "$work/cards.log" >&2 || tail -20 "$work/cards.log" >&2
}
for f in "$out"/cards/*.png; do echo "card: $f"; done
# The friend pickers, group creation and the tags of a friend (their titles
# and hints in English and Chinese too), drawn by their test program (signed in against its own test servers).
if [ -x "$build/tests/test_pickers" ]; then
  QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/pickers" \
    "$build/tests/test_pickers" --gtest_filter='PickersTest.TheLaunchInstalls*:PickersTest.SingleOverlay*:PickersTest.GroupCreation*:PickersTest.TagsOfOneFriend*:PickersTest.TagDialog*:PickersTest.TagChips*:PickersTest.AChatMeeting*:PickersTest.TitlesAndHints*' \
    >"$work/pickers.log" 2>&1 || {
    echo "the picker windows test failed:" >&2
    grep -A6 Failure "$work/pickers.log" >&2 || tail -20 "$work/pickers.log" >&2
  }
  for f in "$out"/pickers/*.png; do echo "picker: $f"; done
fi
# The "more" menu, the settings window's privacy and about pages, the
# version offer and the QR code window (in settings/), and the help and
# feedback web window (in web/), signed in against the test servers inside
# the test programs, with the keyring above.
for t in test_settings test_web; do [ -x "$build/tests/$t" ] || echo "missing $build/tests/$t: build first" >&2; done
QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/settings" \
  "$build/tests/test_settings" --gtest_filter='SettingsTest.TheSettingsScreensAreDrawnWhole' >"$work/settings-window.log" 2>&1 || {
  echo "the settings screens were not drawn whole:" >&2
  grep -A6 Failure "$work/settings-window.log" >&2 || tail -20 "$work/settings-window.log" >&2
}
for f in "$out"/settings/*.png; do echo "settings: $f"; done
QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/web" \
  "$build/tests/test_web" --gtest_filter='WebWindowTest.TheFeedbackWindowIsDrawn' >"$work/web.log" 2>&1 || {
  echo "the web window was not drawn:" >&2
  grep -A6 Failure "$work/web.log" >&2 || tail -20 "$work/web.log" >&2
}
for f in "$out"/web/*.png; do echo "web window: $f"; done
# The creator-account screens (in official-ui/): the article browser with its
# share sheet open (in Chinese and in English), article cards over the
# account's input bar (menu and keyboard modes), the profile and the article
# history, drawn by their test program against its own test servers.
if [ -x "$build/tests/test_officialui" ]; then
  QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/official-ui" \
    "$build/tests/test_officialui" --gtest_filter='OfficialUiScreens.*:ArticleRowsTest.*' >"$work/official-ui.log" 2>&1 || {
    echo "the creator-account screens were not drawn:" >&2
    grep -A6 Failure "$work/official-ui.log" >&2 || tail -20 "$work/official-ui.log" >&2
  }
  for f in "$out"/official-ui/*.png; do echo "official-ui: $f"; done
fi
# A group's shared files window and the news-flash screen (folded and
# unfolded cards with their coin icons, the settings panel; in Chinese and
# in English, news-flash-en*.png), drawn by their test programs against
# their own test servers on this display.
for t in "test_sharedfiles:SharedFilesTest.TheWindowIsDrawn*" "test_newsflash:NewsFlashTest.TheScreenIsDrawn*" \
         "test_official:OfficialScreens.*Drawn*"; do
  prog="$build/tests/${t%%:*}"
  [ -x "$prog" ] || { echo "missing $prog: not drawn" >&2; continue; }
  QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out" "$prog" --gtest_filter="${t#*:}" >"$work/${t%%:*}.log" 2>&1 || {
    echo "${t%%:*} did not draw its screen:" >&2
    grep -A6 Failure "$work/${t%%:*}.log" >&2 || tail -20 "$work/${t%%:*}.log" >&2
  }
done
for f in "$out"/shared-files.png "$out"/news-flash*.png "$out"/official-*.png; do if [ -f "$f" ]; then echo "screen: $f"; fi; done
# Every kind of favourites row (a file mid-download with its band), a GIF
# row (favourites-gif-row.png) and the favourites window of a merged record
# (in favourites/), drawn by their test
# program against its own test servers.
if [ -x "$build/tests/test_favouritesui" ]; then
  QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out/favourites" \
    "$build/tests/test_favouritesui" --gtest_filter='FavouritesUiTest.TheRowsAndTheWindowAreDrawn:FavouritesUiTest.AGifRowAnimates' \
    >"$work/favouritesui.log" 2>&1 || {
    echo "the favourites rows were not drawn:" >&2
    grep -A6 Failure "$work/favouritesui.log" >&2 || tail -20 "$work/favouritesui.log" >&2
  }
  for f in "$out"/favourites/*.png; do [ -f "$f" ] && echo "favourites: $f"; done
fi
# The favourites tab of the main window: the categories, all favourites
# (one of every kind) and the texts, drawn by its test program against its
# own test servers on this display.
if [ -x "$build/tests/test_favourites" ]; then
  QT_QPA_PLATFORM=xcb QUIB_SCREENSHOT_DIR="$out" "$build/tests/test_favourites" \
    --gtest_filter='FavouritesTab.TheCategoryPageIsDrawn*' >"$work/favourites.log" 2>&1 || {
    echo "test_favourites did not draw the favourites tab:" >&2
    grep -A6 Failure "$work/favourites.log" >&2 || tail -20 "$work/favourites.log" >&2
  }
fi
for f in "$out"/favourites*.png; do if [ -f "$f" ]; then echo "favourites: $f"; fi; done

QT_QPA_PLATFORM=xcb "$client" >"$work/client.log" 2>&1 &
pids+=($!)
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^quib$' | head -1)
[ -n "$window" ] || { echo "the client's window did not appear" >&2; cat "$work/client.log" >&2; exit 1; }
sleep 2   # the configuration request and the first paint
import -window "$window" "$out/login.png"
echo "login window: $out/login.png ($(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'))"

# Sign in as the first demo account: click into the phone and password fields
# (where the 400x500 login form places them) and type, then press Sign in.
# Where the keyboard focus starts depends on the window manager; clicks don't.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
click 230 211
xdotool type --delay 30 "13800000001"
click 180 292
xdotool type --delay 30 "demo1234"
click 200 385
for _ in $(seq 100); do
  size=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
  [ "$size" = "1000x700" ] && break
  sleep 0.1
done
[ "$size" = "1000x700" ] || {
  echo "no main window after the login (window $size); client log:" >&2
  tail -20 "$work/client.log" >&2
  import -window root "$out/after-login.png"
  exit 1
}
# The demo accounts are friends with a group and a message each way: the
# list fills once friends, groups, the IM session and the last chats are in.
sleep 6
import -window "$window" "$out/main.png"
echo "main window with the conversation list: $out/main.png ($size)"

# The first conversation opened: the row selected, its screen on the right.
click 200 110
sleep 1.5
import -window "$window" "$out/main-open.png"
echo "main window with a conversation open: $out/main-open.png"

# The search: a nickname typed into the field above the list.
click 150 42
xdotool type --delay 30 "Demo"
sleep 1
import -window "$window" "$out/main-search.png"
echo "main window searching: $out/main-search.png"
