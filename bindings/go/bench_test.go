// SPDX-License-Identifier: MIT

package vorelin_test

import (
	"testing"

	"example.org/vorelin"
	"example.org/vorelin/internal/cloop"
)

// The module's cost beside the same calls made from a C loop, in one run:
//
//	go test -run '^$' -bench . -benchtime 2s
func BenchmarkEncrypt64(b *testing.B) {
	payload := make([]byte, 64)
	for i := range payload {
		payload[i] = byte(i * 13)
	}
	b.Run("go", func(b *testing.B) {
		for i := 0; i < b.N; i++ {
			if _, err := vorelin.Encrypt("benchmark password", payload); err != nil {
				b.Fatal(err)
			}
		}
	})
	b.Run("c", func(b *testing.B) {
		if cloop.Encrypt("benchmark password", payload, b.N) != int64(b.N)*160 {
			b.Fatal("encryption failed")
		}
	})
}

// A typical record: six fields around an inner record of 50 bytes.
func BenchmarkOpenDeviceInfo(b *testing.B) {
	inner := "MAC=A4:C1:38:5E:02:7F,IP=192.168.10.37,ssh=22,brd=3,tsw=1,ccp=0"[:50]
	data, err := vorelin.Encrypt("benchmark password", inner)
	if err != nil {
		b.Fatal(err)
	}
	record := "id=sensor-0042,ver=2,data=" + data + ",nonce=benchmark password,zone=3"
	b.Run("go", func(b *testing.B) {
		for i := 0; i < b.N; i++ {
			if _, err := vorelin.OpenDeviceInfo(record); err != nil {
				b.Fatal(err)
			}
		}
	})
	b.Run("cgo", func(b *testing.B) {
		if cloop.OpenRecordFromGo(record, b.N) != int64(b.N) {
			b.Fatal("the record did not open")
		}
	})
	b.Run("c", func(b *testing.B) {
		if cloop.OpenRecord(record, b.N) != int64(b.N) {
			b.Fatal("the record did not open")
		}
	})
}

// AppendEncrypt into a buffer used again: no allocation a call.
func BenchmarkAppendEncrypt64(b *testing.B) {
	payload := make([]byte, 64)
	for i := range payload {
		payload[i] = byte(i * 13)
	}
	dst := make([]byte, 0, 160)
	b.ReportAllocs()
	for i := 0; i < b.N; i++ {
		var err error
		if dst, err = vorelin.AppendEncrypt(dst[:0], "benchmark password", payload); err != nil {
			b.Fatal(err)
		}
	}
}
