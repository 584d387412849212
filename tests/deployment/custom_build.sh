#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the library with non-default deployment constants, among them a
# signing key with quote, backslash, semicolon and space, and checks that the
# built library is keyed by exactly those bytes, and that the fingerprint
# the build machine computes for it is the library's. Also checks that
# configure refuses malformed values, naming the variable, and never prints a
# value. Every value reaches CMake in a private initial cache file (cmake -C)
# and the checks in files or the environment, never on a command line;
# tests/deployment/argv_watch.py runs this script and holds it to that.
#
# One of those builds is installed with its tool: vorelin_fingerprint.h,
# pkg-config's fingerprint variable and the CMake package's
# vorelin_FINGERPRINT give what the installed tool reports, and the outside
# consumers (tests/consumer) find them equal to the library's own.
#
#   custom_build.sh SRC WORK CXX              the checks above
#   custom_build.sh SRC WORK CXX demo TOOL    `TOOL demo` on libraries built
#                                             with other constants, which
#                                             TOOL refuses unless told their
#                                             fingerprint
set -eu
# The fingerprint each run expects is this script's to give.
unset VORELIN_EXPECTED_FINGERPRINT
src="$1"
work="$2"
cxx="$3"
mode="${4-check}"
rm -rf "$work"
mkdir -p "$work"
secret="$work/secret"
mkdir -m 700 "$secret"

keySalt='zyxwvutsrqponmlkjihgfedcba'
ivSalt='987654321'

configure() {
  cmake -S "$src" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    -DVORELIN_BUILD_TESTS=OFF -DVORELIN_BUILD_TOOLS=OFF -DVORELIN_INSTALL=OFF "$@"
}

# Writes the initial cache file $1, private to this user, setting each
# NAME=VALUE that follows in the bracket form README gives.
constants_file() {
  file="$1"
  shift
  (umask 077 && : >"$file")
  for assignment in "$@"; do
    printf 'set(%s [==[%s]==] CACHE STRING "")\n' "${assignment%%=*}" "${assignment#*=}" >>"$file"
  done
}

# HMAC-SHA256 of $1 under the key in VORELIN_KEY, in lowercase hex.
hmac_hex() {
  python3 -c 'import hashlib, hmac, os, sys
print(hmac.new(os.environ["VORELIN_KEY"].encode(), sys.argv[1].encode(), hashlib.sha256).hexdigest())' "$1"
}

# Random text of `count` characters from the tr(1) set `chars`.
random_text() {
  LC_ALL=C tr -dc "$1" </dev/urandom | head -c "$2"
}

