#!/usr/bin/env bash
# Uploading a file end to end: the three steps against the sandbox, which checks the size and
# the checksum and keeps what arrived (GET /sandbox/assets); refusals before anything is
# sent; a link that refuses, breaks or redirects; a file that changes while it is sent; Ctrl+C.
. "$(dirname "$0")/lib.sh" "$1"

# asset_named NAME: what the sandbox stored for the file uploaded last under NAME.
asset_named() {
  sandbox_call GET /sandbox/assets | jq -c --arg n "$1" '[.assets[] | select(.filename == $n)] | last'
}
asset_count() { sandbox_call GET /sandbox/assets | jq '.assets | length'; }
finalizes() { grep -c "POST /v1/assets/[^ ]*/finalize " "$SANDBOX_LOG"; }

# not_finalized NAME LABEL: the asset exists but never became ready, and no finalize was sent.
not_finalized() {
  local stored
  stored=$(asset_named "$1")
  check "$2: the asset was asked for" [ "$stored" != null ]
  expect_not_contains "$2: not finalized" "$(echo "$stored" | jq -r .state)" ready
  expect_eq "$2: no finalize request" "$(finalizes)" "$finalized_before"
}

files=$SCRATCH/files
mkdir -p "$files"
start_sandbox

# --- the happy path --------------------------------------------------------------------------
head -c 5000 /dev/urandom >"$files/kitchen-ref.png"
run_zorv asset upload "$files/kitchen-ref.png" --kind reference
stored=$(asset_named kitchen-ref.png)
id=$(echo "$stored" | jq -r .assetId)
expect_rc "upload: exit 0" 0
expect_contains "upload: the asset id is printed" "$OUT" "$id"
expect_eq "upload: ready" "$(echo "$stored" | jq -r .state)" ready
expect_eq "upload: every byte arrived" "$(echo "$stored" | jq -r .sizeBytes)" 5000
expect_eq "upload: the stored bytes hash as the file does" "$(echo "$stored" | jq -r .sha256)" \
  "$(sha256sum <"$files/kitchen-ref.png" | cut -d' ' -f1)"
expect_eq "upload: kind passed on" "$(echo "$stored" | jq -r .kind)" reference
expect_eq "upload: one finalize request" "$(finalizes)" 1

run_zorv asset upload "$files/kitchen-ref.png" --json
stored=$(asset_named kitchen-ref.png)
expect_rc "json: exit 0" 0
expect_eq "json: the finalize answer on stdout" "$(echo "$OUT" | jq -r '.data.assetId + " " + .data.state')" \
  "$(echo "$stored" | jq -r .assetId) ready"
expect_eq "json: nothing but the answer" "$(echo "$OUT" | jq -s length)" 1

# The checksum of no bytes is still a checksum the service accepts.
: >"$files/empty.txt"
run_zorv asset upload "$files/empty.txt"
expect_rc "empty file: exit 0" 0
expect_eq "empty file: ready" "$(asset_named empty.txt | jq -r .state)" ready

# --- media types: what the service is told, and the header on the link --------------------
# name | --content-type | type in the request | Content-Type on the link
while IFS='|' read -r name given want_body want_sent; do
  head -c 100 /dev/urandom >"$files/$name"
  flags=()
  [ -n "$given" ] && flags=(--content-type "$given")
  run_zorv asset upload "$files/$name" "${flags[@]}"
  stored=$(asset_named "$name")
  expect_rc "type $name: exit 0" 0
  expect_eq "type $name: request body" "$(echo "$stored" | jq -r .contentType)" "$want_body"
  expect_eq "type $name: link header" "$(echo "$stored" | jq -r .sentContentType)" "$want_sent"
done <<'TABLE'
notes.png|image/webp|image/webp|image/png
script.FDX||application/xml|application/xml
notes.bin||application/octet-stream|application/octet-stream
still.JPG||image/jpeg|image/jpeg
TABLE

# --- refused before anything is sent -------------------------------------------------------
mkdir -p "$files/outfits"
before=$(asset_count)
run_zorv asset upload "$files/outfits" --kind outfit
expect_rc "folder: exit 2" 2
expect_contains "folder: message" "$ERR" "$files/outfits is a folder, not a file."
expect_contains "folder: the shell loop" "$ERR" "for f in ./outfits/*.png; do zorv asset upload"
expect_eq "folder: nothing asked for" "$(asset_count)" "$before"

