// The coder's failures, on the built tool: the report (class, message and
// address), the exit status, and what is left in the three files, for wrong
// files, several wrong files at once, failed system calls, full and
// read-only file systems, the file-size limit and an unprivileged user.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <linux/fs.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/oracle.h"
#include "support/process.h"
#include "support/report_match.h"
#include "support/strace.h"
#include "support/tempdir.h"

using namespace testsupport;

namespace {

// The coder reads and writes in blocks of this size, so the expected lengths after a failure are
// multiples of it: two blocks done means 2 * 131072 = 262144 bytes in the output.
constexpr std::size_t kRun = 128 * 1024;

// Checks a failure report and the exit status after it; gives the address,
// or the empty text when there is no such report.
std::string ExpectFailure(const TRunResult& result, const std::string& className, const std::string& message) {
  // Kept in a variable because it is needed twice: as a check, and to decide whether an address
  // can be taken from the text. The checks are EXPECTs, so a wrong report still lets the exit
  // status and the error stream be looked at.
  const ::testing::AssertionResult report = IsFailureReport(result.out, className, message);
  EXPECT_TRUE(report);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.err, "");
  return report ? ReportAddress(result.out) : std::string();
}

// Addresses are compared between runs, so the tool runs unrandomised,
// where that is allowed.
bool CanRunUnrandomised() {
  // The personality belongs to a process and stays with it, so it is tried in a child and the test
  // process keeps its own.
  const pid_t pid = fork();
  // _exit leaves without running the exit handlers or flushing the buffers that the child
  // inherited from the test process.
  if (pid == 0) _exit(personality(ADDR_NO_RANDOMIZE) == -1 ? 1 : 0);
  int status = 0;
  // A failed fork, a failed wait or a child ended by a signal all count as "not allowed"; the
  // tests then still run and only leave the addresses uncompared.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
// Worked out once, while the program's globals are initialised. When it is false, no address
// reaches TSites.
const bool g_stableAddresses = CanRunUnrandomised();

// Which operation failed is told by the address: the same for every failure
// of one operation, different between operations.
class TSites {
 public:
  // Keeps a one-to-one relation between operation and address with two maps, one for each
  // direction. If "key open" first gave address A, a later "key open" with B fails the first
  // check, and a later "key end" with A fails the second.
  void Record(const std::string& site, const std::string& address) {
    // ExpectFailure has already failed the test when it gives an empty address; recording it would
    // make unrelated operations seem to share one.
    if (address.empty()) return;
    // emplace leaves an existing entry alone, so the first address seen for a site is the one that
    // later ones are compared with.
    auto [entry, added] = bySite_.emplace(site, address);
    EXPECT_EQ(entry->second, address) << "two addresses for " << site;
    // The reverse map is consulted only for a new site. A site seen before has its address there
    // already, and would be reported as clashing with itself.
    if (added) {
      auto [other, fresh] = byAddress_.emplace(address, site);
      EXPECT_TRUE(fresh) << site << " and " << other->second << " report the same address " << address;
    }
  }

 private:
  std::map<std::string, std::string> bySite_;
  std::map<std::string, std::string> byAddress_;
};

class CoderFailure : public ::testing::Test {
 protected:
  void TearDown() override {
    // Sockets and terminal masters that the helpers opened stay open until here, after the tool
    // has run against them.
    for (int fd : keep_) close(fd);
  }

  TRunResult Run(std::vector<std::string> args, std::function<void()> inChild = {}, std::vector<std::string> wrapper = {}) {
    TLaunch launch;
    launch.args = std::move(args);
    launch.wrapper = std::move(wrapper);
    launch.program = program_;
    launch.inChild = [inChild] {
      personality(ADDR_NO_RANDOMIZE);
      alarm(120);  // a tool that hangs on a FIFO fails the test instead of holding it
      if (inChild) inChild();
    };
    return RunTool(launch);
  }

  std::string MakeFifo(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  }

  // Binding is what makes the socket appear in the file system. Nothing listens on it, as the tool
  // only tries to open it by name as a file.
  std::string MakeSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and one byte is held back, so the path stays terminated even when
    // it fills the field.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    keep_.push_back(fd);
    return path;
  }

  // The other side of a pseudo-terminal, kept open for the test.
  std::string MakeTerminal() {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    // The other side cannot be opened until access is granted and the lock is taken off, so both
    // steps come before its name is handed out.
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    keep_.push_back(master);
    // ptsname answers with a pointer to a static buffer; the returned string is a copy that a
    // later call cannot change.
    return ptsname(master);
  }

  TTempDir dir_;
  std::string key_ = dir_ / "key";
  std::string in_ = dir_ / "input";
  std::string out_ = dir_ / "output";
  const std::string key = "KEY";
  const std::string input = RandomBytes(3000, 1);
  std::vector<int> keep_;
  std::string program_;  // the tool that Run starts; empty: BinaryPath()
};

