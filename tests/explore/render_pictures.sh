#!/usr/bin/env bash
# The README's pictures (the schedules and the structure) are valid SVG and render: each one through rsvg-convert, to
# a PNG that must not be empty.
set -euo pipefail
docs="$1"
if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "rsvg-convert is missing: install it with 'apt-get install librsvg2-bin' (scripts/test does this)" >&2
  exit 1
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
pictures=("$docs"/*.svg)
[[ -e "${pictures[0]}" ]] || { echo "no pictures in $docs (scripts/draw-traces makes them)" >&2; exit 1; }
for picture in "${pictures[@]}"; do
  png="$out/$(basename "$picture" .svg).png"
  if ! rsvg-convert "$picture" -o "$png" 2>"$out/error"; then
    echo "$picture does not render: $(cat "$out/error")" >&2
    exit 1
  fi
  [[ -s "$png" ]] || { echo "$picture rendered to an empty image" >&2; exit 1; }
  echo "$picture renders"
done
