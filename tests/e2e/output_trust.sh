#!/usr/bin/env bash
# What reaches the user's streams when the output is the weak point: output that can't be
# written, a reader that goes away, a reply full of terminal control sequences or bidirectional
# overrides, signed links in the debug log, a reply nested as deep as a reply may be under a
# 1 MiB stack, one holding a number no double can hold, and the progress line on a narrow or
# dumb terminal.
# Usage: output_trust.sh BUILD_DIR [FAULT_SERVER]
. "$(dirname "$0")/lib.sh" "$1"
FAULT_SERVER_BIN=${2:-}

ESC=$'\e'
C1=$'\xc2\x9b'

# --- output that can't be written -------------------------------------------------------------

cant_write() { printf '\n✗ Couldn'"'"'t write the output: %s.\n\n.' "$1"; }

# where | scenario (empty: no server) | zorv arguments | exit | what stderr says
while IFS='|' read -r where scenario args rc reason; do
  [ -n "$scenario" ] && start_fault_server "$scenario"
  name="$where: zorv $args"
  # shellcheck disable=SC2086
  case $where in
    full) "$ZORV" $args >/dev/full 2>"$SCRATCH/run.err" </dev/null ;;
    closed) "$ZORV" $args >&- 2>"$SCRATCH/run.err" </dev/null ;;
  esac
  RC=$?
  expect_rc "$name: exit $rc" "$rc"
  want=$(cant_write "$reason")
  expect_stderr_eq "$name: says so" "${want%.}"
  [ -n "$scenario" ] && stop_fault_server
done <<'EOF'
full||routes|1|No space left on device
full|ok|project list|1|No space left on device
full|ok|project list --json|1|No space left on device
full|huge|shot list|1|No space left on device
closed||routes|1|Bad file descriptor
closed|ok|shot list --json|1|Bad file descriptor
EOF

# A service error that can't be written keeps its own exit code.
start_fault_server unknown-code-409
"$ZORV" shot list --json >/dev/full 2>"$SCRATCH/run.err" </dev/null
RC=$?
expect_rc "full, service error: its exit code" 1
want=$(cant_write "No space left on device")
expect_stderr_eq "full, service error: says so" "${want%.}"
stop_fault_server

# A reader that stops early ends zorv the way it ends other tools: by SIGPIPE, silently.
start_fault_server huge
for mode in "" --json; do
  # shellcheck disable=SC2086
  "$ZORV" shot list $mode 2>"$SCRATCH/run.err" </dev/null | head -c 1 >/dev/null
  statuses=("${PIPESTATUS[@]}")
  RC=${statuses[0]}
  expect_rc "closed pipe $mode: ended by SIGPIPE" 141
  expect_stderr_eq "closed pipe $mode: nothing said" ""
done
stop_fault_server

# --- control sequences from the service are shown, not obeyed -------------------------------

start_fault_server escapes
run_zorv shot list
expect_rc "escapes: exit 0" 0
for shown in 'Sum\x1b]0;pwned\x07mary' 'a\x1b[2Jb' 'c\u009b31md\x0de'; do
  expect_contains "escapes: stdout shows $shown" "$OUT" "$shown"
done
expect_contains "escapes: warning shown" "$ERR" 'Warn\x1b[31ming'
for stream in run.out run.err; do
  check "escapes: no ESC on $stream" bash -c "! grep -q \$'\\e' '$SCRATCH/$stream'"
  check "escapes: no C1 on $stream" bash -c "! grep -q \$'\\xc2\\x9b' '$SCRATCH/$stream'"
  check "escapes: no lone CR on $stream" bash -c "! grep -q \$'\\r' '$SCRATCH/$stream'"
done
run_zorv shot list --json
expect_rc "escapes --json: exit 0" 0
expect_stdout_eq "escapes --json: the body as it came" \
  '{"summary":"Sum\u001b]0;pwned\u0007mary","data":{"name":"a\u001b[2Jb","note":"c'"$C1"'31md\re"},"warnings":[{"code":"w","message":"Warn\u001b[31ming"}]}'$'\n'
stop_fault_server

