#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Linux on other processors: cross-builds the library, the tool and the tests
# for 64-bit ARM (aarch64), 32-bit ARM (armhf) and the big-endian s390x with
# Debian's cross compilers (presets linux-aarch64, linux-armhf, linux-s390x),
# runs each target's CTest suite under qemu-user (the tool's tests included,
# the tool run through the emulator; tests labelled native are left out, each
# named with its reason), runs the known-answer host and the dlopen host
# against each library, and prints per target the ELF machine, byte order,
# SONAME and the exported symbols, which must be exactly the five. Under
# the emulator run the suites whose results can differ between machines (byte
# order, word size, alignment, the ABI): codecs, digests, the cipher engine,
# device records, the C interface, the allocation, wiping and thread suites
# (whose allocations follow the word size) and the tool (the linux-cross test
# preset names them); the known-answer and dlopen hosts run below. Then
# cross-builds the Debian packages for arm64 and armhf the Debian way
# (dpkg-buildpackage -a ARCH -B -Pcross,nocheck), runs lintian on them (no
# error, no warning) and checks their ELF machine and contents.
#
# libcrypto per target, decided here: the archive's multiarch
# libssl-dev:<arch> when its version is the amd64 one (multiarch packages of
# one source must be of one version), else a static libcrypto
# built from the pinned Debian source by scripts/cross/build-openssl.sh, in
# the same cache as the Windows DLLs' (VORELIN_CACHE_DIR, default
# /var/cache/vorelin).
#
# Environment: VORELIN_JOBS (default: the cores). The five builds (three
# targets, two package builds) run at once as far as the cores go, a quarter
# of them per build and at least two, and never fewer than two at once.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(vorelin_root)"
cd "$root"
vorelin_cross_stage_setup
cores=$VORELIN_JOBS
# How many builds run at once, and the jobs of each. Never fewer than two at
# once: each target's run ends in the tool's tests, one process under the
# emulator for over a minute, and each package build in dpkg's own serial
# steps, which leave the other cores idle unless the next build has begun.
jobs=$(((cores + 3) / 4))
[ "$jobs" -ge 2 ] || jobs=2
slots=$((cores / jobs))
[ "$slots" -ge 2 ] || slots=2
targets=(aarch64 armhf s390x)
declare -A tripletOf=([aarch64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf [s390x]=s390x-linux-gnu)
declare -A debArchOf=([aarch64]=arm64 [armhf]=armhf [s390x]=s390x)
declare -A qemuOf=([aarch64]=aarch64 [armhf]=arm [s390x]=s390x)
# What readelf must say of each target's binaries.
declare -A machineOf=([aarch64]=AArch64 [armhf]=ARM [s390x]="IBM S/390")
declare -A orderOf=([aarch64]="little endian" [armhf]="little endian" [s390x]="big endian")
debTargets=(aarch64 armhf)
fiveExports="Vorelin_AESDecrypt Vorelin_AESEncrypt Vorelin_DecryptDeviceInfo Vorelin_MakeCommKey Vorelin_MakeSignature"

# ---- Packages: the target architectures, cross compilers, qemu-user, the
# targets' GoogleTest and C++ runtime, OpenSSL's build needs, and what a
# Debian cross build and lintian need.
step "packages"
for t in "${targets[@]}"; do vorelin_add_architecture "${debArchOf[$t]}"; done
vorelin_core_packages
packages=(qemu-user make perl patch dpkg-dev debhelper fakeroot lintian python3-cryptography
  crossbuild-essential-arm64 crossbuild-essential-armhf)
for t in "${targets[@]}"; do
  packages+=("g++-${tripletOf[$t]}" "libgtest-dev:${debArchOf[$t]}" "libgmock-dev:${debArchOf[$t]}")
done
for t in "${debTargets[@]}"; do packages+=("libstdc++6:${debArchOf[$t]}"); done
vorelin_need_packages "${packages[@]}"
phase "packages"

# ---- libcrypto per target. The multiarch package when the archive has it at
# the version it gives amd64 (which is then installed for amd64 too, as
# apt-get install libssl-dev would); otherwise the pinned source. Decided
# against the archive's amd64 version, so the order of the targets does not
# matter.
amd64Ssl="$(apt-cache policy libssl-dev:amd64 2>/dev/null | sed -n 's/^ *Candidate: //p')"
[ -n "$amd64Ssl" ] && [ "$amd64Ssl" != "(none)" ] || die "the archive has no libssl-dev for amd64"
declare -A sslOf opensslArgs
for t in "${targets[@]}"; do
  arch="${debArchOf[$t]}"
  candidate="$(apt-cache policy "libssl-dev:$arch" 2>/dev/null | sed -n 's/^ *Candidate: //p')"
  if [ "$candidate" = "$amd64Ssl" ]; then
    for pkg in libssl-dev:amd64 "libssl-dev:$arch"; do
      [ "$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}' "$pkg" 2>/dev/null)" = "ii  $amd64Ssl" ] ||
        vorelin_need_packages "$pkg=$amd64Ssl"
    done
    sslOf[$t]="multiarch libssl-dev:$arch $amd64Ssl"
    opensslArgs[$t]=""
  else
    echo "libssl-dev:$arch is ${candidate:-not in the archive}, amd64's $amd64Ssl: libcrypto from the pinned source"
    prefix="$(bash scripts/cross/build-openssl.sh --target "${tripletOf[$t]}" | tail -1)"
    [ -f "$prefix/lib/libcrypto.a" ] && [ -f "$prefix/BUILDINFO" ] ||
      die "no libcrypto of the pinned OpenSSL source for ${tripletOf[$t]}"
    sslOf[$t]="pinned source $(sed -n 's/^debian-version=//p' "$prefix/BUILDINFO"), static"
    opensslArgs[$t]="-DOPENSSL_ROOT_DIR=$prefix -DOPENSSL_USE_STATIC_LIBS=ON"
  fi
  echo "libcrypto for $t: ${sslOf[$t]}"
done
# The Debian packages are built the Debian way: they need the target's
# multiarch libssl-dev.
for t in "${debTargets[@]}"; do
  [ -z "${opensslArgs[$t]}" ] ||
    die "the ${debArchOf[$t]} packages need libssl-dev:${debArchOf[$t]} at the amd64 version, which the archive does not have"
done
phase "libcrypto"

# ---- Each target: configure, build, the CTest suite under qemu-user, and
# the two hosts against the library. The targets run at once, each into its
# own log.
mkdir -p build
runTarget() { # target
  local t="$1" dir="$root/build/linux-$1" emulator lib
  # shellcheck disable=SC2086 # opensslArgs holds separate arguments
  cmake --preset "linux-$t" --fresh -Wno-dev ${opensslArgs[$t]} || { echo "configuring linux-$t failed"; return 1; }
  cmake --build --preset "linux-$t" -j"$jobs" || { echo "building linux-$t failed"; return 1; }
  # A hang under the emulator must not stall the stage: every test has a
  # timeout (the preset's 300 s, or its own), and the run as a whole one.
  timeout 1500 ctest --preset "linux-$t" -j"$jobs" || { echo "tests of linux-$t failed"; return 1; }
  # As cmake/toolchains/Linux.cmake runs the tests: the cross C library first.
  emulator="qemu-${qemuOf[$t]} -L /usr/${tripletOf[$t]}"
  emulator+=" -E LD_LIBRARY_PATH=/usr/${tripletOf[$t]}/lib:/usr/lib/${tripletOf[$t]}"
  lib="$(sed -n 's/^library=//p' "$dir/vorelin-shipped-binaries.txt")"
  [ -f "$lib" ] || { echo "no library for linux-$t"; return 1; }
  # shellcheck disable=SC2086 # the emulator's command line
  (cd "$dir/tests/known_answers" && timeout 300 $emulator ./known_answers_host) || return 1
  # shellcheck disable=SC2086
  (cd "$dir/tests" && timeout 300 $emulator ./dlopen_host "$lib") || return 1
}
# Runs "$@" in the background once fewer than $slots such runs are going,
# its exit status into the file $1 (then shifted away).
statusDir="$(mktemp -d)"
trap 'rm -rf "$statusDir"' EXIT
startWhenFree() { # status-file command...
  local file="$1"
  shift
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  (
    status=0
    "$@" || status=$?
    echo "$status" >"$file"
  ) &
}
for t in "${targets[@]}"; do
  startWhenFree "$statusDir/$t" runTarget "$t" >"build/linux-$t.stage.log" 2>&1
done
# ---- Debian packages for arm64 and armhf, cross-built from a copy of the
# tree (tracked and new files), at once and beside the targets' runs.
debRoot="$root/build/cross-debs"
rm -rf "$debRoot"
mkdir -p "$debRoot"
buildDebs() { # target
  local arch="${debArchOf[$1]}"
  local src="$debRoot/$arch/src"
  mkdir -p "$src"
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    [ -e "$file" ] && printf '%s\0' "$file"
  done | xargs -0 cp --parents -P -t "$src"
  # Built with the development constants: one version, ~dev, for the .deb,
  # .changes and .buildinfo files alike.
  vorelin_mark_dev_changelog "$src" >/dev/null
  cd "$src"
  # The system's tools only: a Python or compiler earlier on PATH is not Debian's.
  PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS="parallel=$jobs nocheck" \
    dpkg-buildpackage -a "$arch" -B -Pcross,nocheck -us -uc
}
for t in "${debTargets[@]}"; do
  startWhenFree "$statusDir/deb-$t" buildDebs "$t" >"$debRoot/${debArchOf[$t]}.log" 2>&1
done
# Nothing is left running when a check below ends the stage.
wait
declare -A statusOf debStatusOf
for t in "${targets[@]}"; do statusOf[$t]="$(cat "$statusDir/$t" 2>/dev/null || echo 1)"; done
for t in "${debTargets[@]}"; do debStatusOf[$t]="$(cat "$statusDir/deb-$t" 2>/dev/null || echo 1)"; done
phase "build and test, debs, $slots at a time with $jobs jobs each"

for t in "${targets[@]}"; do
  log="build/linux-$t.stage.log"
  if [ "${statusOf[$t]}" -ne 0 ]; then
    tail -60 "$log" >&2
    fail "linux-$t (status ${statusOf[$t]}; the whole log is $log)"
    continue
  fi
  echo "linux-$t under qemu-user:"
  grep -E '^(100% tests passed|[0-9]+% tests passed|Total Test time)' "$log" | sed 's/^/  /'
  grep -E '^(known answers: all passed|dlopen host: .*)$' "$log" | sed 's/^/  /'
  grep -qx 'known answers: all passed' "$log" || fail "the known-answer host did not pass on $t"
  grep -qx 'dlopen host: all passed' "$log" || fail "the dlopen host did not pass on $t"
done
end_checks

echo "under emulation: the suites the linux-cross test preset names; of them, these need the build machine (CTest label native):"
sed 's/^/  /' "build/linux-aarch64/native-only-tests.txt"

# ---- Per target: what the library is.
echo "--- cross targets"
printf '  %-8s %-10s %-14s %-16s %s\n' target machine "byte order" SONAME libcrypto
exportLines=()
for t in "${targets[@]}"; do
  triplet="${tripletOf[$t]}"
  dir="build/linux-$t"
  lib="$(sed -n 's/^library=//p' "$dir/vorelin-shipped-binaries.txt")"
  tool="$(sed -n 's/^tool=//p' "$dir/vorelin-shipped-binaries.txt")"
  machine="$("$triplet-readelf" -h "$lib" | sed -n 's/^ *Machine: *//p')"
  order="$("$triplet-readelf" -h "$lib" | sed -n 's/^ *Data: *2.s complement, *//p')"
  soname="$("$triplet-readelf" -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
  exports="$("$triplet-nm" -D --defined-only "$lib" | awk '{print $NF}' | LC_ALL=C sort | tr '\n' ' ')"
  exports="${exports% }"
  printf '  %-8s %-10s %-14s %-16s %s\n' "$t" "$machine" "$order" "$soname" "${sslOf[$t]}"
  exportLines+=("$(printf '  %-8s %d exports: %s' "$t" "$(wc -w <<<"$exports")" "$exports")")
  [ "$machine" = "${machineOf[$t]}" ] || fail "$t: the library's ELF machine is $machine, not ${machineOf[$t]}"
  [ "$order" = "${orderOf[$t]}" ] || fail "$t: the library is $order, not ${orderOf[$t]}"
  [ "$soname" = libvorelin.so.1 ] || fail "$t: the SONAME is '$soname'"
  [ "$exports" = "$fiveExports" ] || fail "$t: the library exports other symbols than the five"
  toolMachine="$("$triplet-readelf" -h "$tool" | sed -n 's/^ *Machine: *//p')"
  [ "$toolMachine" = "${machineOf[$t]}" ] || fail "$t: the tool's ELF machine is $toolMachine"
done
printf '%s\n' "${exportLines[@]}"
end_checks
phase "per-target checks"

# ---- The Debian packages.
for t in "${debTargets[@]}"; do
  arch="${debArchOf[$t]}"
  if [ "${debStatusOf[$t]}" -ne 0 ]; then
    tail -40 "$debRoot/$arch.log" >&2
    die "the $arch packages did not build; the whole log is $debRoot/$arch.log"
  fi
done

for t in "${debTargets[@]}"; do
  arch="${debArchOf[$t]}" triplet="${tripletOf[$t]}"
  changes="$(ls "$debRoot/$arch"/vorelin_*_"$arch".changes)"
  case "$(basename "$changes")" in
    vorelin_*~dev_"$arch".changes) ;;
    *) fail "$(basename "$changes") is not versioned ~dev like the development build's .deb files" ;;
  esac
  grep -qx "Version: .*~dev" "$changes" || fail "$(basename "$changes") does not give the ~dev version"
  if lintian --fail-on error,warning --display-level '>=warning' "$changes" >"$debRoot/$arch.lintian" 2>&1; then
    echo "lintian: no errors, no warnings ($(basename "$changes"))"
  else
    cat "$debRoot/$arch.lintian" >&2
    fail "lintian reports errors or warnings for $(basename "$changes")"
  fi
  # Each package's architecture, and its files: the ELF ones for the
  # target's machine.
  for pkg in libvorelin1 libvorelin-dev vorelin-tools; do
    deb="$(ls "$debRoot/$arch/${pkg}"_*_"$arch".deb)"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not Architecture: $arch"
    case "$pkg" in
    libvorelin1) want="usr/lib/$triplet/libvorelin.so.1 usr/lib/$triplet/libvorelin.so.1.0.0" ;;
    libvorelin-dev) want="usr/include/vorelin.h usr/include/vorelin_fingerprint.h usr/lib/$triplet/libvorelin.so usr/lib/$triplet/pkgconfig/vorelin.pc usr/lib/$triplet/cmake/vorelin/vorelin-config.cmake" ;;
    vorelin-tools) want="usr/bin/vorelin usr/share/man/man1/vorelin.1.gz" ;;
    esac
    listing="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||')"
    for file in $want; do
      grep -qx "$file" <<<"$listing" || fail "$(basename "$deb") holds no $file"
    done
    ! grep -E "lib/x86_64-linux-gnu|^usr/lib/[^/]*\.so" <<<"$listing" || fail "$(basename "$deb") holds files for another architecture"
    unpacked="$debRoot/$arch/unpacked-$pkg"
    dpkg-deb -x "$deb" "$unpacked"
    elfs=0
    while IFS= read -r -d '' file; do
      [ "$(head -c4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
      elfs=$((elfs + 1))
      machine="$("$triplet-readelf" -h "$file" | sed -n 's/^ *Machine: *//p')"
      [ "$machine" = "${machineOf[$t]}" ] || fail "${file#"$unpacked"/} in $(basename "$deb") is for $machine"
    done < <(find "$unpacked" -type f -print0)
    echo "  $(basename "$deb"): $(wc -l <<<"$listing") entries, $elfs ELF file(s) for ${machineOf[$t]}"
  done
done
end_checks
phase "lintian and package contents"

print_phases "cross stage timings"