run_zorv asset upload "$files/no-such.png"
expect_rc "missing: exit 2" 2
expect_contains "missing: message" "$ERR" "Couldn't find $files/no-such.png."
expect_eq "missing: nothing asked for" "$(asset_count)" "$before"

# A pipe has no size, and opening one would wait for a writer: refused, and at once.
mkfifo "$files/pipe.png"
start_zorv asset upload "$files/pipe.png"
wait_zorv 10
expect_rc "pipe: exit 2" 2
expect_contains "pipe: message" "$ERR" "$files/pipe.png isn't a regular file."
expect_eq "pipe: nothing asked for" "$(asset_count)" "$before"

# --- the link refuses --------------------------------------------------------------------------
finalized_before=$(finalizes)
head -c 3000 /dev/urandom >"$files/refused.png"
knobs '{"uploadStatus":403}'
run_zorv asset upload "$files/refused.png"
knobs '{"uploadStatus":0}'
expect_rc "403: exit 10" 10
expect_contains "403: message" "$ERR" \
  "the file didn't upload (403). The link ZORV gave us may have expired — try again"
not_finalized refused.png 403

# --- the file changes while it is sent -------------------------------------------------------
# A slow link (4 KiB per 3 ms) keeps the transfer going long enough to change the file under it.
knobs '{"linkDelayMs":3}'

# Shrinks: 64 MiB of holes cut to 1 MiB once sending has begun.
truncate -s 64M "$files/shrinks.bin"
finalized_before=$(finalizes)
start_zorv asset upload "$files/shrinks.bin"
wait_for "$BG_ERR" '^  sending shrinks.bin' || fail "shrinks: sending never began"
truncate -s 1M "$files/shrinks.bin"
wait_zorv 30
expect_rc "shrinks: exit 10" 10
expect_contains "shrinks: refused as changed" "$ERR" \
  "$files/shrinks.bin changed while it was being sent"
not_finalized shrinks.bin shrinks

# Grows: every announced byte goes out, but the file is longer by the end.
head -c 2000000 /dev/urandom >"$files/grows.bin"
finalized_before=$(finalizes)
start_zorv asset upload "$files/grows.bin"
wait_for "$BG_ERR" '^  sending grows.bin' || fail "grows: sending never began"
head -c 1000 /dev/urandom >>"$files/grows.bin"
wait_zorv 30
expect_rc "grows: exit 10" 10
expect_contains "grows: refused as changed" "$ERR" "$files/grows.bin changed while it was being sent"
not_finalized grows.bin grows

# --- Ctrl+C while sending ----------------------------------------------------------------------
truncate -s 16M "$files/interrupted.bin"
finalized_before=$(finalizes)
start_zorv asset upload "$files/interrupted.bin"
wait_for "$BG_ERR" '^  sending interrupted.bin' || fail "ctrl-c: sending never began"
sleep 0.2
interrupt_zorv
expect_rc "ctrl-c: exit 130" 130
expect_contains "ctrl-c: stopped" "$ERR" "✗ Stopped."
not_finalized interrupted.bin ctrl-c

# --- the link breaks mid-stream --------------------------------------------------------------
# The service vanishing mid-transfer: the sandbox is killed outright, so the link hangs up.
truncate -s 16M "$files/broken.bin"
start_zorv asset upload "$files/broken.bin"
wait_for "$BG_ERR" '^  sending broken.bin' || fail "broken: sending never began"
kill -KILL "$SANDBOX_PID"
wait "$SANDBOX_PID" 2>/dev/null
wait_zorv 30
expect_rc "broken: exit 8" 8
expect_contains "broken: message" "$ERR" "could not reach ZORV: the file didn't finish sending"

