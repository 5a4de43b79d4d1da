#!/usr/bin/env bash
# The browser sign-in in a real headless Chromium: `zorv login` opens the sandbox's authorize
# page through $BROWSER, a DevTools-driven mouse click on Approve (or Decline) answers it, and
# the tool saves (or refuses) the sign-in. Installs Debian's chromium when it is missing and
# skips (exit 77) only when that is impossible. Usage: login_browser.sh BUILD_DIR
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v chromium >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    echo "installing chromium…"
    (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium) \
      >/tmp/zorv-e2e-chromium-apt.log 2>&1
  fi
  if ! command -v chromium >/dev/null; then
    echo "SKIP: chromium is not installed and could not be installed"
    tail -5 /tmp/zorv-e2e-chromium-apt.log 2>/dev/null
    exit 77
  fi
fi

. "$here/lib.sh" "$1"

CREDS=$ZORV_CONFIG_DIR/credentials.json
field() { jq -r --arg k "$1" '.[$k] // empty' "$CREDS"; }

node_flags=()
node -e 'process.exit(typeof WebSocket === "function" ? 0 : 1)' 2>/dev/null ||
  node_flags=(--experimental-websocket)

# zorv starts the browser in a process group of its own, led by the PID the wrapper records.
stop_browser() {
  local pid
  pid=$(cat "$1" 2>/dev/null) || return 0
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
}

# sign_in NAME BUTTON TITLE: `zorv login` with a fresh Chromium whose BUTTON gets clicked;
# TITLE is the page the browser must land on. Sets CLICK, RC, OUT and ERR.
sign_in() {
  local dir=$SCRATCH/$1
  mkdir -p "$dir/profile"
  at_exit "stop_browser '$dir/browser.pid'"
  cat >"$dir/browser.sh" <<SH
#!/bin/sh
echo \$\$ >"$dir/browser.pid"
exec chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --disable-quic \\
  --no-first-run --disable-background-networking --disable-component-update --disable-sync \\
  --user-data-dir="$dir/profile" --remote-debugging-port=0 "\$1" >"$dir/chromium.log" 2>&1
SH
  chmod +x "$dir/browser.sh"
  BROWSER=$dir/browser.sh start_zorv login
  node "${node_flags[@]}" "$here/click.mjs" "$dir/profile" "$2" "$3" >"$dir/click.log" 2>&1
  CLICK=$?
  wait_zorv 60
  stop_browser "$dir/browser.pid"
  if [ "$CLICK" != 0 ]; then
    cat "$dir/click.log" >&2
    tail -20 "$dir/chromium.log" >&2 2>/dev/null
  fi
}

start_sandbox --quiet
unset ZORV_API_KEY
export ZORV_APP_URL=$APP

sign_in approve approve "ZORV — Approved"
expect_eq "approve: the click landed on the Approved page" "$CLICK" 0
expect_rc "approve: exit 0" 0
expect_eq "approve: nothing on stdout" "$OUT" ""
expect_contains "approve: the URL to open" "$ERR" "
  Opening your browser to sign in to ZORV.
  If it doesn't open, go to:

    $APP/oauth/cli/authorize?client_id=zorv-mcp&code_challenge="
expect_contains "approve: saved" "$ERR" "
  ✓ Signed in. Saved to $CREDS
    This signs in zorv-mcp too — they share it."
expect_eq "approve: file is 0600" "$(stat -c %a "$CREDS")" 600
expect_eq "approve: method" "$(field method)" oauth
check "approve: access token" [ -n "$(field accessToken)" ]
check "approve: refresh token" [ -n "$(field refreshToken)" ]
expect_eq "approve: API it belongs to" "$(field apiUrl)" "$API"

run_zorv status
expect_rc "status after approve: exit 0" 0
expect_stderr_eq "status after approve: the screen" "
  ZORV            $API
  Config          $ZORV_CONFIG_DIR
  Sign-in         Sandbox Studio (saved, shared with zorv-mcp)
  ZORV reachable  yes
  Project         The Long Night  proj_01H8N4
  Team            Sandbox Studio
  Commands        154

"

before=$(sha256sum "$CREDS")
sign_in decline decline "ZORV — Login declined"
expect_eq "decline: the click landed on the declined page" "$CLICK" 0
expect_rc "decline: exit 3" 3
expect_contains "decline: why" "$ERR" "
✗ Login was declined in the browser. Run \`zorv-mcp login\` to try again."
expect_eq "decline: the saved sign-in is untouched" "$(sha256sum "$CREDS")" "$before"

finish
