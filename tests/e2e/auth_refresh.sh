#!/usr/bin/env bash
# A stored sign-in whose access token is stale is renewed through the sandbox's token endpoint
# before the request, and the credentials file is rewritten safely; a refresh that fails, and a
# credentials file that can't be read, leave the user signed out with a clear message. In
# zorv-mcp, a renewal outlives the call that started it and a first signal to the server.
# Usage: auth_refresh.sh BUILD_DIR
. "$(dirname "$0")/lib.sh" "$1"

start_sandbox --quiet
# The stored sign-in is what's under test, so no key from the environment.
unset ZORV_API_KEY
CREDS=$ZORV_CONFIG_DIR/credentials.json
signed_out=$'\n✗ You\'re not signed in to ZORV.\n\n  Run `zorv login`, or set ZORV_API_KEY.\n\n'

# store_oauth ACCESS REFRESH EXPIRES_AT: writes an oauth sign-in for this sandbox, mode 0644 so
# that the rewrite has to set 0600 itself.
store_oauth() {
  jq -n --arg a "$1" --arg r "$2" --argjson e "$3" --arg u "$API" \
    '{method: "oauth", accessToken: $a, refreshToken: $r, expiresAt: $e, apiUrl: $u,
      account: "Sandbox Studio", savedAt: "2026-01-01T00:00:00Z"}' |
    jq 'if .accessToken == "" then del(.accessToken) else . end' >"$CREDS"
  chmod 0644 "$CREDS"
}
stored() { jq -r "$1" "$CREDS"; }
temp_files() { find "$ZORV_CONFIG_DIR" -name '.credentials-*' | wc -l; }
token_grant_status() {
  curl -s -o /dev/null -w '%{http_code}' -X POST "$API/oauth/cli/token" \
    --data-urlencode grant_type=refresh_token --data-urlencode "refresh_token=$1" \
    --data-urlencode client_id=zorv-mcp
}
bearer_status() {
  curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $1" "$API/v1/context"
}

# --- stale tokens are renewed first ----------------------------------------------------------

# name | seconds from now until the stored token expires | whether an access token is stored
for row in "expired a while ago|-100|yes" "expiring within the minute|30|yes" \
  "only a refresh token stored|3600|no"; do
  IFS='|' read -r name offset with_access <<<"$row"
  issued=$(sandbox_call POST /sandbox/tokens)
  access=$(echo "$issued" | jq -r .access_token)
  refresh=$(echo "$issued" | jq -r .refresh_token)
  [ "$with_access" = yes ] || access=""
  now=$(date +%s)
  store_oauth "$access" "$refresh" $((now + offset))

  run_zorv shot get shot_01H8N4 --json
  expect_rc "$name: the command succeeds" 0
  expect_eq "$name: the right shot" "$(echo "$OUT" | jq -r .data.id)" shot_01H8N4
  expect_stderr_eq "$name: no warning" ""
  new_access=$(stored .accessToken)
  new_refresh=$(stored .refreshToken)
  check "$name: a new access token is stored" test -n "$new_access" -a "$new_access" != "$access"
  check "$name: the new refresh token is stored" test -n "$new_refresh" -a "$new_refresh" != "$refresh"
  check "$name: its expiry is an hour away" test "$(stored .expiresAt)" -ge $((now + 3500))
  expect_eq "$name: the rest is kept" "$(jq -c '[.method, .apiUrl, .account]' "$CREDS")" \
    "[\"oauth\",\"$API\",\"Sandbox Studio\"]"
  check "$name: saved anew" test "$(stored .savedAt)" != "2026-01-01T00:00:00Z"
  expect_eq "$name: the file is 0600" "$(stat -c %a "$CREDS")" 600
  expect_eq "$name: no temporary file left" "$(temp_files)" 0
  expect_eq "$name: the new access token works" "$(bearer_status "$new_access")" 200
  expect_eq "$name: the old refresh token was spent at the sandbox" \
    "$(token_grant_status "$refresh")" 400

  cp "$CREDS" "$SCRATCH/after-refresh.json"
  run_zorv tag list
  expect_rc "$name: the next command succeeds" 0
  check "$name: the next command uses the stored token as it is" \
    cmp -s "$CREDS" "$SCRATCH/after-refresh.json"
done

# --- a fresh token is used as it is ----------------------------------------------------------

