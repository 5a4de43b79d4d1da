# shellcheck shell=bash
# Shared by the end-to-end scripts in this folder. A script sources it with the folder that
# holds the built zorv and zorv-sandbox as its first argument:
#
#   . "$(dirname "$0")/lib.sh" "$1"
#
# It gives the script a scratch HOME and ZORV_CONFIG_DIR, sandboxes on free loopback ports,
# assertion helpers, and on exit stops everything it started, prints "N passed, M failed"
# and exits non-zero when anything failed (or the script ended before calling finish).

set -uo pipefail

E2E_BIN=$(cd "${1:?usage: $0 BUILD_DIR (the folder holding zorv and zorv-sandbox)}" && pwd)
ZORV=$E2E_BIN/zorv
# ZORV_E2E_SANDBOX points at a sandbox built elsewhere (the sanitizer runs test zorv, not it).
ZORV_SANDBOX=${ZORV_E2E_SANDBOX:-$E2E_BIN/zorv-sandbox}
for _b in "$ZORV" "$ZORV_SANDBOX"; do
  [ -x "$_b" ] || { echo "missing $_b — build it first" >&2; exit 1; }
done

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/zorv-e2e.XXXXXX")
export HOME=$SCRATCH/home
export ZORV_CONFIG_DIR=$SCRATCH/config
mkdir -p "$HOME" "$ZORV_CONFIG_DIR"
# Nothing from the caller's environment may steer the tool under test.
unset ZORV_API_URL ZORV_API_KEY ZORV_APP_URL ZORV_MODE ZORV_LOG_LEVEL ZORV_SANDBOX_API_KEY
export LC_ALL=C.UTF-8

E2E_PASSED=0
E2E_FAILED=0
E2E_FINISHED=
E2E_PIDS=()     # everything started in the background, stopped on exit
E2E_AT_EXIT=()  # commands run on exit, after the processes are stopped
SANDBOX_PID=
SANDBOX_LOG=
API='' APP='' KEY=''

# --- processes ---------------------------------------------------------------------------

_e2e_stop_pid() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

_e2e_exit() {
  local rc=$?
  local pid
  for pid in "${E2E_PIDS[@]}"; do _e2e_stop_pid "$pid"; done
  local cmd
  for cmd in "${E2E_AT_EXIT[@]}"; do eval "$cmd" || true; done
  if [ -z "$E2E_FINISHED" ]; then
    echo "FAIL: the script stopped early (status $rc)" >&2
    E2E_FAILED=$((E2E_FAILED + 1))
  fi
  if [ "$E2E_FAILED" -gt 0 ] && [ -n "${E2E_KEEP:-}" ]; then
    echo "scratch kept in $SCRATCH" >&2
  else
    rm -rf "$SCRATCH" 2>/dev/null || true
  fi
  echo "$E2E_PASSED passed, $E2E_FAILED failed"
  [ "$E2E_FAILED" -eq 0 ] && exit 0 || exit 1
}
trap _e2e_exit EXIT

# Remembers a background process so that it is stopped on exit.
track_pid() { E2E_PIDS+=("$1"); }

# at_exit COMMAND: runs COMMAND (a shell text) on exit, before the scratch folder goes.
at_exit() { E2E_AT_EXIT+=("$1"); }

