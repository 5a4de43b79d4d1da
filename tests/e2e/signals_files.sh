#!/usr/bin/env bash
# How zorv ends when the outside world ends it, and what it refuses to read: signals during a
# download, a sign-in and the key prompt; a file-size limit on everything it writes; a FIFO or
# an endless device where a file should be. Whatever happens, no temporary file stays behind,
# the terminal gets its echo back and an interrupt reads as one.
# Usage: signals_files.sh BUILD_DIR FAULT_SERVER
. "$(dirname "$0")/lib.sh" "$1"
FAULT_SERVER_BIN=$2

CREDS=$ZORV_CONFIG_DIR/credentials.json
STOPPED=$'\n✗ Stopped.'

# leftovers DIR: the temporary files zorv left in DIR.
leftovers() { find "$1" -name '.zorv-*' -o -name '.credentials-*' | sort; }

# run_limited BLOCKS INPUT ARGS...: run_zorv under `ulimit -f BLOCKS` (1024-byte blocks) with
# INPUT on stdin. Output goes through pipes, which the limit does not cover.
run_limited() {
  local blocks=$1 input=$2
  shift 2
  { (ulimit -f "$blocks" && exec "$ZORV" "$@" 2>&1 >&3 3>&- <<<"$input") |
    cat >"$SCRATCH/run.err"; } 3>&1 | cat >"$SCRATCH/run.out"
  RC=$?
  OUT=$(cat "$SCRATCH/run.out")
  ERR=$(cat "$SCRATCH/run.err")
}

# run_bounded ARGS...: run_zorv that cannot hang the suite or fill the machine's memory: at
# most 10 seconds (exit 124 past that) and 1 GiB of address space. A sanitizer build reserves
# far more address space than it uses, so there the cap is on resident memory instead. (ldd's
# whole list is read first: piped into `grep -q`, which stops at the first match, ldd could die
# of SIGPIPE and the pipeline fail under pipefail.)
if grep -q libasan <<<"$(ldd "$ZORV" 2>/dev/null)"; then
  BOUND_ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1024"
  BOUND_VMEM=unlimited
else
  BOUND_ASAN_OPTIONS="${ASAN_OPTIONS:-}"
  BOUND_VMEM=1048576
fi
run_bounded() {
  (ulimit -v "$BOUND_VMEM" && ASAN_OPTIONS="$BOUND_ASAN_OPTIONS" exec timeout -s KILL 10 \
    "$ZORV" "$@") >"$SCRATCH/run.out" 2>"$SCRATCH/run.err" </dev/null
  RC=$?
  OUT=$(cat "$SCRATCH/run.out")
  ERR=$(cat "$SCRATCH/run.err")
}

start_sandbox --quiet

# --- a signal in the middle of a download ---------------------------------------------------
knobs '{"largeFileBytes":67108864,"linkDelayMs":5}'
for sig in INT TERM HUP; do
  dir=$SCRATCH/dl-$sig
  start_zorv asset download --asset-ids asset_big --out "$dir"
  wait_for "$BG_ERR" '^  downloading 1 / 1' || fail "SIG$sig download: it never began"
  sleep 0.3
  kill -"$sig" "$BG_PID"
  wait_zorv
  expect_rc "SIG$sig download: exit 130" 130
  expect_contains "SIG$sig download: stopped" "$ERR" "$STOPPED"
  expect_eq "SIG$sig download: no temporary file left" "$(leftovers "$dir")" ""
done
knobs '{"linkDelayMs":0}'

# --- a file-size limit ----------------------------------------------------------------------
# The write past the limit fails like a full disk: an error, and the partial file removed.
knobs '{"largeFileBytes":4194304}'
run_limited 1024 "" asset download --asset-ids asset_big --out "$SCRATCH/dl-limited"
expect_rc "size limit, download: exit 10" 10
expect_contains "size limit, download: says why" "$ERR" "File too large"
expect_eq "size limit, download: no temporary file left" "$(leftovers "$SCRATCH/dl-limited")" ""

