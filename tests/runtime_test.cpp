// The run-time beneath the tool: errno translation, the exceptions each
// number raises, the input/output check and the buffered standard text file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/exceptions.h"
#include "runtime/ioerror.h"
#include "runtime/raise.h"
#include "runtime/textfile.h"

namespace {

// The pending number is global state shared by the whole process. Clearing it on both sides of a
// test keeps one test's failure from raising in, or blocking the writes of, another.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::InOutRes = 0; }
  void TearDown() override { rtl::InOutRes = 0; }
};

}  // namespace

using ErrnoTranslation = RuntimeTest;

// The translation has two results that must agree, the returned number and the pending one.
// Numbers are 16 bits wide: 0x10000 + 7 has no row and passes through as its low half, 7.
TEST_F(ErrnoTranslation, GivesTheInputOutputNumberAndLeavesItPending) {
  const struct {
    int error;
    std::uint16_t number;
  } cases[] = {
      {ENOENT, 2},   {EINTR, 101},  {EIO, 101},    {EBADF, 6},    {EAGAIN, 101},
      {ENOMEM, 217}, {EACCES, 5},   {EFAULT, 217}, {EBUSY, 5},    {EEXIST, 5},
      {ENOTDIR, 5},  {EISDIR, 5},   {EINVAL, 218}, {ENFILE, 4},   {EMFILE, 4},
      {ENOSPC, 101}, {EROFS, 5},    {EPIPE, 101},  {ENAMETOOLONG, 3}, {ENOTEMPTY, 5},
      // No row: the number passes unchanged.
      {EPERM, 1},    {ESRCH, 3},    {ENXIO, 6},    {ENOTBLK, 15}, {ETXTBSY, 26},
      {EFBIG, 27},   {ESPIPE, 29},  {ELOOP, 40},   {EDQUOT, 122}, {1000, 1000},
      {0x10000 + 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Without this reset, a number left by the previous row could satisfy the second expectation,
    // for example where two neighbouring rows both give 101.
    rtl::InOutRes = 0;
    EXPECT_EQ(rtl::TranslateErrno(c.error), c.number);
    EXPECT_EQ(rtl::InOutRes, c.number);
  }
}

// Numbers with no text of their own still give an EInOutError, with the number padded to three
// digits: 7 reads "007", while 1000 keeps its four.
TEST(ExceptionForNumber, ClassMessageAndErrorCode) {
  // Negative, so it cannot equal an error code in the table.
  const int kNone = -1;
  const struct {
    int number;
    const char* className;
    const char* message;
    int errorCode;  // kNone: not an EInOutError
  } cases[] = {
      {1, "EOutOfMemory", "Out of memory", kNone},
      {203, "EOutOfMemory", "Out of memory", kNone},
      {204, "EInvalidPointer", "Invalid pointer operation", kNone},
      {200, "EDivByZero", "Division by zero", kNone},
      {205, "EOverflow", "Floating point overflow", kNone},
      {206, "EUnderflow", "Floating point underflow", kNone},
      {207, "EInvalidOp", "Invalid floating point operation", kNone},
      {216, "EAccessViolation", "Access violation", kNone},
      {217, "EControlC", "Control-C hit", kNone},
      {218, "EPrivilege", "Privileged instruction", kNone},
      {2, "EInOutError", "File not found", 2},
      {3, "EInOutError", "Invalid filename", 3},
      {4, "EInOutError", "Too many open files", 4},
      {5, "EInOutError", "Access denied", 5},
      {6, "EInOutError", "Invalid file handle", 6},
      {15, "EInOutError", "Invalid drive specified", 15},
      {100, "EInOutError", "Read past end of file", 100},
      {101, "EInOutError", "Disk Full", 101},
      {102, "EInOutError", "File not assigned", 102},
      {103, "EInOutError", "File not open", 103},
      {104, "EInOutError", "File not open for input", 104},
      {105, "EInOutError", "File not open for output", 105},
      {106, "EInOutError", "Invalid input", 106},
      {7, "EInOutError", "Unknown Run-Time error : 007", 7},
      {26, "EInOutError", "Unknown Run-Time error : 026", 26},
      {29, "EInOutError", "Unknown Run-Time error : 029", 29},
      {122, "EInOutError", "Unknown Run-Time error : 122", 122},
      {1000, "EInOutError", "Unknown Run-Time error : 1000", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // This owner keeps the object alive for the raw pointers that the casts below take from it.
    const std::shared_ptr<rtl::TObject> object = rtl::ExceptionForNumber(c.number);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->ClassName(), c.className);
    const auto* exception = dynamic_cast<const rtl::Exception*>(object.get());
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->Message(), c.message);
    const auto* inOut = dynamic_cast<const rtl::EInOutError*>(object.get());
    // A null cast result proves that the class does not derive from EInOutError, which the class
    // name alone would not show.
    if (c.errorCode == kNone) {
      EXPECT_EQ(inOut, nullptr);
    } else {
      ASSERT_NE(inOut, nullptr);
      EXPECT_EQ(inOut->ErrorCode(), c.errorCode);
    }
  }
}