start_fault_server escapes-error
run_zorv shot list --verbose
expect_rc "escapes in an error: exit 1" 1
for shown in 'Mess\x1b]0;t\x07age' 'Rem\u009bedy' 'k: v\x7fw' 'request id: r\x1bq'; do
  expect_contains "escapes in an error: shows $shown" "$ERR" "$shown"
done
check "escapes in an error: no ESC" bash -c "! grep -q \$'\\e' '$SCRATCH/run.err'"
check "escapes in an error: no C1" bash -c "! grep -q \$'\\xc2\\x9b' '$SCRATCH/run.err'"
run_zorv shot list --json
expect_contains "escapes in an error --json: the body as it came" "$OUT" '"message":"Mess\u001b]0;t\u0007age"'
stop_fault_server

# --- bidirectional controls from the service are shown, not obeyed ----------------------------

# no_bidi LABEL FILE: FILE holds none of the embeddings, overrides and isolates.
no_bidi() {
  check "$1: no raw bidirectional control" \
    bash -c "! grep -qP '[\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]' '$2'"
}

start_fault_server bidi
run_zorv shot list --verbose
expect_rc "bidi: exit 0" 0
for shown in 'Sum\u202emary' 'a\u2066b\u2069' 'c\u202bd'; do
  expect_contains "bidi: stdout shows $shown" "$OUT" "$shown"
done
expect_contains "bidi: warning shown" "$ERR" '⚠ Warn\u202eing'
expect_contains "bidi: the debug log shows the body, escaped" "$ERR" 'DEBUG <- 200 {"summary":"Sum\u202emary"'
no_bidi "bidi stdout" "$SCRATCH/run.out"
no_bidi "bidi stderr" "$SCRATCH/run.err"
stop_fault_server

start_fault_server bidi-error
run_zorv shot list --verbose
expect_rc "bidi in an error: exit 1" 1
# The debug log holds the body with its JSON escapes: each is looked for as it is laid out.
for shown in '✗ Mess\u202eage' '  Rem\u2067edy' 'k: v\u202aw' 'request id: r\u2068q'; do
  expect_contains "bidi in an error: shows $shown" "$ERR" "$shown"
done
no_bidi "bidi in an error" "$SCRATCH/run.err"
stop_fault_server

# --- the debug log keeps signed links' signatures out -----------------------------------------

# Reply bodies in the log keep each link's address and lose its query string, however the JSON
# writes it; what is sent keeps its links whole, only the log line is cut.
start_fault_server signed-links
run_zorv shot list --verbose
expect_rc "signed links: exit 0" 0
# A download link may keep its secret in the path as well: only its host is logged.
expect_contains "signed links: the reply is logged, links cut after their host" "$ERR" \
  'DEBUG <- 200 {"summary":"Links.","data":{"files":3},"assets":[{"filename":"1.mp4","url":"https://cdn.example/…"},{"filename":"1.png","url":"https://cdn.example/…"},{"filename":"1.edl","url":"https:\/\/cdn.example/…"}]}'
for secret in 5ec7e7a X-Amz AKIA5EC 'sig='; do
  expect_not_contains "signed links: no $secret on stderr" "$ERR" "$secret"
done
run_zorv shot set-keyframes shot_01H8N4 --track camera --op add --verbose \
  --keyframes '[{"ref":"https://cdn.example/k.png?X-Amz-Signature=5ec7e7a4"}]'
expect_rc "a link in a request body: sent" 0
expect_contains "a link in a request body: logged without its query" "$ERR" \
  '{"keyframes":[{"ref":"https://cdn.example/k.png"}],"op":"add","track":"camera"}'
expect_not_contains "a link in a request body: no signature on stderr" "$ERR" 5ec7e7a4
body=$(tail -n 1 "$FAULT_LOG" | jq -r .body)
expect_contains "a link in a request body: sent whole" "$body" "k.png?X-Amz-Signature=5ec7e7a4"
stop_fault_server

# --- a number past a double's range ---------------------------------------------------------

start_fault_server huge-number
run_zorv shot list --json
expect_rc "huge number --json: exit 0" 0
expect_stdout_eq "huge number --json: the body as it came" '{"summary":"s","data":{"x":1e400}}'$'\n'
run_zorv shot list
expect_rc "huge number, readable: still unreadable" 10
stop_fault_server

# --- as deep as a reply may be, on a 1 MiB stack ----------------------------------------------

