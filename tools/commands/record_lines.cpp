// SPDX-License-Identifier: MIT
#include "record_lines.h"

#include <poll.h>
#include <sched.h>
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

// A batch is cut once it holds this much input; of the input read but not yet
// written at most inFlightLimit is held (one longer line alone may pass it).
// Records, their decrypted texts and their JSON together take a small multiple
// of the input, so the process stays far below 64 MiB.
constexpr std::size_t batchSize = 32 << 10;
constexpr std::size_t inFlightLimit = 2 << 20;
constexpr std::size_t readSize = 256 << 10;

struct Batch {
  std::uint64_t firstLine = 0;
  // The lines, each ending in "\n"; released once opened.
  std::string text;
  // The input bytes it counts against inFlightLimit until written.
  std::size_t held = 0;
  std::string out;
  std::uint64_t lines = 0;
  std::uint64_t failed = 0;
  bool done = false;
};

std::string_view WithoutCarriageReturn(std::string_view line) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return line;
}

void OpenBatch(Batch& batch) {
  std::string_view rest = batch.text;
  std::uint64_t line = batch.firstLine;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view record = WithoutCarriageReturn(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    std::optional<OpenedRecord> opened;
    try {
      opened = OpenRecord(std::string(record));
    } catch (const Failure&) {
      // A zero byte in the line: a record the library cannot be given.
    }
    batch.out += WithFormatCharactersEscaped(RecordJson(opened, line).dump());
    batch.out += '\n';
    batch.failed += opened ? 0 : 1;
    ++batch.lines;
    ++line;
  }
  std::string().swap(batch.text);
}

// The workers and the queues between them and the thread that reads and
// writes. Batches are written in the order they were read, each once done.
class LinePool {
 public:
  LinePool(OutputSink& sink, unsigned workers) : sink_(sink) {
    try {
      for (unsigned i = 0; i < workers; ++i) {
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

  // Queues batch, writing finished batches first while the input held would
  // pass the limit.
  void Submit(std::unique_ptr<Batch> batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!inOrder_.empty() && held_ + batch->text.size() > inFlightLimit) {
      WriteFirst(lock);
    }
    batch->held = batch->text.size();
    held_ += batch->held;
    pending_.push_back(batch.get());
    inOrder_.push_back(std::move(batch));
    lock.unlock();
    workReady_.notify_one();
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

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      workReady_.wait(lock, [this] { return !pending_.empty() || ended_; });
      if (pending_.empty()) {
        return;
      }
      Batch* batch = pending_.front();
      pending_.pop_front();
      lock.unlock();
      std::exception_ptr error;
      try {
        OpenBatch(*batch);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error && !error_) {
        error_ = error;
      }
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
    batch.reset();
    lock.lock();
  }

  OutputSink& sink_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable batchDone_;
  std::deque<Batch*> pending_;
  std::deque<std::unique_ptr<Batch>> inOrder_;
  std::size_t held_ = 0;
  bool ended_ = false;
  std::exception_ptr error_;
  RecordLineCounts counts_;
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
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

RecordLineCounts OpenRecordLines(int fd, OutputSink& sink, unsigned workers) {
  LinePool pool(sink, std::max(1U, workers));
  auto batch = std::make_unique<Batch>();
  batch->firstLine = 1;
  std::uint64_t nextLine = 1;
  // The start of a line not yet ended.
  std::string partial;
  std::string chunk(readSize, '\0');
  auto addLine = [&](std::string_view head, std::string_view tail) {
    if (head.size() + tail.size() > maxRecordLine) {
      throw Failure("line " + std::to_string(nextLine) + " is longer than " + std::to_string(maxRecordLine) +
                    " bytes, the longest --lines takes (open it alone with -i FILE)");
    }
    batch->text.append(head).append(tail).push_back('\n');
    ++nextLine;
    if (batch->text.size() >= batchSize) {
      pool.Submit(std::move(batch));
      batch = std::make_unique<Batch>();
      batch->firstLine = nextLine;
    }
  };
  for (;;) {
    if (!InputReady(fd)) {
      // Records that come slowly, as from a device or a terminal, each get
      // their line before the wait for more.
      if (!batch->text.empty()) {
        pool.Submit(std::move(batch));
        batch = std::make_unique<Batch>();
        batch->firstLine = nextLine;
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
    std::string_view rest(chunk.data(), static_cast<std::size_t>(got));
    for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      addLine(partial, rest.substr(0, end));
      partial.clear();
      rest.remove_prefix(end + 1);
    }
    if (partial.size() + rest.size() > maxRecordLine) {
      addLine(partial, rest);  // refused, with the line's number
    }
    partial.append(rest);
  }
  if (!partial.empty()) {
    addLine(partial, {});
  }
  if (!batch->text.empty()) {
    pool.Submit(std::move(batch));
  }
  return pool.Finish();
}

}  // namespace vorelin_cli
