// SPDX-License-Identifier: MIT

package vorelin_test

import (
	"crypto/md5"
	"encoding/base64"
	"errors"
	"fmt"
	"math"
	"os"
	"os/exec"
	"path/filepath"
	"strings"
	"sync"
	"testing"

	"example.org/vorelin"
	"example.org/vorelin/internal/vectors"
)

// The build's own known answers, written by its `vorelin vectors`.
func loadVectors(t testing.TB) *vectors.File {
	path := os.Getenv("VORELIN_VECTORS")
	if path == "" {
		t.Skip("VORELIN_VECTORS is not set: give it a file that `vorelin vectors` wrote")
	}
	in, err := os.Open(path)
	if err != nil {
		t.Fatal(err)
	}
	defer in.Close()
	file, err := vectors.Read(in)
	if err != nil {
		t.Fatal(err)
	}
	return file
}

func TestKnownAnswers(t *testing.T) {
	file := loadVectors(t)
	mismatches, passed := vectors.Check(file)
	for _, line := range mismatches {
		t.Error(line)
	}
	if passed == 0 {
		t.Fatal("the vectors file has no entries")
	}
}

// The communication key against the standard library's MD5 and Base64.
func TestCommKeyAgainstMD5(t *testing.T) {
	for _, text := range []string{"", "abc", strings.Repeat("x", 1000), "h\xc3\xa9llo\xff"} {
		sum := md5.Sum([]byte(text))
		want := base64.StdEncoding.EncodeToString(sum[:])
		for _, got := range []func() (string, error){
			func() (string, error) { return vorelin.CommKey(text) },
			func() (string, error) { return vorelin.CommKey([]byte(text)) },
		} {
			if key, err := got(); err != nil || key != want {
				t.Errorf("CommKey(%q) = %q, %v; want %q", text, key, err, want)
			}
		}
	}
}

func TestSignatureJoinsPart1Part3Part2(t *testing.T) {
	whole, err := vorelin.Signature("abc", "", "")
	if err != nil {
		t.Fatal(err)
	}
	for _, parts := range [][3]string{{"a", "c", "b"}, {"", "c", "ab"}, {"ab", "c", ""}} {
		if got, _ := vorelin.Signature(parts[0], parts[1], parts[2]); got != whole {
			t.Errorf("Signature%q = %s; want the signature of \"abc\", %s", parts, got, whole)
		}
	}
	if got, _ := vorelin.Signature("a", "b", "c"); got == whole {
		t.Error("parts joined as part1, part2, part3")
	}
}

// The signature check beyond the table of cases: only 'A' to 'F' fold, so
// a byte 0x20 below a digit or a lowercase letter (what OR-ing 0x20 into
// every byte would take for it) is a mismatch, as is a zero byte; and the
// parts' errors are Signature's.
func TestVerifySignatureFoldsOnlyHexLetters(t *testing.T) {
	sig, err := vorelin.Signature("a", "b", "c")
	if err != nil {
		t.Fatal(err)
	}
	shifted := func(i int) string { return sig[:i] + string(sig[i]-0x20) + sig[i+1:] }
	digit, letter := strings.IndexAny(sig, "0123456789"), strings.IndexAny(sig, "abcdef")
	for _, c := range []struct {
		signature string
		want      bool
	}{
		{strings.ToUpper(sig) + "\r\n", true},
		{shifted(letter), true}, // the letter's uppercase
		{shifted(digit), false}, // a control character, 0x10 to 0x19
		{sig[:63] + "\x00", false},
		{sig + "\x00", false},
		{sig + "\n\r\n", false},
	} {
		if ok, err := vorelin.VerifySignature([]byte("a"), []byte("b"), []byte("c"), c.signature); err != nil || ok != c.want {
			t.Errorf("VerifySignature(%q) = %v, %v; want %v", c.signature, ok, err, c.want)
		}
	}
	if _, err := vorelin.VerifySignature("a", "b\x00", "c", sig); !errors.Is(err, vorelin.ErrInvalidArgument) ||
		!strings.Contains(err.Error(), "part2") {
		t.Errorf("a zero byte in part2: %v; want an ErrInvalidArgument naming part2", err)
	}
}

