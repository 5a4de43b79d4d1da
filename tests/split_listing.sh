#!/usr/bin/env bash
# Keeps the expected route listing (compact JSON, one array of routes) as one file per noun, so
# a changed route shows up in review under its own noun. DIR holds NOUN.jsonl, that noun's
# routes one a line exactly as printed, and `order`, every command in the order listed; the
# listing is `[`, the lines in that order joined by commas, `]`.
#   split_listing.sh write LISTING DIR     rewrites DIR from LISTING (a noun gone loses its file)
#   split_listing.sh compare LISTING DIR   compares noun by noun, naming each noun that differs
set -uo pipefail
shopt -s nullglob
mode=${1:?usage: $0 write|compare LISTING DIR} listing=${2:?LISTING} dir=${3:?DIR}

# Splits LISTING into $1/NOUN.jsonl and $1/order; fails when it is not the compact array of
# routes, since only then do the parts add up to it byte for byte.
split() {
  local out=$1
  if ! jq -e 'type == "array" and all(.[]; .command | type == "string")' "$listing" >/dev/null 2>&1; then
    echo "--- stdout is not a JSON array of routes:"
    head -c 400 "$listing"
    echo
    return 1
  fi
  if ! jq -c . "$listing" | cmp -s - "$listing"; then
    echo "--- stdout is not one line of compact JSON, so it cannot be split by noun:"
    head -c 400 "$listing"
    echo
    return 1
  fi
  local bad
  bad=$(jq -r '.[].command | split(" ")[0] | select(test("^[a-z][a-z0-9-]*$") | not)' "$listing")
  if [ -n "$bad" ]; then
    echo "--- a route's noun is not a plain word: $bad"
    return 1
  fi
  jq -r '.[].command' "$listing" >"$out/order"
  jq -r '.[] | "\(.command | split(" ")[0])\t\(tojson)"' "$listing" |
    awk -F'\t' -v out="$out" '{ print $2 > (out "/" $1 ".jsonl") }'
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ "$mode" = write ]; then
  split "$scratch" || exit 1
  mkdir -p "$dir"
  rm -f "$dir"/*.jsonl "$dir/order"
  cp "$scratch"/* "$dir/"
  exit 0
fi
[ "$mode" = compare ] || { echo "split_listing.sh: unknown mode $mode" >&2; exit 2; }

split "$scratch" || exit 1
fail=0
# A differing route is easier to read pretty-printed; the raw lines when they are not JSON.
show() { diff <(jq . "$1" 2>/dev/null || cat "$1") <(jq . "$2") | head -40; }
for got in "$scratch"/*.jsonl; do
  noun=$(basename "$got" .jsonl)
  want=$dir/$noun.jsonl
  if [ ! -f "$want" ]; then
    echo "--- noun $noun: listed, but $want is missing"
    fail=1
  elif ! cmp -s "$want" "$got"; then
    echo "--- noun $noun differs (want vs got):"
    show "$want" "$got"
    fail=1
  fi
done
for want in "$dir"/*.jsonl; do
  noun=$(basename "$want" .jsonl)
  if [ ! -f "$scratch/$noun.jsonl" ]; then
    echo "--- noun $noun: $want, but no route of it is listed"
    fail=1
  fi
done
if ! cmp -s "$dir/order" "$scratch/order"; then
  echo "--- the order of the routes differs (want vs got):"
  diff "$dir/order" "$scratch/order" | head -40
  fail=1
fi
exit $fail
