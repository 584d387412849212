#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The DLL reads nothing from the directories compiled into its libcrypto.
#
#   openssl-dirs-test.sh BUILDINFO DIR
#
# BUILDINFO names OPENSSLDIR, ENGINESDIR and MODULESDIR (written by
# scripts/cross/build-openssl.sh); DIR holds vorelin.dll, wine_host.exe and
# dir_probe.exe. Runs under the Wine prefix in WINEPREFIX (wine-run.sh's
# default otherwise; VORELIN_WINE_ARCH=win64 for a 64-bit one), where it plants in those directories what libcrypto
# would read there: an openssl.cnf that makes OpenSSL's initialisation fail
# (so a DLL that loaded it would not load), certificate files, module DLLs.
# Then, with Wine's file trace on:
#   1. dir_probe.exe opens, lists and loads files there: each access must show
#      in the trace (the trace sees such reads);
#   2. wine_host.exe runs every check of the DLL, loading and unloading it:
#      it must pass, and its trace must not name any of these directories or
#      the files OpenSSL keeps in them.
set -euo pipefail
vorelin_script="openssl dirs"
# shellcheck source-path=SCRIPTDIR source=../../scripts/lib.sh
source "$(dirname "$0")/../../scripts/lib.sh"

buildInfo="$1"
dir="$2"
here="$(cd "$(dirname "$0")" && pwd)"
# VORELIN_WINE_ARCH: win32 (default) or win64, the prefix's kind.
wine=("$here/wine-run.sh")
[ "${VORELIN_WINE_ARCH:-win32}" = win64 ] && wine+=(--win64)
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vorelin/wine-${VORELIN_WINE_ARCH:-win32}}"

value() { sed -n "s/^$1=//p" "$buildInfo"; }
opensslDir="$(value OPENSSLDIR)"
enginesDir="$(value ENGINESDIR)"
modulesDir="$(value MODULESDIR)"
root="C:/Windows/System32/"
for d in "$opensslDir" "$enginesDir" "$modulesDir"; do
  case "$d" in "$root"?*) ;; *) die "FAIL compiled-in directory '$d' is not under $root" ;; esac
done

# Windows path -> the prefix's file (System32, and SysWOW64 where 32-bit
# processes of a 64-bit prefix look instead).
hostPaths() {
  local rest="${1#"$root"}" sub
  for sub in system32 syswow64; do
    [ -d "$WINEPREFIX/drive_c/windows/$sub" ] && echo "$WINEPREFIX/drive_c/windows/$sub/$rest"
  done
}
[ -n "$(hostPaths "$opensslDir")" ] || die "FAIL no Wine prefix at $WINEPREFIX"

planted=()
plant() { # windows-path content
  local path
  while read -r path; do
    mkdir -p "$(dirname "$path")"
    printf '%s\n' "$2" >"$path"
    planted+=("$path")
  done < <(hostPaths "$1")
}
unusedRoot="${opensslDir%/*}" # a directory of its own, directly in System32
[[ "$unusedRoot" =~ ^C:/Windows/System32/[A-Za-z0-9._-]+$ ]] || die "FAIL '$unusedRoot' is not a directory of its own"
for d in "$enginesDir" "$modulesDir"; do
  case "$d" in "$unusedRoot"/*) ;; *) die "FAIL '$d' is not under $unusedRoot" ;; esac
done
cleanup() { while read -r path; do rm -rf "$path"; done < <(hostPaths "$unusedRoot"); }
trap cleanup EXIT
brokenConfig='openssl_conf = openssl_init
[openssl_init]
providers = provider_sect
[provider_sect]
nosuch = nosuch_sect
[nosuch_sect]
activate = 1'
plant "$opensslDir/openssl.cnf" "$brokenConfig"
plant "$opensslDir/cert.pem" "not a certificate"
plant "$opensslDir/ct_log_list.cnf" "$brokenConfig"
plant "$opensslDir/certs/0123abcd.0" "not a certificate"
plant "$opensslDir/private/key.pem" "not a key"
plant "$modulesDir/legacy.dll" "not a module"
plant "$modulesDir/fips.dll" "not a module"
plant "$enginesDir/capi.dll" "not an engine"
echo "openssl dirs: planted ${#planted[@]} files under $unusedRoot"

# What a trace line shows of these directories and files.
pattern="$(printf '%s' "$unusedRoot" | sed 's|^C:/Windows/System32/||; s|[.]|[.]|g')"
pattern="$pattern|openssl[.]cnf|ct_log_list|cert[.]pem|ossl-modules|engines-3"

# 1. The trace sees reads of these files.
probes=("$opensslDir/openssl.cnf" "$opensslDir/certs/" "$modulesDir/legacy.dll" "$enginesDir/capi.dll"
  "$opensslDir/cert.pem")
(cd "$dir" && WINEDEBUG=+file "${wine[@]}" dir_probe.exe "${probes[@]}") >"$dir/dir_probe.out" 2>"$dir/dir_probe.trace" ||
  die "FAIL dir_probe.exe failed"
for probe in "${probes[@]}"; do
  leaf="${probe%/}"
  leaf="${leaf##*/}"
  grep -i 'NtCreateFile' "$dir/dir_probe.trace" | grep -iE "$pattern" | grep -qiF "$leaf" ||
    die "FAIL the trace does not show dir_probe.exe reading $probe"
done
echo "openssl dirs: the file trace shows each of ${#probes[@]} reads by dir_probe.exe"

# 2. The DLL under the same trace.
status=0
(cd "$dir" && WINEDEBUG=+file "${wine[@]}" wine_host.exe vorelin.dll) >"$dir/wine_host_traced.out" \
  2>"$dir/wine_host.trace" || status=$?
tr -d '\r' <"$dir/wine_host_traced.out" >"$dir/wine_host_traced.log"
[ "$status" -eq 0 ] && grep -qx 'wine host: all passed' "$dir/wine_host_traced.log" &&
  [ "$(tail -1 "$dir/wine_host_traced.log")" = 'wine host: exited cleanly' ] ||
  { cat "$dir/wine_host_traced.log"; die "FAIL wine_host.exe failed with the planted files"; }
lines="$(grep -c '' "$dir/wine_host.trace" || true)"
[ "$lines" -gt 100 ] || die "FAIL the trace of wine_host.exe has only $lines lines"
if grep -iE "$pattern" "$dir/wine_host.trace" >"$dir/wine_host.trace.hits"; then
  head -5 "$dir/wine_host.trace.hits"
  die "FAIL vorelin.dll looked into the compiled-in directories"
fi
echo "openssl dirs: wine_host.exe passed; $lines trace lines, none names those directories"
echo "openssl dirs: passed"
