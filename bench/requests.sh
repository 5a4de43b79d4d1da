#!/usr/bin/env bash
# zorv beside curl against the same loopback server, over plain HTTP and over HTTPS (a local
# CA), each scheme's commands measured side by side:
#   1. one small request: `zorv shot get` vs `curl -s [--cacert CA] -H 'x-api-key: …' URL`
#   2. a 100,000-id selection rendered to a file vs `curl … | jq -r '.data.ids[]'`
# with the connections the server saw for one run of each, and zorv's peak RSS.
# RUNS sets the number of runs, ROUNDS how they are split.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_TOOLS="hyperfine curl jq" . bench/server.sh
runs=${RUNS:-100}

rounds=${ROUNDS:-5}

shot=/v1/shots/shot_01H8N4
echo "one small request"
small=("curl -s -H x-api-key:bench $url$shot" "$zorv shot get shot_01H8N4"
  "curl -s --cacert $cacert -H x-api-key:bench $surl$shot"
  "$zorv shot get shot_01H8N4 --api-url $surl")
measure "$out/a" "$((runs / rounds))" -N --warmup 10 -- "${small[@]}"
# httpie too, where Debian has it: once, over plain HTTP, as a reference only.
if command -v http >/dev/null ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq httpie >/dev/null 2>&1; then
  hyperfine -N --warmup 2 --runs 10 --export-json "$out/h.json" \
    "http --ignore-stdin -b GET $url$shot x-api-key:bench" >/dev/null 2>&1
  printf '  %-40s %9.2f ms  %5.2f×\n' "http: httpie" "$(jq -n "$(jq '.results[0].median' "$out/h.json")*1000")" \
    "$(jq -n "$(jq '.results[0].median' "$out/h.json")/$(median_of "$out/a" 0)")"
fi
line "$out/a" 0 0 "http:  curl -s" "$(connections_of "$url" curl -s -H x-api-key:bench "$url$shot")"
line "$out/a" 1 0 "http:  zorv shot get" "$(connections_of "$url" "$zorv" shot get shot_01H8N4)"
line "$out/a" 2 2 "https: curl -s --cacert" \
  "$(connections_of "$surl" curl -s --cacert "$cacert" -H x-api-key:bench "$surl$shot")"
line "$out/a" 3 2 "https: zorv shot get" \
  "$(connections_of "$surl" "$zorv" shot get shot_01H8N4 --api-url "$surl")"

echo "100,000 ids to a file"
sel() { echo "curl -s $1 -H x-api-key:bench -H content-type:application/json -d '{\"kind\":\"shot\"}' $2/v1/selections | jq -r '.data.ids[]' > $out/ids.curl"; }
measure "$out/b" "$(((runs / 5 + 5) / rounds + 1))" --warmup 3 -- \
  "$(sel "" "$url")" "$zorv select --kind shot > $out/ids.zorv" \
  "$(sel "--cacert $cacert" "$surl")" "$zorv select --kind shot --api-url $surl > $out/ids.zorv"
line "$out/b" 0 0 "http:  curl | jq -r '.data.ids[]'" 1
line "$out/b" 1 0 "http:  zorv select" "$(connections_of "$url" "$zorv" select --kind shot)"
line "$out/b" 2 2 "https: curl --cacert | jq -r '.data.ids[]'" 1
line "$out/b" 3 2 "https: zorv select" \
  "$(connections_of "$surl" "$zorv" select --kind shot --api-url "$surl")"
rss=$( (/usr/bin/time -f %M "$zorv" select --kind shot --api-url "$surl" >/dev/null) 2>&1 | tail -1)
echo "  zorv select peak RSS (https): $rss KiB"
