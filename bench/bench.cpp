// Wall time of encoding and decoding a large file against a bare read/write
// copy of it, with `cat in > out` beside them for reference, and the coder's
// peak resident memory.
//
//   kzq_bench [--tool PATH] [--dir DIR] [--size BYTES[K|M|G]] [--rounds N] [--verbose]
//
// For each key (4 KiB and 1,000,000 bytes) and each direction the tool, the
// bare copy and cat run in rounds of one each, the order changed from one
// round to the next through all six; a verdict is a median of the round
// ratios, so a drift in the machine's speed during the run touches every
// side of a round alike. The bare copy is this program run again as a child
// (so that its start-up costs what the tool's does): it reads runs as long
// as the tool's into a page-aligned buffer and writes them out, nothing
// more, which is the least any coder can do. cat is no bar: on a tmpfs it
// copies with copy_file_range, once, inside the kernel.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef KZQ_BENCH_TOOL
#define KZQ_BENCH_TOOL "kzq_enc_dec"
#endif

namespace {

constexpr double kOverallBar = 1.10;  // median tool/copy ratio over every round of every case
constexpr double kCaseBar = 1.15;     // the same within each case
constexpr long kMemoryBarKiB = 5 * 1024;
constexpr std::size_t kChunk = 1 << 20;
// The tool's run: it reads and writes 128 KiB at a time into a buffer on a page boundary.
constexpr std::size_t kCopyRun = std::size_t{128} * 1024;
constexpr std::size_t kPage = 4096;
// The hidden first argument that makes this program the bare copy.
constexpr std::string_view kCopyChild = "--bare-copy-child";

struct TOptions {
  std::string tool = KZQ_BENCH_TOOL;
  std::string dir = "/dev/shm";
  std::uint64_t size = std::uint64_t{512} << 20;
  int rounds = 18;  // each of the six orders three times
  bool verbose = false;  // every round's times
};

// A usage or set-up fault, or a run that went wrong: exit status 2.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

[[noreturn]] void FailError(int error, const std::string& what) { Fail(what + ": " + std::strerror(error)); }

// string_views, so that nothing is built before errno is kept.
[[noreturn]] void FailErrno(std::string_view what, std::string_view name = {}) {
  const int error = errno;
  std::string message(what);
  if (!name.empty()) message.append(" ").append(name);
  FailError(error, message);
}

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kzq_bench [--tool PATH] [--dir DIR] [--size BYTES[K|M|G]] [--rounds N] [--verbose]\n"
               "  --tool    the coder to measure (default %s)\n"
               "  --dir     where the files are made, a tmpfs for the bar (default /dev/shm)\n"
               "  --size    input size (default 512M)\n"
               "  --rounds  rounds of tool, bare copy and cat per case, at least 10 for the bar\n"
               "            (default 18; --pairs is the same)\n"
               "  --verbose print every round's times\n"
               "exit status: 0 the bar holds, 1 it is missed, 2 usage or set-up error\n",
               KZQ_BENCH_TOOL);
}

