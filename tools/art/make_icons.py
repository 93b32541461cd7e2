#!/usr/bin/env python3
"""Writes the application's named images as SVG files into resources/images.

Every icon is drawn here, on a 24-unit grid (the avatar tiles on 80), in the
theme's colours; the SVG's width and height are the logical size the screens
show it at, so the renderer draws it at each device pixel ratio without
scaling a bitmap. Run it again after changing a drawing and commit both.

    python3 tools/art/make_icons.py [output folder]
"""
import os
import sys

TEXT = "#282828"
SECONDARY = "#888888"
PLACEHOLDER = "#A0A0A0"
ACCENT = "#4854DF"
POSITIVE = "#00BB58"
NEGATIVE = "#FA5353"
WHITE = "#FFFFFF"


def svg(size, body, view=24):
    w, h = size if isinstance(size, tuple) else (size, size)
    vw, vh = view if isinstance(view, tuple) else (view, view)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">%s</svg>\n'
            % (w, h, vw, vh, body))


def line(d, color=SECONDARY, width=1.8):
    return ('<path d="%s" fill="none" stroke="%s" stroke-width="%s" stroke-linecap="round" '
            'stroke-linejoin="round"/>' % (d, color, width))


def fill(d, color):
    return '<path d="%s" fill="%s"/>' % (d, color)


def circle(cx, cy, r, color=None, stroke=None, width=1.8):
    if stroke:
        return ('<circle cx="%s" cy="%s" r="%s" fill="%s" stroke="%s" stroke-width="%s"/>'
                % (cx, cy, r, color or "none", stroke, width))
    return '<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (cx, cy, r, color)


def rect(x, y, w, h, rx, color=None, stroke=None, width=1.8):
    if stroke:
        return ('<rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s" stroke="%s" stroke-width="%s"/>'
                % (x, y, w, h, rx, color or "none", stroke, width))
    return '<rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s"/>' % (x, y, w, h, rx, color)


def text(x, y, size, color, content, weight="bold"):
    return ('<text x="%s" y="%s" font-family="DejaVu Sans, sans-serif" font-size="%s" font-weight="%s" '
            'fill="%s" text-anchor="middle">%s</text>' % (x, y, size, weight, color, content))


# --- glyphs on the 24 grid, stroked in one colour ------------------------------------------------

def person(c, w=1.8):
    return circle(12, 8, 4, stroke=c, width=w) + line("M4.5 20.5c0-4.2 3.4-7 7.5-7s7.5 2.8 7.5 7", c, w)


def person_plus(c, w=1.8):
    return (circle(10, 8, 4, stroke=c, width=w) + line("M3 20.5c0-4.2 3.1-7 7-7 1.6 0 3 .4 4.2 1.2", c, w)
            + line("M18.5 14v7M15 17.5h7", c, w))


def people(c, w=1.8):
    return (circle(9, 8, 3.5, stroke=c, width=w) + line("M2.5 20c0-3.8 2.9-6.3 6.5-6.3s6.5 2.5 6.5 6.3", c, w)
            + line("M15.5 4.8a3.5 3.5 0 0 1 0 6.6M17.5 13.9c2.4.7 4 2.9 4 6.1", c, w))


def tag(c, w=1.8):
    return line("M3.5 4.5v7.2l9 9 8.2-8.2-9-9H4.5a1 1 0 0 0-1 1z", c, w) + circle(8.2, 8.7, 1.6, c)


def blocked(c, w=1.8):
    return circle(12, 12, 8.5, stroke=c, width=w) + line("M6 18L18 6", c, w)


def chat(c, w=1.8):
    return line("M4 5.5h16a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1h-9l-5 3.5v-3.5H4a1 1 0 0 1-1-1v-10a1 1 0 0 1 1-1z",
                c, w)


def bolt(c):
    return fill("M13.5 2.5L5 13.5h6l-1.5 8 8.5-11h-6z", c)


def wallet(c, w=1.8):
    return (line("M4 7h15a1.5 1.5 0 0 1 1.5 1.5v10A1.5 1.5 0 0 1 19 20H5a1.5 1.5 0 0 1-1.5-1.5V6a2 2 0 0 1 2-2h11",
                 c, w) + circle(16.5, 13.5, 1.3, c))


