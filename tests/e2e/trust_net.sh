#!/usr/bin/env bash
# What zorv sends, and to whom, when the network or the service misbehaves: nothing for
# loopback goes through a proxy; a token endpoint that redirects elsewhere does not get the
# secret again; an endless reply ends with a clear error; messages hold no key, token or link
# signature; values from replies stay inside one path segment; an upload path swapped for a
# pipe does not block; a libcurl or libcrypto that can't be used stops the command before it
# sends anything.
# Usage: trust_net.sh BUILD_DIR FAULT_SERVER STUB_CURL_DIR STUB_CRYPTO_DIR
. "$(dirname "$0")/lib.sh" "$1"
FAULT_SERVER_BIN=${2:?}
STUB_CURL_DIR=${3:?}
STUB_CRYPTO_DIR=${4:?}
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY ALL_PROXY all_proxy no_proxy NO_PROXY

CREDS=$ZORV_CONFIG_DIR/credentials.json
# store_stale_oauth API_URL REFRESH: an expired sign-in that must be renewed before a request.
store_stale_oauth() {
  jq -n --arg u "$1" --arg r "$2" \
    '{method: "oauth", accessToken: "zat_old", refreshToken: $r, expiresAt: 1, apiUrl: $u,
      account: "Studio", savedAt: "2026-01-01T00:00:00Z"}' >"$CREDS"
  chmod 0600 "$CREDS"
}
targets() { jq -r .target "$1"; }

