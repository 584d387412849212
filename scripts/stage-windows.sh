#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows DLLs, 32- and 64-bit: cross-builds vorelin.dll with mingw-w64
# for i686 and x86_64, each against a static libcrypto built from the pinned
# Debian OpenSSL source (scripts/cross/openssl.pin), checks what each build
# produced (exports, imports, header, hardening, version resource, the
# OpenSSL inside), and runs the tests under Wine: the known-answer host
# (names, ordinals, calling convention, threads, reloading), the test that
# the DLL reads nothing from libcrypto's compiled-in directories, and the
# GoogleTest suites; the 32-bit DLL also in the 64-bit prefix. Then makes
# build/windows-kits/vorelin-<version>-win32.zip and -win64.zip and checks
# them as users would, with an MSVC-style host (clang, lld-link) and a MinGW
# host linked against each kit.
#
# Environment: VORELIN_CACHE_DIR (default /var/cache/vorelin) keeps the
# OpenSSL source, libcrypto and GoogleTest between runs; VORELIN_JOBS
# (default: the cores) for builds.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(vorelin_root)"
cd "$root"
vorelin_cross_stage_setup
jobs=$VORELIN_JOBS

# ---- Packages: the cross compilers, Wine for 32- and 64-bit programs,
# OpenSSL's build needs, pefile for the version resource, clang and lld for
# the MSVC-style host.
vorelin_add_architecture i386 # for wine32
vorelin_need_packages cmake ninja-build \
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
  wine wine32:i386 wine64 dpkg-dev make perl patch python3 python3-pefile python3-cryptography openssl googletest \
  clang-14 lld-14 llvm-14 zip unzip
phase "packages"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installers
unset DISPLAY WAYLAND_DISPLAY
prefixes=("$root/build/windows-i686-wine" "$root/build/windows-x86_64-wine")
stopWine() {
  local p
  for p in "${prefixes[@]}"; do WINEPREFIX="$p" wineserver -k >/dev/null 2>&1 || true; done
}
trap stopWine EXIT
mkdir -p "$root/build"

# A private Wine prefix per architecture: no display, nothing installed.
winePrefix() { # arch
  local prefix="$root/build/windows-$1-wine" wineArch=win32
  [ "$1" = x86_64 ] && wineArch=win64
  if [ ! -f "$prefix/system.reg" ]; then
    rm -rf "$prefix"
    WINEPREFIX="$prefix" WINEARCH="$wineArch" wineboot --init >"$root/build/windows-$1-wineboot.log" 2>&1 ||
      { cat "$root/build/windows-$1-wineboot.log"; die "wineboot failed for $1"; }
  fi
  echo "$prefix"
}

