// SPDX-License-Identifier: MIT
#include "record_lines.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
// With one worker, what is read at once and the output written at once: the
// lines and their objects then stay in the processor's cache with the
// library's work on them.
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

// Opens the batch's lines and writes their objects into its output, each
// into room made for it first, so that no copy of a line's object is made on
// the way. Each line is handed to the library where it is, its line end
// turned into the zero byte that ends it; opener's buffer is wiped once the
// batch is done, and after each long line. With write, the output is written
// and wiped whenever it holds batchCost, and the lines are counted here.
void OpenBatch(Batch& batch, RecordOpener& opener, OutputSink* write = nullptr) {
  char* at = batch.text;
  char* const end = at + batch.textSize;
  std::uint64_t line = batch.firstLine;
  // An output as long as the input holds this batch's objects without a
  // copy when its records are device records; longer lines get more below.
  // Written as it goes, it holds batchCost and a line's object.
  batch.out.reserve(write != nullptr ? aloneSize + objectOverhead
                                     : std::min(2 * batch.textSize, Cost(batch.textSize, batch.textLines)));
  // Lines are looked at for zero bytes one by one only when the batch holds one.
  const bool zeroBytes = std::memchr(at, '\0', batch.textSize) != nullptr;
  while (at != end) {
    char* const lineEnd = static_cast<char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    std::size_t length = static_cast<std::size_t>(lineEnd - at);
    if (length > 0 && at[length - 1] == '\r') {
      --length;
    }
    at[length] = '\0';
    std::optional<OpenedRecordView> opened;
    // A line with a zero byte inside is a record the library cannot be given.
    if (!zeroBytes || strnlen(at, length) == length) {
      opened = opener.Open(at, length);
    }
    batch.out.reserve(batch.out.size() + Cost(length, 1));
    AppendRecordJson(batch.out, opened, line);
    batch.out += '\n';
    if (4 * (length + 1) > RecordOpener::keptSize) {
      opener.Wipe();  // a long line's buffer goes before the next line
    }
    batch.failed += opened ? 0 : 1;
    ++batch.lines;
    ++line;
    at = lineEnd + 1;
    if (write != nullptr && batch.out.size() >= aloneSize) {
      write->Write(batch.out);
      WipeForReuse(batch.out);
    }
  }
  opener.Wipe();
  explicit_bzero(batch.text, batch.textSize);
  if (write == nullptr && batch.out.capacity() > 2 * batch.out.size() + objectOverhead) {
    batch.out.shrink_to_fit();
  }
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
  void Open(Batch& batch, RecordOpener& opener) {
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
  }

  // Moves an output buffer's memory to the spares when there is room for it.
  void Keep(std::string& buffer) {
    if (buffer.capacity() <= spareOutSize && spareOutHeld_ + buffer.capacity() <= spareOutBytes) {
      spareOutHeld_ += buffer.capacity();
      spareOuts_.push_back(std::move(buffer));
    }
  }

  void Work() {
    RecordOpener opener;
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
  RecordOpener opener_;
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
  struct stat input {};
  if (fstat(fd, &input) == 0 && S_ISFIFO(input.st_mode)) {
    fcntl(fd, F_SETPIPE_SZ, static_cast<int>(readSize));
  }
#endif
  LinePool pool(sink, std::max(1U, workers));
  std::uint64_t nextLine = 1;
  auto tooLong = [&] {
    return Failure("line " + std::to_string(nextLine) + " is longer than " + std::to_string(maxRecordLine) +
                   " bytes, the longest --lines takes (open it alone with -i FILE)");
  };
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
  // Cuts text[0, size), whole lines, into batches of at most batchCost (or
  // one line) and queues them. The text tried first is what the last batch's
  // lines would fill batchCost with, so that lines of one length are looked
  // at once.
  std::size_t guess = batchText;
  auto submit = [&](char* text, std::size_t size) {
    if (pool.Alone()) {
      nextLine += pool.OpenHere(text, size, nextLine);
      return;
    }
    while (size > 0) {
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
          pool.Submit(chunk, text, take, lines, nextLine);
          nextLine += lines;
          guess = std::clamp<std::size_t>(take * batchCost / cost, 1, batchText);
          break;
        }
        take = std::max<std::size_t>(1, take * batchCost / cost);
      }
      text += take;
      size -= take;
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
    const ssize_t got = read(fd, bytes + carried, pool.Alone() ? std::min(room, aloneSize) : room);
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
