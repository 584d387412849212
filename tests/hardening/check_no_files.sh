#!/bin/sh
# SPDX-License-Identifier: MIT
# The library opens no files and reads no configuration at run time:
#  1. the module imports no function that opens files, reads the environment
#     or prints;
#  2. a host calling every export, traced with strace, makes no file system
#     call between its markers, neither on its own nor with a host that has
#     configured OpenSSL itself (which must keep that configuration).
# Usage: check_no_files.sh <libvorelin.so> <host> <host OpenSSL config>
# Exits 77 (a skip) when strace is missing or cannot trace here.
set -u
lib=$1
host=$2
hostConf=$3
status=0

imports=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//')
forbidden=$(printf '%s\n' "$imports" | grep -E \
  '^(open|open64|openat|openat64|creat|creat64|fopen|fopen64|freopen|freopen64|fdopen|opendir|stat|stat64|access|getenv|secure_getenv|printf|fprintf|vprintf|vfprintf|dprintf|puts|fputs|fputc|putchar|fwrite|write|writev|syslog|vsyslog|perror|__printf_chk|__fprintf_chk|__vfprintf_chk|_ZSt4cout|_ZSt4cerr|_ZSt4clog|_ZSt5wcout|_ZSt5wcerr|dlopen|OPENSSL_config|CONF_modules_load_file|CONF_modules_load_file_ex|OSSL_LIB_CTX_load_config)$|basic_(i|o)?fstream|basic_filebuf')
if [ -n "$forbidden" ]; then
  echo "FAIL: the module imports functions it must not call:"
  printf '  %s\n' $forbidden
  status=1
else
  echo "ok: the module imports no file, environment or output function"
fi

if ! command -v strace >/dev/null 2>&1; then
  echo "SKIP: strace is not installed; the system call check did not run"
  [ $status -eq 0 ] && exit 77
  exit $status
fi
if ! strace -f -qq -o /dev/null true 2>/dev/null; then
  echo "SKIP: strace cannot trace here (ptrace not permitted); the system call check did not run"
  [ $status -eq 0 ] && exit 77
  exit $status
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# File system calls (and the markers' writes) of one host run; prints those
# made between the markers and fails if there are any.
trace() {
  name=$1
  shift
  # LeakSanitizer cannot run under ptrace; the other tests look for leaks.
  if ! env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@" strace -f -qq -e trace=%file,write -e signal=none -o "$work/$name.trace" "$host" $name \
      >"$work/$name.out" 2>&1; then
    echo "FAIL: the $name host failed:"
    cat "$work/$name.out"
    return 1
  fi
  if ! grep -q 'vorelin-calls-begin' "$work/$name.trace" || ! grep -q 'vorelin-calls-end' "$work/$name.trace"; then
    echo "FAIL: the markers are missing from the $name host's trace"
    return 1
  fi
  calls=$(awk '/vorelin-calls-end/ {inside = 0} inside && !/^([0-9]+ +)?write\(/ {print} /vorelin-calls-begin/ {inside = 1}' \
    "$work/$name.trace")
  if [ -n "$calls" ]; then
    echo "FAIL: file system calls while the $name host used the library:"
    printf '%s\n' "$calls"
    return 1
  fi
  echo "ok: no file system call while the $name host used the library"
}

trace plain || status=1
trace configured VORELIN_TEST_OPENSSL_CONF="$hostConf" || status=1
exit $status