# --- a link that redirects -------------------------------------------------------------------
# Storage that answers 307 or 308 gets the file again, whole, with the same method, wherever it
# points: this origin or another one (localhost for 127.0.0.1), never with the key. The
# checksum finalized is that of the bytes that arrived. The fault server plays all three steps
# and picks the redirect by the file's name.
start_fault_server upload-redirect
# link_puts: the PUT requests the links got, one JSON line each.
link_puts() { jq -c 'select(.method == "PUT")' "$FAULT_LOG"; }
finalized_checksum() {
  jq -r 'select(.target | endswith("/finalize")) | .body | fromjson | .checksum' "$FAULT_LOG"
}
# name | the host the file lands on
while IFS='|' read -r name lands_on; do
  : >"$FAULT_LOG"
  seq 1 60000 >"$files/$name.txt"
  run_zorv asset upload "$files/$name.txt" --json
  expect_rc "$name: exit 0" 0
  expect_eq "$name: finalized" "$(echo "$OUT" | jq -r .data.state)" ready
  puts=$(link_puts)
  expect_eq "$name: the link, then where it points" \
    "$(echo "$puts" | jq -r '.target | sub("\\?.*"; "")' | tr '\n' ' ')" \
    "/link/$name.txt /landed/$name.txt "
  landed=$(echo "$puts" | tail -n 1)
  expect_eq "$name: lands on $lands_on" "$(echo "$landed" | jq -r '.headers.host | sub(":.*"; "")')" \
    "$lands_on"
  expect_eq "$name: every byte again" "$(echo "$landed" | jq -c .body | sha256sum)" \
    "$(jq -Rs . <"$files/$name.txt" | sha256sum)"
  expect_eq "$name: the size announced again" "$(echo "$landed" | jq -r '.headers["content-length"]')" \
    "$(stat -c %s "$files/$name.txt")"
  expect_eq "$name: no key or token on a link" \
    "$(echo "$puts" | jq -c '.headers | has("x-api-key") or has("authorization")' | sort -u)" false
  expect_eq "$name: the checksum of the file is finalized" "$(finalized_checksum)" \
    "$(sha256sum <"$files/$name.txt" | cut -d' ' -f1)"
done <<'TABLE'
same-307|127.0.0.1
same-308|127.0.0.1
away-307|localhost
away-308|localhost
TABLE

# A link that redirects to itself ends at the redirect limit, unfinalized, its signature unshown.
: >"$FAULT_LOG"
seq 1 1000 >"$files/loop.txt"
run_zorv asset upload "$files/loop.txt"
expect_rc "redirect loop: exit 10" 10
expect_contains "redirect loop: message" "$ERR" \
  "✗ the file didn't upload: PUT \"$FAULT_URL/link/loop.txt\": stopped after 10 redirects. Nothing was finalized."
expect_not_contains "redirect loop: the link's signature is not shown" "$ERR" zsig_SECRET
expect_eq "redirect loop: the whole file went out each time" "$(link_puts | jq -c .body | sort -u)" \
  "$(jq -Rs . <"$files/loop.txt")"
expect_eq "redirect loop: not finalized" "$(finalized_checksum)" ""
stop_fault_server

# An https link that redirects to plain http off this machine: the redirect is refused, so
# nothing goes out unencrypted, and nothing is finalized. The link is openssl's test server
# with a certificate of the test's own; it answers the upload with the redirect once it has
# read the request.
TLS=$SCRATCH/link-tls
mkdir -p "$TLS"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$TLS/key.pem" \
  -out "$TLS/cert.pem" -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  >/dev/null 2>&1
mkfifo "$TLS/in"
openssl s_server -accept 127.0.0.1:0 -cert "$TLS/cert.pem" -key "$TLS/key.pem" -naccept 1 \
  <"$TLS/in" >"$TLS/out" 2>"$TLS/err" &
track_pid $!
exec 8>"$TLS/in"
wait_for "$TLS/out" '^ACCEPT ' || fail "https link: openssl s_server did not start"
export ZORV_FAULT_UPLOAD_LINK=https://127.0.0.1:$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' "$TLS/out")/link?sig=zsig_SECRET
start_fault_server upload-redirect
unset ZORV_FAULT_UPLOAD_LINK
seq 1 1000 >"$files/insecure.txt"
SSL_CERT_FILE=$TLS/cert.pem start_zorv asset upload "$files/insecure.txt"
wait_for "$TLS/out" '^PUT /link' || fail "https link: the upload never arrived"
printf 'HTTP/1.1 307 Temporary Redirect\r\nLocation: http://zorv.invalid/landed\r\nContent-Length: 0\r\n\r\n' >&8
wait_zorv 20
exec 8>&-
expect_rc "https to http: exit 10" 10
expect_contains "https to http: says why" "$ERR" \
  "refusing to follow a redirect from https to plain http (\"http://zorv.invalid/landed\"): the request would travel unencrypted. Nothing was finalized."
expect_not_contains "https to http: the link's signature is not shown" "$ERR" zsig_SECRET
expect_eq "https to http: not finalized" "$(finalized_checksum)" ""
stop_fault_server

finish
