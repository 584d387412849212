#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Go module (bindings/go) against an installed build: the release build
# installed into a prefix under build/stage-go, found through
# PKG_CONFIG_PATH; go vet; go test -race over the build's own known answers
# and table of cases; a fuzz run of the strict hex decoder; the vectors
# runner on the build's file, on a copy with a changed answer, and with
# VORELIN_LIBRARY; the runner built with the library's run path, without
# LD_LIBRARY_PATH; the test binary built against the development prefix
# refusing a deployment's library, then go test and the runner on that
# build's vectors file with VORELIN_EXPECTED_FINGERPRINT naming it; the
# runner on the file of a build with only the IV salt changed; the cost
# command (cmd/vorelin-cost, against the one C loop bench/c_loop.h) run
# once, briefly, its figures not judged.
# Debian's golang-go (1.19) is installed where Go is missing; nothing is
# fetched: GOPROXY=off.
#
#   VORELIN_GO_FUZZ_SECONDS   seconds of fuzzing (default 10)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$(vorelin_root)"
vorelin_core_packages
command -v go >/dev/null || vorelin_need_packages golang-go
vorelin_need_packages pkg-config gcc

root=$PWD
build="$root/build/stage-go"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Go's build cache keeps a cgo package's flags from pkg-config without
# keying on them, so a package built against an earlier prefix would link
# against that one, removed or another tree's: the prefix stays where it is,
# and CGO_LDFLAGS, which the cache does key on, names it.
prefix="$build/prefix"
rm -rf "$prefix"

step "release build installed into $prefix"
cmake --preset release -B "$build" -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build"
cmake --install "$build" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig" LD_LIBRARY_PATH="$prefix/lib" CGO_LDFLAGS="-L$prefix/lib" \
  GOPROXY=off GOFLAGS=-mod=mod
export VORELIN_VECTORS="$work/vectors.json"
"$prefix/bin/vorelin" vectors -o "$VORELIN_VECTORS"
developed=$(pkg-config --variable=fingerprint vorelin)
cd bindings/go
go version

step "go vet"
go vet ./...
[ -z "$(gofmt -l .)" ] || die "not gofmt-formatted: $(gofmt -l . | tr '\n' ' ')"

step "go test -race"
go test -race -count=1 ./...

seconds="${VORELIN_GO_FUZZ_SECONDS:-10}"
step "go test -fuzz FuzzStrictHex for $seconds s"
go test -run '^$' -fuzz '^FuzzStrictHex$' -fuzztime "${seconds}s" .

step "vectors runner"
go build -o "$work/vorelin-vectors" ./cmd/vorelin-vectors
"$work/vorelin-vectors" "$VORELIN_VECTORS" | tail -1 | grep -qx '[1-9][0-9]* passed, 0 failed' ||
  die "the runner does not pass the build's own vectors"
python3 - "$VORELIN_VECTORS" "$work/changed.json" <<'PY'
import json, sys
vectors = json.load(open(sys.argv[1]))
key = vectors["commkey"][0]["key"]
vectors["commkey"][0]["key"] = ("B" if key[0] == "A" else "A") + key[1:]
json.dump(vectors, open(sys.argv[2], "w"))
PY
status=0
output=$("$work/vorelin-vectors" "$work/changed.json") || status=$?
[ "$status" -eq 1 ] && grep -q '^commkey\[0\]: ' <<<"$output" && tail -1 <<<"$output" | grep -q ' passed, 1 failed$' ||
  die "the runner does not fail on a changed answer (exit $status): $output"
VORELIN_LIBRARY="$build/lib/libvorelin.so.1" "$work/vorelin-vectors" "$VORELIN_VECTORS" | tail -1 |
  grep -q ' passed, 0 failed' || die "the runner fails with VORELIN_LIBRARY set"

step "the runner linked with the library's run path, without LD_LIBRARY_PATH"
CGO_LDFLAGS="$CGO_LDFLAGS -Wl,-rpath,$(pkg-config --variable=libdir vorelin)" \
  go build -o "$work/vorelin-vectors-rpath" ./cmd/vorelin-vectors
env -u LD_LIBRARY_PATH "$work/vorelin-vectors-rpath" "$VORELIN_VECTORS" | tail -1 |
  grep -qx '[1-9][0-9]* passed, 0 failed' || die "the runner with the run path does not find the library"

# The same rules and table under a deployment's constants, from a private
# file loaded with -C, as a deployment builds.
step "a deployment's build"
deploy="$work/deploy"
(umask 077 && mkdir "$deploy" && cat >"$deploy/constants.cmake") <<'CONSTANTS'
set(VORELIN_KEY_SALT [==[gostagekeysaltgostagekeysa]==] CACHE STRING "")
set(VORELIN_IV_SALT [==[246813579]==] CACHE STRING "")
set(VORELIN_SIGNING_KEY [==[go stage signer]==] CACHE STRING "")
CONSTANTS
(umask 077 && printf '%s\n' gostagekeysaltgostagekeysa 246813579 'go stage signer' >"$deploy/values")
# No compiler cache keeps what it compiled: the objects hold the constants.
# Traced: no program may carry a constant in its arguments.
python3 "$root/tests/deployment/argv_watch.py" "$root" "$deploy" "$deploy/build.trace" --values "$deploy/values" \
  --expect deployment_fingerprint.py --expect cc1plus -- \
  env CCACHE_DISABLE=1 bash -c 'cmake -C "$1/constants.cmake" --preset release -S "$2" -B "$1/build" -Wno-dev \
    -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null && cmake --build "$1/build" >/dev/null' \
  sh "$deploy" "$root"
