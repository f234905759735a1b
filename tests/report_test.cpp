// The failure report: its text with the closing period and the cut, and
// the exception handler that writes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "framework/custapp.h"
#include "framework/report.h"
#include "runtime/exceptions.h"
#include "runtime/ioerror.h"
#include "runtime/raise.h"
#include "runtime/system.h"
#include "runtime/textfile.h"
#include "support/oracle.h"

using custapp::ReportText;
using testsupport::RefusalMessage;

TEST(ReportText, TwoLinesWithAClosingPeriod) {
  const struct {
    const char* name;
    std::string message;
    std::uint64_t address;
    std::string expected;
  } cases[] = {
      {"refused option", RefusalMessage(1, "x"), 0,
       "Exception at 0000000000000000: Exception:\n" + RefusalMessage(1, "x") + "."},
      {"ends in a period", "Stopped.", 0x401a2b, "Exception at 0000000000401A2B: Exception:\nStopped."},
      {"ends in two periods", "Wait..", 1, "Exception at 0000000000000001: Exception:\nWait.."},
      {"empty message", "", 0xFFFFFFFFFFFFFFFFull, "Exception at FFFFFFFFFFFFFFFF: Exception:\n."},
      {"percent signs and a line feed", "100% %s %d %p\nsecond line", 0xABCDEF0123456789ull,
       "Exception at ABCDEF0123456789: Exception:\n100% %s %d %p\nsecond line."},
      {"period inside only", "a.b", 0x10, "Exception at 0000000000000010: Exception:\na.b."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const rtl::Exception exception(c.message);
    EXPECT_EQ(ReportText(&exception, c.address), c.expected);
  }
}

TEST(ReportText, NamesTheClassOfTheObject) {
  const rtl::EInOutError inOut("File not found", 2);
  EXPECT_EQ(ReportText(&inOut, 0x404A00), "Exception at 0000000000404A00: EInOutError:\nFile not found.");
  const rtl::EAccessViolation violation("Access violation");
  EXPECT_EQ(ReportText(&violation, 0x1234), "Exception at 0000000000001234: EAccessViolation:\nAccess violation.");
  // An object that is no Exception has no message: one line and the period.
  const rtl::TObject plain;
  EXPECT_EQ(ReportText(&plain, 0x42), "Exception at 0000000000000042: TObject.");
}

TEST(ReportText, IsCutToTheRoomAfterThePeriodIsAdded) {
  // The first line with its line feed takes 42 bytes.
  const std::string head = "Exception at 0000000000000000: Exception:\n";
  const struct {
    std::size_t messageLength;
    std::string ending;
  } cases[] = {
      {212, "m."},   // 254 bytes, then the period
      {213, "mm"},   // 255 bytes: no room for the period
      {214, "mm"},
      {1000, "mm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.messageLength);
    const rtl::Exception exception(std::string(c.messageLength, 'm'));
    const std::string text = ReportText(&exception, 0);
    ASSERT_EQ(text.size(), 255u);
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(253), c.ending);
  }

  // A message ending in a period at exactly 255 bytes keeps it and gets no second one.
  const rtl::Exception full(std::string(212, 'm') + ".");
  EXPECT_EQ(ReportText(&full, 0), head + std::string(212, 'm') + ".");

  // The cut counts bytes, so it may split a character.
  const rtl::Exception accented(std::string(212, 'm') + "\xC3\xA9");
  EXPECT_EQ(ReportText(&accented, 0), head + std::string(212, 'm') + "\xC3");

  const rtl::Exception small("abc");
  EXPECT_EQ(ReportText(&small, 0, 10), "Exception ");
}

// The run loop and the exception handler, with standard output on a pipe.
namespace {

class TPipedStdOut {
 public:
  TPipedStdOut() {
    if (pipe2(fds_, O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    rtl::StdOut().Assign(fds_[1]);
  }
  ~TPipedStdOut() {
    rtl::StdOut().Assign(-1);
    close(fds_[0]);
    close(fds_[1]);
    rtl::InOutRes = 0;
    rtl::ExitCode = 0;
  }
  // Everything written so far, after the final flush.
  std::string Flushed() {
    rtl::StdOut().Flush();
    std::string bytes;
    char chunk[1024];
    for (ssize_t got; (got = read(fds_[0], chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(got));
    return bytes;
  }

 private:
  int fds_[2];
};

// Raises what `make` gives at a fixed address on each of its first `raises` passes.
class TRaisingApplication : public custapp::TCustomApplication {
 public:
  TRaisingApplication(std::function<std::shared_ptr<rtl::TObject>()> make, int raises, bool stop)
      : TCustomApplication(nullptr), make_(std::move(make)), raises_(raises) {
    SetStopOnException(stop);
    SetExceptionExitCode(1);
  }
  void DoRun() override {
    ++passes;
    if (passes <= raises_) rtl::RaiseAt(make_(), 0x5A5A);
    Terminate();
  }
  int passes = 0;

 private:
  std::function<std::shared_ptr<rtl::TObject>()> make_;
  int raises_;
};

}  // namespace

TEST(ExceptionHandler, ReportsTheRaisedExceptionAndStops) {
  TPipedStdOut out;
  TRaisingApplication application([] { return std::make_shared<rtl::EInOutError>("Disk Full", 101); }, 1, true);
  application.Run();
  EXPECT_EQ(application.passes, 1);
  EXPECT_EQ(out.Flushed(), "Exception at 0000000000005A5A: EInOutError:\nDisk Full.\n");
  EXPECT_EQ(rtl::ExitCode, 1);
  // Outside the handler no exception is being handled.
  EXPECT_EQ(rtl::ExceptObject(), nullptr);
  EXPECT_EQ(rtl::ExceptAddr(), 0u);
}

TEST(ExceptionHandler, ObjectThatIsNoExceptionGetsOneLine) {
  TPipedStdOut out;
  TRaisingApplication application([] { return std::make_shared<rtl::TObject>(); }, 1, true);
  application.Run();
  EXPECT_EQ(out.Flushed(), "Exception at 0000000000005A5A: TObject.\n");
}

TEST(ExceptionHandler, WithoutStopOnExceptionTheRunStepRunsAgain) {
  TPipedStdOut out;
  TRaisingApplication application([] { return std::make_shared<rtl::Exception>("again"); }, 2, false);
  application.Run();
  EXPECT_EQ(application.passes, 3);
  const std::string report = "Exception at 0000000000005A5A: Exception:\nagain.\n";
  EXPECT_EQ(out.Flushed(), report + report);
  EXPECT_EQ(rtl::ExitCode, 0);
}
