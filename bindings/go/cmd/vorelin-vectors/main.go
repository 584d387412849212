// SPDX-License-Identifier: MIT

// Command vorelin-vectors checks a vorelin-vectors/1 file (as `vorelin
// vectors` writes it; - for standard input) against the library this
// module links: one line per mismatch, then "N passed, N failed"; the exit
// status is 0 only when none failed, 1 when some did or the file cannot be
// read as such a file, 2 for a bad command line.
//
//	go run ./cmd/vorelin-vectors FILE
//
// VORELIN_LIBRARY names another build of the library to check: the command
// runs itself again with it preloaded, so that it stands in for the linked
// one. A library of another deployment than the one expected (the module's
// ExpectedFingerprint) is refused; VORELIN_EXPECTED_FINGERPRINT names the
// one to check.
package main

/*
#cgo LDFLAGS: -ldl
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

// The loader's reason why path does not load, or NULL when it loads; the
// library is closed again. The caller frees the reason.
static char *whyNotLoaded(const char *path) {
	void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (handle == NULL) {
		const char *reason = dlerror();
		return strdup(reason != NULL ? reason : "unknown reason");
	}
	dlclose(handle);
	return NULL;
}
*/
import "C"

import (
	"errors"
	"fmt"
	"io"
	"os"
	"path/filepath"
	"syscall"
	"unsafe"

	"example.org/vorelin"
	"example.org/vorelin/internal/vectors"
)

const usage = "usage: vorelin-vectors FILE (a vorelin-vectors/1 file; - for standard input)"

func main() {
	if len(os.Args) != 2 || len(os.Args[1]) > 1 && os.Args[1][0] == '-' {
		fmt.Fprintln(os.Stderr, usage)
		if len(os.Args) == 2 && (os.Args[1] == "-h" || os.Args[1] == "--help") {
			os.Exit(0)
		}
		os.Exit(2)
	}
	name := os.Args[1]
	fail := func(err error) {
		fmt.Fprintf(os.Stderr, "vorelin-vectors: %s: %v\n", name, err)
		os.Exit(1)
	}
	if err := useNamedLibrary(); err != nil {
		fail(err)
	}
	// A library of another deployment than the one expected is refused in
	// one line, not once an entry.
	if _, err := vorelin.CommKey(""); errors.Is(err, vorelin.ErrLoad) {
		fail(err)
	}
	var in io.Reader = os.Stdin
	if name != "-" {
		file, err := os.Open(name)
		if err != nil {
			fail(err)
		}
		defer file.Close()
		in = file
	}
	file, err := vectors.Read(in)
	if err != nil {
		fail(err)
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
// linked one's SONAME, so the loader takes it in the linked one's place. A
// file that does not load is refused first with the loader's reason, which
// the loader would only print when preloading it, and then go on without it.
func useNamedLibrary() error {
	named := os.Getenv("VORELIN_LIBRARY")
	if named == "" {
		return nil
	}
	path := C.CString(named)
	defer C.free(unsafe.Pointer(path))
	if reason := C.whyNotLoaded(path); reason != nil {
		defer C.free(unsafe.Pointer(reason))
		return fmt.Errorf("VORELIN_LIBRARY=%s does not load: %s", named, C.GoString(reason))
	}
	want, err := filepath.EvalSymlinks(named)
	if err != nil {
		return fmt.Errorf("VORELIN_LIBRARY=%s: %w", named, err)
	}
	if loaded, err := vorelin.LibraryPath(); err == nil && loaded == want {
		return nil
	}
	if os.Getenv("VORELIN_VECTORS_PRELOADED") != "" {
		return errors.New("VORELIN_LIBRARY=" + named + " is not the library loaded even when preloaded")
	}
	self, err := os.Executable()
	if err != nil {
		return err
	}
	env := append(os.Environ(), "LD_PRELOAD="+want, "VORELIN_VECTORS_PRELOADED=1")
	return syscall.Exec(self, os.Args, env)
}
