#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Releases: the ABI against abi/, two builds compared byte for byte, the
# Debian packages (lintian, contents, dependencies, the development marker,
# the deployment fingerprint, one version for the packages, .changes and
# .buildinfo), the installed
# packages with the CMake, pkg-config and Python consumers, the Python module
# installed into a virtual environment, and a package built for a deployment
# from a tree without .git (as a release tarball unpacks), whose constants
# never reach a command line (the build traced), the log, or outlive the
# clean step, and whose packages and kept build root are private to this
# user, every file and directory of them.
#
# The packages are installed into the system (apt-get, purged afterwards)
# when CI=true or VORELIN_INSTALL_DEBS=1; otherwise they are unpacked into a
# temporary root and the consumers are pointed at it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
vorelin_need_packages lintian devscripts python3-venv python3-pip python3-pytest \
  python3-cryptography python3-setuptools make gcc

root=$PWD
work=$(mktemp -d)
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then
    vorelin_apt_get purge -y -qq libvorelin1 libvorelin-dev vorelin-tools \
      python3-vorelin >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
pyenv=(env -u PYTHONPATH -u PYTHONHOME PATH=/usr/sbin:/usr/bin:/sbin:/bin)

step "ABI against abi/libvorelin.so.1.abi"
bash scripts/check-abi.sh

step "two builds, compared"
debs="$work/debs"
bash scripts/check-reproducible.sh "$debs"

# lintian on a build's .changes: no error and no warning (overrides are in
# debian/, each with its reason).
run_lintian() {
  local changes
  changes=$(find "$1" -maxdepth 1 -name '*.changes' | head -n 1)
  [ -n "$changes" ] || die "no .changes in $1"
  lintian --fail-on error,warning --display-level '>=warning' "$changes" 2>/dev/null ||
    die "lintian reports errors or warnings for $(basename "$changes")"
  echo "lintian: no errors, no warnings ($(basename "$changes"))"
}