# `vorelin demo` must pass its own checks whatever the constants. The tool
# under test runs against each library through LD_LIBRARY_PATH; the signature
# of a known message shows which library it loaded.
demo_builds() {
  tool="$1"
  row=0
  # The fingerprint the tool's own build recorded, which it expects.
  toolExpected=$("$tool" info 2>/dev/null | sed -n 's/^expected-fingerprint: \([^ ]*\) (the tool.s build)$/\1/p')
  [ -n "$toolExpected" ] || { echo "$tool info names no expected fingerprint of its build"; exit 1; }
  # A key salt for which a ciphertext one hex digit short still decodes to
  # whole blocks with valid padding; each constant set alone, the others left
  # at their development defaults; then four random sets.
  cat >"$work/constants" <<'EOF2'
devkeysaltdevkeysaltdevacj 123456789 dev-signing-key
devkeysaltdevkeysaltdevkey 123456789 deployment-key!
devkeysaltdevkeysaltdevkey 918273645 dev-signing-key
EOF2
  for _ in 1 2 3 4; do
    printf '%s %s %s\n' "$(random_text a-z 26)" "$(random_text 0-9 9)" \
      "$(random_text 'A-Za-z0-9_.:/+-' 15)" >>"$work/constants"
  done
  while read -r salt iv key; do
    row=$((row + 1))
    dir="$work/demo$row"
    echo "demo with key salt $salt, IV salt $iv, signing key $key"
    constants_file "$secret/demo$row.cmake" "VORELIN_KEY_SALT=$salt" "VORELIN_IV_SALT=$iv" \
      "VORELIN_SIGNING_KEY=$key"
    configure "$dir" -C "$secret/demo$row.cmake" >"$dir.configure.log" 2>&1 ||
      { cat "$dir.configure.log"; exit 1; }
    cmake --build "$dir" --target vorelin >"$dir.build.log" 2>&1 ||
      { cat "$dir.build.log"; exit 1; }
    # The build machine's fingerprint, from the generated header (what the
    # packages, the Windows version resource and vorelin_fingerprint.h
    # carry).
    built=$(python3 "$src/cmake/deployment_fingerprint.py" "$dir/generated/vorelin/deployment_constants.h")
    # Another deployment's library: the tool runs no operation on it, and
    # says which library it is, both fingerprints and how to allow it; info
    # prints everything first. Then allowed through the environment.
    if [ "$built" != "$toolExpected" ]; then
      library=$(realpath "$dir/lib/libvorelin.so.1")
      refusal="vorelin: $library is the library of another deployment: fingerprint $built, expected $toolExpected (the tool's build); set VORELIN_EXPECTED_FINGERPRINT=$built to use this library"
      for command in "sign a b c" info; do
        status=0
        # shellcheck disable=SC2086 # the command's words
        LD_LIBRARY_PATH="$dir/lib" "$tool" $command >"$dir.refused" 2>"$dir.refused.err" || status=$?
        if [ "$status" -ne 1 ] || [ "$(tail -n 1 "$dir.refused.err")" != "$refusal" ]; then
          echo "$tool $command on the library of $dir: exit $status, not 1 with: $refusal"
          cat "$dir.refused" "$dir.refused.err"
          exit 1
        fi
      done
      if ! grep -qxF "fingerprint: $built" "$dir.refused" ||
         ! grep -qxF "expected-fingerprint: $toolExpected (the tool's build)" "$dir.refused"; then
        echo "info on the refused library does not report both fingerprints"
        cat "$dir.refused"
        exit 1
      fi
    fi
    VORELIN_EXPECTED_FINGERPRINT="$built"
    export VORELIN_EXPECTED_FINGERPRINT
    expected=$(VORELIN_KEY="$key" hmac_hex acb)
    got=$(LD_LIBRARY_PATH="$dir/lib" "$tool" sign a b c 2>/dev/null)
    if [ "$got" != "$expected" ]; then
      echo "the tool did not load the library built in $dir"
      exit 1
    fi
    if ! LD_LIBRARY_PATH="$dir/lib" "$tool" demo >"$dir.demo.log" 2>"$dir.demo.err"; then
      cat "$dir.demo.log" "$dir.demo.err"
      exit 1
    fi
    # The tool names exactly the constants left at their development default,
    # in info and in the warning of every operation, and warns of none when
    # all three are set.
    defaults=""
    [ "$salt" != devkeysaltdevkeysaltdevkey ] || defaults="VORELIN_KEY_SALT"
    [ "$iv" != 123456789 ] || defaults="${defaults:+$defaults, }VORELIN_IV_SALT"
    [ "$key" != dev-signing-key ] || defaults="${defaults:+$defaults, }VORELIN_SIGNING_KEY"
    LD_LIBRARY_PATH="$dir/lib" "$tool" info >"$dir.info" 2>"$dir.info.err"
    if [ -z "$defaults" ]; then
      expectedInfo='constants: deployment'
      : >"$dir.expected.err"
    else
      expectedInfo="constants: development defaults ($defaults), not for use with real devices"
      printf 'vorelin: warning: development defaults (%s)\n' "$defaults" >"$dir.expected.err"
    fi
    if ! grep -qxF "$expectedInfo" "$dir.info" || ! cmp -s "$dir.info.err" "$dir.expected.err" ||
       ! cmp -s "$dir.demo.err" "$dir.expected.err"; then
      echo "expected: $expectedInfo"
      cat "$dir.info" "$dir.info.err" "$dir.demo.err"
      exit 1
    fi
    # The build machine's fingerprint is the one the tool reports for the
    # library, and the one the build recorded.
    reported=$(sed -n 's/^fingerprint: //p' "$dir.info")
    if [ -z "$built" ] || [ "$built" != "$reported" ]; then
      echo "cmake/deployment_fingerprint.py gives '$built', the tool reports '$reported'"
      exit 1
    fi
    # (Read through redirections, so that only configure's step names the
    # header in its arguments, for the argv watch's --expect.)
    if ! grep -qxF "#define VORELIN_FINGERPRINT \"$built\"" <"$dir/generated/include/vorelin_fingerprint.h"; then
      echo "$dir/generated/include/vorelin_fingerprint.h does not give the fingerprint $built"
      exit 1
    fi
    unset VORELIN_EXPECTED_FINGERPRINT
    tail -n 1 "$dir.demo.log"
  done <"$work/constants"
}