func TestEncryptDecryptRoundTrip(t *testing.T) {
	for _, size := range []int{0, 1, 15, 16, 17, 100, 5000} {
		payload := make([]byte, size)
		for i := range payload {
			payload[i] = byte(i * 7)
		}
		text, err := vorelin.Encrypt("password", payload)
		if err != nil {
			t.Fatal(err)
		}
		if n, _ := vorelin.AESHexLength(size); len(text) != n {
			t.Errorf("%d bytes: %d hex digits, AESHexLength says %d", size, len(text), n)
		}
		// As a tool's .hex file holds it: wrapped, uppercase, a final line end.
		wrapped := strings.ToUpper(text[:len(text)/2]) + "\n " + text[len(text)/2:] + "\r\n"
		for _, input := range []string{text, wrapped} {
			got, err := vorelin.Decrypt("password", input)
			if err != nil || string(got) != string(payload) {
				t.Errorf("%d bytes: Decrypt(%q) = %x, %v", size, input, got, err)
			}
		}
		if got, err := vorelin.DecryptLenient([]byte("password"), text+"\n"); err != nil ||
			string(got) != string(payload) {
			t.Errorf("%d bytes: DecryptLenient = %x, %v", size, got, err)
		}
	}
}

func TestErrors(t *testing.T) {
	text, _ := vorelin.Encrypt("pw", "payload")
	var hexError *vorelin.HexError
	cases := []struct {
		name   string
		call   func() error
		is     error
		offset int // of a *HexError; 0 when none is expected
		char   byte
	}{
		{"zero byte in text", func() error { _, err := vorelin.CommKey("a\x00b"); return err }, vorelin.ErrInvalidArgument, 0, 0},
		{"zero byte in part3", func() error { _, err := vorelin.Signature("a", "b", "c\x00"); return err }, vorelin.ErrInvalidArgument, 0, 0},
		{"zero byte in password", func() error { _, err := vorelin.Encrypt("p\x00w", "x"); return err }, vorelin.ErrInvalidArgument, 0, 0},
		{"zero byte in record", func() error { _, err := vorelin.OpenDeviceInfo("nonce=a\x00"); return err }, vorelin.ErrInvalidArgument, 0, 0},
		{"zero byte in lenient text", func() error { _, err := vorelin.DecryptLenient("pw", text+"\x00"); return err }, vorelin.ErrInvalidArgument, 0, 0},
		{"non-hex character", func() error { _, err := vorelin.Decrypt("pw", text[:5]+"z"+text[6:]); return err }, vorelin.ErrFailed, 5, 'z'},
		{"zero byte in hex", func() error { _, err := vorelin.Decrypt("pw", "\x00"+text); return err }, vorelin.ErrFailed, 0, 0},
		{"no digits", func() error { _, err := vorelin.Decrypt("pw", " \n"); return err }, vorelin.ErrFailed, -1, 0},
		{"odd digits", func() error { _, err := vorelin.Decrypt("pw", text[1:]); return err }, vorelin.ErrFailed, -1, 0},
		{"partial block", func() error { _, err := vorelin.Decrypt("pw", text[2:]); return err }, vorelin.ErrFailed, -1, 0},
		{"wrong password", func() error { _, err := vorelin.Decrypt("wrong", text); return err }, vorelin.ErrFailed, 0, 0},
		{"record without nonce", func() error { _, err := vorelin.OpenDeviceInfo("data=" + text); return err }, vorelin.ErrFailed, 0, 0},
		{"negative length", func() error { _, err := vorelin.AESHexLength(-1); return err }, vorelin.ErrInvalidArgument, 0, 0},
		{"length over the largest", func() error { _, err := vorelin.AESHexLength(vorelin.MaxPayloadSize + 1); return err }, vorelin.ErrInvalidArgument, 0, 0},
	}
	for _, c := range cases {
		err := c.call()
		if !errors.Is(err, c.is) {
			t.Errorf("%s: error %v; want one matching %v", c.name, err, c.is)
		}
		isHex := errors.As(err, &hexError)
		switch {
		case c.offset == 0 && c.char == 0 && c.name != "zero byte in hex":
			if isHex {
				t.Errorf("%s: a HexError, %v", c.name, err)
			}
		case !isHex || hexError.Offset != c.offset || hexError.Char != c.char:
			t.Errorf("%s: error %#v; want a HexError at %d of %q", c.name, err, c.offset, c.char)
		}
	}
	if _, err := vorelin.Encrypt("", "empty password"); err != nil {
		t.Errorf("an empty password: %v", err)
	}
}

