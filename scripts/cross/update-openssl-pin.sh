#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Updates scripts/cross/openssl.pin, the OpenSSL source of the cross targets:
# the newest openssl source version that Debian's signed indexes list, whose
# source the archive serves, and whose .dsc and tarballs match the index and
# the .dsc. Versions that fail are named with the reason.
#
#   scripts/cross/update-openssl-pin.sh           write the pin (and say what changed)
#   scripts/cross/update-openssl-pin.sh --check   write nothing; exit 1 if the pin is not that version
#
# Uses the same private apt configuration as scripts/cross/build-openssl.sh
# (downloads as _apt where it exists). Commit the new pin with the change that
# needs it; the next build fetches and verifies exactly that.
set -euo pipefail

scriptDir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source-path=SCRIPTDIR source=../lib.sh
source "$scriptDir/../lib.sh"
# shellcheck source-path=SCRIPTDIR source=openssl-source.sh
source "$scriptDir/openssl-source.sh"

log() { echo "update-openssl-pin: $*" >&2; }
check=""
case "${1:-}" in
"") ;;
--check) check=1 ;;
*) die "usage: $0 [--check]" 2 ;;
esac

trap vorelin_openssl_apt_cleanup EXIT
vorelin_openssl_apt_init
vorelin_openssl_apt_update || die "cannot read the signed indexes"
mapfile -t versions < <(vorelin_openssl_listed_versions)
[ ${#versions[@]} -gt 0 ] || die "the indexes list no openssl source"
log "listed: ${versions[*]}"

chosen="" chosenSha256=""
for version in "${versions[@]}"; do
  indexed="$(vorelin_openssl_index_dsc_sha256 "$version")"
  if [ -z "$indexed" ]; then
    log "$version: no .dsc checksum in the index"
    continue
  fi
  if ! dir="$(vorelin_openssl_fetch "$version")"; then
    log "$version: source not served"
    continue
  fi
  if ! vorelin_openssl_verify_source "$dir" "$version" "$indexed"; then
    log "$version: the download does not match the index and its .dsc"
    continue
  fi
  chosen="$version" chosenSha256="$indexed"
  break
done
[ -n "$chosen" ] || die "no listed version is served and verifies"
log "newest served and verified: $chosen (.dsc SHA-256 $chosenSha256)"

current="" currentSha256=""
if vorelin_openssl_read_pin 2>/dev/null; then
  current="$pinVersion" currentSha256="$pinDscSha256"
fi
if [ "$current" = "$chosen" ] && [ "$currentSha256" = "$chosenSha256" ]; then
  log "the pin is current"
  exit 0
fi
if [ -n "$check" ]; then
  die "the pin says ${current:-nothing} (${currentSha256:-no hash}); run $0 to update it"
fi
new="$(mktemp "$vorelinPinFile.XXXXXX")"
{
  sed -n '/^#/p' "$vorelinPinFile" 2>/dev/null || true
  echo "version=$chosen"
  echo "dsc-sha256=$chosenSha256"
} >"$new"
mv "$new" "$vorelinPinFile"
chmod 0644 "$vorelinPinFile"
log "pin updated from ${current:-nothing} to $chosen"