TEST(ExceptionForNumber, OutOfMemoryAndInvalidPointerArePreallocated) {
  // The raw pointer outlives the temporary shared pointer it came from. That works only because
  // the run-time keeps its own hold on this object; for other numbers it would dangle.
  const rtl::TObject* outOfMemory = rtl::ExceptionForNumber(1).get();
  EXPECT_EQ(rtl::ExceptionForNumber(1).get(), outOfMemory);
  EXPECT_EQ(rtl::ExceptionForNumber(203).get(), outOfMemory);
  EXPECT_EQ(rtl::PreallocatedOutOfMemory().get(), outOfMemory);
  const rtl::TObject* invalidPointer = rtl::ExceptionForNumber(204).get();
  EXPECT_EQ(rtl::ExceptionForNumber(204).get(), invalidPointer);
  EXPECT_NE(invalidPointer, outOfMemory);
  // Every other number gets a new object.
  EXPECT_NE(rtl::ExceptionForNumber(2).get(), rtl::ExceptionForNumber(2).get());
}

TEST(ExceptionForNumber, ClassesStandInTheirTree) {
  using namespace rtl;
  // The second argument is a typed null pointer that merely carries the class to test for; its
  // value is never used. The temporary exception lives until the comparison is done.
  const auto is = [](int number, auto* base) {
    return dynamic_cast<decltype(base)>(ExceptionForNumber(number).get()) != nullptr;
  };
  EXPECT_TRUE(is(1, static_cast<EHeapMemoryError*>(nullptr)));
  EXPECT_TRUE(is(204, static_cast<EHeapMemoryError*>(nullptr)));
  EXPECT_TRUE(is(200, static_cast<EInterror*>(nullptr)));
  for (int number : {205, 206, 207}) EXPECT_TRUE(is(number, static_cast<EMathError*>(nullptr))) << number;
  // 200 and 205 appear in two checks each, as their classes have both an intermediate base and
  // EExternal above them. 216 is external but not mathematical, and 2 is neither.
  for (int number : {200, 205, 216, 217, 218}) EXPECT_TRUE(is(number, static_cast<EExternal*>(nullptr))) << number;
  EXPECT_FALSE(is(216, static_cast<EMathError*>(nullptr)));
  EXPECT_FALSE(is(2, static_cast<EExternal*>(nullptr)));
}

// Two call sites of the check, kept apart so that each has its own return address.
namespace {

__attribute__((noinline)) void FailingOperationA(std::uint16_t number) {
  rtl::InOutRes = number;
  rtl::InOutCheck();
  asm volatile("" ::: "memory");  // no tail call: the check must return here
}

__attribute__((noinline)) void FailingOperationB(std::uint16_t number) {
  rtl::InOutRes = number;
  rtl::InOutCheck();
  asm volatile("" ::: "memory");
}

// Returns a copy, whose shared object stays valid after the handler ends. If nothing was raised,
// the failure is recorded and an empty result comes back, so callers must test the object before
// using it.
rtl::TRaisedException Raised(void (*operation)(std::uint16_t), std::uint16_t number) {
  try {
    operation(number);
  } catch (const rtl::TRaisedException& raised) {
    return raised;
  }
  ADD_FAILURE() << "the check did not raise for " << number;
  return {};
}

}  // namespace

