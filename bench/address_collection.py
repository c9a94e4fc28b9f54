#!/usr/bin/env python3
"""A collection of written addresses with known codes, made from the national
list's own rows in the forms people write them, and the matcher's accuracy on
it: the share of addresses whose answer is exactly the one right code.

Usage: bench/address_collection.py KEN_ALL.CSV(UTF-8) TOOL DATA [COUNT] [SEED]

Each address is made from one row whose code the written text decides: a town
without notes that no other row of its city shares, a town with a range of
丁目 or 番地 (a number inside it is written), a building's floor, or a Kyoto
town with one of its streets. Each gets one form at random: full-width or
kanji numbers, the dashes word processors put, 丁目/番地/号 written out, no
prefecture, no 郡, 大字 in front of a rural town, a building and a floor
after the numbers, a label or a code in front. The forms and the counts per
form are printed with the accuracy.
"""
import collections
import random
import re
import subprocess
import sys

FW = str.maketrans("0123456789", "０１２３４５６７８９")
KANJI = "〇一二三四五六七八九"


def kanji_number(n):
    if n < 10:
        return KANJI[n]
    if n < 100:
        tens, ones = divmod(n, 10)
        return ("" if tens == 1 else KANJI[tens]) + "十" + (KANJI[ones] if ones else "")
    return str(n)


def zen(n):
    return str(n).translate(FW)


