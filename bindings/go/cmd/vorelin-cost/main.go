// SPDX-License-Identifier: MIT

// Command vorelin-cost times the module's calls against the library's one
// C baseline (bench/c_loop.h) on the same linked library and inputs, and
// prints the table: per row the median over the rounds of each side's time
// a call, their ratio and the goal.
//
//	go run ./cmd/vorelin-cost [-rounds 3] [-calls 200000] [-mb 100]
package main

import (
	"flag"
	"fmt"
	"os"
	"runtime"
	"sort"
	"strings"
	"time"

	"example.org/vorelin"
	"example.org/vorelin/internal/cloop"
)

// A row: a loop through the module and the C loop it is held against,
// each making calls calls and returning how many succeeded.
type row struct {
	name   string
	goal   string
	module func(calls int) int
	c      func(calls int) int
}

func main() {
	rounds := flag.Int("rounds", 3, "rounds, each side's median reported")
	calls := flag.Int("calls", 200000, "calls a side makes in a round")
	mb := flag.Int("mb", 100, "megabytes of payload in the strict decryption row")
	flag.Parse()
	if err := run(*rounds, *calls, *mb); err != nil {
		fmt.Fprintln(os.Stderr, "vorelin-cost:", err)
		os.Exit(1)
	}
}

func run(rounds, calls, mb int) error {
	record, err := cloop.RecordText()
	if err != nil {
		return err
	}
	payload := make([]byte, 64)
	dst := make([]byte, 0, 160)
	var info vorelin.DeviceInfo
	// Each module loop checks what it gets as the C loop does: a whole
	// ciphertext, a record opened to its inner record.
	each := func(call func() bool) func(int) int {
		return func(n int) int {
			done := 0
			for i := 0; i < n; i++ {
				if call() {
					done++
				}
			}
			return done
		}
	}
	cRecord := func(n int) int { return cloop.Record(record, n) }
	rows := []row{
		{"`Encrypt`, 64 bytes", "", each(func() bool {
			text, err := vorelin.Encrypt(cloop.Password, payload)
			return err == nil && len(text) == 160
		}), cloop.Encrypt64},
		{"`AppendEncrypt`, 64 bytes into a reused dst", "", each(func() bool {
			var err error
			dst, err = vorelin.AppendEncrypt(dst[:0], cloop.Password, payload)
			return err == nil && len(dst) == 160
		}), cloop.Encrypt64},
		{"`OpenDeviceInfo`, typical record", "≤ 1.60", each(func() bool {
			got, err := vorelin.OpenDeviceInfo(record)
			return err == nil && string(got.Payload) == cloop.Inner
		}), cRecord},
		{"`OpenDeviceInfoInto`, typical record into a reused value", "≤ 1.40", each(func() bool {
			err := vorelin.OpenDeviceInfoInto(record, &info)
			return err == nil && string(info.Payload) == cloop.Inner
		}), cRecord},
		{"the bare cgo call, typical record (reference)", "", func(n int) int { return cloop.RecordCalls(record, n) },
			cRecord},
	}

	fmt.Printf("load %s; %s, GOMAXPROCS %d, %d rounds of %d calls\n\n", loadavg(), runtime.Version(),
		runtime.GOMAXPROCS(0), rounds, calls)
	fmt.Println("| Call | C loop | Go | Ratio | Goal |")
	fmt.Println("|---|---:|---:|---:|---|")
	for _, r := range rows {
		r.module(calls / 10) // warm: the fingerprint check, the allocator, the caches
		var cTimes, goTimes []float64
		for round := 0; round < rounds; round++ {
			c, err := perCall(r.c, calls)
			if err != nil {
				return fmt.Errorf("%s, C loop: %w", r.name, err)
			}
			g, err := perCall(r.module, calls)
			if err != nil {
				return fmt.Errorf("%s: %w", r.name, err)
			}
			cTimes, goTimes = append(cTimes, c), append(goTimes, g)
		}
		c, g := median(cTimes), median(goTimes)
		fmt.Printf("| %s | %.0f ns | %.0f ns | %.2f× | %s |\n", r.name, c, g, g/c, r.goal)
	}
	return strictRow(rounds, mb)
}

// strictRow times Decrypt, whose strict hex check reads every character
// first, on the hex of mb megabytes against the library's own decryption
// of it: the check costs at most as much again.
func strictRow(rounds, mb int) error {
	size := mb * 1000 * 1000
	hexText, err := vorelin.Encrypt(cloop.Password, make([]byte, size))
	if err != nil {
		return err
	}
	// One untimed call first, as the other rows warm: the first takes its
	// memory from the system, page by page; later ones reuse Go's heap.
	if _, err := vorelin.Decrypt(cloop.Password, hexText); err != nil {
		return err
	}
	var cTimes, strictTimes, lenientTimes []float64
	for round := 0; round < rounds; round++ {
		c, ok := cloop.DecryptTime(hexText)
		if !ok {
			return fmt.Errorf("the C loop does not decrypt the %d MB text", mb)
		}
		for _, side := range []struct {
			times  *[]float64
			decode func(string, string) ([]byte, error)
		}{{&strictTimes, vorelin.Decrypt[string, string]}, {&lenientTimes, vorelin.DecryptLenient[string, string]}} {
			runtime.GC()
			start := time.Now()
			plain, err := side.decode(cloop.Password, hexText)
			*side.times = append(*side.times, time.Since(start).Seconds())
			if err != nil || len(plain) != size {
				return fmt.Errorf("the %d MB text does not decrypt: %v", mb, err)
			}
		}
		cTimes = append(cTimes, c.Seconds())
	}
	c, strict, lenient := median(cTimes), median(strictTimes), median(lenientTimes)
	fmt.Printf("| `Decrypt` (strict hex), %d MB, one call | %.3f s | %.3f s | %.2f× | ≤ 2.00 |\n", mb, c, strict,
		strict/c)
	fmt.Printf("| `DecryptLenient`, %d MB, one call (reference) | %.3f s | %.3f s | %.2f× | |\n", mb, c, lenient,
		lenient/c)
	fmt.Printf("\nload %s\n", loadavg())
	return nil
}

// perCall is the time a call of loop, in nanoseconds.
func perCall(loop func(int) int, calls int) (float64, error) {
	start := time.Now()
	done := loop(calls)
	elapsed := time.Since(start)
	if done != calls {
		return 0, fmt.Errorf("%d of %d calls succeeded", done, calls)
	}
	return float64(elapsed.Nanoseconds()) / float64(calls), nil
}

func median(values []float64) float64 {
	sorted := append([]float64(nil), values...)
	sort.Float64s(sorted)
	if n := len(sorted); n%2 == 0 {
		return (sorted[n/2-1] + sorted[n/2]) / 2
	}
	return sorted[len(sorted)/2]
}

func loadavg() string {
	text, err := os.ReadFile("/proc/loadavg")
	if err != nil {
		return "unknown"
	}
	return strings.Join(strings.Fields(string(text))[:3], " ")
}
