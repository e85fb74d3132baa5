# Compares the reference output with ours after masking the known display differences.
import re, sys
def norm(s):
    s = s.replace("unit value", "null")
    s = re.sub(r"floating point `[^`]*`", "floating point `F`", s)
    return s
r = dict(l.rstrip("\n").split("\t",1) for l in open(sys.argv[1]))
c = dict(l.rstrip("\n").split("\t",1) for l in open(sys.argv[2]))
bad = 0; kinds = {}
for k in r:
    a, b = norm(r[k]), norm(c.get(k, "MISSING"))
    if a != b:
        bad += 1
        if "\\u" in a and ("invalid escape" in a or "string \"" in a or "hex escape" in a):
            kinds["u-escape/debug"] = kinds.get("u-escape/debug", 0) + 1
            continue
        kinds["other"] = kinds.get("other", 0) + 1
        if kinds["other"] <= 15:
            print(k); print("  rust:", a[:400]); print("  cpp: ", b[:400])
print(len(r), "inputs; mismatches", bad, kinds)