# ---- One architecture: dependencies, cross-build, checks, tests under Wine.
declare -A opensslOf
buildArch() { # arch
  local arch="$1" machine bits preset buildDir dll opensslPrefix gtestPrefix run wineArch
  case "$arch" in
  i686) machine=i386 bits=32 run=tests/windows/wine-run.sh wineArch=win32 ;;
  x86_64) machine=x86-64 bits=64 run=tests/windows/wine64-run.sh wineArch=win64 ;;
  esac
  preset="windows-$arch"
  buildDir="$root/build/$preset"
  step "$preset"

  # Exactly the pinned OpenSSL source, verified on every run; no fallback to
  # another version.
  opensslPrefix="$(bash scripts/cross/build-openssl.sh --arch "$arch" | tail -1)"
  [ -f "$opensslPrefix/lib/libcrypto.a" ] && [ -f "$opensslPrefix/BUILDINFO" ] ||
    die "no libcrypto of the pinned OpenSSL source for $arch"
  opensslOf[$arch]="$opensslPrefix"
  phase "$arch: libcrypto"
  gtestPrefix="$(bash scripts/cross/build-gtest-mingw.sh --arch "$arch" | tail -1)"
  [ -d "$gtestPrefix/lib/cmake/GTest" ] || die "no GoogleTest for $arch"
  phase "$arch: GoogleTest"
  export WINEPREFIX
  WINEPREFIX="$(winePrefix "$arch")"
  phase "$arch: wine prefix"

  if [ "$arch" = i686 ]; then
    export VORELIN_OPENSSL_MINGW="$opensslPrefix" VORELIN_GTEST_MINGW="$gtestPrefix"
  else
    export VORELIN_OPENSSL_MINGW64="$opensslPrefix" VORELIN_GTEST_MINGW64="$gtestPrefix"
  fi
  # --fresh: new dependency prefixes are found again.
  cmake --preset "$preset" -Wno-dev --fresh >"$buildDir.configure.log" 2>&1 ||
    { cat "$buildDir.configure.log"; die "configuring $preset failed"; }
  cmake --build "$buildDir" -j"$jobs" >"$buildDir.build.log" 2>&1 ||
    { tail -40 "$buildDir.build.log"; die "building $preset failed"; }
  dll="$buildDir/vorelin.dll"
  [ -f "$dll" ] || die "no $dll"
  phase "$arch: cross-build"

  # What the build produced: exactly five plain names at ordinals 1 to 5,
  # Windows' own DLLs as the only imports, DYNAMIC_BASE and NX_COMPAT (and
  # HIGH_ENTROPY_VA on 64-bit), no link time, and the library's objects
  # hardened (compile flags and the stack protector's calls).
  "$arch-w64-mingw32-objdump" -p "$dll" >"$buildDir/vorelin.dll.objdump"
  "$arch-w64-mingw32-nm" -A "$buildDir"/CMakeFiles/vorelin_core.dir/*/*.obj >"$buildDir/vorelin_core.nm"
  python3 tests/windows/check_dll.py --machine "$machine" --objdump "$buildDir/vorelin.dll.objdump" \
    --nm "$buildDir/vorelin_core.nm" --compile-commands "$buildDir/compile_commands.json" ||
    die "the $arch DLL checks failed"
  # The names api/vorelin.def exports are the functions the compiler made
  # (on 32-bit, with the standard-call decorations the file gives).
  local defined declared
  if [ "$arch" = i686 ]; then
    defined="$(i686-w64-mingw32-nm --defined-only "$buildDir"/CMakeFiles/vorelin_core.dir/*/*.obj |
      sed -n 's/^[0-9a-f]* T _\(Vorelin_[A-Za-z]*@[0-9]*\)$/\1/p' | LC_ALL=C sort)"
    declared="$(sed -n 's/^ *Vorelin_[A-Za-z]* *= *\(Vorelin_[A-Za-z]*@[0-9]*\) .*/\1/p' api/vorelin.def |
      LC_ALL=C sort)"
  else
    defined="$(x86_64-w64-mingw32-nm --defined-only "$buildDir"/CMakeFiles/vorelin_core.dir/*/*.obj |
      sed -n 's/^[0-9a-f]* T \(Vorelin_[A-Za-z]*\)$/\1/p' | LC_ALL=C sort)"
    declared="$(sed -n 's/^ *\(Vorelin_[A-Za-z]*\) *= .*/\1/p' api/vorelin.def | LC_ALL=C sort)"
  fi
  echo "$defined" | sed 's/^/  compiled /'
  [ -n "$defined" ] && [ "$defined" = "$declared" ] ||
    die "api/vorelin.def names other functions than the $arch build compiled"
  echo "  size: $(stat -c %s "$dll") bytes"
  # The OpenSSL version inside, and the directories compiled into it.
  python3 tests/windows/check_dll_strings.py "$opensslPrefix/BUILDINFO" "$dll" ||
    die "the $arch DLL's strings do not match its libcrypto build"
  # The version resource, read back, against what the build was configured with.
  # The development fingerprint is the one the tool keeps in the tree.
  local constants=deployment
  grep -qx 'VORELIN_DEVELOPMENT_CONSTANTS:INTERNAL=ON' "$buildDir/CMakeCache.txt" && constants=development
  /usr/bin/python3 tests/windows/read_version_info.py "$dll" --bits "$bits" --constants "$constants" \
    --fingerprint "$developmentFingerprint" \
    --version "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$buildDir/CMakeCache.txt")" ||
    die "the $arch DLL's version resource does not check"
  phase "$arch: checks of the DLL"

  # Tests under Wine. The host prints its own last line; Wine without the
  # right loader would run nothing and still exit 0.
  local hostDir="$buildDir/tests/known_answers" hostStatus=0
  (cd "$hostDir" && "$root/$run" wine_host.exe vorelin.dll) 2>&1 | tr -d '\r' >"$buildDir/wine_host.log" ||
    hostStatus=$?
  cat "$buildDir/wine_host.log"
  [ "$hostStatus" -eq 0 ] && grep -qx 'wine host: all passed' "$buildDir/wine_host.log" &&
    [ "$(tail -1 "$buildDir/wine_host.log")" = 'wine host: exited cleanly' ] &&
    ! grep -q 'Unhandled' "$buildDir/wine_host.log" || die "the $arch Wine host failed"
  phase "$arch: wine host"

  VORELIN_WINE_ARCH="$wineArch" bash tests/windows/openssl-dirs-test.sh "$opensslPrefix/BUILDINFO" "$hostDir" \
    >"$buildDir/openssl-dirs.log" 2>&1 ||
    { cat "$buildDir/openssl-dirs.log"; die "the $arch DLL reads the directories compiled into libcrypto"; }
  cat "$buildDir/openssl-dirs.log"
  phase "$arch: openssl dirs under wine"

  ctest --test-dir "$buildDir" -j"$jobs" --output-on-failure --no-tests=error --timeout 120 \
    >"$buildDir/ctest.log" 2>&1 || { cat "$buildDir/ctest.log"; die "tests under Wine failed ($arch)"; }
  grep -E '^(100% tests passed|Total Test time)' "$buildDir/ctest.log"
  phase "$arch: ctest under wine"
}

