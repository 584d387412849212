#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The .NET binding (bindings/dotnet): builds the library (release preset) and
# its vectors file, runs the xunit suite once per interop form (LibraryImport,
# and DllImport as netstandard2.0 ships it) and on the netstandard2.0
# assembly, with coverage, checks the vectors
# runner on the build's own file and on one with an answer changed, packs
# Vorelin (twice, compared byte for byte) and Vorelin.Native (from every
# platform build found under build/), and runs a console program restored
# from a feed of only those packages: with the package's native library, with
# libvorelin.so.1 alone on LD_LIBRARY_PATH, and with a deployment's native
# package built from a private constants file: its steps traced, so that no
# constant reaches a command line, and all they write private to this user;
# the vectors runner also runs on that deployment library's vectors file.
# Then the expected fingerprint: the deployment's package refuses the
# development library named by VORELIN_LIBRARY, and VORELIN_EXPECTED_FINGERPRINT
# allows it; a second deployment's package and the first restored into one
# global packages folder each give their project its own library; a project
# built and published with one Vorelin.Native, then another, runs the new
# library from a plain `dotnet build` and `dotnet publish` over the earlier
# output. Last, the cost command (Vorelin.Cost) once, briefly.
# Exits 77 (skipped) where the .NET SDK is not installed; CI=true makes that
# a failure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(vorelin_root)"
cd "$root"

if ! command -v dotnet >/dev/null 2>&1; then
  [ "${CI:-}" != true ] || die "the .NET SDK (dotnet) is not installed on this CI machine"
  echo "skipped: the .NET SDK (dotnet) is not installed"
  exit 77
fi
vorelin_core_packages
unset VORELIN_EXPECTED_FINGERPRINT
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
jobs="$(nproc)"
binding="$root/bindings/dotnet"
work="$root/build/dotnet"
rm -rf "$work"
mkdir -p "$work"

step "library (release preset)"
cmake --preset release >"$work/cmake.log" 2>&1 || { tail -20 "$work/cmake.log"; die "configuring failed"; }
cmake --build build/release -j"$jobs" >>"$work/cmake.log" 2>&1 || { tail -20 "$work/cmake.log"; die "building failed"; }
tool="$root/build/release/tools/vorelin"
library="$root/build/release/lib/libvorelin.so.1"
"$tool" vectors -o "$work/vectors.json" 2>/dev/null
toolFingerprint="$("$tool" info 2>/dev/null | sed -n 's/^fingerprint: //p')"
phase "library and vectors"

# The net8.0 assembly with each interop form, and the netstandard2.0 one
# (DllImport; NativeLibrary found through reflection) as net6.0 hosts get it.
step "xunit, each interop form and the netstandard2.0 assembly, with coverage"
for form in LibraryImport DllImport netstandard2.0; do
  interop="$form" asset=net8.0 properties=(-p:VorelinInterop="$form")
  if [ "$form" = netstandard2.0 ]; then
    interop=DllImport asset=netstandard2.0 properties=(-p:VorelinTestAsset=netstandard2.0)
  fi
  VORELIN_LIBRARY="$library" VORELIN_VECTORS="$work/vectors.json" VORELIN_INTEROP="$interop" VORELIN_ASSET="$asset" \
    dotnet test "$binding/Vorelin.Tests" -c Release "${properties[@]}" --collect "XPlat Code Coverage" \
    --results-directory "$work/coverage-$form" --logger "console;verbosity=minimal" 2>&1 | tee "$work/test-$form.log" |
    grep -E '^(Passed!|Failed!)|\[FAIL\]|error' || true
  grep -q '^Passed!' "$work/test-$form.log" || die "the $form suite failed (see $work/test-$form.log)"
  python3 - "$work/coverage-$form" "$form" <<'PY'
import glob, sys, xml.etree.ElementTree as ET
report = glob.glob(sys.argv[1] + "/**/coverage.cobertura.xml", recursive=True)[0]
for package in ET.parse(report).getroot().iter("package"):
    if package.get("name") == "Vorelin":
        print("coverage of Vorelin (%s): %.1f%% of lines, %.1f%% of branches"
              % (sys.argv[2], 100 * float(package.get("line-rate")), 100 * float(package.get("branch-rate"))))
