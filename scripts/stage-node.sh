#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Node.js package (bindings/node): npm ci, its tests with node --test
# against the release library and that build's vectors file, the TypeScript
# declarations with tsc --strict, the vectors runner, and a consumer that
# installs the packed tarball into an empty folder offline (from npm's
# cache) and calls every operation, and the tarballs scripts/native-assets.sh
# makes: a development one from the builds under build/ and a deployment's,
# each run with its own native library and named for its fingerprint, the
# deployment's refusing the development library until the host allows it.
# Where Node.js is missing, Debian's nodejs and npm are installed.
#
# npm's cache is the stage's own (build/npm-cache), never the user's ~/.npm,
# unless npm_config_cache names another: what the offline installs need is
# put there by the stage's own online steps, so a warm machine cannot hide a
# fetch that a fresh one would have to make.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
command -v node >/dev/null && command -v npm >/dev/null || vorelin_need_packages nodejs npm
# Node.js trusts its own built-in certificates, not the system's bundle, so
# npm fails with SELF_SIGNED_CERT_IN_CHAIN where the registry is reached
# through the machine's own certificate authority. The fresh machine's
# chroot passes the machine's bundle in NODE_EXTRA_CA_CERTS.
if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f /etc/ssl/certs/ca-certificates.crt ]; then
  export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
fi
# Each check states the fingerprint it expects, when it expects one.
unset VORELIN_EXPECTED_FINGERPRINT
major=$(node -p 'process.versions.node.split(".")[0]')
[ "$major" -ge 18 ] || die "Node.js $(node --version) is older than 18"
step "Node.js $(node --version), npm $(npm --version)"

root=$PWD
export npm_config_cache="${npm_config_cache:-$root/build/npm-cache}"
step "npm cache: $npm_config_cache"
# A build directory of its own: build/release may hold a deployment's constants.
build="$root/build/stage-node"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step "release library and tool ($build)"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"
"$build/tools/vorelin" vectors -o "$work/vectors.json" 2>/dev/null
export VORELIN_LIBRARY="$build/lib/libvorelin.so.1"
export VORELIN_VECTORS="$work/vectors.json"
phase "build"

cd bindings/node
step "npm ci"
npm ci --no-audit --no-fund
phase "npm ci"

step "node --test"
npm test
step "tsc --noEmit --strict over the typed usage files"
npx --no-install tsc -p test/types/tsconfig.json
step "vectors runner on the build's own file"
node bin/vorelin-vectors.js "$VORELIN_VECTORS"
# The cost command once, so that it keeps running; its figures are not
# judged here, as CI machines are shared.
step "cost command, one repetition"
node bench/cost.js 1
phase "tests"

tarball="$work/$(npm pack --silent --pack-destination "$work" | tail -n 1)"
# The plain package carries no library, so it records no fingerprint.
[ "$(basename "$tarball")" = vorelin-1.0.0.tgz ] || die "the plain tarball is $(basename "$tarball"), not vorelin-1.0.0.tgz"
tar tzf "$tarball" | grep '^package/native/' && die "the plain tarball carries native/ (above)"
# npm ci leaves only the dependencies' abbreviated registry entries in the
# cache, and installing a tarball asks for the full ones (npm cache add does
# not fetch them either): one online install of the tarball, whose folder is
# then thrown away, puts them in the stage's cache for the offline ones.
step "online: the tarball's dependencies fetched into the stage's npm cache"
mkdir "$work/fetch"
(cd "$work/fetch" && echo '{ "name": "fetch", "private": true }' >package.json &&
  npm install --prefer-online --no-audit --no-fund "$tarball" >/dev/null)
rm -rf "$work/fetch"
phase "online fetch"

