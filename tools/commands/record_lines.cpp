// SPDX-License-Identifier: MIT
#include "record_lines.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "../errors.h"
#include "../escape.h"
#include "../library_calls.h"
#include "../streams.h"
#include "record_json.h"

namespace vorelin_cli {

namespace {

// What lines cost while they are held, in bytes: six times their own (a
// control character becomes \u00XX in JSON) and objectOverhead each (the
// names, numbers and punctuation of an object), at least what their objects
// take once made. The input is read in chunks of readSize into buffers the
// batches point into, a chunk counting its buffer until all its batches are
// opened; a batch is cut once it costs batchCost. Chunks are read ahead while
// those and the batches not yet written cost at most inFlightCost (one chunk
// or batch alone may pass it). Counted this way, what is held stays bounded
// whatever the lines hold and however many workers there are: see
// docs/TOOL.md.
constexpr std::size_t objectOverhead = 256;
constexpr std::size_t batchCost = 192 << 10;
constexpr std::size_t inFlightCost = 12 << 20;
constexpr std::size_t readSize = 256 << 10;
// A chunk's buffer: a read and the start of a line carried over from the
// chunk before, when it is not longer than a few records.
constexpr std::size_t chunkSize = readSize + (16 << 10);
// With one worker, the output written at once. Its input is read a chunk at
// a time, as with many: records are opened a group at a time (LineOpener),
// which keeps what they are opened with in the processor's caches, and
// fewer reads of a pipe wake its writer fewer times.
constexpr std::size_t aloneSize = 64 << 10;

constexpr std::size_t Cost(std::size_t bytes, std::uint64_t lines) {
  return 6 * bytes + objectOverhead * static_cast<std::size_t>(lines);
}

// The text of a batch of short lines, which is cut at batchCost.
constexpr std::size_t batchText = batchCost / 6;

// Buffers of chunks and batches gone, kept for the next ones: a batch of
// device records then costs no allocation, no wiping of freed blocks and no
// faulting in of memory given back to the system, which stops every thread.
// Outputs of up to spareOutBytes in all, none larger than spareOutSize, and
// spareChunks chunks of chunkSize are kept (8.3 MiB at most in all).
constexpr std::size_t spareOutBytes = 4 << 20;
constexpr std::size_t spareOutSize = 256 << 10;
constexpr std::size_t spareChunks = 16;

// Overwrites what buffer held and empties it, keeping its memory.
void WipeForReuse(std::string& buffer) noexcept {
  explicit_bzero(buffer.data(), buffer.size());
  buffer.clear();
}

// Where the processor has AVX2, a function in two versions the loader
// chooses between; not under the sanitizers, which cannot run the chooser
// before they are set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define VORELIN_AVX2_TOO __attribute__((target_clones("avx2", "default")))
#else
#define VORELIN_AVX2_TOO
#endif

// The line ends in text[0, size), counted a block of bytes at a time, which
// the compiler does a vector at a time (with AVX2 too: with many workers the
// reading thread counts every line, and its time is the run's).
VORELIN_AVX2_TOO std::uint64_t LineEnds(const char* text, std::size_t size) {
  std::uint64_t count = 0;
  std::size_t at = 0;
  for (; at + 64 <= size; at += 64) {
    unsigned block = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      block += static_cast<unsigned>(text[at + i] == '\n');
    }
    count += block;
  }
  for (; at < size; ++at) {
    count += static_cast<unsigned>(text[at] == '\n');
  }
  return count;
}

// The first lines of text[0, size), whole lines, that cost at most batchCost
// (or one line). The text tried first is guess, what the last batch's lines
// would fill batchCost with, so that lines of one length are looked at once.
struct BatchCut {
  std::size_t size;
  std::uint64_t lines;
};
BatchCut CutBatch(const char* text, std::size_t size, std::size_t& guess) {
  std::size_t take = std::min(size, guess);
  for (;;) {
    const void* last = take == size ? text + size - 1 : memrchr(text, '\n', take);
    if (last == nullptr) {
      last = std::memchr(text + take, '\n', size - take);  // one line longer than a batch's text
    }
    take = static_cast<std::size_t>(static_cast<const char*>(last) - text) + 1;
    const std::uint64_t lines = LineEnds(text, take);
    const std::size_t cost = Cost(take, lines);
    if (cost <= batchCost || lines == 1) {
      guess = std::clamp<std::size_t>(take * batchCost / cost, 1, batchText);
      return {take, lines};
    }
    take = std::max<std::size_t>(1, take * batchCost / cost);
  }
}

// A buffer the input is read into, which batches point into. Each batch
// wipes its own lines once opened, and the reader what it carries over to
// the next chunk, so a chunk let go of holds nothing.
struct Chunk {
  std::string bytes;
  // The batches pointing into it and the reader while it reads into it;
  // under the pool's lock.
  std::size_t users = 0;
};

struct Batch {
  std::uint64_t firstLine = 0;
  // The lines, each ending in "\n", in chunk; wiped once opened.
  Chunk* chunk = nullptr;
  char* text = nullptr;
  std::size_t textSize = 0;
  std::uint64_t textLines = 0;
  // What it counts against inFlightCost until written: Cost of its lines,
  // then, once opened, the memory its output takes.
  std::size_t held = 0;
  // Empty until the batch is opened.
  std::string out;
  std::uint64_t lines = 0;
  std::uint64_t failed = 0;
  bool done = false;
};

// A thread's openers: records are opened a group at a time, each into its
// own part of one buffer, and then the group's objects are written. The
// library's code and OpenSSL's then stay in the processor's caches from one
// record to the next, and the writer's from one object to the next: on 1 core
// that is a quarter of what a record costs the tool (docs/BENCHMARKS.md). A
// line too long for the group's buffer is opened alone.
class LineOpener {
 public:
  static constexpr std::size_t groupBytes = 16 << 10;
  static constexpr std::size_t groupLines = 64;

