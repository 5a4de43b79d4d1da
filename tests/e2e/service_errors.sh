#!/usr/bin/env bash
# What the user reads, and the exit code a script sees, when ZORV can't be reached, breaks off,
# answers something that isn't an envelope, or refuses without its usual error document — and
# that odd replies (deeply nested, huge, not UTF-8) end in a clean error, never a crash.
# Usage: service_errors.sh BUILD_DIR [FAULT_SERVER]
. "$(dirname "$0")/lib.sh" "$1"
FAULT_SERVER_BIN=${2:-}

hint=$'\n  Check your connection, or --api-url if you meant to point somewhere else.\n\n'
unreadable() { printf '\n✗ ZORV sent something we could not read (from %s)\n\n' "$1"; }
rejected_creds=$'\n✗ ZORV rejected the credentials (401/403).\n\n  Run `zorv login` again, or check ZORV_API_KEY.\n\n'
not_there=$'\n✗ ZORV doesn\'t have that.\n\n  Check the id. `zorv select` turns a shot or scene number into an id.\n\n'
rejected() {
  printf '\n✗ ZORV rejected the request (%s).\n\n  Run the command again with --verbose to see what came back.\n\n' "$1"
}

# against SCENARIO EXIT STDERR ARGS...: zorv ARGS against a fault server playing SCENARIO exits
# with EXIT, prints exactly STDERR on stderr and nothing on stdout.
against() {
  local scenario=$1 rc=$2 want=$3
  shift 3
  local name="$scenario: zorv $*"
  start_fault_server "$scenario"
  run_zorv "$@"
  expect_rc "$name: exit $rc" "$rc"
  check "$name: no crash" test "$RC" -lt 128
  expect_stderr_eq "$name: what the user reads" "$want"
  expect_stdout_eq "$name: nothing on stdout" ""
  stop_fault_server
}

# --- the service can't be reached, or its reply breaks off ---------------------------------

url=$(closed_port_url)
ZORV_API_URL=$url ZORV_API_KEY=zsk_fault run_zorv shot list
expect_rc "connection refused: exit 8" 8
expect_stderr_eq "connection refused: names the URL" "
✗ could not reach ZORV at $url
$hint"
against cut 8 $'\n✗ could not reach ZORV: the reply was cut off\n'"$hint" shot list

# --- a success that isn't an envelope ------------------------------------------------------

against no-content 10 "$(unreadable "GET /v1/shots/shot_01H8N4")"$'\n\n' shot get shot_01H8N4
against empty 10 "$(unreadable "GET /v1/shots")"$'\n\n' shot list --time-of-day night --limit 2
against html 10 "$(unreadable "POST /v1/selections")"$'\n\n' select --scene-range 1
against bad-utf8 10 "$(unreadable "GET /v1/shots")"$'\n\n' shot list
against huge-html 10 "$(unreadable "GET /v1/shots")"$'\n\n' shot list
against deep 10 "$(unreadable "GET /v1/shots")"$'\n\n' shot list
against deep-over 10 "$(unreadable "GET /v1/shots")"$'\n\n' shot list
# Not a service error, so JSON mode prints the plain text too.
against empty 10 "$(unreadable "GET /v1/tags")"$'\n\n' tag list --json

# --- refusals without the usual error document ---------------------------------------------

against plain-401 3 "$rejected_creds" shot list
against plain-403 3 "$rejected_creds" shot list
against plain-404 1 "$not_there" shot get shot_01H8N4
against bad-utf8-error 1 "$not_there" shot get shot_01H8N4
against plain-409 10 "$(rejected 409)"$'\n\n' shot set-posture shot_01H8N4 \
  --character-id char_jane --posture seated
against codeless-400 10 "$(rejected 400)"$'\n\n' shot list
against deep-error 10 "$(rejected 422)"$'\n\n' shot list
against html-503 10 $'\n✗ ZORV had a problem on their side.\n\n  Try again. If it keeps happening, contact support with the request id.\n\n' \
  shot list
against unknown-code-409 1 $'\n✗ Someone changed that shot first.\n\n  Get it again, then retry.\n\n' \
  shot get shot_01H8N4

start_fault_server unknown-code-409
run_zorv shot get shot_01H8N4 --verbose
expect_contains "a 4xx with --verbose: its request id" "$ERR" $'\n  request id: req_c409'
stop_fault_server

# Nested exactly as deep as a reply may be: read, and shown without running out of stack.
start_fault_server deep-limit
run_zorv shot list
expect_rc "deep-limit: read" 0
expect_contains "deep-limit: shown" "$OUT" "Deep."
stop_fault_server
start_fault_server deep-error-limit
run_zorv shot list --verbose
expect_rc "deep-error-limit: the service's own error" 1
expect_contains "deep-error-limit: its details shown" "$ERR" $'\n  details:\n    x: [[[['
stop_fault_server

# --- JSON mode prints what was sent ---------------------------------------------------------

start_fault_server odd-json
run_zorv shot list --json
expect_rc "odd-json --json: exit 0" 0
expect_stdout_eq "odd-json --json: the body as sent, white space around it trimmed" \
  $'{"summary" : "Odd.",  "data": {"b": 1.50, "a": [1,2, 3]},"warnings":[{"code":"w1","message":"First warning."},{"code":"w2"}], "requestId":"r-1"}\n'
expect_stderr_eq "odd-json --json: the warnings on stderr" $'  ⚠ First warning.\n  ⚠ w2\n'
stop_fault_server

start_fault_server plain-404
run_zorv shot get shot_01H8N4 --json
expect_rc "plain-404 --json: exit 1" 1
expect_stdout_eq "plain-404 --json: the error body on stdout" $'Not Found\n'
expect_stderr_eq "plain-404 --json: nothing on stderr" ""
stop_fault_server

start_fault_server huge
run_zorv shot list --json
expect_rc "huge --json: exit 0" 0
{
  printf '{"summary":"Big.","data":{"blob":"'
  head -c $((12 << 20)) /dev/zero | tr '\0' x
  printf '"}}\n'
} >"$SCRATCH/huge.want"
check "huge --json: all 12 MiB, byte for byte" cmp -s "$SCRATCH/run.out" "$SCRATCH/huge.want"
stop_fault_server

# --- Ctrl+C while waiting for the reply -----------------------------------------------------

start_fault_server hold
start_zorv shot list
if wait_for "$FAULT_LOG" '"target":"/v1/shots"'; then
  sleep 0.1
  interrupt_zorv 5
  expect_rc "Ctrl+C during a request: exit 130" 130
  without_progress <"$BG_ERR" >"$SCRATCH/bg.plain"
  expect_eq "Ctrl+C during a request: stopped" "$(cat -A "$SCRATCH/bg.plain")" \
    "$(printf '\n✗ Stopped.\n\n' | cat -A)"
else
  fail "Ctrl+C during a request: the request never arrived"
fi
stop_fault_server

finish