// A zero byte in a record is refused with its offset, in a record that
// works on the C stack and in one too large for it, a line end after it
// or not.
func TestZeroByteInRecord(t *testing.T) {
	long := seal(t, "MAC=00:11") + ",pad=" + strings.Repeat("p", 5000)
	for _, c := range []struct {
		record string
		offset int
	}{
		{"\x00", 0},
		{"nonce=a\x00\n", 7},
		{long[:900] + "\x00" + long[900:], 900},
		{long + "\x00\r\n", len(long)},
	} {
		_, err := vorelin.OpenDeviceInfo(c.record)
		want := fmt.Sprintf("vorelin: invalid argument: record holds a zero byte at offset %d", c.offset)
		if !errors.Is(err, vorelin.ErrInvalidArgument) || err.Error() != want {
			t.Errorf("%.20q: %v; want %q", c.record, err, want)
		}
	}
}

// The limits as docs/BINDINGS.md gives them, and each function one byte
// over its largest input; at its limit, Decrypt reads the text (and refuses
// its first byte). The slices are written in one byte at most, so they cost
// address space, not memory. Each function at its limit and one more, with
// real inputs, is in limits_test.go.
func TestLargestInputs(t *testing.T) {
	if vorelin.MaxPayloadSize != 1_073_741_807 || math.MaxInt > math.MaxInt32 && vorelin.MaxTextSize != 2_148_532_192 {
		t.Errorf("MaxPayloadSize %d, MaxTextSize %d", vorelin.MaxPayloadSize, vorelin.MaxTextSize)
	}
	if n, err := vorelin.AESHexLength(vorelin.MaxPayloadSize); err != nil || n != math.MaxInt32-31 {
		t.Errorf("AESHexLength(MaxPayloadSize) = %d, %v", n, err)
	}
	over := make([]byte, vorelin.MaxTextSize+1)
	calls := map[string]func() error{
		"Encrypt":        func() error { _, err := vorelin.Encrypt("pw", over[:vorelin.MaxPayloadSize+1]); return err },
		"Decrypt":        func() error { _, err := vorelin.Decrypt("pw", over); return err },
		"DecryptLenient": func() error { _, err := vorelin.DecryptLenient("pw", over); return err },
		"OpenDeviceInfo": func() error { _, err := vorelin.OpenDeviceInfo(over); return err },
	}
	for name, call := range calls {
		if err := call(); !errors.Is(err, vorelin.ErrInvalidArgument) {
			t.Errorf("%s one byte over its largest input: %v", name, err)
		}
	}
	atLimit := over[:vorelin.MaxTextSize]
	atLimit[0] = 'z'
	var hexError *vorelin.HexError
	if _, err := vorelin.Decrypt("pw", atLimit); !errors.As(err, &hexError) || hexError.Offset != 0 {
		t.Errorf("Decrypt at MaxTextSize: %v; want the HexError of its first byte", err)
	}
}

// A library that cannot be loaded stops the program before any of its code
// runs, with the loader's own reason and exit status 127: the module links
// it, so there is no error value to return (docs/GO.md). The test binary is
// run again with LD_LIBRARY_PATH naming a folder with no library, and one
// whose libvorelin.so.1 is a text file.
func TestLoadFailureStopsTheProgram(t *testing.T) {
	if os.Getenv("VORELIN_GO_LOAD_CHILD") != "" {
		fmt.Println("the program started")
		return
	}
	missing, text := t.TempDir(), t.TempDir()
	notALibrary := strings.Repeat("a text file, not a library\n", 4)
	if err := os.WriteFile(filepath.Join(text, "libvorelin.so.1"), []byte(notALibrary), 0o644); err != nil {
		t.Fatal(err)
	}
	for dir, reason := range map[string]string{
		missing: "libvorelin.so.1: cannot open shared object file: No such file or directory",
		text:    "libvorelin.so.1: invalid ELF header",
	} {
		child := exec.Command(os.Args[0], "-test.run=^TestLoadFailureStopsTheProgram$")
		child.Env = append(os.Environ(), "VORELIN_GO_LOAD_CHILD=1", "LD_LIBRARY_PATH="+dir)
		var stderr strings.Builder
		child.Stderr = &stderr
		out, err := child.Output()
		var exit *exec.ExitError
		switch {
		case strings.Contains(string(out), "the program started"):
			t.Logf("LD_LIBRARY_PATH=%s: a libvorelin.so.1 of the system stands in, not checked", dir)
		case !errors.As(err, &exit) || exit.ExitCode() != 127 || !strings.Contains(stderr.String(), reason):
			t.Errorf("LD_LIBRARY_PATH=%s: %v, %q; want exit status 127 and %q", dir, err, stderr.String(), reason)
		}
	}
}