# --- a loopback service never goes through a proxy ---------------------------------------
start_fault_server ok
PROXY_LOG=$FAULT_LOG
PROXY_URL=$FAULT_URL
start_fault_server ok
SERVICE_PORT=${FAULT_URL##*:}
# variable | service host
while IFS='|' read -r var host; do
  : >"$PROXY_LOG"
  : >"$FAULT_LOG"
  export "$var=$PROXY_URL"
  ZORV_API_URL="http://$host:$SERVICE_PORT" run_zorv project list --json
  unset "$var"
  expect_rc "proxy $var, $host: the command works" 0
  expect_eq "proxy $var, $host: the proxy saw nothing" "$(wc -l <"$PROXY_LOG")" 0
  expect_eq "proxy $var, $host: the service got the request" "$(targets "$FAULT_LOG")" /v1/projects
done <<'ROWS'
http_proxy|127.0.0.1
http_proxy|localhost
HTTP_PROXY|localhost
ALL_PROXY|localhost
all_proxy|127.0.0.1
ROWS
stop_fault_server

# A stale sign-in is renewed straight at the loopback token endpoint too.
start_sandbox --quiet
unset ZORV_API_KEY
issued=$(sandbox_call POST /sandbox/tokens)
store_stale_oauth "$API" "$(echo "$issued" | jq -r .refresh_token)"
: >"$PROXY_LOG"
http_proxy=$PROXY_URL ALL_PROXY=$PROXY_URL run_zorv shot get shot_01H8N4 --json
expect_rc "proxy, refresh: the command works" 0
expect_eq "proxy, refresh: the proxy saw nothing" "$(wc -l <"$PROXY_LOG")" 0
stop_sandbox

# --- the token endpoint's secret is not sent to another origin ---------------------------
start_fault_server trust
unset ZORV_API_KEY
store_stale_oauth "$FAULT_URL" zrt_SECRET_REFRESH
run_zorv project list
expect_eq "token redirect: only the token endpoint was asked" "$(targets "$FAULT_LOG")" \
  /oauth/cli/token
expect_not_contains "token redirect: the secret is not shown" "$ERR" zrt_SECRET
stop_fault_server
rm -f "$CREDS"

# --- an endless reply ends with a clear error ---------------------------------------------
start_fault_server endless
# Bounded memory makes the failure quick if the reply is not capped (not under ASan, which
# reserves far more address space than it uses).
limit=4000000
grep -qa __asan_init "$ZORV" && limit=unlimited
(ulimit -v "$limit" && exec "$ZORV" project list) >"$SCRATCH/run.out" 2>"$SCRATCH/run.err" </dev/null
RC=$?
ERR=$(cat "$SCRATCH/run.err")
expect_rc "endless reply: a plain failure, not a crash" 10
expect_contains "endless reply: says why" "$ERR" \
  "ZORV sent a reply larger than 64 MiB (from GET /v1/projects), so zorv stopped reading it"
stop_fault_server

# --- messages hold no secret ---------------------------------------------------------------
# A damaged credentials file: the warning says where, never what.
printf '{"method": "api-key",\n "apiKey": "zk_live_SECRETKEY\n' >"$CREDS"
unset ZORV_API_KEY
run_zorv project list
expect_not_contains "damaged credentials: no key in the warning" "$ERR" zk_live
expect_contains "damaged credentials: says where" "$ERR" "parse error at line 3, column 0"
rm -f "$CREDS"

start_fault_server trust
files=$SCRATCH/files
mkdir -p "$files"
printf 'picture' >"$files/pic.png"
# A download that breaks off, and an upload of a file whose link the server reports as broken.
run_zorv asset download --asset-ids ast_1 --out "$SCRATCH/dl"
check "broken download: fails" test "$RC" -ne 0
expect_contains "broken download: names the file" "$ERR" "a.png"
expect_not_contains "broken download: no link signature" "$ERR$OUT" zsig_SECRET
check "broken download: nothing half-written" test -z "$(ls -A "$SCRATCH/dl")"

printf 'x' >"$files/broken-link.png"
run_zorv asset upload "$files/broken-link.png"
check "bad upload link: fails" test "$RC" -ne 0
expect_contains "bad upload link: says where it points" "$ERR" "ftp://127.0.0.1/put"
expect_not_contains "bad upload link: no link signature" "$ERR" zsig_SECRET

# --- values from replies stay in one path segment -----------------------------------------
: >"$FAULT_LOG"
run_zorv asset upload "$files/pic.png"
expect_rc "sneaky asset id: the upload works" 0
expect_eq "sneaky asset id: stays in its segment" "$(jq -r 'select(.method=="POST") | .target' "$FAULT_LOG")" \
  $'/v1/assets/uploads\n/v1/assets/..%2F..%2F..%2Foauth%2Fcli%2Ftoken%3Fx%3D/finalize'
expect_not_contains "upload: no link signature" "$ERR$OUT" zsig_SECRET

# --- an upload path swapped for a pipe while the link is asked for ----------------------
: >"$FAULT_LOG"
printf 'original' >"$files/swap.png"
start_zorv asset upload "$files/swap.png"
check "swapped for a pipe: the link was asked for" wait_for "$FAULT_LOG" /v1/assets/uploads
rm "$files/swap.png"
mkfifo "$files/swap.png"
wait_zorv 20
expect_rc "swapped for a pipe: the file opened first is sent" 0
expect_eq "swapped for a pipe: its bytes" "$(jq -r 'select(.method=="PUT") | .body' "$FAULT_LOG")" original
run_zorv asset upload "$files/swap.png"
expect_rc "a pipe: usage error" 2
expect_contains "a pipe: says why" "$ERR" "isn't a regular file"

# --- a libcurl or libcrypto that can't be used --------------------------------------------
: >"$FAULT_LOG"
LD_LIBRARY_PATH=$STUB_CRYPTO_DIR run_zorv asset upload "$files/pic.png"
check "no libcrypto: fails" test "$RC" -ne 0
expect_contains "no libcrypto: says why" "$ERR" "libcrypto"
expect_eq "no libcrypto: nothing was sent" "$(wc -l <"$FAULT_LOG")" 0
LD_LIBRARY_PATH=$STUB_CURL_DIR run_zorv project list
check "old libcurl: fails" test "$RC" -ne 0
expect_contains "old libcurl: names the version needed" "$ERR" "zorv needs libcurl 7.85.0 or newer"
expect_eq "old libcurl: nothing was sent" "$(wc -l <"$FAULT_LOG")" 0
stop_fault_server

finish
