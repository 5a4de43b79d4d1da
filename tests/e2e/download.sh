#!/usr/bin/env bash
# Downloading files end to end: exports and asset downloads into --out, the empty answer,
# links that refuse or break, Ctrl+C, a full disk, and file names that try to leave the
# folder. After every failure the folder holds only complete files and no ".zorv-" leftovers.
. "$(dirname "$0")/lib.sh" "$1"

dl=$SCRATCH/dl
files=$SCRATCH/files
mkdir -p "$dl" "$files"

# only_files LABEL DIR [NAME...]: DIR holds exactly these files, and no temporary one.
only_files() {
  local label=$1 dir=$2
  shift 2
  local got want
  got=$(cd "$dir" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ')
  expect_eq "$label: no partial or temporary file" "$got" "$want"
}

# upload NAME BYTES: a file of random bytes, uploaded; sets ID.
upload() {
  head -c "$2" /dev/urandom >"$files/$1"
  run_zorv asset upload "$files/$1" --json
  ID=$(echo "$OUT" | jq -r '.data.assetId // empty')
  [ -n "$ID" ] || { fail "upload $1"; exit 1; }
}

# hostile_asset NAME: an asset stored under a file name zorv would never send, made with the
# service's own calls; sets ID.
hostile_asset() {
  local body link
  body=$(curl -sS -H "x-api-key: $KEY" -H 'Content-Type: application/json' "$API/v1/assets/uploads" \
    --data "$(jq -cn --arg n "$1" '{filename: $n, sizeBytes: 6, kind: "still"}')")
  ID=$(echo "$body" | jq -r '.data.assetId // empty')
  link=$(echo "$body" | jq -r '.data.uploadUrl // empty')
  if [ -z "$ID" ] ||
    ! printf 'hello\n' | curl -sSf -X PUT --data-binary @- "$link" >/dev/null ||
    ! curl -sSf -H "x-api-key: $KEY" -H 'Content-Type: application/json' --data '{}' \
      "$API/v1/assets/$ID/finalize" >/dev/null; then
    fail "hostile asset $1" "$body"
    exit 1
  fi
}

start_sandbox --quiet

upload one.png 300000
one=$ID
upload two.bin 5000
two=$ID

# --- files arrive whole --------------------------------------------------------------------
run_zorv asset download --asset-ids "$one,$two" --out "$dl/assets"
expect_rc "assets: exit 0" 0
check "assets: one.png is whole" cmp -s "$files/one.png" "$dl/assets/one.png"
check "assets: two.bin is whole" cmp -s "$files/two.bin" "$dl/assets/two.bin"
expect_contains "assets: summary on stderr" "$ERR" "  2 file(s) → $dl/assets"
only_files "assets" "$dl/assets" one.png two.bin

run_zorv export prompts --selection-id sel_01H8N4 --kind video --out "$dl/prompts/nested"
expect_rc "export: exit 0" 0
expect_contains "export: summary on stderr" "$ERR" "  12 file(s) → $dl/prompts/nested"
expect_eq "export: twelve files, parents made" "$(find "$dl/prompts/nested" -name '*.video.txt' -printf x | wc -c)" 12
expect_not_contains "export: summary not on stdout" "$OUT" "file(s) →"

run_zorv export prompts --selection-id sel_01H8N4 --kind video --out "$dl/prompts-json" --json
expect_rc "export json: exit 0" 0
expect_eq "export json: the answer on stdout" "$(echo "$OUT" | jq '.assets | length')" 12
expect_contains "export json: summary still on stderr" "$ERR" "  12 file(s) → $dl/prompts-json"

# --- nothing to download -----------------------------------------------------------------------
# The second project has no shots, so its storyboards are no files at all.
run_zorv export storyboards --project-id proj_01H8N5 --out "$dl/none"
expect_rc "nothing: exit 0" 0
expect_contains "nothing: message" "$ERR" "  Nothing to download — ZORV has no files for that yet."
check "nothing: no folder made" [ ! -e "$dl/none" ]

# --- a link that refuses, after one that worked ----------------------------------------------
# The first file crawls (64 KiB per 100 ms); by the time it is written the links answer 410.
knobs '{"linkDelayMs":100}'
start_zorv asset download --asset-ids "$one,$two" --out "$dl/gone"
wait_for "$BG_ERR" '^  downloading 1 / 2' || fail "410: the first download never began"
knobs '{"downloadStatus":410}'
wait_zorv 30
knobs '{"downloadStatus":0,"linkDelayMs":0}'
expect_rc "410: exit 10" 10
expect_contains "410: message" "$ERR" \
  "two.bin didn't download (410). The link may have expired — run the command again"
check "410: the earlier file stays, whole" cmp -s "$files/one.png" "$dl/gone/one.png"
only_files "410" "$dl/gone" one.png

# --- a body that breaks off ----------------------------------------------------------------------
knobs '{"breakDownloadAfter":1000}'
run_zorv asset download --asset-ids "$two" --out "$dl/broken"
knobs '{"breakDownloadAfter":-1}'
expect_rc "broken: exit 10" 10
expect_contains "broken: message" "$ERR" "two.bin didn't finish downloading"
only_files "broken" "$dl/broken"

# A file already there is not touched by a failed download.
mkdir -p "$dl/kept"
printf 'mine\n' >"$dl/kept/two.bin"
knobs '{"breakDownloadAfter":1000}'
run_zorv asset download --asset-ids "$two" --out "$dl/kept"
knobs '{"breakDownloadAfter":-1}'
expect_rc "kept: exit 10" 10
expect_eq "kept: the old file is unchanged" "$(cat "$dl/kept/two.bin")" mine
only_files "kept" "$dl/kept" two.bin

# --- Ctrl+C during a large download --------------------------------------------------------------
big_name=$(sandbox_call GET /sandbox/assets | jq -r '.assets[] | select(.assetId == "asset_big") | .filename')
knobs '{"largeFileBytes":67108864,"linkDelayMs":5}'
start_zorv asset download --asset-ids asset_big --out "$dl/stopped"
wait_for "$BG_ERR" '^  downloading 1 / 1' || fail "ctrl-c: the download never began"
sleep 0.3
interrupt_zorv
knobs '{"linkDelayMs":0}'
expect_rc "ctrl-c: exit 130" 130
expect_contains "ctrl-c: stopped" "$ERR" "✗ Stopped."
only_files "ctrl-c" "$dl/stopped"

# --- a full disk -------------------------------------------------------------------------------
small=$SCRATCH/small-disk
mkdir -p "$small"
if mount -t tmpfs -o size=1m tmpfs "$small" 2>/dev/null; then
  at_exit "umount '$small'"
  knobs '{"largeFileBytes":4194304}'
  run_zorv asset download --asset-ids asset_big --out "$small/dl"
  expect_rc "full disk: exit 10" 10
  expect_contains "full disk: says why" "$ERR" "No space left on device"
  expect_contains "full disk: names the file" "$ERR" "$big_name didn't finish downloading"
  only_files "full disk" "$small/dl"
else
  echo "skip full disk: cannot mount a tmpfs here"
fi

# --- names that try to leave the folder ----------------------------------------------------------
# hostile_assets: reads "name|where it lands" lines, makes an asset of each name, and fills ids
# and names (the expected file names) in order.
hostile_assets() {
  ids=()
  names=()
  while IFS='|' read -r name lands; do
    hostile_asset "$name"
    ids+=("$ID")
    names+=("$lands")
  done
}
# name | where it must land (inside the folder)
hostile_assets <<'TABLE'
../../x.png|x.png
..|still_2
|still_3
.|still_4
sub/../../y.txt|y.txt
TABLE
out=$dl/deep/a/b/hostile
run_zorv asset download --asset-ids "$(IFS=,; echo "${ids[*]}")" --out "$out"
expect_rc "hostile: exit 0" 0
only_files "hostile: each lands inside" "$out" "${names[@]}"
check "hostile: nothing climbed out" [ -z "$(find "$dl/deep" -type f -not -path "$out/*")" ]
check "hostile: x.png holds the bytes" grep -qx hello "$out/x.png"

# --- names that would steer a terminal or read backwards ------------------------------------------
# Control characters and bidirectional overrides become "_", and so does the dot of a hidden name.
hostile_assets < <(printf '%s\n' \
  $'invoice\xe2\x80\xaegnp.exe|invoice_gnp.exe' \
  $'\xe2\x81\xa6x\xe2\x81\xa9.txt|_x_.txt' \
  $'a\e]0;owned\a.png|a_]0;owned_.png' \
  $'c1\xc2\x9b2J.png|c1_2J.png' \
  '.hidden|_hidden')
out=$dl/plain-names
run_zorv asset download --asset-ids "$(IFS=,; echo "${ids[*]}")" --out "$out"
expect_rc "plain names: exit 0" 0
only_files "plain names: each written plain" "$out" "${names[@]}"
expect_contains "plain names: the override is told, escaped" "$ERR" \
  '  ⚠ "invoice\u202egnp.exe" was written as invoice_gnp.exe: invisible or control characters became "_".'

# --- names that would hide, run long, repeat or hide characters ------------------------------------
# Downloaded into a home folder: its dotfiles stay as they were, every listed file is kept under a
# safe name, a file after the long one still arrives, and each rename is said on stderr.
l300=$(head -c 300 /dev/zero | tr '\0' l)
l251=$(head -c 251 /dev/zero | tr '\0' l)
hostile_assets < <(printf '%s\n' \
  '.bashrc|_bashrc' \
  '../.profile|_profile' \
  "$l300.png|$l251.png" \
  'after-long.txt|after-long.txt' \
  'same.png|same.png' \
  'same.png|same (2).png' \
  $'zero\xe2\x80\x8bwidth.png|zero_width.png' \
  $'tag\xf3\xa0\x81\x81.png|tag_.png')
out=$dl/home
mkdir -p "$out"
printf 'mine\n' >"$out/.bashrc"
printf 'mine\n' >"$out/.profile"
run_zorv asset download --asset-ids "$(IFS=,; echo "${ids[*]}")" --out "$out"
expect_rc "safe names: exit 0" 0
only_files "safe names: every file kept" "$out" "${names[@]}" .bashrc .profile
expect_eq "safe names: .bashrc untouched" "$(cat "$out/.bashrc")" mine
expect_eq "safe names: .profile untouched" "$(cat "$out/.profile")" mine
check "safe names: the file after the long one is whole" grep -qx hello "$out/after-long.txt"
check "safe names: both files named alike are whole" grep -qx hello "$out/same (2).png"
expect_contains "safe names: summary counts each" "$ERR" "  8 file(s) → $out"
for line in \
  '  ⚠ ".bashrc" was written as _bashrc: a file from ZORV is never hidden.' \
  '  ⚠ "../.profile" was written as _profile: a file from ZORV is never hidden.' \
  "  ⚠ \"$l300.png\" was written as $l251.png: shortened to 255 bytes." \
  '  ⚠ "same.png" was written as same (2).png: an earlier file had that name.' \
  '  ⚠ "zero\u200bwidth.png" was written as zero_width.png: invisible or control characters became "_".' \
  '  ⚠ "tag\U000e0041.png" was written as tag_.png: invisible or control characters became "_".'; do
  expect_contains "safe names: told ${line:4:24}" "$ERR" "$line"
done
expect_not_contains "safe names: a name kept as listed is not told" "$ERR" '"after-long.txt" was written'

# --- the debug log keeps transfer links secret -------------------------------------------------------
# Upload and download links carry their secret in the path: the log shows only their host.
head -c 100 /dev/urandom >"$files/logged.bin"
run_zorv --verbose asset upload "$files/logged.bin" --json
expect_rc "debug log, upload: exit 0" 0
logged=$(echo "$OUT" | jq -r '.data.assetId // empty')
expect_contains "debug log, upload: the log is on" "$ERR" "DEBUG"
expect_not_contains "debug log, upload: no link path" "$ERR" "/links/"
run_zorv --verbose asset download --asset-ids "$logged" --out "$dl/logged"
expect_rc "debug log, download: exit 0" 0
expect_contains "debug log, download: the reply is logged" "$ERR" '"url":"http'
expect_not_contains "debug log, download: no link path" "$ERR" "/links/"

finish
