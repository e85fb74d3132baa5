"""Regenerates every picture, emoticon, sound and font under web/public and
the bundle icons under icons/.  Run through generate.sh."""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", nargs="*", help="emoticons pictures sounds fonts icons")
    args = ap.parse_args()
    parts = args.only or ["emoticons", "pictures", "sounds", "fonts", "icons"]
    pub = os.path.join(ROOT, "web", "public")
    if "emoticons" in parts:
        import emoticons
        emoticons.render_all(os.path.join(pub, "emoticons"))
    if "pictures" in parts:
        import pictures
        pictures.render_all(pub)
    if "sounds" in parts:
        import sounds
        sounds.render_all(os.path.join(pub, "sounds"))
    if "fonts" in parts:
        import fonts
        fonts.render_all(os.path.join(pub, "fonts"), HERE)
    if "icons" in parts:
        import appicon
        appicon.render_all(os.path.join(ROOT, "icons"))


if __name__ == "__main__":
    main()
