#!/usr/bin/env python3
"""Builds the read-only constants database "constant.db" and the emoji images.

Everything comes from files on this machine: the hand-kept text lists beside
this script, Debian's iso-codes (country names and their translations),
libphonenumber's metadata (calling codes), Unicode's emoji list with CLDR's
names, and a colour emoji font whose embedded PNG bitmaps become the emoji
image files. Traditional Chinese texts are converted from the Simplified ones
with OpenCC. Nothing is fetched from the network.

The database is written to a temporary file and moved into place, so a failed
run never leaves a half-written database behind.
"""

import argparse
import gettext
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))

# Emoji subgroups offered in the picker: faces and hands, one code point each.
EMOJI_SUBGROUP_PREFIXES = ("face-", "hand-", "hands")

# printf-style specifiers that must survive translation unchanged and in order.
FORMAT_SPEC = re.compile(
    r"%(?:@|%|[-+ 0#]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|q)?[dDiuUxXoOfeEgGcsSpaA])")


def fail(msg):
    print("gen_constdb: " + msg, file=sys.stderr)
    sys.exit(1)


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", "\\": "\\"}.get(n, "\\" + n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def read_tsv(path, columns):
    rows = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) != columns:
                fail("%s:%d: expected %d columns, got %d" % (path, lineno, columns, len(parts)))
            rows.append([unescape(p) for p in parts])
    return rows