if [ "$mode" = demo ]; then
  demo_builds "$5"
  exit 0
fi

# Malformed values stop configure with a message naming the variable.
for bad in "VORELIN_KEY_SALT=abc" "VORELIN_KEY_SALT=ABCDEFGHIJKLMNOPQRSTUVWXYZ" \
           "VORELIN_IV_SALT=12345678a" "VORELIN_SIGNING_KEY=fourteen bytes" \
           "VORELIN_SIGNING_KEY=sixteen bytes!!!" \
           "VORELIN_SIGNING_KEY=$(printf 'fifteen\tbytes!!')"; do
  name=${bad%%=*}
  constants_file "$secret/bad.cmake" "$bad"
  if configure "$work/bad" -C "$secret/bad.cmake" >"$work/bad.log" 2>&1; then
    echo "configure accepted $name of the wrong form"
    exit 1
  fi
  grep -q "$name must be" "$work/bad.log" || { echo "no message naming $name"; cat "$work/bad.log"; exit 1; }
  rm -rf "$work/bad"
done

# Builds with the given key, in an initial cache file of the bracket form or
# of quoted strings, and checks the library against the expected bytes.
check_build() {
  name="$1"
  dir="$work/$1"
  how="$2"
  key="$3"
  installed="$4"
  if [ "$how" = bracket ]; then
    constants_file "$secret/$1.cmake" "VORELIN_KEY_SALT=$keySalt" "VORELIN_IV_SALT=$ivSalt" \
      "VORELIN_SIGNING_KEY=$key"
  else
    escaped=$(printf '%s' "$key" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')
    (umask 077 && printf 'set(VORELIN_%s "%s" CACHE STRING "")\n' KEY_SALT "$keySalt" IV_SALT "$ivSalt" \
      SIGNING_KEY "$escaped" >"$secret/$1.cmake")
  fi
  (umask 077 && printf '%s\n' "$keySalt" "$ivSalt" "$key" >"$secret/values")
  # The build to install also makes the tool and the install rules.
  set --
  [ "$installed" != installed ] || set -- -DVORELIN_BUILD_TOOLS=ON -DVORELIN_INSTALL=ON
  configure "$dir" -C "$secret/$name.cmake" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  if grep -qF -f "$secret/values" "$dir.configure.log"; then
    echo "configure printed a deployment value"
    exit 1
  fi
  if grep -q "development default" "$dir.configure.log"; then
    echo "configure warned about defaults although none is in use"
    exit 1
  fi
  # The constants are in the generated header and in CMakeCache.txt: no
  # other user may read either, nor list the directories that hold them.
  for entry in "$dir:700" "$dir/generated/vorelin:700" "$dir/generated/vorelin/deployment_constants.h:600"; do
    mode=$(stat -c %a "${entry%:*}")
    if [ "$mode" != "${entry##*:}" ]; then
      echo "${entry%:*} has mode $mode, not ${entry##*:}"
      exit 1
    fi
  done
  cmake --build "$dir" --target vorelin >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; exit 1; }
  "$cxx" -std=c++20 -I"$src/api" -I"$dir/generated" -I"$dir/generated/include" \
    "$src/tests/deployment/deployment_check.cpp" \
    -L"$dir/lib" -lvorelin -lcrypto -Wl,-rpath,"$dir/lib" -o "$dir/deployment_check"
  # The fingerprint the build machine computes from the generated header
  # (what the packages and the Windows DLL carry) is the library's own.
  fingerprint=$(python3 "$src/cmake/deployment_fingerprint.py" "$dir/generated/vorelin/deployment_constants.h")
  # And so is the one it computes from the values themselves, read from a
  # private file, as the stages compute theirs.
  fromValues=$(python3 "$src/cmake/deployment_fingerprint.py" --values "$secret/values")
  if [ "$fromValues" != "$fingerprint" ]; then
    echo "deployment_fingerprint.py --values gives '$fromValues', from the header '$fingerprint'"
    exit 1
  fi
  chmod 640 "$secret/values"
  if python3 "$src/cmake/deployment_fingerprint.py" --values "$secret/values" >/dev/null 2>&1; then
    echo "deployment_fingerprint.py --values read a file its group may read"
    exit 1
  fi
  chmod 600 "$secret/values"
  VORELIN_EXPECT_KEY_SALT="$keySalt" VORELIN_EXPECT_IV_SALT="$ivSalt" \
    VORELIN_EXPECT_SIGNING_KEY="$key" "$dir/deployment_check" "$fingerprint"
  [ "$installed" != installed ] || check_installed "$dir" "$fingerprint"
}

