# Sourced by the benchmark scripts: installs the Debian packages named in BENCH_TOOLS (plus
# `time`), builds zorv and the bench server, starts the server on a free loopback port, and
# sets build, out (a scratch folder), url and zorv; the server and the folder go on exit.
for p in $BENCH_TOOLS; do
  command -v "$p" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null
done
[ -x /usr/bin/time ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
build=$(realpath "${ZORV_BUILD_DIR:-build}")
cmake --build "$build" --target zorv zorv-bench-server -j"$(nproc)" >/dev/null
out=$(mktemp -d "${TMPDIR:-/tmp}/zorv-bench.XXXXXX")
"$build/zorv-bench-server" bench >"$out/port" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$out"' EXIT
for _ in $(seq 100); do [ -s "$out/port" ] && break; sleep 0.05; done
url=http://127.0.0.1:$(awk '{print $2}' "$out/port")
export HOME=$out ZORV_API_URL=$url ZORV_API_KEY=bench
zorv=$build/zorv