using InOutCheck = RuntimeTest;

TEST_F(InOutCheck, ReturnsWhenNothingIsPending) {
  EXPECT_NO_THROW(FailingOperationA(0));
  EXPECT_EQ(rtl::InOutRes, 0);
}

TEST_F(InOutCheck, RaisesThePendingNumberAndClearsIt) {
  const rtl::TRaisedException raised = Raised(FailingOperationA, 2);
  EXPECT_EQ(rtl::InOutRes, 0);
  ASSERT_NE(raised.object, nullptr);
  EXPECT_STREQ(raised.object->ClassName(), "EInOutError");
  // The reference form of the cast throws on a wrong class instead of giving null, which still
  // fails the test.
  EXPECT_EQ(dynamic_cast<const rtl::EInOutError&>(*raised.object).ErrorCode(), 2);
  // 1 is the preallocated out-of-memory exception, not a file error.
  EXPECT_EQ(Raised(FailingOperationA, 1).object.get(), rtl::PreallocatedOutOfMemory().get());
  EXPECT_EQ(rtl::InOutRes, 0);
}

TEST_F(InOutCheck, EachCallSiteGivesItsOwnAddress) {
  const std::uint64_t a = Raised(FailingOperationA, 5).errorAddress;
  const std::uint64_t b = Raised(FailingOperationB, 5).errorAddress;
  EXPECT_NE(a, b);
  // A different number from the same call site must give the same address, so the address depends
  // on the place and not on the error.
  EXPECT_EQ(Raised(FailingOperationA, 101).errorAddress, a);
  // Just behind the call, inside the operation that made it.
  const auto startA = reinterpret_cast<std::uint64_t>(&FailingOperationA);
  const auto startB = reinterpret_cast<std::uint64_t>(&FailingOperationB);
  // Strictly greater, because the return address lies behind the call instruction. The 256-byte
  // limit is a loose bound on the size of these tiny functions.
  EXPECT_GT(a, startA);
  EXPECT_LT(a - startA, 256u);
  EXPECT_GT(b, startB);
  EXPECT_LT(b - startB, 256u);
}

// The standard text file, assigned to a pipe in packet mode so that every
// write(2) arrives as a packet of its own.
namespace {

class TextFileTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // Packet mode keeps writes apart; in an ordinary pipe two writes could be read back as one,
    // and the tests could not tell how the buffer was emptied.
    if (pipe2(fds_, O_DIRECT) != 0) throw std::runtime_error("pipe failed");
    // Only the reading end is made non-blocking, so draining an empty pipe returns at once instead
    // of hanging the test.
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    file_.Assign(fds_[1]);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
    RuntimeTest::TearDown();
  }
  // The writes that have arrived since the last call.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    // Must be larger than any single write, as the rest of a packet that does not fit is discarded
    // by the read.
    char packet[4096];
    // One read gives one entry. The loop ends when read returns -1 because no packet is waiting.
    for (ssize_t got; (got = read(fds_[0], packet, sizeof packet)) > 0;) writes.emplace_back(packet, got);
    return writes;
  }
  int WriteEnd() const { return fds_[1]; }

  rtl::TTextFile file_;

 private:
  int fds_[2] = {-1, -1};
};

using TWrites = std::vector<std::string>;

}  // namespace

