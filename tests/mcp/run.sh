#!/usr/bin/env bash
# Runs zorv-mcp's end-to-end tests with the protocol's own TypeScript client:
#   tests/mcp/run.sh BUILD_DIR install        installs the pinned client (npm ci)
#   tests/mcp/run.sh BUILD_DIR FILE.test.mjs  runs one test file against the built binaries
# Each test file starts its own zorv-sandbox on free loopback ports and stops it by PID.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:?usage: $0 BUILD_DIR install|FILE.test.mjs}" && pwd)
what=${2:?usage: $0 BUILD_DIR install|FILE.test.mjs}

for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/setup installs it" >&2; exit 1; }
done

if [ "$what" = install ]; then
  cd "$here"
  # The lock file pins every package; a cache already filled makes this work offline.
  exec npm ci --no-audit --no-fund --prefer-offline --loglevel=error
fi

[ -d "$here/node_modules/@modelcontextprotocol/sdk" ] || {
  echo "the client is not installed: run $0 $1 install" >&2
  exit 1
}
export ZORV_MCP_BIN=$bin/zorv-mcp ZORV_SANDBOX_BIN=${ZORV_E2E_SANDBOX:-$bin/zorv-sandbox}
export ZORV_BIN=$bin/zorv
# Nothing from the caller's environment may steer the binaries under test.
unset ZORV_API_URL ZORV_API_KEY ZORV_APP_URL ZORV_MODE ZORV_LOG_LEVEL ZORV_CONFIG_DIR
cd "$here"
exec node --test --test-reporter=spec "$what"