func seal(t *testing.T, inner string) string {
	data, err := vorelin.Encrypt("a1b2c3d4", inner)
	if err != nil {
		t.Fatal(err)
	}
	return "id=7,data=" + data + ",nonce=a1b2c3d4"
}

func TestDeviceInfoFields(t *testing.T) {
	str := func(s string) *string { return &s }
	num := func(v int32) *int32 { return &v }
	cases := []struct {
		inner string
		want  vorelin.DeviceInfo
	}{
		{"MAC=00:11,IP=10.0.0.7,ssh=1,brd=2,tsw=3,ccp=-4",
			vorelin.DeviceInfo{MAC: str("00:11"), IP: str("10.0.0.7"), SSH: num(1), BRD: num(2), TSW: num(3), CCP: num(-4)}},
		{"ssh=", vorelin.DeviceInfo{SSH: num(0)}},
		{"MAC=", vorelin.DeviceInfo{MAC: str("")}},
		{"other=1", vorelin.DeviceInfo{}},
		// The integers' start value, read back: the second call tells
		// written from absent.
		{"ssh=-2147483648,tsw=-99999999999", vorelin.DeviceInfo{SSH: num(math.MinInt32), TSW: num(math.MinInt32)}},
		{"ccp=-2147483648", vorelin.DeviceInfo{CCP: num(math.MinInt32)}},
		// Texts larger than a value's own memory, MAC and IP absent or there.
		{"other=" + strings.Repeat("o", 200), vorelin.DeviceInfo{}},
		{"MAC=" + strings.Repeat("m", 150) + ",IP=" + strings.Repeat("i", 100) + ",ssh=5",
			vorelin.DeviceInfo{MAC: str(strings.Repeat("m", 150)), IP: str(strings.Repeat("i", 100)), SSH: num(5)}},
	}
	for _, c := range cases {
		record := seal(t, c.inner)
		for _, input := range []string{record, record + "\n"} {
			got, err := vorelin.OpenDeviceInfo(input)
			if err != nil {
				t.Fatalf("%q: %v", c.inner, err)
			}
			c.want.Payload, c.want.Nonce = []byte(c.inner), "a1b2c3d4"
			if show(got) != show(c.want) {
				t.Errorf("%q:\n got %s\nwant %s", c.inner, show(got), show(c.want))
			}
		}
	}
}

// OpenDeviceInfoInto on one value, record after record, gives what
// OpenDeviceInfo gives for each: absent fields cleared, texts larger than
// the value's memory included; a record that does not open leaves the
// value as it was.
func TestOpenDeviceInfoInto(t *testing.T) {
	inners := []string{
		"MAC=00:11,IP=10.0.0.7,ssh=1,brd=2,tsw=3,ccp=-4",
		"other=1",
		"ssh=-2147483648,tsw=-99999999999",
		"MAC=" + strings.Repeat("m", 300) + ",IP=" + strings.Repeat("i", 200), // past the value's memory
		"IP=,ccp=-2147483648",
		"MAC=00:11:22:33:44:55,brd=7",
	}
	var info vorelin.DeviceInfo
	for _, inner := range inners {
		record := seal(t, inner) + "\r\n"
		want, err := vorelin.OpenDeviceInfo(record)
		if err != nil {
			t.Fatal(err)
		}
		if err := vorelin.OpenDeviceInfoInto(record, &info); err != nil || show(info) != show(want) {
			t.Fatalf("%.40q:\n got %s, %v\nwant %s", inner, show(info), err, show(want))
		}
		before := show(info)
		for _, bad := range []string{seal(t, inner) + "x", "nonce=a\x00", ""} {
			if err := vorelin.OpenDeviceInfoInto(bad, &info); err == nil || show(info) != before {
				t.Fatalf("%q: %v; the value is now %s, was %s", bad, err, show(info), before)
			}
		}
	}
}

