#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The 32-bit Windows DLL: cross-builds vorelin.dll with mingw-w64 against a
# static libcrypto built from Debian's OpenSSL source, checks its export
# table and imports, and runs the tests under Wine: the known-answer host
# (names, ordinals, standard-call stack discipline, threads, reloading) and
# the GoogleTest suites.
#
# Environment: VORELIN_CACHE_DIR (default /var/cache/vorelin) keeps libcrypto
# (built from the pinned source, scripts/openssl-mingw.pin)
# and GoogleTest between runs; VORELIN_JOBS (default 6) for builds.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(vorelin_root)"
cd "$root"

stageStart=$SECONDS
phaseStart=$SECONDS
timings=()
phase() {
  timings+=("$(printf '%-28s %4d s' "$1" $((SECONDS - phaseStart)))")
  phaseStart=$SECONDS
}
die() {
  echo "stage-windows: $*" >&2
  exit 1
}

buildDir="$root/build/windows-i686"
jobs="${VORELIN_JOBS:-6}"
export VORELIN_JOBS="$jobs"
export VORELIN_CACHE_DIR="${VORELIN_CACHE_DIR:-/var/cache/vorelin}"

# ---- Packages: the cross compiler, Wine for 32-bit programs, OpenSSL's build needs.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "enabling the i386 architecture for wine32"
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
  unset VORELIN_APT_UPDATED # the package lists must be read again for i386
fi
vorelin_need_packages cmake ninja-build g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
  binutils-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386 dpkg-dev make perl patch \
  python3 openssl googletest
phase "packages"

# ---- Dependencies for the target, cached.
# Exactly the pinned OpenSSL source (scripts/openssl-mingw.pin), verified on
# every run; no fallback to another version.
opensslPrefix="$(bash scripts/build-openssl-mingw.sh --arch i686 | tail -1)"
[ -f "$opensslPrefix/lib/libcrypto.a" ] && [ -f "$opensslPrefix/BUILDINFO" ] ||
  die "no libcrypto of the pinned OpenSSL source for mingw"
phase "libcrypto (mingw)"
bash tests/windows/openssl-pin-test.sh i686 "$VORELIN_CACHE_DIR" || die "the OpenSSL pin does not fail closed"
phase "openssl pin fails closed"
gtestPrefix="$(bash scripts/build-gtest-mingw.sh | tail -1)"
[ -d "$gtestPrefix/lib/cmake/GTest" ] || die "no GoogleTest for mingw"
phase "GoogleTest (mingw)"

# ---- Wine: a private prefix, no display, nothing to install.
export WINEPREFIX="$root/build/windows-i686-wine"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installers
unset DISPLAY WAYLAND_DISPLAY
stopWine() { wineserver -k >/dev/null 2>&1 || true; }
trap stopWine EXIT
mkdir -p "$root/build"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >"$root/build/windows-i686-wineboot.log" 2>&1 ||
    { cat "$root/build/windows-i686-wineboot.log"; die "wineboot failed"; }
fi
phase "wine prefix"

# ---- Cross-build.
export VORELIN_OPENSSL_MINGW="$opensslPrefix" VORELIN_GTEST_MINGW="$gtestPrefix"
if grep -q '"windows-i686"' CMakePresets.json 2>/dev/null; then
  cmake --preset windows-i686 -Wno-dev --fresh # new dependency prefixes are found again
  cmake --build "$buildDir" -j"$jobs"
else
  cmake -S . -B "$buildDir" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVORELIN_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DOPENSSL_ROOT_DIR="$opensslPrefix" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DVORELIN_MINGW_PREFIX="$gtestPrefix" \
    -DVORELIN_BUILD_TESTS=ON -DVORELIN_BUILD_TOOLS=OFF -DVORELIN_INSTALL=OFF
  cmake --build "$buildDir" -j"$jobs"
fi
dll="$buildDir/vorelin.dll"
[ -f "$dll" ] || die "no $dll"
phase "cross-build"

# ---- What the build produced: exactly five plain names at ordinals 1 to 5,
# Windows' own DLLs as the only imports, DYNAMIC_BASE and NX_COMPAT, no link
# time, and the library's objects hardened (compile flags and the stack
# protector's calls).
objdump=i686-w64-mingw32-objdump
$objdump -p "$dll" >"$buildDir/vorelin.dll.objdump"
i686-w64-mingw32-nm -A "$buildDir"/CMakeFiles/vorelin_core.dir/*/*.obj >"$buildDir/vorelin_core.nm"
python3 tests/windows/check_dll.py --machine i386 --objdump "$buildDir/vorelin.dll.objdump" \
  --nm "$buildDir/vorelin_core.nm" --compile-commands "$buildDir/compile_commands.json" ||
  die "the DLL checks failed"

# The decorations in api/vorelin.def are those the compiler gave the functions.
defined="$(i686-w64-mingw32-nm --defined-only "$buildDir"/CMakeFiles/vorelin_core.dir/*/*.obj |
  sed -n 's/^[0-9a-f]* T _\(Vorelin_[A-Za-z]*@[0-9]*\)$/\1/p' | LC_ALL=C sort)"
declared="$(sed -n 's/^ *Vorelin_[A-Za-z]* *= *\(Vorelin_[A-Za-z]*@[0-9]*\) .*/\1/p' api/vorelin.def |
  LC_ALL=C sort)"
echo "$defined" | sed 's/^/  compiled /'
[ -n "$defined" ] && [ "$defined" = "$declared" ] ||
  die "api/vorelin.def decorations differ from the compiled functions"

echo "  size: $(stat -c %s "$dll") bytes"
# The OpenSSL version inside, and the directories compiled into it.
python3 tests/windows/check_dll_strings.py "$opensslPrefix/BUILDINFO" "$dll" ||
  die "the DLL's strings do not match its libcrypto build"
phase "export and import checks"

# ---- The known-answer table is what the oracle computes now.
python3 tests/known_answers/make_known_answers.py --check
phase "known-answer table"

# ---- Tests under Wine. The host prints its own last line; Wine without
# wine32 would run nothing and still exit 0.
hostDir="$buildDir/tests/known_answers"
hostStatus=0
(cd "$hostDir" && wine wine_host.exe vorelin.dll) 2>&1 | tr -d '\r' >"$buildDir/wine_host.log" ||
  hostStatus=$?
cat "$buildDir/wine_host.log"
[ "$hostStatus" -eq 0 ] && grep -qx 'wine host: all passed' "$buildDir/wine_host.log" &&
  [ "$(tail -1 "$buildDir/wine_host.log")" = 'wine host: exited cleanly' ] &&
  ! grep -q 'Unhandled' "$buildDir/wine_host.log" || die "the Wine host failed"
phase "wine host"

bash tests/windows/openssl-dirs-test.sh "$opensslPrefix/BUILDINFO" "$hostDir" >"$buildDir/openssl-dirs.log" 2>&1 ||
  { cat "$buildDir/openssl-dirs.log"; die "the DLL reads the directories compiled into libcrypto"; }
cat "$buildDir/openssl-dirs.log"
phase "openssl dirs under wine"

ctest --test-dir "$buildDir" -j"$jobs" --output-on-failure --no-tests=error --timeout 120 \
  >"$buildDir/ctest.log" 2>&1 || { cat "$buildDir/ctest.log"; die "tests under Wine failed"; }
grep -E '^(100% tests passed|Total Test time)' "$buildDir/ctest.log"
phase "ctest under wine"

echo "--- windows stage timings"
printf '  %s\n' "${timings[@]}"
echo "  total                        $((SECONDS - stageStart)) s"
