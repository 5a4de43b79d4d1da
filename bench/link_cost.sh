#!/usr/bin/env bash
# What one more shared library costs every start: relinks zorv and zorv-mcp from the Release
# build's objects with LIB (default cpp-httplib, the HTTP server library the sandbox uses)
# forced into their needed libraries, and measures both builds side by side in interleaved
# rounds: `zorv --version`, `zorv-mcp version`, and one `zorv shot get` against the loopback
# bench server. Prints each median, the difference and the ratio, the peak RSS of
# `zorv --version`, and the load average, since the machine may be shared. RUNS sets the
# runs, ROUNDS how they are split.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_TOOLS="hyperfine jq" . bench/server.sh
cmake --build "$build" --target zorv-mcp -j"$(nproc)" >/dev/null
lib=${LIB:-cpp-httplib}
runs=${RUNS:-300}
rounds=${ROUNDS:-5}
export ZORV_CONFIG_DIR=$out/config

# relink TARGET: TARGET's own link line, writing $out/TARGET+lib, with the library needed
# whether or not anything refers to it yet.
relink() {
  local cmd
  cmd=$(sed "s| -o $1 | -o $out/$1+lib |" "$build/CMakeFiles/$1.dir/link.txt")
  (cd "$build" && eval "$cmd -Wl,--no-as-needed -l$lib")
}
relink zorv
relink zorv-mcp

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "libraries loaded: as built $(ldd "$zorv" | wc -l), with $lib $(ldd "$out/zorv+lib" | wc -l)"
shot="shot get shot_01H8N4"
cmds=("$zorv --version" "$out/zorv+lib --version"
  "$build/zorv-mcp version" "$out/zorv-mcp+lib version"
  "$zorv $shot" "$out/zorv+lib $shot")
measure "$out/l" "$((runs / rounds))" -N --warmup 20 -- "${cmds[@]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%-28s %10s %10s %10s %8s\n' command "as built" "+ $lib" difference ratio
for i in 0 2 4; do
  a=$(median_of "$out/l" "$i")
  b=$(median_of "$out/l" "$((i + 1))")
  name=${cmds[$i]/$zorv/zorv}
  name=${name/$build\//}
  printf '%-28s %7.2f ms %7.2f ms %+7.2f ms %7.2f×\n' "$name" "$(jq -n "$a*1000")" \
    "$(jq -n "$b*1000")" "$(jq -n "($b-$a)*1000")" "$(jq -n "$b/$a")"
done
rss() { (/usr/bin/time -f %M "$@" 2>&1 >/dev/null || true) | tail -1; }
echo "zorv --version peak RSS: as built $(rss "$zorv" --version) KiB, with $lib $(rss "$out/zorv+lib" --version) KiB"