std::uint64_t ParseSize(const std::string& text) {
  std::size_t used = 0;
  unsigned long long value = 0;
  try {
    value = std::stoull(text, &used);
  } catch (const std::exception&) {
    Fail("bad size: " + text);
  }
  std::string suffix = text.substr(used);
  int shift = 0;
  if (suffix == "K" || suffix == "k") {
    shift = 10;
  } else if (suffix == "M" || suffix == "m") {
    shift = 20;
  } else if (suffix == "G" || suffix == "g") {
    shift = 30;
  } else if (!suffix.empty()) {
    Fail("bad size: " + text);
  }
  if (value == 0 || value > (std::uint64_t{1} << (50 - shift))) Fail("bad size: " + text);
  return value << shift;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    const std::size_t equals = arg.find('=');
    const bool takesValue =
        arg == "--tool" || arg == "--dir" || arg == "--size" || arg == "--rounds" || arg == "--pairs";
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
    } else if (takesValue) {
      if (i + 1 == argc) Fail(arg + " needs a value");
      value = argv[++i];
    }
    if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      std::exit(0);
    } else if (arg == "--tool") {
      options.tool = value;
    } else if (arg == "--dir") {
      options.dir = value;
    } else if (arg == "--size") {
      options.size = ParseSize(value);
    } else if (arg == "--rounds" || arg == "--pairs") {
      char* end = nullptr;
      const long rounds = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || rounds < 1 || rounds > 1000) Fail("bad round count: " + value);
      options.rounds = static_cast<int>(rounds);
    } else {
      Usage(stderr);
      Fail("unknown argument: " + arg);
    }
  }
  return options;
}

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, const std::string& name) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) FailErrno("write", name);
    if (written == 0) Fail("write " + name + ": no progress");
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// The bare copy: what the tool does to its input and output, minus the key
// and the coding. Opened with the tool's flags, one read of a run at a time
// into a page-aligned buffer, each written whole.
int BareCopy(const std::string& inName, const std::string& outName) {
  const int in = open(inName.c_str(), O_RDONLY);
  if (in < 0) FailErrno("open", inName);
  const int out = open(outName.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (out < 0) FailErrno("open", outName);
  auto* buffer = static_cast<std::uint8_t*>(std::aligned_alloc(kPage, kCopyRun));
  if (buffer == nullptr) Fail("no memory for the copy buffer");
  for (;;) {
    const ssize_t got = read(in, buffer, kCopyRun);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailErrno("read", inName);
    if (got == 0) break;
    WriteAll(out, buffer, static_cast<std::size_t>(got), outName);
  }
  std::free(buffer);
  if (close(out) != 0) FailErrno("close", outName);
  close(in);
  return 0;
}

// A SIGINT or SIGTERM ends the current child (it shares the terminal's
// process group, or is sent the signal below) and then the run, which
// still removes its files. A handler, not SIG_IGN: the children must start
// with the default dispositions.
std::atomic<int> gStopSignal{0};
std::atomic<pid_t> gChild{0};

void OnStopSignal(int signal) {
  gStopSignal = signal;
  const pid_t child = gChild;
  if (child > 0) kill(child, signal);
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void CheckStop() {
  if (gStopSignal != 0) Fail(std::string("stopped by ") + strsignal(gStopSignal));
}

// splitmix64: the same bytes on every run and every machine.
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : state_(seed) {}
  void Fill(std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 8) {
      std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      std::memcpy(bytes + i, &z, std::min<std::size_t>(8, count - i));
    }
  }

 private:
  std::uint64_t state_;
};

// Reads up to `count` bytes, fewer only at the end of the file.
std::size_t ReadFull(int fd, std::uint8_t* bytes, std::size_t count, const std::string& name) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = read(fd, bytes + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailErrno("read", name);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

class TFd {
 public:
  TFd(const std::string& name, int flags) : name_(name), fd_(open(name.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ < 0) FailErrno("open", name);
  }
  ~TFd() { close(fd_); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }

 private:
  std::string name_;
  int fd_;
};

void MakeRandomFile(const std::string& name, std::uint64_t size, std::uint64_t seed) {
  TFd file(name, O_WRONLY | O_CREAT | O_TRUNC);
  TRandom random(seed);
  std::vector<std::uint8_t> chunk(kChunk);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
    random.Fill(chunk.data(), count);
    WriteAll(file.Get(), chunk.data(), count, name);
    done += count;
  }
}

std::uint64_t FileSize(const std::string& name) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0) FailErrno("stat", name);
  return static_cast<std::uint64_t>(status.st_size);
}

std::vector<std::uint8_t> ReadWhole(const std::string& name) {
  TFd file(name, O_RDONLY);
  struct stat status;
  if (fstat(file.Get(), &status) != 0) FailErrno("fstat", name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
  if (ReadFull(file.Get(), bytes.data(), bytes.size(), name) != bytes.size()) Fail(name + " changed while read");
  return bytes;
}

// Whether `coded` is `plain` with the key added (encode) or subtracted,
// byte n with key byte n mod L.
void CheckCoded(const std::string& plainName, const std::string& codedName, const std::vector<std::uint8_t>& key,
                bool encode) {
  TFd plain(plainName, O_RDONLY);
  TFd coded(codedName, O_RDONLY);
  std::vector<std::uint8_t> a(kChunk);
  std::vector<std::uint8_t> b(kChunk);
  std::size_t k = 0;
  for (std::uint64_t offset = 0;;) {
    const std::size_t gotA = ReadFull(plain.Get(), a.data(), kChunk, plainName);
    const std::size_t gotB = ReadFull(coded.Get(), b.data(), kChunk, codedName);
    if (gotA != gotB) Fail(codedName + " is not as long as " + plainName);
    if (gotA == 0) return;
    for (std::size_t i = 0; i < gotA; ++i) {
      const auto expected = static_cast<std::uint8_t>(encode ? a[i] + key[k] : a[i] - key[k]);
      if (b[i] != expected) {
        Fail(codedName + ": byte " + std::to_string(offset + i) + " is not " + plainName + "'s " +
             (encode ? "plus" : "minus") + " the key");
      }
      if (++k == key.size()) k = 0;
    }
    offset += gotA;
  }
}

void CheckSame(const std::string& nameA, const std::string& nameB) {
  TFd fileA(nameA, O_RDONLY);
  TFd fileB(nameB, O_RDONLY);
  std::vector<std::uint8_t> a(kChunk);
  std::vector<std::uint8_t> b(kChunk);
  for (;;) {
    const std::size_t gotA = ReadFull(fileA.Get(), a.data(), kChunk, nameA);
    const std::size_t gotB = ReadFull(fileB.Get(), b.data(), kChunk, nameB);
    if (gotA != gotB || !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(gotA), b.begin())) {
      Fail(nameB + " differs from " + nameA);
    }
    if (gotA == 0) return;
  }
}

