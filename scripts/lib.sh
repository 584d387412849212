# SPDX-License-Identifier: MIT
# shellcheck shell=bash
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

# Marks the changelog of a copy of the tree (its first entry) VERSION~dev, as
# a build with the development constants is versioned, so that its .deb,
# .changes and .buildinfo files carry the one version. Prints the version.
vorelin_mark_dev_changelog() { # source-copy
  local version
  version="$(cd "$1" && dpkg-parsechangelog -S Version)~dev"
  sed -i "1s/^vorelin (${version%~dev}) /vorelin ($version) /" "$1/debian/changelog"
  [ "$(cd "$1" && dpkg-parsechangelog -S Version)" = "$version" ] ||
    die "cannot mark the changelog of $1 as $version"
  echo "$version"
}

# Ends a stage as skipped (status 77, which scripts/test-all.sh counts apart
# from passed and failed), its reason as the last line of its output.
vorelin_skip() {
  echo "skipped: $*"
  exit 77
}

# Jobs for builds and tests: VORELIN_JOBS, else every core this process may
# use (nproc honours taskset and cgroup limits).
vorelin_jobs() { echo "${VORELIN_JOBS:-$(nproc)}"; }
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(vorelin_jobs)}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(vorelin_jobs)}"

# What the cross-building stages share: the jobs and the cache of pinned
# sources and libraries (VORELIN_CACHE_DIR), exported for the scripts they
# start.
vorelin_cross_stage_setup() {
  VORELIN_JOBS="$(vorelin_jobs)" && export VORELIN_JOBS
  export VORELIN_CACHE_DIR="${VORELIN_CACHE_DIR:-/var/cache/vorelin}"
}

# Enables a foreign Debian architecture unless it already is, so that the
# package lists are read again before the next install.
vorelin_add_architecture() { # debian-architecture
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  echo "enabling the $1 architecture"
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture "$1"; else sudo dpkg --add-architecture "$1"; fi
  unset VORELIN_APT_UPDATED
}

# Times a stage's phases: `phase NAME` closes the phase that has run since the
# last one, and `print_phases TITLE` lists them with the total;
# vorelin_phases_start starts the count again (for a stage that is a function).
vorelin_phases_start() {
  vorelin_stage_start=$SECONDS
  vorelin_phase_start=$SECONDS
  vorelin_timings=()
}
vorelin_phases_start
phase() {
  vorelin_timings+=("$(printf '%-34s %4d s' "$1" $((SECONDS - vorelin_phase_start)))")
  vorelin_phase_start=$SECONDS
}
print_phases() {
  step "$1"
  printf '  %s\n' "${vorelin_timings[@]}"
  echo "  total                              $((SECONDS - vorelin_stage_start)) s"
}

# Reports a failed check and carries on; end_checks then ends the script with
# status 1 when any failed, its arguments saying where ("in build/dev").
fail() {
  vorelin_failures=$((vorelin_failures + 1))
  echo "$vorelin_script: FAIL $*" >&2
}
end_checks() {
  [ "$vorelin_failures" -eq 0 ] || die "$vorelin_failures failed check(s)${1:+ $*}"
}

# apt-get as root, waiting for the dpkg lock: on a machine's first boot its
# automatic upgrades hold it for minutes. VORELIN_APT_ARCHIVES: another
# package cache (apt's Dir::Cache::archives), e.g. an empty one to measure a
# cold machine.
vorelin_apt_get() {
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local -a options=(-o DPkg::Lock::Timeout=600)
  if [ -n "${VORELIN_APT_ARCHIVES:-}" ]; then
    mkdir -p "$VORELIN_APT_ARCHIVES/partial"
    options+=(-o "Dir::Cache::archives=$VORELIN_APT_ARCHIVES")
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${options[@]}" "$@"
}

# Downloads what an apt-get command would install (its arguments), then
# installs it, reporting the download's time on a line of its own
# ("apt download: N s ...") for the run's accounts.
vorelin_apt_install() {
  local start=$SECONDS
  vorelin_apt_get "$@" --download-only >/dev/null || return 1
  echo "apt download: $((SECONDS - start)) s ($*)"
  vorelin_apt_get "$@" >/dev/null
}

