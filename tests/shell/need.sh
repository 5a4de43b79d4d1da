# shellcheck shell=bash
# need COMMAND PACKAGE: makes sure COMMAND exists, installing the Debian PACKAGE when it is
# missing (through sudo when not root). Exits 77, which ctest reports as skipped, when that
# cannot be done. Source it before tests/e2e/lib.sh, whose exit trap would turn 77 into 1.
need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! sudo -n true 2>/dev/null; then
      echo "skipped: $1 is missing, and installing $2 needs root" >&2
      exit 77
    fi
    sudo=(sudo -n)
  fi
  echo "installing $2 (for $1)" >&2
  # Wait for another test's apt-get instead of failing on its lock.
  local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -qq)
  if ! "${apt[@]}" install -y --no-install-recommends "$2" >/dev/null 2>&1; then
    "${apt[@]}" update >/dev/null 2>&1
    "${apt[@]}" install -y --no-install-recommends "$2" >/dev/null 2>&1
  fi
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "skipped: $2 could not be installed" >&2
    exit 77
  fi
}