struct TRun {
  double seconds = 0;
  long maxRssKiB = 0;
  int exitStatus = 0;
};

// Runs `argv` with standard input from /dev/null, standard error into
// `logName` and standard output into `stdoutName`, or into the log when
// that is empty; each is created or truncated in the child, as a shell's
// `>` does. Timed from just before the fork to just after the child is
// reaped, so that every child's own truncation of its old output counts.
TRun Spawn(const std::vector<std::string>& argv, const std::string& logName, const std::string& stdoutName) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const char* log = logName.c_str();
  const char* out = stdoutName.empty() ? nullptr : stdoutName.c_str();
  // A child that cannot start writes its step and errno here; exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) FailErrno("pipe2");

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    FailError(error, "fork");
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    int failure[2] = {0, 0};
    const int in = open("/dev/null", O_RDONLY);
    const int err = in < 0 ? -1 : open(log, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int to = err < 0 ? -1 : out == nullptr ? dup(err) : open(out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || dup2(in, 0) < 0) {
      failure[0] = 1;
    } else if (err < 0 || dup2(err, 2) < 0) {
      failure[0] = 2;
    } else if (to < 0 || dup2(to, 1) < 0) {
      failure[0] = 3;
    }
    if (failure[0] == 0) {
      close(in);
      close(err);
      close(to);
      execv(args[0], args.data());
      failure[0] = 4;
    }
    failure[1] = errno;
    if (write(report[1], failure, sizeof failure) < 0) _exit(127);
    _exit(127);
  }
  close(report[1]);
  gChild = pid;
  int status = 0;
  struct rusage usage {};
  pid_t waited;
  do {
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const auto end = std::chrono::steady_clock::now();
  const int waitError = errno;
  gChild = 0;
  int failure[2] = {0, 0};
  const ssize_t reported = read(report[0], failure, sizeof failure);
  close(report[0]);
  if (waited < 0) FailError(waitError, "wait4");
  CheckStop();
  if (reported == static_cast<ssize_t>(sizeof failure)) {
    const std::string step = failure[0] == 1   ? "open /dev/null"
                             : failure[0] == 2 ? "open " + logName
                             : failure[0] == 3 ? "open " + stdoutName
                                               : "execv";
    FailError(failure[1], "cannot start " + argv[0] + ": " + step);
  }
  if (WIFSIGNALED(status)) Fail(argv[0] + " ended by " + strsignal(WTERMSIG(status)));
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss, WEXITSTATUS(status)};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The bench's files, removed however the run ends.
class TWorkDir {
 public:
  explicit TWorkDir(const std::string& parent) {
    std::string pattern = parent + "/kzq_bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) FailErrno("mkdtemp in", parent);
    path_ = pattern;
  }
  ~TWorkDir() {
    for (const std::string& name : names_) unlink(name.c_str());
    rmdir(path_.c_str());
  }
  TWorkDir(const TWorkDir&) = delete;
  TWorkDir& operator=(const TWorkDir&) = delete;

  std::string File(const std::string& leaf) {
    names_.push_back(path_ + "/" + leaf);
    return names_.back();
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> names_;
};

enum TContender { kTool, kCopy, kCat, kContenders };
constexpr const char* kContenderNames[kContenders] = {"tool", "copy", "cat"};
// Every order of the three: each is first, second and last in two of them.
constexpr TContender kOrders[6][kContenders] = {{kTool, kCopy, kCat}, {kCopy, kCat, kTool}, {kCat, kTool, kCopy},
                                                {kTool, kCat, kCopy}, {kCat, kCopy, kTool}, {kCopy, kTool, kCat}};

struct TCaseResult {
  double seconds[kContenders];  // medians
  std::vector<double> copyRatios;  // tool/copy, one per round
  double copyRatio;  // their median
  double catRatio;  // median of tool/cat
  long toolMaxRssKiB;
  long copyMaxRssKiB;
};

class TBench {
 public:
  TBench(const TOptions& options, const std::string& self, TWorkDir& dir)
      : options_(options), self_(self), input_(dir.File("input")), coded_(dir.File("coded")), out_(dir.File("out")),
        log_(dir.File("log")) {}