// Into a value that holds a record's texts, OpenDeviceInfoInto allocates
// nothing, whether the record is a string or a slice.
func TestOpenDeviceInfoIntoAllocatesNothing(t *testing.T) {
	record := seal(t, "MAC=A4:C1:38:5E:02:7F,IP=192.168.10.37,ssh=22,brd=3")
	var info vorelin.DeviceInfo
	slice := []byte(record)
	for name, call := range map[string]func() error{
		"string": func() error { return vorelin.OpenDeviceInfoInto(record, &info) },
		"slice":  func() error { return vorelin.OpenDeviceInfoInto(slice, &info) },
	} {
		if n := testing.AllocsPerRun(100, func() {
			if err := call(); err != nil {
				t.Fatal(err)
			}
		}); n != 0 {
			t.Errorf("%s: %v allocations a call; want none", name, n)
		}
	}
	if info, err := vorelin.OpenDeviceInfo(record); err != nil || *info.SSH != 22 {
		t.Fatal(err)
	}
}

// OpenDeviceInfo by the size of a record's texts: the typical record's 96
// bytes, and texts past the 152 bytes of the result's own memory, which come
// back from the same call through memory of their own.
//
//	go test -run '^$' -bench OpenDeviceInfoTexts
func BenchmarkOpenDeviceInfoTexts(b *testing.B) {
	for _, inner := range []string{
		"MAC=A4:C1:38:5E:02:7F,IP=192.168.10.37,ssh=22,brd=3",
		"MAC=A4:C1:38:5E:02:7F,IP=192.168.10.37,ssh=22,brd=3,note=" + strings.Repeat("n", 60),
		"MAC=A4:C1:38:5E:02:7F,IP=192.168.10.37,ssh=22,brd=3,note=" + strings.Repeat("n", 170),
	} {
		data, err := vorelin.Encrypt("5f3a9c1e77d24b08", inner)
		if err != nil {
			b.Fatal(err)
		}
		record := "id=sensor-0042,ver=2,data=" + data + ",nonce=5f3a9c1e77d24b08,zone=3"
		got, err := vorelin.OpenDeviceInfo(record)
		if err != nil {
			b.Fatal(err)
		}
		size := len(got.Payload) + len(got.Nonce) + len(*got.MAC) + len(*got.IP)
		b.Run(fmt.Sprintf("texts=%d", size), func(b *testing.B) {
			for i := 0; i < b.N; i++ {
				if got, err := vorelin.OpenDeviceInfo(record); err != nil || string(got.Payload) != inner {
					b.Fatal(err)
				}
			}
		})
	}
}

func show(d vorelin.DeviceInfo) string {
	text := func(s *string) string {
		if s == nil {
			return "absent"
		}
		return fmt.Sprintf("%q", *s)
	}
	num := func(v *int32) string {
		if v == nil {
			return "absent"
		}
		return fmt.Sprint(*v)
	}
	return fmt.Sprintf("payload %q nonce %q MAC %s IP %s ssh %s brd %s tsw %s ccp %s", d.Payload, d.Nonce,
		text(d.MAC), text(d.IP), num(d.SSH), num(d.BRD), num(d.TSW), num(d.CCP))
}

func TestFingerprintAndLibrary(t *testing.T) {
	fingerprint, err := vorelin.DeploymentFingerprint()
	if err != nil || len(fingerprint) != 33 || fingerprint[16] != '-' {
		t.Errorf("DeploymentFingerprint() = %q, %v", fingerprint, err)
	}
	if file := os.Getenv("VORELIN_VECTORS"); file != "" {
		in, _ := os.ReadFile(file)
		if !strings.Contains(string(in), `"fingerprint": "`+fingerprint+`"`) {
			t.Errorf("fingerprint %s is not the one in %s", fingerprint, file)
		}
	}
	if path, err := vorelin.LibraryPath(); err != nil || !strings.Contains(path, "libvorelin.so") {
		t.Errorf("LibraryPath() = %q, %v", path, err)
	}
	// Unless the environment states one, the fingerprint expected is the one
	// installed with the library built against, which pkg-config reports too.
	if os.Getenv("VORELIN_EXPECTED_FINGERPRINT") == "" {
		out, err := exec.Command("pkg-config", "--variable=fingerprint", "vorelin").Output()
		if recorded := strings.TrimSpace(string(out)); err == nil && vorelin.ExpectedFingerprint() != recorded {
			t.Errorf("ExpectedFingerprint() = %q; pkg-config's fingerprint is %q", vorelin.ExpectedFingerprint(), recorded)
		}
	}
}

