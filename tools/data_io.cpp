// SPDX-License-Identifier: MIT
#include "data_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "errors.h"
#include "io.h"

namespace vorelin_cli {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// All of bytes to fd, through interruptions and short writes.
void WriteAll(int fd, const std::string& path, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot write " + path + ": " + ErrorText(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

class StandardOutputSink : public OutputSink {
 public:
  void Write(std::string_view bytes) override { Print(bytes); }
  void Commit() override { FinishStandardOutput(); }
};

// The file FILE names now, when it is a regular file and not a link: the
// new file takes over its permission bits and, where the process may, its
// owner and group, so that replacing it changes only its contents.
struct Replaced {
  mode_t mode;
  uid_t owner;
  gid_t group;
};

class AtomicFileSink : public OutputSink {
 public:
  AtomicFileSink(const std::string& path, mode_t mode, std::optional<Replaced> replaced)
      : path_(path), mode_(replaced ? replaced->mode : mode), replaced_(replaced) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    temporary_ = directory + "." + name + ".vorelin-XXXXXX";
    // mkstemp makes the file with mode 0600, so no one else can open it meanwhile.
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      throw Failure("cannot create a file next to " + path + ": " + ErrorText(errno));
    }
  }
  AtomicFileSink(const AtomicFileSink&) = delete;
  AtomicFileSink& operator=(const AtomicFileSink&) = delete;

  ~AtomicFileSink() override {
    if (fd_ >= 0) {
      close(fd_);
    }
    if (!committed_) {
      unlink(temporary_.c_str());
    }
  }

  void Write(std::string_view bytes) override { WriteAll(fd_, path_, bytes); }

  void Commit() override {
    // Best effort: only a privileged process may give a file away, but an
    // owner may still give it one of their own groups. When neither is
    // allowed, the new file stays the process's own.
    if (replaced_ && fchown(fd_, replaced_->owner, replaced_->group) != 0 &&
        fchown(fd_, static_cast<uid_t>(-1), replaced_->group) != 0) {
      errno = 0;
    }
    if (fchmod(fd_, mode_) != 0 || fsync(fd_) != 0) {
      throw Failure("cannot write " + path_ + ": " + ErrorText(errno));
    }
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) {
      throw Failure("cannot write " + path_ + ": " + ErrorText(errno));
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      throw Failure("cannot replace " + path_ + ": " + ErrorText(errno));
    }
    committed_ = true;
  }

 private:
  std::string path_;
  std::string temporary_;
  mode_t mode_;
  std::optional<Replaced> replaced_;
  int fd_ = -1;
  bool committed_ = false;
};

// A terminal, a pipe or /dev/null given as -o: written as it is, since
// there is no file to replace.
class DeviceSink : public OutputSink {
 public:
  explicit DeviceSink(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      throw Failure("cannot open " + path + ": " + ErrorText(errno));
    }
  }
  DeviceSink(const DeviceSink&) = delete;
  DeviceSink& operator=(const DeviceSink&) = delete;
  ~DeviceSink() override { close(fd_); }

  void Write(std::string_view bytes) override { WriteAll(fd_, path_, bytes); }
  void Commit() override {}

 private:
  std::string path_;
  int fd_ = -1;
};

mode_t PublicFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void DataInput::AddTo(CLI::App& app, const std::string& name, const std::string& help, Argument argument) {
  argumentKind_ = argument;
  argumentOption_ = app.add_option(name, argument_, help + "; - reads standard input");
  AddInOption(app);
  inOption_->excludes(argumentOption_);
}

void DataInput::AddInOption(CLI::App& app) {
  inOption_ = app.add_option("-i,--in", in_, "Read the " + what_ + " from FILE")->type_name("FILE");
}

bool DataInput::FromStream() const {
  return argumentOption_ == nullptr || !*argumentOption_ || argument_ == "-";
}

bool DataInput::FromStandardInput() const { return FromStream() && !*inOption_; }

std::string DataInput::Read() const {
  if (FromStream()) {
    return ReadStreamInput();
  }
  if (argumentKind_ == Argument::file) {
    return ReadFile(argument_, limit_, what_);
  }
  return argument_;
}

// Data typed at a terminal ends only when the user ends it, which nothing
// else on the screen says.
void DataInput::SayWhenTyped() const {
  if (isatty(STDIN_FILENO) == 1) {
    std::fprintf(stderr,
                 "vorelin: reading the %s from the terminal: end it with Ctrl-D at the start of a line\n",
                 what_.c_str());
  }
}

int DataInput::OpenStream() const {
  if (!*inOption_) {
    SayWhenTyped();
    return STDIN_FILENO;
  }
  const int fd = open(in_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw Failure("cannot open " + what_ + " " + in_ + ": " + ErrorText(errno));
  }
  return fd;
}

std::string DataInput::FileHint() const {
  struct stat status {};
  if (FromStream() || argumentKind_ != Argument::text || stat(argument_.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return {};
  }
  return "; to read the file, give -i " + argument_;
}

std::string DataInput::ReadStreamInput() const {
  if (!*inOption_) {
    SayWhenTyped();
  }
  std::string data =
      *inOption_ ? ReadFile(in_, limit_, what_) : ReadStandardInput(limit_, what_ + " from standard input");
  if (form_ == Form::text) {
    data.resize(WithoutLineEnd(data).size());
  }
  return data;
}

void DataOutput::AddTo(CLI::App& app, const std::string& help) {
  outOption_ = app.add_option("-o,--out", out_, help + " (- for standard output)")->type_name("FILE");
}

bool DataOutput::StandardOutputRequested() const { return *outOption_ && out_ == "-"; }

bool DataOutput::ToStandardOutput() const { return !*outOption_ || out_ == "-"; }

std::unique_ptr<OutputSink> DataOutput::Open() const {
  if (ToStandardOutput()) {
    return std::make_unique<StandardOutputSink>();
  }
  struct stat status {};
  if (stat(out_.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return std::make_unique<DeviceSink>(out_);
  }
  // A link is replaced by the new file, its target left alone: following it
  // would let a link planted in a shared directory redirect the write.
  std::optional<Replaced> replaced;
  struct stat existing {};
  if (lstat(out_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    // The permission bits only: never setuid, setgid or sticky.
    replaced = Replaced{static_cast<mode_t>(existing.st_mode & 0777), existing.st_uid, existing.st_gid};
  }
  return std::make_unique<AtomicFileSink>(out_,
                                          content_ == Content::plaintext ? mode_t{0600} : PublicFileMode(),
                                          replaced);
}

void DataOutput::WriteAll(std::string_view bytes) const {
  const std::unique_ptr<OutputSink> sink = Open();
  sink->Write(bytes);
  sink->Commit();
}

}  // namespace vorelin_cli
