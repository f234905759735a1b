// Wall time of encoding and decoding a large file against `cat in > out` on
// the same file, and the coder's peak resident memory.
//
//   kzq_bench [--tool PATH] [--dir DIR] [--size BYTES[K|M|G]] [--pairs N] [--verbose]
//
// For each key (4 KiB and 1,000,000 bytes) and each direction the tool and
// cat run in alternating pairs, the order swapped from one pair to the next;
// the verdict is the median of the pair ratios, so a drift in the machine's
// speed during the run touches both sides of a pair alike. cat copies with
// copy_file_range, inside the kernel and without a pass through user memory,
// so the bar leaves the coder's read, code and write loop a tenth on top.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef KZQ_BENCH_TOOL
#define KZQ_BENCH_TOOL "kzq_enc_dec"
#endif

namespace {

constexpr double kTimeBar = 1.10;
constexpr long kMemoryBarKiB = 5 * 1024;
constexpr std::size_t kChunk = 1 << 20;

struct TOptions {
  std::string tool = KZQ_BENCH_TOOL;
  std::string dir = "/dev/shm";
  std::uint64_t size = std::uint64_t{512} << 20;
  int pairs = 11;
  bool verbose = false;  // every pair's times
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

[[noreturn]] void FailErrno(const std::string& what) {
  const int error = errno;
  Fail(what + ": " + std::strerror(error));
}

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: kzq_bench [--tool PATH] [--dir DIR] [--size BYTES[K|M|G]] [--pairs N] [--verbose]\n"
               "  --tool   the coder to measure (default %s)\n"
               "  --dir    where the files are made, a tmpfs for the bar (default /dev/shm)\n"
               "  --size   input size (default 512M)\n"
               "  --pairs  tool/cat pairs per case, at least 10 for the bar (default 11)\n"
               "  --verbose  print every pair's times\n",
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
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
    } else if (arg == "--tool" || arg == "--dir" || arg == "--size" || arg == "--pairs") {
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
    } else if (arg == "--pairs") {
      char* end = nullptr;
      const long pairs = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || pairs < 1 || pairs > 1000) Fail("bad pair count: " + value);
      options.pairs = static_cast<int>(pairs);
    } else {
      Usage(stderr);
      Fail("unknown argument: " + arg);
    }
  }
  return options;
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

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, const std::string& name) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) FailErrno("write " + name);
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// Reads up to `count` bytes, fewer only at the end of the file.
std::size_t ReadFull(int fd, std::uint8_t* bytes, std::size_t count, const std::string& name) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = read(fd, bytes + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailErrno("read " + name);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

class TFd {
 public:
  TFd(const std::string& name, int flags) : name_(name), fd_(open(name.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ < 0) FailErrno("open " + name);
  }
  ~TFd() { close(fd_); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  const std::string& Name() const { return name_; }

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

std::vector<std::uint8_t> ReadWhole(const std::string& name) {
  TFd file(name, O_RDONLY);
  struct stat status;
  if (fstat(file.Get(), &status) != 0) FailErrno("fstat " + name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
  if (ReadFull(file.Get(), bytes.data(), bytes.size(), name) != bytes.size()) Fail(name + " changed while read");
  return bytes;
}

std::uint64_t FileSize(const std::string& name) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0) FailErrno("stat " + name);
  return static_cast<std::uint64_t>(status.st_size);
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
};

// Runs `argv` with standard input from /dev/null and standard output into
// `stdoutName` (created or truncated in the child, as a shell's `>` does),
// timed from just before the fork to just after the child is reaped.
TRun Spawn(const std::vector<std::string>& argv, const std::string& stdoutName) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const char* outName = stdoutName.c_str();

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) FailErrno("fork");
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    close(in);
    close(out);
    execv(args[0], args.data());
    _exit(127);
  }
  gChild = pid;
  int status = 0;
  struct rusage usage {};
  pid_t waited;
  do {
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const auto end = std::chrono::steady_clock::now();
  gChild = 0;
  if (waited < 0) FailErrno("wait4");
  CheckStop();
  if (WIFSIGNALED(status)) Fail(argv[0] + " ended by " + strsignal(WTERMSIG(status)));
  if (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127) Fail("cannot start " + argv[0]);
  if (WEXITSTATUS(status) != 0) Fail(argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status)));
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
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
    if (mkdtemp(pattern.data()) == nullptr) FailErrno("mkdtemp in " + parent);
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

struct TCaseResult {
  double toolSeconds;
  double catSeconds;
  double ratio;
  long maxRssKiB;
};

class TBench {
 public:
  TBench(const TOptions& options, TWorkDir& dir)
      : options_(options), input_(dir.File("input")), coded_(dir.File("coded")), out_(dir.File("out")),
        log_(dir.File("tool.log")) {}

  const std::string& Input() const { return input_; }
  const std::string& Coded() const { return coded_; }

