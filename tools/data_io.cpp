// SPDX-License-Identifier: MIT
#include "data_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "errors.h"
#include "streams.h"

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

constexpr std::size_t directWrite = 16 << 10;

class StandardOutputSink : public OutputSink {
 public:
  // Large writes, as of open-record --lines, go straight to the descriptor
  // after what the stream holds: through the stream's buffer of a page they
  // would be copied in part and written in two calls.
  void Write(std::string_view bytes) override {
    if (bytes.size() < directWrite) {
      Print(bytes);
      return;
    }
    FinishStandardOutput();
    WriteAll(STDOUT_FILENO, "standard output", bytes);
  }
  void Commit() override { FinishStandardOutput(); }
};

// A descriptor the caller handed over, named as /dev/fd/N: written as it is
// and left open, as standard output is.
class InheritedDescriptorSink : public OutputSink {
 public:
  InheritedDescriptorSink(const std::string& path, int fd) : path_(path), fd_(fd) {}
  void Write(std::string_view bytes) override { WriteAll(fd_, path_, bytes); }
  void Commit() override {}

 private:
  std::string path_;
  int fd_;
};

// N of a name that is "N" in decimal without a leading zero; nothing else.
std::optional<int> DescriptorNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 || (digits[0] == '0' && digits.size() > 1)) {
    return std::nullopt;
  }
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::optional<int> DescriptorOfName(std::string_view path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view directory : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.starts_with(directory)) return DescriptorNumber(path.substr(directory.size()));
  }
  return std::nullopt;
}

// The directory a new file beside path goes in, as a reader would name it.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why no temporary file could be made next to path, in the reader's terms:
// the file system's own error often names the wrong thing (a directory such
// as /proc that takes no new files reports "No such file or directory").
std::string CreateError(const std::string& path, int error) {
  const std::string directory = DirectoryOf(path);
  const std::string how = " (-o writes a new file there, then renames it over " + path + ")";
  struct stat status {};
  if ((error == ENOENT || error == ENOTDIR) && stat(directory.c_str(), &status) != 0) {
    return "cannot write " + path + ": the directory " + directory + " does not exist";
  }
  if (error == ENOENT) {
    return "cannot write " + path + ": " + directory + " takes no new files" + how;
  }
  if (error == EACCES || error == EPERM) {
    return "cannot write " + path + ": no permission to create files in " + directory + how;
  }
  if (error == EROFS) {
    return "cannot write " + path + ": " + directory + " is on a read-only file system";
  }
  return "cannot write " + path + ": cannot create a file in " + directory + ": " + ErrorText(error) + how;
}

// A name beside path for a file on its way there: ".NAME.vorelin-" and six
// characters, random when `random` (for a link), else the XXXXXX mkostemp fills in.
std::string TemporaryName(const std::string& path, bool random) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string suffix = "XXXXXX";
  if (random) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
      throw Failure("cannot write " + path + ": " + ErrorText(errno));
    }
    for (std::size_t i = 0; i < suffix.size(); ++i) {
      suffix[i] = letters[bytes[i] % (sizeof letters - 1)];
    }
  }
  return directory + "." + name + ".vorelin-" + suffix;
}

// Gives the unnamed file of fd the name `name`, through /proc/self/fd, which
// takes no privilege, or where /proc is not there through AT_EMPTY_PATH.
// False with errno set when it cannot: EEXIST when name is taken.
bool LinkUnnamed(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) {
    return false;
  }
  return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Where the file system can (O_TMPFILE), the file has no name until it is
// complete, so a kill leaves nothing behind: it is then linked in as FILE, or,
// to replace FILE, linked in under a temporary name renamed over FILE. Elsewhere it
// is made under that name from the start and renamed when complete.
class AtomicFileSink : public OutputSink {
 public:
  AtomicFileSink(const std::string& path, mode_t mode) : path_(path), mode_(mode) {
    // Made with mode 0600 at most, so no one else can open it meanwhile;
    // narrowed at once when the final mode is narrower still.
    fd_ = open(DirectoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd_ < 0) {
      temporary_ = TemporaryName(path, false);
      fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
      if (fd_ < 0) {
        throw Failure(CreateError(path, errno));
      }
    }
    if (fchmod(fd_, mode_ & 0600) != 0) {
      const int error = errno;
      Discard();
      throw Failure("cannot write " + path_ + ": " + ErrorText(error));
    }
  }
  AtomicFileSink(const AtomicFileSink&) = delete;
  AtomicFileSink& operator=(const AtomicFileSink&) = delete;

