#!/usr/bin/env bash
# zorv beside curl against the same loopback server, in one hyperfine run per scenario:
#   1. one small request: `zorv shot get` vs `curl -s -H 'x-api-key: …' URL`
#   2. a 100,000-id selection rendered to a file vs `curl … | jq -r '.data.ids[]'`
# and the peak RSS of each. Set RUNS to change the number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_TOOLS="hyperfine curl jq" . bench/server.sh
runs=${RUNS:-100}

report() {  # json, labels...
  local json=$1 base
  shift
  base=$(jq '.results[0].median' "$json")
  local i=0
  for label in "$@"; do
    printf '  %-44s %9.2f ms  %5.2f×\n' "$label" "$(jq -n "$(jq ".results[$i].median" "$json")*1000")" \
      "$(jq -n "$(jq ".results[$i].median" "$json")/$base")"
    i=$((i + 1))
  done
}

echo "one small request"
small=("curl -s -H x-api-key:bench $url/v1/shots/shot_01H8N4" "$zorv shot get shot_01H8N4")
labels=("curl -s" "zorv shot get")
# httpie too, where Debian has it.
if command -v http >/dev/null ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq httpie >/dev/null 2>&1; then
  small+=("http --ignore-stdin -b GET $url/v1/shots/shot_01H8N4 x-api-key:bench")
  labels+=("httpie")
fi
hyperfine -N --warmup 10 --runs "$runs" --export-json "$out/a.json" "${small[@]}" >/dev/null 2>&1
report "$out/a.json" "${labels[@]}"

echo "100,000 ids to a file"
hyperfine --warmup 3 --runs "$((runs / 5 + 5))" --export-json "$out/b.json" \
  "curl -s -H x-api-key:bench -H content-type:application/json -d '{\"kind\":\"shot\"}' $url/v1/selections | jq -r '.data.ids[]' > $out/ids.curl" \
  "$zorv select --kind shot > $out/ids.zorv" >/dev/null 2>&1
report "$out/b.json" "curl | jq -r '.data.ids[]'" "zorv select"
rss=$( (/usr/bin/time -f %M "$zorv" select --kind shot >/dev/null) 2>&1 | tail -1)
echo "  zorv select peak RSS: $rss KiB"
