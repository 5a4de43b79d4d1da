#!/usr/bin/env bash
# File transfer beside curl, against the same loopback server, over plain HTTP and HTTPS (a
# local CA), both schemes in each round:
#   download: `zorv asset download` of one file vs `curl -o`
#   upload:   `zorv asset upload` (request, stream, finalize with SHA-256) vs `curl -T` and
#             `openssl dgst -sha256` — the digest is the floor an upload that proves its bytes
#             cannot go under
#   for SIZES (default "64M 1G");
#   export:   `zorv asset download` of many files vs one curl process fetching the same links
#             (`curl -K` with every link), for EXPORTS (default "1000x4K 32x8M").
# Each row gives the connections the server saw for one run, and zorv's peak RSS; uploads also
# give the CPU seconds of one run, the client's and the server's, since on a machine with few
# cores the three of them (sending, hashing, the server receiving) share those cores.
# RUNS runs in ROUNDS rounds (default 6 in 3).
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH_TOOLS="hyperfine curl jq openssl" . bench/server.sh
rounds=${ROUNDS:-3}
per=$(((${RUNS:-6} + rounds - 1) / rounds))
ca="--cacert $cacert"

for size in ${SIZES:-64M 1G}; do
  bytes=$(numfmt --from=iec "$size")
  head -c "$bytes" /dev/urandom >"$out/file.bin"
  echo "== $size"
  echo " download"
  measure "$out/d" "$per" -N --warmup 1 --prepare "rm -rf $out/dl" -- \
    "curl -s -o $out/curl.bin $url/file/$bytes" \
    "$zorv asset download --asset-ids asset_$bytes --out $out/dl" \
    "curl -s $ca -o $out/curl.bin $surl/file/$bytes" \
    "$zorv asset download --asset-ids asset_$bytes --out $out/dl --api-url $surl"
  line "$out/d" 0 0 "http:  curl -o" "$(connections_of "$url" curl -s -o "$out/curl.bin" "$url/file/$bytes")"
  line "$out/d" 1 0 "http:  zorv asset download" \
    "$(connections_of "$url" "$zorv" asset download --asset-ids "asset_$bytes" --out "$out/dl")"
  line "$out/d" 2 2 "https: curl --cacert -o" \
    "$(connections_of "$surl" curl -s $ca -o "$out/curl.bin" "$surl/file/$bytes")"
  line "$out/d" 3 2 "https: zorv asset download" \
    "$(connections_of "$surl" "$zorv" asset download --asset-ids "asset_$bytes" --out "$out/dl" --api-url "$surl")"

  echo " upload (ratios to the larger of curl -T and openssl dgst)"
  measure "$out/u" "$per" -N --warmup 1 -- \
    "curl -s -T $out/file.bin $url/upload" \
    "openssl dgst -sha256 $out/file.bin" \
    "$zorv asset upload $out/file.bin" \
    "curl -s $ca -T $out/file.bin $surl/upload" \
    "$zorv asset upload $out/file.bin --api-url $surl"
  dgst=$(median_of "$out/u" 1)
  floor=$(jq -n "[$(median_of "$out/u" 0),$dgst]|max")
  sfloor=$(jq -n "[$(median_of "$out/u" 3),$dgst]|max")
  line "$out/u" 1 "=$dgst" "openssl dgst -sha256" 0
  line "$out/u" 0 "=$floor" "http:  curl -T" "$(connections_of "$url" curl -s -T "$out/file.bin" "$url/upload")"
  line "$out/u" 2 "=$floor" "http:  zorv asset upload" \
    "$(connections_of "$url" "$zorv" asset upload "$out/file.bin")"
  line "$out/u" 3 "=$sfloor" "https: curl --cacert -T" \
    "$(connections_of "$surl" curl -s $ca -T "$out/file.bin" "$surl/upload")"
  line "$out/u" 4 "=$sfloor" "https: zorv asset upload" \
    "$(connections_of "$surl" "$zorv" asset upload "$out/file.bin" --api-url "$surl")"
  echo "  CPU of one upload (client + server): openssl dgst $(cpu_of 0 openssl dgst -sha256 "$out/file.bin")"
  echo "    http:  curl -T $(cpu_of 0 curl -s -T "$out/file.bin" "$url/upload");" \
    "zorv $(cpu_of 0 "$zorv" asset upload "$out/file.bin")"
  echo "    https: curl -T $(cpu_of 1 curl -s $ca -T "$out/file.bin" "$surl/upload");" \
    "zorv $(cpu_of 1 "$zorv" asset upload "$out/file.bin" --api-url "$surl")"
  up=$( (/usr/bin/time -f %M "$zorv" asset upload "$out/file.bin" --api-url "$surl" >/dev/null) 2>&1 | tail -1)
  down=$( (/usr/bin/time -f %M "$zorv" asset download --asset-ids "asset_$bytes" --out "$out/dl" --api-url "$surl" >/dev/null) 2>&1 | tail -1)
  echo "  zorv peak RSS (https): upload $up KiB, download $down KiB"
  rm -rf "$out/file.bin" "$out/curl.bin" "$out/dl"
done

# links BASE SHAPE: a curl config fetching every file the listing names into $out/cdl.
links() {
  curl -s $ca -H x-api-key:bench -H content-type:application/json \
    -d "{\"assetIds\":[\"asset_$2\"]}" "$1/v1/assets/downloads" |
    jq -r --arg dir "$out/cdl" '.assets[] | "url = \"\(.url)\"\noutput = \"\($dir)/\(.filename)\""'
}

for shape in ${EXPORTS:-1000x4K 32x8M}; do
  count=${shape%x*}
  bytes=$(numfmt --from=iec "${shape#*x}")
  id=${count}x$bytes
  links "$url" "$id" >"$out/plain.cfg"
  links "$surl" "$id" >"$out/tls.cfg"
  echo "== export $count × ${shape#*x}"
  measure "$out/e" "$per" -N --warmup 1 --prepare "rm -rf $out/dl $out/cdl" -- \
    "curl -s --create-dirs -K $out/plain.cfg" \
    "$zorv asset download --asset-ids asset_$id --out $out/dl" \
    "curl -s $ca --create-dirs -K $out/tls.cfg" \
    "$zorv asset download --asset-ids asset_$id --out $out/dl --api-url $surl"
  rm -rf "$out/dl" "$out/cdl"
  line "$out/e" 0 0 "http:  one curl, every link" "$(connections_of "$url" curl -s --create-dirs -K "$out/plain.cfg")"
  rm -rf "$out/dl"
  line "$out/e" 1 0 "http:  zorv asset download" \
    "$(connections_of "$url" "$zorv" asset download --asset-ids "asset_$id" --out "$out/dl")"
  rm -rf "$out/dl" "$out/cdl"
  line "$out/e" 2 2 "https: one curl --cacert, every link" \
    "$(connections_of "$surl" curl -s $ca --create-dirs -K "$out/tls.cfg")"
  line "$out/e" 3 2 "https: zorv asset download" \
    "$(connections_of "$surl" "$zorv" asset download --asset-ids "asset_$id" --out "$out/dl" --api-url "$surl")"
  rm -rf "$out/dl" "$out/cdl"
done