def folder(c, w=1.8):
    return line("M3 6.5a1.5 1.5 0 0 1 1.5-1.5h4.8l2 2.5h8.2a1.5 1.5 0 0 1 1.5 1.5v9.5a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 "
                "1.5 0 0 1 3 18.5z", c, w)


def megaphone(c, w=1.8):
    return line("M3.5 10v4a1 1 0 0 0 1 1h2.5l8 4.5v-15l-8 4.5H4.5a1 1 0 0 0-1 1zM7 15l1.5 5M18.5 9.5a3.5 3.5 0 0 "
                "1 0 5", c, w)


def star(c):
    return fill("M12 3l2.6 5.6 6.1.7-4.5 4.2 1.2 6-5.4-3-5.4 3 1.2-6-4.5-4.2 6.1-.7z", c)


def headset(c, w=1.8):
    return (line("M4.5 14v-2a7.5 7.5 0 0 1 15 0v2", c, w) + rect(3.5, 13, 4, 6, 1.5, stroke=c, width=w)
            + rect(16.5, 13, 4, 6, 1.5, stroke=c, width=w) + line("M18.5 19v.5a2 2 0 0 1-2 2H13", c, w))


def pencil(c, w=1.8):
    return line("M15.5 4.5l4 4L9 19l-5 1 1-5zM13.5 6.5l4 4", c, w)


def trash(c, w=1.8):
    return line("M4.5 6.5h15M9.5 6.5V4.5h5v2M6.5 6.5l1 13h9l1-13M10.5 10v6M13.5 10v6", c, w)


def cross(c, w=1.8):
    return line("M6 6l12 12M18 6L6 18", c, w)


def plus(c, w=1.8):
    return line("M12 5v14M5 12h14", c, w)


def minus(c, w=1.8):
    return line("M5 12h14", c, w)


def chevron_right(c, w=1.8):
    return line("M9 5l7 7-7 7", c, w)


def chevron_down(c, w=1.8):
    return line("M5 9l7 7 7-7", c, w)


def play_disc(c, disc):
    return circle(12, 12, 10, disc) + fill("M10 7.8v8.4l6.6-4.2z", c)


def qrcode(c, w=1.6):
    return (rect(4, 4, 6, 6, 1, stroke=c, width=w) + rect(14, 4, 6, 6, 1, stroke=c, width=w)
            + rect(4, 14, 6, 6, 1, stroke=c, width=w) + fill("M14 14h2.5v2.5H14zM17.5 17.5H20V20h-2.5zM14 18h2v2h-2z"
                                                              "M18 14h2v2h-2z", c))


def share(c, w=1.8):
    return (circle(17.5, 5.5, 2.5, stroke=c, width=w) + circle(6.5, 12, 2.5, stroke=c, width=w)
            + circle(17.5, 18.5, 2.5, stroke=c, width=w) + line("M8.7 10.7l6.6-3.9M8.7 13.3l6.6 3.9", c, w))


def article(c, w=1.8):
    return rect(4.5, 3.5, 15, 17, 2, stroke=c, width=w) + line("M8 8h8M8 12h8M8 16h5", c, w)


def info(c, w=1.8):
    return circle(12, 12, 9, stroke=c, width=w) + line("M12 11v6", c, w) + circle(12, 7.6, 1.2, c)


def unfollow(c, w=1.8):
    return (circle(10, 8, 4, stroke=c, width=w) + line("M3 20.5c0-4.2 3.1-7 7-7 1.6 0 3 .4 4.2 1.2", c, w)
            + line("M15.5 17.5h6", c, w))


def image_glyph(c, w=1.8):
    return (rect(3.5, 4.5, 17, 15, 2, stroke=c, width=w) + circle(9, 9.5, 1.8, c)
            + line("M4 17.5l5-4.5 3.5 3 3-2.5 4.5 4", c, w))


def video_glyph(c, w=1.8):
    return rect(3, 6.5, 12.5, 11, 2, stroke=c, width=w) + line("M15.5 10.5l5.5-3v9l-5.5-3", c, w)