# Reads the package lists once per run. The lock option does not cover the
# lists' own lock, so a held one is waited out by trying again.
vorelin_apt_update() {
  [ -z "${VORELIN_APT_UPDATED:-}" ] || return 0
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    if vorelin_apt_get update -qq; then
      export VORELIN_APT_UPDATED=1
      return 0
    fi
    echo "apt-get update failed (try $try of 10); trying again in 30 s" >&2
    sleep 30
  done
  return 1
}

# Installs the Debian packages among the arguments that are not installed yet.
vorelin_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  vorelin_apt_update || return 1
  vorelin_apt_install install -y -qq --no-install-recommends "${missing[@]}"
}

# Installs what debian/control says the packages build with (and
# build-essential, which it leaves unsaid), unless all of it is there.
vorelin_build_depends() {
  vorelin_need_packages dpkg-dev || return 1
  (cd "$(vorelin_root)" && dpkg-checkbuilddeps >/dev/null 2>&1) && return 0
  echo "installing the build dependencies in debian/control"
  vorelin_apt_update || return 1
  (cd "$(vorelin_root)" && vorelin_apt_install build-dep -y -qq --no-install-recommends ./)
}

# What building and testing the library itself needs. Builds go through the
# compiler cache (VORELIN_COMPILER_CACHE, see cmake/CompilerCache.cmake)
# unless it is set empty; a build with deployment constants never does.
vorelin_core_packages() {
  vorelin_need_packages g++ cmake ninja-build pkg-config libssl-dev openssl libgtest-dev libgmock-dev \
    libcli11-dev nlohmann-json3-dev binutils python3 python3-pytest python3-cryptography strace valgrind ccache make || return 1
  export VORELIN_COMPILER_CACHE="${VORELIN_COMPILER_CACHE-ccache}"
  # Named, as debhelper gives the package builds a HOME of their own.
  CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}" && export CCACHE_DIR
}

# Builds and runs the outside consumers (tests/consumer: a CMake project and
# a pkg-config Makefile) in OUT against an installed library:
#   vorelin_run_consumers OUT [CMAKE-ARGUMENT...] -- [PKG-CONFIG-ENVIRONMENT...]
vorelin_run_consumers() {
  local out=$1
  shift
  local -a cmakeArgs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    cmakeArgs+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  mkdir -p "$out/consumer-pc"
  cmake -S "$(vorelin_root)/tests/consumer/cmake" -B "$out/consumer-cmake" -G Ninja "${cmakeArgs[@]}" >/dev/null
  cmake --build "$out/consumer-cmake" >/dev/null
  "$out/consumer-cmake/cmake_consumer"
  env "$@" make -s -C "$(vorelin_root)/tests/consumer/pkgconfig" OUT="$out/consumer-pc" run
}

# What a deployment build writes carries its constants (`strings` reads them
# out of any library), so it stays its user's alone until published. These
# two refuse an output other users could open, and check what was written.
#
# vorelin_refuse_open_output WHAT DIR: dies (status 2, naming WHAT) unless DIR
# is new or this user's own directory with no group or other permission bit,
# and the nearest existing directory above it lets no other user replace it
# (no group or other write without the sticky bit).
vorelin_refuse_open_output() {
  local what="$1" dir="$2" above mode
  if [ -e "$dir" ] || [ -L "$dir" ]; then
    [ -d "$dir" ] && [ ! -L "$dir" ] || die "$what $dir: not a directory (a file or a symbolic link)" 2
    [ -O "$dir" ] || die "$what $dir: owned by another user; give a directory of your own" 2
    mode="$(stat -c %a "$dir")"
    [ $((8#$mode & 8#077)) -eq 0 ] ||
      die "$what $dir is open to other users (mode $mode), and what goes there carries the deployment's constants: give a new directory, or one with mode 0700" 2
  fi
  above="$(dirname "$dir")"
  while [ ! -e "$above" ]; do above="$(dirname "$above")"; done
  mode="$(stat -c %a "$above")"
  [ $((8#$mode & 8#022)) -eq 0 ] || [ $((8#$mode & 8#1000)) -ne 0 ] ||
    die "$what $dir: other users may write to $above (mode $mode) and so replace what is written there" 2
}

# vorelin_check_private PATH...: dies naming the first file or directory
# under the paths that has a group or other permission bit. Checked, not
# assumed: a program that sets modes of its own shows here.
vorelin_check_private() {
  local open
  open="$(find "$@" ! -type l -perm /077 -print -quit)"
  [ -z "$open" ] || die "$open is open to other users (mode $(stat -c %a "$open"))"
}

vorelin_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }
