#!/usr/bin/env bash
# Installing and packaging. `cmake --install` into a scratch ~/.local puts the programs, their
# manual pages, the completions and the licence where each tool looks for them, and fish and
# zsh find their completion there. The .deb that CPack builds passes lintian without a single
# error or warning; unpacked into a scratch root (never into this system) it has the Debian
# layout, its zorv runs against the sandbox and its pages read. The source archive holds exactly
# what the repository tracks. Installs lintian, fish and zsh from Debian when they are missing
# (scripts/setup does); 77 (skipped) when it cannot.
#
#   install_package.sh BIN_DIR BUILD_DIR
. "$(dirname "$0")/need.sh"
need lintian lintian
need fish fish
need zsh zsh
. "$(dirname "$0")/lib.sh" "$1"
BUILD=$(realpath "${2:?usage: $0 BIN_DIR BUILD_DIR}")
SOURCE=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD/CMakeCache.txt")
unset XDG_DATA_DIRS XDG_DATA_HOME

# The programs, each with its manual page; the files of an installation below its prefix, but
# for zsh's folder, which depends on the prefix.
PROGRAMS=(zorv zorv-sandbox zorv-mcp)
LAYOUT=(share/bash-completion/completions/zorv share/fish/vendor_completions.d/zorv.fish
  share/doc/zorv/copyright share/doc/zorv/changelog.gz)
for p in "${PROGRAMS[@]}"; do LAYOUT+=("bin/$p" "share/man/man1/$p.1.gz"); done

quiet() { "$@" >/dev/null 2>&1; }

# bash_offers SCRIPT LINE: what the bash completion in SCRIPT offers for LINE.
bash_offers() {
  bash --norc --noprofile -c 'source "$1" || exit 1
    read -ra COMP_WORDS <<<"$2"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}
    _zorv && echo "${COMPREPLY[*]}"' _ "$1" "$2"
}

# fish_offers BIN LINE: the first words fish, started as a user would with BIN on PATH, offers
# for LINE.
fish_offers() { PATH=$1:$PATH fish -c "complete -C '$2'" 2>&1 | cut -f1 | paste -sd' '; }

# --- cmake --install into ~/.local ---------------------------------------------------------------
prefix=$HOME/.local
cmake --install "$BUILD" --prefix "$prefix" >"$SCRATCH/install.log" 2>&1
RC=$?
expect_rc "cmake --install succeeds" 0
for f in "${LAYOUT[@]}" share/zsh/site-functions/_zorv; do
  check "installed: $f" [ -f "$prefix/$f" ]
done
check "zsh's completion is not in Debian's packaged folder" \
  [ ! -e "$prefix/share/zsh/vendor-completions" ]
"$prefix/bin/zorv" version >"$SCRATCH/out" 2>"$SCRATCH/err"
RC=$?
expect_rc "the installed zorv runs" 0
expect_eq "the installed zorv prints its version" "$(cat "$SCRATCH/err")" "zorv 0.1.0"

# fish reads ~/.local/share/fish/vendor_completions.d of itself, and another prefix's folder
# through XDG_DATA_DIRS; zsh reads /usr/local/share/zsh/site-functions of itself, and another
# prefix's folder once it is on fpath.
expect_contains "fish finds the completion under ~/.local" \
  "$(fish_offers "$prefix/bin" 'zorv sho')" shot
mkdir -p "$SCRATCH/elsewhere"
expect_contains "fish finds it under another prefix on XDG_DATA_DIRS" \
  "$(HOME=$SCRATCH/elsewhere XDG_DATA_DIRS=$prefix/share:/usr/share fish_offers "$prefix/bin" \
    'zorv sho')" shot
# (Unless the package is installed on this machine, fish finds nothing without that.)
if [ ! -e /usr/share/fish/vendor_completions.d/zorv.fish ]; then
  expect_not_contains "and not without it (so the check above means something)" \
    "$(HOME=$SCRATCH/elsewhere fish_offers "$prefix/bin" 'zorv sho')" shot