# Checks one build's packages in $1, built with constants of kind $2.
check_packages() {
  local dir=$1 kind=$2 binary marker=""
  [ "$kind" = development ] && marker="~dev"
  binary="$version$marker"
  local pkg deb file
  for pkg in libvorelin1 libvorelin-dev vorelin-tools python3-vorelin; do
    deb=$(find "$dir" -maxdepth 1 -name "${pkg}_*.deb" | head -n 1)
    [ -n "$deb" ] || die "no $pkg package"
    [ "$(dpkg-deb -f "$deb" Version)" = "$binary" ] ||
      die "$pkg has version $(dpkg-deb -f "$deb" Version), not $binary"
    dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||' >"$work/$pkg.list"
  done
  local path
  for path in "usr/lib/$multiarch/libvorelin.so.1" "usr/lib/$multiarch/libvorelin.so.1.0.0"; do
    grep -qxF "$path" "$work/libvorelin1.list" || die "libvorelin1 lacks $path"
  done
  ! grep -q '\.so$\|include/\|pkgconfig\|cmake' "$work/libvorelin1.list" ||
    die "libvorelin1 holds development files"
  for path in usr/include/vorelin.h usr/include/vorelin_fingerprint.h "usr/lib/$multiarch/libvorelin.so" \
    "usr/lib/$multiarch/pkgconfig/vorelin.pc" "usr/lib/$multiarch/cmake/vorelin/vorelin-config.cmake"; do
    grep -qxF "$path" "$work/libvorelin-dev.list" || die "libvorelin-dev lacks $path"
  done
  for path in usr/bin/vorelin usr/share/man/man1/vorelin.1.gz usr/share/bash-completion/completions/vorelin; do
    grep -qxF "$path" "$work/vorelin-tools.list" || die "vorelin-tools lacks $path"
  done
  for path in usr/lib/python3/dist-packages/vorelin/__init__.py \
    usr/lib/python3/dist-packages/vorelin/py.typed; do
    grep -qxF "$path" "$work/python3-vorelin.list" || die "python3-vorelin lacks $path"
  done

  # One version for everything the build made: the .changes and .buildinfo
  # are named and versioned as the packages are.
  local meta
  for meta in changes buildinfo; do
    file=$(find "$dir" -maxdepth 1 -name "*.$meta" | head -n 1)
    [ -n "$file" ] || die "no .$meta in $dir"
    [[ "$(basename "$file")" = "vorelin_${binary#*:}_"*".$meta" ]] ||
      die "$(basename "$file") is not named for version $binary"
    grep -qxF "Version: $binary" "$file" || die "$(basename "$file") does not carry version $binary"
  done

  local lib dev tools py
  lib=$(find "$dir" -maxdepth 1 -name 'libvorelin1_*.deb')
  dev=$(find "$dir" -maxdepth 1 -name 'libvorelin-dev_*.deb')
  tools=$(find "$dir" -maxdepth 1 -name 'vorelin-tools_*.deb')
  py=$(find "$dir" -maxdepth 1 -name 'python3-vorelin_*.deb')
  for deb in "$dev" "$tools"; do
    dpkg-deb -f "$deb" Depends | grep -qF "libvorelin1 (= $binary)" ||
      die "$(basename "$deb") does not depend on exactly libvorelin1 $binary"
  done
  dpkg-deb -f "$py" Depends | grep -qF "libvorelin1 (>= $upstream)" ||
    die "python3-vorelin does not depend on libvorelin1 >= $upstream"
  local symbols
  symbols=$(dpkg-deb -I "$lib" symbols | awk '/@Base/ { print $1 }' | sort | tr '\n' ' ')
  [ "$symbols" = "Vorelin_AESDecrypt@Base Vorelin_AESEncrypt@Base Vorelin_DecryptDeviceInfo@Base Vorelin_MakeCommKey@Base Vorelin_MakeSignature@Base " ] ||
    die "libvorelin1's symbols: $symbols"
  dpkg-deb -I "$lib" triggers | grep -q 'activate-noawait ldconfig' || die "libvorelin1 has no ldconfig trigger"

  local text
  case "$kind" in
    development) text="carries the development deployment constants" ;;
    deployment) text="carries the deployment constants it was built with" ;;
  esac
  for deb in "$lib" "$tools"; do
    dpkg-deb -f "$deb" Description | tr -s ' \n' '  ' | grep -qF "$text" ||
      die "$(basename "$deb")'s description does not say it $text"
  done

  dpkg-deb -x "$tools" "$work/tools-$kind"
  # The descriptions give the deployment fingerprint the packaged tool reports.
  dpkg-deb -x "$lib" "$work/tools-$kind"
  local fingerprint
  fingerprint=$(LD_LIBRARY_PATH="$work/tools-$kind/usr/lib/$multiarch" "$work/tools-$kind/usr/bin/vorelin" info 2>/dev/null |
    sed -n 's/^fingerprint: //p')
  [[ "$fingerprint" =~ ^[0-9a-f]{16}-[0-9a-f]{16}$ ]] || die "the packaged tool reports no fingerprint"
  for deb in "$lib" "$tools"; do
    dpkg-deb -f "$deb" Description | grep -qxF " Deployment fingerprint: $fingerprint" ||
      die "$(basename "$deb")'s description does not end with the tool's fingerprint $fingerprint"
  done
  # So do the development package's header, vorelin.pc and CMake package.
  dpkg-deb -x "$dev" "$work/dev-$kind"
  grep -qxF "#define VORELIN_FINGERPRINT \"$fingerprint\"" "$work/dev-$kind/usr/include/vorelin_fingerprint.h" ||
    die "libvorelin-dev's vorelin_fingerprint.h does not give the tool's fingerprint $fingerprint"
  [ "$(PKG_CONFIG_PATH="$work/dev-$kind/usr/lib/$multiarch/pkgconfig" pkg-config --variable=fingerprint vorelin)" = \
    "$fingerprint" ] || die "libvorelin-dev's vorelin.pc does not give the tool's fingerprint $fingerprint"
  grep -qxF "set(vorelin_FINGERPRINT \"$fingerprint\")" "$work/dev-$kind/usr/lib/$multiarch/cmake/vorelin/vorelin-config.cmake" ||
    die "libvorelin-dev's CMake package does not set vorelin_FINGERPRINT to the tool's fingerprint $fingerprint"
  readelf -d "$work/tools-$kind/usr/bin/vorelin" | grep -q 'FLAGS.*NOW' || die "the tool is not linked with BIND_NOW"
  readelf -lW "$work/tools-$kind/usr/bin/vorelin" | grep -q GNU_RELRO || die "the tool has no RELRO"
  readelf -h "$work/tools-$kind/usr/bin/vorelin" | grep -q 'DYN' || die "the tool is not position-independent"
  ! readelf -d "$work/tools-$kind/usr/bin/vorelin" | grep -q 'RPATH\|RUNPATH' || die "the packaged tool has an RPATH"
  echo "packages of $binary: contents, exact dependencies, symbols, $kind constants in the descriptions, fingerprint $fingerprint"
}

