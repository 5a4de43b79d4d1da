#!/usr/bin/env bash
# Sign-in without a real browser: `zorv login --api-key` fed from a pipe, the browser flow with
# a scripted browser against a sandbox that approves at once, logout, and every state of
# `zorv status`. Usage: login_local.sh BUILD_DIR
. "$(dirname "$0")/lib.sh" "$1"

CREDS=$ZORV_CONFIG_DIR/credentials.json

# run_zorv_with INPUT ARGS...: run_zorv with INPUT (and a line break) as standard input.
run_zorv_with() {
  local input=$1
  shift
  "$ZORV" "$@" >"$SCRATCH/run.out" 2>"$SCRATCH/run.err" <<<"$input"
  RC=$?
  OUT=$(cat "$SCRATCH/run.out")
  ERR=$(cat "$SCRATCH/run.err")
}

file_mode() { stat -c %a "$1"; }
field() { jq -r --arg k "$1" '.[$k] // empty' "$CREDS"; }

start_sandbox --quiet --auto-approve
# Signing in is what is tested: no key from the environment.
unset ZORV_API_KEY
export ZORV_APP_URL=$APP

# --- status before any sign-in
run_zorv status
expect_rc "status, not signed in: exit 10" 10
expect_stdout_eq "status, not signed in: nothing on stdout" ""
expect_stderr_eq "status, not signed in: the screen" "
  ZORV            $API
  Config          $ZORV_CONFIG_DIR
  Sign-in         not signed in
  ZORV reachable  — (sign in first)

  Run \`zorv login\` to sign in.

"

# --- an API key from a pipe
run_zorv_with "$KEY" login --api-key
expect_rc "key login: exit 0" 0
expect_stderr_eq "key login: what it says" "
  Make an API key at:

    $APP/settings/api-keys

  Paste it here (it won't show): 
  ✓ Signed in. Saved to $CREDS
    This signs in zorv-mcp too — they share it.

"
expect_eq "key login: file is 0600" "$(file_mode "$CREDS")" 600
expect_eq "key login: method" "$(field method)" api_key
expect_eq "key login: key" "$(field apiKey)" "$KEY"
expect_eq "key login: API it belongs to" "$(field apiUrl)" "$API"

run_zorv status
expect_rc "status, signed in with a key: exit 0" 0
expect_stderr_eq "status, signed in with a key: the screen" "
  ZORV            $API
  Config          $ZORV_CONFIG_DIR
  Sign-in         api_key (saved, shared with zorv-mcp)
  ZORV reachable  yes
  Project         The Long Night  proj_01H8N4
  Team            Sandbox Studio
  Commands        154

"

# --- input that is not one word, and a key the service refuses: the old file stays
for input in "" "zsk_a zsk_b"; do
  before=$(sha256sum "$CREDS")
  run_zorv_with "$input" login --api-key
  expect_rc "key login with \"$input\": exit 2" 2
  expect_contains "key login with \"$input\": no key" "$ERR" "No key was pasted."
  expect_contains "key login with \"$input\": what to do" "$ERR" \
    "Run \`zorv login --api-key\` again and paste the key when asked."
  expect_eq "key login with \"$input\": old file untouched" "$(sha256sum "$CREDS")" "$before"
done
before=$(sha256sum "$CREDS")
run_zorv_with "zsk_not_the_key" login --api-key
expect_rc "rejected key: exit 3" 3
expect_contains "rejected key: the service's message" "$ERR" "✗ ZORV rejected the credentials."
expect_eq "rejected key: old file untouched" "$(sha256sum "$CREDS")" "$before"

# --- a key in the environment is what status checks, whatever is saved
ZORV_API_KEY=zsk_wrong run_zorv status
expect_rc "status, wrong ZORV_API_KEY: exit 10" 10
expect_contains "status, wrong ZORV_API_KEY: rows and error" "$ERR" \
  "  Sign-in         ZORV_API_KEY (from your environment)
  ZORV reachable  no

✗ ZORV rejected the credentials."

# --- the browser flow, approved by the sandbox at once; this "browser" follows the redirects
cat >"$SCRATCH/browser.sh" <<SH
#!/bin/sh
curl -s -L --max-redirs 3 -o "$SCRATCH/page.html" "\$1"
SH
chmod +x "$SCRATCH/browser.sh"
BROWSER=$SCRATCH/browser.sh run_zorv login
expect_rc "browser login: exit 0" 0
expect_contains "browser login: the URL to open" "$ERR" "
  Opening your browser to sign in to ZORV.
  If it doesn't open, go to:

    $APP/oauth/cli/authorize?client_id=zorv-mcp&code_challenge="
expect_contains "browser login: saved" "$ERR" "
  ✓ Signed in. Saved to $CREDS
    This signs in zorv-mcp too — they share it."
check "browser login: the callback page says Approved" \
  grep -q "<title>ZORV — Approved</title>" "$SCRATCH/page.html"
expect_eq "browser login: file is 0600" "$(file_mode "$CREDS")" 600
expect_eq "browser login: method" "$(field method)" oauth
check "browser login: access token" [ -n "$(field accessToken)" ]
check "browser login: refresh token" [ -n "$(field refreshToken)" ]
expect_eq "browser login: account" "$(field account)" "Sandbox Studio"
check "browser login: expiry ahead" [ "$(field expiresAt)" -gt "$(date +%s)" ]
expect_eq "browser login: no API key kept" "$(field apiKey)" ""

run_zorv status
expect_rc "status, signed in through the browser: exit 0" 0
expect_contains "status, signed in through the browser: rows" "$ERR" \
  "  Sign-in         Sandbox Studio (saved, shared with zorv-mcp)
  ZORV reachable  yes
  Project         The Long Night  proj_01H8N4
  Team            Sandbox Studio"

# --- the service is gone
stop_sandbox
run_zorv status
expect_rc "status, service down: exit 10" 10
expect_contains "status, service down: rows then the error" "$ERR" "  ZORV reachable  no

✗ "
expect_contains "status, service down: the remedy" "$ERR" \
  "  Check your connection, or --api-url if you meant to point somewhere else."

# --- logout twice
run_zorv logout
expect_rc "first logout: exit 0" 0
expect_stderr_eq "first logout: signed out" "
  ✓ Signed out. This signs out zorv-mcp too — they share the same sign-in.

"
check "first logout: file gone" [ ! -e "$CREDS" ]
run_zorv logout
expect_rc "second logout: exit 0" 0
expect_stderr_eq "second logout: was not signed in" "
  You weren't signed in.

"

finish