# The development constants' fingerprint, from the values the tool keeps in
# the tree (its tests check them against the library).
developmentFingerprint="$(sed -n 's/.*developmentSignatureHalf\[\] = "\([0-9a-f]\{16\}\)";/\1/p' tools/dev_fingerprint.h)-$(
  grep -A1 'developmentCiphertext\[\] =' tools/dev_fingerprint.h | sed -n 's/^ *"\([0-9a-f]\{16\}\).*/\1/p')"
[[ "$developmentFingerprint" =~ ^[0-9a-f]{16}-[0-9a-f]{16}$ ]] ||
  die "cannot read the development fingerprint from tools/dev_fingerprint.h ($developmentFingerprint)"

# ---- The known-answer table is what the oracle computes now.
python3 tests/known_answers/make_known_answers.py --check
phase "known-answer table"

buildArch i686
# The pin fails closed: tamper, offline and wrong-pin cases on a copy of the cache.
bash tests/windows/openssl-pin-test.sh i686 "$VORELIN_CACHE_DIR" || die "the OpenSSL pin does not fail closed"
phase "openssl pin fails closed"
buildArch x86_64

# A DLL built with deployment constants says so in its version resource (and
# the development build above said it was one), with its own fingerprint
# (the one cmake/deployment_fingerprint.py computes from a private file of
# the values), and makes a kit that says both. The constants come from a
# private file loaded with -C, as README says, and reach no command line:
# configure (which runs cmake/deployment_fingerprint.py), the build and the
# fingerprint's computation run under tests/deployment/argv_watch.py. The
# kit, which carries them, is private to this user, every file of it
# (tests/deployment/private_tree.py).
deployDir="$root/build/windows-i686-deployment"
deploySecret="$(mktemp -d)"
deployKeySalt=stagekeysaltstagekeysaltst deployIvSalt=246813579 deploySigningKey=stage-sign-key1
(umask 077 && printf 'set(VORELIN_%s [==[%s]==] CACHE STRING "")\n' KEY_SALT "$deployKeySalt" IV_SALT "$deployIvSalt" \
  SIGNING_KEY "$deploySigningKey" >"$deploySecret/deploy.cmake" &&
  printf '%s\n' "$deployKeySalt" "$deployIvSalt" "$deploySigningKey" >"$deploySecret/values")
