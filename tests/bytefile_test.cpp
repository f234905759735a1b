// TByteFile in the test's own process: the buffered runs, the end-of-file
// rule, the pending-number rule and the numbers left in each state.
#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/bytefile.h"
#include "runtime/ioerror.h"
#include "support/tempdir.h"

using namespace testsupport;
using rtl::TByteFile;
using rtl::TFileMode;
using TState = rtl::TByteFile::TState;

namespace {

// The pending number, taken as the input/output check would take it.
std::uint16_t Take() {
  // Reading and clearing go together, so a check sees what was left since the previous Take, and
  // the next operation does not find an old number pending.
  std::uint16_t number = rtl::InOutRes;
  rtl::InOutRes = 0;
  return number;
}

// Counts the entries of /proc/self/fd without "." and "..". Tests compare a count from before an
// operation with one from after it to find a leaked descriptor.
int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

// F_GETFD changes nothing and fails on a number that names no open descriptor, so it serves as a
// probe.
bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Moving by 0 leaves the offset alone and returns it. This is the kernel's position, which counts
// bytes read ahead into a buffer as already taken.
off_t Position(int fd) { return lseek(fd, 0, SEEK_CUR); }

// GoogleTest builds a new fixture for each test, so dir_ is new as well. InOutRes belongs to the
// thread and outlives the fixture, so it is cleared on both sides to keep one test's number out of
// the next.
class ByteFile : public ::testing::Test {
 protected:
  void SetUp() override { rtl::InOutRes = 0; }
  void TearDown() override { rtl::InOutRes = 0; }

  // Opens `path` for reading; the open must succeed.
  void OpenToRead(TByteFile& file, const std::string& path, TFileMode mode = rtl::kDefaultFileMode) {
    file.NameByteFile(path);
    file.OpenForReading(mode);
    // A failing ASSERT_EQ returns from this helper only; the calling test is marked as failed but
    // carries on.
    ASSERT_EQ(Take(), 0);
  }

  // Reads the whole file through runs, checking the end-of-file test before each.
  std::string ReadAllRuns(TByteFile& file, std::vector<std::size_t>* runSizes = nullptr) {
    std::string bytes;
    for (;;) {
      const bool atEnd = file.IsAtEnd();
      // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
      // in a function returning a string.
      EXPECT_EQ(Take(), 0);
      if (atEnd) break;
      const auto run = file.ReadNextBytes();
      EXPECT_EQ(Take(), 0);
      // An empty run after a false end test also stops the loop, so a disagreement between the two
      // calls cannot make it spin.
      if (run.empty()) break;
      if (runSizes) runSizes->push_back(run.size());
      bytes.append(reinterpret_cast<const char*>(run.data()), run.size());
    }
    return bytes;
  }

  TTempDir dir_;
};

TEST_F(ByteFile, OpenForReadingTakesTheDefaultAccessAndLeavesTheDescriptorBlocking) {
  WriteFile(dir_ / "data", "abc");
  mkfifo((dir_ / "fifo").c_str(), 0600);
  struct TCase {
    TFileMode mode;
    int access;
    TState state;
  };
  const TCase cases[] = {
      {TFileMode::ReadOnly, O_RDONLY, TState::Input},
      {TFileMode::WriteOnly, O_WRONLY, TState::Output},
      {TFileMode::ReadWrite, O_RDWR, TState::InputOutput},
  };
  for (const TCase& c : cases) {
    // A FIFO with nobody at its other end must not hold the open either,
    // except write-only, which the kernel refuses without a reader.
    for (const char* name : {"data", "fifo"}) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(static_cast<int>(c.mode)));
      TByteFile file;
      file.NameByteFile(dir_ / name);
      file.OpenForReading(c.mode);
      const std::uint16_t number = Take();
      if (c.mode == TFileMode::WriteOnly && std::string(name) == "fifo") {
        EXPECT_EQ(number, 6);  // ENXIO
        EXPECT_EQ(file.State(), TState::Closed);
        // The refused open left nothing to close, and CloseByteFile on a closed file would leave
        // 103.
        continue;
      }
      ASSERT_EQ(number, 0);
      EXPECT_EQ(file.State(), c.state);
      EXPECT_EQ(file.RecordSize(), 1);
      // F_GETFL gives access mode and status flags in one word. The mask is needed because
      // O_RDONLY is 0 and has no bit of its own to test.
      const int flags = fcntl(file.Descriptor(), F_GETFL);
      EXPECT_EQ(flags & O_ACCMODE, c.access);
      EXPECT_EQ(flags & O_NONBLOCK, 0) << "a later read would spin on EAGAIN";
      file.CloseByteFile();
      EXPECT_EQ(Take(), 0);
    }
  }
}

