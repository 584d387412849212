// SPDX-License-Identifier: MIT

package vorelin

import (
	"os"
	"path/filepath"
	"regexp"
	"testing"
)

// The probes' reference values are the tool's, whose tests recompute them
// from the development defaults.
func TestDevelopmentValuesAreTheTools(t *testing.T) {
	header, err := os.ReadFile(filepath.Join("..", "..", "tools", "dev_fingerprint.h"))
	if err != nil {
		t.Skipf("not in the library's source tree: %v", err)
	}
	for name, value := range map[string]string{
		"developmentSignatureHalf": developmentSignatureHalf,
		"developmentCiphertext":    developmentCiphertext,
		"developmentIv":            developmentIV,
	} {
		found := regexp.MustCompile(`\b` + name + `\[\] =\s*"([0-9a-f]*)"`).FindSubmatch(header)
		if found == nil {
			t.Errorf("dev_fingerprint.h has no %s", name)
		} else if string(found[1]) != value {
			t.Errorf("%s is %q here, %q in dev_fingerprint.h", name, value, found[1])
		}
	}
}

func TestVersionOfFile(t *testing.T) {
	for path, want := range map[string]string{
		"/usr/lib/libvorelin.so.1.0.0":    "1.0.0",
		"libvorelin.so.12":                "12",
		"/opt/a.so.2/libvorelin.so.1.2.3": "1.2.3",
		"/opt/a.so.2/libvorelin.so":       "", // the directory's ".so." is not the file's
		"/usr/lib/libvorelin.so":          "",
		"/usr/lib/libvorelin.so.":         "",
		"/usr/lib/libvorelin.so.1.0.0-rc": "",
	} {
		if got, ok := versionOfFile(path); got != want || ok != (want != "") {
			t.Errorf("versionOfFile(%q) = %q, %v; want %q", path, got, ok, want)
		}
	}
}