# Signing in under a limit too small for the record keeps the old record whole.
printf '{"method": "api_key", "apiKey": "old"}\n' >"$CREDS"
before=$(cat "$CREDS")
ZORV_API_KEY='' run_limited 0 "$KEY" login --api-key
expect_rc "size limit, login: exit 10" 10
expect_contains "size limit, login: says why" "$ERR" "file too large"
expect_eq "size limit, login: old record kept" "$(cat "$CREDS")" "$before"
expect_eq "size limit, login: no temporary file left" "$(leftovers "$ZORV_CONFIG_DIR")" ""
rm -f "$CREDS"

# --- a FIFO or a device where a file should be ----------------------------------------------
mkfifo "$SCRATCH/fifo"
# name | how the credentials file is made
for row in "FIFO|mkfifo" "link to /dev/zero|ln -s /dev/zero"; do
  IFS='|' read -r name make <<<"$row"
  rm -f "$CREDS"
  $make "$CREDS"
  ZORV_API_KEY='' run_bounded scene list
  expect_rc "credentials $name: not signed in, at once" 3
  expect_contains "credentials $name: says why" "$ERR" \
    "WARN Could not read credentials at $CREDS: read $CREDS: not a regular file"
done
rm -f "$CREDS"

# --params @PATH: anything but a regular file is a usage error, before anything is sent. A
# folder is a path to check, like one that cannot be opened; a pipe or a device is named as such.
mkdir "$SCRATCH/folder"
# path | hint
for row in "$SCRATCH/fifo|@path reads the JSON from a regular file, not a device or pipe." \
  "/dev/zero|@path reads the JSON from a regular file, not a device or pipe." \
  "$SCRATCH/folder|@path reads the JSON from a file. Check the path."; do
  IFS='|' read -r path hint <<<"$row"
  run_bounded batch create --operation x --params "@$path"
  expect_rc "@$path: usage error" 2
  expect_contains "@$path: names it" "$ERR" "Couldn't read $path."
  expect_contains "@$path: says what it wants" "$ERR" "$hint"
done
stop_sandbox

# --- an interrupt while a token is renewed or exchanged -------------------------------------
# A service that rotates refresh tokens has spent the old one once it has the request, so the
# first signal lets the renewal finish and keeps its tokens; the command itself is not sent.
# A second signal gives up the renewal at once. Either way it reads as an interrupt, not as a
# lost sign-in or an unreachable service.
FINISHING='  Finishing the sign-in renewal first; press Ctrl+C again to stop at once.'
# store_stale: a stored sign-in for the fault server whose access token is stale.
store_stale() {
  jq -n --arg u "$FAULT_URL" '{method: "oauth", accessToken: "stale", refreshToken: "rt",
    expiresAt: 1, apiUrl: $u}' >"$CREDS"
}
# api_requests: how many requests other than the token request reached the fault server.
api_requests() { grep -vc 'oauth/cli/token' "$FAULT_LOG"; }

# The token endpoint answers only once zorv has taken the first signal and said it waits.
start_fault_server token-on-cue
unset ZORV_API_KEY
for sig in INT TERM; do
  name="SIG$sig during a renewal that then answers"
  : >"$FAULT_LOG"
  store_stale
  start_zorv scene list
  wait_for "$FAULT_LOG" 'oauth/cli/token' || fail "$name: the token request never came"
  kill -"$sig" "$BG_PID"
  wait_for "$BG_ERR" '^  Finishing the sign-in renewal first' || fail "$name: it never said it waits"
  kill -USR1 "$FAULT_PID"
  wait_zorv 20
  expect_rc "$name: exit 130" 130
  expect_eq "$name: says it waits, then stopped" "$ERR" "$FINISHING"$'\n'"$STOPPED"
  expect_eq "$name: the renewed tokens are saved" \
    "$(jq -c '[.accessToken, .refreshToken, .account]' "$CREDS")" \
    '["at_renewed","rt_renewed","Cue Studio"]'
  expect_eq "$name: the command is not sent" "$(api_requests)" 0
  expect_eq "$name: no temporary file left" "$(leftovers "$ZORV_CONFIG_DIR")" ""
done
stop_fault_server