  const std::string& Input() const { return input_; }
  const std::string& Coded() const { return coded_; }
  const std::string& Out() const { return out_; }

  TRun Tool(const std::string& input, const std::string& output, const std::string& key, bool encode) {
    return Checked(Spawn({options_.tool, input, output, key, encode ? "/e" : "/d"}, log_, {}), options_.tool, input,
                   output);
  }

  TRun Copy(const std::string& input) {
    return Checked(Spawn({self_, std::string(kCopyChild), input, out_}, log_, {}), "the bare copy", input, out_);
  }

  TRun Cat(const std::string& input) { return Checked(Spawn({"/bin/cat", input}, log_, out_), "cat", input, out_); }

  // Rounds of the tool, the bare copy and `cat input > out`, each writing out.
  TCaseResult Measure(const std::string& input, const std::string& key, bool encode) {
    TRun runs[kContenders];
    // One of each untimed, so that none pays for first use.
    TCaseResult result{};
    result.toolMaxRssKiB = Run(kTool, input, key, encode).maxRssKiB;
    Run(kCopy, input, key, encode);
    Run(kCat, input, key, encode);
    std::vector<double> seconds[kContenders];
    std::vector<double> catRatios;
    for (int round = 0; round < options_.rounds; ++round) {
      const TContender* order = kOrders[round % 6];
      for (int i = 0; i < kContenders; ++i) runs[order[i]] = Run(order[i], input, key, encode);
      for (int c = 0; c < kContenders; ++c) seconds[c].push_back(runs[c].seconds);
      result.copyRatios.push_back(runs[kTool].seconds / runs[kCopy].seconds);
      catRatios.push_back(runs[kTool].seconds / runs[kCat].seconds);
      result.toolMaxRssKiB = std::max(result.toolMaxRssKiB, runs[kTool].maxRssKiB);
      result.copyMaxRssKiB = std::max(result.copyMaxRssKiB, runs[kCopy].maxRssKiB);
      if (options_.verbose) {
        std::printf("    round %2d (%s, %s, %s): tool %.3f s, copy %.3f s, cat %.3f s, tool/copy %.3f, tool/cat %.3f\n",
                    round + 1, kContenderNames[order[0]], kContenderNames[order[1]], kContenderNames[order[2]],
                    runs[kTool].seconds, runs[kCopy].seconds, runs[kCat].seconds, result.copyRatios.back(),
                    catRatios.back());
      }
    }
    for (int c = 0; c < kContenders; ++c) result.seconds[c] = Median(seconds[c]);
    result.copyRatio = Median(result.copyRatios);
    result.catRatio = Median(catRatios);
    return result;
  }

 private:
  TRun Run(TContender contender, const std::string& input, const std::string& key, bool encode) {
    switch (contender) {
      case kTool: return Tool(input, out_, key, encode);
      case kCopy: return Copy(input);
      default: return Cat(input);
    }
  }

  // Exit status 0, nothing in the log, `output` as long as `input`.
  TRun Checked(const TRun& run, const std::string& who, const std::string& input, const std::string& output) {
    if (run.exitStatus != 0 || FileSize(log_) != 0) {
      const std::vector<std::uint8_t> text = ReadWhole(log_);
      std::string what = who + (run.exitStatus != 0 ? " exited with status " + std::to_string(run.exitStatus)
                                                    : std::string(" printed"));
      std::string printed(text.begin(), text.end());
      while (!printed.empty() && printed.back() == '\n') printed.pop_back();
      if (!printed.empty()) what += ": " + printed;
      Fail(what);
    }
    if (FileSize(output) != FileSize(input)) Fail(output + " is not as long as " + input + " after " + who);
    return run;
  }

  const TOptions& options_;
  std::string self_;
  std::string input_;
  std::string coded_;
  std::string out_;
  std::string log_;
};

std::string SelfPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length < 0) FailErrno("readlink /proc/self/exe");
  return std::string(path, static_cast<std::size_t>(length));
}

// Input, coded input and the output, with the keys and some to spare.
void CheckRoom(const std::string& dir, std::uint64_t size) {
  struct statvfs status;
  if (statvfs(dir.c_str(), &status) != 0) FailErrno("statvfs", dir);
  const std::uint64_t free = std::uint64_t{status.f_bavail} * status.f_frsize;
  const std::uint64_t needed = 3 * size + (std::uint64_t{4} << 20);
  if (free < needed) {
    Fail("not enough room in " + dir + ": the run needs " + std::to_string(needed >> 20) + " MiB, " +
         std::to_string(free >> 20) + " MiB are free");
  }
}