  LineOpener() : group_(groupBytes, '\0') {}
  LineOpener(const LineOpener&) = delete;
  LineOpener& operator=(const LineOpener&) = delete;
  ~LineOpener() { explicit_bzero(group_.data(), group_.size()); }

  RecordOpener& alone() { return alone_; }
  std::string& group() { return group_; }

 private:
  RecordOpener alone_;
  std::string group_;
};

// Opens the batch's lines and writes their objects into its output, each
// into room made for it first, so that no copy of a line's object is made on
// the way. Each line is handed to the library where it is, its line end
// turned into the zero byte that ends it; the opener's buffers are wiped
// once each group is written, and after each long line. With write, the
// output is written and wiped whenever it holds aloneSize, and the lines are
// counted here.
void OpenBatch(Batch& batch, LineOpener& opener, OutputSink* write = nullptr) {
  char* at = batch.text;
  char* const end = at + batch.textSize;
  std::uint64_t line = batch.firstLine;
  // An output as long as the input and an object more holds this batch's
  // objects without a copy when its records are device records; it grows
  // for longer ones.
  // Written as it goes, it holds aloneSize and a group's objects.
  batch.out.reserve(batch.out.size() + (write != nullptr ? aloneSize + objectOverhead
                                                         : std::min(batch.textSize + plainObjectRoom,
                                                                    Cost(batch.textSize, batch.textLines))));
  // Lines are looked at for zero bytes one by one only when the batch holds one.
  const bool zeroBytes = std::memchr(at, '\0', batch.textSize) != nullptr;
  char* const group = opener.group().data();
  std::optional<OpenedRecordView> opened[LineOpener::groupLines];
  // A failure leaves no opened record in the group's buffer.
  try {
    while (at != end) {
      // The group: lines whose outputs fit the buffer, and what their objects cost.
      std::size_t lines = 0;
      std::size_t used = 0;
      // The line opened alone, and what its outputs take.
      std::size_t longLength = 0;
      std::size_t longSize = 0;
      while (at != end && lines < LineOpener::groupLines) {
        char* const lineEnd = static_cast<char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        std::size_t length = static_cast<std::size_t>(lineEnd - at);
        if (length > 0 && at[length - 1] == '\r') {
          --length;
        }
        const std::size_t size = OpenedRecordSize(length);
        if (size > LineOpener::groupBytes - used) {
          if (lines > 0) {
            break;  // opened in a group of its own
          }
          longSize = size;
          longLength = length;
        }
        at[length] = '\0';
        opened[lines].reset();
        // A line with a zero byte inside is a record the library cannot be given.
        if (!zeroBytes || strnlen(at, length) == length) {
          opened[lines] =
              longSize > 0 ? opener.alone().Open(at, length) : OpenRecordInto(at, length, group + used);
        }
        used += longSize > 0 ? 0 : size;
        ++lines;
        at = lineEnd + 1;
        if (longSize > 0) {
          break;
        }
      }
      // Room for the objects of plain texts, as most are, in a group (others
      // make their own), and for the most a long line's object can take.
      std::size_t room = 0;
      for (std::size_t i = 0; i < lines; ++i) {
        room += PlainRecordJsonRoom(opened[i]);
      }
      batch.out.reserve(batch.out.size() + (longSize > 0 ? Cost(longLength, 1) : room));
      for (std::size_t i = 0; i < lines; ++i) {
        AppendRecordJson(batch.out, opened[i], line + i);
        batch.out += '\n';
        batch.failed += opened[i] ? 0 : 1;
      }
      line += lines;
      batch.lines += lines;
      explicit_bzero(group, used);
      if (longSize > RecordOpener::keptSize) {
        opener.alone().Wipe();  // a long line's buffer goes before the next line
      }
      if (write != nullptr && batch.out.size() >= aloneSize) {
        write->Write(batch.out);
        WipeForReuse(batch.out);
      }
    }
  } catch (...) {
    explicit_bzero(group, LineOpener::groupBytes);
    throw;
  }
  opener.alone().Wipe();
  explicit_bzero(batch.text, batch.textSize);
}

// The workers and the queues between them and the thread that reads and
// writes. Batches are written in the order they were read, each once done.
// With one worker, the thread that reads opens each batch itself: on one
// processor a second thread would only take turns with it.
class LinePool {
 public:
  LinePool(OutputSink& sink, unsigned workers) : sink_(sink) {
    try {
      for (unsigned i = 0; workers > 1 && i < workers; ++i) {
        threads_.emplace_back([this] { Work(); });
      }
    } catch (...) {
      Stop();
      throw;
    }
  }
  LinePool(const LinePool&) = delete;
  LinePool& operator=(const LinePool&) = delete;