  ~AtomicFileSink() override { Discard(); }

  void Write(std::string_view bytes) override { WriteAll(fd_, path_, bytes); }

  void Commit() override {
    if (fchmod(fd_, mode_) != 0 || fsync(fd_) != 0) {
      throw Failure("cannot write " + path_ + ": " + ErrorText(errno));
    }
    if (temporary_.empty()) {
      if (LinkUnnamed(fd_, path_)) {
        committed_ = true;
        return;
      }
      if (errno != EEXIST) {
        throw Failure("cannot write " + path_ + ": " + ErrorText(errno));
      }
      // rename is the one way to replace a file at once.
      for (int attempt = 0; temporary_.empty(); ++attempt) {
        std::string name = TemporaryName(path_, true);
        if (LinkUnnamed(fd_, name)) {
          temporary_ = std::move(name);
        } else if (errno != EEXIST || attempt == 100) {
          throw Failure("cannot write " + path_ + ": " + ErrorText(errno));
        }
      }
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
  void Discard() noexcept {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
    if (!committed_ && !temporary_.empty()) {
      unlink(temporary_.c_str());
    }
  }

  std::string path_;
  // The file's name until it is renamed over FILE; none while it has none.
  std::string temporary_;
  mode_t mode_;
  int fd_ = -1;
  bool committed_ = false;
};

// A descriptor closed when it goes out of scope, unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(-1); }
  void Reset(int fd) noexcept {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int Get() const noexcept { return fd_; }
  int Release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A character device such as a terminal or /dev/null, or the caller's own
// FIFO or socket, given as -o: written through the descriptor that was
// checked, since there is no file to replace.
class DeviceSink : public OutputSink {
 public:
  DeviceSink(const std::string& path, int fd) : path_(path), fd_(fd) {}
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

std::string TypeName(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a regular file";
  return "a file of unknown type";
}

std::string OwnerName(uid_t owner) {
  std::string name = "uid " + std::to_string(owner);
  if (const passwd* entry = getpwuid(owner); entry != nullptr && entry->pw_name != nullptr) {
    name += std::string(" (") + entry->pw_name + ")";
  }
  return name;
}

// Anyone may read a character device's output only as its permissions allow,
// so every one is taken; a FIFO or a socket hands what is written to whoever
// holds its other end, so only the caller's own.
bool MayWriteInPlace(const struct stat& status) {
  return S_ISCHR(status.st_mode) ||
         ((S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) && status.st_uid == geteuid());
}

// The caller's own FIFO with no reader yet, opened for writing once a reader
// comes, and checked again: the path may name another file by then.
int OpenOwnFifo(const std::string& path, const struct stat& checked) {
  Descriptor fifo(open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (fifo.Get() < 0) {
    throw Failure("cannot open " + path + ": " + ErrorText(errno));
  }
  struct stat status {};
  if (fstat(fifo.Get(), &status) != 0 || status.st_dev != checked.st_dev || status.st_ino != checked.st_ino ||
      !MayWriteInPlace(status)) {
    throw Failure("cannot open " + path + ": it was replaced while the tool waited for a reader");
  }
  return fifo.Release();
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

bool DataOutput::StandardOutputRequested() const {
  return *outOption_ && (out_ == "-" || NamedDescriptor(out_) == STDOUT_FILENO);
}

bool DataOutput::ToStandardOutput() const { return !*outOption_ || StandardOutputRequested(); }

namespace {

std::unique_ptr<OutputSink> OpenInheritedDescriptor(const std::string& path, int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    throw Failure("cannot write " + path + ": descriptor " + std::to_string(fd) + " is not open");
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    throw Failure("cannot write " + path + ": descriptor " + std::to_string(fd) +
                  " is open for reading only");
  }
  return std::make_unique<InheritedDescriptorSink>(path, fd);
}

// Replacing a link in a directory of someone else's would undo what they set
// up, such as a system's links in /dev.
void RefuseLinkOfOthers(const std::string& link) {
  const std::string directory = DirectoryOf(link);
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) {
    throw Failure("cannot open " + link + ": " + ErrorText(errno));
  }
  if (status.st_uid != geteuid()) {
    throw Failure("will not replace the symbolic link " + link + ": " + directory + " belongs to " +
                  OwnerName(status.st_uid) + ", not to this user (give the file it points to)");
  }
}

}  // namespace

std::optional<int> NamedDescriptor(const std::string& path) {
  if (std::optional<int> fd = DescriptorOfName(path)) {
    return fd;
  }
  // Another spelling of one of those names, such as //dev/stdout, is the link
  // itself, which holds the name.
  char target[32];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) {
    return std::nullopt;
  }
  return DescriptorOfName(std::string_view(target, static_cast<std::size_t>(length)));
}

std::unique_ptr<OutputSink> DataOutput::Open() const {
  if (ToStandardOutput()) {
    return std::make_unique<StandardOutputSink>();
  }
  if (const std::optional<int> fd = NamedDescriptor(out_)) {
    return OpenInheritedDescriptor(out_, *fd);
  }
  const mode_t newMode = content_ == Content::plaintext ? mode_t{0600} : PublicFileMode();
  // Opened without following a link or waiting for a FIFO's reader, and
  // judged on the descriptor, so that what is checked is what gets written.
  Descriptor target(open(out_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const int openError = target.Get() < 0 ? errno : 0;
  if (openError == ENOENT) {
    return std::make_unique<AtomicFileSink>(out_, newMode);
  }
  if (openError != 0) {
    // Not writable, a link, a directory, a FIFO with no reader yet or a
    // socket: looked at without opening it for writing.
    target.Reset(open(out_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (target.Get() < 0) {
      throw Failure("cannot open " + out_ + ": " + ErrorText(openError));
    }
  }
  struct stat status {};
  if (fstat(target.Get(), &status) != 0) {
    throw Failure("cannot open " + out_ + ": " + ErrorText(errno));
  }
  if (S_ISLNK(status.st_mode)) {
    RefuseLinkOfOthers(out_);
  }
  if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) {
    // A link is replaced by the new file, its target left alone: following it
    // would let a link planted in a shared directory redirect the write. Only
    // the caller's own file passes on its permission bits (never setuid,
    // setgid or sticky), and no plaintext becomes readable by others; the new
    // file stays the caller's.
    mode_t mode = newMode;
    if (S_ISREG(status.st_mode) && status.st_uid == geteuid()) {
      mode = status.st_mode & (content_ == Content::plaintext ? 0600 : 0777);
    }
    return std::make_unique<AtomicFileSink>(out_, mode);
  }
  if (!MayWriteInPlace(status)) {
    throw Failure("will not write to " + out_ + ": it is " + TypeName(status.st_mode) + " owned by " +
                  OwnerName(status.st_uid) +
                  (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) ? ", not by this user" : ""));
  }
  if (openError == 0) {
    // Written with blocking writes, as to any pipe or terminal.
    const int flags = fcntl(target.Get(), F_GETFL);
    if (flags < 0 || fcntl(target.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      throw Failure("cannot open " + out_ + ": " + ErrorText(errno));
    }
    return std::make_unique<DeviceSink>(out_, target.Release());
  }
  if (S_ISFIFO(status.st_mode) && openError == ENXIO) {
    return std::make_unique<DeviceSink>(out_, OpenOwnFifo(out_, status));
  }
  if (S_ISSOCK(status.st_mode)) {
    throw Failure("cannot open " + out_ + ": a socket cannot be opened as a file");
  }
  throw Failure("cannot open " + out_ + ": " + ErrorText(openError));
}

void DataOutput::WriteAll(std::string_view bytes) const {
  const std::unique_ptr<OutputSink> sink = Open();
  sink->Write(bytes);
  sink->Commit();
}

}  // namespace vorelin_cli
