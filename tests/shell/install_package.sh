#!/usr/bin/env bash
# Installing and packaging. `cmake --install` into a scratch prefix puts the two programs, the
# completions and the manual page where each tool looks for them. The .deb that CPack builds
# carries the same files under /usr with the package's metadata; unpacked into a scratch root
# (never into this system) its zorv runs against the sandbox and its bash completion loads.
#
#   install_package.sh BIN_DIR BUILD_DIR
. "$(dirname "$0")/lib.sh" "$1"
BUILD=$(realpath "${2:?usage: $0 BIN_DIR BUILD_DIR}")

# The files of an installation, below its prefix; the manual page is compressed when gzip was
# there at build time.
LAYOUT=(bin/zorv bin/zorv-sandbox bin/zorv-mcp share/bash-completion/completions/zorv
  share/zsh/vendor-completions/_zorv share/fish/vendor_completions.d/zorv.fish)

quiet() { "$@" >/dev/null 2>&1; }

# bash_offers SCRIPT LINE: what the bash completion in SCRIPT offers for LINE.
bash_offers() {
  bash --norc --noprofile -c 'source "$1" || exit 1
    read -ra COMP_WORDS <<<"$2"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}
    _zorv && echo "${COMPREPLY[*]}"' _ "$1" "$2"
}

# --- cmake --install ---------------------------------------------------------------------------
prefix=$SCRATCH/prefix
cmake --install "$BUILD" --prefix "$prefix" >"$SCRATCH/install.log" 2>&1
RC=$?
expect_rc "cmake --install succeeds" 0
for f in "${LAYOUT[@]}"; do check "installed: $f" [ -f "$prefix/$f" ]; done
man_page=$(cd "$prefix" && ls share/man/man1/zorv.1* 2>/dev/null)
check "installed: the manual page in share/man/man1" [ -n "$man_page" ]
check "the programs are executable" test -x "$prefix/bin/zorv" -a -x "$prefix/bin/zorv-sandbox"
"$prefix/bin/zorv" version >"$SCRATCH/out" 2>"$SCRATCH/err"
RC=$?
expect_rc "the installed zorv runs" 0
expect_eq "the installed zorv prints its version" "$(cat "$SCRATCH/err")" "zorv 0.1.0"

# --- the Debian package ------------------------------------------------------------------------
(cd "$SCRATCH" && cpack --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH/package") \
  >"$SCRATCH/cpack.log" 2>&1
RC=$?
expect_rc "cpack builds the package" 0
debs=("$SCRATCH"/package/*.deb)
arch=$(dpkg --print-architecture)
expect_eq "one .deb, named for its version and architecture" "${debs[*]##*/}" "zorv_0.1.0_$arch.deb"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1" 2>/dev/null; }
expect_eq "Package" "$(field Package)" zorv
expect_eq "Version" "$(field Version)" 0.1.0
expect_eq "Architecture" "$(field Architecture)" "$arch"
expect_eq "Maintainer" "$(field Maintainer)" "zorv developers"
expect_contains "Description" "$(field Description)" "ZORV film-production service"
# Both libraries are opened at run time, so only the package's Depends can bring them.
depends=", $(field Depends),"
for lib in libcurl4 libssl3; do
  check "Depends names $lib" grep -qE ", ?$lib( \([^)]*\))?," <<<"$depends"
done
check "the dependencies are met on this system" quiet apt-get -s install "$deb"

dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$SCRATCH/contents"
for f in "${LAYOUT[@]}" "$man_page"; do
  mode=-rw-r--r--
  [[ $f == bin/* ]] && mode=-rwxr-xr-x
  expect_contains "packaged: /usr/$f ($mode root)" "$(cat "$SCRATCH/contents")" \
    "$mode root/root ./usr/$f"
done

root=$SCRATCH/root
dpkg-deb -x "$deb" "$root"
RC=$?
expect_rc "the package unpacks" 0
"$root/usr/bin/zorv" version >"$SCRATCH/out" 2>"$SCRATCH/err"
RC=$?
expect_rc "the packaged zorv runs" 0
expect_eq "the packaged zorv prints its version" "$(cat "$SCRATCH/err")" "zorv 0.1.0"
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
check "the packaged manual page reads" \
  zgrep -q '^\.TH ZORV 1' "$root/usr/share/man/man1/${man_page##*/}"

finish