issued=$(sandbox_call POST /sandbox/tokens)
store_oauth "$(echo "$issued" | jq -r .access_token)" "$(echo "$issued" | jq -r .refresh_token)" \
  $(($(date +%s) + 600))
cp "$CREDS" "$SCRATCH/fresh.json"
run_zorv shot get shot_01H8N4
expect_rc "a token ten minutes from expiry: the command succeeds" 0
check "a token ten minutes from expiry: the file is untouched" cmp -s "$CREDS" "$SCRATCH/fresh.json"
expect_eq "a token ten minutes from expiry: its refresh token is still unspent" \
  "$(token_grant_status "$(echo "$issued" | jq -r .refresh_token)")" 200

# --- a refresh that fails --------------------------------------------------------------------

store_oauth "at_stale" "rt_the_sandbox_never_issued" $(($(date +%s) - 100))
cp "$CREDS" "$SCRATCH/refused.json"
run_zorv shot get shot_01H8N4
expect_rc "a refused refresh: signed out" 3
expect_stderr_eq "a refused refresh: the not-signed-in text" "$signed_out"
check "a refused refresh: the file is untouched" cmp -s "$CREDS" "$SCRATCH/refused.json"
expect_eq "a refused refresh: no temporary file left" "$(temp_files)" 0

# --- credentials that can't be read ----------------------------------------------------------

echo '[{"method":"api_key","apiKey":"zsk_x"}]' >"$CREDS"
run_zorv shot list
expect_rc "credentials that are a JSON array: signed out" 3
check "credentials that are a JSON array: a warning" \
  grep -qF "WARN Credentials at $CREDS are not valid JSON: " "$SCRATCH/run.err"
expect_contains "credentials that are a JSON array: then the not-signed-in text" "$ERR" \
  "${signed_out%$'\n\n'}"
check "credentials that are a JSON array: left on disk" test -s "$CREDS"
rm -f "$CREDS"
mkdir "$CREDS"
run_zorv shot list
expect_rc "credentials that are a folder: signed out" 3
expect_contains "credentials that are a folder: warned" "$ERR" \
  "WARN Could not read credentials at $CREDS: "
expect_contains "credentials that are a folder: the not-signed-in text" "$ERR" \
  "${signed_out%$'\n\n'}"
rmdir "$CREDS"
stop_sandbox

# --- zorv-mcp: a renewal is the sign-in's, not the call's ----------------------------------
# A service that rotates refresh tokens has spent the old one once the request reaches it. The
# token endpoint here holds each answer until the script lets it go (SIGUSR1 to the fault
# server), so every step below waits on an event: the request arriving, the note, the save.
MCP=$E2E_BIN/zorv-mcp
[ -x "$MCP" ] || { echo "missing $MCP — build it first" >&2; exit 1; }
start_fault_server token-on-cue
unset ZORV_API_KEY
store_stale() {
  jq -n --arg u "$FAULT_URL" '{method: "oauth", accessToken: "stale", refreshToken: "rt",
    expiresAt: 1, apiUrl: $u}' >"$CREDS"
}
# start_mcp: zorv-mcp serving what the script writes to descriptor 7, past the handshake; it
# takes SIGINT as from a terminal. Sets MCP_PID, MCP_OUT, MCP_ERR.
start_mcp() {
  rm -f "$SCRATCH/mcp.in"
  mkfifo "$SCRATCH/mcp.in"
  MCP_OUT=$SCRATCH/mcp.out MCP_ERR=$SCRATCH/mcp.err
  : >"$MCP_OUT"
  : >"$MCP_ERR"
  env --default-signal=INT "$MCP" <"$SCRATCH/mcp.in" >"$MCP_OUT" 2>"$MCP_ERR" &
  MCP_PID=$!
  track_pid "$MCP_PID"
  exec 7>"$SCRATCH/mcp.in"
  mcp_send '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}}'
  mcp_send '{"jsonrpc":"2.0","method":"notifications/initialized"}'
}
mcp_send() { printf '%s\n' "$1" >&7; }
mcp_call() {
  mcp_send '{"jsonrpc":"2.0","id":'"$1"',"method":"tools/call","params":{"name":"tag_list","arguments":{}}}'
}
# mcp_answer ID: the answer to request ID, once it has come.
mcp_answer() {
  wait_for "$MCP_OUT" '"id":'"$1"'[,}]' || return 1
  jq -c "select(.id == $1)" "$MCP_OUT"
}
# wait_mcp: waits (at most 20 s) for zorv-mcp to end; sets RC, OUT and ERR.
wait_mcp() {
  for _ in $(seq 400); do
    kill -0 "$MCP_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$MCP_PID" 2>/dev/null && { echo "zorv-mcp did not end; killing it" >&2; kill -KILL "$MCP_PID"; }
  wait "$MCP_PID" 2>/dev/null
  RC=$?
  OUT=$(cat "$MCP_OUT")
  ERR=$(cat "$MCP_ERR")
}
# token_requests: how many requests reached the token endpoint.
token_requests() { grep -c 'oauth/cli/token' "$FAULT_LOG"; }
saved_tokens() { jq -c '[.accessToken, .refreshToken]' "$CREDS"; }
renewed='["at_renewed","rt_renewed"]'