  ~LinePool() {
    Stop();
    // After a failure: the lines of batches never opened go here.
    for (std::unique_ptr<Batch>& batch : inOrder_) {
      if (batch->chunk != nullptr) {
        explicit_bzero(batch->text, batch->textSize);
        Release(batch->chunk);
      }
    }
    for (Chunk* chunk : spareChunks_) {
      delete chunk;
    }
  }

  // A chunk to read into, of at least size bytes, used by the reader;
  // written batches go first while what is held would pass inFlightCost.
  Chunk* NewChunk(std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!inOrder_.empty() && held_ + size > inFlightCost) {
      WriteFirst(lock);
    }
    Chunk* chunk = nullptr;
    if (size <= chunkSize && !spareChunks_.empty()) {
      chunk = spareChunks_.back();
      spareChunks_.pop_back();
    } else {
      lock.unlock();
      auto made = std::make_unique<Chunk>();
      made->bytes.resize(std::max(size, chunkSize));
      chunk = made.release();
      lock.lock();
    }
    chunk->users = 1;
    held_ += chunk->bytes.size();
    return chunk;
  }

  // Lets go of the reader's hold on chunk.
  void Done(Chunk* chunk) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Release(chunk);
  }

  // Queues text[0, size), lines ending in "\n" in chunk, writing finished
  // batches first while what is held would pass inFlightCost.
  // Whether the reading thread opens the batches itself.
  bool Alone() const { return threads_.empty(); }

  // Opens text[0, size), lines ending in "\n" from firstLine on, on this
  // thread, writes their objects and wipes them; the lines.
  std::uint64_t OpenHere(char* text, std::size_t size, std::uint64_t firstLine) {
    Batch batch;
    batch.firstLine = firstLine;
    batch.text = text;
    batch.textSize = size;
    batch.out = std::move(spareOut_);
    try {
      OpenBatch(batch, opener_, &sink_);
    } catch (...) {
      explicit_bzero(text, size);
      throw;
    }
    sink_.Write(batch.out);
    WipeForReuse(batch.out);
    counts_.lines += batch.lines;
    counts_.failed += batch.failed;
    spareOut_ = std::move(batch.out);
    return batch.lines;
  }

  void Submit(Chunk* chunk, char* text, std::size_t size, std::uint64_t lines, std::uint64_t firstLine) {
    auto batch = std::make_unique<Batch>();
    batch->firstLine = firstLine;
    batch->chunk = chunk;
    batch->text = text;
    batch->textSize = size;
    batch->textLines = lines;
    const std::size_t cost = Cost(size, lines);
    std::unique_lock<std::mutex> lock(mutex_);
    ++chunk->users;
    while (!inOrder_.empty() && held_ + cost > inFlightCost) {
      WriteFirst(lock);
    }
    batch->held = cost;
    held_ += cost;
    pending_.push_back(batch.get());
    inOrder_.push_back(std::move(batch));
    // A worker is woken only when those awake have more queued than one batch
    // each: waking one costs this thread more than reading a few hundred lines.
    // A worker that takes a batch wakes the next as well (Work).
    const bool wake = waiting_ > 0 && pending_.size() > threads_.size() - waiting_;
    lock.unlock();
    if (wake) {
      workReady_.notify_one();
    }
  }

  // Writes every batch queued, once done, and flushes standard output,
  // which the sink may be.
  void Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!inOrder_.empty()) {
      WriteFirst(lock);
    }
    lock.unlock();
    FinishStandardOutput();
  }

  // Writes every batch; the counts of all of them.
  RecordLineCounts Finish() {
    Drain();
    return counts_;
  }

 private:
  // Lets the workers finish the batch each is on and joins them; after a
  // failure, what is still queued is dropped.
  void Stop() noexcept {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      pending_.clear();
      ended_ = true;
    }
    workReady_.notify_all();
    for (std::thread& thread : threads_) {
      thread.join();
    }
    threads_.clear();
  }

  // Drops a hold on chunk, under the lock; the last one keeps its buffer for
  // the next chunk or lets go of it. Every byte of it has been wiped by then.
  void Release(Chunk* chunk) noexcept {
    if (--chunk->users > 0) {
      return;
    }
    held_ -= chunk->bytes.size();
    if (chunk->bytes.size() == chunkSize && spareChunks_.size() < spareChunks) {
      spareChunks_.push_back(chunk);
    } else {
      delete chunk;
    }
  }

  // Opens batch in an output buffer kept from an earlier one, if there is
  // one, wiped first (it held that batch's objects), and lets go of its
  // hold on its chunk, its lines wiped.
  void Open(Batch& batch, LineOpener& opener) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!spareOuts_.empty()) {
        batch.out = std::move(spareOuts_.back());
        spareOuts_.pop_back();
        spareOutHeld_ -= batch.out.capacity();
      }
    }
    WipeForReuse(batch.out);
    OpenBatch(batch, opener);
    if (batch.out.capacity() > 2 * batch.out.size() + objectOverhead) {
      batch.out.shrink_to_fit();
    }
  }

  // Moves an output buffer's memory to the spares when there is room for it.
  void Keep(std::string& buffer) {
    if (buffer.capacity() <= spareOutSize && spareOutHeld_ + buffer.capacity() <= spareOutBytes) {
      spareOutHeld_ += buffer.capacity();
      spareOuts_.push_back(std::move(buffer));
    }
  }

  void Work() {
    LineOpener opener;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (pending_.empty() && !ended_) {
        ++waiting_;
        workReady_.wait(lock, [this] { return !pending_.empty() || ended_; });
        --waiting_;
      }
      if (pending_.empty()) {
        return;
      }
      Batch* batch = pending_.front();
      pending_.pop_front();
      // More than one batch each for those awake: another is woken from
      // here, off the thread that reads, for which a wake is the dearest.
      const bool wake = waiting_ > 0 && pending_.size() > threads_.size() - waiting_;
      lock.unlock();
      if (wake) {
        workReady_.notify_one();
      }
      std::exception_ptr error;
      try {
        Open(*batch, opener);
      } catch (...) {
        explicit_bzero(batch->text, batch->textSize);
        error = std::current_exception();
      }
      lock.lock();
      if (error && !error_) {
        error_ = error;
      }
      Release(batch->chunk);
      batch->chunk = nullptr;
      held_ -= batch->held;
      batch->held = std::min(batch->held, batch->out.capacity());
      held_ += batch->held;
      batch->done = true;
      batchDone_.notify_all();
    }
  }

  // Waits for the first batch, writes it without the lock held, and lets go of it.
  void WriteFirst(std::unique_lock<std::mutex>& lock) {
    batchDone_.wait(lock, [this] { return inOrder_.front()->done; });
    if (error_) {
      std::rethrow_exception(error_);
    }
    std::unique_ptr<Batch> batch = std::move(inOrder_.front());
    inOrder_.pop_front();
    held_ -= batch->held;
    lock.unlock();
    sink_.Write(batch->out);
    counts_.lines += batch->lines;
    counts_.failed += batch->failed;
    lock.lock();
    // Wiped by the worker that takes it next, off this thread.
    Keep(batch->out);
    lock.unlock();
    batch.reset();
    lock.lock();
  }

  OutputSink& sink_;
  // The reading thread's, when it opens the batches itself.
  LineOpener opener_;
  std::string spareOut_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable batchDone_;
  std::deque<Batch*> pending_;
  std::deque<std::unique_ptr<Batch>> inOrder_;
  std::size_t held_ = 0;
  // Workers waiting for a batch.
  std::size_t waiting_ = 0;
  bool ended_ = false;
  std::exception_ptr error_;
  RecordLineCounts counts_;
  std::vector<std::string> spareOuts_;
  std::size_t spareOutHeld_ = 0;
  std::vector<Chunk*> spareChunks_;
  std::vector<std::thread> threads_;
};