// The library's version is the project's, from the file the library was
// loaded from.
func TestLibraryVersion(t *testing.T) {
	version, err := vorelin.LibraryVersion()
	path, _ := vorelin.LibraryPath()
	if err != nil || !strings.HasSuffix(path, ".so."+version) {
		t.Fatalf("LibraryVersion() = %q, %v; the library is %s", version, err, path)
	}
	lists, err := os.ReadFile(filepath.Join("..", "..", "CMakeLists.txt"))
	if err != nil {
		t.Skipf("not in the library's source tree: %v", err)
	}
	if !strings.Contains(string(lists), "project(vorelin VERSION "+version+" ") {
		t.Errorf("version %s is not the project's in CMakeLists.txt", version)
	}
}

// A sealed record is "data=" + Encrypt(nonce, payload) + ",nonce=" +
// nonce, and opens to its payload and nonce, whatever the texts' types.
func TestSealRecord(t *testing.T) {
	type sealed struct{ record, nonce, payload string }
	inner := "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1"
	seal := func(nonce, payload string, call func() (string, error)) sealed {
		record, err := call()
		if err != nil {
			t.Fatalf("SealRecord(%q, %q): %v", nonce, payload, err)
		}
		return sealed{record, nonce, payload}
	}
	for _, c := range []sealed{
		seal("a1b2c3", inner, func() (string, error) { return vorelin.SealRecord("a1b2c3", inner) }),
		seal("n\xff", "ssh=2", func() (string, error) { return vorelin.SealRecord([]byte("n\xff"), []byte("ssh=2")) }),
		seal("n\xc3\xa9", "", func() (string, error) { return vorelin.SealRecord("n\xc3\xa9", []byte(nil)) }),
	} {
		data, _ := vorelin.Encrypt(c.nonce, c.payload)
		if want := "data=" + data + ",nonce=" + c.nonce; c.record != want {
			t.Errorf("SealRecord(%q, %q) = %q; want %q", c.nonce, c.payload, c.record, want)
		}
		info, err := vorelin.OpenDeviceInfo(c.record)
		if err != nil || string(info.Payload) != c.payload || info.Nonce != c.nonce {
			t.Errorf("%q opens to %q, %q, %v", c.record, info.Payload, info.Nonce, err)
		}
	}
	for _, c := range []struct{ nonce, payload, parameter string }{
		{"", inner, "nonce"},
		{"a,b", inner, "nonce"},
		{"a=b", inner, "nonce"},
		{"n\x00", inner, "nonce"},
		{"", "MAC=1\x00", "nonce"}, // the nonce is checked first, as the tool does
		{"n", "MAC=1\x00", "payload"},
	} {
		record, err := vorelin.SealRecord(c.nonce, c.payload)
		prefix := vorelin.ErrInvalidArgument.Error() + ": " + c.parameter + " "
		if !errors.Is(err, vorelin.ErrInvalidArgument) || !strings.HasPrefix(err.Error(), prefix) || record != "" {
			t.Errorf("SealRecord(%q, %q) = %q, %v; want an ErrInvalidArgument naming %s", c.nonce, c.payload, record,
				err, c.parameter)
		}
	}
}

