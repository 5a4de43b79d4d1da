#!/usr/bin/env bash
# zorv-mcp beside zorv against the same loopback server, side by side in one run:
#   1. after warm-up, one tools/call of shot_get in a running server vs a `zorv shot get` process
#   2. tools/list of every tool vs a `zorv routes` process
#   3. 2,000 calls in one session: peak RSS, and the resident size at call 500 and at 2,000
#   4. cold start to the first answered call (start, initialize, shot_get) vs one `zorv shot get`
#   5. what the tool list costs a model: characters of compact JSON by default, with every
#      toolset, and in discover mode
#   6. what a one-field change costs a model: the characters of its text, against zorv-sandbox
#      (the bench server changes nothing)
#   7. what a director's whole task costs a model (scenes, night shots, a posture, price, plan and
#      render, wait, export, undo), read from text only: the characters of each answer, in the
#      default mode and in discover mode (searches and the tool list included), beside the
#      characters of output the same task prints through `zorv … --json`, as an agent with a
#      shell tool would run it. The task is tests/mcp/agent.test.mjs, run against zorv-sandbox
#      with the protocol's own client (installed as the tests install it).
# The process figures come from hyperfine; the in-session ones from a small driver that speaks
# the protocol's lines itself, so no client library's cost is counted. RUNS sets the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_TOOLS="hyperfine jq python3" . bench/server.sh
cmake --build "$build" --target zorv-mcp -j"$(nproc)" >/dev/null
runs=${RUNS:-200}
mcp=$build/zorv-mcp
export ZORV_CONFIG_DIR=$out/config

ms() { jq -n "$1*1000"; }
hyper_median() {  # COMMAND: the median of RUNS runs after warm-up, in seconds
  hyperfine -N --warmup 10 --runs "$runs" --export-json "$out/h.json" "$1" >/dev/null 2>&1
  jq '.results[0].median' "$out/h.json"
}

cat >"$out/driver.py" <<'PY'
import json, os, re, statistics, subprocess, sys, time

mcp, mode, n = sys.argv[1], sys.argv[2], int(sys.argv[3])

