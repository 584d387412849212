// SPDX-License-Identifier: MIT

// Command vorelin-vectors checks a vorelin-vectors/1 file (as `vorelin
// vectors` writes it) against the library this module links: one line per
// mismatch, then "N passed, N failed"; the exit status is 0 only when none
// failed, 2 when the file cannot be read.
//
//	go run ./cmd/vorelin-vectors FILE
//
// VORELIN_LIBRARY names another build of the library to check: the command
// runs itself again with it preloaded, so that it stands in for the linked
// one.
package main

import (
	"fmt"
	"os"
	"path/filepath"
	"syscall"

	"example.org/vorelin"
	"example.org/vorelin/internal/vectors"
)

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: vorelin-vectors FILE")
		os.Exit(2)
	}
	if err := useNamedLibrary(); err != nil {
		fmt.Fprintln(os.Stderr, "vorelin-vectors:", err)
		os.Exit(2)
	}
	in, err := os.Open(os.Args[1])
	if err != nil {
		fmt.Fprintln(os.Stderr, "vorelin-vectors:", err)
		os.Exit(2)
	}
	defer in.Close()
	file, err := vectors.Read(in)
	if err != nil {
		fmt.Fprintf(os.Stderr, "vorelin-vectors: %s: %v\n", os.Args[1], err)
		os.Exit(2)
	}
	mismatches, passed := vectors.Check(file)
	for _, line := range mismatches {
		fmt.Println(line)
	}
	fmt.Printf("%d passed, %d failed\n", passed, len(mismatches))
	if len(mismatches) > 0 {
		os.Exit(1)
	}
}

// useNamedLibrary runs the command again with VORELIN_LIBRARY preloaded
// when the library loaded is another file. The preloaded library has the
// linked one's SONAME, so the loader takes it in the linked one's place.
func useNamedLibrary() error {
	named := os.Getenv("VORELIN_LIBRARY")
	if named == "" {
		return nil
	}
	want, err := filepath.EvalSymlinks(named)
	if err != nil {
		return fmt.Errorf("VORELIN_LIBRARY=%s: %w", named, err)
	}
	if loaded, err := vorelin.LibraryPath(); err == nil && loaded == want {
		return nil
	}
	if os.Getenv("VORELIN_VECTORS_PRELOADED") != "" {
		return fmt.Errorf("VORELIN_LIBRARY=%s is not the library loaded even when preloaded", named)
	}
	self, err := os.Executable()
	if err != nil {
		return err
	}
	env := append(os.Environ(), "LD_PRELOAD="+want, "VORELIN_VECTORS_PRELOADED=1")
	return syscall.Exec(self, os.Args, env)
}