std::string ErrorText(int error) { return std::strerror(error); }

Failure TooLong(std::uint64_t line) {
  return Failure("line " + std::to_string(line) + " is longer than " + std::to_string(maxRecordLine) +
                 " bytes, the longest --lines takes (open it alone with -i FILE)");
}

// The bytes a region of a file starts the lines of, and what is read of it
// at first: they and the start of the next, where its last line ends when
// that is not longer than a few records. Regions this small keep what the
// threads open at once well under inFlightCost, however far one is behind.
constexpr std::size_t regionSize = 64 << 10;
constexpr std::size_t regionRead = regionSize + (16 << 10);
// What a region's thread hands the writer at once: a buffer of pieceRoom,
// handed over before a batch could make it larger, unless its lines end
// first. It is written at once, and its memory taken again for another.
constexpr std::size_t pieceRoom = 128 << 10;
// What OpenBatch may ask for beyond a batch's text when its lines are
// device records: a group's objects.
constexpr std::size_t pieceSlack = 16 << 10;

// A regular file opened on many threads, each reading regions of it with
// pread: a region holds the lines that start in it, and its thread finds
// where they begin and end, counts them and opens them in batches cut as
// from a pipe. The objects are written by the calling thread, in input order.
// A line's number is its region's first one, known once the regions before
// it are counted, plus the lines before it in the region. What is held is
// counted as LinePool counts it, against inFlightCost: a region its buffer
// while it is read and opened, a batch Cost of its lines until opened and
// then its output until written; a region or batch waits while that would
// pass inFlightCost, unless it is in the region being written, which always
// goes on.
class FilePool {
 public:
  FilePool(int fd, off_t start, OutputSink& sink, unsigned workers) : fd_(fd), start_(start), sink_(sink) {
    try {
      for (unsigned i = 0; i < workers; ++i) {
        threads_.emplace_back([this] { Work(); });
      }
    } catch (...) {
      Stop();
      throw;
    }
  }
  FilePool(const FilePool&) = delete;
  FilePool& operator=(const FilePool&) = delete;