def start(args=()):
    return subprocess.Popen([mcp, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

def ask(p, i, method, params):
    p.stdin.write((json.dumps({"jsonrpc": "2.0", "id": i, "method": method, "params": params}) + "\n").encode())
    p.stdin.flush()
    line = p.stdout.readline()
    # Keys come sorted, so the id leads; the rest is not read (that would time the driver).
    assert line.startswith(b'{"id":%d,' % i) and b'"error"' not in line[:40], line[:200]
    return line

def rss(p, field):
    for l in open(f"/proc/{p.pid}/status"):
        if l.startswith(field):
            return int(l.split()[1]) / 1024
    return 0.0

init = {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}
call = {"name": "shot_get", "arguments": {"shotId": "shot_01H8N4"}}

if mode == "call":
    p = start()
    ask(p, 0, "initialize", init)
    for i in range(50):
        ask(p, i + 1, "tools/call", call)  # warm-up
    times = []
    for i in range(n):
        t = time.perf_counter(); ask(p, 1000 + i, "tools/call", call); times.append(time.perf_counter() - t)
    print(statistics.median(times))
elif mode == "list":
    p = start(["--toolsets", "all", "--allow-credits"])
    ask(p, 0, "initialize", init)
    for i in range(10):
        ask(p, i + 1, "tools/list", {})
    times = []
    for i in range(n):
        t = time.perf_counter()
        cursor, page = None, 0
        while True:
            line = ask(p, 1000 + i * 10 + page, "tools/list", {"cursor": cursor} if cursor else {})
            # Only the cursor is needed; reading the whole list would time the driver.
            found = re.search(rb'"nextCursor":"([^"]*)"', line)
            cursor = found.group(1).decode() if found else None
            page += 1
            if not cursor:
                break
        times.append(time.perf_counter() - t)
    print(statistics.median(times))
elif mode == "rss":
    p = start()
    ask(p, 0, "initialize", init)
    at500 = 0.0
    for i in range(1, n + 1):
        ask(p, i, "tools/call", call)
        if i == 500:
            at500 = rss(p, "VmRSS:")
    print(rss(p, "VmHWM:"), at500, rss(p, "VmRSS:"))
elif mode == "sizes":
    # The tools of every page as one compact JSON array, as a client hands them to a model.
    for label, args in (("default", []),
                        ("all", ["--toolsets", "all", "--allow-credits", "--upload-root", "/tmp"]),
                        ("discover", ["--discover", "--toolsets", "all", "--allow-credits"])):
        p = start(args)
        ask(p, 0, "initialize", init)
        tools, cursor, i = [], None, 1
        while True:
            r = json.loads(ask(p, i, "tools/list", {"cursor": cursor} if cursor else {}))["result"]
            tools += r["tools"]; cursor = r.get("nextCursor"); i += 1
            if not cursor:
                break
        p.stdin.close(); p.wait()
        print(label, len(tools), len(json.dumps(tools, separators=(",", ":"), ensure_ascii=False)))
elif mode == "change":
    p = start(["--toolsets", "change"])
    ask(p, 0, "initialize", init)
    posture = {"name": "shot_set_posture",
               "arguments": {"shotId": "shot_01H8N4", "characterId": "char_jane", "posture": "seated"}}
    r = json.loads(ask(p, 1, "tools/call", posture))["result"]
    p.stdin.close(); p.wait()
    assert not r["isError"], r
    print(len("".join(b["text"] for b in r["content"] if b["type"] == "text")))
elif mode == "cold":
    times = []
    for i in range(n):
        t = time.perf_counter()
        p = start()
        ask(p, 0, "initialize", init)
        ask(p, 1, "tools/call", call)
        times.append(time.perf_counter() - t)
        p.stdin.close(); p.wait()
    print(statistics.median(times))
PY

# The two sides of each pair alternate in rounds, so a drift of the machine's speed hits both.
rounds=${ROUNDS:-3}
median() { python3 -c 'import statistics,sys; print(statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }
pair() {  # LABEL MCP_MODE PROCESS_COMMAND
  local a=() b=()
  for _ in $(seq "$rounds"); do
    a+=("$(python3 "$out/driver.py" "$mcp" "$2" "$runs")")
    b+=("$(hyper_median "$3")")
  done
  local m p
  m=$(median "${a[@]}")
  p=$(median "${b[@]}")
  printf '  %-34s %9.3f ms   %-22s %9.3f ms   %5.3f×\n' "$1" "$(ms "$m")" "${3##*/}" "$(ms "$p")" \
    "$(jq -n "$m/$p")"
}

echo "zorv-mcp beside zorv (median of $rounds rounds; ratio = zorv-mcp / zorv)"
pair "tools/call shot_get (warm)" call "$zorv shot get shot_01H8N4"
pair "tools/list, every tool" list "$zorv routes"
runs_cold=$((runs / 10))
a=() b=()
for _ in $(seq "$rounds"); do
  a+=("$(python3 "$out/driver.py" "$mcp" cold "$runs_cold")")
  b+=("$(hyper_median "$zorv shot get shot_01H8N4")")
done
m=$(median "${a[@]}")
p=$(median "${b[@]}")
printf '  %-34s %9.3f ms   %-22s %9.3f ms   %5.3f×\n' "cold start to first answer" "$(ms "$m")" \
  "zorv shot get" "$(ms "$p")" "$(jq -n "$m/$p")"
read -r hwm at500 at2000 <<<"$(python3 "$out/driver.py" "$mcp" rss 2000)"
printf '  2,000 calls: peak RSS %.1f MiB; resident %.1f MiB at call 500, %.1f MiB at 2,000\n' \
  "$hwm" "$at500" "$at2000"
echo "tools/list, characters of compact JSON (targets: default ≤ 20,000, all ≤ 150,000, discover ≤ 6,000)"
python3 "$out/driver.py" "$mcp" sizes 0 | while read -r label tools chars; do
  printf '  %-10s %4d tools  %8d characters  ≈ %6d tokens\n' "$label" "$tools" "$chars" "$((chars / 4))"
done
cmake --build "$build" --target zorv-sandbox -j"$(nproc)" >/dev/null
"$build/zorv-sandbox" --api-port 0 --app-port 0 --quiet >"$out/sandbox.out" &
servers+=($!)
for _ in $(seq 100); do grep -q '^api-key ' "$out/sandbox.out" && break; sleep 0.05; done
chars=$(ZORV_API_URL=$(awk '/^api /{print $2}' "$out/sandbox.out") \
  ZORV_APP_URL=$(awk '/^app /{print $2}' "$out/sandbox.out") \
  ZORV_API_KEY=$(awk '/^api-key /{print $2}' "$out/sandbox.out") \
  python3 "$out/driver.py" "$mcp" change 0)
printf 'one-field change (shot_set_posture), characters of its text (target ≤ 400)\n  %d characters  ≈ %d tokens%s\n' \
  "$chars" "$((chars / 4))" "$( ((chars <= 400)) || echo '  OVER THE TARGET')"

# 7. The director's task: the scripted agent of the tests reports each step's characters.
cmake --build "$build" --target zorv-mcp zorv zorv-sandbox -j"$(nproc)" >/dev/null
[ -d tests/mcp/node_modules/@modelcontextprotocol/sdk ] || tests/mcp/run.sh "$build" install >/dev/null
# A transcript that no longer matches fails the test after the figures are written; the figures
# still stand, so only a missing report is an error here.
ZORV_MCP_AGENT_REPORT=$out/agent.json tests/mcp/run.sh "$build" agent.test.mjs >"$out/agent.log" 2>&1 || true
if [ ! -s "$out/agent.json" ]; then
  echo "the director's task did not run to its end: see tests/mcp/run.sh $build agent.test.mjs" >&2
  tail -20 "$out/agent.log" >&2
  exit 1
fi
python3 - "$out/agent.json" <<'PY'
import json, sys

r = json.load(open(sys.argv[1]))
shell = r["shell"]["steps"]
shell_total = sum(s["chars"] for s in shell)
print("the director's task, characters a model reads (targets: default ≤ 3,000 answers and "
      "≤ 0.3× the shell route; discover ≤ 9,000 with searches and the tool list)")
for mode in ("default", "discover"):
    run = r[mode]
    total = sum(s["chars"] for s in run["steps"])
    searches = sum(s["chars"] for s in run["steps"] if s["name"] == "search_tools")
    print(f"  {mode} mode, zorv-mcp {run['flags']}")
    for i, s in enumerate(run["steps"], 1):
        print(f"    {i:2d}. {s['step']:<34} {s['name']:<22}{s['chars']:7d}")
    print(f"    {'answers in all':<61}{total:7d}  ≈ {total // 4} tokens"
          + (f"  (searches {searches})" if searches else ""))
    print(f"    {'the tool list, these flags':<61}{run['listing']:7d}")
    print(f"    {'answers and the tool list':<61}{total + run['listing']:7d}")
    print(f"    ratio to the shell route's output, answers only: {total / shell_total:.3f}×")
    for gap in run.get("gaps", []):
        print(f"    gap: {gap}")
print("  the same task through zorv … --json (stdout and stderr)")
for i, s in enumerate(shell, 1):
    print(f"    {i:2d}. {s['step']:<34} {s['command']:<22}{s['chars']:7d}")
print(f"    {'output in all':<61}{shell_total:7d}  ≈ {shell_total // 4} tokens")
PY