# start_sandbox [flags]: starts zorv-sandbox on free ports with the given extra flags, waits
# for it to be ready and sets API, APP, KEY, SANDBOX_PID, SANDBOX_LOG (its request log unless
# --quiet is given) and exports ZORV_API_URL and ZORV_API_KEY. May be called again after
# stop_sandbox.
start_sandbox() {
  local n=${#E2E_PIDS[@]}
  local out=$SCRATCH/sandbox.$n.out
  SANDBOX_LOG=$SCRATCH/sandbox.$n.log
  "$ZORV_SANDBOX" --api-port 0 --app-port 0 "$@" >"$out" 2>"$SANDBOX_LOG" &
  SANDBOX_PID=$!
  track_pid "$SANDBOX_PID"
  for _ in $(seq 200); do
    grep -q '^api-key ' "$out" 2>/dev/null && break
    kill -0 "$SANDBOX_PID" 2>/dev/null || break
    sleep 0.05
  done
  if ! grep -q '^api-key ' "$out" 2>/dev/null; then
    echo "zorv-sandbox did not start:" >&2
    cat "$out" "$SANDBOX_LOG" >&2
    exit 1
  fi
  API=$(awk '/^api /{print $2}' "$out")
  APP=$(awk '/^app /{print $2}' "$out")
  KEY=$(awk '/^api-key /{print $2}' "$out")
  export ZORV_API_URL=$API ZORV_API_KEY=$KEY
}

# stop_sandbox: stops the sandbox started last.
stop_sandbox() {
  [ -n "$SANDBOX_PID" ] && _e2e_stop_pid "$SANDBOX_PID"
  SANDBOX_PID=
}

# sandbox_call METHOD PATH [JSON]: calls one of the sandbox's own endpoints; prints the body.
sandbox_call() {
  local args=(-sS -X "$1" -H "x-api-key: $KEY")
  # A sandbox speaking HTTPS is trusted through the same CA file as zorv.
  [ -n "${SSL_CERT_FILE:-}" ] && args+=(--cacert "$SSL_CERT_FILE")
  [ $# -ge 3 ] && args+=(-H 'Content-Type: application/json' --data "$3")
  curl "${args[@]}" "$API$2"
}

# knobs JSON: sets sandbox knobs (see sandbox/README.md); aborts the script if refused.
knobs() {
  local body
  body=$(sandbox_call POST /sandbox/knobs "$1")
  if ! echo "$body" | jq -e 'has("downloadStatus")' >/dev/null 2>&1; then
    echo "knobs $1 refused: $body" >&2
    exit 1
  fi
}

# --- running zorv ------------------------------------------------------------------------

# run_zorv ARGS...: runs zorv; sets OUT, ERR (its output streams) and RC.
run_zorv() {
  "$ZORV" "$@" >"$SCRATCH/run.out" 2>"$SCRATCH/run.err" </dev/null
  RC=$?
  OUT=$(cat "$SCRATCH/run.out")
  ERR=$(cat "$SCRATCH/run.err")
}

# start_zorv ARGS...: starts zorv in the background the way a terminal would (SIGINT at its
# default, so Ctrl+C can be simulated with interrupt_zorv); sets BG_PID, BG_OUT, BG_ERR.
start_zorv() {
  BG_OUT=$SCRATCH/bg.out
  BG_ERR=$SCRATCH/bg.err
  : >"$BG_OUT"
  : >"$BG_ERR"
  env --default-signal=INT "$ZORV" "$@" >"$BG_OUT" 2>"$BG_ERR" </dev/null &
  BG_PID=$!
  track_pid "$BG_PID"
}

# wait_zorv [SECONDS]: waits for the background zorv to end (killing it after SECONDS,
# default 20); sets OUT, ERR and RC.
wait_zorv() {
  local limit=${1:-20}
  for _ in $(seq $((limit * 20))); do
    kill -0 "$BG_PID" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$BG_PID" 2>/dev/null; then
    echo "zorv did not end within ${limit}s; killing it" >&2
    kill -KILL "$BG_PID" 2>/dev/null
  fi
  wait "$BG_PID" 2>/dev/null
  RC=$?
  OUT=$(cat "$BG_OUT")
  ERR=$(cat "$BG_ERR")
}

# interrupt_zorv [SECONDS]: Ctrl+C for the background zorv, then wait_zorv.
interrupt_zorv() {
  kill -INT "$BG_PID" 2>/dev/null
  wait_zorv "${1:-20}"
}

# wait_for FILE PATTERN [SECONDS]: waits until FILE holds a line matching the extended regular
# expression PATTERN; false after SECONDS (default 10).
wait_for() {
  local file=$1 pattern=$2 limit=${3:-10}
  for _ in $(seq $((limit * 50))); do
    grep -Eq -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.02
  done
  return 1
}

# --- assertions --------------------------------------------------------------------------

pass() {
  E2E_PASSED=$((E2E_PASSED + 1))
  echo "ok   $1"
}

# fail NAME [DETAIL...]: counts a failure and shows what zorv printed last.
fail() {
  E2E_FAILED=$((E2E_FAILED + 1))
  echo "FAIL $1" >&2
  shift
  local line
  for line in "$@"; do echo "     $line" >&2; done
  echo "     exit: ${RC:-?}" >&2
  echo "     stdout: ${OUT:-}" | head -20 >&2
  echo "     stderr: ${ERR:-}" | head -20 >&2
}

# check NAME COMMAND...: passes when COMMAND succeeds.
check() {
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name" "not true: $*"; fi
}

expect_rc() {
  if [ "${RC:-}" = "$2" ]; then pass "$1"; else fail "$1" "want exit $2"; fi
}

expect_eq() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "got:  $2" "want: $3"; fi
}

# expect_contains NAME TEXT NEEDLE: TEXT holds NEEDLE as a literal substring.
expect_contains() {
  case "$2" in
    *"$3"*) pass "$1" ;;
    *) fail "$1" "missing: $3" ;;
  esac
}

