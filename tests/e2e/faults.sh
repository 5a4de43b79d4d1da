#!/usr/bin/env bash
# Faults at every stage, end to end: replies cut off before the status line, inside the header
# and inside the body; replies that never come within the time limit; redirect loops; an
# upload link that stalls; Ctrl+C at each step of an upload; SIGKILL while the credentials file
# is written; two processes renewing the same stored sign-in at once. Each case checks the
# exit code, the message, and that nothing the user owns is left half-written.
# (Slow replies use ZORV_TEST_TIME_LIMIT_MS, a test-only override of every request's limit.)
# Usage: faults.sh BUILD_DIR [FAULT_SERVER]
. "$(dirname "$0")/lib.sh" "$1"
FAULT_SERVER_BIN=${2:-}

hint=$'\n  Check your connection, or --api-url if you meant to point somewhere else.\n\n'

# --- a reply cut off at each stage, a reply that never comes, a redirect loop ----------------
# scenario | time limit (ms, empty: the usual) | what follows "could not reach ZORV"
while IFS='|' read -r scenario limit tail; do
  start_fault_server "$scenario"
  tail=${tail//URL/$FAULT_URL}
  if [ -n "$limit" ]; then
    ZORV_TEST_TIME_LIMIT_MS=$limit run_zorv shot list
  else
    run_zorv shot list
  fi
  expect_rc "$scenario: exit 8" 8
  expect_stderr_eq "$scenario: what the user reads" $'\n✗ could not reach ZORV'"$tail"$'\n'"$hint"
  expect_stdout_eq "$scenario: nothing on stdout" ""
  stop_fault_server
done <<'EOF'
cut-before-status|| at URL
cut-mid-headers|| at URL
cut||: the reply was cut off
hold|400| at URL
redirect-loop|| at URL
EOF

# While a request waits, the request itself keeps the progress line going: on a terminal the
# spinner is redrawn in place from 500 ms on and erased before the error is printed.
start_fault_server hold
ZORV_TEST_TIME_LIMIT_MS=1500 script -qec "$ZORV shot list" /dev/null >"$SCRATCH/tty.out" 2>&1
tty_out=$(cat "$SCRATCH/tty.out")
expect_contains "terminal: spinner drawn" "$tty_out" $'\r\e[2K  ⠋ finding shots'
expect_contains "terminal: spinner moves" "$tty_out" $'\r\e[2K  ⠙ finding shots'
expect_contains "terminal: erased before the error" "$tty_out" $'finding shots\r\e[2K'
expect_contains "terminal: then the error" "$tty_out" "could not reach ZORV"
stop_fault_server

# The reason stays out of the way, in the debug lines.
start_fault_server redirect-loop
run_zorv shot list --verbose
expect_contains "redirect loop: --verbose says why" "$ERR" "stopped after 10 redirects"
stop_fault_server

# A time limit that passes while the body is arriving is a cut-off reply, not a refusal.
start_fault_server huge
ZORV_TEST_TIME_LIMIT_MS=1 run_zorv shot list
expect_rc "limit mid-reply: exit 8" 8
check "limit mid-reply: unreachable" grep -q '^✗ could not reach ZORV' "$SCRATCH/run.err"
stop_fault_server

# --- uploads: a link that stalls, and Ctrl+C at each step -------------------------------------
start_sandbox
files=$SCRATCH/files
mkdir -p "$files"
state_of() {
  sandbox_call GET /sandbox/assets |
    jq -r --arg n "$1" '[.assets[] | select(.filename == $n)] | last | .state // "none"'
}

truncate -s 4M "$files/stalled.bin"
knobs '{"linkDelayMs":10000}'
ZORV_TEST_TIME_LIMIT_MS=1500 run_zorv asset upload "$files/stalled.bin"
knobs '{"linkDelayMs":0}'
expect_rc "stalled link: exit 8" 8
expect_contains "stalled link: message" "$ERR" "could not reach ZORV: the file didn't finish sending"
expect_eq "stalled link: never finalized" "$(state_of stalled.bin)" awaiting_upload

# step | what zorv shows while it waits there
while IFS='|' read -r step label; do
  truncate -s 1M "$files/$step.bin"
  knobs '{"latencyMs":3000}'
  start_zorv asset upload "$files/$step.bin"
  wait_for "$BG_ERR" "^  $label" 15 || fail "ctrl-c at $step: never got there"
  interrupt_zorv
  knobs '{"latencyMs":0}'
  expect_rc "ctrl-c at $step: exit 130" 130
  expect_contains "ctrl-c at $step: stopped" "$ERR" "✗ Stopped."
  expect_eq "ctrl-c at $step: nothing on stdout" "$OUT" ""
  expect_not_contains "ctrl-c at $step: no success claimed" "$ERR" "Uploaded"
done <<'EOF'
asking|asking ZORV where to put asking.bin
finishing|finishing up
EOF
expect_eq "ctrl-c while asking: nothing was sent" "$(state_of asking.bin)" awaiting_upload

# --- SIGKILL while the credentials file is written --------------------------------------------
# `zorv login --api-key` saves through a temporary file and a rename; killed at any moment the
# file is the whole old record or the whole new one. The kill lands at a spread of moments
# across the run.
unset ZORV_API_KEY
CREDS=$ZORV_CONFIG_DIR/credentials.json
temp_files() { find "$ZORV_CONFIG_DIR" -name '.credentials-*' | wc -l; }
whole_record() {
  jq -e --arg k "$KEY" --arg u "$API" \
    '.method == "api_key" and .apiKey == $k and .apiUrl == $u' "$CREDS" >/dev/null 2>&1
}
printf '%s\n' "$KEY" | "$ZORV" login --api-key >/dev/null 2>&1
check "sigkill: the first sign-in is saved" whole_record
start_ns=$(date +%s%N)
printf '%s\n' "$KEY" | "$ZORV" login --api-key >/dev/null 2>&1
span_us=$((($(date +%s%N) - start_ns) / 1000))
broken=0
for i in $(seq 0 39); do
  printf '%s\n' "$KEY" >"$SCRATCH/key.txt"
  "$ZORV" login --api-key <"$SCRATCH/key.txt" >/dev/null 2>&1 &
  pid=$!
  track_pid "$pid"
  sleep "$(printf '0.%06d' $((span_us * i / 40)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  whole_record || broken=$((broken + 1))
done
expect_eq "sigkill: 40 kills, the file always whole" "$broken" 0
expect_eq "sigkill: still private" "$(stat -c %a "$CREDS")" 600

# A process killed between writing its temporary file and renaming it cannot remove it; such
# leftovers are only counted here.
echo "     (kills that left a temporary file behind: $(temp_files))"

# --- two processes renewing the same stored sign-in at once -----------------------------------
temps_before=$(temp_files)
issued=$(sandbox_call POST /sandbox/tokens)
jq -n --arg r "$(echo "$issued" | jq -r .refresh_token)" --arg u "$API" \
  '{method: "oauth", accessToken: "stale", refreshToken: $r, expiresAt: 1, apiUrl: $u,
    account: "Sandbox Studio", savedAt: "2026-01-01T00:00:00Z"}' >"$CREDS"
chmod 0600 "$CREDS"
"$ZORV" shot get shot_01H8N4 >"$SCRATCH/a.out" 2>"$SCRATCH/a.err" &
a=$!
"$ZORV" shot get shot_01H8N4 >"$SCRATCH/b.out" 2>"$SCRATCH/b.err" &
b=$!
track_pid "$a"
track_pid "$b"
wait "$a"
rc_a=$?
wait "$b"
rc_b=$?
check "concurrent refresh: the file is still a whole sign-in" \
  jq -e '.method == "oauth" and (.refreshToken | length > 0)' "$CREDS"
check "concurrent refresh: both requests went through" \
  test "$rc_a" -eq 0 -a "$rc_b" -eq 0
for who in a b; do
  rc_var=rc_$who
  check "concurrent refresh: $who ended cleanly (exit ${!rc_var}: $(head -c 80 "$SCRATCH/$who.err" | tr "\n" " "))" test "${!rc_var}" -lt 128
done
expect_eq "concurrent refresh: no temporary file left" "$(temp_files)" "$temps_before"
# Whoever won, the stored sign-in works for the next command.
run_zorv shot get shot_01H8N4
expect_rc "concurrent refresh: the next command is signed in" 0

finish