# A call cancelled while it waits for the renewal: no answer, the renewal saves, the next call
# uses what it saved.
name="zorv-mcp, a call cancelled mid-renewal"
: >"$FAULT_LOG"
store_stale
start_mcp
mcp_call 1
wait_for "$FAULT_LOG" 'oauth/cli/token' || fail "$name: the token request never came"
mcp_send '{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}}'
mcp_send '{"jsonrpc":"2.0","id":2,"method":"ping"}'
mcp_answer 2 >/dev/null || fail "$name: the server stopped answering"
expect_eq "$name: the renewal still waits for its answer" "$(saved_tokens)" '["stale","rt"]'
kill -USR1 "$FAULT_PID"
wait_for "$CREDS" rt_renewed || fail "$name: the renewed tokens were never saved"
expect_eq "$name: the renewed tokens are saved" "$(saved_tokens)" "$renewed"
mcp_call 3
expect_eq "$name: the next call works" "$(mcp_answer 3 | jq -c .result.isError)" false
expect_eq "$name: it carries the renewed token" \
  "$(jq -r 'select(.target | startswith("/v1/")) | .headers.authorization' "$FAULT_LOG")" \
  "Bearer at_renewed"
expect_eq "$name: one renewal in all" "$(token_requests)" 1
expect_eq "$name: the cancelled call got no answer" "$(jq -c 'select(.id == 1)' "$MCP_OUT")" ""
exec 7>&-
wait_mcp
expect_rc "$name: ends with its input" 0

# One SIGINT or SIGTERM while a renewal waits: the server says it finishes the renewal, saves
# it and ends; a server started afterwards uses the saved tokens.
for sig in INT TERM; do
  name="zorv-mcp, SIG$sig mid-renewal"
  : >"$FAULT_LOG"
  store_stale
  start_mcp
  mcp_call 1
  wait_for "$FAULT_LOG" 'oauth/cli/token' || fail "$name: the token request never came"
  kill -"$sig" "$MCP_PID"
  wait_for "$MCP_ERR" '^  Finishing the sign-in renewal first' || fail "$name: it never said it waits"
  check "$name: still running for the renewal" kill -0 "$MCP_PID"
  kill -USR1 "$FAULT_PID"
  wait_mcp
  exec 7>&-
  expect_rc "$name: exit 130" 130
  expect_eq "$name: the renewed tokens are saved" "$(saved_tokens)" "$renewed"
  expect_eq "$name: no temporary file left" "$(temp_files)" 0
  : >"$FAULT_LOG"
  start_mcp
  mcp_call 2
  expect_eq "$name: a new server's call works" "$(mcp_answer 2 | jq -c .result.isError)" false
  expect_eq "$name: with the saved token, no renewal" "$(token_requests)" 0
  exec 7>&-
  wait_mcp
done

# A second signal gives the renewal up at once; the stored sign-in stays as it was.
name="zorv-mcp, two SIGINTs mid-renewal"
: >"$FAULT_LOG"
store_stale
cp "$CREDS" "$SCRATCH/stale.json"
start_mcp
mcp_call 1
wait_for "$FAULT_LOG" 'oauth/cli/token' || fail "$name: the token request never came"
kill -INT "$MCP_PID"
wait_for "$MCP_ERR" '^  Finishing the sign-in renewal first' || fail "$name: it never said it waits"
kill -INT "$MCP_PID"
wait_mcp
exec 7>&-
expect_rc "$name: exit 130" 130
check "$name: the credentials file is unchanged" cmp -s "$CREDS" "$SCRATCH/stale.json"
stop_fault_server

finish