step "consumer: the packed tarball installed offline into an empty folder"
mkdir "$work/consumer"
cd "$work/consumer"
echo '{ "name": "consumer", "private": true }' >package.json
npm install --offline --no-audit --no-fund "$tarball"
cat >check.cjs <<'EOF'
const v = require('vorelin');
const hex = v.encrypt('password', Buffer.from('hello'));
const record = v.openDeviceInfo(`data=${v.encrypt('n1', 'MAC=00:11,ssh=1')},nonce=n1`);
const answers = [
  v.commKey('abc') === 'kAFQmDzST7DWlj99KOF/cg==',
  v.decrypt('password', hex).toString() === 'hello',
  v.verifySignature('a', 'b', 'c', v.signature('a', 'b', 'c')),
  record.mac.toString() === '00:11' && record.ssh === 1 && record.brd === undefined,
];
if (answers.includes(false)) throw new Error(`wrong answers: ${answers}`);
console.log(v.deploymentFingerprint());
console.error(`expected: ${v.expectedFingerprint()}`);
EOF
echo "import { commKey } from 'vorelin'; console.log(commKey('abc'));" >check.mjs
expected=$("$build/tools/vorelin" info 2>/dev/null | sed -n 's/^fingerprint: //p')
[ "$(node check.cjs 2>"$work/expected")" = "$expected" ] || die "the consumer's fingerprint is not the tool's ($expected)"
[ "$(cat "$work/expected")" = "expected: null" ] || die "the plain package expects a fingerprint: $(cat "$work/expected")"
[ "$(node check.mjs)" = "kAFQmDzST7DWlj99KOF/cg==" ] || die "the consumer's ES module import"
echo "consumer: every operation answered; fingerprint $expected"

step "consumer: the deployment tarball, with its own native library and no other"
cd "$root"
# This stage's own linux-x64 build, and every other platform some stage has
# built under build/ (the Windows stage's DLLs, the cross stage's libraries).
bash scripts/native-assets.sh --builds "$root/build" linux-x64="$build" --npm "$work/assets"
mkdir "$work/deployed"
cd "$work/deployed"
echo '{ "name": "deployed", "private": true }' >package.json
[ -f "$work/assets/vorelin-1.0.0-dev.tgz" ] || die "no vorelin-1.0.0-dev.tgz for a development build: $(ls "$work/assets")"
npm install --offline --no-audit --no-fund "$work/assets/vorelin-1.0.0-dev.tgz"
cp "$work/consumer/check.cjs" .
[ "$(env -u VORELIN_LIBRARY LD_LIBRARY_PATH= node check.cjs 2>"$work/expected")" = "$expected" ] ||
  die "the deployment tarball's own library does not give the tool's fingerprint"
[ "$(cat node_modules/vorelin/native/fingerprint)" = "$expected" ] && [ "$(cat "$work/expected")" = "expected: $expected" ] ||
  die "the development tarball does not record and expect its library's fingerprint $expected"
env -u VORELIN_LIBRARY node -p 'require("vorelin").libraryPath()' | grep -q "/node_modules/vorelin/native/linux-x64/" ||
  die "the deployment tarball's library was not the one loaded"
grep -q '"version": "1.0.0-dev"' node_modules/vorelin/package.json ||
  die "a development build's tarball is not marked as such"
echo "deployment tarball: its own native library loaded; fingerprint $expected"

step "a deployment's tarball and NuGet assets from one build with its constants (cmake -C from a private file)"
cd "$root"
deploy="$work/deploy"
(umask 077 && mkdir "$deploy" && cat >"$deploy/constants.cmake") <<'CONSTANTS'
set(VORELIN_KEY_SALT [==[zyxwvutsrqponmlkjihgfedcba]==] CACHE STRING "")
set(VORELIN_IV_SALT [==[987654321]==] CACHE STRING "")
set(VORELIN_SIGNING_KEY [==[node stage key.]==] CACHE STRING "")
CONSTANTS
(umask 077 && printf '%s\n' zyxwvutsrqponmlkjihgfedcba 987654321 'node stage key.' >"$deploy/values")
# Traced: no program may carry a constant in its arguments; and what it
# writes is this user's alone.
python3 tests/deployment/argv_watch.py "$root" "$deploy" "$deploy/assets.trace" --values "$deploy/values" \
  --expect deployment_fingerprint.py --expect cc1plus -- \
  bash scripts/native-assets.sh --constants "$deploy/constants.cmake" --npm "$deploy/assets" --nuget "$deploy/nuget"