fi
expect_contains "zsh's own fpath holds /usr/local/share/zsh/site-functions" \
  "$(zsh -fc 'print -l $fpath')" /usr/local/share/zsh/site-functions
expect_eq "zsh's compinit takes _zorv from the folder on fpath" \
  "$(zsh -fc 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -D; print -r -- $_comps[zorv]' \
    _ "$prefix/share/zsh/site-functions")" _zorv

# --- the Debian package ------------------------------------------------------------------------
(cd "$SCRATCH" && cpack --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH/package") \
  >"$SCRATCH/cpack.log" 2>&1
RC=$?
expect_rc "cpack builds the package" 0
debs=("$SCRATCH"/package/*.deb)
arch=$(dpkg --print-architecture)
expect_eq "one .deb, named for its version and architecture" "${debs[*]##*/}" "zorv_0.1.0_$arch.deb"
deb=${debs[0]}

lintian --fail-on error,warning "$deb" >"$SCRATCH/lintian.out" 2>"$SCRATCH/lintian.err"
RC=$?
expect_rc "lintian passes the package" 0
expect_eq "lintian reports no error and no warning" \
  "$(grep -E '^(E|W):' "$SCRATCH/lintian.out")" ""

field() { dpkg-deb -f "$deb" "$1" 2>/dev/null; }
expect_eq "Package" "$(field Package)" zorv
expect_eq "Version" "$(field Version)" 0.1.0
expect_eq "Architecture" "$(field Architecture)" "$arch"
check "Maintainer has an address" grep -qE '^[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>$' <<<"$(field Maintainer)"
expect_eq "Section" "$(field Section)" utils
check "Homepage is an https address" grep -qE '^https://[^ ]+$' <<<"$(field Homepage)"
description=$(field Description)
expect_contains "Description" "$description" "ZORV film-production service"
expect_eq "Description: no line over 80 columns" "$(awk 'length > 80' <<<"$description")" ""
expect_not_contains "Description: no stray list separators" "$description" ";"
# One entry per library; the two opened at run time carry the versions zorv needs.
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
expect_eq "Depends names no library twice" "$(sort <<<"$names" | uniq -d)" ""
for want in "libcurl4 (>= 7.85.0)" "libssl3 (>= 3.0.0)" "libc6 (>= "; do
  expect_contains "Depends: $want" "$depends" "$want"
done
check "the dependencies are met on this system" quiet apt-get -s install "$deb"

dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$SCRATCH/contents"
for f in "${LAYOUT[@]}" share/zsh/vendor-completions/_zorv; do
  mode=-rw-r--r--
  [[ $f == bin/* ]] && mode=-rwxr-xr-x
  expect_contains "packaged: /usr/$f ($mode root)" "$(cat "$SCRATCH/contents")" \
    "$mode root/root ./usr/$f"
done
expect_eq "every directory is 0755, root's" \
  "$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' "$SCRATCH/contents")" ""

root=$SCRATCH/root
dpkg-deb -x "$deb" "$root"
RC=$?
expect_rc "the package unpacks" 0
expect_eq "every packaged program has its manual page" "$(
  for p in "$root"/usr/bin/*; do
    [ -f "$root/usr/share/man/man1/${p##*/}.1.gz" ] || echo "${p##*/}"
  done)" ""
"$root/usr/bin/zorv" --help >"$SCRATCH/out" 2>"$SCRATCH/err"
RC=$?
expect_rc "the packaged zorv --help runs" 0
expect_contains "and shows the overview" "$(cat "$SCRATCH/err")" "zorv 0.1.0"
expect_eq "the packaged zorv has the whole route table" \
  "$("$root/usr/bin/zorv" routes | jq length)" "$(jq length "$ROUTES")"

# A request, which loads libcurl: the packaged zorv against the built sandbox.
start_sandbox --quiet
"$root/usr/bin/zorv" select --scene-range 1-2 --json >"$SCRATCH/out" 2>"$SCRATCH/err"
RC=$?
OUT=$(cat "$SCRATCH/out") ERR=$(cat "$SCRATCH/err")
expect_rc "the packaged zorv sends a request" 0
check "and prints the reply" quiet jq -e '.data.ids | length > 0' <<<"$OUT"

completion=$root/usr/share/bash-completion/completions/zorv
expect_eq "the packaged bash completion completes zorv sho" \
  "$(bash_offers "$completion" "zorv sho")" shot
check "the installed bash completion is the packaged one" \
  cmp -s "$completion" "$prefix/share/bash-completion/completions/zorv"

doc=$root/usr/share/doc/zorv
expect_eq "the copyright file is machine-readable" "$(head -1 "$doc/copyright")" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
expect_contains "under the Apache License 2.0" "$(cat "$doc/copyright")" "License: Apache-2.0"
check "the repository holds the licence's full text" \
  grep -q 'TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION' "$SOURCE/LICENSE"
expect_eq "the changelog's latest entry is this version" \
  "$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)" "$(field Version)"

# The manual pages read, and zorv-sandbox's lists exactly the flags its --help does.
for p in "${PROGRAMS[@]}"; do
  MANWIDTH=2000 MANPAGER=cat man -l "$root/usr/share/man/man1/$p.1.gz" >"$SCRATCH/$p.txt" \
    2>"$SCRATCH/man.err"
  RC=$?
  expect_rc "man shows $p(1)" 0
  expect_eq "man shows $p(1) without a warning" "$(cat "$SCRATCH/man.err")" ""
done
page_flags=$(sed -e 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g' "$SCRATCH/zorv-sandbox.txt" | col -bx |
  awk '/^[A-Z]/ { on = ($0 == "OPTIONS") } on' | grep -oE '^       --[a-z-]+' | tr -d ' ')
help_flags=$("$root/usr/bin/zorv-sandbox" --help | grep -oE '^  --[a-z-]+' | tr -d ' ')
expect_eq "zorv-sandbox(1) has every flag of its --help, and --help" \
  "$page_flags" "$(printf '%s\n' "$help_flags" --help)"
expect_contains "zorv-sandbox(1) shows the API key line it prints" \
  "$(cat "$SCRATCH/zorv-sandbox.txt")" "api-key zsk_"
expect_contains "zorv-sandbox(1) marks its test knobs as such" \
  "$(cat "$SCRATCH/zorv-sandbox.txt")" "TEST KNOBS
       For testing zorv, not for use"

# --- the source archive --------------------------------------------------------------------------
(cd "$SCRATCH" && cpack --config "$BUILD/CPackSourceConfig.cmake" -B "$SCRATCH/source") \
  >"$SCRATCH/cpack-source.log" 2>&1
RC=$?
expect_rc "cpack builds the source archive" 0
tarball=$SCRATCH/source/zorv-0.1.0.tar.gz
tar -tzf "$tarball" 2>/dev/null | grep -v '/$' | LC_ALL=C sort >"$SCRATCH/archived"
expect_eq "everything in it is below zorv-0.1.0/" "$(grep -v '^zorv-0.1.0/' "$SCRATCH/archived")" ""
expect_eq "no build folder, fuzzing finding, npm install or git data" \
  "$(grep -E '^zorv-0.1.0/(build[^/]*|\.git|\.cache)(/|$)|/node_modules/|/(crash|leak|timeout|oom)-' \
    "$SCRATCH/archived")" ""
if git -C "$SOURCE" rev-parse --git-dir >/dev/null 2>&1; then
  # A fresh clone builds, so an archive with the same files does.
  expect_eq "it holds every file the repository tracks" "$(comm -23 \
    <(git -C "$SOURCE" ls-files | sed 's|^|zorv-0.1.0/|' | LC_ALL=C sort) "$SCRATCH/archived")" ""
fi
mkdir -p "$SCRATCH/unpacked"
tar -xzf "$tarball" -C "$SCRATCH/unpacked"
cmake -S "$SCRATCH/unpacked/zorv-0.1.0" -B "$SCRATCH/unpacked/build" -DBUILD_TESTING=OFF \
  >"$SCRATCH/configure.log" 2>&1
RC=$?
expect_rc "the unpacked archive configures" 0

finish