// All five exports from many goroutines at once, each checking its results;
// run with -race.
func TestConcurrentCalls(t *testing.T) {
	key, _ := vorelin.CommKey("abc")
	sig, _ := vorelin.Signature("a", "b", "c")
	var wg sync.WaitGroup
	errs := make(chan error, 64)
	for g := 0; g < 16; g++ {
		wg.Add(1)
		go func(g int) {
			defer wg.Done()
			password := fmt.Sprintf("password %d", g)
			for i := 0; i < 200; i++ {
				payload := strings.Repeat("p", i)
				text, err := vorelin.Encrypt(password, payload)
				if err != nil {
					errs <- err
					return
				}
				plain, err := vorelin.Decrypt(password, text)
				k, _ := vorelin.CommKey("abc")
				s, _ := vorelin.Signature("a", "b", "c")
				record, rerr := vorelin.OpenDeviceInfo("data=" + text + ",nonce=" + password)
				if err != nil || string(plain) != payload || k != key || s != sig || rerr != nil ||
					string(record.Payload) != payload {
					errs <- fmt.Errorf("goroutine %d call %d: wrong result", g, i)
					return
				}
			}
		}(g)
	}
	wg.Wait()
	close(errs)
	for err := range errs {
		t.Error(err)
	}
}

// Each text parameter takes a string or a []byte of its own: a request's
// line and time as strings, its body as read.
func TestTextsOfEitherKindInAnyParameter(t *testing.T) {
	body := []byte(`{"on":true}`)
	sig, err := vorelin.Signature("GET /v1/status", "1700000000", body)
	if err != nil {
		t.Fatal(err)
	}
	if same, _ := vorelin.Signature([]byte("GET /v1/status"), []byte("1700000000"), string(body)); same != sig {
		t.Errorf("the same parts as other types sign to %s, not %s", same, sig)
	}
	if ok, err := vorelin.VerifySignature("GET /v1/status", []byte("1700000000"), body, []byte(sig)); !ok || err != nil {
		t.Errorf("VerifySignature of mixed parts: %v, %v", ok, err)
	}
}

// AppendEncrypt appends what Encrypt returns and writes nothing else of
// dst: neither the bytes before it nor the capacity after it, which the
// library's zero byte would reach if it wrote there. On an error it
// returns dst as it was.
func TestAppendEncrypt(t *testing.T) {
	const guard = 0xa5
	for _, size := range []int{0, 15, 16, 100, 3000, 1<<19 + 1} { // the last past the pooled buffer
		payload := strings.Repeat("q", size)
		want, _ := vorelin.Encrypt("pw", payload)
		for _, spare := range []int{0, 1, 7} { // capacity beyond the result
			backing := make([]byte, 3+len(want)+spare)
			for i := range backing {
				backing[i] = guard
			}
			copy(backing, "abc")
			got, err := vorelin.AppendEncrypt(backing[:3], "pw", payload)
			if err != nil || string(got) != "abc"+want {
				t.Fatalf("size %d: AppendEncrypt = %q, %v; want abc%s", size, got, err, want)
			}
			if &got[0] != &backing[0] {
				t.Errorf("size %d, %d spare: the result is not in dst's own memory", size, spare)
			}
			for i, b := range backing[len(got):] {
				if b != guard {
					t.Errorf("size %d, %d spare: byte %d past the result is %#x", size, spare, i, b)
				}
			}
		}
		if got, err := vorelin.AppendEncrypt(nil, []byte("pw"), []byte(payload)); err != nil || string(got) != want {
			t.Errorf("size %d into nil: %q, %v", size, got, err)
		}
	}
	dst := []byte("abc")
	got, err := vorelin.AppendEncrypt(dst, "p\x00w", "x")
	if !errors.Is(err, vorelin.ErrInvalidArgument) || string(got) != "abc" || cap(got) != cap(dst) {
		t.Errorf("a zero byte in the password: %q, %v; want dst and an ErrInvalidArgument", got, err)
	}
}

// With the capacity in dst, AppendEncrypt allocates nothing, whether the
// texts are strings or slices.
func TestAppendEncryptAllocatesNothing(t *testing.T) {
	payload := make([]byte, 64)
	dst := make([]byte, 0, 4096)
	for name, call := range map[string]func() ([]byte, error){
		"strings": func() ([]byte, error) { return vorelin.AppendEncrypt(dst[:0], "password", "sixty-four bytes or so") },
		"slices":  func() ([]byte, error) { return vorelin.AppendEncrypt(dst[:0], []byte("password"), payload) },
	} {
		if n := testing.AllocsPerRun(100, func() {
			if _, err := call(); err != nil {
				t.Fatal(err)
			}
		}); n != 0 {
			t.Errorf("%s: %v allocations a call; want none", name, n)
		}
	}
}
