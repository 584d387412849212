# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Debian's OpenSSL source package for the cross targets' libcrypto: the pin,
# fetching through a private apt configuration, and verification. Sourced by
# scripts/cross/build-openssl.sh and scripts/cross/update-openssl-pin.sh.
#
# The pin (scripts/cross/openssl.pin) names one source version and the
# SHA-256 of its .dsc; the .dsc's own Checksums-Sha256 cover the tarballs, so
# the pin fixes every byte of the source. apt checks a download against the
# Sources index of the signed Release files; the pin is checked on top of it,
# and again on every use of a cached copy.

# VORELIN_OPENSSL_PIN names another pin file (for the tests of these scripts).
vorelinPinFile="${VORELIN_OPENSSL_PIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/openssl.pin}"

vorelin_openssl_log() { echo "openssl-source: $*" >&2; }

# Reads the pin into pinVersion and pinDscSha256; fails on anything but the
# two expected lines (comments and blank lines aside).
vorelin_openssl_read_pin() {
  local file="${1:-$vorelinPinFile}" line key value
  pinVersion="" pinDscSha256=""
  [ -f "$file" ] || { vorelin_openssl_log "no pin file $file"; return 1; }
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in '' | '#'*) continue ;; esac
    key="${line%%=*}" value="${line#*=}"
    case "$key" in
    version) [[ "$value" =~ ^[0-9][A-Za-z0-9.+~-]*$ ]] && [ -z "$pinVersion" ] && pinVersion="$value" ||
      { vorelin_openssl_log "$file: bad version line: $line"; return 1; } ;;
    dsc-sha256) [[ "$value" =~ ^[0-9a-f]{64}$ ]] && [ -z "$pinDscSha256" ] && pinDscSha256="$value" ||
      { vorelin_openssl_log "$file: bad dsc-sha256 line: $line"; return 1; } ;;
    *) vorelin_openssl_log "$file: unknown line: $line"; return 1 ;;
    esac
  done <"$file"
  [ -n "$pinVersion" ] && [ -n "$pinDscSha256" ] ||
    { vorelin_openssl_log "$file must give version= and dsc-sha256="; return 1; }
}

# The .dsc file name of a version (the epoch is not part of file names).
vorelin_openssl_dsc_name() { echo "openssl_${1#*:}.dsc"; }

# Prints "sha256 size name" for each file the .dsc lists.
vorelin_openssl_dsc_files() {
  awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $1, $2, $3}' "$1"
}

# Verifies a source directory against a version and .dsc SHA-256: the .dsc's
# hash, its Source and Version fields, and every file it lists (name, size
# and SHA-256). Nothing the fetch wrote is trusted beyond these bytes.
vorelin_openssl_verify_source() {
  local dir="$1" version="$2" dscSha256="$3" dsc got sum size name count=0
  dsc="$dir/$(vorelin_openssl_dsc_name "$version")"
  [ -f "$dsc" ] || { vorelin_openssl_log "no ${dsc##*/} in $dir"; return 1; }
  got="$(sha256sum "$dsc" | cut -d' ' -f1)"
  [ "$got" = "$dscSha256" ] ||
    { vorelin_openssl_log "${dsc##*/} has SHA-256 $got, the pin says $dscSha256"; return 1; }
  grep -qx 'Source: openssl' "$dsc" && grep -qxF "Version: $version" "$dsc" ||
    { vorelin_openssl_log "${dsc##*/} is not openssl $version"; return 1; }
  while read -r sum size name; do
    [[ "$sum" =~ ^[0-9a-f]{64}$ && "$size" =~ ^[0-9]+$ && "$name" =~ ^[A-Za-z0-9][A-Za-z0-9.+~_-]*$ ]] ||
      { vorelin_openssl_log "${dsc##*/}: unreadable checksum line"; return 1; }
    [ -f "$dir/$name" ] && [ "$(stat -c %s "$dir/$name")" = "$size" ] &&
      [ "$(sha256sum "$dir/$name" | cut -d' ' -f1)" = "$sum" ] ||
      { vorelin_openssl_log "$name does not match ${dsc##*/}"; return 1; }
    count=$((count + 1))
  done < <(vorelin_openssl_dsc_files "$dsc")
  [ "$count" -ge 2 ] || { vorelin_openssl_log "${dsc##*/} lists $count files"; return 1; }
}

