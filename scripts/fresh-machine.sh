#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# README's two commands on a fresh Debian 12: builds a minimal bookworm
# chroot (debootstrap --variant=minbase), clones this repository's HEAD into
# it and runs `bash scripts/demo.sh` and `bash scripts/test-all.sh` there
# exactly as README gives them, each with a clean environment, reporting each
# with its time. The chroot shares the host's apt configuration and package
# cache, so no package is downloaded twice, and the host's caches: the
# compiler cache (as root's own there) and the cross builds' libcrypto and
# GoogleTest. /proc, /sys and /dev are bound into it and always unmounted
# before it is removed, on failure too. VORELIN_FRESH_MACHINE is set inside.
#
#   scripts/fresh-machine.sh
#
#   VORELIN_FRESH_MIRROR    the Debian mirror (default http://deb.debian.org/debian)
#   VORELIN_FRESH_KEEP=1    keeps the chroot (its path is printed) instead of removing it
#   VORELIN_FRESH_MAY_SKIP  stages the run inside may skip (scripts/test-all.sh
#                           names those it passed on this machine); any other
#                           skip there fails this stage
#   VORELIN_CACHE_DIR       the cross builds' cache (default /var/cache/vorelin)
#   CCACHE_DIR              the compiler cache (default: ccache's own)
#   VORELIN_APT_ARCHIVES    apt's package cache (default: apt's Dir::Cache::archives)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(vorelin_root)"
cd "$root"

[ "$(id -u)" -eq 0 ] || die "run as root: it makes a chroot and binds /proc, /sys and /dev into it" 2
vorelin_need_packages debootstrap git debian-archive-keyring ccache
mirror="${VORELIN_FRESH_MIRROR:-http://deb.debian.org/debian}"
commit="$(git rev-parse HEAD)"
eval "$(apt-config shell archives Dir::Cache::archives/d)"
archives="$(realpath -m "${VORELIN_APT_ARCHIVES:-$archives}")"
chrootArchives=/var/cache/apt/archives
mkdir -p "$archives/partial"
cacheDir="${VORELIN_CACHE_DIR:-/var/cache/vorelin}"
compilerCache="$(ccache -k cache_dir)"
commands=("bash scripts/demo.sh" "bash scripts/test-all.sh")

