#!/usr/bin/env bash
# What hostile replies and requests cost in memory, against a small hostile server on loopback
# that answers every request with one large reply of short items ({"id":"s"} each):
#   1. zorv-mcp under 16 concurrent tools/call whose replies sit just under its per-call cap:
#      peak RSS (VmHWM) and the resident size once they are answered
#   2. the same with 60 MiB replies, past the cap (each refused unread)
#   3. zorv-mcp under 8 concurrent tools/call whose arguments carry a list as long as a request
#      line may be, then 8 whose list of 1,000,000 items is past it: peak and resident after
#   4. zorv, one process, for the largest reply it reads (just under its 64 MiB cap) and for a
#      60 MiB one: peak RSS (/usr/bin/time -v) against the reply's size
# The targets (docs/PERFORMANCE.md): zorv-mcp's peak under 256 MiB and under 32 MiB resident
# after; zorv's peak at most 8 times its reply's size.
set -euo pipefail
cd "$(dirname "$0")/.."
for p in python3; do
  command -v "$p" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null
done
[ -x /usr/bin/time ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
build=$(realpath "${ZORV_BUILD_DIR:-build}")
cmake --build "$build" --target zorv zorv-mcp -j2 >/dev/null
out=$(mktemp -d "${TMPDIR:-/tmp}/zorv-bench.XXXXXX")
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$out"' EXIT

cat >"$out/server.py" <<'PY'
# Answers every request with a reply of ?size bytes (or the size set by POST /size): one data
# object holding a list of {"id":"s"} items, padded to exactly that many bytes.
import sys, threading
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

replies = {}
lock = threading.Lock()
size = [8 << 20]

def reply_of(n):
    with lock:
        if n not in replies:
            item = b'{"id":"s"},'
            head, tail = b'{"data":{"items":[', b'{"id":"s"}]}}'
            count = (n - len(head) - len(tail)) // len(item)
            body = head + item * count + tail
            replies[n] = body + b' ' * (n - len(body))
        return replies[n]

class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_POST(self):
        n = int(self.headers.get("content-length", 0))
        body = self.rfile.read(n)
        if self.path == "/size":
            size[0] = int(body)
            self.send_response(204); self.send_header("content-length", "0"); self.end_headers()
            return
        self.do_GET()
    def do_GET(self):
        body = reply_of(size[0])
        self.send_response(200)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

class Quiet(ThreadingHTTPServer):
    # A client that stops reading a reply it refused is the point, not an error.
    def handle_error(self, request, client_address): pass

s = Quiet(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
PY

cat >"$out/driver.py" <<'PY'
# Runs zorv-mcp, sends N tool calls at once, reads every answer, then reads its peak and its
# resident size a moment after the last answer. Prints: peak MiB, resident-after MiB, and how
# many answers were errors.
import json, subprocess, sys, time

mcp, n, items = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
p = subprocess.Popen([mcp], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

def status(field):
    for l in open(f"/proc/{p.pid}/status"):
        if l.startswith(field):
            return int(l.split()[1]) / 1024
    return 0.0

init = {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}
p.stdin.write((json.dumps({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": init}) + "\n").encode())
p.stdin.flush()
p.stdout.readline()
args = {"shotId": "shot_01H8N4"}
if items:
    args["extra"] = [1] * items
lines = b"".join((json.dumps({"jsonrpc": "2.0", "id": i + 1, "method": "tools/call",
                              "params": {"name": "shot_get", "arguments": args}},
                             separators=(",", ":")) + "\n").encode()
                 for i in range(n))
p.stdin.write(lines)
p.stdin.flush()
errors = 0
for _ in range(n):
    answer = json.loads(p.stdout.readline())
    if "error" in answer or answer["result"].get("isError"):
        errors += 1
time.sleep(1)
print(f"{status('VmHWM:'):.0f} {status('VmRSS:'):.0f} {errors}")
p.stdin.close()
p.wait()
PY

python3 "$out/server.py" >"$out/port" &
server=$!
for _ in $(seq 100); do [ -s "$out/port" ] && break; sleep 0.05; done
url=http://127.0.0.1:$(cat "$out/port")
export HOME=$out ZORV_CONFIG_DIR=$out/config ZORV_API_URL=$url ZORV_API_KEY=bench
size() { curl -s -X POST --data "$1" "$url/size" >/dev/null; }
mcp_row() {  # LABEL CALLS ITEMS
  read -r peak after errors < <(python3 "$out/driver.py" "$build/zorv-mcp" "$2" "$3")
  printf '| %s | %s MiB | %s MiB | %s of %s |\n' "$1" "$peak" "$after" "$errors" "$2"
}

echo "| zorv-mcp | peak RSS | resident after | answered with an error |"
echo "|---|---|---|---|"
size $(((8 << 20) - 4096))
mcp_row "16 calls, replies just under 8 MiB" 16 0
size $((60 << 20))
mcp_row "16 calls, 60 MiB replies (past the cap)" 16 0
size 2048
mcp_row "8 calls, a list argument of 500,000 items (a line under 1 MiB)" 8 500000
mcp_row "8 calls, a list argument of 1,000,000 items (past the line cap)" 8 1000000

echo
echo "| zorv, one reply | reply | peak RSS | peak / reply |"
echo "|---|---|---|---|"
for mib in 60 63; do
  size $((mib << 20))
  /usr/bin/time -v "$build/zorv" shot get shot_01H8N4 --json >/dev/null 2>"$out/time" || true
  peak=$(awk -F': ' '/Maximum resident set size/ {print int($2 / 1024)}' "$out/time")
  printf '| %s MiB of {"id":"s"} items | %s MiB | %s MiB | %s× |\n' "$mib" "$mib" "$peak" \
    "$(python3 -c "print(round($peak / $mib, 1))")"
done