TEST_F(TextFileTest, TextFillingTheRoomExactlyWaitsForTheNextByte) {
  EXPECT_FALSE(file_.IsTerminal());
  // The buffer holds 256 bytes. These 255 and the "b" fill it without a write; the "c" finds no
  // room, sends out the 256 and stays behind as the first byte of the next buffer.
  file_.WriteText(std::string(255, 'a'));
  EXPECT_EQ(Writes(), TWrites{});
  file_.WriteText("b");
  EXPECT_EQ(Writes(), TWrites{});
  file_.WriteText("c");
  EXPECT_EQ(Writes(), TWrites{std::string(255, 'a') + "b"});
  // Not a terminal: a line end, or one inside a text, starts no write.
  file_.WriteText("d\ne");
  file_.WriteLineEnd();
  EXPECT_EQ(Writes(), TWrites{});
  file_.Flush();
  EXPECT_EQ(Writes(), TWrites{"cd\ne\n"});
  // Flushing an empty buffer must not issue a write.
  file_.Flush();
  EXPECT_EQ(Writes(), TWrites{});
  EXPECT_EQ(rtl::InOutRes, 0);
}

TEST_F(TextFileTest, LongTextGoesOutInBufferfuls) {
  file_.WriteText(std::string(200, 'x'));
  file_.WriteText(std::string(400, 'y'));
  // The first 56 y's top up the 200 x's to 256. Of the 344 left, 256 fill a second buffer that
  // goes out when more must be placed, and 88 wait for the flush.
  EXPECT_EQ(Writes(), (TWrites{std::string(200, 'x') + std::string(56, 'y'), std::string(256, 'y')}));
  file_.Flush();
  EXPECT_EQ(Writes(), TWrites{std::string(88, 'y')});
  EXPECT_EQ(rtl::InOutRes, 0);
}

TEST_F(TextFileTest, FailedWriteDropsTheBufferAndLeaves101) {
  // The descriptor turns into /dev/full for a while, then back into the pipe.
  const int pipeEnd = dup(WriteEnd());
  // Every write to this device fails with ENOSPC, which the translation turns into 101.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(pipeEnd, 0);
  ASSERT_GE(full, 0);
  // The descriptor number stays the same, so the text file notices nothing. The copy in pipeEnd is
  // what makes the way back possible.
  ASSERT_EQ(dup2(full, WriteEnd()), WriteEnd());

  // Placing the first b forces out the 256 a's, and that write fails. The buffer is emptied all
  // the same, and the 44 b's go into it.
  file_.WriteText(std::string(256, 'a') + std::string(44, 'b'));
  EXPECT_EQ(rtl::InOutRes, 101);
  // While the number is pending nothing is taken.
  file_.WriteText("ignored");
  file_.WriteLineEnd();

  ASSERT_EQ(dup2(pipeEnd, WriteEnd()), WriteEnd());
  close(pipeEnd);
  close(full);
  // Has to come before the next text, which would otherwise be ignored like the two calls above.
  rtl::InOutRes = 0;
  file_.WriteText("c");
  file_.Flush();
  // The failed 256 bytes are gone; placing went on after the failure.
  EXPECT_EQ(Writes(), TWrites{std::string(44, 'b') + "c"});
  EXPECT_EQ(rtl::InOutRes, 0);
}

TEST_F(TextFileTest, DescriptorClosedAtAssignIsNeverWritten) {
  // A number that is free now and taken later by another file.
  const int later = dup(WriteEnd());
  ASSERT_GE(later, 0);
  close(later);
  rtl::TTextFile file;
  // The descriptor is closed at this moment, and the file keeps to that finding even after the
  // number becomes valid again.
  file.Assign(later);
  // From here a write to this number would succeed and reach the pipe, so the empty result below
  // shows that none was attempted.
  ASSERT_EQ(dup2(WriteEnd(), later), later);

  file.WriteText("report");
  file.WriteLineEnd();
  // The short text is only buffered so far; the error appears when the flush tries to send it.
  EXPECT_EQ(rtl::InOutRes, 0);
  file.Flush();
  EXPECT_EQ(rtl::InOutRes, 101);
  EXPECT_EQ(Writes(), TWrites{});
  close(later);
}