chroot="$(mktemp -d /var/tmp/vorelin-fresh.XXXXXX)"
# The root of the system inside, as a fresh machine has it: apt's sandbox
# user (_apt) must reach its lists, cache and download directories.
chmod 0755 "$chroot"
log="$chroot.debootstrap.log"
mounted=()
# Binds a host directory into the chroot; the mounts are slaves, so nothing
# done to them inside reaches the host's.
bindInto() { # host-directory [directory-inside]
  local target="$chroot${2:-$1}"
  mkdir -p "$target"
  mount --rbind "$1" "$target"
  mounted+=("$target")
  mount --make-rslave "$target"
}
unmountAll() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
  mounted=()
}
# The processes this script started inside the chroot, found by their root.
chrootProcesses() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$chroot" ] && echo "${proc#/proc/}"
  done
  return 0
}
cleanup() {
  local status=$?
  local pids
  pids="$(chrootProcesses)"
  if [ -n "$pids" ]; then
    kill $pids 2>/dev/null || true
    sleep 2
    pids="$(chrootProcesses)"
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  fi
  unmountAll
  rm -f "$log" "$runLog"
  # Removed only when nothing is mounted under it any more.
  if findmnt -rn -o TARGET | grep -q "^$chroot"; then
    echo "fresh-machine: mounts remain under $chroot; left in place" >&2
  elif [ "${VORELIN_FRESH_KEEP:-}" = 1 ]; then
    echo "fresh-machine: kept $chroot"
  else
    rm -rf --one-file-system "$chroot"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "debootstrap --variant=minbase bookworm in $chroot"
start=$SECONDS
debootstrap --variant=minbase --cache-dir="$archives" bookworm "$chroot" "$mirror" >"$log" 2>&1 ||
  {
    tail -20 "$log"
    die "debootstrap failed"
  }
debootstrapTime=$((SECONDS - start))
echo "chroot made in $debootstrapTime s"

# The host's apt configuration and package lists, copied. Its packages are
# linked into the chroot's own cache (apt there takes that cache's lock, not
# the host's), and what the chroot fetched is linked back when it is done.
# The Windows stage's cache is bound.
rm -rf "$chroot/etc/apt/sources.list" "$chroot/etc/apt/sources.list.d" "$chroot/etc/apt/apt.conf.d"
cp -a /etc/apt/sources.list.d /etc/apt/apt.conf.d "$chroot/etc/apt/"
[ ! -f /etc/apt/sources.list ] || cp -a /etc/apt/sources.list "$chroot/etc/apt/"
find /var/lib/apt/lists -maxdepth 1 -type f ! -name lock -exec cp -t "$chroot/var/lib/apt/lists/" {} +
linkPackages() { # from-directory to-directory
  find "$1" -maxdepth 1 -type f -name '*.deb' -exec cp -n -l -t "$2" {} + 2>/dev/null ||
    find "$1" -maxdepth 1 -type f -name '*.deb' -exec cp -n -t "$2" {} +
}
linkPackages "$archives" "$chroot$chrootArchives"
cp -L /etc/resolv.conf "$chroot/etc/resolv.conf"
# npm there reaches the registry as this machine does: Node.js reads the
# machine's certificate bundle only when told to.
caEnv=()
if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
  cp -L /etc/ssl/certs/ca-certificates.crt "$chroot/etc/vorelin-machine-ca-certificates.crt"
  caEnv=(NODE_EXTRA_CA_CERTS=/etc/vorelin-machine-ca-certificates.crt)
fi
mkdir -p "$cacheDir" "$compilerCache"
for dir in /proc /sys /dev; do bindInto "$dir"; done
# The caches, where the chroot's clean environment looks for them.
bindInto "$cacheDir" /var/cache/vorelin
bindInto "$compilerCache" /root/.cache/ccache

step "clone $commit"
git clone -q --no-hardlinks "$root" "$chroot/root/vorelin"
git -C "$chroot/root/vorelin" checkout -q --detach "$commit"
# The commands as README gives them, each on a line of its own (a comment may follow).
for command in "${commands[@]}"; do
  grep -q "^$command\( \+#.*\)\?\$" "$chroot/root/vorelin/README.md" ||
    die "README.md no longer gives the command '$command' on a line of its own"
done

results=()
failed=0
runLog="$chroot.run.log"
for command in "${commands[@]}"; do
  step "$command"
  start=$SECONDS
  status=0
  # In the background, so that a signal reaches the trap (and the clean-up)
  # while it runs; its output is kept for the skipped stages.
  chroot "$chroot" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 VORELIN_FRESH_MACHINE=1 "${caEnv[@]}" bash -c "cd /root/vorelin && $command" > >(tee -a "$runLog") 2>&1 &
  wait $! || status=$?
  if [ $status -eq 0 ]; then
    results+=("$(printf '%-26s passed  %4d s' "$command" $((SECONDS - start)))")
  else
    results+=("$(printf '%-26s FAILED  %4d s (exit %d)' "$command" $((SECONDS - start)) "$status")")
    failed=1
  fi
done
linkPackages "$chroot$chrootArchives" "$archives"
installed="$(chroot "$chroot" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed' || true)"
downloads="$(sed -n 's/^apt download: \([0-9]*\) s .*/\1/p' "$runLog" | awk '{ s += $1 } END { print s + 0 }')"

# A stage skipped inside passes only when this run passed it on the machine.
mayNotSkip=()
for stage in $(sed -n 's/^skipped stages: //p' "$runLog"); do
  [[ " ${VORELIN_FRESH_MAY_SKIP:-} " == *" $stage "* ]] || mayNotSkip+=("$stage")
done

step "fresh machine: Debian 12 minbase, $commit"
printf '  %-26s passed  %4d s\n' debootstrap "$debootstrapTime"
printf '  %s\n' "${results[@]}"
echo "  $installed packages installed in the chroot, $downloads s of it downloading them"
echo "  the stages inside:"
sed -n '/^=== summary/,/^stages: /p' "$runLog" | sed 's/^/  /'
[ $failed -eq 0 ] || die "README's commands do not all pass on a fresh machine"
[ ${#mayNotSkip[@]} -eq 0 ] ||
  die "the run inside skipped ${mayNotSkip[*]}, which this run did not pass on the machine either"