def read_rows(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = [x.strip('"') for x in line.rstrip("\r\n").split(",")]
            rows.append((fields[2], fields[6], fields[7], fields[8]))
    # A note the list writes over several lines is one.
    joined = []
    for code, pref, city, town in rows:
        if joined and joined[-1][0] == code and joined[-1][3].count("（") > joined[-1][3].count("）"):
            joined[-1] = (code, pref, city, joined[-1][3] + town)
        else:
            joined.append((code, pref, city, town))
    return joined


def numbers_form(rng, chome=None, banchi=None, go=None):
    """Numbers after a town in one of the written forms; the form's name."""
    c = chome if chome is not None else None
    b = banchi if banchi is not None else rng.randint(1, 30)
    g = go if go is not None else rng.randint(1, 20)
    form = rng.choice(["ascii", "fullwidth", "kanji-units", "units", "minus", "endash", "choon"])
    if c is None:
        parts = [b, g]
    else:
        parts = [c, b, g]
    if form == "ascii":
        return "-".join(map(str, parts)), form
    if form == "fullwidth":
        return "－".join(map(zen, parts)), form
    if form == "minus":
        return "−".join(map(str, parts)), form
    if form == "endash":
        return "–".join(map(str, parts)), form
    if form == "choon":
        return "ー".join(map(zen, parts)), form
    if form == "kanji-units":
        if c is None:
            return kanji_number(b) + "番地" + kanji_number(g), form
        return kanji_number(c) + "丁目" + kanji_number(b) + "番" + kanji_number(g) + "号", form
    if c is None:
        return f"{b}番地{g}", form
    return f"{c}丁目{b}番{g}号", form


def main():
    csv, tool, data = sys.argv[1:4]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 20000
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 27)
    rows = read_rows(csv)
    by_town = collections.defaultdict(set)  # (pref, city, base) -> codes
    for code, pref, city, town in rows:
        base = town.split("（")[0]
        by_town[(pref, city, base)].add(code)

    pool = []  # (kind, row, extra)
    for row in rows:
        code, pref, city, town = row
        base = town.split("（")[0]
        note = town[len(base) + 1 : -1] if "（" in town else ""
        if "以下に掲載がない場合" in town or "の次に番地がくる場合" in town or "一円" in town:
            continue
        if not note:
            if len(by_town[(pref, city, base)]) == 1:
                pool.append(("plain", row, None))
            continue
        m = re.fullmatch(r"([０-９]+)～([０-９]+)丁目", note)
        if m:
            pool.append(("chome-range", row, (int(m[1]), int(m[2]))))
            continue
        m = re.fullmatch(r"([０-９]+)丁目", note)
        if m:
            pool.append(("chome-range", row, (int(m[1]), int(m[1]))))
            continue
        m = re.fullmatch(r"([０-９]+)～([０-９]+)番地", note)
        if m and int(m[2]) - int(m[1]) < 5000:
            pool.append(("banchi-range", row, (int(m[1]), int(m[2]))))
            continue
        m = re.fullmatch(r"(.*)（([０-９]+)階）", town)
        if m and "（" not in m[1]:
            pool.append(("floor", row, (m[1], int(m[2]))))
            continue
        if city.startswith("京都市") and "通" in note:
            streets = [s for s in note.split("、") if "通" in s and re.search("(上る|下る|東入|西入)$", s)]
            if streets:
                pool.append(("kyoto", row, streets))
    # Kyoto streets that one code alone names for a town.
    street_codes = collections.defaultdict(set)
    for kind, (code, pref, city, town), extra in pool:
        if kind == "kyoto":
            for s in extra:
                street_codes[(city, town.split("（")[0], s)].add(code)

    kinds = collections.defaultdict(list)
    for entry in pool:
        kinds[entry[0]].append(entry)
    weights = {"plain": 70, "chome-range": 10, "banchi-range": 5, "floor": 7, "kyoto": 8}
    names = sorted(kinds)
    lines, expected, forms = [], [], []
    while len(lines) < count:
        kind = rng.choices(names, [weights[k] for k in names])[0]
        kind, (code, pref, city, town), extra = rng.choice(kinds[kind])
        base = town.split("（")[0]
        form = [kind]
        if kind == "plain":
            numbers, nform = numbers_form(rng)
            form.append(nform)
            tail = numbers
            name = base
        elif kind == "chome-range":
            c = rng.randint(extra[0], extra[1])
            numbers, nform = numbers_form(rng, chome=c)
            form.append(nform)
            name, tail = base, numbers
        elif kind == "banchi-range":
            b = rng.randint(extra[0], extra[1])
            numbers, nform = numbers_form(rng, banchi=b)
            form.append(nform)
            name, tail = base, numbers
        elif kind == "floor":
            building, floor = extra
            floor_text = rng.choice([f"{floor}階", f"{zen(floor)}階", f" {floor}F"])
            name, tail = building.replace("（", "").replace("）", ""), floor_text
            form.append("floor")
        else:
            streets = [s for s in extra if len(street_codes[(city, base, s)]) == 1]
            if not streets:
                continue
            street = rng.choice(streets)
            name, tail = street + base, ""
            form.append("street")
        place = city
        style = rng.choice(["whole", "no-pref", "no-gun", "label", "code", "building", "oaza", "spaces"])
        if style == "no-gun" and (city.find("郡") <= 0 or city.endswith("市")):
            style = "whole"
        if style == "oaza" and (kind != "plain" or "郡" not in city or re.search("[０-９一二三四五六七八九]", base)):
            style = "whole"
        if style == "building" and kind in ("floor", "kyoto"):
            style = "whole"
        text = pref + place + name + tail
        if style == "no-pref":
            text = place + name + tail
        elif style == "no-gun":
            text = pref + city.split("郡", 1)[1] + name + tail
        elif style == "label":
            text = rng.choice(["【会場】", "(本社)", "住所：", "＜送付先＞"]) + text
        elif style == "code":
            text = rng.choice(["〒", "", "〒 "]) + code[:3] + rng.choice(["-", "－", "ー"]) + code[3:] + " " + text
        elif style == "building":
            text += rng.choice([" 第一ビル 3F", "　サンハイツ２０１号室", " ○○マンション 1205", " 本館5階"])
        elif style == "oaza":
            text = pref + place + "大字" + name + tail
        elif style == "spaces":
            text = pref + "　" + place + "　" + name + "　" + tail
        form.append(style)
        lines.append(text)
        expected.append(code)
        forms.append(form)

    out = subprocess.run(
        [tool, "address", "--data", data, "-"],
        input="\n".join(lines) + "\n",
        capture_output=True,
        text=True,
    ).stdout
    # Blocks one a line each, a blank line between two (an empty block is
    # no line at all).
    lines_out = out.split("\n")
    if lines_out and lines_out[-1] == "":
        lines_out.pop()
    blocks = [[]]
    for line in lines_out:
        if line:
            blocks[-1].append(line)
        else:
            blocks.append([])
    assert len(blocks) == len(lines), (len(blocks), len(lines))
    right = collections.Counter()
    total = collections.Counter()
    misses = []
    for text, code, form, block in zip(lines, expected, forms, blocks):
        codes = {l.split("\t")[0] for l in block}
        ok = codes == {code}
        for f in form:
            total[f] += 1
            right[f] += ok
        total["all"] += 1
        right["all"] += ok
        if not ok:
            misses.append(f"{code}\t{text}\t{' '.join(sorted(codes))}")
    for f in sorted(total, key=lambda f: (f != "all", f)):
        print(f"{f:14s} {right[f]:6d} / {total[f]:6d}  {100.0 * right[f] / total[f]:6.2f} %")
    with open("address_collection_misses.txt", "w", encoding="utf-8") as f:
        f.write("\n".join(misses) + "\n")


if __name__ == "__main__":
    main()