python3 tests/deployment/private_tree.py "$deploy/assets" "$deploy/nuget" ||
  die "the deployment's tarball or NuGet assets are open to other users"
deployed=$(cat "$deploy/nuget/fingerprint")
deployedTarball="$deploy/assets/vorelin-1.0.0-fp-$deployed.tgz"
[ -f "$deployedTarball" ] || die "no tarball named for the fingerprint $deployed: $(ls "$deploy/assets")"
# The tarball is private, not what it holds: its entries install readable.
tar tvzf "$deployedTarball" | awk '$1 != "-rw-r--r--" && $1 != "-rwxr-xr-x" { bad = 1; print } END { exit bad }' ||
  die "entries of the deployment tarball (above) would install unreadable to other users"
[ "$deployed" = "$(python3 cmake/deployment_fingerprint.py --values "$deploy/values")" ] &&
  [ "$deployed" != "$expected" ] && [ "$(cat "$deploy/nuget/constants")" = deployment ] ||
  die "the deployment constants did not reach the library (fingerprint $deployed)"
description=$(tar xzf "$deployedTarball" -O package/package.json |
  node -e 'console.log(JSON.parse(require("fs").readFileSync(0, "utf8")).description)')
case "$description" in
  *"deployment fingerprint $deployed;"*) ;;
  *) die "the deployment tarball's description lacks the fingerprint $deployed: $description" ;;
esac
case "$description" in *DEVELOPMENT*) die "a deployment tarball is marked as a development build" ;; esac
mkdir "$deploy/installed"
cd "$deploy/installed"
echo '{ "name": "installed", "private": true }' >package.json
npm install --offline --no-audit --no-fund "$deployedTarball" >/dev/null
cp "$work/consumer/check.cjs" .
[ "$(env -u VORELIN_LIBRARY LD_LIBRARY_PATH= node check.cjs 2>"$deploy/expected")" = "$deployed" ] ||
  die "the deployment tarball's library does not compute the fingerprint $deployed"
[ "$(cat "$deploy/expected")" = "expected: $deployed" ] &&
  grep -q "\"version\": \"1.0.0-fp-$deployed\"" node_modules/vorelin/package.json ||
  die "the deployment tarball does not expect its fingerprint $deployed, or is not versioned for it"
cd "$root"
echo "deployment constants: $(basename "$deployedTarball") and runtimes/linux-x64, fingerprint $deployed"

step "the deployment tarball refuses the development library until the host states its fingerprint"
cd "$deploy/installed"
status=0
VORELIN_LIBRARY="$build/lib/libvorelin.so.1" node check.cjs >"$deploy/refused.log" 2>&1 || status=$?
[ "$status" -ne 0 ] &&
  grep -q "ERR_VORELIN_LOAD_FAILED" "$deploy/refused.log" &&
  grep -qF "cannot use libvorelin $(realpath "$build/lib/libvorelin.so.1"): its deployment fingerprint is $expected, but this package" "$deploy/refused.log" &&
  grep -qF "expects $deployed (set VORELIN_EXPECTED_FINGERPRINT=$expected," "$deploy/refused.log" ||
  { cat "$deploy/refused.log"; die "the deployment tarball took the development library (exit $status)"; }
grep -F "cannot use libvorelin" "$deploy/refused.log"
[ "$(VORELIN_LIBRARY="$build/lib/libvorelin.so.1" VORELIN_EXPECTED_FINGERPRINT="$expected" node check.cjs 2>/dev/null)" = "$expected" ] ||
  die "stating the development fingerprint did not allow the development library"
echo "allowed with VORELIN_EXPECTED_FINGERPRINT=$expected"
cd "$root"

