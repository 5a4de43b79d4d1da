#!/usr/bin/env bash
# The manual page: groff reads it without a single warning, man shows it and mandb can index
# it, and what it shows matches the built zorv and its sources: every command with exactly its
# flags, every ZORV_ variable the code reads for its users, every exit code. Installs groff and
# man from Debian when they are missing; 77 (skipped) when it cannot.
#
#   man_page.sh BUILD_DIR MAN_PAGE SOURCE_DIR
. "$(dirname "$0")/need.sh"
need groff groff-base
need man man-db
. "$(dirname "$0")/lib.sh" "$1"
PAGE=$(realpath "${2:?usage: $0 BUILD_DIR MAN_PAGE SOURCE_DIR}")
SRC=${3:?usage: $0 BUILD_DIR MAN_PAGE SOURCE_DIR}

groff -ww -z -man "$PAGE" >"$SCRATCH/groff.out" 2>&1
RC=$?
expect_rc "groff -ww reads the page" 0
expect_eq "groff -ww has no warnings" "$(cat "$SCRATCH/groff.out")" ""
expect_eq "mandb can index it (lexgrog reads its NAME line)" "$(lexgrog "$PAGE" | cut -d'"' -f2)" \
  "zorv - direct a ZORV film production from the command line"

# Lines this wide never wrap, so every entry is one line; U+2010 and U+2212 are hyphens.
MANWIDTH=2000 MANPAGER=cat man -l "$PAGE" >"$SCRATCH/man.out" 2>"$SCRATCH/man.err"
RC=$?
expect_rc "man -l shows the page" 0
expect_eq "man -l prints nothing on stderr" "$(cat "$SCRATCH/man.err")" ""
sed -e 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g' "$SCRATCH/man.out" | col -bx >"$SCRATCH/page.txt"

# section NAME: the lines of one section of the rendered page.
section() { awk -v s="$1" '/^[A-Z]/ { on = ($0 == s) } on' "$SCRATCH/page.txt"; }

expect_eq "the sections, in order" "$(grep -E '^[A-Z]' "$SCRATCH/page.txt" | sed 1d | paste -sd,)" \
  "NAME,SYNOPSIS,DESCRIPTION,COMMANDS,GLOBAL FLAGS,ENVIRONMENT,FILES,EXIT STATUS,EXAMPLES,SEE ALSO"

# Every command of `zorv routes`, each with its own flags and no others. In the COMMANDS section
# a command starts at "zorv" indented by 7 spaces, and each of its flags is a line of its own
# indented by 14: the flag and what it takes.
section COMMANDS | awk '
  /^       zorv / {
    if (cmd != "") print cmd "\t" flags
    cmd = ""; flags = ""
    for (i = 1; i <= NF && $i !~ /^[<[]/; i++) cmd = cmd (cmd == "" ? "" : " ") $i
    next
  }
  /^              --[a-z-]+( <[^>]+>)?$/ { flags = flags (flags == "" ? "" : " ") $1 }
  END { if (cmd != "") print cmd "\t" flags }' | LC_ALL=C sort >"$SCRATCH/page.commands"
jq -r '.[] | "zorv \(.command)\t\([.flags[].flag] | join(" "))"' "$ROUTES" | LC_ALL=C sort \
  >"$SCRATCH/routes.commands"
expect_eq "the page lists every command" "$(wc -l <"$SCRATCH/page.commands")" \
  "$(jq length "$ROUTES")"
expect_eq "every command shows exactly its flags, in order" \
  "$(diff "$SCRATCH/routes.commands" "$SCRATCH/page.commands" | head -20)" ""
missing=$(jq -r '[.[].command | split(" ")[0]] | unique[]' "$ROUTES" |
  while read -r noun; do grep -q "^       zorv $noun\b" "$SCRATCH/page.txt" || echo "$noun"; done)
expect_eq "every noun is named" "$missing" ""

# Every ZORV_ variable the code reads (directly or through the configuration's EnvOr), but those
# named ZORV_TEST_: they exist for zorv's own tests and stay off the user's page.
read_vars=$(grep -rhoE '(getenv|EnvOr)\("ZORV_[A-Z_]+"' "$SRC" --include='*.cc' --exclude='*_test.cc' |
  grep -oE 'ZORV_[A-Z_]+' | sort -u)
vars=$(grep -v '^ZORV_TEST_' <<<"$read_vars")
check "the sources read several ZORV_ variables" [ "$(wc -l <<<"$vars")" -ge 5 ]
environment=$(section ENVIRONMENT)
for v in $vars SSL_CERT_FILE SSL_CERT_DIR https_proxy NO_PROXY; do
  expect_contains "ENVIRONMENT names $v" "$environment" "       $v"
done
for v in $(grep '^ZORV_TEST_' <<<"$read_vars"); do
  expect_not_contains "ENVIRONMENT leaves out $v" "$environment" "$v"
done

exits=$(section "EXIT STATUS" | grep -oE '^       [0-9]+' | tr -d ' ' | paste -sd' ')
expect_eq "EXIT STATUS lists every exit code" "$exits" "0 1 2 3 4 5 6 7 8 9 10 130"
files=$(section FILES)
for want in credentials.json 0600 0700 ZORV_CONFIG_DIR; do
  expect_contains "FILES names $want" "$files" "$want"
done

finish