// ---------------------------------------------------------------------------
// Wrong files, one or several at a time.

enum class TOutput {
  NotCreated,  // an output that did not exist is not created; one that did keeps its bytes
  Emptied,     // created, or cut to nothing, before the failure
  Elsewhere,   // the output argument names something else; out_ is not used
};

// The members are public because the setup functions in the table are plain lambdas outside the
// class. Key, In and Out let them reach the fixture's protected paths.
class WrongFiles : public CoderFailure {
 public:
  // A directory of its own for one run, with the key and the input in it.
  void Fresh() {
    dir = dir_ / std::to_string(++runs_);
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    // The fixture's own paths are moved to the new directory, so the checks after the run look at
    // this run's files and not at those of the case before.
    key_ = Path("key");
    in_ = Path("input");
    out_ = Path("output");
    // The key and the input are always good to begin with; a case becomes wrong only through what
    // its setup adds or which names it passes. The output is not made here.
    WriteFile(key_, key);
    WriteFile(in_, input);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  const std::string& Key() const { return key_; }
  const std::string& In() const { return in_; }
  const std::string& Out() const { return out_; }
  std::string Fifo() { return MakeFifo(Path("fifo")); }
  std::string Socket() { return MakeSocket(Path("socket")); }
  std::string Terminal() { return MakeTerminal(); }

  // Also passed as an argument itself, by the cases that need a directory where a file is
  // expected.
  std::string dir;

 private:
  int runs_ = 0;
};

// One row of the table: how to build the situation, and what the tool must report and leave behind
// for it.
struct TWrongCase {
  const char* name;
  // Makes what the case needs and gives the arguments input, output, key.
  std::function<std::vector<std::string>(WrongFiles&)> setup;
  // A label for TSites only, not text the tool prints. Rows with the same label must report one
  // address, and rows with different labels different ones.
  const char* site;  // the operation that fails
  const char* className;
  const char* message;
  TOutput output;
};

const char* const kNotFound = "File not found";
// In this table it comes from directories and from paths that lead through a plain file, not from
// permission bits.
const char* const kDenied = "Access denied";
const char* const kBadName = "Invalid filename";
const char* const kBadHandle = "Invalid file handle";
// Expected for FIFOs and terminals, which open without trouble but have no file position. The form
// is the message's fallback for a system error without a text of its own, as with EFBIG, number 27
// on Linux, further down.
const char* const kNoPosition = "Unknown Run-Time error : 029";
const char* const kIo = "EInOutError";

// The rows follow the order in which the tool touches its files: key, input, the same-file check,
// output, first end-of-file test, first write. The setups are only stored here; each runs later,
// against the directory that Fresh has just made.
std::vector<TWrongCase> WrongCases() {
  using F = WrongFiles;
  // One byte more than the 255 that Linux file systems commonly allow for a name. The lambdas
  // capture it by copy, since they are called after this function has returned.
  const std::string tooLong(256, 'n');
  return {
      // The key file, opened first.
      {"missing key", [](F& f) { return std::vector<std::string>{f.In(), f.Out(), f.Path("none")}; },
       "key open", kIo, kNotFound, TOutput::NotCreated},
      {"key is a directory", [](F& f) { return std::vector<std::string>{f.In(), f.Out(), f.dir}; },
       "key open", kIo, kDenied, TOutput::NotCreated},
      {"key below a plain file", [](F& f) { return std::vector<std::string>{f.In(), f.Out(), f.Key() + "/key"}; },
       "key open", kIo, kDenied, TOutput::NotCreated},
      {"empty key name", [](F& f) { return std::vector<std::string>{f.In(), f.Out(), ""}; },
       "key open", kIo, kNotFound, TOutput::NotCreated},
      {"key name too long", [tooLong](F& f) { return std::vector<std::string>{f.In(), f.Out(), f.Path(tooLong)}; },
       "key open", kIo, kBadName, TOutput::NotCreated},
      {"key path too long", [](F& f) {
         // Each component is a single letter, so it is the length of the whole path, past Linux's
         // limit of 4096 bytes, that is refused and not that of a name.
         std::string path = f.dir;
         while (path.size() < 5000) path += "/x";
         return std::vector<std::string>{f.In(), f.Out(), path};
       }, "key open", kIo, kBadName, TOutput::NotCreated},
      {"key a loop of symbolic links", [](F& f) {
         // The link points to itself, so following it never reaches a file.
         symlink(f.Path("loop").c_str(), f.Path("loop").c_str());
         return std::vector<std::string>{f.In(), f.Out(), f.Path("loop")};
       }, "key open", kIo, "Unknown Run-Time error : 040", TOutput::NotCreated},
      {"key is a socket", [](F& f) { return std::vector<std::string>{f.In(), f.Out(), f.Socket()}; },
       "key open", kIo, kBadHandle, TOutput::NotCreated},
      {"key is a FIFO", [](F& f) { return std::vector<std::string>{f.In(), f.Out(), f.Fifo()}; },
       "key end", kIo, kNoPosition, TOutput::NotCreated},
      {"key is a terminal", [](F& f) { return std::vector<std::string>{f.In(), f.Out(), f.Terminal()}; },
       "key end", kIo, kNoPosition, TOutput::NotCreated},
      {"empty key", [](F& f) {
         WriteFile(f.Path("empty"), "");
         return std::vector<std::string>{f.In(), f.Out(), f.Path("empty")};
       }, "empty key", "Exception", "Key file is empty", TOutput::NotCreated},
      {"/dev/null as key", [](F& f) { return std::vector<std::string>{f.In(), f.Out(), "/dev/null"}; },
       "empty key", "Exception", "Key file is empty", TOutput::NotCreated},
      {"key of 1000001 bytes", [](F& f) {
         // The smallest size that is refused, one byte over the limit that the message names.
         WriteFile(f.Path("long"), RandomBytes(1000001, 2));
         return std::vector<std::string>{f.In(), f.Out(), f.Path("long")};
       }, "long key", "Exception", "Key file is longer than 1000000 bytes", TOutput::NotCreated},
      {"key of 3000000 bytes", [](F& f) {
         WriteFile(f.Path("long"), RandomBytes(3000000, 3));
         return std::vector<std::string>{f.In(), f.Out(), f.Path("long")};
       }, "long key", "Exception", "Key file is longer than 1000000 bytes", TOutput::NotCreated},

      // The input file, opened once the key is read whole.
      {"missing input", [](F& f) { return std::vector<std::string>{f.Path("none"), f.Out(), f.Key()}; },
       "input open", kIo, kNotFound, TOutput::NotCreated},
      {"input is a directory", [](F& f) { return std::vector<std::string>{f.dir, f.Out(), f.Key()}; },
       "input open", kIo, kDenied, TOutput::NotCreated},
      {"empty input name", [](F& f) { return std::vector<std::string>{"", f.Out(), f.Key()}; },
       "input open", kIo, kNotFound, TOutput::NotCreated},
      {"input name too long", [tooLong](F& f) { return std::vector<std::string>{f.Path(tooLong), f.Out(), f.Key()}; },
       "input open", kIo, kBadName, TOutput::NotCreated},
      {"input is a socket", [](F& f) { return std::vector<std::string>{f.Socket(), f.Out(), f.Key()}; },
       "input open", kIo, kBadHandle, TOutput::NotCreated},

      // Input and output one file: refused before the output would cut it.
      {"output named as the input", [](F& f) { return std::vector<std::string>{f.In(), f.In(), f.Key()}; },
       "same file", "Exception", "Input file and output file are the same file", TOutput::Elsewhere},
      {"output a hard link to the input", [](F& f) {
         // Two names that differ as text and involve no link to follow, yet lead to one file:
         // comparing the names would not find this.
         link(f.In().c_str(), (f.Path("hard")).c_str());
         return std::vector<std::string>{f.In(), f.Path("hard"), f.Key()};
       }, "same file", "Exception", "Input file and output file are the same file", TOutput::Elsewhere},
      {"output a symbolic link to the input", [](F& f) {
         symlink(f.In().c_str(), (f.Path("soft")).c_str());
         return std::vector<std::string>{f.In(), f.Path("soft"), f.Key()};
       }, "same file", "Exception", "Input file and output file are the same file", TOutput::Elsewhere},
      {"input a symbolic link to the output", [](F& f) {
         // The reverse of the row above: here the input is reached through the link and the output
         // argument is the real file.
         symlink(f.In().c_str(), (f.Path("soft")).c_str());
         return std::vector<std::string>{f.Path("soft"), f.In(), f.Key()};
       }, "same file", "Exception", "Input file and output file are the same file", TOutput::Elsewhere},

      // The output file, created once the input is open.
      {"output in a missing directory", [](F& f) { return std::vector<std::string>{f.In(), f.Path("none/output"), f.Key()}; },
       "output create", kIo, kNotFound, TOutput::Elsewhere},
      {"output is a directory", [](F& f) { return std::vector<std::string>{f.In(), f.dir, f.Key()}; },
       "output create", kIo, kDenied, TOutput::Elsewhere},
      {"output below a plain file", [](F& f) { return std::vector<std::string>{f.In(), f.Key() + "/output", f.Key()}; },
       "output create", kIo, kDenied, TOutput::Elsewhere},
      {"empty output name", [](F& f) { return std::vector<std::string>{f.In(), "", f.Key()}; },
       "output create", kIo, kNotFound, TOutput::Elsewhere},
      {"output name too long", [tooLong](F& f) { return std::vector<std::string>{f.In(), f.Path(tooLong), f.Key()}; },
       "output create", kIo, kBadName, TOutput::Elsewhere},

      // The input's first end-of-file test, after the output is created.
      {"input is a FIFO", [](F& f) { return std::vector<std::string>{f.Fifo(), f.Out(), f.Key()}; },
       "input end", kIo, kNoPosition, TOutput::Emptied},
      {"input is a terminal", [](F& f) { return std::vector<std::string>{f.Terminal(), f.Out(), f.Key()}; },
       "input end", kIo, kNoPosition, TOutput::Emptied},

      // The first write.
      {"/dev/full as output", [](F& f) { return std::vector<std::string>{f.In(), "/dev/full", f.Key()}; },
       "output write", kIo, "Disk Full", TOutput::Elsewhere},

      // Several wrong at once: the first in the order key, input, output.
      {"key, input and output all missing", [](F& f) {
         // All three arguments would fail on their own; the address shows that the key's open was
         // the one reported.
         return std::vector<std::string>{f.Path("none"), f.Path("none/output"), f.Path("nokey")};
       }, "key open", kIo, kNotFound, TOutput::Elsewhere},
      {"key a directory, input missing", [](F& f) { return std::vector<std::string>{f.Path("none"), f.Out(), f.dir}; },
       "key open", kIo, kDenied, TOutput::NotCreated},
      {"key a FIFO, input missing", [](F& f) { return std::vector<std::string>{f.Path("none"), f.Out(), f.Fifo()}; },
       "key end", kIo, kNoPosition, TOutput::NotCreated},
      {"key empty, input a directory", [](F& f) {
         WriteFile(f.Path("empty"), "");
         return std::vector<std::string>{f.dir, f.Out(), f.Path("empty")};
       }, "empty key", "Exception", "Key file is empty", TOutput::NotCreated},
      {"key too long, input missing", [](F& f) {
         WriteFile(f.Path("long"), RandomBytes(1000001, 4));
         return std::vector<std::string>{f.Path("none"), f.Out(), f.Path("long")};
       }, "long key", "Exception", "Key file is longer than 1000000 bytes", TOutput::NotCreated},
      {"key missing, input also the output", [](F& f) { return std::vector<std::string>{f.In(), f.In(), f.Path("none")}; },
       "key open", kIo, kNotFound, TOutput::Elsewhere},
      {"input missing, output in a missing directory", [](F& f) {
         return std::vector<std::string>{f.Path("none"), f.Path("none/output"), f.Key()};
       }, "input open", kIo, kNotFound, TOutput::Elsewhere},
      {"input a socket, output a directory", [](F& f) { return std::vector<std::string>{f.Socket(), f.dir, f.Key()}; },
       "input open", kIo, kBadHandle, TOutput::Elsewhere},
      // The output is created before the input's first end-of-file test.
      {"input a FIFO, output in a missing directory", [](F& f) {
         // The FIFO itself opens, and would fail only at the end-of-file test. The missing
         // directory is met before that, so the output's creation is what gets reported.
         return std::vector<std::string>{f.Fifo(), f.Path("none/output"), f.Key()};
       }, "output create", kIo, kNotFound, TOutput::Elsewhere},
  };
}

// Runs each row in a fresh directory, once without an output file and, where the row uses out_,
// once more with one already there. The second pass shows whether a failure cuts or keeps older
// contents.
TEST_F(WrongFiles, EachIsReportedWithItsMessageAtItsOperationAndLeavesTheOutputAsItWas) {
  // Outside both loops, so that addresses are compared across all rows and not just within one.
  TSites sites;
  for (const TWrongCase& c : WrongCases()) {
    SCOPED_TRACE(c.name);
    // With no output before, and with an earlier output there.
    for (bool earlier : {false, true}) {
      // Such a row never names out_ as its output, so an earlier file there would tell nothing
      // about the tool.
      if (earlier && c.output == TOutput::Elsewhere) continue;
      SCOPED_TRACE(earlier ? "an earlier output" : "no output before");
      // Comes before setup, which builds its arguments from the paths set here.
      Fresh();
      std::vector<std::string> args = c.setup(*this);
      if (earlier) WriteFile(out_, "earlier output");
      args.push_back("/e");
      const std::string address = ExpectFailure(Run(args), c.className, c.message);
      if (g_stableAddresses) sites.Record(c.site, address);

      // Checked even when the row passed other names. For the same-file rows this is what shows
      // that the input was not cut by opening it as the output.
      EXPECT_EQ(ReadFile(key_), key);
      // Compared with == inside EXPECT_TRUE so that a failure does not print 3000 random bytes.
      EXPECT_TRUE(ReadFile(in_) == input) << "the input was changed";
      switch (c.output) {
        case TOutput::NotCreated:
          if (earlier) {
            EXPECT_EQ(ReadFile(out_), "earlier output");
          } else {
            EXPECT_FALSE(FileExists(out_));
          }
          break;
        case TOutput::Emptied:
          // Asked apart from the contents, so an empty file is not confused with a missing one.
          EXPECT_TRUE(FileExists(out_));
          EXPECT_EQ(ReadFile(out_), "");
          break;
        case TOutput::Elsewhere:
          EXPECT_FALSE(FileExists(out_));
          // For the rows with "none/output": the missing directory must not be made on the way.
          EXPECT_FALSE(FileExists(Path("none")));
          break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Failed system calls, injected with strace on one file at a time.

enum class TLeft { Complete, Prefix, NotCreated };

// One run under strace: which calls are made to fail, what the tool must answer, and what must be
// in the output afterwards.
struct TInjection {
  const char* name;
  char file;                // whose calls are counted: k, i, o, or b for input and output
  // In strace's form call:what:when. when=2 picks the second matching call, and when=1+2 the first
  // and then every second one after it: 1, 3, 5.
  std::vector<std::string> injections;  // strace -e inject= arguments
  const char* message;      // nullptr: the coding completes
  const char* site;
  TLeft left;
  // Has a default so that rows which expect the whole output, or none, can leave it out.
  std::size_t prefix = 0;   // bytes of coded output left, for TLeft::Prefix
};

class FailedCalls : public CoderFailure {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
    WriteFile(key_, key);
    WriteFile(in_, input3Runs);
  }
  // Three runs: 131072, 131072 and 37856 bytes.
  const std::string input3Runs = RandomBytes(300000, 5);
};

TEST_F(FailedCalls, RepeatedOrReportedWithTheOutputHoldingExactlyTheBytesWrittenBefore) {
  const std::vector<TInjection> cases = {
      // Repeated: the run completes.
      {"EINTR on the key's read", 'k', {"read:error=EINTR:when=1"}, nullptr, "", TLeft::Complete},
      {"EAGAIN on the key's read", 'k', {"read:error=EAGAIN:when=1"}, nullptr, "", TLeft::Complete},
      {"EINTR on the input's second read", 'i', {"read:error=EINTR:when=2"}, nullptr, "", TLeft::Complete},
      {"EAGAIN on the input's third read", 'i', {"read:error=EAGAIN:when=3"}, nullptr, "", TLeft::Complete},
      {"EINTR on every second write", 'o', {"write:error=EINTR:when=1+2"}, nullptr, "", TLeft::Complete},
      {"EAGAIN on the second write", 'o', {"write:error=EAGAIN:when=2"}, nullptr, "", TLeft::Complete},
      {"EINTR on the key's open", 'k', {"openat:error=EINTR:when=1"}, nullptr, "", TLeft::Complete},
      {"EINTR on the input's open", 'i', {"openat:error=EINTR:when=1"}, nullptr, "", TLeft::Complete},
      {"EINTR on the output's open", 'o', {"openat:error=EINTR:when=1"}, nullptr, "", TLeft::Complete},
      // Not repeated, and taken as done.
      {"EINTR on the key's close", 'k', {"close:error=EINTR:when=1"}, nullptr, "", TLeft::Complete},
      {"EINTR on the input's close", 'i', {"close:error=EINTR:when=1"}, nullptr, "", TLeft::Complete},
      {"EINTR on the output's close", 'o', {"close:error=EINTR:when=1"}, nullptr, "", TLeft::Complete},

      // Reads that bring nothing.
      {"EIO on the key's read", 'k', {"read:error=EIO:when=1"}, "Read past end of file", "key read", TLeft::NotCreated},
      {"EIO on the input's first read", 'i', {"read:error=EIO:when=1"}, "Read past end of file", "input read", TLeft::Prefix, 0},
      {"EIO on the input's third read", 'i', {"read:error=EIO:when=3"}, "Read past end of file", "input read", TLeft::Prefix, 2 * kRun},
      {"no byte where the size promised one", 'i', {"read:retval=0:when=2"}, "Read past end of file", "input read", TLeft::Prefix, kRun},
      // Writes that fail.
      {"EIO on the first write", 'o', {"write:error=EIO:when=1"}, "Disk Full", "output write", TLeft::Prefix, 0},
      {"EIO on the third write", 'o', {"write:error=EIO:when=3"}, "Disk Full", "output write", TLeft::Prefix, 2 * kRun},
      {"ENOSPC on the second write", 'o', {"write:error=ENOSPC:when=2"}, "Disk Full", "output write", TLeft::Prefix, kRun},
      // The bytes already coded are written before the next read is made.
      {"EIO on the first write and on the second read", 'b', {"write:error=EIO:when=1", "read:error=EIO:when=2"},
       "Disk Full", "output write", TLeft::Prefix, 0},
      // Closes that fail.
      {"EIO on the key's close", 'k', {"close:error=EIO:when=1"}, "Disk Full", "key close", TLeft::NotCreated},
      {"EIO on the output's close", 'o', {"close:error=EIO:when=1"}, "Disk Full", "output close", TLeft::Complete},
      {"EIO on the input's close", 'i', {"close:error=EIO:when=1"}, "Disk Full", "input close", TLeft::Complete},
  };
  TSites sites;
  for (const TInjection& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(out_.c_str());
    const std::string log = dir_ / "trace";
    std::vector<std::string> wrapper = {"strace", "-f", "-o", log};
    if (c.file == 'k') wrapper.insert(wrapper.end(), {"-P", key_});
    if (c.file == 'i' || c.file == 'b') wrapper.insert(wrapper.end(), {"-P", in_});
    if (c.file == 'o' || c.file == 'b') wrapper.insert(wrapper.end(), {"-P", out_});
    std::string traced;
    for (const std::string& injection : c.injections) {
      if (!traced.empty()) traced += ',';
      traced.append(injection, 0, injection.find(':'));
      wrapper.insert(wrapper.end(), {"-e", std::string("inject=").append(injection)});
    }
    wrapper.insert(wrapper.end(), {"-e", std::string("trace=").append(traced)});
    wrapper.push_back("--");
    const TRunResult result = Run({in_, out_, key_, "/e"}, {}, wrapper);
    const std::string trace = ReadFile(log);
    ASSERT_NE(trace.find("(INJECTED)"), std::string::npos) << "nothing was injected:\n" << trace;
    if (c.message) {
      const std::string address = ExpectFailure(result, "EInOutError", c.message);
      if (g_stableAddresses) sites.Record(c.site, address);
    } else {
      EXPECT_TRUE(IsCompleted(result));
    }
    const std::string coded = ReferenceCode(true, input3Runs, key);
    switch (c.left) {
      case TLeft::Complete:
        EXPECT_TRUE(ReadFile(out_) == coded) << "the output is not the whole coded input";
        break;
      case TLeft::Prefix:
        ASSERT_TRUE(FileExists(out_));
        EXPECT_EQ(ReadFile(out_).size(), c.prefix);
        EXPECT_TRUE(ReadFile(out_) == coded.substr(0, c.prefix)) << "not the coded bytes before the failure";
        break;
      case TLeft::NotCreated:
        EXPECT_FALSE(FileExists(out_));
        break;
    }
    // A close is made once, whatever it answers.
    if (c.injections[0].rfind("close:", 0) == 0) {
      std::size_t closes = 0;
      for (std::size_t at = trace.find(" close("); at != std::string::npos; at = trace.find(" close(", at + 1)) ++closes;
      EXPECT_EQ(closes, 1u) << trace;
    }
  }
}

// ---------------------------------------------------------------------------
// File systems that are full or read-only, and the file-size limit.

TEST_F(CoderFailure, AFullFileSystemKeepsTheBytesItAccepted) {
  TTmpfsMount small(dir_ / "small", "size=64k");
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << small.Error();
  const std::string big = RandomBytes(300000, 6);
  WriteFile(key_, key);
  WriteFile(in_, big);
  const std::string output = small / "output";
  ExpectFailure(Run({in_, output, key_, "/e"}), "EInOutError", "Disk Full");
  const std::string left = ReadFile(output);
  EXPECT_GT(left.size(), 0u);
  EXPECT_LT(left.size(), big.size());
  EXPECT_TRUE(left == ReferenceCode(true, big, key).substr(0, left.size()))
      << "the " << left.size() << " bytes left are not the coded start";
}

TEST_F(CoderFailure, OnAReadOnlyFileSystemKeyAndInputAreReadAndTheOutputIsRefused) {
  TTmpfsMount readOnly(dir_ / "ro", "size=1m");
  if (!readOnly.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << readOnly.Error();
  const std::string roKey = readOnly / "key";
  const std::string roInput = readOnly / "input";
  const std::string roOutput = readOnly / "output";
  WriteFile(roKey, key);
  WriteFile(roInput, input);
  WriteFile(roOutput, "earlier output");
  ASSERT_TRUE(readOnly.RemountReadOnly()) << std::strerror(errno);

  EXPECT_TRUE(IsCompleted(Run({roInput, out_, roKey, "/e"})));
  EXPECT_TRUE(ReadFile(out_) == ReferenceCode(true, input, key));

  for (const std::string& output : {roOutput, readOnly / "new"}) {
    SCOPED_TRACE(output);
    ExpectFailure(Run({roInput, output, roKey, "/e"}), "EInOutError", "Access denied");
  }
  EXPECT_EQ(ReadFile(roOutput), "earlier output");
  EXPECT_FALSE(FileExists(readOnly / "new"));

  if (!StraceWorks()) return;
  // Refused with write access, then once more read-only, and no further.
  const std::string log = dir_ / "trace";
  ExpectFailure(Run({roInput, roOutput, roKey, "/e"}, {}, {"strace", "-f", "-o", log, "-P", roOutput, "-e", "trace=openat,open", "--"}),
                "EInOutError", "Access denied");
  const std::string trace = ReadFile(log);
  const std::size_t first = trace.find("O_RDWR|O_CREAT|O_TRUNC|O_LARGEFILE, 0666) = -1 EROFS");
  const std::size_t second = trace.find("O_RDONLY|O_CREAT|O_TRUNC|O_LARGEFILE, 0666) = -1 EROFS");
  EXPECT_NE(first, std::string::npos) << trace;
  EXPECT_NE(second, std::string::npos) << trace;
  EXPECT_LT(first, second);
  std::size_t opens = 0;
  for (std::size_t at = trace.find("open"); at != std::string::npos; at = trace.find("open", at + 1)) ++opens;
  EXPECT_EQ(opens, 2u) << trace;
}

TEST_F(CoderFailure, TheFileSizeLimitStopsTheOutputAtExactlyTheLimit) {
  // A limit inside a run cuts its write short, and only the write of the
  // rest meets the limit; in the last run no later write would.
  const struct {
    const char* name;
    std::size_t inputLength;
    rlim_t limit;
  } rows[] = {
      {"inside the only run", 100000, 50000},
      {"inside the second of three runs", 300000, 200000},
      {"inside the last of three runs", 300000, 280000},
      {"where the last of three runs begins", 300000, 2 * kRun},
  };
  WriteFile(key_, key);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string big = RandomBytes(row.inputLength, 7);
    WriteFile(in_, big);
    const std::string prefix = ReferenceCode(true, big, key).substr(0, row.limit);
    auto limited = [&row](void (*disposition)(int)) {
      return [&row, disposition] {
        const rlimit limit{row.limit, row.limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, disposition);
      };
    };
    {
      SCOPED_TRACE("SIGXFSZ ignored: the write fails with EFBIG");
      unlink(out_.c_str());
      ExpectFailure(Run({in_, out_, key_, "/e"}, limited(SIG_IGN)), "EInOutError", "Unknown Run-Time error : 027");
      EXPECT_TRUE(ReadFile(out_) == prefix) << ReadFile(out_).size() << " bytes";
    }
    {
      SCOPED_TRACE("SIGXFSZ at its default: the signal ends the tool");
      unlink(out_.c_str());
      const TRunResult result = Run({in_, out_, key_, "/e"}, limited(SIG_DFL));
      EXPECT_EQ(result.termSignal, SIGXFSZ);
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(ReadFile(out_) == prefix) << ReadFile(out_).size() << " bytes";
    }
  }
}

// ---------------------------------------------------------------------------
// Permissions, for a user who is not root.

TEST_F(CoderFailure, AnUnprivilegedUserReadsWhatMayOnlyBeReadAndIsRefusedTheRest) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  constexpr uid_t kNobody = 65534;
  auto asNobody = [] {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
  };
  // The build may lie where nobody may not go (a checkout in a home
  // directory of mode 0700), so nobody runs a copy of the tool, kept with
  // the files in the test's directory.
  program_ = dir_ / "kzq_enc_dec";
  std::error_code copyError;
  ASSERT_TRUE(std::filesystem::copy_file(BinaryPath(), program_, copyError)) << copyError.message();
  ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
  WriteFile(key_, key);
  WriteFile(in_, input);
  ASSERT_EQ(chmod(key_.c_str(), 0444), 0);
  ASSERT_EQ(chmod(in_.c_str(), 0444), 0);
  const pid_t probe = fork();
  if (probe == 0) {
    asNobody();
    _exit(access(program_.c_str(), X_OK) == 0 && access(in_.c_str(), R_OK) == 0 ? 0 : 1);
  }
  int probed = 0;
  ASSERT_EQ(waitpid(probe, &probed, 0), probe);
  ASSERT_TRUE(WIFEXITED(probed));
  if (WEXITSTATUS(probed) == 125) GTEST_SKIP() << "cannot become nobody here";
  if (WEXITSTATUS(probed) != 0) GTEST_SKIP() << "nobody may not enter " << dir_.Path() << " (TMPDIR)";
  const TRunResult allowed = Run({in_, out_, key_, "/e"}, asNobody);
  ASSERT_NE(allowed.exitCode, 127) << "nobody cannot start " << program_;
  EXPECT_TRUE(IsCompleted(allowed));
  EXPECT_TRUE(ReadFile(out_) == ReferenceCode(true, input, key));
  struct stat status;
  ASSERT_EQ(stat(out_.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kNobody);

  const std::string locked = dir_ / "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  WriteFile(dir_ / "unreadable", "secret");
  ASSERT_EQ(chmod((dir_ / "unreadable").c_str(), 0200), 0);
  WriteFile(dir_ / "theirs", "earlier output");
  ASSERT_EQ(chmod((dir_ / "theirs").c_str(), 0644), 0);
  struct TCase {
    const char* name;
    std::vector<std::string> args;
  };
  const TCase cases[] = {
      {"unreadable key", {in_, dir_ / "out2", dir_ / "unreadable", "/e"}},
      {"unreadable input", {dir_ / "unreadable", dir_ / "out2", key_, "/e"}},
      {"output another user's file", {in_, dir_ / "theirs", key_, "/e"}},
      {"output in another user's directory", {in_, locked + "/output", key_, "/e"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(Run(c.args, asNobody), "EInOutError", "Access denied");
  }
  EXPECT_FALSE(FileExists(dir_ / "out2"));
  EXPECT_FALSE(FileExists(locked + "/output"));
  EXPECT_EQ(ReadFile(dir_ / "theirs"), "earlier output");
}

// Files marked immutable or append-only: read like any other, but never
// opened for writing (EPERM, which stands for "Out of memory").
TEST_F(CoderFailure, ImmutableFilesAreReadButNotWritten) {
  WriteFile(key_, key);
  WriteFile(in_, input);
  WriteFile(out_, "earlier output");
  WriteFile(dir_ / "appended", "earlier output");
  struct TMark {
    std::string path;
    int flag;
  };
  const TMark marks[] = {{key_, FS_IMMUTABLE_FL}, {in_, FS_IMMUTABLE_FL}, {out_, FS_IMMUTABLE_FL},
                         {dir_ / "appended", FS_APPEND_FL}};
  // Only the one flag changes: file systems keep others of their own.
  auto mark = [](const std::string& path, int flag, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return done;
  };
  struct TUnmark {
    std::function<void()> undo;
    ~TUnmark() { undo(); }
  } unmark{[&] {
    for (const TMark& m : marks) mark(m.path, m.flag, false);
  }};
  for (const TMark& m : marks) {
    if (!mark(m.path, m.flag, true)) GTEST_SKIP() << "no immutable files on this file system: " << std::strerror(errno);
  }
  EXPECT_TRUE(IsCompleted(Run({in_, dir_ / "coded", key_, "/e"})));
  EXPECT_TRUE(ReadFile(dir_ / "coded") == ReferenceCode(true, input, key));
  for (const std::string& output : {out_, dir_ / "appended"}) {
    SCOPED_TRACE(output);
    ExpectFailure(Run({in_, output, key_, "/e"}), "EOutOfMemory", "Out of memory");
    EXPECT_EQ(ReadFile(output), "earlier output");
  }
}

}  // namespace