  // The tool once, checked: exit status 0, nothing printed, `output` as
  // long as `input`.
  TRun Tool(const std::string& input, const std::string& output, const std::string& key, bool encode) {
    const TRun run = Spawn({options_.tool, input, output, key, encode ? "/e" : "/d"}, log_);
    if (FileSize(log_) != 0) {
      const std::vector<std::uint8_t> text = ReadWhole(log_);
      Fail(options_.tool + " printed: " + std::string(text.begin(), text.end()));
    }
    if (FileSize(output) != FileSize(input)) Fail(output + " is not as long as " + input);
    return run;
  }

  TRun Cat(const std::string& input) { return Spawn({"/bin/cat", input}, out_); }

  // Alternating pairs of `cat input > out` and the tool from input to out.
  TCaseResult Measure(const std::string& input, const std::string& key, bool encode) {
    // One of each untimed, so that neither side pays for first use.
    Cat(input);
    Tool(input, out_, key, encode);
    std::vector<double> tool;
    std::vector<double> cat;
    std::vector<double> ratios;
    long maxRss = 0;
    for (int pair = 0; pair < options_.pairs; ++pair) {
      TRun toolRun;
      TRun catRun;
      if (pair % 2 == 0) {
        catRun = Cat(input);
        toolRun = Tool(input, out_, key, encode);
      } else {
        toolRun = Tool(input, out_, key, encode);
        catRun = Cat(input);
      }
      tool.push_back(toolRun.seconds);
      cat.push_back(catRun.seconds);
      ratios.push_back(toolRun.seconds / catRun.seconds);
      if (options_.verbose) {
        std::printf("    pair %2d (%s first): tool %.3f s, cat %.3f s, ratio %.3f\n", pair + 1,
                    pair % 2 == 0 ? "cat" : "tool", toolRun.seconds, catRun.seconds, ratios.back());
      }
      maxRss = std::max(maxRss, toolRun.maxRssKiB);
    }
    return {Median(tool), Median(cat), Median(ratios), maxRss};
  }

 private:
  const TOptions& options_;
  std::string input_;
  std::string coded_;
  std::string out_;
  std::string log_;
};

int Run(const TOptions& options) {
  if (access(options.tool.c_str(), X_OK) != 0) FailErrno(options.tool);
  TWorkDir dir(options.dir);
  TBench bench(options, dir);
  std::printf("kzq_bench: %s\n  %llu bytes in %s, %d pairs per case, bars: ratio <= %.2f, peak <= %ld KiB\n",
              options.tool.c_str(), static_cast<unsigned long long>(options.size), dir.Path().c_str(), options.pairs,
              kTimeBar, kMemoryBarKiB);
  if (options.pairs < 10) std::printf("  note: fewer than 10 pairs, the verdicts are only indicative\n");
  std::fflush(stdout);
  MakeRandomFile(bench.Input(), options.size, 1);

  struct TKey {
    const char* label;
    std::size_t length;
  };
  const TKey keys[] = {{"4096-byte key", 4096}, {"1000000-byte key", 1000000}};
  std::printf("\n  %-26s %9s %9s %7s %5s %10s %5s\n", "case", "tool s", "cat s", "ratio", "", "peak KiB", "");
  bool allPassed = true;
  for (const TKey& key : keys) {
    CheckStop();
    const std::string keyName = dir.File("key" + std::to_string(key.length));
    MakeRandomFile(keyName, key.length, 2 + key.length);
    {
      // decode(encode(x)) == x, and the encoding is the key added byte by byte.
      const std::vector<std::uint8_t> keyBytes = ReadWhole(keyName);
      bench.Tool(bench.Input(), bench.Coded(), keyName, true);
      CheckCoded(bench.Input(), bench.Coded(), keyBytes, true);
      const std::string back = dir.File("back");
      bench.Tool(bench.Coded(), back, keyName, false);
      CheckSame(bench.Input(), back);
      unlink(back.c_str());
    }
    for (const bool encode : {true, false}) {
      const TCaseResult result = bench.Measure(encode ? bench.Input() : bench.Coded(), keyName, encode);
      const bool timePassed = result.ratio <= kTimeBar;
      const bool memoryPassed = result.maxRssKiB <= kMemoryBarKiB;
      allPassed = allPassed && timePassed && memoryPassed;
      const std::string label = std::string(encode ? "encode, " : "decode, ") + key.label;
      std::printf("  %-26s %9.3f %9.3f %7.3f %5s %10ld %5s\n", label.c_str(), result.toolSeconds, result.catSeconds,
                  result.ratio, timePassed ? "PASS" : "FAIL", result.maxRssKiB, memoryPassed ? "PASS" : "FAIL");
      std::fflush(stdout);
    }
    unlink(keyName.c_str());
  }
  std::printf("\n  tool s, cat s: median wall seconds; ratio: median of the pair ratios tool/cat\n%s\n",
              allPassed ? "PASS" : "FAIL: a bar was missed");
  return allPassed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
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
