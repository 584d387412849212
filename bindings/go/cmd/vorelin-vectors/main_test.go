// SPDX-License-Identifier: MIT

package main

import (
	"os"
	"path/filepath"
	"strings"
	"testing"

	"example.org/vorelin"
)

// A VORELIN_LIBRARY that does not load is refused with the loader's own
// reason, naming the variable as where the path came from; the library
// already loaded is taken as it is.
func TestNamedLibrary(t *testing.T) {
	dir := t.TempDir()
	text := filepath.Join(dir, "libvorelin.so.1")
	if err := os.WriteFile(text, []byte(strings.Repeat("a text file, not a library\n", 4)), 0o644); err != nil {
		t.Fatal(err)
	}
	missing := filepath.Join(dir, "missing.so")
	for path, reason := range map[string]string{
		text:    "VORELIN_LIBRARY=" + text + " does not load: " + text + ": invalid ELF header",
		missing: "VORELIN_LIBRARY=" + missing + " does not load: " + missing + ": cannot open shared object file: No such file or directory",
	} {
		t.Setenv("VORELIN_LIBRARY", path)
		if err := useNamedLibrary(); err == nil || err.Error() != reason {
			t.Errorf("VORELIN_LIBRARY=%s: %v; want %q", path, err, reason)
		}
	}
	loaded, err := vorelin.LibraryPath()
	if err != nil {
		t.Fatal(err)
	}
	t.Setenv("VORELIN_LIBRARY", loaded)
	if err := useNamedLibrary(); err != nil {
		t.Errorf("VORELIN_LIBRARY=%s, the library loaded: %v", loaded, err)
	}
}