def link_glyph(c, w=1.8):
    return line("M10 14a4 4 0 0 0 5.7 0l3.3-3.3a4 4 0 0 0-5.7-5.7L12 6.3M14 10a4 4 0 0 0-5.7 0L5 13.3a4 4 0 0 0 "
                "5.7 5.7l1.3-1.3", c, w)


def note_glyph(c, w=1.8):
    return line("M9 18V6l10-2v12", c, w) + circle(6.5, 18, 2.5, stroke=c, width=w) + circle(16.5, 16, 2.5,
                                                                                            stroke=c, width=w)


def text_glyph(c, w=1.8):
    return line("M5 5h14M12 5v14M9 19h6", c, w)


def history_glyph(c, w=1.8):
    return chat(c, w) + line("M7.5 10h9M7.5 13.5h6", c, w)


def book_glyph(c, w=1.8):
    return line("M12 6.5c-2-1.5-5-2-8.5-1.5v13c3.5-.5 6.5 0 8.5 1.5 2-1.5 5-2 8.5-1.5v-13C17 4.5 14 5 12 6.5zM12 "
                "6.5v13", c, w)


def grid_glyph(c, w=1.8):
    return (rect(4, 4, 6.5, 6.5, 1.5, stroke=c, width=w) + rect(13.5, 4, 6.5, 6.5, 1.5, stroke=c, width=w)
            + rect(4, 13.5, 6.5, 6.5, 1.5, stroke=c, width=w) + rect(13.5, 13.5, 6.5, 6.5, 1.5, stroke=c, width=w))


def handset(c, w=1.8):
    return line("M6.5 3.5l3 .5 1.5 4-2 1.5a11 11 0 0 0 5.5 5.5l1.5-2 4 1.5.5 3a2 2 0 0 1-2 2A16 16 0 0 1 4.5 5.5a2 "
                "2 0 0 1 2-2z", c, w)


def screen_glyph(c, w=1.8):
    return rect(3, 4.5, 18, 12, 2, stroke=c, width=w) + line("M8.5 20h7M12 16.5V20", c, w)


def building(c, w=1.8):
    return line("M4 20.5h16M6 20.5v-15h8v15M14 9.5h4v11M8.5 9h3M8.5 12.5h3M8.5 16h3", c, w)


def badge_check(c, w=1.8):
    return (line("M12 2.8l2.3 1.7 2.8-.2.9 2.7 2.3 1.6-.9 2.7.9 2.7-2.3 1.6-.9 2.7-2.8-.2L12 21.2l-2.3-1.7-2.8.2-.9-"
                 "2.7-2.3-1.6.9-2.7-.9-2.7 2.3-1.6.9-2.7 2.8.2z", c, w) + line("M8.5 12l2.5 2.5 4.5-5", c, w))


def bookmark(c, w=1.8):
    return line("M6.5 3.5h11v17L12 16.5l-5.5 4z", c, w)


def download(c, w=1.8):
    return line("M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14", c, w)


def upload(c, w=1.8):
    return line("M12 15V4M7.5 8.5L12 4l4.5 4.5M5 19.5h14", c, w)


def magnifier_folder(c, w=1.8):
    return folder(c, w) + circle(12, 13, 2.5, stroke=c, width=w) + line("M14 15l2 2", c, w)


def pause(c, w=2.2):
    return line("M9 7v10M15 7v10", c, w)


def gear(c, w=1.8):
    return (circle(12, 12, 3, stroke=c, width=w)
            + line("M12 2.8v2.5M12 18.7v2.5M2.8 12h2.5M18.7 12h2.5M5.5 5.5l1.8 1.8M16.7 16.7l1.8 1.8M5.5 18.5l1.8-"
                   "1.8M16.7 7.3l1.8-1.8", c, w) + circle(12, 12, 6.5, stroke=c, width=w))


def shield(c, w=1.8):
    return line("M12 3l7.5 3v5.5c0 4.5-3.2 8-7.5 9.5-4.3-1.5-7.5-5-7.5-9.5V6z", c, w) + line("M9 12l2.2 2.2 4-4.2",
                                                                                          c, w)