def opencc_convert(texts, opencc, config):
    """Converts each text; line breaks are kept out of OpenCC's way."""
    if not texts:
        return []
    marker = "\u0001"
    payload = "\n".join(t.replace("\n", marker) for t in texts) + "\n"
    try:
        res = subprocess.run([opencc, "-c", config], input=payload.encode("utf-8"),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    except FileNotFoundError:
        fail("OpenCC (%s) is not installed: apt-get install opencc" % opencc)
    except subprocess.CalledProcessError as e:
        fail("OpenCC failed: " + e.stderr.decode("utf-8", "replace"))
    lines = res.stdout.decode("utf-8").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != len(texts):
        fail("OpenCC answered %d lines for %d texts" % (len(lines), len(texts)))
    return [l.replace(marker, "\n") for l in lines]


def build_lang(data_dir, opencc, config):
    rows = []  # (key, zh, en)
    for key, zh, en in read_tsv(os.path.join(data_dir, "lang_symbolic.tsv"), 3):
        rows.append((key, zh, en))
    for key, en in read_tsv(os.path.join(data_dir, "lang_chinese.tsv"), 2):
        rows.append((key, key, en))
    seen = set()
    for key, zh, en in rows:
        if key in seen:
            fail("duplicate text key %r" % key)
        seen.add(key)
        if not zh or not en:
            fail("empty text for key %r" % key)
        if FORMAT_SPEC.findall(zh) != FORMAT_SPEC.findall(en):
            fail("format placeholders differ between zh and en for key %r" % key)
    big5 = opencc_convert([zh for _, zh, _ in rows], opencc, config)
    out = []
    for (key, zh, en), tw in zip(rows, big5):
        if FORMAT_SPEC.findall(tw) != FORMAT_SPEC.findall(zh):
            fail("OpenCC changed the placeholders of %r" % key)
        out.append((key, zh, en, tw))
    return out


def load_annotations(path):
    names = {}
    for node in ET.parse(path).getroot().iter("annotation"):
        if node.get("type") == "tts" and node.text:
            names[node.get("cp")] = node.text.strip()
    return names


def build_emoji(emoji_test, cldr_dir, font_path, image_dir):
    en_names = load_annotations(os.path.join(cldr_dir, "en.xml"))
    zh_names = load_annotations(os.path.join(cldr_dir, "zh.xml"))
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        fail("fontTools is not installed: apt-get install python3-fonttools")
    font = TTFont(font_path, lazy=True)
    cmap = font.getBestCmap()
    strike = font["CBDT"].strikeData[0]

    rows, subgroup, used = [], "", set()
    with open(emoji_test, encoding="utf-8") as f:
        for line in f:
            if line.startswith("# subgroup:"):
                subgroup = line.split(":", 1)[1].strip()
                continue
            if not line.strip() or line.startswith("#"):
                continue
            if not subgroup.startswith(EMOJI_SUBGROUP_PREFIXES):
                continue
            points, rest = line.split(";", 1)
            if rest.split("#", 1)[0].strip() != "fully-qualified":
                continue
            base = [int(p, 16) for p in points.split() if p != "FE0F"]
            if len(base) != 1:
                continue
            cp = base[0]
            char = chr(cp)
            english, chinese = en_names.get(char), zh_names.get(char)
            glyph = cmap.get(cp)
            if not english or not chinese or glyph is None or glyph not in strike:
                continue
            if english in used:
                continue
            bitmap = strike[glyph]
            bitmap.decompile()
            png = getattr(bitmap, "imageData", b"")
            if not png.startswith(b"\x89PNG"):
                continue
            used.add(english)
            filename = "emoji_%x.png" % cp
            with open(os.path.join(image_dir, filename), "wb") as out:
                out.write(png)
            rows.append((len(rows) + 1, filename, english, chinese))
    if not rows:
        fail("no emoji found in %s" % emoji_test)
    return rows


def build_countries(iso_json, locale_dir, opencc, config):
    try:
        import phonenumbers
    except ImportError:
        fail("phonenumbers is not installed: apt-get install python3-phonenumbers")
    with open(os.path.join(iso_json, "iso_3166-1.json"), encoding="utf-8") as f:
        entries = json.load(f)["3166-1"]

    def translator(lang):
        try:
            return gettext.translation("iso_3166-1", localedir=locale_dir, languages=[lang])
        except OSError:
            fail("iso-codes translations for %s are missing in %s" % (lang, locale_dir))

    zh_cn, zh_tw = translator("zh_CN"), translator("zh_TW")
    countries = []
    for e in entries:
        name = e["name"]
        en = e.get("common_name", name)
        zh = zh_cn.gettext(name)
        if zh == name:  # untranslated
            zh = en
        tw = zh_tw.gettext(name)
        countries.append({
            "id": int(e["numeric"]), "alpha2": e["alpha_2"], "alpha3": e["alpha_3"],
            "en": en, "zh": zh, "big5": tw if tw != name else None,
            "prefix": phonenumbers.country_code_for_region(e["alpha_2"]),
        })
    missing = [c for c in countries if not c["big5"]]
    for c, tw in zip(missing, opencc_convert([c["zh"] for c in missing], opencc, config)):
        c["big5"] = tw
    return countries


SCHEMA = """
CREATE TABLE lang (lId INTEGER PRIMARY KEY, ios TEXT NOT NULL, zh TEXT, en TEXT, big5 TEXT,
                   ja TEXT, ko TEXT, idy TEXT, vi TEXT, ms TEXT, fy TEXT);
CREATE TABLE emoji (id INTEGER PRIMARY KEY, filename TEXT, english TEXT, chinese TEXT);
CREATE TABLE SMS_country (id INTEGER PRIMARY KEY, zh TEXT, en TEXT, big5 TEXT, prefix INTEGER,
                          price REAL, ab TEXT, code TEXT);
CREATE TABLE tb_areas (id INTEGER PRIMARY KEY, type INTEGER, name TEXT, enName TEXT, big5 TEXT);
"""


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--out", required=True, help="path of constant.db to write")
    p.add_argument("--emoji-dir", required=True, help="folder for the emoji images")
    p.add_argument("--data-dir", default=HERE)
    p.add_argument("--iso-codes", default="/usr/share/iso-codes/json")
    p.add_argument("--locale-dir", default="/usr/share/locale")
    p.add_argument("--emoji-test", default="/usr/share/unicode/emoji/emoji-test.txt")
    p.add_argument("--cldr-annotations", default="/usr/share/unicode/cldr/common/annotations")
    p.add_argument("--emoji-font", default="/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")
    p.add_argument("--opencc", default="opencc")
    p.add_argument("--opencc-config", default="s2twp.json")
    args = p.parse_args()

    for path in (args.iso_codes, args.emoji_test, args.cldr_annotations, args.emoji_font):
        if not os.path.exists(path):
            fail("missing input %s (see scripts/setup.sh for the packages)" % path)

    lang = build_lang(args.data_dir, args.opencc, args.opencc_config)
    countries = build_countries(args.iso_codes, args.locale_dir, args.opencc, args.opencc_config)

    out_dir = os.path.dirname(os.path.abspath(args.out))
    os.makedirs(out_dir, exist_ok=True)
    image_tmp = tempfile.mkdtemp(prefix=".emoji-", dir=out_dir)
    fd, db_tmp = tempfile.mkstemp(prefix=".constant-", suffix=".db", dir=out_dir)
    os.close(fd)
    try:
        emoji = build_emoji(args.emoji_test, args.cldr_annotations, args.emoji_font, image_tmp)
        db = sqlite3.connect(db_tmp)
        db.executescript(SCHEMA)
        db.executemany("INSERT INTO lang (lId, ios, zh, en, big5) VALUES (?,?,?,?,?)",
                       [(i + 1, k, zh, en, tw) for i, (k, zh, en, tw) in enumerate(lang)])
        db.executemany("INSERT INTO emoji VALUES (?,?,?,?)", emoji)
        db.executemany("INSERT INTO SMS_country VALUES (?,?,?,?,?,?,?,?)",
                       [(c["id"], c["zh"], c["en"], c["big5"], c["prefix"], 0.0, c["alpha2"], c["alpha3"])
                        for c in countries if c["prefix"]])
        db.executemany("INSERT INTO tb_areas VALUES (?,?,?,?,?)",
                       [(c["id"], 1, c["zh"], c["en"], c["big5"]) for c in countries])
        db.commit()
        db.close()
        # The temporary names are private (0600/0700); the results are read by
        # every user who runs the build, as any file the build writes.
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(db_tmp, 0o666 & ~umask)
        os.chmod(image_tmp, 0o777 & ~umask)
        if os.path.isdir(args.emoji_dir):
            shutil.rmtree(args.emoji_dir)
        os.replace(image_tmp, args.emoji_dir)
        os.replace(db_tmp, args.out)
    finally:
        if os.path.exists(db_tmp):
            os.unlink(db_tmp)
        if os.path.isdir(image_tmp):
            shutil.rmtree(image_tmp)
    print("gen_constdb: %d texts, %d emoji, %d countries -> %s"
          % (len(lang), len(emoji), len(countries), args.out))


if __name__ == "__main__":
    main()