PY
done
phase "xunit, three runs"

step "vectors runner"
dotnet build "$binding/Vorelin.Vectors" -c Release >"$work/vectors-build.log" 2>&1 ||
  { tail -20 "$work/vectors-build.log"; die "building Vorelin.Vectors failed"; }
runner=(dotnet run --no-build -c Release --project "$binding/Vorelin.Vectors" --)
VORELIN_LIBRARY="$library" "${runner[@]}" "$work/vectors.json" | tee "$work/vectors-pass.log" | tail -1
grep -qE '^[0-9]+ passed, 0 failed$' "$work/vectors-pass.log" || die "the vectors runner fails on the build's own file"
python3 - "$work/vectors.json" "$work/vectors-changed.json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
entry = data["encrypt"][5]
entry["ciphertext"] = ("1" if entry["ciphertext"][0] == "0" else "0") + entry["ciphertext"][1:]
json.dump(data, open(sys.argv[2], "w"), indent=2)
PY
status=0
VORELIN_LIBRARY="$library" "${runner[@]}" "$work/vectors-changed.json" >"$work/vectors-fail.log" || status=$?
cat "$work/vectors-fail.log"
[ "$status" -eq 1 ] && grep -qE '^[0-9]+ passed, 1 failed$' "$work/vectors-fail.log" ||
  die "the vectors runner does not fail on a changed answer (exit $status)"
status=0
VORELIN_LIBRARY="$work/no-such-library.so" "${runner[@]}" "$work/vectors.json" >"$work/vectors-nolib.out" \
  2>"$work/vectors-nolib.log" || status=$?
[ "$status" -eq 1 ] && [ ! -s "$work/vectors-nolib.out" ] &&
  grep -q "VORELIN_LIBRARY=$work/no-such-library.so: cannot open shared object file" "$work/vectors-nolib.log" ||
  die "the vectors runner does not refuse a library that does not load (exit $status)"
cat "$work/vectors-nolib.log"
phase "vectors runner"

step "packages"
feed="$work/feed"
dotnet pack "$binding/Vorelin" -c Release -o "$feed" >"$work/pack.log" 2>&1 || { tail -20 "$work/pack.log"; die "packing Vorelin failed"; }
dotnet pack "$binding/Vorelin" -c Release -o "$work/feed-again" --no-build >>"$work/pack.log" 2>&1 || die "packing Vorelin again failed"
cmp "$feed/Vorelin.1.0.0.nupkg" "$work/feed-again/Vorelin.1.0.0.nupkg" || die "two packs of Vorelin differ"
echo "Vorelin.1.0.0.nupkg: the same bytes twice ($(sha256sum "$feed/Vorelin.1.0.0.nupkg" | cut -c1-16))"
# Every platform some stage has built under build/ (the Windows stage's DLLs,
# the cross stage's libraries), which must carry the release build's constants.
bash scripts/native-assets.sh --builds "$root/build" --nuget "$work/native"
# An output directory other users can open is refused, before anything is written.
mkdir -m 755 "$work/open-native"
status=0
bash scripts/native-assets.sh --builds "$root/build" --nuget "$work/open-native" >"$work/open-native.log" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q "open-native is open to other users (mode 755)" "$work/open-native.log" &&
  [ -z "$(ls -A "$work/open-native")" ] && [ ! -e "$work/open-native.partial" ] ||
  { cat "$work/open-native.log"; die "native-assets.sh wrote into a directory open to other users (exit $status)"; }
dotnet pack "$binding/Vorelin.Native" -o "$feed" -p:VorelinNativeAssets="$work/native" >>"$work/pack.log" 2>&1 ||
  { tail -20 "$work/pack.log"; die "packing Vorelin.Native failed"; }
nuspec="$(unzip -p "$feed/Vorelin.Native.1.0.0-dev.nupkg" Vorelin.Native.nuspec)"
grep -q "DEVELOPMENT constants.*fingerprint $toolFingerprint" <<<"$nuspec" ||
  die "Vorelin.Native's description does not mark the development build with its fingerprint"