def keyboard(c, w=1.8):
    return (rect(3, 6, 18, 12, 2, stroke=c, width=w)
            + line("M7 10h.01M10.3 10h.01M13.7 10h.01M17 10h.01M7 14h.01M17 14h.01M9.5 14h5", c, 2.2))


def menu_lines(c, w=1.8):
    return line("M4.5 7h15M4.5 12h15M4.5 17h15", c, w)


def face(c, w=1.8):
    return (circle(12, 12, 8.5, stroke=c, width=w) + line("M8.5 14.2a4.2 4.2 0 0 0 7 0", c, w)
            + circle(9.2, 10, 1.1, c) + circle(14.8, 10, 1.1, c))


def dots(c):
    return circle(5.5, 12, 1.8, c) + circle(12, 12, 1.8, c) + circle(18.5, 12, 1.8, c)


def coin(c, w=1.8):
    return circle(12, 12, 8.5, stroke=c, width=w) + line("M14.5 9a2.5 2 0 0 0-2.5-1.5c-1.6 0-2.7.8-2.7 2s1.1 1.7 "
                                                         "2.7 2 2.7.8 2.7 2-1.1 2-2.7 2A2.6 2 0 0 1 9.5 15M12 6v1.5M12 "
                                                         "16.5V18", c, w)


def gift(c, w=1.8):
    return (rect(4, 9, 16, 11, 1.5, stroke=c, width=w) + line("M3 9h18M12 9v11M12 9c-1-3-5-4-5-1.5S10.5 9 12 9c1.5 0 "
                                                              "5 .5 5-1.5S13 6 12 9", c, w))


def send_glyph(c, w=1.8):
    return line("M20.5 3.5L3.5 10.5l7 3 3 7zM10.5 13.5l10-10", c, w)


def speaker_waves(n, c, left):
    """Voice playback frames: a dot and up to two arcs, mirrored for the right side."""
    body = circle(6, 12, 1.8, c)
    if n >= 2:
        body += line("M9.5 8.5a5 5 0 0 1 0 7", c, 2)
    if n >= 3:
        body += line("M13 5.5a9.5 9.5 0 0 1 0 13", c, 2)
    if not left:
        body = '<g transform="translate(24 0) scale(-1 1)">%s</g>' % body
    return body


# --- tiles: a coloured square with a white glyph (fixed rows, service accounts, the app) ---------

def tile(color, glyph, size=80, radius=0):
    # Drawn on 24 units then scaled; the rounding of rows is the caller's.
    return svg(size, rect(0, 0, 24, 24, radius, color) + '<g transform="translate(4.2 4.2) scale(.65)">%s</g>' % glyph)


def default_head(group):
    body = rect(0, 0, 24, 24, 0, "#C5CAD6")
    if group:
        body += (circle(9, 9.5, 3.3, WHITE) + fill("M2.8 20.5c0-4 2.8-6.5 6.2-6.5s6.2 2.5 6.2 6.5z", WHITE)
                 + circle(16, 8.5, 2.8, "#E8EBF1") + fill("M14.6 13.2c3.6-.4 6.6 2 6.6 6.3H16.4c0-2.6-.6-4.8-1.8-6.3z",
                                                         "#E8EBF1"))
    else:
        body += circle(12, 9.5, 4.2, WHITE) + fill("M3.5 24c0-5.5 3.8-9 8.5-9s8.5 3.5 8.5 9z", WHITE)
    return svg(80, body)


# --- file types: a page with a folded corner and a coloured label -------------------------------

def file_icon(color, label, glyph=None):
    body = (fill("M4 1.5h11l6 6V28a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 28V3a1.5 1.5 0 0 1 1-1.5z", color)
            + fill("M15 1.5v4.5a1.5 1.5 0 0 0 1.5 1.5H21z", WHITE + '" fill-opacity=".45'))
    if glyph:
        body += '<g transform="translate(5 10) scale(.58)">%s</g>' % glyph
    else:
        body += text(12, 24, 6.4, WHITE, label)
    return svg((34, 40), body, (24, 30))


