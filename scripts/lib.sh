# SPDX-License-Identifier: MIT
# Shared by the build and test scripts: source it, do not run it.

# The name that prefixes a script's messages: its file name, unless it set
# vorelin_script before sourcing this file.
vorelin_script=${vorelin_script:-$(basename "${BASH_SOURCE[1]:-$0}" .sh)}
vorelin_failures=0

# Announces the next step of a script.
step() { echo "--- $*"; }

# Reports what went wrong and ends the script: exit status $2, or 1.
die() {
  echo "$vorelin_script: $1" >&2
  exit "${2:-1}"
}

# Reports a failed check and carries on; end_checks then ends the script with
# status 1 when any failed.
fail() {
  vorelin_failures=$((vorelin_failures + 1))
  echo "$vorelin_script: FAIL $*" >&2
}
end_checks() {
  [ "$vorelin_failures" -eq 0 ] || die "$vorelin_failures check(s) failed"
}

# Installs the Debian packages among the arguments that are not installed yet.
vorelin_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  if [ -z "${VORELIN_APT_UPDATED:-}" ]; then
    $sudo apt-get update -qq
    export VORELIN_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What building and testing the library itself needs.
vorelin_core_packages() {
  vorelin_need_packages g++ cmake ninja-build pkg-config libssl-dev libgtest-dev libgmock-dev \
    libcli11-dev nlohmann-json3-dev binutils python3 strace valgrind
}

vorelin_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }
