#!/usr/bin/env bash
# A flood of tool calls at zorv-mcp while the service is slow: N calls (default 200) sent at
# once to one session against zorv-sandbox answering each API call after LATENCY_MS (default
# 2000). Prints how many were answered, how many refused for want of room, the most threads
# the server ran, its peak resident size, and how long a search_tools sent last took to come
# back. The figures kept in docs/RELIABILITY.md come from here.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${ZORV_BUILD_DIR:-build}")
cmake --build "$build" --target zorv-mcp zorv-sandbox -j"$(nproc)" >/dev/null
out=$(mktemp -d "${TMPDIR:-/tmp}/zorv-flood.XXXXXX")
sandbox_pid=
trap '[ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null; rm -rf "$out"' EXIT

"$build/zorv-sandbox" --api-port 0 --app-port 0 --quiet >"$out/sandbox.out" &
sandbox_pid=$!
for _ in $(seq 200); do grep -q '^api-key ' "$out/sandbox.out" 2>/dev/null && break; sleep 0.05; done
api=$(awk '/^api /{print $2}' "$out/sandbox.out")
key=$(awk '/^api-key /{print $2}' "$out/sandbox.out")
curl -s -X POST -H "x-api-key: $key" -d "{\"latencyMs\":${LATENCY_MS:-2000}}" "$api/sandbox/knobs" >/dev/null

ZORV_API_URL=$api ZORV_API_KEY=$key ZORV_CONFIG_DIR=$out python3 - "$build/zorv-mcp" "${N:-200}" <<'PY'
import json, os, subprocess, sys, threading, time
mcp, n = sys.argv[1], int(sys.argv[2])
p = subprocess.Popen([mcp], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
def status(field):
    for l in open(f"/proc/{p.pid}/status"):
        if l.startswith(field):
            return int(l.split()[1])
    return 0
lines = [json.dumps({"jsonrpc": "2.0", "id": i, "method": "tools/call",
                     "params": {"name": "select", "arguments": {"shotRange": str(i % 50 + 1)}}})
         for i in range(1, n + 1)]
lines.append(json.dumps({"jsonrpc": "2.0", "id": "search", "method": "tools/call",
                         "params": {"name": "search_tools", "arguments": {"query": "posture"}}}))
threads = [0]
done = threading.Event()
def watch():
    while not done.is_set():
        try:
            threads[0] = max(threads[0], status("Threads:"))
        except OSError:
            return
        time.sleep(0.02)
threading.Thread(target=watch, daemon=True).start()
start = time.perf_counter()
p.stdin.write(("\n".join(lines) + "\n").encode()); p.stdin.flush()
ok = refused = 0
search_at = None
for _ in range(n + 1):
    m = json.loads(p.stdout.readline())
    if m["id"] == "search":
        search_at = time.perf_counter() - start
    elif "error" in m:
        refused += 1
    else:
        ok += 1
total = time.perf_counter() - start
hwm = status("VmHWM:") / 1024
done.set()
p.stdin.close(); p.wait()
print(f"{n} calls at once: {ok} answered, {refused} refused for want of room; "
      f"at most {threads[0]} threads; peak RSS {hwm:.1f} MiB; "
      f"search_tools back after {search_at*1000:.0f} ms; all answered after {total:.1f} s")
PY
