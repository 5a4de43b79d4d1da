#!/usr/bin/env bash
# Start-up cost of zorv beside curl, measured in one hyperfine run: `zorv version`,
# `zorv --help`, `zorv shot --help`, `zorv routes` and a usage error against `curl --version`.
# Prints each median, its ratio to curl's, and the peak RSS of each command.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v curl >/dev/null || need+=(curl)
command -v jq >/dev/null || need+=(jq)
[ -x /usr/bin/time ] || need+=(time)
if ((${#need[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
zorv=$(realpath "${ZORV_BUILD_DIR:-build}")/zorv
[ -x "$zorv" ] || scripts/setup >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export HOME=$out  # no stored sign-in, no user settings

cmds=("curl --version" "$zorv version" "$zorv --help" "$zorv shot --help" "$zorv routes"
  "$zorv shot get 12")
hyperfine -N --warmup 30 --runs "${RUNS:-300}" -i --export-json "$out/h.json" \
  --output=pipe "${cmds[@]}" >/dev/null 2>&1

base=$(jq '.results[0].median' "$out/h.json")
printf '%-28s %10s %8s %10s\n' command "median ms" "× curl" "peak KiB"
for i in "${!cmds[@]}"; do
  med=$(jq ".results[$i].median" "$out/h.json")
  # shellcheck disable=SC2086
  rss=$( (/usr/bin/time -f %M ${cmds[$i]} 2>&1 >/dev/null || true) | tail -1)
  name=${cmds[$i]/$zorv/zorv}
  printf '%-28s %10.3f %8.2f %10s\n' "$name" "$(jq -n "$med*1000")" "$(jq -n "$med/$base")" "$rss"
done