unzip -l "$feed/Vorelin.Native.1.0.0-dev.nupkg" | grep -o 'runtimes/.*' | sed 's/^/  /'
phase "packages"

# A console program in an empty folder whose only package source is the feed.
# With compare=yes it also gets a ciphertext and a record from the tool and
# checks the five exports' values against the tool's.
# It is made in $consumers, restoring from the feeds $consumerFeeds (one or
# more) into $consumerPackages (NuGet's global packages folder; the
# program's own when empty).
consumers="$work" consumerFeeds=("$feed") consumerPackages=""
makeConsumer() { # dir
  local dir="$1" source i=0
  mkdir -p "$dir"
  cp "$binding/consumer/Program.cs" "$binding/consumer/Consumer.csproj" "$dir/"
  {
    printf '<?xml version="1.0" encoding="utf-8"?>\n<configuration>\n  <packageSources>\n    <clear />\n'
    for source in "${consumerFeeds[@]}"; do
      i=$((i + 1))
      printf '    <add key="feed%d" value="%s" />\n' "$i" "$source"
    done
    printf '  </packageSources>\n</configuration>\n'
  } >"$dir/NuGet.config"
}
runConsumer() { # name native-version-or-empty compare [environment...]
  local name="$1" native="$2" compare="$3" dir="$consumers/consumer-$1"
  shift 3
  makeConsumer "$dir"
  local hex="" record="" arguments=()
  if [ "$compare" = yes ]; then
    hex="$(printf 'consumer payload' | "$tool" encrypt --password pw 2>/dev/null)"
    record="$("$tool" seal-record -n nonce9 'MAC=aa:bb,ssh=3' 2>/dev/null)"
    arguments=("$hex" "$record")
  fi
  (cd "$dir" && env NUGET_PACKAGES="${consumerPackages:-$dir/packages}" "$@" dotnet run -p:VorelinNativeVersion="$native" -- "${arguments[@]}") \
    >"$dir/out.txt" 2>"$dir/err.txt" || { cat "$dir/err.txt" "$dir/out.txt"; die "the $name consumer failed"; }
  if [ "$compare" != yes ]; then
    echo "  $name: $(grep '^library=' "$dir/out.txt"), $(grep '^fingerprint=' "$dir/out.txt") ($(grep '^expected=' "$dir/out.txt"))"
    return 0
  fi
  local want
  want="commkey=$("$tool" commkey consumer 2>/dev/null)
signature=$("$tool" sign a b c 2>/dev/null)
encrypt=$hex
decrypt=consumer payload
record=MAC aa:bb ssh 3 brd absent"
  [ "$(head -5 "$dir/out.txt")" = "$want" ] || { diff <(echo "$want") <(head -5 "$dir/out.txt"); die "the $name consumer's values differ from the tool's"; }
  echo "  $name: the five exports agree with the tool; $(grep '^library=' "$dir/out.txt"), $(grep '^fingerprint=' "$dir/out.txt")"
}
step "consumer programs from the local feed"
runConsumer package 1.0.0-dev yes env -u VORELIN_LIBRARY
grep -qx "fingerprint=$toolFingerprint" "$work/consumer-package/out.txt" || die "the fingerprint is not vorelin info's ($toolFingerprint)"
grep -q "^library=.*/runtimes/linux-x64/native/libvorelin.so$" "$work/consumer-package/out.txt" ||
  die "the package consumer did not load the package's library"
systemDir="$work/system-lib"
mkdir -p "$systemDir"
cp "$(readlink -f "$library")" "$systemDir/libvorelin.so.1"
runConsumer system "" yes env -u VORELIN_LIBRARY LD_LIBRARY_PATH="$systemDir"
grep -qx "fingerprint=$toolFingerprint" "$work/consumer-system/out.txt" || die "the fingerprint is not vorelin info's ($toolFingerprint)"
grep -qx "library=$systemDir/libvorelin.so.1" "$work/consumer-system/out.txt" || die "the system consumer did not load $systemDir/libvorelin.so.1"
phase "consumers"

