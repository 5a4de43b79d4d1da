#!/usr/bin/env bash
# Runs one end-to-end case: tests/cases/<name>/cmd is a shell line run with the built zorv on
# PATH, in a scratch HOME and working folder, with no ZORV_* settings from the caller. The
# case passes when stdout, stderr and the exit status equal the files beside it (`stdout`,
# `stderr`, `status`; a missing file means empty output or status 0). A route listing too long
# to review as one file is kept in `stdout-by-noun/` instead, compared noun by noun
# (split_listing.sh).
#   run_case.sh BIN_DIR CASE_DIR             runs the case's cmd
#   run_case.sh BIN_DIR CASE_DIR --as NAME   runs the line named NAME in the case's `spellings`
#                                            (other ways to type the command) against the same
#                                            expected files
#   run_case.sh BIN_DIR CASE_DIR --regen     rewrites the files from what cmd does now
set -uo pipefail
bin_dir=$(realpath "$1") case_dir=$(realpath "$2") mode=${3:-}

command_line=$(cat "$case_dir/cmd")
if [ "$mode" = --as ]; then
  name=${4:?run_case.sh: --as needs a spelling name}
  # A spelling line is its name, blanks, then the command line.
  command_line=$(awk -v n="$name" '$1 == n { sub(/^[^ \t]+[ \t]+/, ""); print; found = 1; exit }
    END { exit !found }' "$case_dir/spellings" 2>/dev/null) || {
    echo "run_case.sh: $case_dir/spellings has no line named $name" >&2
    exit 2
  }
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/work"
[ -d "$case_dir/files" ] && cp -r "$case_dir/files/." "$scratch/work/"

for v in $(env | grep -o '^ZORV_[A-Z_]*'); do unset "$v"; done
export HOME="$scratch/home" PATH="$bin_dir:$PATH" LC_ALL=C.UTF-8
[ -f "$case_dir/env" ] && set -a && . "$case_dir/env" && set +a

(cd "$scratch/work" && bash -c "$command_line" >"$scratch/stdout" 2>"$scratch/stderr" </dev/null)
echo $? >"$scratch/status"

split_dir=$case_dir/stdout-by-noun
here=$(dirname "$(realpath "$0")")

if [ "$mode" = --regen ]; then
  if [ -d "$split_dir" ]; then
    "$here/split_listing.sh" write "$scratch/stdout" "$split_dir" || exit 1
    : >"$scratch/stdout"
  fi
  for f in stdout stderr; do
    if [ -s "$scratch/$f" ]; then cp "$scratch/$f" "$case_dir/$f"; else rm -f "$case_dir/$f"; fi
  done
  if [ "$(cat "$scratch/status")" = 0 ]; then rm -f "$case_dir/status"; else cp "$scratch/status" "$case_dir/status"; fi
  exit 0
fi

fail=0
if [ -d "$split_dir" ]; then
  "$here/split_listing.sh" compare "$scratch/stdout" "$split_dir" || fail=1
  : >"$scratch/stdout"
fi
for f in stdout stderr; do
  want="$case_dir/$f"
  [ -f "$want" ] || want=/dev/null
  if ! cmp -s "$want" "$scratch/$f"; then
    echo "--- $f differs (want vs got):"
    diff <(cat -A "$want") <(cat -A "$scratch/$f") | head -40
    fail=1
  fi
done
want_status=0
[ -f "$case_dir/status" ] && want_status=$(cat "$case_dir/status")
if [ "$want_status" != "$(cat "$scratch/status")" ]; then
  echo "--- exit status: want $want_status, got $(cat "$scratch/status")"
  fail=1
fi
exit $fail