# Installs the build in $1 (library and tool) inside it, private as the build
# is, and checks that what the install records is the fingerprint $2 the
# installed tool reports, for the consumers too.
check_installed() {
  dir="$1"
  cmake --build "$dir" --target vorelin_cli --parallel 8 >"$dir.tool.log" 2>&1 || { cat "$dir.tool.log"; exit 1; }
  cmake --install "$dir" --prefix "$dir/prefix" >"$dir.install.log" 2>&1 || { cat "$dir.install.log"; exit 1; }
  reported=$("$dir/prefix/bin/vorelin" info | sed -n 's/^fingerprint: //p')
  pc=$(find "$dir/prefix" -name vorelin.pc)
  recorded=$(PKG_CONFIG_PATH="${pc%/*}" pkg-config --variable=fingerprint vorelin)
  header=$(sed -n 's/^#define VORELIN_FINGERPRINT "\(.*\)"$/\1/p' <"$dir/prefix/include/vorelin_fingerprint.h")
  if [ "$reported" != "$2" ] || [ "$recorded" != "$2" ] || [ "$header" != "$2" ]; then
    echo "installed: the tool reports '$reported', vorelin.pc '$recorded', vorelin_fingerprint.h '$header'," \
      "the build machine '$2'"
    exit 1
  fi
  out="$dir/consumers"
  mkdir -p "$out/pc"
  cmake -S "$src/tests/consumer/cmake" -B "$out/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$dir/prefix" \
    >"$out/cmake.log" 2>&1 &&
    cmake --build "$out/cmake" >>"$out/cmake.log" 2>&1 || { cat "$out/cmake.log"; exit 1; }
  "$out/cmake/cmake_consumer" >"$out/consumers.out"
  PKG_CONFIG_PATH="${pc%/*}" make -s -C "$src/tests/consumer/pkgconfig" OUT="$out/pc" run >>"$out/consumers.out"
  for consumer in cmake pkg-config; do
    if ! grep -qxF "$consumer consumer: ok (fingerprint $2)" "$out/consumers.out"; then
      echo "the $consumer consumer does not give the fingerprint $2:"
      cat "$out/consumers.out"
      exit 1
    fi
  done
  echo "installed: the tool, vorelin.pc, vorelin_fingerprint.h, vorelin_FINGERPRINT and the consumers" \
    "give the fingerprint $2"
}

# cmake -D would trim the second key's leading and trailing spaces; an
# initial cache file keeps them, in either form.
check_build bracket bracket 'a;"b\c d;e"f\\x' installed
check_build quoted quoted ' ;"b\c d;e"f\\ ' alone