step "the packages (development constants)"
run_lintian "$debs"
check_packages "$debs" development

# The consumers against packages installed under $1 ("/" for the system).
use_packages() {
  local sysroot=$1 out=$2
  local -a cmakeArgs=() pcEnv=() libEnv=() pyEnv=()
  if [ "$sysroot" != / ]; then
    cmakeArgs=(-DCMAKE_PREFIX_PATH="$sysroot/usr")
    pcEnv=(PKG_CONFIG_PATH="$sysroot/usr/lib/$multiarch/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$sysroot")
    libEnv=(LD_LIBRARY_PATH="$sysroot/usr/lib/$multiarch")
    pyEnv=(PYTHONPATH="$sysroot/usr/lib/python3/dist-packages"
      VORELIN_LIBRARY="$sysroot/usr/lib/$multiarch/libvorelin.so.1")
  else
    sysroot=""
  fi
  [ "$(env "${libEnv[@]}" "$sysroot/usr/bin/vorelin" commkey abc)" = "kAFQmDzST7DWlj99KOF/cg==" ] ||
    die "the packaged tool"
  vorelin_run_consumers "$out" "${cmakeArgs[@]}" -- "${pcEnv[@]}"
  # The Python tests against the packaged module, not the one in bindings/python/,
  # with the packaged tool writing the vectors both runners check.
  local where
  where=$(cd "$out" && "${pyenv[@]}" "${pyEnv[@]}" python3 -c 'import vorelin; print(vorelin.__file__)')
  [ "$where" = "$sysroot/usr/lib/python3/dist-packages/vorelin/__init__.py" ] ||
    die "python3 imports vorelin from $where"
  (cd "$out" && "${pyenv[@]}" "${pyEnv[@]}" "${libEnv[@]}" VORELIN_TOOL="$sysroot/usr/bin/vorelin" \
    python3 -m pytest -q -p no:cacheprovider "$root/bindings/python/tests")
}

for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
if [ "${CI:-}" = true ] || [ "${VORELIN_INSTALL_DEBS:-}" = 1 ]; then
  step "install the packages into the system (purged right after)"
  installed=1
  mapfile -t toInstall < <(find "$debs" -maxdepth 1 -name '*.deb' ! -name '*-dbgsym_*' | sort)
  vorelin_apt_get install -y -qq --no-install-recommends "${toInstall[@]}" >/dev/null
  [ "$(pkg-config --cflags vorelin | tr -d ' ')" = "" ] || die "pkg-config --cflags vorelin is not empty"
  [ "$(pkg-config --libs vorelin | tr -d ' ')" = "-lvorelin" ] || die "pkg-config --libs vorelin"
  use_packages / "$work/system"
  vorelin_apt_get purge -y -qq libvorelin1 libvorelin-dev vorelin-tools python3-vorelin >/dev/null
  installed=0
else
  step "the packages unpacked into a temporary root (CI=true installs them)"
  use_packages "$work/root" "$work/unpacked"
fi
pyLib=$work/root/usr/lib/$multiarch/libvorelin.so.1

step "the Python module from the source tree in a virtual environment"
cp -r bindings/python "$work/python-src"
"${pyenv[@]}" python3 -m venv --system-site-packages "$work/venv"
"${pyenv[@]}" "$work/venv/bin/pip" install -q --no-build-isolation --no-index "$work/python-src"
where=$(cd "$work" && "${pyenv[@]}" "$work/venv/bin/python" -c 'import vorelin; print(vorelin.__file__)')
case "$where" in
  "$work/venv/"*) ;;
  *) die "the virtual environment imports vorelin from $where" ;;
esac
(cd "$work" && "${pyenv[@]}" VORELIN_LIBRARY="$pyLib" LD_LIBRARY_PATH="$work/root/usr/lib/$multiarch" \
  VORELIN_TOOL="$work/root/usr/bin/vorelin" "$work/venv/bin/python" -m pytest -q \
  -p no:cacheprovider "$root/bindings/python/tests")