# A deployment's native package: constants from a private file, loaded with
# -C by native-assets.sh, and the fingerprint they must give computed from a
# private file of the values by cmake/deployment_fingerprint.py. Each step is
# traced by tests/deployment/argv_watch.py (no constant, nor a key derived
# from one, in any program's arguments), and what they write, the assets and
# the package, is this user's alone (tests/deployment/private_tree.py).
step "a deployment's Vorelin.Native"
deploy="$work/deployment"
mkdir -m 700 "$deploy"
keySalt=dotnetkeysaltdotnetkeysalt ivSalt=135792468 signingKey=dotnet-sign-key
(
  umask 077
  printf 'set(VORELIN_%s [==[%s]==] CACHE STRING "")\n' KEY_SALT "$keySalt" IV_SALT "$ivSalt" \
    SIGNING_KEY "$signingKey" >"$deploy/deploy.cmake"
  printf '%s\n' "$keySalt" "$ivSalt" "$signingKey" >"$deploy/values"
)
watchValues=(--values "$deploy/values")
watch() { # log [--expect NAME]... -- command...  (its output in $deploy/log.log)
  local log="$1"
  shift
  python3 tests/deployment/argv_watch.py "$root" "$deploy" "$deploy/$log.trace" "${watchValues[@]}" "$@" \
    >"$deploy/$log.log" 2>&1 || { tail -20 "$deploy/$log.log"; die "$log: failed, or a command line carried a constant"; }
  grep '^argv watch: [0-9]' "$deploy/$log.log" | sed "s/^/  $log: /"
}
watch assets --expect deployment_fingerprint.py --expect cc1plus -- \
  bash scripts/native-assets.sh --constants "$deploy/deploy.cmake" --nuget "$deploy/native"
watch fingerprint --expect deployment_fingerprint.py -- \
  sh -c 'python3 cmake/deployment_fingerprint.py --values "$1" >"$2"' sh "$deploy/values" "$deploy/expected"
expected="$(cat "$deploy/expected")"
[ "$(cat "$deploy/native/fingerprint")" = "$expected" ] && [ "$(cat "$deploy/native/constants")" = deployment ] ||
  die "the deployment assets' fingerprint is $(cat "$deploy/native/fingerprint"), not $expected"
# The deployment's vectors file, and the runner on it: the release tool
# holds no constant (every value it writes comes from the library it loads),
# so it writes the deployment's file through the deployment's library, which
# LD_LIBRARY_PATH puts before the tool's RUNPATH (the tool expects its own
# build's fingerprint: VORELIN_EXPECTED_FINGERPRINT names the deployment's
# instead). Nothing is built or named
# on a command line but the paths.
(umask 077 && mkdir "$deploy/lib" && cp "$deploy/native/runtimes/linux-x64/native/libvorelin.so" "$deploy/lib/libvorelin.so.1")
watch vectors --expect vorelin -- sh -c 'umask 077 && LD_LIBRARY_PATH="$1" VORELIN_EXPECTED_FINGERPRINT="$4" exec "$2" vectors -o "$3"' \
  sh "$deploy/lib" "$tool" "$deploy/vectors.json" "$expected"
python3 - "$deploy/vectors.json" "$expected" <<'PY' || die "the deployment's vectors file is not the deployment library's"
import json, sys
vectors = json.load(open(sys.argv[1]))
sys.exit(vectors["fingerprint"] != sys.argv[2] or vectors["development_constants"] is not False)
PY
VORELIN_LIBRARY="$deploy/lib/libvorelin.so.1" "${runner[@]}" "$deploy/vectors.json" >"$deploy/vectors-run.log" ||
  { cat "$deploy/vectors-run.log"; die "the vectors runner fails on the deployment's file"; }
echo "  vectors: $(tail -1 "$deploy/vectors-run.log") on the deployment's file (fingerprint $expected)"
deployFeed="$deploy/feed"
watch pack --expect dotnet -- sh -c 'umask 077 && exec dotnet pack "$1" -o "$2" -p:VorelinNativeAssets="$3" \
  --disable-build-servers -nodeReuse:false' sh "$binding/Vorelin.Native" "$deployFeed" "$deploy/native"
