# Oracle of the DATA step's case and substring functions, and of PROC TIRN's class levels, on
# texts with letters beyond ASCII. Python's own functions give the expected values:
# - UPCASE and LOWCASE change the ASCII letters only: bytes.upper() and bytes.lower() of the UTF-8
#   text do exactly that;
# - KSUBSTR(s, p, n) counts characters: s[p-1 : p-1+n];
# - SUBSTR(s, p, n) counts bytes: s.encode()[p-1 : p-1+n], which may cut a character (then it is
#   no UTF-8 text, and "valid" is 0);
# - PROC TIRN's levels of a character variable: the values grouped by their left-justified
#   upper-case key (ASCII letters only), each level with its count, its smallest raw value (by
#   bytes), its smallest left-justified text, and the level order of those raw values; PROC
#   KORVA with the catalog knows the same levels.
#
# - a model y = g fitted with that catalog predicts each observation by the mean of y over its
#   level, and its scoring code, run in the DATA step, finds the level the same way.
#
# Run from this folder: python3 make_text.py   (writes text_cases.csv, levels_input.csv,
# levels_expected.csv and levels_scored.csv)
import csv

texts = ["Ålaska", "éàß ålaska", "ÉCOLE", "École", "école", "Straße", "Ærø", "ñandú", "İzmir",
         "ıi", "ǅemal", "Ωmega", "日本語テキスト", "a😀b", "plain ASCII", "MiXeD cAsE"]
cases = []
for s in texts:
    b = s.encode()
    for p, n in [(1, 1), (2, 3), (1, 4), (3, 2), (2, 1)]:
        cut = b[p - 1:p - 1 + n]
        try:
            cut.decode()
            valid = 1
        except UnicodeDecodeError:
            valid = 0
        cases.append([s, p, n, b.upper().decode(), b.lower().decode(), s[p - 1:p - 1 + n], valid])

with open("text_cases.csv", "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n", quoting=csv.QUOTE_NONNUMERIC)
    w.writerow(["s", "p", "n", "upcase", "lowcase", "ksubstr", "valid"])
    for c in cases:
        w.writerow(c)

values = ["Male", "MALE", "male", "  Male", "Female", "é", "É", "é", "école", "École", "ÉCOLE", "Ærø",
          "ærø", "ÆRØ", "x", "X", "ß", "SS", "ss", "ǅ", "ǆ"]
with open("levels_input.csv", "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n", quoting=csv.QUOTE_NONNUMERIC)
    w.writerow(["g", "y"])
    for i, v in enumerate(values):
        w.writerow([v, float(i)])

width = max(len(v.encode()) for v in values)
levels = {}
for v in values:
    key = v.encode().lstrip(b" ").upper()
    levels.setdefault(key, []).append(v.encode())
def smallest(k):   # the smallest raw value, compared as stored: blank-padded to the width
    return min(levels[k], key=lambda b: b.ljust(width))


order = sorted(levels, key=lambda k: smallest(k).ljust(width))
with open("levels_expected.csv", "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n", quoting=csv.QUOTE_NONNUMERIC)
    w.writerow(["level", "key", "raw", "count", "text"])
    for i, k in enumerate(order):
        text = min(v.lstrip(b" ") for v in levels[k])
        w.writerow([i, k.decode(), smallest(k).decode(), len(levels[k]), text.decode()])

ys = {}
for i, v in enumerate(values):
    ys.setdefault(v.encode().lstrip(b" ").upper(), []).append(float(i))
with open("levels_scored.csv", "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n", quoting=csv.QUOTE_NONNUMERIC)
    w.writerow(["g", "y", "pred"])
    for i, v in enumerate(values):
        k = ys[v.encode().lstrip(b" ").upper()]
        w.writerow([v, float(i), sum(k) / len(k)])
