// SPDX-License-Identifier: MIT
// open-record --lines: many records, one a line, opened on every core with
// the output in input order and memory bounded whatever the input's length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../data_io.h"

namespace vorelin_cli {

struct RecordLineCounts {
  std::uint64_t lines = 0;
  std::uint64_t failed = 0;
};

// The longest line taken; a longer one stops the run with Failure.
inline constexpr std::size_t maxRecordLine = std::size_t{1} << 20;

// Reads fd to its end, one record a line (a "\r" before the "\n" dropped; a
// last line needs no line end), and writes to sink one JSON object a line:
// what open-record prints for it, compact, with "line" (from 1) first, or
// {"line": N, "opened": false}. The records are opened on `workers` threads
// in batches (with one, on the calling thread); what is held at once is
// bounded whatever the lines hold and however many workers there are
// (docs/TOOL.md). Whenever reading more would wait, what has been read is
// written first. Failure when the input cannot be read or a line is longer
// than maxRecordLine.
RecordLineCounts OpenRecordLines(int fd, OutputSink& sink, unsigned workers);

// The threads to open records on: the processors this process may run on,
// at most maxRecordWorkers.
unsigned RecordWorkers();
inline constexpr unsigned maxRecordWorkers = 256;

}  // namespace vorelin_cli