  ~FilePool() {
    Stop();
    // After a failure: the objects not written.
    for (std::unique_ptr<Region>& region : regions_) {
      for (Piece& piece : region->pieces) {
        explicit_bzero(piece.out.data(), piece.out.size());
      }
    }
    for (std::string& out : spareOuts_) {
      explicit_bzero(out.data(), out.size());
    }
  }

  // Waits until every region's objects are written, in order, and flushes
  // standard output, which the sink may be; the counts, and where in the file
  // the input ended. Throws the first failure in input order.
  RecordLineCounts Run(off_t& end) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return done_; });
    if (error_) {
      std::rethrow_exception(error_);
    }
    end = end_;
    lock.unlock();
    FinishStandardOutput();
    return counts_;
  }

 private:
  struct Piece {
    std::string out;
    std::size_t held = 0;
  };
  // Under the lock, but for lines and failed, which its thread counts
  // before it is finished.
  struct Region {
    // The objects opened and not yet written, in order.
    std::deque<Piece> pieces;
    bool counted = false;
    std::uint64_t count = 0;
    bool numbered = false;
    std::uint64_t firstLine = 0;
    bool finished = false;
    // The input ends in it, at end.
    bool last = false;
    off_t end = 0;
    std::uint64_t lines = 0;
    std::uint64_t failed = 0;
    std::exception_ptr error;
  };

  // What a region's thread knows of it once read.
  struct Lines {
    // Offsets into the bytes read: its lines are [first, end), each ending in
    // "\n"; a line too long to take follows them when tooLong.
    std::size_t first = 0;
    std::size_t end = 0;
    bool tooLong = false;
    // The input ends in it, at offset in the file.
    bool last = false;
    off_t offset = 0;
  };

  // Under the lock, after a region's thread has handed over objects: writes
  // what can be written in order, on this thread, unless another is writing.
  // A thread of the pool writes, so that no thread is woken for it.
  void Write(std::unique_lock<std::mutex>& lock) {
    if (writerBusy_ || done_) {
      return;
    }
    writerBusy_ = true;
    while (!regions_.empty() && !done_) {
      Region& region = *regions_.front();
      if (!region.pieces.empty()) {
        Piece piece = std::move(region.pieces.front());
        region.pieces.pop_front();
        lock.unlock();
        std::exception_ptr error;
        try {
          sink_.Write(piece.out);
        } catch (...) {
          error = std::current_exception();
        }
        lock.lock();
        held_ -= piece.held;
        // Wiped by the worker that takes it next.
        Keep(piece.out);
        if (waitingForRoom_ > 0) {
          room_.notify_all();
        }
        if (error) {
          Fail(error);
        }
        continue;
      }
      if (!region.finished) {
        break;
      }
      if (region.error) {
        Fail(region.error);
        break;
      }
      counts_.lines += region.lines;
      counts_.failed += region.failed;
      const bool last = region.last;
      end_ = region.end;
      regions_.pop_front();
      ++writing_;
      if (waitingForRoom_ > 0) {
        room_.notify_all();
      }
      if (last) {
        done_ = true;
        finished_.notify_one();
      }
    }
    writerBusy_ = false;
  }

  // Under the lock: ends the run with error, the first in input order.
  void Fail(std::exception_ptr error) {
    error_ = error;
    done_ = true;
    stop_ = true;
    finished_.notify_one();
    room_.notify_all();
    numbered_.notify_all();
  }

  void Stop() noexcept {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    numbered_.notify_all();
    for (std::thread& thread : threads_) {
      thread.join();
    }
    threads_.clear();
  }

  Region& At(std::uint64_t index) { return *regions_[index - writing_]; }

  // Numbers the regions whose regions before are all counted.
  void Number() {
    bool numbered = false;
    while (numberedUpTo_ < next_) {
      Region& region = At(numberedUpTo_);
      if (!region.numbered) {
        region.numbered = true;
        region.firstLine = nextFirst_;
        numbered = true;
      }
      if (!region.counted) {
        break;
      }
      nextFirst_ += region.count;
      ++numberedUpTo_;
    }
    if (numbered && waitingForNumber_ > 0) {
      numbered_.notify_all();
    }
  }

  void Count(Region& region, std::uint64_t lines) {
    region.counted = true;
    region.count = lines;
    Number();
  }

  // Moves an output buffer's memory to the spares when there is room for it.
  void Keep(std::string& buffer) {
    if (buffer.capacity() <= spareOutSize && spareOutHeld_ + buffer.capacity() <= spareOutBytes) {
      spareOutHeld_ += buffer.capacity();
      spareOuts_.push_back(std::move(buffer));
    }
  }

  template <typename Ready>
  void WaitForRoom(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (!ready()) {
      ++waitingForRoom_;
      room_.wait(lock, ready);
      --waitingForRoom_;
    }
  }

  // Holds size more when that keeps what is held within inFlightCost, or
  // when region index is the one being written.
  bool TryHold(std::uint64_t index, std::size_t size) {
    if (index == writing_) {
      held_ += size;
      return true;
    }
    std::size_t held = held_.load();
    while (held + size <= inFlightCost) {
      if (held_.compare_exchange_weak(held, held + size)) {
        return true;
      }
    }
    return false;
  }

  // Waits until size more may be held, and holds it; false when stopping.
  // Without the lock; it is taken only to wait.
  bool Hold(std::uint64_t index, std::size_t size) {
    if (TryHold(index, size)) {
      return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    bool held = false;
    WaitForRoom(lock, [&] { return stop_ || (held = TryHold(index, size)); });
    return held;
  }

  // Lets go of size, and wakes those waiting to hold more.
  void Release(std::size_t size) {
    held_ -= size;
    if (waitingForRoom_ > 0) {
      const std::lock_guard<std::mutex> lock(mutex_);
      room_.notify_all();
    }
  }

  // Reads up to size bytes at offset into bytes; fewer only at the file's end.
  std::size_t ReadAt(char* bytes, std::size_t size, off_t offset) const {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = pread(fd_, bytes + got, size - got, offset + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Failure("cannot read the records: " + ErrorText(errno));
      }
      if (n == 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

  void Work() {
    LineOpener opener;
    // The region's bytes, read from the one before it on, with a byte to spare
    // for a line end; wiped once its lines are opened.
    std::string bytes(regionRead + 2, '\0');
    std::size_t guess = batchText;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // The next region is claimed once its buffer may be held, at once when
      // it is the one to be written.
      WaitForRoom(lock, [&] { return stop_ || ended_ || TryHold(next_, bytes.size()); });
      if (stop_ || ended_) {
        return;
      }
      const std::uint64_t index = next_++;
      std::size_t holding = bytes.size();
      regions_.push_back(std::make_unique<Region>());
      Region& region = *regions_.back();
      Number();
      lock.unlock();
      Lines lines;
      std::exception_ptr error;
      try {
        lines = Read(index, bytes, holding);
        OpenLines(lock, index, region, bytes.data(), lines, guess, opener);
      } catch (...) {
        error = std::current_exception();
        lines.last = true;
      }
      if (lock.owns_lock()) {
        lock.unlock();
      }
      explicit_bzero(bytes.data(), bytes.size());
      if (bytes.size() > regionRead + 2) {
        std::string(regionRead + 2, '\0').swap(bytes);
      }
      lock.lock();
      held_ -= holding;
      if (!region.counted) {
        Count(region, 0);
      }
      region.error = error;
      region.finished = true;
      region.last = lines.last;
      region.end = lines.offset;
      ended_ = ended_ || lines.last;
      if (index == writing_) {
        Write(lock);
      }
      if (waitingForRoom_ > 0) {
        room_.notify_all();
      }
    }
  }

  // Reads region index into bytes, and on until its last line ends, and finds its lines.
  Lines Read(std::uint64_t index, std::string& bytes, std::size_t& holding) {
    // Offsets in bytes: the byte before the region at 0, its own from 1.
    const std::size_t before = index == 0 ? 0 : 1;
    const off_t offset = start_ + static_cast<off_t>(index * regionSize) - static_cast<off_t>(before);
    const std::size_t skip = 1 - before;
    const std::size_t regionEnd = 1 + regionSize;
    std::size_t size = skip + ReadAt(bytes.data() + skip, regionRead + before, offset);
    bool atEnd = size < bytes.size() - 1;
    Lines lines;
    // Its first line starts after the first line end in [0, regionEnd - 1),
    // or at the start of the input.
    lines.first = 1;
    if (before == 1) {
      const void* lineEnd = std::memchr(bytes.data(), '\n', std::min(size, regionEnd - 1));
      lines.first = lineEnd == nullptr ? regionEnd : Offset(bytes, lineEnd) + 1;
    }
    if (lines.first >= std::min(size, regionEnd)) {
      // No line starts in it: one from before goes through it, or the input ends.
      lines.end = lines.first;
      lines.last = atEnd && size <= regionEnd;
      lines.offset = offset + static_cast<off_t>(size - skip);
      return lines;
    }
    // Its last line starts after the last line end before regionEnd - 1, and
    // ends at the first line end from there on.
    std::size_t lastStart = lines.first;
    if (const void* lineEnd =
            memrchr(bytes.data() + lines.first, '\n', std::min(size, regionEnd - 1) - lines.first)) {
      lastStart = Offset(bytes, lineEnd) + 1;
    }
    std::size_t searched = std::min(std::max(lastStart, regionEnd - 1), size);
    for (;;) {
      if (const void* lineEnd = std::memchr(bytes.data() + searched, '\n', size - searched)) {
        lines.end = Offset(bytes, lineEnd) + 1;
        lines.tooLong = lines.end - 1 - lastStart > maxRecordLine;
        break;
      }
      searched = size;
      if (size - lastStart > maxRecordLine) {
        lines.tooLong = true;
        break;
      }
      if (atEnd) {
        // The input's last line needs no line end: it is given one.
        lines.end = size;
        if (lastStart < size) {
          bytes[size] = '\n';
          lines.end = size + 1;
        }
        break;
      }
      // A long line: read on into a buffer that holds the longest one taken,
      // the bytes read so far wiped where they were, once its region is the
      // one being written. One such buffer at a time, and its objects, keep
      // long lines within what they cost from a pipe.
      {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitForRoom(lock, [&] { return stop_ || index == writing_; });
        if (stop_) {
          lines.end = lines.first;
          return lines;
        }
        held_ += maxRecordLine + regionRead + 4 - bytes.size();
        holding = maxRecordLine + regionRead + 4;
      }
      std::string larger(maxRecordLine + regionRead + 4, '\0');
      std::memcpy(larger.data(), bytes.data(), size);
      explicit_bzero(bytes.data(), size);
      bytes.swap(larger);
      const std::size_t room = bytes.size() - 1 - size;
      const std::size_t got = ReadAt(bytes.data() + size, room, offset + static_cast<off_t>(size - skip));
      atEnd = got < room;
      size += got;
    }
    if (lines.tooLong) {
      lines.end = lastStart;
    }
    lines.last = atEnd && lines.end >= size;
    lines.offset = offset + static_cast<off_t>(std::min(lines.end, size) - skip);
    return lines;
  }

  static std::size_t Offset(const std::string& bytes, const void* at) {
    return static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data());
  }

  // Counts the region's lines, waits for its first line's number, and opens
  // them batch by batch, each handed to the writer. Returns with the lock
  // held; throws TooLong for a line too long after its lines before.
  void OpenLines(std::unique_lock<std::mutex>& lock, std::uint64_t index, Region& region, char* bytes,
                 const Lines& lines, std::size_t& guess, LineOpener& opener) {
    char* text = bytes + lines.first;
    std::size_t size = lines.end - lines.first;
    const std::uint64_t count = LineEnds(text, size);
    // The first batch is cut before the lock is taken, each next one while
    // the batch before is opened.
    BatchCut cut{0, 0};
    if (size > 0) {
      cut = CutBatch(text, size, guess);
    }
    lock.lock();
    Count(region, count + (lines.tooLong ? 1 : 0));
    if (!region.numbered) {
      ++waitingForNumber_;
      numbered_.wait(lock, [&] { return stop_ || region.numbered; });
      --waitingForNumber_;
    }
    std::uint64_t line = region.firstLine;
    lock.unlock();
    // The objects are handed to the writer in buffers of pieceRoom, each
    // holding its capacity. A batch is held without the lock.
    Batch batch;
    std::size_t outHeld = 0;
    auto hand = [&] {
      lock.lock();
      region.pieces.push_back(Piece{std::move(batch.out), outHeld});
      outHeld = 0;
      if (index == writing_) {
        Write(lock);
      }
    };
    while (size > 0 && !stop_) {
      if (outHeld > 0 && batch.out.size() + cut.size + pieceSlack > batch.out.capacity()) {
        hand();
        lock.unlock();
      }
      const std::size_t cost = Cost(cut.size, cut.lines);
      if (!Hold(index, cost)) {
        break;
      }
      if (outHeld == 0) {
        {
          const std::lock_guard<std::mutex> guard(mutex_);
          if (!spareOuts_.empty()) {
            batch.out = std::move(spareOuts_.back());
            spareOuts_.pop_back();
            spareOutHeld_ -= batch.out.capacity();
          }
        }
        WipeForReuse(batch.out);
        batch.out.reserve(pieceRoom);
      }
      batch.firstLine = line;
      batch.text = text;
      batch.textSize = cut.size;
      batch.textLines = cut.lines;
      batch.lines = 0;
      batch.failed = 0;
      try {
        OpenBatch(batch, opener);
      } catch (...) {
        explicit_bzero(batch.out.data(), batch.out.size());
        Release(cost + outHeld);
        lock.lock();
        throw;
      }
      line += cut.lines;
      text += cut.size;
      size -= cut.size;
      if (size > 0) {
        cut = CutBatch(text, size, guess);
      }
      region.lines += batch.lines;
      region.failed += batch.failed;
      // What the batch held becomes what its objects take.
      const std::size_t grown = batch.out.capacity() - outHeld;
      outHeld = batch.out.capacity();
      if (cost > grown) {
        Release(cost - grown);
      } else {
        held_ += grown - cost;
      }
    }
    if (outHeld > 0) {
      hand();
    } else {
      lock.lock();
    }
    if (lines.tooLong && !stop_) {
      throw TooLong(line);
    }
  }

  const int fd_;
  const off_t start_;
  OutputSink& sink_;
  std::mutex mutex_;
  // The calling thread waits on finished_; workers on room_ to hold more, on
  // numbered_ for their region's first line.
  std::condition_variable finished_;
  std::condition_variable room_;
  std::condition_variable numbered_;
  std::atomic<std::size_t> waitingForRoom_ = 0;
  std::size_t waitingForNumber_ = 0;
  // The regions from the one being written, writing_, to the last claimed, next_ - 1.
  std::deque<std::unique_ptr<Region>> regions_;
  std::atomic<std::uint64_t> writing_ = 0;
  std::uint64_t next_ = 0;
  // The regions before numberedUpTo_ are counted; it begins with line nextFirst_.
  std::uint64_t numberedUpTo_ = 0;
  std::uint64_t nextFirst_ = 1;
  std::atomic<std::size_t> held_ = 0;
  bool ended_ = false;
  std::atomic<bool> stop_ = false;
  // A thread is writing; every region is written, or the run failed.
  bool writerBusy_ = false;
  bool done_ = false;
  off_t end_ = 0;
  std::exception_ptr error_;
  RecordLineCounts counts_;
  std::vector<std::string> spareOuts_;
  std::size_t spareOutHeld_ = 0;
  std::vector<std::thread> threads_;
};

