#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what a Linux build produced, for the binaries we ship (the library
# and the tool):
#  - compile_commands.json: every source of both compiled with
#    -fstack-protector-strong, -fcf-protection (x86) and, in optimised builds
#    without sanitizers, -D_FORTIFY_SOURCE=2 as the last word on it;
#  - hardening-check (Debian's devscripts); its stack-protector and fortify
#    answers are heuristics, so the compile flags above are the evidence;
#  - readelf: BIND_NOW, GNU_RELRO, a stack that is not executable, a PIE tool,
#    and no RUNPATH/RPATH entry that is empty or relative (both mean the
#    working directory) or that names the build or source tree.
# Every failure is reported; the exit status is 1 if there was one.
#
# Usage: scripts/check-hardening.sh BUILD_DIR
set -uo pipefail
source "$(dirname "$0")/lib.sh"

[ $# -eq 1 ] && [ -d "$1" ] || die "usage: $0 BUILD_DIR (a configured and built Linux build directory)" 2
vorelin_need_packages binutils python3 devscripts || exit 2
root=$(vorelin_root)
build=$(cd "$1" && pwd -P)
rootReal=$(cd "$root" && pwd -P)
# Shows a path or value with anything unprintable escaped.
quote() { printf '%q' "$1"; }

cacheValue() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" | head -n 1
}
[ -f "$build/CMakeCache.txt" ] || die "$(quote "$build") has no CMakeCache.txt" 2
buildType=$(cacheValue CMAKE_BUILD_TYPE)
sanitize=$(cacheValue VORELIN_SANITIZE)
optimised=no
case "$buildType" in Release | RelWithDebInfo | MinSizeRel) optimised=yes ;; esac
fortify=no
[ "$optimised" = yes ] && [ -z "$sanitize" ] && fortify=yes
cet=no
case "$(uname -m)" in x86_64 | i?86) cet=yes ;; esac
echo "build $(quote "$build"): type '${buildType}', sanitizers '${sanitize}'; fortify required: $fortify"

# The binaries: the list the build writes, or for builds that predate it the
# usual places.
library=""
tool=""
if [ -f "$build/vorelin-shipped-binaries.txt" ]; then
  while IFS='=' read -r kind path; do
    case "$kind" in
      library) library=$path ;;
      tool) tool=$path ;;
    esac
  done <"$build/vorelin-shipped-binaries.txt"
else
  echo "note: no vorelin-shipped-binaries.txt, looking in the usual places"
  library=$(find "$build" -path "$build/tests" -prune -o -type f -name 'libvorelin.so.[0-9]*' -print | head -n 1)
  [ -x "$build/tools/vorelin" ] && tool="$build/tools/vorelin"
fi
[ -n "$library" ] && [ -f "$library" ] || fail "no built library found in $(quote "$build")"
[ -z "$tool" ] || [ -f "$tool" ] || fail "the tool $(quote "$tool") was not built"

# 1. The compile commands of the library's and the tool's sources.
step "compile flags"
if [ ! -f "$build/compile_commands.json" ]; then
  fail "no compile_commands.json (CMAKE_EXPORT_COMPILE_COMMANDS is off)"
else
  python3 - "$build/compile_commands.json" "$fortify" "$cet" "$([ -n "$tool" ] && echo yes || echo no)" <<'EOF'
import json, shlex, sys

path, fortify, cet, haveTool = sys.argv[1], sys.argv[2] == "yes", sys.argv[3] == "yes", sys.argv[4] == "yes"
groups = {"library": "CMakeFiles/vorelin_core.dir/", "tool": "tools/CMakeFiles/vorelin_cli.dir/"}
counts = {name: 0 for name in groups}
problems = []

def last(words, test):
    found = [w for w in words if test(w)]
    return found[-1] if found else None