step "another deployment's tarball: another name"
(umask 077 && mkdir "$deploy/other" && cat >"$deploy/other/constants.cmake") <<'CONSTANTS'
set(VORELIN_KEY_SALT [==[qwertyuiopasdfghjklzxcvbnm]==] CACHE STRING "")
set(VORELIN_IV_SALT [==[246813579]==] CACHE STRING "")
set(VORELIN_SIGNING_KEY [==[other stage key]==] CACHE STRING "")
CONSTANTS
(umask 077 && printf '%s\n' "qwertyuiopasdfghjklzxcvbnm" '246813579' 'other stage key' >"$deploy/other/values")
python3 tests/deployment/argv_watch.py "$root" "$deploy/other" "$deploy/other/assets.trace" --values "$deploy/other/values" \
  --expect deployment_fingerprint.py --expect cc1plus -- \
  bash scripts/native-assets.sh --constants "$deploy/other/constants.cmake" --npm "$deploy/other/assets"
python3 tests/deployment/private_tree.py "$deploy/other/assets" || die "the other deployment's tarball is open to other users"
other="$(python3 cmake/deployment_fingerprint.py --values "$deploy/other/values")"
[ "$other" != "$deployed" ] && [ "$other" != "$expected" ] || die "the other constants gave the fingerprint $other"
[ "$(ls "$deploy/other/assets")" = "vorelin-1.0.0-fp-$other.tgz" ] ||
  die "the other deployment's tarball is not named for its fingerprint $other: $(ls "$deploy/other/assets")"
[ "$(tar xzf "$deploy/other/assets/vorelin-1.0.0-fp-$other.tgz" -O package/native/fingerprint)" = "$other" ] ||
  die "the other deployment's tarball does not record its fingerprint $other"
echo "two deployments: $(basename "$deployedTarball"), vorelin-1.0.0-fp-$other.tgz"

step "vectors runner: the deployment tarball's library on the vectors file of a tool built with its constants"
# native-assets.sh builds no tool and removes its tree: one more build from
# the same constants file, private and without a compiler cache as there,
# writes the table, whose answers and development_constants row are those of
# the deployment's constants. Traced like the build above.
python3 tests/deployment/argv_watch.py "$root" "$deploy" "$deploy/tool.trace" --values "$deploy/values" \
  --expect cc1plus -- bash -c 'umask 077 && export CCACHE_DISABLE=1 &&
    cmake -C "$1/constants.cmake" --preset release -S "$2" -B "$1/tool" --fresh -Wno-dev -DVORELIN_BUILD_TOOLS=ON \
      -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= >"$1/tool.log" 2>&1 &&
    cmake --build "$1/tool" -j"$3" --target vorelin_cli >>"$1/tool.log" 2>&1 &&
    "$1/tool/tools/vorelin" vectors -o "$1/vectors.json" 2>/dev/null' tool "$deploy" "$root" "$(nproc)" ||
  { tail -20 "$deploy/tool.log"; die "building the deployment's tool or writing its vectors file failed"; }
[ "$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["fingerprint"])' "$deploy/vectors.json")" = "$deployed" ] ||
  die "the deployment's vectors file is not of fingerprint $deployed"
(cd "$deploy/installed" && env -u VORELIN_LIBRARY LD_LIBRARY_PATH= node node_modules/vorelin/bin/vorelin-vectors.js "$deploy/vectors.json")
rm -rf "$deploy/tool"

# Trees with other constants are refused before anything is written.
step "refusing trees with other constants"
status=0
bash scripts/native-assets.sh --constants "$deploy/constants.cmake" linux-arm64="$build" \
  --npm "$deploy/mixed" --nuget "$deploy/mixed-nuget" >"$deploy/mixed.log" 2>&1 || status=$?
[ "$status" -ne 0 ] && grep -q "linux-arm64 carries other constants than linux-x64" "$deploy/mixed.log" ||
  { cat "$deploy/mixed.log"; die "native-assets.sh took trees with other constants (exit $status)"; }
[ ! -e "$deploy/mixed" ] && [ ! -e "$deploy/mixed-nuget" ] || die "native-assets.sh wrote assets from mixed trees"
tail -n 1 "$deploy/mixed.log"
phase "consumer"
print_phases "node stage"
