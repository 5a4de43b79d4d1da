#!/usr/bin/env bash
# File transfer beside curl, against the same loopback server, in one hyperfine run each:
#   download: `zorv asset download` vs `curl -o`
#   upload:   `zorv asset upload` (request, stream, finalize with SHA-256) vs `curl -T` and
#             `openssl dgst -sha256` — the digest is the floor an upload that proves its bytes
#             cannot go under
# for SIZES (default "64M 1G"), with zorv's peak RSS for each.
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_TOOLS="hyperfine curl jq openssl" . bench/server.sh
runs=${RUNS:-5}

median() { jq ".results[$2].median" "$1"; }

for size in ${SIZES:-64M 1G}; do
  bytes=$(numfmt --from=iec "$size")
  head -c "$bytes" /dev/urandom >"$out/file.bin"
  echo "== $size"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/d.json" \
    "curl -s -o $out/curl.bin $url/file/$bytes" \
    "$zorv asset download --asset-ids asset_$bytes --out $out/dl" >/dev/null 2>&1
  c=$(median "$out/d.json" 0) z=$(median "$out/d.json" 1)
  printf '  download  curl -o %7.3f s   zorv %7.3f s   zorv throughput = %.2f× curl\n' "$c" "$z" \
    "$(jq -n "$c/$z")"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$out/u.json" \
    "curl -s -T $out/file.bin $url/upload" \
    "openssl dgst -sha256 $out/file.bin" \
    "$zorv asset upload $out/file.bin" >/dev/null 2>&1
  c=$(median "$out/u.json" 0) o=$(median "$out/u.json" 1) z=$(median "$out/u.json" 2)
  floor=$(jq -n "[$c,$o]|max")
  printf '  upload    curl -T %7.3f s   openssl dgst %7.3f s   zorv %7.3f s   = %.2f× the larger\n' \
    "$c" "$o" "$z" "$(jq -n "$z/$floor")"
  up=$( (/usr/bin/time -f %M "$zorv" asset upload "$out/file.bin" >/dev/null) 2>&1 | tail -1)
  down=$( (/usr/bin/time -f %M "$zorv" asset download --asset-ids "asset_$bytes" --out "$out/dl" >/dev/null) 2>&1 | tail -1)
  echo "  zorv peak RSS: upload $up KiB, download $down KiB"
  rm -f "$out/file.bin" "$out/curl.bin" "$out/dl/big.bin"
done