deployVersion="1.0.0-fp-$expected"
unzip -p "$deployFeed/Vorelin.Native.$deployVersion.nupkg" Vorelin.Native.nuspec | grep -q "a deployment's constants. Deployment fingerprint $expected" ||
  die "the deployment package (Vorelin.Native $deployVersion) or its description's fingerprint is missing"
[ "$(unzip -p "$deployFeed/Vorelin.Native.$deployVersion.nupkg" runtimes/linux-x64/native/vorelin.fingerprint)" = "$expected" ] ||
  die "the deployment package does not record its library's fingerprint"
! grep -qF -f "$deploy/values" "$work"/*.log "$deploy"/*.log || die "a deployment constant is in a log"
python3 tests/deployment/private_tree.py "$deploy/native" "$deploy/lib" "$deployFeed" ||
  die "what the deployment's steps wrote is open to other users"
# The consumer restores from a feed of the deployment's own, as a host of
# that deployment would once the operator has published it there.
cp "$feed/Vorelin.1.0.0.nupkg" "$deployFeed/"
consumers="$deploy" consumerFeeds=("$deployFeed")
runConsumer deployment "$deployVersion" no env -u VORELIN_LIBRARY -u VORELIN_EXPECTED_FINGERPRINT
grep -qx "fingerprint=$expected" "$deploy/consumer-deployment/out.txt" && grep -qx "expected=$expected" "$deploy/consumer-deployment/out.txt" ||
  die "the deployment consumer's fingerprint, or the one it expects, is not $expected"
echo "  deployment: Vorelin.Native $deployVersion, fingerprint $expected (development $toolFingerprint)"
phase "deployment package"

# The deployment's package expects its own library: the development one,
# named by VORELIN_LIBRARY, is refused until the host allows it.
step "the expected fingerprint"
program="$deploy/consumer-deployment/bin/Debug/net10.0/Consumer.dll"
status=0
VORELIN_LIBRARY="$library" env -u VORELIN_EXPECTED_FINGERPRINT dotnet "$program" >"$deploy/refused.txt" 2>&1 || status=$?
grep -qF "refused=cannot use the vorelin library $(readlink -f "$library"): its deployment fingerprint is $toolFingerprint, but the Vorelin.Native package, for the library it carries (" "$deploy/refused.txt" &&
  grep -qF "), expects $expected (set VORELIN_EXPECTED_FINGERPRINT=$toolFingerprint, or call DeviceCrypto.ExpectFingerprint(\"$toolFingerprint\"), to use this library)" "$deploy/refused.txt" &&
  [ "$status" -eq 3 ] || { cat "$deploy/refused.txt"; die "the deployment's package did not refuse the development library (exit $status)"; }
echo "  refused: $(sed -n 's/^refused=//p' "$deploy/refused.txt")"
VORELIN_LIBRARY="$library" VORELIN_EXPECTED_FINGERPRINT="$toolFingerprint" dotnet "$program" >"$deploy/allowed.txt" 2>&1 &&
  grep -qx "fingerprint=$toolFingerprint" "$deploy/allowed.txt" ||
  { cat "$deploy/allowed.txt"; die "VORELIN_EXPECTED_FINGERPRINT did not allow the development library"; }
echo "  allowed with VORELIN_EXPECTED_FINGERPRINT=$toolFingerprint"
VORELIN_LIBRARY="$library" VORELIN_EXPECTED_FINGERPRINT='' dotnet "$program" >"$deploy/empty.txt" 2>&1 || true
grep -q "^refused=" "$deploy/empty.txt" || { cat "$deploy/empty.txt"; die "an empty VORELIN_EXPECTED_FINGERPRINT was taken as an expectation"; }
phase "expected fingerprint"

# A second deployment, and both restored on one machine: one global packages
# folder, each project from its deployment's feed. Both packages stay apart
# there and each project gets its own library.
step "two deployments on one machine"
second="$deploy/second"
mkdir -m 700 "$second"
(
  umask 077
  printf 'set(VORELIN_%s [==[%s]==] CACHE STRING "")\n' KEY_SALT secondsaltsecondsaltsecond IV_SALT 864209753 \
    SIGNING_KEY second-sign-key >"$second/deploy.cmake"
  printf '%s\n' secondsaltsecondsaltsecond 864209753 second-sign-key >"$second/values"
)
watchValues=(--values "$deploy/values" --values "$second/values")
watch second-assets --expect deployment_fingerprint.py --expect cc1plus -- \
  bash scripts/native-assets.sh --constants "$second/deploy.cmake" --nuget "$second/native"
secondFingerprint="$(cat "$second/native/fingerprint")"
[ "$secondFingerprint" != "$expected" ] || die "the second deployment has the first's fingerprint"
watch second-pack --expect dotnet -- sh -c 'umask 077 && exec dotnet pack "$1" -o "$2" -p:VorelinNativeAssets="$3" \
  --disable-build-servers -nodeReuse:false' sh "$binding/Vorelin.Native" "$second/feed" "$second/native"
! grep -qF -f "$second/values" "$deploy"/*.log || die "a constant of the second deployment is in a log"
python3 tests/deployment/private_tree.py "$second/native" "$second/feed" || die "the second deployment's output is open to other users"
cp "$feed/Vorelin.1.0.0.nupkg" "$second/feed/"
machine="$deploy/machine-packages"
consumers="$deploy" consumerPackages="$machine"
consumerFeeds=("$deployFeed")
runConsumer first "$deployVersion" no env -u VORELIN_LIBRARY -u VORELIN_EXPECTED_FINGERPRINT
consumerFeeds=("$second/feed")
runConsumer second "1.0.0-fp-$secondFingerprint" no env -u VORELIN_LIBRARY -u VORELIN_EXPECTED_FINGERPRINT
grep -qx "fingerprint=$expected" "$deploy/consumer-first/out.txt" &&
  grep -qx "fingerprint=$secondFingerprint" "$deploy/consumer-second/out.txt" ||
  die "a project on the machine did not get its own deployment's library"
echo "  $(NUGET_PACKAGES="$machine" dotnet nuget locals global-packages --list): vorelin.native/ holds $(ls "$machine/vorelin.native" | tr '\n' ' ')"
phase "two deployments"

# Another package version in a project that was built or published before:
# its library replaces the earlier one (the two are the same size), in
# either direction, and the program reports the new fingerprint.
step "switching Vorelin.Native in a built project"
consumerFeeds=("$feed" "$deployFeed")
switch="$deploy/consumer-switch"
makeConsumer "$switch"
switched=()
for version in 1.0.0-dev "$deployVersion" 1.0.0-dev; do
  want="$toolFingerprint"
  [ "$version" = 1.0.0-dev ] || want="$expected"
  (cd "$switch" && env NUGET_PACKAGES="$machine" dotnet build -p:VorelinNativeVersion="$version") >"$switch/build.log" 2>&1 ||
    { tail -20 "$switch/build.log"; die "building the switching consumer with $version failed"; }
  (cd "$switch" && env NUGET_PACKAGES="$machine" dotnet publish -o "$switch/published" -p:VorelinNativeVersion="$version") \
    >"$switch/publish.log" 2>&1 || { tail -20 "$switch/publish.log"; die "publishing the switching consumer with $version failed"; }
  for output in bin/Debug/net10.0 published; do
    got="$(env -u VORELIN_LIBRARY -u VORELIN_EXPECTED_FINGERPRINT dotnet "$switch/$output/Consumer.dll" | sed -n 's/^fingerprint=//p')"
    [ "$got" = "$want" ] || die "after switching to Vorelin.Native $version, $output runs the library with fingerprint '$got', not $want"
  done
  switched+=("$version: $want")
done
echo "  dotnet build and dotnet publish over the earlier output, in turn: ${switched[*]}"
phase "switching packages"

step "cost command, once briefly"
VORELIN_LIBRARY="$library" dotnet run -c Release --project "$binding/Vorelin.Cost" -- 1 20000 1000000 >"$work/cost.log" 2>&1 ||
  { cat "$work/cost.log"; die "the cost command failed"; }
grep -E '^\| (typical record, `OpenDeviceInfo\(string\)`|`Decrypt\(string, string\)`)' "$work/cost.log" | sed 's/^/  /'
phase "cost"
print_phases "dotnet stage"