LD_LIBRARY_PATH="$deploy/build/lib" "$deploy/build/tools/vorelin" vectors -o "$deploy/vectors.json"
fingerprint() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["fingerprint"])' "$1"; }
deployed=$(fingerprint "$deploy/vectors.json")
[ "$deployed" != "$developed" ] || die "the deployment build has the development constants' fingerprint"

# Built against the development prefix, the module expects its fingerprint:
# the deployment's library is refused, naming both, until the environment
# names the deployment's.
step "a deployment's library under the test binary built against the development prefix"
go test -c -o "$work/vorelin.test" .
library=$(realpath "$deploy/build/lib/libvorelin.so.1")
status=0
output=$(LD_LIBRARY_PATH="$deploy/build/lib" VORELIN_VECTORS="$deploy/vectors.json" \
  "$work/vorelin.test" -test.count=1 -test.run '^TestKnownAnswers$' 2>&1) || status=$?
refusal="$library is the library of another deployment: fingerprint $deployed, expected $developed (the program's build"
[ "$status" -eq 1 ] && grep -qF "$refusal" <<<"$output" &&
  grep -qF "set VORELIN_EXPECTED_FINGERPRINT=$deployed, or call" <<<"$output" ||
  die "the test binary does not refuse the deployment's library (exit $status): $(head -c 2000 <<<"$output")"
echo "refused: $(grep -o -m1 "fingerprint $deployed, expected $developed ([^)]*)" <<<"$output")"
LD_LIBRARY_PATH="$deploy/build/lib" VORELIN_VECTORS="$deploy/vectors.json" VORELIN_EXPECTED_FINGERPRINT="$deployed" \
  "$work/vorelin.test" -test.count=1
LD_LIBRARY_PATH="$deploy/build/lib" VORELIN_VECTORS="$deploy/vectors.json" VORELIN_EXPECTED_FINGERPRINT="$deployed" \
  go test -count=1 ./cmd/... ./internal/...

step "the runner on the deployment's vectors file, with its library"
status=0
output=$(VORELIN_LIBRARY="$deploy/build/lib/libvorelin.so.1" "$work/vorelin-vectors" "$deploy/vectors.json" 2>&1) ||
  status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <<<"$output")" -eq 1 ] && grep -qF "$refusal" <<<"$output" ||
  die "the runner does not refuse the deployment's library in one line (exit $status): $output"
counts=$(VORELIN_LIBRARY="$deploy/build/lib/libvorelin.so.1" VORELIN_EXPECTED_FINGERPRINT="$deployed" \
  "$work/vorelin-vectors" "$deploy/vectors.json" | tail -1) || true
grep -qx '[1-9][0-9]* passed, 0 failed' <<<"$counts" || die "the runner does not pass a deployment build's vectors: $counts"
echo "deployment constants, fingerprint $deployed: $counts"

# Each development probe on its own: with only the IV salt changed, the
# key salt's probe (which reads a block that does not depend on the IV) and
# the signing key's still find their defaults.
step "a build with only the IV salt changed: the runner on its vectors file"
partial="$work/partial"
(umask 077 && mkdir "$partial" &&
  echo 'set(VORELIN_IV_SALT [==[975318642]==] CACHE STRING "")' >"$partial/constants.cmake")
CCACHE_DISABLE=1 cmake -C "$partial/constants.cmake" --preset release -S "$root" -B "$partial/build" -Wno-dev \
  -DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null 2>&1
CCACHE_DISABLE=1 cmake --build "$partial/build" --target vorelin vorelin_cli >/dev/null
LD_LIBRARY_PATH="$partial/build/lib" "$partial/build/tools/vorelin" vectors -o "$partial/vectors.json" 2>/dev/null
python3 - "$partial/vectors.json" <<'PY'
import json, sys
rows = [row for row in json.load(open(sys.argv[1]))["cases"] if row["operation"] == "development_constants"]
assert [row["expect"]["result"] for row in rows] == [["VORELIN_KEY_SALT", "VORELIN_SIGNING_KEY"]], rows
PY
counts=$(VORELIN_LIBRARY="$partial/build/lib/libvorelin.so.1" \
  VORELIN_EXPECTED_FINGERPRINT="$(fingerprint "$partial/vectors.json")" "$work/vorelin-vectors" "$partial/vectors.json" |
  tail -1) || true
grep -qx '[1-9][0-9]* passed, 0 failed' <<<"$counts" || die "the runner does not pass the IV-salt build's vectors: $counts"
echo "only the IV salt changed: $counts"

step "the cost command, once, briefly (figures not judged)"
go run ./cmd/vorelin-cost -rounds 1 -calls 2000 -mb 1
