#!/usr/bin/env bash
# CPU spent by `zorv batch get --watch` following a batch for WATCH_SECONDS (default 60),
# against zorv-sandbox over HTTPS (its local CA) with batches slow enough to stay running the
# whole time. Prints the user and system time, the share of one core, and how many
# connections the watch opened to the service (the sandbox keeps them alive as a real service
# does).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v jq >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq jq >/dev/null
[ -x /usr/bin/time ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
build=$(realpath "${ZORV_BUILD_DIR:-build}")
cmake --build "$build" --target zorv zorv-sandbox -j"$(nproc)" >/dev/null
seconds=${WATCH_SECONDS:-60}
out=$(mktemp -d "${TMPDIR:-/tmp}/zorv-bench.XXXXXX")
# Queued for one step, then a fifth of the items per step: six steps outlast the watch.
"$build/zorv-sandbox" --api-port 0 --app-port 0 --quiet --batch-step-ms $((seconds * 1000 / 4)) \
  --tls-dir "$out/tls" >"$out/sandbox.out" &
sandbox=$!
trap 'kill $sandbox 2>/dev/null; wait $sandbox 2>/dev/null; rm -rf "$out"' EXIT
for _ in $(seq 100); do grep -q '^api-key ' "$out/sandbox.out" && break; sleep 0.05; done
export HOME=$out ZORV_CONFIG_DIR=$out/config SSL_CERT_FILE=$out/tls/ca.pem
export ZORV_API_URL=$(awk '/^api /{print $2}' "$out/sandbox.out")
export ZORV_API_KEY=$(awk '/^api-key /{print $2}' "$out/sandbox.out")
zorv=$build/zorv
connections() {
  curl -s --cacert "$SSL_CERT_FILE" -H "x-api-key: $ZORV_API_KEY" "$ZORV_API_URL/sandbox/connections" |
    jq .connections
}
sel=$("$zorv" select --scene-range 1 --json | jq -r .data.selectionId)
batch=$("$zorv" batch create --operation shot.render --selection-id "$sel" --json |
  jq -r .batch.batchId)
before=$(connections)
# SIGINT between polls detaches (exit 0), as Ctrl+C would.
/usr/bin/time -f '%U %S' -o "$out/time" timeout -s INT "$seconds" \
  "$zorv" batch get "$batch" --watch >/dev/null 2>&1 || true
conns=$(($(connections) - before - 1))
read -r user sys < <(tail -1 "$out/time")
printf 'watch %ss over https: user %.2f s, sys %.2f s = %.3f%% of a core; %s connection(s) to the service\n' \
  "$seconds" "$user" "$sys" "$(jq -n "($user + $sys) / $seconds * 100")" "$conns"
