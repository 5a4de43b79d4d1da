# shellcheck shell=bash
# Shared by the completion tests in this folder, on top of tests/e2e/lib.sh (scratch folder,
# assertions, tally). A script sources it with the build folder as its first argument, after
# need.sh when it needs a shell that may have to be installed first:
#
#   . "$(dirname "$0")/lib.sh" "$1"
#
# A test defines complete_lines (command lines on stdin; for each, the candidates offered with
# the cursor at its end, sorted, on one line, separated by spaces) and checks tables of
# "line<TAB>wanted candidates" rows with check_table. The rows_* functions derive such tables
# from the route table of the built zorv.

. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh" "$1"

ROUTES=$SCRATCH/routes.json
"$ZORV" routes >"$ROUTES"
[ "$(jq length "$ROUTES")" -gt 100 ] || { echo "zorv routes printed no table" >&2; exit 1; }

# The flags every command accepts besides its own.
GLOBAL_FLAGS='["--json","--project-id","--api-url","--verbose","--app-url","--config-dir",
  "--log-level","--mode","--help"]'

# check_table NAME: reads "line<TAB>wanted" rows on stdin and checks each row's candidates.
check_table() {
  local name=$1 rows got bad count
  rows=$(cat)
  count=$(wc -l <<<"$rows")
  got=$(cut -f1 <<<"$rows" | complete_lines 2>"$SCRATCH/complete.err")
  bad=$(paste <(printf '%s\n' "$rows") <(printf '%s\n' "$got") |
    awk -F'\t' '$2 != $3 { printf "[%s] want [%s] got [%s]\n", $1, $2, $3 }')
  if [ -z "$bad" ] && [ ! -s "$SCRATCH/complete.err" ]; then
    pass "$name ($count lines)"
    return
  fi
  local -a lines
  mapfile -t lines < <(printf '%s\n' "$bad" | head -10)
  fail "$name ($count lines)" "${lines[@]}" "$(head -5 "$SCRATCH/complete.err")"
}

# Every noun (and the word routes) after `zorv `.
rows_nouns() {
  jq -r '"zorv \t" + ([.[].command | split(" ")[0]] + ["routes"] | unique | join(" "))' "$ROUTES"
}

# The verbs of every noun that has them.
rows_verbs() {
  jq -r 'group_by(.command | split(" ")[0])[] | map(.command | split(" "))
    | select(any(length > 1))
    | "zorv \(.[0][0]) \t\([.[] | select(length > 1) | .[1]] | sort | join(" "))"' "$ROUTES"
}

# Every flag of every command, with the global flags, after `--`.
rows_flags() {
  jq -r --argjson g "$GLOBAL_FLAGS" \
    '.[] | "zorv \(.command) --\t\([.flags[].flag] + $g | unique | join(" "))"' "$ROUTES"
}

# The allowed values after every flag that has them.
rows_enums() {
  jq -r '.[] | .command as $c | .flags[] | select(.enum)
    | "zorv \($c) \(.flag) \t\(.enum | sort | join(" "))"' "$ROUTES"
}

# A folder with two subfolders and two files (one with a space), made the working folder.
enter_workdir() {
  mkdir -p "$SCRATCH/work/renders" "$SCRATCH/work/stills"
  : >"$SCRATCH/work/notes.txt"
  : >"$SCRATCH/work/kitchen ref.png"
  cd "$SCRATCH/work" || exit 1
}
