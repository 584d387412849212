#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python wheels scripts/native-assets.sh makes: a development one from the
# builds under build/ and a deployment's from a private constants file, each
# installed offline (pip --no-index) into an empty virtual environment of
# Debian's python3 and run as a host with VORELIN_LIBRARY unset: it must load
# the library it carries and report that library's fingerprint as the one it
# expects. The deployment's wheel must refuse the development library named
# by VORELIN_LIBRARY, naming both fingerprints, until the host states the
# development one. The deployment step runs under the argv watch, and the
# wheels are checked private to their owner. Last, the cost command
# (bindings/python/bench/cost.py) runs once, briefly.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
root="$(vorelin_root)"
cd "$root"
vorelin_core_packages
vorelin_need_packages python3-venv python3-setuptools python3-wheel
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

build="$root/build/stage-python"
step "release library ($build)"
cmake --preset release -B "$build" -DVORELIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(vorelin_jobs)" >/dev/null
devFingerprint="$("$build/tools/vorelin" info 2>/dev/null | sed -n 's/^fingerprint: //p')"
phase "build"

# Installs WHEEL into an empty venv NAME and prints what the host reports:
# the library's path, its fingerprint, the one expected.
installAndRun() { # name wheel [environment...]
  local name="$1" wheel="$2"
  shift 2
  /usr/bin/python3 -m venv "$work/$name"
  "$work/$name/bin/pip" install --quiet --no-index --no-cache-dir "$wheel"
  (cd "$work" && env -u VORELIN_LIBRARY -u VORELIN_EXPECTED_FINGERPRINT "$@" "$work/$name/bin/python" -c \
    'import vorelin; print(vorelin.library_path()); print(vorelin.deployment_fingerprint()); print(vorelin.expected_fingerprint())')
}

step "the development wheel, installed offline into an empty venv"
bash scripts/native-assets.sh linux-x64="$build" --wheel "$work/dev-wheels"
wheel="$(echo "$work"/dev-wheels/vorelin-1.0.0.dev0+*-py3-none-linux_x86_64.whl)"
[ -f "$wheel" ] || die "no development wheel for linux_x86_64 in $work/dev-wheels"
mapfile -t reported < <(installAndRun dev-venv "$wheel")
[[ "${reported[0]}" == "$work/dev-venv/lib/python"*"/site-packages/vorelin/_native/libvorelin.so.1" ]] ||
  die "the development wheel loaded ${reported[0]}, not its own library"
[ "${reported[1]}" = "$devFingerprint" ] && [ "${reported[2]}" = "$devFingerprint" ] ||
  die "the development wheel reports ${reported[1]} (expects ${reported[2]}), not $devFingerprint"
echo "development wheel: its own library, fingerprint $devFingerprint"
phase "development wheel"

step "a deployment's wheel from one build with its constants (cmake -C from a private file)"
deploy="$work/deploy"
(umask 077 && mkdir "$deploy" && cat >"$deploy/constants.cmake") <<'CONSTANTS'
set(VORELIN_KEY_SALT [==[pythonwheelpythonwheelpyth]==] CACHE STRING "")
set(VORELIN_IV_SALT [==[246813579]==] CACHE STRING "")
set(VORELIN_SIGNING_KEY [==[python wheel k.]==] CACHE STRING "")
CONSTANTS
(umask 077 && printf '%s\n' pythonwheelpythonwheelpyth 246813579 'python wheel k.' >"$deploy/values")
python3 tests/deployment/argv_watch.py "$root" "$deploy" "$deploy/wheel.trace" --values "$deploy/values" \
  --expect deployment_fingerprint.py --expect cc1plus -- \
  bash scripts/native-assets.sh --constants "$deploy/constants.cmake" --wheel "$deploy/wheels"
python3 tests/deployment/private_tree.py "$deploy/wheels" || die "the deployment's wheel is open to other users"
deployed="$(python3 cmake/deployment_fingerprint.py --values "$deploy/values")"
wheel="$deploy/wheels/vorelin-1.0.0+${deployed/-/.}-py3-none-linux_x86_64.whl"
[ -f "$wheel" ] || die "no wheel named for the deployment's fingerprint $deployed in $deploy/wheels"
mapfile -t reported < <(installAndRun deploy-venv "$wheel")
[ "${reported[1]}" = "$deployed" ] && [ "${reported[2]}" = "$deployed" ] ||
  die "the deployment's wheel reports ${reported[1]} (expects ${reported[2]}), not $deployed"
[[ "${reported[0]}" == "$work/deploy-venv/"*"/vorelin/_native/libvorelin.so.1" ]] ||
  die "the deployment's wheel loaded ${reported[0]}, not its own library"
echo "deployment wheel: its own library, fingerprint $deployed"

step "the deployment's wheel refuses the development library"
refusal="$(cd "$work" && VORELIN_LIBRARY="$build/lib/libvorelin.so.1" "$work/deploy-venv/bin/python" -c \
  'import vorelin
try:
    vorelin.comm_key("a")
except vorelin.VorelinLoadError as error:
    print(error)')"
[[ "$refusal" == *"fingerprint is $devFingerprint, but "*" expects $deployed "* ]] ||
  die "the deployment's wheel did not refuse the development library: $refusal"
echo "$refusal"
allowed="$(cd "$work" && VORELIN_LIBRARY="$build/lib/libvorelin.so.1" VORELIN_EXPECTED_FINGERPRINT="$devFingerprint" \
  "$work/deploy-venv/bin/python" -c 'import vorelin; print(vorelin.deployment_fingerprint())')"
[ "$allowed" = "$devFingerprint" ] || die "stating the development fingerprint did not allow its library"
phase "deployment wheel"

# The cost command once, briefly, so that it keeps running; its figures are
# not judged here (docs/BENCHMARKS.md has a full run's).
step "cost command, one brief run"
VORELIN_LIBRARY="$build/lib/libvorelin.so.1" PYTHONPATH="$root/bindings/python" \
  /usr/bin/python3 bindings/python/bench/cost.py --runs 1 --iterations 2000 --bytes 1000000
phase "cost"
print_phases "python stage"
