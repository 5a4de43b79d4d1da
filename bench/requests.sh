#!/usr/bin/env bash
# zorv beside curl against the same loopback server, in one hyperfine run per scenario:
#   1. one small request: `zorv shot get` vs `curl -s -H 'x-api-key: …' URL`
#   2. a 100,000-id selection rendered to a file vs `curl … | jq -r '.data.ids[]'`
# and the peak RSS of each. RUNS sets the number of runs, ROUNDS how they are split.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_TOOLS="hyperfine curl jq" . bench/server.sh
runs=${RUNS:-100}

# The machine's speed drifts over seconds (a virtual machine shares its host), which skews a
# run that measures one command after the other. So each scenario runs in ROUNDS rounds, each
# round measuring every command in turn; a command's figure is the median of its round medians.
rounds=${ROUNDS:-5}

# measure JSON_PREFIX RUNS HYPERFINE_ARGS... -- COMMANDS...: writes PREFIX.N.json per round.
measure() {
  local prefix=$1 n=$2
  shift 2
  local args=()
  while [ "$1" != -- ]; do
    args+=("$1")
    shift
  done
  shift
  for r in $(seq "$rounds"); do
    hyperfine "${args[@]}" --runs "$n" --export-json "$prefix.$r.json" "$@" >/dev/null 2>&1
  done
}

# median_of PREFIX I: the median over the rounds of command I's median, in seconds.
median_of() {
  jq -s --argjson i "$2" '[.[].results[$i].median] | sort | .[(length - 1) / 2 | floor]' "$1".*.json
}

report() {  # prefix, labels...
  local prefix=$1 base
  shift
  base=$(median_of "$prefix" 0)
  local i=0
  for label in "$@"; do
    local m
    m=$(median_of "$prefix" "$i")
    printf '  %-44s %9.2f ms  %5.2f×\n' "$label" "$(jq -n "$m*1000")" "$(jq -n "$m/$base")"
    i=$((i + 1))
  done
}

echo "one small request"
small=("curl -s -H x-api-key:bench $url/v1/shots/shot_01H8N4" "$zorv shot get shot_01H8N4")
labels=("curl -s" "zorv shot get")
measure "$out/a" "$((runs / rounds))" -N --warmup 10 -- "${small[@]}"
# httpie too, where Debian has it: once, as a reference only.
if command -v http >/dev/null ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq httpie >/dev/null 2>&1; then
  hyperfine -N --warmup 2 --runs 10 --export-json "$out/h.json" \
    "http --ignore-stdin -b GET $url/v1/shots/shot_01H8N4 x-api-key:bench" >/dev/null 2>&1
  printf '  %-44s %9.2f ms  %5.2f×\n' httpie "$(jq -n "$(jq '.results[0].median' "$out/h.json")*1000")" \
    "$(jq -n "$(jq '.results[0].median' "$out/h.json")/$(median_of "$out/a" 0)")"
fi
report "$out/a" "${labels[@]}"

echo "100,000 ids to a file"
measure "$out/b" "$(((runs / 5 + 5) / rounds + 1))" --warmup 3 -- \
  "curl -s -H x-api-key:bench -H content-type:application/json -d '{\"kind\":\"shot\"}' $url/v1/selections | jq -r '.data.ids[]' > $out/ids.curl" \
  "$zorv select --kind shot > $out/ids.zorv"
report "$out/b" "curl | jq -r '.data.ids[]'" "zorv select"
rss=$( (/usr/bin/time -f %M "$zorv" select --kind shot >/dev/null) 2>&1 | tail -1)
echo "  zorv select peak RSS: $rss KiB"