# A private apt configuration in a new directory (its own sources list,
# lists and cache), so the machine's apt sources and lists stay untouched.
# Sets vorelinAptDir and the array vorelinApt (options for apt-get and
# apt-cache). As root, apt downloads as its sandbox user _apt where one
# exists, so every directory it writes is made _apt's.
vorelin_openssl_apt_init() {
  vorelinAptDir="$(mktemp -d "${TMPDIR:-/tmp}/vorelin-apt.XXXXXX")"
  mkdir -p "$vorelinAptDir/lists/partial" "$vorelinAptDir/cache/archives/partial" \
    "$vorelinAptDir/sources.list.d" "$vorelinAptDir/download"
  cat >"$vorelinAptDir/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
  vorelinApt=(-o "Dir::Etc::sourcelist=$vorelinAptDir/sources.list"
    -o "Dir::Etc::sourceparts=$vorelinAptDir/sources.list.d"
    -o "Dir::State::Lists=$vorelinAptDir/lists"
    -o "Dir::Cache=$vorelinAptDir/cache"
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
  vorelinAptSandboxed=""
  if [ "$(id -u)" -eq 0 ]; then
    if id -u _apt >/dev/null 2>&1; then
      chmod 0755 "$vorelinAptDir"
      chown -R _apt:root "$vorelinAptDir/lists" "$vorelinAptDir/cache" "$vorelinAptDir/download"
      vorelinApt+=(-o "APT::Sandbox::User=_apt")
      vorelinAptSandboxed=1
    else
      vorelinApt+=(-o "APT::Sandbox::User=root")
    fi
  fi
}

vorelin_openssl_apt_cleanup() {
  [ -n "${vorelinAptDir:-}" ] && rm -rf "$vorelinAptDir"
  vorelinAptDir=""
}

# Fails if apt said it ran a download as root although a sandbox user exists.
vorelin_openssl_apt_sandbox_held() {
  [ -z "$vorelinAptSandboxed" ] && return 0
  if grep -qi 'unsandboxed' "$1"; then
    vorelin_openssl_log "apt did not download as _apt:"
    grep -i 'unsandboxed' "$1" >&2
    return 1
  fi
}

# Reads the signed indexes. Fails when they cannot be fetched (offline).
vorelin_openssl_apt_update() {
  if ! apt-get "${vorelinApt[@]}" -q update >"$vorelinAptDir/update.log" 2>&1; then
    vorelin_openssl_log "apt-get update for the source index failed:"
    tail -5 "$vorelinAptDir/update.log" >&2
    return 1
  fi
  grep -q '^[WE]:' "$vorelinAptDir/update.log" && {
    vorelin_openssl_log "apt-get update reported problems:"
    grep '^[WE]:' "$vorelinAptDir/update.log" >&2
    return 1
  }
  vorelin_openssl_apt_sandbox_held "$vorelinAptDir/update.log"
}

# Every openssl source version the signed indexes list, newest first (by
# Debian's version comparison).
vorelin_openssl_listed_versions() {
  local version other placed sorted=() versions=()
  while read -r version; do
    sorted=() placed=""
    for other in "${versions[@]}"; do
      if [ -z "$placed" ] && dpkg --compare-versions "$version" gt "$other"; then
        sorted+=("$version")
        placed=1
      fi
      sorted+=("$other")
    done
    [ -z "$placed" ] && sorted+=("$version")
    versions=("${sorted[@]}")
  done < <(apt-cache "${vorelinApt[@]}" showsrc openssl 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  [ ${#versions[@]} -eq 0 ] || printf '%s\n' "${versions[@]}"
}

# The .dsc's SHA-256 as the signed index gives it for a version.
vorelin_openssl_index_dsc_sha256() {
  apt-cache "${vorelinApt[@]}" showsrc openssl 2>/dev/null |
    awk -v v="$1" -v f="$(vorelin_openssl_dsc_name "$1")" '
      /^$/ {ver = ""; on = 0; next}
      /^Version: / {ver = $2}
      /^Checksums-Sha256:/ {on = 1; next}
      /^[^ ]/ {on = 0}
      on && ver == v && $3 == f {print $1; exit}'
}

# Downloads the source of one version into a new directory, printed on
# success; apt checks each file against the signed index as it downloads.
vorelin_openssl_fetch() {
  local version="$1" dir="$vorelinAptDir/download/$1"
  mkdir -p "$dir"
  [ -n "$vorelinAptSandboxed" ] && chown _apt:root "$dir"
  if ! (cd "$dir" && apt-get "${vorelinApt[@]}" -q source --download-only "openssl=$version") \
    >"$vorelinAptDir/download-$version.log" 2>&1; then
    vorelin_openssl_log "the archive does not serve the source of openssl $version:"
    grep -E '^(E|W|Err):' "$vorelinAptDir/download-$version.log" | head -5 >&2
    return 1
  fi
  vorelin_openssl_apt_sandbox_held "$vorelinAptDir/download-$version.log" || return 1
  echo "$dir"
}
