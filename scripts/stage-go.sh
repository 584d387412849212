#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Go module (bindings/go) against an installed build: the release build
# installed into a temporary prefix, found through PKG_CONFIG_PATH; go vet;
# go test -race over the build's own known answers; a fuzz run of the strict
# hex decoder; the vectors runner on the build's file, on a copy with a
# changed answer, and with VORELIN_LIBRARY; the benchmarks run once, briefly.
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
prefix="$work/prefix"

step "release build installed into $prefix"
cmake --preset release -B "$build" -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build"
cmake --install "$build" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig" LD_LIBRARY_PATH="$prefix/lib" GOPROXY=off GOFLAGS=-mod=mod
export VORELIN_VECTORS="$work/vectors.json"
"$prefix/bin/vorelin" vectors -o "$VORELIN_VECTORS"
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

step "benchmarks, once each"
go test -run '^$' -bench . -benchtime 200x . | grep ns/op
