#!/usr/bin/env python3
"""Reads the words on a picture of the screen with tesseract, for the Wine tests of the packed program,
which see the program only as a user does.

    screen_text.py text PICTURE            the words, line by line
    screen_text.py find PICTURE PHRASE     "X Y": the middle of the first place the phrase is written
                                           (case-insensitive, words in order on one line); exit 1 if none
    screen_text.py buttons PICTURE         "X Y" of each filled button in the accent colour, top to bottom:
                                           their light captions on colour are what tesseract reads worst

The picture is read at twice its size: the program's small type reads more reliably so. Positions are in
the picture's own pixels."""
import subprocess
import sys


def words(picture):
    # Twice the size, in grey: tesseract then also reads the light text of filled buttons.
    big = subprocess.run(["convert", picture, "-resize", "200%", "-colorspace", "gray", "png:-"],
                         check=True, capture_output=True).stdout
    tsv = subprocess.run(["tesseract", "-", "-", "--psm", "11", "tsv"],
                         input=big, check=True, capture_output=True).stdout.decode()
    found = []
    for row in tsv.splitlines()[1:]:
        cells = row.split("\t")
        if len(cells) < 12 or not cells[11].strip():
            continue
        block, par, line = cells[2], cells[3], cells[4]
        left, top, width, height = (int(c) // 2 for c in cells[6:10])
        found.append(((block, par, line), cells[11].strip(), left, top, width, height))
    return found


def buttons(picture):
    size = subprocess.run(["identify", "-format", "%w %h", picture], check=True, capture_output=True,
                          text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    rgb = subprocess.run(["convert", picture, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout

    def accent(i):
        r, g, b = rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]
        return b > 150 and b - r > 80 and b - g > 40

    seen = bytearray(width * height)
    found = []
    for start in range(width * height):
        if seen[start] or not accent(start):
            continue
        seen[start] = 1
        stack, count = [start], 0
        left, top, right, bottom = width, height, 0, 0
        while stack:
            i = stack.pop()
            count += 1
            x, y = i % width, i // width
            left, right, top, bottom = min(left, x), max(right, x), min(top, y), max(bottom, y)
            for j in (i - 1 if x else -1, i + 1 if x + 1 < width else -1, i - width, i + width):
                if 0 <= j < width * height and not seen[j] and accent(j):
                    seen[j] = 1
                    stack.append(j)
        w, h = right - left + 1, bottom - top + 1
        # A button: wider than high, at least a word across, filled (not an outline or an icon).
        if w >= 40 and 20 <= h <= 80 and w > h and count > 0.6 * w * h:
            found.append(((top + bottom) // 2, (left + right) // 2))
    return sorted(found)


def main():
    command, picture = sys.argv[1], sys.argv[2]
    found = words(picture)
    if command == "text":
        lines = {}
        for key, text, *_ in found:
            lines.setdefault(key, []).append(text)
        for line in lines.values():
            print(" ".join(line))
        return 0
    if command == "find":
        phrase = sys.argv[3].lower().split()
        for i in range(len(found)):
            run = found[i:i + len(phrase)]
            if len(run) == len(phrase) and all(w[0] == run[0][0] for w in run) and \
                    all(w[1].lower().strip(".,:;!?\"'") == p for w, p in zip(run, phrase)):
                left = run[0][2]
                right = run[-1][2] + run[-1][4]
                top = min(w[3] for w in run)
                bottom = max(w[3] + w[5] for w in run)
                print((left + right) // 2, (top + bottom) // 2)
                return 0
        return 1
    if command == "buttons":
        for y, x in buttons(picture):
            print(x, y)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