watch=(/usr/bin/python3 tests/deployment/argv_watch.py "$root" "$deployDir" "$deployDir.trace")
"${watch[@]}" --expect deployment_fingerprint.py -- \
cmake -C "$deploySecret/deploy.cmake" -S . -B "$deployDir" -G Ninja -Wno-dev --fresh -DCMAKE_BUILD_TYPE=Release \
  -DVORELIN_WERROR=ON -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/i686-w64-mingw32.cmake" \
  -DOPENSSL_ROOT_DIR="${opensslOf[i686]}" -DOPENSSL_USE_STATIC_LIBS=ON \
  -DVORELIN_BUILD_TESTS=OFF -DVORELIN_BUILD_TOOLS=OFF -DVORELIN_INSTALL=OFF >"$deployDir.log" 2>&1 &&
  "${watch[@]}" --expect cc1plus -- cmake --build "$deployDir" -j"$jobs" --target vorelin >>"$deployDir.log" 2>&1 &&
  "${watch[@]}" --expect deployment_fingerprint.py -- sh -c '/usr/bin/python3 cmake/deployment_fingerprint.py \
    --values "$1" >"$2"' sh "$deploySecret/values" "$deploySecret/fingerprint" >>"$deployDir.log" 2>&1 ||
  { tail -30 "$deployDir.log"; rm -rf "$deploySecret"; die "the deployment-constants build failed"; }
deployFingerprint="$(cat "$deploySecret/fingerprint")"
if grep -qF -f "$deploySecret/values" "$deployDir.log"; then
  rm -rf "$deploySecret"
  die "a deployment constant is in the build log"
fi
rm -rf "$deploySecret"
grep '^argv watch: [0-9]' "$deployDir.log"
grep -qx 'VORELIN_DEVELOPMENT_CONSTANTS:INTERNAL=OFF' "$deployDir/CMakeCache.txt" ||
  die "the deployment-constants build counts as a development one"
[ "$deployFingerprint" != "$developmentFingerprint" ] || die "the deployment fingerprint is the development one"
/usr/bin/python3 tests/windows/read_version_info.py "$deployDir/vorelin.dll" --bits 32 --constants deployment \
  --fingerprint "$deployFingerprint" \
  --version "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$deployDir/CMakeCache.txt")" ||
  die "the deployment-constants DLL's version resource does not check"
deployKitDir="$root/build/windows-deployment-kit"
rm -rf "$deployKitDir"
deployKit="$(bash packaging/windows/make-kit.sh i686 "$deployDir" "${opensslOf[i686]}" "$deployKitDir" | tail -1)" ||
  die "make-kit fails for the deployment-constants build"
/usr/bin/python3 tests/deployment/private_tree.py "$deployKitDir" || die "the deployment kit is open to other users"
(cd "$deployKit" && sha256sum --strict --quiet -c SHA256SUMS) || die "the deployment kit's SHA256SUMS does not hold"
tr -d '\r' <"$deployKit/README.txt" | grep -qxF "Deployment fingerprint: $deployFingerprint" ||
  die "the deployment kit's README does not give its fingerprint $deployFingerprint"
tr -d '\r' <"$deployKit/README.txt" | grep -qF "built with the deployment's own constants" ||
  die "the deployment kit's README does not say it carries the deployment's constants"
head -n 1 "$deployKit/SHA256SUMS" | grep -q " deployment fingerprint $deployFingerprint\$" ||
  die "the deployment kit's SHA256SUMS does not start with its fingerprint"
echo "deployment-constants kit: $(basename "$deployKit"), fingerprint $deployFingerprint in its DLL, README and SHA256SUMS"
phase "deployment-constants DLL"

