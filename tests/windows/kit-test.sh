#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a Windows kit as its users would use it.
#
#   kit-test.sh ARCH KIT-DIR BUILD-DIR [KIT-ZIP]
#
#   1. the kit holds exactly its files, SHA256SUMS covers every other one and
#      holds, its DLL is the one the build tested, and the README and
#      SHA256SUMS give the deployment fingerprint of the DLL's version resource;
#   2. an MSVC-style host (tests/windows/msvc_host.c: clang for the
#      *-pc-windows-msvc target, lld-link, no C runtime, kernel32 through an
#      import library made with llvm-dlltool) links against the kit's
#      vorelin.lib and runs under Wine with the kit's DLL;
#   3. a MinGW host (the known-answer host) compiles against the kit's
#      vorelin.h, links against its libvorelin.dll.a and runs under Wine, and
#      the README's own MinGW command builds a small host that runs too;
#   4. the zip, when given, unpacks to exactly the kit's directory.
# Runs Wine in WINEPREFIX (the 32-bit prefix for i686, the 64-bit one for
# x86_64).
set -euo pipefail
vorelin_script="kit test (${1:-})"
# shellcheck source-path=SCRIPTDIR source=../../scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"

arch="$1" kit="$2" build="$3" zip="${4:-}"
root="$(vorelin_root)"
case "$arch" in
i686) bits=32 target=i686-pc-windows-msvc machine=i386 kill=(-k) run="$root/tests/windows/wine-run.sh"
  kernel32='GetStdHandle@4 WriteFile@20 ExitProcess@4' ;;
x86_64) bits=64 target=x86_64-pc-windows-msvc machine=i386:x86-64 kill=() run="$root/tests/windows/wine64-run.sh"
  kernel32='GetStdHandle WriteFile ExitProcess' ;;
*) die "FAIL ARCH must be i686 or x86_64" ;;
esac
triple="$arch-w64-mingw32"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 1. Contents and checksums.
expected="LICENSE MINGW-W64-COPYRIGHT.txt OPENSSL-LICENSE.txt README.txt SHA256SUMS libvorelin.dll.a
vorelin.def vorelin.dll vorelin.h vorelin.lib"
got="$(cd "$kit" && find . -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')"
want="$(tr ' \n' '\n\n' <<<"$expected" | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ')"
[ -f "$kit/LICENSE" ] || want="${want/LICENSE /}"
[ "$got" = "$want" ] || die "FAIL the kit holds '$got', expected '$want'"
(cd "$kit" && sha256sum --strict --quiet -c SHA256SUMS) || die "FAIL SHA256SUMS does not hold"
listed="$(sed -e '/^#/d' -e 's/^[0-9a-f]\{64\}  //' "$kit/SHA256SUMS" | LC_ALL=C sort | tr '\n' ' ')"
[ "$listed" = "${want/SHA256SUMS /}" ] || die "FAIL SHA256SUMS lists '$listed'"
cmp -s "$kit/vorelin.dll" "$build/vorelin.dll" || die "FAIL the kit's DLL is not the tested one"
# The deployment fingerprint the DLL's version resource holds, in the README
# and at the top of SHA256SUMS.
/usr/bin/python3 "$root/tests/windows/read_version_info.py" "$kit/vorelin.dll" --bits "$bits" \
  --version "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" \
  --json "$work/version.json" >/dev/null || die "FAIL the kit's DLL's version resource does not check"
fingerprint="$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["strings"]["DeploymentFingerprint"])' \
  "$work/version.json")"
tr -d '\r' <"$kit/README.txt" | grep -qxF "Deployment fingerprint: $fingerprint" ||
  die "FAIL the kit's README does not give the DLL's fingerprint $fingerprint"
head -n 1 "$kit/SHA256SUMS" | grep -q " deployment fingerprint $fingerprint\$" ||
  die "FAIL SHA256SUMS does not start with the DLL's fingerprint $fingerprint"
echo "kit test ($arch): $(wc -l <"$kit/SHA256SUMS") files, SHA256SUMS holds, the DLL is the tested one"

