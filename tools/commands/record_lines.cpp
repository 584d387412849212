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
// take once made. A batch is cut once it costs batchCost; batches are read
// ahead while those not yet written cost at most inFlightCost (one batch alone
// may pass it). Counted this way, what is held stays bounded whatever the
// lines hold and however many workers there are: see docs/TOOL.md.
constexpr std::size_t objectOverhead = 256;
constexpr std::size_t batchCost = 192 << 10;
constexpr std::size_t inFlightCost = 12 << 20;
constexpr std::size_t readSize = 256 << 10;

constexpr std::size_t Cost(std::size_t bytes, std::uint64_t lines) {
  return 6 * bytes + objectOverhead * static_cast<std::size_t>(lines);
}

// The text of a batch of short lines, which is cut at batchCost.
constexpr std::size_t batchText = batchCost / 6;

// Buffers of batches gone, kept for the next ones: a batch of device records
// then costs no allocation, no wiping of freed blocks and no giving back of
// memory to the system, which stops every thread. At most spareBuffers of
// each kind, none larger than spareSize, are kept (5 MiB at most in all).
constexpr std::size_t spareBuffers = 16;
constexpr std::size_t spareTextSize = 64 << 10;
constexpr std::size_t spareOutSize = 256 << 10;

// Overwrites what buffer held and empties it, keeping its memory.
void WipeForReuse(std::string& buffer) noexcept {
  explicit_bzero(buffer.data(), buffer.size());
  buffer.clear();
}

struct Batch {
  std::uint64_t firstLine = 0;
  // The lines, each ending in "\n"; wiped and let go of once opened.
  std::string text;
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
// batch is done, and after each long line.
void OpenBatch(Batch& batch, RecordOpener& opener) {
  char* at = batch.text.data();
  char* const end = at + batch.text.size();
  std::uint64_t line = batch.firstLine;
  // An output as long as the input holds this batch's objects without a
  // copy when its records are device records; longer lines get more below.
  batch.out.reserve(std::min(2 * batch.text.size(), Cost(batch.text.size(), batch.textLines)));
  // Lines are looked at for zero bytes one by one only when the batch holds one.
  const bool zeroBytes = std::memchr(at, '\0', batch.text.size()) != nullptr;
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
  }
  opener.Wipe();
  WipeForReuse(batch.text);
  if (batch.out.capacity() > 2 * batch.out.size() + objectOverhead) {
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

  ~LinePool() { Stop(); }

  // A batch to fill, its text with room for a batch of short lines.
  std::unique_ptr<Batch> NewBatch(std::uint64_t firstLine) {
    auto batch = std::make_unique<Batch>();
    batch->firstLine = firstLine;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!spareTexts_.empty()) {
        batch->text = std::move(spareTexts_.back());
        spareTexts_.pop_back();
      }
    }
    batch->text.reserve(batchText);
    return batch;
  }

  // Queues batch, writing finished batches first while what is held would
  // pass inFlightCost.
  void Submit(std::unique_ptr<Batch> batch) {
    if (threads_.empty()) {
      Open(*batch, opener_);
      sink_.Write(batch->out);
      counts_.lines += batch->lines;
      counts_.failed += batch->failed;
      const std::lock_guard<std::mutex> lock(mutex_);
      Keep(spareOuts_, batch->out, spareOutSize);
      return;
    }
    const std::size_t cost = Cost(batch->text.size(), batch->textLines);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!inOrder_.empty() && held_ + cost > inFlightCost) {
      WriteFirst(lock);
    }
    batch->held = cost;
    held_ += cost;
    pending_.push_back(batch.get());
    inOrder_.push_back(std::move(batch));
    // A worker is woken only when those awake have more queued than one batch
    // each: waking one costs this thread more than reading a few hundred lines.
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
  }

  // Opens batch in an output buffer kept from an earlier one, if there is
  // one, wiped first (it held that batch's objects), and keeps its text's
  // buffer, wiped.
  void Open(Batch& batch, RecordOpener& opener) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!spareOuts_.empty()) {
        batch.out = std::move(spareOuts_.back());
        spareOuts_.pop_back();
      }
    }
    WipeForReuse(batch.out);
    OpenBatch(batch, opener);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      Keep(spareTexts_, batch.text, spareTextSize);
    }
    // A text not kept goes now: a batch counts only its output once opened.
    std::string().swap(batch.text);
  }

  // Moves buffer's memory to the spares when there is room for it.
  static void Keep(std::vector<std::string>& spares, std::string& buffer, std::size_t largest) {
    if (spares.size() < spareBuffers && buffer.capacity() <= largest) {
      spares.push_back(std::move(buffer));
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
      lock.unlock();
      std::exception_ptr error;
      try {
        Open(*batch, opener);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error && !error_) {
        error_ = error;
      }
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
    Keep(spareOuts_, batch->out, spareOutSize);
    lock.unlock();
    batch.reset();
    lock.lock();
  }

  OutputSink& sink_;
  // The reading thread's, when it opens the batches itself.
  RecordOpener opener_;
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
  std::vector<std::string> spareTexts_;
  std::vector<std::string> spareOuts_;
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
  std::unique_ptr<Batch> batch = pool.NewBatch(nextLine);
  auto submit = [&] {
    pool.Submit(std::move(batch));
    batch = pool.NewBatch(nextLine);
  };
  auto tooLong = [&] {
    return Failure("line " + std::to_string(nextLine) + " is longer than " + std::to_string(maxRecordLine) +
                   " bytes, the longest --lines takes (open it alone with -i FILE)");
  };
  // The start of a line not yet ended.
  std::string partial;
  std::string chunk(readSize, '\0');
  for (;;) {
    if (!InputReady(fd)) {
      // Records that come slowly, as from a device or a terminal, each get
      // their line before the wait for more.
      if (!batch->text.empty()) {
        submit();
      }
      pool.Drain();
    }
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot read the records: " + ErrorText(errno));
    }
    if (got == 0) {
      break;
    }
    // The whole lines of the chunk go into the batch a run at a time: a
    // batch's text is copied once, whatever its lines.
    const char* const bytes = chunk.data();
    const auto size = static_cast<std::size_t>(got);
    std::size_t runStart = 0;
    std::size_t lineStart = 0;
    for (const void* found = std::memchr(bytes, '\n', size); found != nullptr;
         found = std::memchr(bytes + lineStart, '\n', size - lineStart)) {
      const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
      if (partial.size() + end - lineStart > maxRecordLine) {
        throw tooLong();
      }
      if (!partial.empty()) {
        batch->text += partial;  // the first line of the chunk, before the run
        partial.clear();
      }
      ++batch->textLines;
      ++nextLine;
      lineStart = end + 1;
      if (Cost(batch->text.size() + lineStart - runStart, batch->textLines) >= batchCost) {
        batch->text.append(bytes + runStart, lineStart - runStart);
        runStart = lineStart;
        submit();
      }
    }
    batch->text.append(bytes + runStart, lineStart - runStart);
    if (partial.size() + size - lineStart > maxRecordLine) {
      throw tooLong();
    }
    partial.append(bytes + lineStart, size - lineStart);
  }
  if (!partial.empty()) {
    batch->text.append(partial).push_back('\n');
    ++batch->textLines;
  }
  if (!batch->text.empty()) {
    pool.Submit(std::move(batch));
  }
  return pool.Finish();
}

}  // namespace vorelin_cli
