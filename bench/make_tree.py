#!/usr/bin/python3
"""Builds the benchmark's template tree: a fixed-seed user folder of small files.

usage: make_tree.py DIR [FILES] [FOLDERS]
       make_tree.py --empty DIR FILES MATCHES [PER_FOLDER]

About a tenth of the files end in ".tmp" in some case; some folders hold a
Thumbs.db, a few a .DS_Store. Near-misses (".tmpx", ".tmp.bak", "tmp") are
mixed in so that a matcher that is too loose shows up in the counts. No folder
name begins with a dot and there are no links, so find and our walk see the
same files.

With --empty it makes a large tree quickly for the memory figures: FILES
empty files, PER_FOLDER (default a hundred) per folder in two levels, of
which exactly MATCHES, spread evenly, end in ".tmp" and the rest in ".txt".
"""
import os
import random
import stat
import sys

SEED = 20240517
WORDS = ("report invoice holiday budget notes draft scan letter photo backup "
         "meeting project summary contract offer minutes plan agenda thesis "
         "recipe travel family school tax receipt archive export cache setup").split()
FOLDER_WORDS = ("Documents Pictures Music Projects Archive Downloads Work Private "
                "Photos Scans Invoices Old Misc Backup Exports Clients 2019 2020 "
                "2021 2022 2023 Drafts Shared Temp Reports").split()
# Weighted so that about 10% of files match "*.tmp" in some case.
EXTENSIONS = ([".txt"] * 20 + [".jpg"] * 12 + [".JPG"] * 4 + [".doc"] * 8 +
              [".docx"] * 6 + [".pdf"] * 8 + [".png"] * 6 + [".xls"] * 4 +
              [".mp3"] * 3 + [".ini"] * 2 + [".log"] * 3 + [".bak"] * 3 +
              [".tmpx", ".tmp.bak", ".temp", ""] +
              [".tmp"] * 5 + [".TMP"] * 3 + [".Tmp"] * 2)
BRANCHING = (25, 8, 8, 7)  # folders per level: 25, 200, 1600, ~11,200


def file_name(rng):
    style = rng.random()
    if style < 0.3:
        stem = "IMG_%04d" % rng.randrange(10000)
    elif style < 0.4:
        stem = "~$" + rng.choice(WORDS)
    elif style < 0.5:
        stem = "tmp" if rng.random() < 0.1 else "%s %d" % (rng.choice(WORDS).title(), rng.randrange(100))
    else:
        stem = "%s_%s" % (rng.choice(WORDS), rng.choice(WORDS))
    return stem + rng.choice(EXTENSIONS)


def make_empty(root, total_files, matches, per_folder=100):
    folders = max(1, (total_files + per_folder - 1) // per_folder)
    width = max(1, round(folders ** 0.5))
    mode = 0o644 | stat.S_IFREG
    made = 0
    for index in range(folders):
        folder = os.path.join(root, "Documents %d" % (index // width), "Project %d" % (index % width))
        os.makedirs(folder)
        for _ in range(min(per_folder, total_files - made)):
            # File i is a match when the running share of matches steps up.
            match = (made + 1) * matches // total_files != made * matches // total_files
            name = "report_%07d.%s" % (made, "tmp" if match else "txt")
            os.mknod(os.path.join(folder, name), mode)  # one call per file, no open and close
            made += 1
    print("%d files (%d matches, empty) in %d folders" % (made, matches, folders + 1))


def main():
    if sys.argv[1] == "--empty":
        per_folder = int(sys.argv[5]) if len(sys.argv) > 5 else 100
        make_empty(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), per_folder)
        return
    root = sys.argv[1]
    total_files = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    want_folders = int(sys.argv[3]) if len(sys.argv) > 3 else 13_000
    rng = random.Random(SEED)

    folders, level = [root], [root]
    for width in BRANCHING:
        nxt = []
        for parent in level:
            spread = rng.uniform(0.5, 1.5) if parent != root else 1
            count = max(1, round(spread * width))
            names = {"%s %d" % (rng.choice(FOLDER_WORDS), i) for i in range(count)}
            nxt += [os.path.join(parent, n) for n in sorted(names)]
        folders += nxt
        level = nxt
    folders = folders[:want_folders + 1]
    for path in folders:
        os.makedirs(path, exist_ok=True)

    payload = os.urandom(4096)
    written = 0
    for index, path in enumerate(folders):
        quota = (total_files * (index + 1)) // len(folders) - written
        names = set()
        if quota > 2 and rng.random() < 0.15:
            names.add(rng.choice(("Thumbs.db", "thumbs.db", "THUMBS.DB")))
        if quota > 2 and rng.random() < 0.03:
            names.add(".DS_Store")
        while len(names) < quota:
            names.add(file_name(rng))
        for name in names:
            fd = os.open(os.path.join(path, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            os.write(fd, payload[:rng.randrange(4097)])
            os.close(fd)
        written += len(names)
    print("%d files in %d folders" % (written, len(folders)))


if __name__ == "__main__":
    main()