# Both DLLs again, from a copy of the tree at another path, later: the bytes
# must not depend on where or when they were built.
reproRoot="$(mktemp -d "${TMPDIR:-/tmp}/vorelin-dll-repro.XXXXXX")"
trap 'rm -rf "$reproRoot"; stopWine' EXIT
mkdir -p "$reproRoot/another/source/build"
git ls-files -z | tar -c --null -T - | tar -x -C "$reproRoot/another/source"
for arch in i686 x86_64; do
  reproDir="$reproRoot/another/source/build/windows-$arch"
  (cd "$reproRoot/another/source" && umask 0077 &&
    cmake --preset "windows-$arch" -Wno-dev -DVORELIN_BUILD_TESTS=OFF >"$reproDir.log" 2>&1 &&
    cmake --build "$reproDir" -j"$jobs" --target vorelin >>"$reproDir.log" 2>&1) ||
    { tail -30 "$reproDir.log"; die "the second $arch build failed"; }
  if ! cmp -s "$root/build/windows-$arch/vorelin.dll" "$reproDir/vorelin.dll"; then
    vorelin_need_packages diffoscope-minimal
    diffoscope --no-progress --text - "$root/build/windows-$arch/vorelin.dll" "$reproDir/vorelin.dll" 2>&1 |
      head -n 80 >&2 || true
    die "the $arch DLL differs between two builds of one commit"
  fi
  echo "reproducible: $arch vorelin.dll ($(sha256sum "$reproDir/vorelin.dll" | cut -c1-16))"
done
rm -rf "$reproRoot"
phase "reproducible DLLs"

# The 32-bit DLL as most hosts meet it: a 32-bit process on 64-bit Windows.
status=0
(cd "$root/build/windows-i686/tests/known_answers" &&
  WINEPREFIX="$root/build/windows-x86_64-wine" "$root/tests/windows/wine-run.sh" --win64 wine_host.exe vorelin.dll) \
  2>&1 | tr -d '\r' >"$root/build/windows-i686-on-win64.log" || status=$?
[ "$status" -eq 0 ] && [ "$(tail -1 "$root/build/windows-i686-on-win64.log")" = 'wine host: exited cleanly' ] ||
  { cat "$root/build/windows-i686-on-win64.log"; die "the 32-bit DLL fails in the 64-bit prefix"; }
echo "32-bit DLL in the 64-bit prefix: wine host passed"
WINEPREFIX="$root/build/windows-x86_64-wine" VORELIN_WINE_ARCH=win64 bash tests/windows/openssl-dirs-test.sh \
  "${opensslOf[i686]}/BUILDINFO" "$root/build/windows-i686/tests/known_answers" \
  >"$root/build/windows-i686-on-win64-dirs.log" 2>&1 ||
  { cat "$root/build/windows-i686-on-win64-dirs.log"; die "the 32-bit DLL reads libcrypto's directories on win64"; }
tail -1 "$root/build/windows-i686-on-win64-dirs.log"
phase "i686 DLL in the 64-bit prefix"

# ---- The kits, checked as users use them. A missing top-level LICENSE
# fails the stage here, after every other check has run.
kitDir="$root/build/windows-kits"
rm -rf "$kitDir"
kitProblems=()
for arch in i686 x86_64; do
  bits=32 prefix="$root/build/windows-i686-wine"
  [ "$arch" = x86_64 ] && bits=64 prefix="$root/build/windows-x86_64-wine"
  kit=""
  if ! kit="$(bash packaging/windows/make-kit.sh "$arch" "$root/build/windows-$arch" "${opensslOf[$arch]}" \
    "$kitDir" | tail -1)"; then
    kitProblems+=("win$bits")
    kit="$(ls -d "$kitDir"/vorelin-*-win$bits 2>/dev/null | head -1)"
  fi
  [ -n "$kit" ] && [ -d "$kit" ] || die "no win$bits kit directory"
  zip=""
  [ -f "$kit.zip" ] && zip="$kit.zip"
  WINEPREFIX="$prefix" bash tests/windows/kit-test.sh "$arch" "$kit" "$root/build/windows-$arch" $zip ||
    die "the win$bits kit fails its test"
done
if [ ${#kitProblems[@]} -eq 0 ]; then
  (cd "$kitDir" && sha256sum ./*.zip | sed 's|  \./|  |' >SHA256SUMS)
  sed 's/^/  /' "$kitDir/SHA256SUMS"
fi
phase "kits"

print_phases "windows stage timings"
[ ${#kitProblems[@]} -eq 0 ] ||
  die "no zip for the ${kitProblems[*]} kit(s): make-kit said why above (every other check passed)"
