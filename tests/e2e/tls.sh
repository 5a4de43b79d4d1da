#!/usr/bin/env bash
# zorv over HTTPS against the sandbox: the sandbox's own local CA and the line that makes zorv
# trust it; one kept-alive connection to the service for a watch, an upload and a download;
# and certificates that do not verify (unknown CA, expired, made out to another host) fail
# naming the host, never falling back to an unverified connection. (Connections a server
# closes while idle are tried in src/base/http_test.cc, where the timing can be held exact.)
. "$(dirname "$0")/lib.sh" "$1"

# api_connections: how many connections the sandbox's API port has accepted, this call's own
# included.
api_connections() { sandbox_call GET /sandbox/connections | jq -r .connections; }

# connections_of ARGS...: runs zorv with ARGS (as run_zorv) and sets CONNS to the number of
# connections it opened to the sandbox.
connections_of() {
  local before after
  before=$(api_connections)
  run_zorv "$@"
  after=$(api_connections)
  CONNS=$((after - before - 1))
}

# --- the sandbox's local CA --------------------------------------------------------------
CA_DIR=$SCRATCH/tls
start_sandbox --tls-dir "$CA_DIR" --batch-step-ms 1000
SANDBOX_OUT=$SCRATCH/sandbox.$((${#E2E_PIDS[@]} - 1)).out
expect_contains "https: the API is served over TLS" "$API" "https://127.0.0.1:"
expect_contains "https: the web app too" "$APP" "https://127.0.0.1:"
expect_eq "https: the line to trust it" "$(grep SSL_CERT_FILE "$SANDBOX_OUT")" \
  "export SSL_CERT_FILE=$CA_DIR/ca.pem"
expect_eq "https: the CA's key is kept nowhere" "$(ls "$CA_DIR" | tr '\n' ' ')" \
  "ca.pem cert.pem key.pem "
expect_eq "https: the server key is the owner's alone" "$(stat -c %a "$CA_DIR/key.pem")" 600
check "https: the certificate names 127.0.0.1" \
  openssl verify -CAfile "$CA_DIR/ca.pem" -verify_ip 127.0.0.1 "$CA_DIR/cert.pem"

# Before the CA is trusted, nothing is sent unverified.
ZORV_LOG_LEVEL=debug run_zorv shot get shot_01H8N4
expect_rc "untrusted CA: exit 8" 8
expect_contains "untrusted CA: names the host" "$ERR" "could not reach ZORV at $API"
expect_contains "untrusted CA: the debug log says why" "$ERR" "SSL certificate problem"

export SSL_CERT_FILE=$CA_DIR/ca.pem
run_zorv shot get shot_01H8N4
expect_rc "trusted: exit 0" 0
expect_contains "trusted: the shot" "$OUT" "shot_01H8N4"

# A restart reuses the CA, so the line printed before still holds.
stop_sandbox
start_sandbox --tls-dir "$CA_DIR" --batch-step-ms 1000
run_zorv shot get shot_01H8N4
expect_rc "restart: the same CA still trusted" 0

# --- one connection per origin -----------------------------------------------------------
run_zorv batch create --operation shot.render --selection-id sel_01H8N4 --params '{}' --json
BATCH=$(echo "$OUT" | jq -r '.batch.batchId // empty')
connections_of batch get "$BATCH" --watch
expect_rc "watch: exit 0" 0
expect_contains "watch: ran to the end" "$OUT" "completed"
check "watch: it polled" [ "$(grep -c "GET /v1/batches/$BATCH " "$SANDBOX_LOG")" -ge 2 ]
expect_eq "watch: one connection for every poll" "$CONNS" 1

head -c 3000000 /dev/urandom >"$SCRATCH/take.bin"
connections_of asset upload "$SCRATCH/take.bin" --json
expect_rc "upload: exit 0" 0
ASSET=$(echo "$OUT" | jq -r '.data.assetId // empty')
expect_eq "upload: the bytes arrived whole" \
  "$(sandbox_call GET /sandbox/assets | jq -r --arg id "$ASSET" '.assets[] | select(.assetId == $id) | .sha256')" \
  "$(sha256sum "$SCRATCH/take.bin" | cut -d' ' -f1)"
# The sandbox serves its links on the API's own origin: request, send and finalize share one.
expect_eq "upload: one connection" "$CONNS" 1

connections_of asset download --asset-ids "$ASSET" --out "$SCRATCH/dl"
expect_rc "download: exit 0" 0
check "download: the same bytes" cmp -s "$SCRATCH/take.bin" "$SCRATCH/dl/take.bin"
expect_eq "download: one connection for the listing and the file" "$CONNS" 1

stop_sandbox

# --- certificates that do not verify -----------------------------------------------------
# A test CA of our own (its key kept for signing), with server certificates that are expired
# or made out to another host.
CA=$SCRATCH/test-ca
mkdir -p "$CA"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$CA/ca.key" \
  -out "$CA/ca.pem" -days 2 -subj /CN=zorv-test-ca \
  -addext basicConstraints=critical,CA:TRUE >/dev/null 2>&1
# server_cert NAME DAYS SAN: a key and a certificate signed by the test CA.
server_cert() {
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$CA/$1.key" \
    -out "$CA/$1.csr" -subj "/CN=$1" >/dev/null 2>&1
  openssl x509 -req -in "$CA/$1.csr" -CA "$CA/ca.pem" -CAkey "$CA/ca.key" -days "$2" \
    -out "$CA/$1.pem" -extfile <(printf 'subjectAltName=%s\n' "$3") >/dev/null 2>&1
}
server_cert expired -1 IP:127.0.0.1
server_cert elsewhere 2 DNS:zorv.example
export SSL_CERT_FILE=$CA/ca.pem
for c in "expired|certificate has expired" "elsewhere|does not match|no alternative certificate subject name matches"; do
  name=${c%%|*}
  start_sandbox --tls-cert "$CA/$name.pem" --tls-key "$CA/$name.key" --quiet
  ZORV_LOG_LEVEL=debug run_zorv shot get shot_01H8N4
  expect_rc "$name: exit 8" 8
  expect_contains "$name: names the host" "$ERR" "could not reach ZORV at $API"
  check "$name: the debug log says why" grep -Eq "${c#*|}" "$SCRATCH/run.err"
  expect_eq "$name: nothing on stdout" "$OUT" ""
  stop_sandbox
done

finish