def build():
    icons = {}
    # Avatars of nobody in particular and the fixed rows.
    icons["avatar_normal"] = default_head(False)
    icons["userhead"] = default_head(False)
    icons["default_group_head"] = default_head(True)
    icons["system_user_service"] = tile(ACCENT, headset(WHITE, 2.2))
    icons["system_user_quick_msg"] = tile("#F29A2E", bolt(WHITE))
    icons["system_user_wallet_help"] = tile(POSITIVE, wallet(WHITE, 2.2))
    icons["system_user_file_help"] = tile("#1E96DC", folder(WHITE, 2.2))
    icons["system_user_new_friend"] = tile("#FF8A3D", person_plus(WHITE, 2.2))
    icons["system_user_black_list"] = tile("#5B6070", blocked(WHITE, 2.2))
    icons["system_user_tag"] = tile("#2F9BFF", tag(WHITE, 2.2))
    icons["system_user_official_account"] = tile("#8A5CF5", megaphone(WHITE, 2.2))
    # Gender marks and the VIP mark beside names.
    icons["icon_sex_men"] = svg(16, circle(12, 12, 12, "#3D8BFF")
                                + line("M10.5 13.5a3.5 3.5 0 1 0 0 .01zM13 11l4.5-4.5M14 6.5h3.5V10", WHITE, 2))
    icons["icon_sex_women"] = svg(16, circle(12, 12, 12, "#FF5E97")
                                  + circle(12, 9.5, 3.6, stroke=WHITE, width=2) + line("M12 13v6.5M9.3 16.5h5.4", WHITE, 2))
    icons["icon_msg_list_vip"] = svg(16, rect(0, 2, 24, 20, 5, "#F5B021") + text(12, 17.5, 14, WHITE, "V"))
    # Controls.
    icons["button_close"] = svg(20, cross(SECONDARY, 2))
    icons["friend_list_tag_del"] = svg(20, cross(SECONDARY, 2.2))
    icons["friend_list_tag_add"] = svg(20, plus(TEXT, 2))
    icons["friend_list_tag_editor"] = svg(16, pencil(SECONDARY))
    icons["icon_button_edit"] = svg(16, pencil(SECONDARY))
    icons["icon_button_delete"] = svg(16, trash(SECONDARY))
    icons["arrow_dark_black_right"] = svg(15, chevron_right(TEXT, 2))
    icons["arrow_dark_black_down"] = svg(15, chevron_down(TEXT, 2))
    icons["Button_nav_more"] = svg(24, dots(TEXT))
    icons["button_add_member"] = svg(40, circle(12, 12, 11, stroke="#C8C8C8", width=1) + plus(SECONDARY, 1.5))
    icons["button_delete_member"] = svg(40, circle(12, 12, 11, stroke="#C8C8C8", width=1) + minus(SECONDARY, 1.5))
    icons["icon_add_menu_add_friend"] = svg(15, person_plus(TEXT))
    icons["icon_add_menu_creat_group"] = svg(15, people(TEXT))
    icons["icon_chat_led_notice"] = svg(15, megaphone(ACCENT))
    icons["icon_notice_blue"] = svg(15, megaphone(ACCENT))
    icons["Default_Gray"] = svg(50, rect(0, 0, 24, 24, 2, "#E6E6E6") + '<g transform="translate(5 5) scale(.58)">%s</g>'
                                % image_glyph(PLACEHOLDER, 2))
    icons["icon_play"] = svg(20, play_disc(WHITE, "#000000\" fill-opacity=\".55"))
    icons["official_accounts_play"] = svg(30, play_disc(WHITE, "#000000\" fill-opacity=\".55"))
    # The user card's and official profile's buttons.
    icons["icon_user_panel_add"] = svg(24, person_plus(SECONDARY))
    icons["icon_user_panel_chat"] = svg(24, chat(SECONDARY))
    icons["icon_user_panel_qrcode"] = svg(24, qrcode(SECONDARY))
    icons["icon_user_panel_share"] = svg(24, share(SECONDARY))
    icons["icon_user_panel_article"] = svg(24, article(SECONDARY))
    icons["icon_user_panel_unfollow"] = svg(24, unfollow(SECONDARY))
    icons["official_accounts_info"] = svg(22, person(TEXT))
    icons["official_accounts_intro"] = svg(16, info(SECONDARY))
    icons["official_accounts_owner"] = svg(16, person(SECONDARY))
    icons["official_accounts_company"] = svg(16, building(SECONDARY))
    icons["official_accounts_company_certification"] = svg(16, badge_check(ACCENT))
    icons["official_accounts_code"] = svg(16, qrcode(SECONDARY))
    # Files.
    icons["icon_file_pdf"] = file_icon("#E0483E", "PDF")
    icons["icon_file_word"] = file_icon("#3A6FD8", "DOC")
    icons["icon_file_excel"] = file_icon("#1F9A55", "XLS")
    icons["icon_file_ppt"] = file_icon("#E8692F", "PPT")
    icons["icon_file_zip"] = file_icon("#9A7748", "ZIP")
    icons["icon_file_image"] = file_icon("#12A57A", None, image_glyph(WHITE, 2.2))
    icons["icon_file_video"] = file_icon("#E57A1E", None, video_glyph(WHITE, 2.2))
    icons["icon_file_mp3"] = file_icon("#9C5BDB", None, note_glyph(WHITE, 2.2))
    icons["icon_file_voice"] = file_icon(ACCENT, None, note_glyph(WHITE, 2.2))
    icons["icon_file_link"] = file_icon("#1E96DC", None, link_glyph(WHITE, 2.2))
    icons["icon_file_other"] = file_icon("#8C93A3", "FILE")
    # Favourite categories.
    for name, glyph in (("all", grid_glyph), ("text", text_glyph), ("image", image_glyph), ("video", video_glyph),
                        ("file", folder), ("voice", note_glyph), ("link", link_glyph),
                        ("msg_history", history_glyph), ("courseware", book_glyph)):
        icons["collect_list_" + name] = svg(30, glyph(SECONDARY))
    # Call records.
    icons["end_of_voice_call_icon"] = svg(20, handset(TEXT))
    icons["video_call_closed_icon"] = svg(20, video_glyph(TEXT))
    icons["screenshare_call_closed_icon"] = svg(20, screen_glyph(TEXT))
    # Payment notices.
    icons["icon_wallect_msg_charge"] = svg(40, circle(12, 12, 12, POSITIVE) + '<g transform="translate(5 5) scale(.58)">'
                                       '%s</g>' % download(WHITE, 2.4))
    icons["icon_wallect_msg_extract"] = svg(40, circle(12, 12, 12, "#F29A2E") + '<g transform="translate(5 5) '
                                        'scale(.58)">%s</g>' % upload(WHITE, 2.4))
    icons["icon_wallect_msg_redpacket"] = svg(40, circle(12, 12, 12, NEGATIVE) + '<g transform="translate(5 5) '
                                          'scale(.58)">%s</g>' % gift(WHITE, 2.4))
    icons["icon_wallect_msg_reward"] = svg(40, circle(12, 12, 12, "#F5B021") + '<g transform="translate(5 5) '
                                       'scale(.58)">%s</g>' % coin(WHITE, 2.4))
    icons["icon_wallect_msg_send"] = svg(40, circle(12, 12, 12, ACCENT) + '<g transform="translate(5 5) scale(.58)">'
                                     '%s</g>' % send_glyph(WHITE, 2.4))
    # Shared files.
    icons["button_shared_file_add"] = svg(20, plus(TEXT, 2))
    icons["button_shared_file_download"] = svg(20, download(ACCENT, 2))
    icons["button_download_start"] = svg(20, download(ACCENT, 2))
    icons["button_download_suspend"] = svg(20, pause(ACCENT))
    icons["button_download_close"] = svg(20, cross(SECONDARY, 2))
    icons["button_download_showfinder"] = svg(20, magnifier_folder(ACCENT))
    # Sharing an article.
    icons["share_icon_mssage"] = svg(40, circle(12, 12, 12, ACCENT) + '<g transform="translate(5 5) scale(.58)">%s</g>'
                                 % chat(WHITE, 2.2))
    icons["share_icon_collection"] = svg(40, circle(12, 12, 12, "#F5B021") + '<g transform="translate(5 5) '
                                     'scale(.58)">%s</g>' % bookmark(WHITE, 2.2))
    icons["share_copyURL_icon"] = svg(40, circle(12, 12, 12, "#1E96DC") + '<g transform="translate(5 5) scale(.58)">'
                                  '%s</g>' % link_glyph(WHITE, 2.2))
    # The settings window's tabs, the application and its status icon.
    for name, glyph in (("privacy", shield), ("about_us", info)):
        icons["icon_setting_%s_no" % name] = svg(20, glyph(SECONDARY))
        icons["icon_setting_%s_yes" % name] = svg(20, glyph(ACCENT))
    app = (rect(0, 0, 24, 24, 5.5, ACCENT)
           + fill("M12 5.2c-4.3 0-7.5 2.8-7.5 6.3 0 2 1 3.7 2.7 4.9l-.6 2.9 3.2-1.7c.7.2 1.4.2 2.2.2 4.3 0 7.5-2.8 "
                  "7.5-6.3S16.3 5.2 12 5.2z", WHITE)
           + circle(8.6, 11.5, 1.2, ACCENT) + circle(12, 11.5, 1.2, ACCENT) + circle(15.4, 11.5, 1.2, ACCENT))
    icons["Icon_corner"] = svg(120, app)
    icons["Icon_status"] = svg(22, app)
    # The left menu of the alternative layout and the official account's bar.
    for name, glyph in (("message", chat), ("friend", person), ("group", people), ("official", megaphone),
                        ("collect", bookmark)):
        icons["icon_mian_menu_%s_normal" % name] = svg(40, '<g transform="translate(6 6) scale(.5)">%s</g>'
                                                       % glyph(PLACEHOLDER, 2))
        icons["icon_mian_menu_%s_select" % name] = svg(40, '<g transform="translate(6 6) scale(.5)">%s</g>'
                                                       % glyph(ACCENT, 2))
    icons["icon_mian_menu_more"] = svg(12, menu_lines(SECONDARY, 2.2))
    # The chat's tools over the input (20 points).
    icons["chat_input_button_face"] = svg(20, face(SECONDARY, 1.7))
    icons["chat_input_button_file"] = svg(20, line("M6 2.8h8l4.5 4.5v13a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1v-16.5a1 "
                                                   "1 0 0 1 1-1zM13.5 3v4.8h4.8", SECONDARY, 1.7))
    icons["chat_input_button_card"] = svg(20, rect(2.5, 5, 19, 14, 2, stroke=SECONDARY, width=1.7)
                                          + circle(8, 10.5, 2.2, stroke=SECONDARY, width=1.7)
                                          + line("M13.5 9.5h5M13.5 13h5M5 16h6", SECONDARY, 1.7))
    icons["chat_input_button_audio"] = svg(20, handset(SECONDARY, 1.7))
    icons["chat_input_button_video"] = svg(20, video_glyph(SECONDARY, 1.7))
    icons["chat_input_button_keyboard_on"] = svg(20, keyboard(SECONDARY))
    icons["chat_input_button_keyboard_off"] = svg(20, menu_lines(SECONDARY))
    # The login window's corner: sign in by QR code, back to the password.
    icons["login_qrcode_login"] = svg(28, qrcode(ACCENT, 1.8))
    icons["login_pwd_login"] = svg(28, keyboard(ACCENT))
    # Voice playback frames.
    for n in (1, 2, 3):
        icons["voice_paly_left_%d" % n] = svg(20, speaker_waves(n, TEXT, True))
        icons["voice_paly_right_%d" % n] = svg(20, speaker_waves(n, TEXT, False))
    return icons


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "resources",
                                                               "images")
    os.makedirs(out, exist_ok=True)
    icons = build()
    for name, body in sorted(icons.items()):
        with open(os.path.join(out, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(body)
    print("%d icons in %s" % (len(icons), os.path.normpath(out)))


if __name__ == "__main__":
    main()