# The token endpoint never answers: the second signal stops at once, well before the renewal's
# own 30-second limit, and the stored sign-in stays as it was.
start_fault_server hold
unset ZORV_API_KEY
for sig in INT TERM; do
  name="SIG$sig twice during a renewal that never answers"
  : >"$FAULT_LOG"
  store_stale
  cp "$CREDS" "$SCRATCH/stale.json"
  start_zorv scene list
  wait_for "$FAULT_LOG" 'oauth/cli/token' || fail "$name: the token request never came"
  kill -"$sig" "$BG_PID"
  wait_for "$BG_ERR" '^  Finishing the sign-in renewal first' || fail "$name: it never said it waits"
  kill -"$sig" "$BG_PID"
  wait_zorv 10
  expect_rc "$name: exit 130" 130
  expect_eq "$name: stopped" "$ERR" "$FINISHING"$'\n'"$STOPPED"
  check "$name: the credentials file is unchanged" cmp -s "$CREDS" "$SCRATCH/stale.json"
  expect_eq "$name: the command is not sent" "$(api_requests)" 0
  expect_eq "$name: no temporary file left" "$(leftovers "$ZORV_CONFIG_DIR")" ""
done
rm -f "$CREDS"

# A "browser" that approves at once: it sends a code straight to zorv's loopback callback.
cat >"$SCRATCH/browser.sh" <<'SH'
#!/bin/sh
port=$(printf '%s' "$1" | sed -n 's/.*127\.0\.0\.1%3A\([0-9]*\).*/\1/p')
state=$(printf '%s' "$1" | sed -n 's/.*[?&]state=\([^&]*\).*/\1/p')
curl -s -o /dev/null "http://127.0.0.1:$port/callback?code=c&state=$state"
SH
chmod +x "$SCRATCH/browser.sh"
: >"$FAULT_LOG"
BROWSER=$SCRATCH/browser.sh start_zorv login
wait_for "$FAULT_LOG" 'oauth/cli/token' || fail "code exchange: the token request never came"
interrupt_zorv 5
expect_rc "Ctrl+C during the code exchange: exit 130" 130
expect_contains "Ctrl+C during the code exchange: stopped" "$ERR" "$STOPPED"
expect_not_contains "Ctrl+C during the code exchange: not unreachable" "$ERR" "Cannot reach"
expect_not_contains "Ctrl+C during the code exchange: no waiting for it" "$ERR" "$FINISHING"
check "Ctrl+C during the code exchange: nothing saved" [ ! -e "$CREDS" ]
stop_fault_server

# --- the hidden key prompt on a terminal ----------------------------------------------------
# zorv runs on a pseudo-terminal; once echo is off (the prompt is up) it gets the signal, and
# afterwards the terminal's echo must be on again. SIGQUIT (Ctrl+\) ends it with no clean-up
# of its own, the others cancel it.
cat >"$SCRATCH/prompt.sh" <<'SH'
#!/bin/sh
# prompt.sh ZORV SIGNAL: prints "rc=N" and the terminal's echo setting after zorv ends.
echo_off() { stty -a </dev/tty | tr ' ;' '\n\n' | grep -qx -- -echo; }
ulimit -c 0
stty echo
env --default-signal=INT,QUIT "$1" login --api-key </dev/tty &
pid=$!
i=0
while ! echo_off && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
kill -"$2" $pid
wait $pid
echo "rc=$?"
if echo_off; then echo "echo=off"; else echo "echo=on"; fi
SH
chmod +x "$SCRATCH/prompt.sh"
# The terminal's input is a FIFO this shell holds open, so it never reads as ended.
mkfifo "$SCRATCH/tty.in"
exec 4<>"$SCRATCH/tty.in"
# signal | exit status
for row in "QUIT|131" "INT|130" "TERM|130" "HUP|130"; do
  IFS='|' read -r sig want <<<"$row"
  script -qec "$SCRATCH/prompt.sh $ZORV $sig" /dev/null <"$SCRATCH/tty.in" >"$SCRATCH/tty.out" 2>&1
  tty=$(tr -d '\r' <"$SCRATCH/tty.out")
  OUT=$tty ERR=
  expect_contains "SIG$sig at the prompt: exit $want" "$tty" "rc=$want"
  expect_contains "SIG$sig at the prompt: echo is back on" "$tty" "echo=on"
done
exec 4>&-

finish