// True when a read of fd would not wait, or stops waiting within a few
// milliseconds: a file, a pipe or terminal with data or at its end, or a
// producer that is only a little behind, as `cat` through a pipe often is.
bool InputReady(int fd) {
  pollfd input{fd, POLLIN, 0};
  return poll(&input, 1, 5) != 0;
}

}  // namespace

unsigned RecordWorkers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return std::min(static_cast<unsigned>(CPU_COUNT(&set)), maxRecordWorkers);
  }
  return std::clamp(std::thread::hardware_concurrency(), 1U, maxRecordWorkers);
}

RecordLineCounts OpenRecordLines(int fd, OutputSink& sink, unsigned workers) {
#ifdef M_MMAP_THRESHOLD
  // glibc raises its threshold for mapping a block on its own to the largest
  // block freed, and blocks under it stay in the arena of the thread that freed
  // them: each worker would keep what its longest line once took. Fixed, every
  // large block is given back when freed.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
#ifdef F_SETPIPE_SZ
  // A pipe's buffer as large as a read: the writer then fills it while the
  // records read are being opened, and each read takes more at once. Left as
  // it is where the system does not allow it.
  struct stat pipe {};
  if (fstat(fd, &pipe) == 0 && S_ISFIFO(pipe.st_mode)) {
    fcntl(fd, F_SETPIPE_SZ, static_cast<int>(readSize));
  }
#endif
  struct stat input {};
  if (workers > 1 && fstat(fd, &input) == 0 && S_ISREG(input.st_mode)) {
    const off_t start = lseek(fd, 0, SEEK_CUR);
    if (start >= 0) {
      off_t end = start;
      const RecordLineCounts counts = FilePool(fd, start, sink, workers).Run(end);
      // Read to there, as by read: standard input may be shared.
      lseek(fd, end, SEEK_SET);
      return counts;
    }
  }
  LinePool pool(sink, std::max(1U, workers));
  std::uint64_t nextLine = 1;
  auto tooLong = [&] { return TooLong(nextLine); };
  // The chunk read into, which the reader holds, and the start of a line not
  // yet ended at its start: [0, carried).
  Chunk* chunk = pool.NewChunk(chunkSize);
  std::size_t carried = 0;
  struct Holding {
    LinePool& pool;
    Chunk*& chunk;
    ~Holding() {
      if (chunk != nullptr) {
        pool.Done(chunk);
      }
    }
  } holding{pool, chunk};
  // Cuts text[0, size), whole lines, into batches and queues them.
  std::size_t guess = batchText;
  auto submit = [&](char* text, std::size_t size) {
    if (pool.Alone()) {
      nextLine += pool.OpenHere(text, size, nextLine);
      return;
    }
    while (size > 0) {
      const BatchCut cut = CutBatch(text, size, guess);
      pool.Submit(chunk, text, cut.size, cut.lines, nextLine);
      nextLine += cut.lines;
      text += cut.size;
      size -= cut.size;
    }
  };
  for (;;) {
    if (!InputReady(fd)) {
      // Records that come slowly, as from a device or a terminal, each get
      // their line before the wait for more.
      pool.Drain();
    }
    char* const bytes = chunk->bytes.data();
    const std::size_t room = chunk->bytes.size() - carried;
    const ssize_t got = read(fd, bytes + carried, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot read the records: " + ErrorText(errno));
    }
    if (got == 0) {
      break;
    }
    const std::size_t size = carried + static_cast<std::size_t>(got);
    // Only the first line can be longer than a read: the rest were read in it.
    const char* const firstEnd = static_cast<const char*>(std::memchr(bytes + carried, '\n', size - carried));
    const std::size_t firstLength = firstEnd != nullptr ? static_cast<std::size_t>(firstEnd - bytes) : size;
    if (firstLength > maxRecordLine) {
      throw tooLong();
    }
    std::size_t whole = 0;
    if (firstEnd != nullptr) {
      whole = static_cast<std::size_t>(static_cast<const char*>(memrchr(bytes, '\n', size)) - bytes) + 1;
      submit(bytes, whole);
    }
    // What follows the last line end starts the next chunk, which has room
    // for it and a read more; wiped where it was.
    carried = size - whole;
    Chunk* const next = pool.NewChunk(carried + readSize);
    std::memcpy(next->bytes.data(), bytes + whole, carried);
    explicit_bzero(bytes + whole, carried);
    pool.Done(chunk);
    chunk = next;
  }
  if (carried > 0) {
    chunk->bytes[carried] = '\n';
    submit(chunk->bytes.data(), carried + 1);
  }
  return pool.Finish();
}

}  // namespace vorelin_cli
