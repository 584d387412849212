# SPDX-License-Identifier: MIT
# Shared by the build and test scripts: source it, do not run it.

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