# 2. The MSVC-style host.
mkdir -p "$work/msvc"
printf 'LIBRARY kernel32.dll\nEXPORTS\n' >"$work/kernel32.def"
for f in $kernel32; do printf '    %s\n' "$f" >>"$work/kernel32.def"; done
llvm-dlltool-14 -m "$machine" "${kill[@]}" -d "$work/kernel32.def" -l "$work/kernel32.lib"
clang-14 --target="$target" -ffreestanding -fno-builtin -O2 -Wall -Wextra -Wpedantic -Werror \
  -I "$kit" -I "$root/tests/known_answers" -c "$root/tests/windows/msvc_host.c" -o "$work/msvc_host.obj" ||
  die "FAIL msvc_host.c does not compile for $target"
lld-link-14 /nologo /entry:HostMain /subsystem:console /nodefaultlib /out:"$work/msvc/msvc_host.exe" \
  "$work/msvc_host.obj" "$kit/vorelin.lib" "$work/kernel32.lib" || die "FAIL lld-link against the kit's vorelin.lib failed"
cp "$kit/vorelin.dll" "$work/msvc/"
status=0
(cd "$work/msvc" && "$run" msvc_host.exe) >"$work/msvc.log" 2>&1 || status=$?
tr -d '\r' <"$work/msvc.log" | sed 's/^/  /'
[ "$status" -eq 0 ] && tr -d '\r' <"$work/msvc.log" | grep -qx 'msvc host: all passed' ||
  die "FAIL the MSVC-linked host failed (exit $status)"

# 3. The MinGW host.
mkdir -p "$work/mingw"
"$triple-gcc-posix" -O2 -Wall -Wextra -Werror -I "$kit" -I "$root/tests/known_answers" \
  "$root/tests/known_answers/known_answers_host.c" "$root/tests/known_answers/known_answers.c" \
  -L "$kit" -lvorelin -o "$work/mingw/known_answers_host.exe" || die "FAIL the MinGW host does not build against the kit"
cp "$kit/vorelin.dll" "$work/mingw/"
status=0
(cd "$work/mingw" && "$run" known_answers_host.exe) >"$work/mingw.log" 2>&1 || status=$?
[ "$status" -eq 0 ] && tr -d '\r' <"$work/mingw.log" | grep -q 'known answers: all passed' ||
  { tr -d '\r' <"$work/mingw.log" | tail -5; die "FAIL the MinGW host linked against the kit failed (exit $status)"; }
echo "kit test ($arch): the MinGW host linked against libvorelin.dll.a passed"

# 3b. The README's MinGW command as written (the cross compiler for gcc), in a
# copy of the kit with a host.c that includes <vorelin.h>.
readmeLine=$(tr -d '\r' <"$kit/README.txt" | sed -n 's/^ *MinGW: *//p')
[ -n "$readmeLine" ] || die "FAIL the kit's README has no MinGW command"
[[ "$readmeLine" = "gcc "* ]] || die "FAIL the kit's MinGW command does not start with gcc: $readmeLine"
mkdir -p "$work/readme"
cp "$kit"/* "$work/readme/"
cat >"$work/readme/host.c" <<'EOF'
#include <stdio.h>
#include <string.h>
#include <vorelin.h>

int main(void) {
  char key[VORELIN_COMM_KEY_SIZE];
  if (Vorelin_MakeCommKey("abc", key) != 24 || strcmp(key, "kAFQmDzST7DWlj99KOF/cg==") != 0) {
    return 1;
  }
  puts("readme host: passed");
  return 0;
}
EOF
(cd "$work/readme" && eval "$triple-gcc-posix ${readmeLine#gcc }") >"$work/readme.log" 2>&1 ||
  { cat "$work/readme.log"; die "FAIL the kit's README command does not build host.c: $readmeLine"; }
status=0
(cd "$work/readme" && "$run" a.exe) >"$work/readme-run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] && tr -d '\r' <"$work/readme-run.log" | grep -qx 'readme host: passed' ||
  { tr -d '\r' <"$work/readme-run.log" | tail -5; die "FAIL the host built by the README's command failed (exit $status)"; }
echo "kit test ($arch): the README's MinGW command builds a host that passes: $readmeLine"

# 4. The zip.
if [ -n "$zip" ]; then
  (cd "$work" && unzip -q "$zip" -d unzipped) || die "FAIL cannot unpack $zip"
  diff -r "$work/unzipped/$(basename "$kit")" "$kit" >/dev/null || die "FAIL $zip does not unpack to the kit"
  [ "$(cd "$work/unzipped" && ls)" = "$(basename "$kit")" ] || die "FAIL $zip holds more than the kit's directory"
  echo "kit test ($arch): $(basename "$zip") unpacks to exactly the kit"
fi
echo "kit test ($arch): passed"