int Run(const TOptions& options) {
  if (access(options.tool.c_str(), X_OK) != 0) FailErrno("cannot run", options.tool);
  CheckRoom(options.dir, options.size);
  TWorkDir dir(options.dir);
  TBench bench(options, SelfPath(), dir);
  std::printf(
      "kzq_bench: %s\n  %llu bytes in %s, %d rounds per case, bars: tool/copy <= %.2f over all rounds and <= %.2f "
      "in each case, peak <= %ld KiB\n",
      options.tool.c_str(), static_cast<unsigned long long>(options.size), dir.Path().c_str(), options.rounds,
      kOverallBar, kCaseBar, kMemoryBarKiB);
  if (options.rounds < 10) std::printf("  note: fewer than 10 rounds, the verdicts are only indicative\n");
  std::fflush(stdout);
  MakeRandomFile(bench.Input(), options.size, 1);

  struct TKey {
    const char* label;
    std::size_t length;
  };
  const TKey keys[] = {{"4096-byte key", 4096}, {"1000000-byte key", 1000000}};
  std::printf("\n  %-26s %8s %8s %8s %9s %5s %8s %9s %5s\n", "case", "tool s", "copy s", "cat s", "tool/copy", "",
              "tool/cat", "peak KiB", "");
  bool allPassed = true;
  std::vector<double> copyRatios;
  long copyMaxRss = 0;
  for (const TKey& key : keys) {
    CheckStop();
    const std::string keyName = dir.File("key" + std::to_string(key.length));
    MakeRandomFile(keyName, key.length, 2 + key.length);
    {
      // decode(encode(x)) == x, and the encoding is the key added byte by byte.
      const std::vector<std::uint8_t> keyBytes = ReadWhole(keyName);
      bench.Tool(bench.Input(), bench.Coded(), keyName, true);
      CheckCoded(bench.Input(), bench.Coded(), keyBytes, true);
      bench.Tool(bench.Coded(), bench.Out(), keyName, false);
      CheckSame(bench.Input(), bench.Out());
    }
    for (const bool encode : {true, false}) {
      const TCaseResult result = bench.Measure(encode ? bench.Input() : bench.Coded(), keyName, encode);
      const bool timePassed = result.copyRatio <= kCaseBar;
      const bool memoryPassed = result.toolMaxRssKiB <= kMemoryBarKiB;
      allPassed = allPassed && timePassed && memoryPassed;
      copyRatios.insert(copyRatios.end(), result.copyRatios.begin(), result.copyRatios.end());
      copyMaxRss = std::max(copyMaxRss, result.copyMaxRssKiB);
      const std::string label = std::string(encode ? "encode, " : "decode, ") + key.label;
      std::printf("  %-26s %8.3f %8.3f %8.3f %9.3f %5s %8.3f %9ld %5s\n", label.c_str(), result.seconds[kTool],
                  result.seconds[kCopy], result.seconds[kCat], result.copyRatio, timePassed ? "PASS" : "FAIL",
                  result.catRatio, result.toolMaxRssKiB, memoryPassed ? "PASS" : "FAIL");
      std::fflush(stdout);
    }
    unlink(keyName.c_str());
  }
  const double overall = Median(copyRatios);
  const bool overallPassed = overall <= kOverallBar;
  allPassed = allPassed && overallPassed;
  std::printf("  %-26s %8s %8s %8s %9.3f %5s\n", "all cases", "", "", "", overall, overallPassed ? "PASS" : "FAIL");
  std::printf(
      "\n  seconds: medians of wall time; tool/copy, tool/cat: medians of the round ratios (all cases: of every\n"
      "  round of every case); peak: the tool's largest resident set (the bare copy's: %ld KiB).\n"
      "  The bare copy is the limit: a coder must read the bytes into its own memory and write them back,\n"
      "  while cat on a tmpfs can use copy_file_range, one copy inside the kernel.\n%s\n",
      copyMaxRss, allPassed ? "PASS" : "FAIL: a bar was missed");
  return allPassed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && argv[1] == kCopyChild) return BareCopy(argv[2], argv[3]);
    // Large buffers straight from mmap and back to the system when freed:
    // a forked child starts with the bench's resident pages, and they would
    // count in the tool's peak.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    InstallStopHandlers();
    return Run(ParseOptions(argc, argv));
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "kzq_bench: %s\n", error.what());
    return 2;
  }
}
