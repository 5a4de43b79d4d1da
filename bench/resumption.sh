#!/usr/bin/env bash
# What TLS session resumption across processes would save on one request: the same small
# HTTPS request from a fresh `openssl s_client` process, with a full handshake and resuming a
# session saved by an earlier process (`-sess_in`), against the bench server with its local CA,
# beside zorv's and curl's one request over HTTPS. Both handshakes are TLS 1.3, where a
# resumed session still takes one round trip: it saves the certificate check and signature,
# not network time. RUNS sets the number of runs, ROUNDS how they are split.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_TOOLS="hyperfine curl jq" . bench/server.sh
runs=${RUNS:-60}
rounds=${ROUNDS:-3}
host=${surl#https://}
request="$out/request"
printf 'GET /connections HTTP/1.0\r\n\r\n' >"$request"
client="openssl s_client -connect $host -CAfile $cacert -verify_return_error -quiet -ign_eof"
# A session ticket arrives after the handshake, so the saving process reads the whole reply.
$client -sess_out "$out/session.pem" <"$request" >/dev/null 2>&1
# The whole session report is read before it is searched: piped into `grep -q`, s_client could
# die of SIGPIPE and, under pipefail, a resumed session read as not resumed.
if ! grep -q '^Reused' <<<"$(openssl s_client -connect "$host" -CAfile "$cacert" \
  -sess_in "$out/session.pem" </dev/null 2>/dev/null)"; then
  echo "  the server did not resume the saved session; nothing to compare" >&2
  exit 1
fi
echo "one request over HTTPS, full vs resumed handshake"
measure "$out/r" "$((runs / rounds))" --warmup 5 -- \
  "$client <$request" "$client -sess_in $out/session.pem <$request" \
  "curl -s --cacert $cacert -H x-api-key:bench $surl/v1/shots/shot_01H8N4" \
  "$zorv shot get shot_01H8N4 --api-url $surl"
line "$out/r" 0 0 "openssl s_client, full handshake" 1
line "$out/r" 1 0 "openssl s_client, resumed (-sess_in)" 1
line "$out/r" 2 2 "curl -s --cacert (for scale)" 1
line "$out/r" 3 2 "zorv shot get (for scale)" 1