for entry in json.load(open(path)):
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    output = entry.get("output") or next((b for a, b in zip(words, words[1:]) if a == "-o"), "")
    group = next((name for name, marker in groups.items() if output.startswith(marker)), None)
    if group is None:
        continue
    counts[group] += 1
    name = entry["file"]
    stack = last(words, lambda w: w.startswith(("-fstack-protector", "-fno-stack-protector")))
    if stack != "-fstack-protector-strong":
        problems.append(f"{name}: not -fstack-protector-strong (last stack-protector option: {stack})")
    if cet:
        cf = last(words, lambda w: w.startswith(("-fcf-protection", "-fno-cf-protection")))
        if cf not in ("-fcf-protection", "-fcf-protection=full"):
            problems.append(f"{name}: not -fcf-protection (last such option: {cf})")
    if fortify:
        level = last(words, lambda w: w.startswith(("-D_FORTIFY_SOURCE", "-U_FORTIFY_SOURCE")))
        if level not in ("-D_FORTIFY_SOURCE=2", "-D_FORTIFY_SOURCE=3"):
            problems.append(f"{name}: not -D_FORTIFY_SOURCE=2 (last word on it: {level})")
        optimise = last(words, lambda w: w.startswith("-O"))
        if optimise in (None, "-O0"):
            problems.append(f"{name}: not optimised (last -O option: {optimise}) in an optimised build type")

if counts["library"] == 0:
    problems.append("no compile command for the library's sources")
if haveTool and counts["tool"] == 0:
    problems.append("no compile command for the tool's sources")
for problem in problems:
    print("FAIL " + problem.encode("unicode_escape").decode("ascii"))
print(f"checked {counts['library']} library and {counts['tool']} tool sources")
sys.exit(1 if problems else 0)
EOF
  [ $? -eq 0 ] || fail "compile flags (the lines above)"
fi

# 2. What the linked binaries say about themselves.
checkBinary() {
  local kind="$1" file="$2" dynamic program entry
  step "$kind $(quote "${file#"$build"/}")"
  local options=(--nocfprotection)
  [ "$fortify" = yes ] || options+=(--nofortify)
  if ! hardening-check "${options[@]}" "$file"; then
    fail "$kind: hardening-check"
  fi
  dynamic=$(readelf -d -W "$file") || { fail "$kind: readelf -d"; return; }
  program=$(readelf -l -W "$file") || { fail "$kind: readelf -l"; return; }
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW' <<<"$dynamic" ||
    fail "$kind: no BIND_NOW (immediate binding)"
  grep -q 'GNU_RELRO' <<<"$program" || fail "$kind: no GNU_RELRO segment"
  local stack
  stack=$(awk '$1 == "GNU_STACK" { print $(NF - 1) }' <<<"$program")
  if [ -z "$stack" ]; then
    fail "$kind: no GNU_STACK segment (the stack would be executable)"
  elif [[ "$stack" == *E* ]]; then
    fail "$kind: executable stack (GNU_STACK flags $stack)"
  fi
  if [ "$kind" = tool ]; then
    grep -Eq '\(FLAGS_1\).*PIE' <<<"$dynamic" || fail "tool: not a position-independent executable"
  fi
  # Every search path entry: $ORIGIN-relative, or absolute outside the trees.
  local paths
  paths=$(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\1 \2/p' <<<"$dynamic")
  while read -r tag value; do
    [ -n "$tag" ] || continue
    echo "$tag: $(quote "$value")"
    local rest="$value:" real
    while [ -n "$rest" ]; do
      entry=${rest%%:*}
      rest=${rest#*:}
      case "$entry" in
        "") fail "$kind: $tag has an empty entry (the working directory): $(quote "$value")" ;;
        '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        /*)
          real=$(realpath -m "$entry")
          case "$real/" in
            "$build/"* | "$rootReal/"*) fail "$kind: $tag names the build or source tree: $(quote "$entry")" ;;
          esac
          ;;
        *) fail "$kind: $tag has a relative entry (the working directory): $(quote "$entry")" ;;
      esac
    done
  done <<<"$paths"
}
[ -n "$library" ] && [ -f "$library" ] && checkBinary library "$library"
[ -n "$tool" ] && [ -f "$tool" ] && checkBinary tool "$tool"

end_checks "in $(quote "$build")"
echo "check-hardening: $(quote "$build") passed"