expect_not_contains() {
  case "$2" in
    *"$3"*) fail "$1" "unexpected: $3" ;;
    *) pass "$1" ;;
  esac
}

# finish: ends the script; the exit trap prints the tally and picks the exit code.
finish() {
  E2E_FINISHED=1
  exit 0
}

# --- fault servers, request logs, byte-exact output --------------------------------------

# start_fault_server SCENARIO: starts zorv-fault-server (tests/support/fault_server_main.cc
# lists the scenarios), which answers every request the same way; sets FAULT_URL, FAULT_PID
# and FAULT_LOG (each request it read, one JSON line, written before it answers) and points
# zorv at it with a made-up API key. The binary is $FAULT_SERVER_BIN, by default
# tests/zorv-fault-server in the build folder.
start_fault_server() {
  local bin=${FAULT_SERVER_BIN:-$E2E_BIN/tests/zorv-fault-server}
  local n=${#E2E_PIDS[@]}
  local out=$SCRATCH/fault.$n.out
  FAULT_LOG=$SCRATCH/fault.$n.log
  : >"$FAULT_LOG"
  "$bin" "$1" --log "$FAULT_LOG" >"$out" &
  FAULT_PID=$!
  track_pid "$FAULT_PID"
  for _ in $(seq 200); do
    grep -q '^port ' "$out" 2>/dev/null && break
    kill -0 "$FAULT_PID" 2>/dev/null || break
    sleep 0.02
  done
  grep -q '^port ' "$out" 2>/dev/null || { echo "zorv-fault-server $1 did not start" >&2; exit 1; }
  FAULT_URL=http://127.0.0.1:$(awk '/^port /{print $2}' "$out")
  export ZORV_API_URL=$FAULT_URL ZORV_API_KEY=zsk_fault
}

# stop_fault_server: stops the fault server started last (it ends at once on SIGTERM).
stop_fault_server() {
  if [ -n "${FAULT_PID:-}" ]; then
    kill -TERM "$FAULT_PID" 2>/dev/null
    wait "$FAULT_PID" 2>/dev/null
  fi
  FAULT_PID=
}

# closed_port_url: a loopback URL where nothing listens.
closed_port_url() {
  echo "http://127.0.0.1:$("${FAULT_SERVER_BIN:-$E2E_BIN/tests/zorv-fault-server}" closed |
    awk '{print $2}')"
}

# sandbox_api_requests: how many /v1/ requests the sandbox (started without --quiet) has
# logged. The sandbox logs a request after answering it, so a health check goes through
# first and its line is waited for: every request answered before it is in the log by then.
sandbox_api_requests() {
  local before
  before=$(grep -c ' /healthz ' "$SANDBOX_LOG")
  curl -sS "$API/healthz" >/dev/null
  for _ in $(seq 250); do
    [ "$(grep -c ' /healthz ' "$SANDBOX_LOG")" -gt "$before" ] && break
    sleep 0.02
  done
  grep -c '^\[zorv-sandbox\] [A-Z]* /v1/' "$SANDBOX_LOG"
}

# expect_stdout_eq NAME TEXT / expect_stderr_eq NAME TEXT: what the last run_zorv printed on
# that stream is TEXT, byte for byte (OUT and ERR have their trailing newlines cut; these
# compare the streams themselves). On stderr, the plain progress lines that a wait longer than
# a moment prints off a terminal ("  finding shots (0s)") are left out first, so a slow
# machine doesn't fail the comparison.
expect_stdout_eq() { _e2e_expect_stream "$1" "$SCRATCH/run.out" "$2"; }
expect_stderr_eq() {
  without_progress <"$SCRATCH/run.err" >"$SCRATCH/run.err.plain"
  _e2e_expect_stream "$1" "$SCRATCH/run.err.plain" "$2"
}

# without_progress: copies stdin to stdout without plain progress lines.
without_progress() { grep -Ev '^  [^ ].* \([0-9][0-9a-z.]*\)$' || true; }

_e2e_expect_stream() {
  if [ "$(cat "$2"; echo .)" = "$3." ]; then
    pass "$1"
  else
    fail "$1" "differs (want vs got, cat -A):" \
      "$(diff <(printf '%s' "$3" | head -c 3000 | cat -A) <(head -c 3000 "$2" | cat -A) | head -12)"
  fi
}
