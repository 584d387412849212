#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the kit for Windows hosts from a cross build: vorelin-<version>-win32.zip
# or -win64.zip, holding vorelin.dll, vorelin.h, vorelin.def, import libraries
# for MSVC's linker (vorelin.lib, made with llvm-dlltool) and for MinGW
# (libvorelin.dll.a), the licences (vorelin's LICENSE, OpenSSL's, the
# MinGW-w64 runtime's), a README for Windows hosts and SHA256SUMS over them.
#
#   packaging/windows/make-kit.sh ARCH BUILD-DIR OPENSSL-PREFIX OUT-DIR
#
# ARCH is i686 or x86_64; OPENSSL-PREFIX the libcrypto build the DLL linked
# (its BUILDINFO and LICENSE.txt). The kit's directory is left in OUT-DIR
# beside the zip, and its path is the last line printed. Version and
# constants are read back from the DLL's version resource. File times in the
# zip are SOURCE_DATE_EPOCH (else the commit's time), names sorted, so one
# commit gives the same zip. Fails, naming the file, when the top-level
# LICENSE is missing; the kit's directory is then made without it and no zip.
# A kit of a deployment's constants (its DLL's DeploymentConstants) carries
# them, so it is its user's alone until published: a new OUT-DIR is made
# 0700 and the kit's files 0600, and an OUT-DIR that others could open or
# replace is refused (vorelin_refuse_open_output in scripts/lib.sh).
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
[ $# -eq 4 ] || die "usage: $0 i686|x86_64 BUILD-DIR OPENSSL-PREFIX OUT-DIR"
arch="$1" build="$2" openssl="$3" out="$4"
root="$(cd "$(dirname "$0")/../.." && pwd)"
case "$arch" in
i686) bits=32 machine=i386 kill=(-k) other="a 64-bit process needs the win64 kit." ;;
x86_64) bits=64 machine=i386:x86-64 kill=() other="a 32-bit process needs the win32 kit." ;;
*) die "ARCH must be i686 or x86_64" ;;
esac
dlltool="$(command -v llvm-dlltool-14 || command -v llvm-dlltool || true)"
[ -n "$dlltool" ] || die "llvm-dlltool not found (Debian package llvm-14)"
for f in vorelin.dll vorelin.def vorelin-import.def libvorelin.dll.a; do
  [ -f "$build/$f" ] || die "no $build/$f: build the windows preset first"
done
[ -f "$openssl/BUILDINFO" ] && [ -f "$openssl/LICENSE.txt" ] || die "no libcrypto build in $openssl"

info="$(mktemp)"
trap 'rm -f "$info"' EXIT
/usr/bin/python3 "$root/tests/windows/read_version_info.py" "$build/vorelin.dll" --bits "$bits" \
  --version "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" \
  --json "$info" >/dev/null || die "the DLL's version resource does not check"
field() { /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["strings"][sys.argv[2]])' "$info" "$1"; }
version="$(field ProductVersion)"
constants="$(field DeploymentConstants)"
fingerprint="$(field DeploymentFingerprint)"
[[ "$fingerprint" =~ ^[0-9a-f]{16}-[0-9a-f]{16}$ ]] || die "deployment fingerprint '$fingerprint' from the DLL"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "version '$version' from the DLL"
if [ "$constants" != development ]; then
  umask 077
  vorelin_refuse_open_output OUT-DIR "$out"
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"

name="vorelin-$version-win$bits"
kit="$out/$name"
rm -rf "$kit" "$out/$name.zip"
mkdir -p "$kit"
cp "$build/vorelin.dll" "$build/vorelin.def" "$build/libvorelin.dll.a" "$kit/"
cp "$root/api/vorelin.h" "$kit/"
"$dlltool" -m "$machine" "${kill[@]}" -d "$build/vorelin-import.def" -D vorelin.dll -l "$kit/vorelin.lib" ||
  die "llvm-dlltool failed"
cp "$openssl/LICENSE.txt" "$kit/OPENSSL-LICENSE.txt"
runtime="/usr/share/doc/mingw-w64-$(tr _ - <<<"$arch")-dev/copyright"
[ -f "$runtime" ] || die "no $runtime (Debian package mingw-w64-$(tr _ - <<<"$arch")-dev)"
cp "$runtime" "$kit/MINGW-W64-COPYRIGHT.txt"

if [ "$constants" = development ]; then
  constantsText="This kit was built with the DEVELOPMENT deployment constants: it must not
talk to real devices. Build one with the deployment's constants for that;
the DLL's version resource says which constants it holds (SpecialBuild)."
else
  constantsText="This kit was built with the deployment's own constants; the DLL's version
resource says so (DeploymentConstants)."
fi
constantsText="$constantsText

Deployment fingerprint: $fingerprint
The same value is in the DLL's version resource (DeploymentFingerprint, on
the Details tab of the file's properties) and at the top of SHA256SUMS. It
tells one deployment's build from another's without revealing the
constants; compare it with the fingerprint your deployment expects."
if [ "$bits" = 32 ]; then
  convention="On 32-bit Windows they use the standard-call convention (__stdcall, the
function removes its arguments); vorelin.h declares them so. vorelin.lib
names the decorated symbols an MSVC-compiled caller asks for
(_Vorelin_AESDecrypt@20 and so on) and resolves them to the plain names."
else
  convention="On 64-bit Windows there is one calling convention; vorelin.h declares
the functions for it."
fi
opensslVersion="$(sed -n 's/^openssl-version=//p' "$openssl/BUILDINFO")"
opensslDebian="$(sed -n 's/^debian-version=//p' "$openssl/BUILDINFO")"
VERSION="$version" BITS="$bits" OTHER="$other" CONSTANTS="$constantsText" CONVENTION="$convention" \
  OPENSSL="$opensslVersion" OPENSSL_DEBIAN="$opensslDebian" /usr/bin/python3 - \
  "$root/packaging/windows/README.txt" "$kit/README.txt" <<'EOF'
import os, sys
text = open(sys.argv[1], encoding="utf-8").read()
for key in ("VERSION", "BITS", "OTHER", "CONSTANTS", "CONVENTION", "OPENSSL", "OPENSSL_DEBIAN"):
    text = text.replace("@%s@" % key, os.environ[key])
if "@" in text.replace("@20", ""):
    sys.exit("README.txt: a placeholder is left")
# Windows hosts read it with Notepad: CRLF line ends.
open(sys.argv[2], "w", encoding="ascii", newline="\r\n").write(text)
EOF

licenseMissing=""
if [ -f "$root/LICENSE" ]; then
  cp "$root/LICENSE" "$kit/LICENSE"
else
  licenseMissing=1
fi
(cd "$kit" && { echo "# vorelin $version win$bits, deployment fingerprint $fingerprint"
  find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs sha256sum; } >SHA256SUMS)
[ -z "$licenseMissing" ] ||
  die "$root/LICENSE is missing: the kit must carry the project's MIT licence; $kit has no LICENSE and no zip was made"

epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}"
find "$kit" -exec touch -h -d "@$epoch" {} +
(cd "$out" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$name.zip") || die "zip failed"
[ "$constants" = development ] || vorelin_check_private "$kit" "$out/$name.zip"
echo "make-kit: $out/$name.zip ($(stat -c %s "$out/$name.zip") bytes, $constants constants)" >&2
echo "$kit"