TEST_F(ByteFile, FailedOpensLeaveTheirNumberAClosedFileAndNoDescriptor) {
  mkdir((dir_ / "directory").c_str(), 0700);
  WriteFile(dir_ / "plain", "x");
  struct TCase {
    std::string name;
    bool create;
    std::uint16_t number;
  };
  // The expected numbers are not plain errno values throughout: ENOENT stays 2, but on Linux
  // ENOTDIR is 20 and becomes 5, and ENAMETOOLONG is 36 and becomes 3. A name of 256 bytes is one
  // more than the usual limit for a path component.
  const TCase cases[] = {
      {dir_ / "missing", false, 2},
      {dir_ / "directory", false, 5},              // refused like a write open would be
      {dir_ / "directory", true, 5},
      {dir_ / "no/such/dir/out", true, 2},
      {dir_ / "plain/below", false, 5},             // ENOTDIR
      {dir_ / std::string(256, 'n'), false, 3},     // ENAMETOOLONG
      {dir_ / std::string(256, 'n'), true, 3},
      {"", false, 2},
      {"", true, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name + (c.create ? " (create)" : " (read)"));
    // The kernel lets a directory be opened read-only, so a refusal made after such an open has to
    // give the descriptor back. Comparing the counts shows a leak that State() and Descriptor()
    // would hide.
    const int before = OpenDescriptorCount();
    TByteFile file;
    file.NameByteFile(c.name);
    if (c.create) {
      file.CreateForWriting();
    } else {
      file.OpenForReading();
    }
    EXPECT_EQ(Take(), c.number);
    EXPECT_EQ(file.State(), TState::Closed);
    EXPECT_EQ(file.Descriptor(), -1);
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
}

TEST_F(ByteFile, NamesAreKeptWholeBeyond255Bytes) {
  // Two components of 200 bytes: a name cut at 255 would name something else.
  const std::string subdir = dir_ / std::string(200, 'd');
  ASSERT_EQ(mkdir(subdir.c_str(), 0700), 0);
  // Each added component stays below the usual 255-byte limit while the path as a whole passes 400
  // bytes, so the kernel accepts it and a failure points to the stored name.
  const std::string path = subdir + "/" + std::string(200, 'f');
  WriteFile(path, "whole name");
  TByteFile file;
  file.NameByteFile(path);
  EXPECT_EQ(file.Name(), path);
  file.OpenForReading();
  ASSERT_EQ(Take(), 0);
  EXPECT_EQ(ReadAllRuns(file), "whole name");
}

TEST_F(ByteFile, CreateForWritingMakesANewFileUnderTheUmaskOrTruncatesKeepingTheMode) {
  // A fixed mask makes the expected mode independent of the environment: 0666 without the bits of
  // 022 is 0644.
  const mode_t savedMask = umask(022);
  TByteFile created;
  created.NameByteFile(dir_ / "new");
  created.CreateForWriting();
  ASSERT_EQ(Take(), 0);
  EXPECT_EQ(created.State(), TState::InputOutput);
  EXPECT_EQ(fcntl(created.Descriptor(), F_GETFL) & O_ACCMODE, O_RDWR);

  WriteFile(dir_ / "old", "previous contents");
  // 0604 is a mode that a new file would not get here, since 0666 gives 0644 under this mask.
  // Finding it afterwards shows that the existing file was kept and not replaced.
  chmod((dir_ / "old").c_str(), 0604);
  TByteFile truncated;
  truncated.NameByteFile(dir_ / "old");
  truncated.CreateForWriting();
  ASSERT_EQ(Take(), 0);
  // The mask belongs to the whole process, so it is put back once both opens are done.
  umask(savedMask);

  struct stat status;
  ASSERT_EQ(stat((dir_ / "new").c_str(), &status), 0);
  // The mask 07777 removes the file type, which st_mode holds beside the permission bits.
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  ASSERT_EQ(stat((dir_ / "old").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  EXPECT_EQ(status.st_size, 0) << "cut to length 0 before anything is written";
  created.CloseByteFile();
  truncated.CloseByteFile();
  EXPECT_EQ(Take(), 0);
}

TEST_F(ByteFile, ReadNextByteReadsInOrderAndAReadAtTheEndLeaves100) {
  // The explicit length keeps the leading zero byte, at which a C string would end. The bytes 0x80
  // and 0xff have the top bit set and would show a mistake with signed values.
  WriteFile(dir_ / "data", std::string("\x00\x7f\x80\xff", 4));
  TByteFile file;
  OpenToRead(file, dir_ / "data");
  std::string got;
  for (;;) {
    const bool atEnd = file.IsAtEnd();
    ASSERT_EQ(Take(), 0);
    if (atEnd) break;
    // 0x55 does not occur in the data, so a read that stored nothing would show up in the result.
    std::uint8_t byte = 0x55;
    file.ReadNextByte(byte);
    ASSERT_EQ(Take(), 0);
    got.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(got, std::string("\x00\x7f\x80\xff", 4));
  // The same marker shows that a read at the end leaves the caller's variable as it was.
  std::uint8_t byte = 0x55;
  file.ReadNextByte(byte);
  EXPECT_EQ(Take(), 100);
  EXPECT_EQ(byte, 0x55);
  EXPECT_TRUE(file.ReadNextBytes().empty());
  EXPECT_EQ(Take(), 100);
}

TEST_F(ByteFile, BufferedBytesAreNotAtEndThoughTheKernelPositionIs) {
  WriteFile(dir_ / "data", "0123456789");
  TByteFile file;
  OpenToRead(file, dir_ / "data");
  std::uint8_t first = 0;
  file.ReadNextByte(first);
  ASSERT_EQ(Take(), 0);
  EXPECT_EQ(first, '0');
  // One byte was asked for, yet the kernel stands at 10, the size of the file. An end test
  // comparing just these two would answer true with 9 bytes still to be handed out.
  ASSERT_EQ(Position(file.Descriptor()), 10) << "the run was read ahead whole";
  EXPECT_FALSE(file.IsAtEnd());
  EXPECT_EQ(Take(), 0);
  // ReadNextBytes goes on where ReadNextByte stopped, so the two kinds of read can be mixed
  // without losing or repeating a byte.
  const auto rest = file.ReadNextBytes();
  ASSERT_EQ(Take(), 0);
  EXPECT_EQ(std::string(rest.begin(), rest.end()), "123456789");
  EXPECT_TRUE(file.IsAtEnd());
  EXPECT_EQ(Take(), 0);
}

TEST_F(ByteFile, ReadNextBytesGivesRunsOfAtMostTheBufferSize) {
  // The size is no multiple of the buffer size, so the last run must be a short one. Comparing the
  // run sizes as well finds a wrong split that the joined contents would not reveal.
  const std::size_t size = 2 * TByteFile::kBufferSize + 12345;
  const std::string content = RandomBytes(size, 7);
  WriteFile(dir_ / "data", content);
  TByteFile file;
  OpenToRead(file, dir_ / "data");
  std::vector<std::size_t> runs;
  EXPECT_EQ(ReadAllRuns(file, &runs), content);
  EXPECT_EQ(runs, (std::vector<std::size_t>{TByteFile::kBufferSize, TByteFile::kBufferSize, 12345}));
  EXPECT_TRUE(file.ReadNextBytes().empty());
  EXPECT_EQ(Take(), 100);
}

TEST_F(ByteFile, TheEndIsAskedAgainSoAGrowingFileIsReadToItsNewEnd) {
  const std::string path = dir_ / "data";
  WriteFile(path, "first");
  TByteFile file;
  OpenToRead(file, path);
  EXPECT_EQ(ReadAllRuns(file), "first");
  // Appending through a second descriptor leaves the reader's own position at 5, the end of
  // "first". The file has already reported its end by now, so the next end test must look at the
  // size again and not repeat its old answer.
  const int appender = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(write(appender, "+more", 5), 5);
  close(appender);
  EXPECT_FALSE(file.IsAtEnd());
  EXPECT_EQ(Take(), 0);
  EXPECT_EQ(ReadAllRuns(file), "+more");
}

TEST_F(ByteFile, AReadBringingNoByteWhereTheSizePromisedOneLeaves100) {
  const std::string path = dir_ / "data";
  WriteFile(path, "soon gone");
  TByteFile file;
  OpenToRead(file, path);
  EXPECT_FALSE(file.IsAtEnd());
  ASSERT_EQ(Take(), 0);
  // The end test saw 9 bytes and answered false, and the file is cut before the read. A false
  // answer is therefore no promise that a byte will come, and callers still have to check the
  // number after reading.
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  EXPECT_TRUE(file.ReadNextBytes().empty());
  EXPECT_EQ(Take(), 100);
}

TEST_F(ByteFile, EndOfFileTestByKindOfFile) {
  WriteFile(dir_ / "empty", "");
  mkfifo((dir_ / "fifo").c_str(), 0600);
  struct TCase {
    std::string name;
    bool atEnd;
    std::uint16_t number;
  };
  // /dev/zero would deliver bytes without end, yet it is expected to be at its end. The answer has
  // to come from size and position and not from a trial read.
  const TCase cases[] = {
      {dir_ / "empty", true, 0},
      {"/dev/null", true, 0},  // size 0 and seekable: empty
      {"/dev/zero", true, 0},
      {dir_ / "fifo", false, 29},  // ESPIPE: no position
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TByteFile file;
    OpenToRead(file, c.name);
    const bool atEnd = file.IsAtEnd();
    const std::uint16_t number = Take();
    EXPECT_EQ(number, c.number);
    // When a number is left the answer carries no meaning, so the false in the FIFO row is not
    // compared.
    if (number == 0) {
      EXPECT_EQ(atEnd, c.atEnd);
    }
  }
}

TEST_F(ByteFile, WritesComeOutInOrderWhetherBufferedOrWrittenThrough) {
  const std::string path = dir_ / "out";
  TByteFile file;
  file.NameByteFile(path);
  file.CreateForWriting();
  ASSERT_EQ(Take(), 0);
  std::string expected;
  // Both lambdas extend the expected text only after the write left no number, so the final
  // comparison covers the order across single bytes and runs.
  auto writeByte = [&](std::uint8_t byte) {
    file.WriteNextByte(byte);
    ASSERT_EQ(Take(), 0);
    expected.push_back(static_cast<char>(byte));
  };
  auto writeRun = [&](const std::string& run) {
    file.WriteNextBytes({reinterpret_cast<const std::uint8_t*>(run.data()), run.size()});
    ASSERT_EQ(Take(), 0);
    expected += run;
  };
  writeByte('a');
  writeRun("bc");
  // A run goes through at once, after the single bytes before it.
  EXPECT_EQ(ReadFile(path), "abc");
  // More single bytes than the buffer holds.
  const std::string many = RandomBytes(TByteFile::kBufferSize + 17, 3);
  // The buffer must be written out along the way, and the bytes it still holds afterwards have to
  // reach the file before the run of 1000 that follows.
  for (char byte : many) writeByte(static_cast<std::uint8_t>(byte));
  writeRun(RandomBytes(1000, 4));
  // Only an empty run and the close come after this byte, so the last comparison notices if it is
  // lost in the buffer.
  writeByte('z');
  writeRun("");
  file.CloseByteFile();
  ASSERT_EQ(Take(), 0);
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(ByteFile, AFailedWriteLeavesItsNumberAlsoWhenTheBufferIsWrittenAtClose) {
  const std::uint8_t byte = 1;
  TByteFile direct;
  // /dev/full opens normally and fails writes with ENOSPC, which gives a write error without
  // filling a disk.
  direct.NameByteFile("/dev/full");
  direct.CreateForWriting();
  ASSERT_EQ(Take(), 0);
  direct.WriteNextBytes({&byte, 1});
  EXPECT_EQ(Take(), 101);  // ENOSPC

  TByteFile buffered;
  buffered.NameByteFile("/dev/full");
  buffered.CreateForWriting();
  ASSERT_EQ(Take(), 0);
  buffered.WriteNextByte(byte);
  // The byte went no further than the buffer, so nothing has failed yet. The error first shows at
  // the close, and a caller who does not check there would miss it.
  EXPECT_EQ(Take(), 0);
  const int fd = buffered.Descriptor();
  buffered.CloseByteFile();
  EXPECT_EQ(Take(), 101);
  EXPECT_EQ(buffered.State(), TState::Closed);
  EXPECT_FALSE(IsOpenDescriptor(fd)) << "closed although the last write failed";
}

TEST_F(ByteFile, CloseReleasesTheDescriptor) {
  WriteFile(dir_ / "data", "x");
  TByteFile file;
  OpenToRead(file, dir_ / "data");
  // Saved before the close, because Descriptor() answers -1 afterwards and could not tell whether
  // the number was really released.
  const int fd = file.Descriptor();
  file.CloseByteFile();
  EXPECT_EQ(Take(), 0);
  EXPECT_EQ(file.State(), TState::Closed);
  EXPECT_EQ(file.Descriptor(), -1);
  EXPECT_FALSE(IsOpenDescriptor(fd));
}

TEST_F(ByteFile, NothingHappensWhileANumberIsPending) {
  const std::string empty = dir_ / "empty";
  const std::string data = dir_ / "data";
  WriteFile(empty, "");
  WriteFile(data, "abc");
  // Any number but 0 counts as pending. Getting this very value back from Take shows that the
  // operation neither cleared nor replaced it.
  constexpr std::uint16_t kPending = 2;

  {
    SCOPED_TRACE("naming neither looks at the number nor changes it");
    TByteFile file;
    rtl::InOutRes = kPending;
    file.NameByteFile(data);
    EXPECT_EQ(Take(), kPending);
  }
  {
    SCOPED_TRACE("opening");
    const int before = OpenDescriptorCount();
    TByteFile reading;
    reading.NameByteFile(data);
    TByteFile creating;
    creating.NameByteFile(dir_ / "not-created");
    // Set after both files are named, so that the two opens are the calls under test. Neither may
    // take a descriptor or create the file.
    rtl::InOutRes = kPending;
    reading.OpenForReading();
    creating.CreateForWriting();
    EXPECT_EQ(Take(), kPending);
    EXPECT_EQ(reading.State(), TState::Closed);
    EXPECT_EQ(creating.State(), TState::Closed);
    EXPECT_EQ(OpenDescriptorCount(), before);
    EXPECT_FALSE(FileExists(dir_ / "not-created"));
  }
  {
    SCOPED_TRACE("end-of-file test answers false");
    TByteFile file;
    OpenToRead(file, empty);
    rtl::InOutRes = kPending;
    // The file is empty, so without a pending number the answer would be true. A caller looping
    // until the end must therefore check the number, or it would go on forever.
    EXPECT_FALSE(file.IsAtEnd());
    EXPECT_EQ(Take(), kPending);
  }
  {
    SCOPED_TRACE("reading");
    TByteFile file;
    OpenToRead(file, data);
    rtl::InOutRes = kPending;
    std::uint8_t byte = 0x55;
    file.ReadNextByte(byte);
    EXPECT_TRUE(file.ReadNextBytes().empty());
    EXPECT_EQ(Take(), kPending);
    EXPECT_EQ(byte, 0x55);
    // A position of 0 rules out a read ahead into the buffer, which the unchanged byte alone would
    // not show.
    EXPECT_EQ(Position(file.Descriptor()), 0);
    // Nothing was taken out of the file by the refused reads.
    EXPECT_EQ(ReadAllRuns(file), "abc");
  }
  {
    SCOPED_TRACE("writing and closing");
    const std::string path = dir_ / "out";
    TByteFile file;
    file.NameByteFile(path);
    file.CreateForWriting();
    ASSERT_EQ(Take(), 0);
    const std::uint8_t run[] = {'r', 'u', 'n'};
    rtl::InOutRes = kPending;
    file.WriteNextByte('b');
    file.WriteNextBytes(run);
    // The close is refused like the writes, so the file stays open and keeps its descriptor. After
    // the number is taken the close has to be called again, and that second call would write out a
    // byte that had been buffered by mistake.
    file.CloseByteFile();
    EXPECT_EQ(Take(), kPending);
    EXPECT_EQ(file.State(), TState::InputOutput);
    EXPECT_TRUE(IsOpenDescriptor(file.Descriptor()));
    EXPECT_EQ(ReadFile(path), "");
    file.CloseByteFile();
    EXPECT_EQ(Take(), 0);
    EXPECT_EQ(ReadFile(path), "") << "the refused byte was not buffered either";
  }
}

TEST_F(ByteFile, OperationsTheStateDoesNotAllowLeaveTheirNumbers) {
  WriteFile(dir_ / "data", "abc");
  const std::uint8_t one = 1;
  std::uint8_t byte = 0;
  // The file is a parameter, so the loop can run the same call on a file never named and on one
  // closed again. Both must give 103, with a false end test and empty runs.
  const std::vector<std::pair<std::string, std::function<void(TByteFile&)>>> operations = {
      {"IsAtEnd", [](TByteFile& f) { EXPECT_FALSE(f.IsAtEnd()); }},
      {"ReadNextByte", [&](TByteFile& f) { f.ReadNextByte(byte); }},
      {"ReadNextBytes", [](TByteFile& f) { EXPECT_TRUE(f.ReadNextBytes().empty()); }},
      {"WriteNextByte", [](TByteFile& f) { f.WriteNextByte(1); }},
      {"WriteNextBytes", [&](TByteFile& f) { f.WriteNextBytes({&one, 1}); }},
      {"CloseByteFile", [](TByteFile& f) { f.CloseByteFile(); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    TByteFile never;
    operation(never);
    EXPECT_EQ(Take(), 103) << "never named";

    TByteFile closed;
    OpenToRead(closed, dir_ / "data");
    closed.CloseByteFile();
    // Taking the number here shows that the close itself left none, so the 103 that follows
    // belongs to the operation.
    ASSERT_EQ(Take(), 0);
    operation(closed);
    EXPECT_EQ(Take(), 103) << "closed";
  }
  {
    // An open file used in the wrong direction has numbers of its own: 105 for writing to an input
    // and 104 for reading from an output.
    TByteFile input;  // read-only access, the default
    OpenToRead(input, dir_ / "data");
    input.WriteNextByte(1);
    EXPECT_EQ(Take(), 105);
    input.WriteNextBytes({&one, 1});
    EXPECT_EQ(Take(), 105);
  }
  {
    TByteFile output;
    // The mode decides the direction, not the name of the opening method: OpenForReading with
    // WriteOnly gives a file that cannot be read.
    OpenToRead(output, dir_ / "data", TFileMode::WriteOnly);
    ASSERT_EQ(output.State(), TState::Output);
    output.ReadNextByte(byte);
    EXPECT_EQ(Take(), 104);
    EXPECT_TRUE(output.ReadNextBytes().empty());
    EXPECT_EQ(Take(), 104);
  }
  // The contents are whole, so the refused writes stored nothing and the write-only open did not
  // truncate.
  EXPECT_EQ(ReadFile(dir_ / "data"), "abc");
}

TEST_F(ByteFile, IsSameRegularFileByDeviceAndInode) {
  const std::string data = dir_ / "data";
  WriteFile(data, "x");
  // The same contents as the first file, so a comparison by contents would wrongly match.
  WriteFile(dir_ / "other", "x");
  // A hard link shares the inode, and a symbolic link leads to it when followed. Together with the
  // "./data" spelling they show that different paths can still mean one file.
  ASSERT_EQ(link(data.c_str(), (dir_ / "hard").c_str()), 0);
  ASSERT_EQ(symlink(data.c_str(), (dir_ / "soft").c_str()), 0);
  mkfifo((dir_ / "fifo").c_str(), 0600);
  TByteFile file;
  OpenToRead(file, data);
  EXPECT_TRUE(file.IsSameRegularFile(data));
  EXPECT_TRUE(file.IsSameRegularFile(dir_ / "hard"));
  EXPECT_TRUE(file.IsSameRegularFile(dir_ / "soft"));
  EXPECT_TRUE(file.IsSameRegularFile(dir_ / "./data"));
  EXPECT_FALSE(file.IsSameRegularFile(dir_ / "other"));
  EXPECT_FALSE(file.IsSameRegularFile(dir_ / "missing"));
  EXPECT_FALSE(file.IsSameRegularFile(dir_.Path()));

  TByteFile fifo;
  // Device and inode are the same on both sides here, so the false answer must come from the kind
  // of file.
  OpenToRead(fifo, dir_ / "fifo");
  EXPECT_FALSE(fifo.IsSameRegularFile(dir_ / "fifo")) << "only a regular file can be cut by the output";

  TByteFile closed;
  // Named but never opened: an equal path is not enough for a match.
  closed.NameByteFile(data);
  EXPECT_FALSE(closed.IsSameRegularFile(data));
}

}  // namespace
