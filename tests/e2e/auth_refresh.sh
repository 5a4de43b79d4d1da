#!/usr/bin/env bash
# A stored sign-in whose access token is stale is renewed through the sandbox's token endpoint
# before the request, and the credentials file is rewritten safely; a refresh that fails, and a
# credentials file that can't be read, leave the user signed out with a clear message.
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

finish