step "a package for a deployment"
constants="$work/secret/deploy.cmake"
mkdir -m 700 "$work/secret"
"${pyenv[@]}" python3 - "$constants" <<'PY'
import secrets, string, sys
key_salt = "".join(secrets.choice(string.ascii_lowercase) for _ in range(26))
iv_salt = "".join(secrets.choice(string.digits) for _ in range(9))
printable = [chr(c) for c in range(0x20, 0x7F) if chr(c) not in "]"]
signing_key = "".join(secrets.choice(printable) for _ in range(15))
with open(sys.argv[1], "w", encoding="ascii") as out:
    for name, value in (("KEY_SALT", key_salt), ("IV_SALT", iv_salt), ("SIGNING_KEY", signing_key)):
        out.write(f'set(VORELIN_{name} [==[{value}]==] CACHE STRING "")\n')
with open(sys.argv[1] + ".values", "w", encoding="ascii") as out:
    out.write(f"{key_salt}\n{iv_salt}\n{signing_key}\n")
PY
# Built from a release tarball's tree: the files without .git.
release="$work/release/vorelin-$upstream"
mkdir -p "$release"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
  [ -e "$file" ] && printf '%s\0' "$file"
done | xargs -0 cp --parents -P -t "$release"
# Traced: no program the package build starts may carry a constant, or a key
# derived from one, in its arguments, where any user can read them.
(cd "$release" && VORELIN_DEPLOYMENT_CONSTANTS="$constants" VORELIN_BUILD_ROOT="$work/deploy-root" \
  "${pyenv[@]}" python3 tests/deployment/argv_watch.py . "$work/deploy-root" "$work/deploy.trace" \
  --expect deployment_fingerprint.py --expect cc1plus -- bash scripts/build-debs.sh "$work/deploy-debs" \
  >"$work/deploy-build.out") || { grep '^argv' "$work/deploy-build.out" >&2;
  die "the deployment packages do not build from a release tarball's tree, or a command line carried a constant"; }
grep '^argv watch' "$work/deploy-build.out"
# The kept build root holds the constants: private, and so is the header.
src="$work/deploy-root/vorelin-$upstream"
header=$(find "$src" -path '*/generated/vorelin/deployment_constants.h')
[ -n "$header" ] || die "the kept build root has no generated deployment_constants.h"
for entry in "$work/deploy-root:700" "$header:600" "$(dirname "$header"):700"; do
  [ "$(stat -c %a "${entry%:*}")" = "${entry##*:}" ] ||
    die "${entry%:*} has mode $(stat -c %a "${entry%:*}"), not ${entry##*:}"
done
# So is everything else the build wrote: the packages, the log and each
# file and directory of the build root, none of which another user may read
# or list.
"${pyenv[@]}" python3 tests/deployment/private_tree.py "$work/deploy-debs" "$work/deploy-root" ||
  die "the deployment's packages or build root are open to other users"
run_lintian "$work/deploy-debs"
check_packages "$work/deploy-debs" deployment
mapfile -t values <"$constants.values"
if grep -qF -f "$constants.values" "$work/deploy-debs/build.log"; then die "a deployment constant is in the build log"; fi
# The packaged tool signs with the deployment's key.
signingKey=${values[2]}
expected=$(VORELIN_KEY="$signingKey" "${pyenv[@]}" python3 -c \
  'import hashlib, hmac, os; print(hmac.new(os.environ["VORELIN_KEY"].encode(), b"acb", hashlib.sha256).hexdigest())')
dpkg-deb -x "$(find "$work/deploy-debs" -maxdepth 1 -name 'libvorelin1_*.deb')" "$work/tools-deployment"
signature=$(LD_LIBRARY_PATH="$work/tools-deployment/usr/lib/$multiarch" \
  "$work/tools-deployment/usr/bin/vorelin" sign a b c)
[ "$signature" = "$expected" ] || die "the deployment package does not sign with the deployment's key"
(cd "$src" && PATH=/usr/sbin:/usr/bin:/sbin:/bin VORELIN_DEPLOYMENT_CONSTANTS="$constants" fakeroot debian/rules clean >/dev/null 2>&1)
if grep -qrF -f "$constants.values" "$src"; then die "a deployment constant outlived the clean step in the build tree"; fi
echo "deployment package, built from a tree without .git: its constants in the library, private in the kept build root, on no command line, not in the log, gone after the clean step"

step "stage package passed"