# small_stack ARGS...: run_zorv with a 1 MiB stack.
small_stack() {
  (ulimit -s 1024 && exec "$ZORV" "$@") >"$SCRATCH/run.out" 2>"$SCRATCH/run.err" </dev/null
  RC=$?
  OUT=$(cat "$SCRATCH/run.out")
  ERR=$(cat "$SCRATCH/run.err")
}

start_fault_server deep-limit
small_stack shot list
expect_rc "deep reply, 1 MiB stack: exit 0" 0
expect_contains "deep reply, 1 MiB stack: shown, cut short" "$OUT" "Deep."$'\n\n  …'
stop_fault_server
# Past the reader's limit: unreadable, but --json still prints it as it came.
head='{"summary":"Deep.","data":'
for depth in 9999 10000; do
  [ "$depth" = 9999 ] && start_fault_server deep-limit || start_fault_server deep-over
  small_stack shot list --json
  expect_rc "$depth deep --json, 1 MiB stack: exit 0" 0
  check "$depth deep --json: the body as it came" \
    test "$(wc -c <"$SCRATCH/run.out")" -eq $((${#head} + depth * 2 + 1 + 1 + 1))
  expect_contains "$depth deep --json: its start" "$OUT" "$head[[[["
  stop_fault_server
done

start_fault_server deep-error-limit
small_stack shot list --verbose
expect_rc "deep error details, 1 MiB stack: the service's own error" 1
expect_contains "deep error details, 1 MiB stack: shown" "$ERR" $'\n  details:\n    x: [[[['

start_fault_server ok
deep=$(printf '%*s' 9999 '' | tr ' ' '[')$(printf '%*s' 9999 '' | tr ' ' ']')
small_stack shot set-keyframes shot_01H8N4 --track camera --op add --keyframes "$deep"
expect_rc "deep --keyframes, 1 MiB stack: sent" 0
body=$(tail -n 1 "$FAULT_LOG" | jq -r .body)
expect_eq "deep --keyframes: sent whole" "$body" "{\"keyframes\":$deep,\"op\":\"add\",\"track\":\"camera\"}"
stop_fault_server

# --- the progress line on a terminal ----------------------------------------------------------

# A long file name with a control sequence in it: the line is escaped, and clipped to a 40-column
# pane (one column spare) instead of wrapping; a dumb terminal gets plain lines.
files=$SCRATCH/files
mkdir -p "$files"
long="$files/a-rather-long-file-name-for-a-narrow-pane${ESC}]0;x$(printf '%*s' 40 '' | tr ' ' 'z').png"
printf 'png' >"$long"
start_fault_server hold
ZORV_TEST_TIME_LIMIT_MS=1500 script -qec "stty cols 40; '$ZORV' asset upload '$long' --kind reference" \
  /dev/null >"$SCRATCH/tty.out" 2>&1
tty_out=$(cat "$SCRATCH/tty.out")
expect_contains "narrow pane: spinner drawn" "$tty_out" $'\r\e[2K  ⠋ asking ZORV where to put a-rather'
widest=0
while IFS= read -r -d $'\r' frame; do
  frame=${frame#$'\e[2K'}
  frame=${frame%%$'\n'*}
  [ ${#frame} -gt "$widest" ] && widest=${#frame}
done <<<"$tty_out"
check "narrow pane: no frame wider than 39 columns (widest $widest)" test "$widest" -le 39
expect_contains "narrow pane: a clipped frame ends in …" "$tty_out" $'…\r\e[2K'
check "narrow pane: no ESC but the tool's own" bash -c "! grep -q \$'\\e]0' '$SCRATCH/tty.out'"

TERM=dumb ZORV_TEST_TIME_LIMIT_MS=1500 script -qec "'$ZORV' asset upload '$long' --kind reference" \
  /dev/null >"$SCRATCH/dumb.out" 2>&1
dumb_out=$(cat "$SCRATCH/dumb.out")
expect_not_contains "dumb terminal: no redraw" "$dumb_out" $'\e[2K'
expect_contains "dumb terminal: a plain line" "$dumb_out" '  asking ZORV where to put a-rather-long-file-name-for-a-narrow-pane\x1b]0;x'
stop_fault_server

finish
