// Arbitrary keys and inputs through encoding then decoding, demanding the
// input back: the in-memory coder over random splits into runs, and the
// application's EncodeFile and DecodeFile over real files, with the refusals
// of an empty key, a key too long, and an input that is also the output.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/coder.h"
#include "app/myapp.h"
#include "runtime/ioerror.h"
#include "runtime/raise.h"
#include "runtime/system.h"
#include "support/oracle.h"

namespace {

using testsupport::ReferenceCode;
using TBytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "MISMATCH: %s\n", what.c_str());
  std::abort();
}

// Codes `data` in place through CodeRun, in runs whose lengths `seed` picks.
void CodeInRuns(TBytes& data, const TBytes& key, app::TDirection direction, std::uint32_t seed) {
  std::minstd_rand random(seed | 1);
  std::int32_t keyIndex = 0;
  std::size_t done = 0;
  while (done < data.size()) {
    // Mostly short runs, sometimes long ones, so that runs end anywhere in the key.
    const std::size_t most = random() % 4 == 0 ? data.size() : 2 * key.size() + 3;
    const std::size_t length = std::min(data.size() - done, 1 + random() % most);
    app::CodeRun(direction, std::span<std::uint8_t>(data.data() + done, length), key.data(),
                 static_cast<std::int32_t>(key.size()), keyIndex);
    done += length;
    // The key position used last, counted from 1.
    const auto expected = static_cast<std::int32_t>((done - 1) % key.size() + 1);
    if (keyIndex != expected) Fail("key index " + std::to_string(keyIndex) + ", model " + std::to_string(expected));
  }
  if (data.empty() && keyIndex != 0) Fail("key index moved without data");
}

std::string g_dir;

void Write(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

TBytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  TBytes bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// One run of the application's coder: arguments input, output, key, mode.
// Gives the message of the exception it raised, or the empty text.
std::string CodeFiles(const std::string& input, const std::string& output, const std::string& key, bool encode) {
  std::string words[] = {"kzq_enc_dec", input, output, key, encode ? "/e" : "/d"};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(), nullptr};
  rtl::SetCommandLine(5, argv);
  app::TMyApplication application(nullptr);
  std::string message;
  try {
    if (encode) {
      application.EncodeFile();
    } else {
      application.DecodeFile();
    }
  } catch (const rtl::TRaisedException& raised) {
    const auto* exception = dynamic_cast<const rtl::Exception*>(raised.object.get());
    if (!exception) Fail("raised an object that is no exception");
    message = std::string(exception->ClassName()) + ": " + exception->Message();
  }
  if (rtl::InOutRes != 0) Fail("a number left pending: " + std::to_string(rtl::InOutRes));
  return message;
}

// A length from one of a few scales, so that short inputs can ask for long
// files; the long ones are rare, as they are slow.
std::size_t Length(FuzzedDataProvider& provider, std::size_t least, std::size_t most) {
  const int scale = provider.ConsumeIntegralInRange<int>(0, 7);
  if (scale < 4) return provider.ConsumeIntegralInRange<std::size_t>(least, std::min<std::size_t>(most, 64));
  if (scale < 7) return provider.ConsumeIntegralInRange<std::size_t>(least, std::min<std::size_t>(most, 4096));
  return provider.ConsumeIntegralInRange<std::size_t>(least, most);
}

// `length` bytes: those the input gives, then bytes from `seed`. Filling
// is not the code under test, so it is left out of the coverage counting,
// which would make it the slowest part.
__attribute__((no_sanitize("coverage"))) TBytes Bytes(FuzzedDataProvider& provider, std::size_t length, std::size_t given, std::uint32_t seed) {
  TBytes bytes = provider.ConsumeBytes<std::uint8_t>(std::min(length, given));
  std::size_t filled = bytes.size();
  bytes.resize(length);
  std::uint32_t state = seed | 1;
  for (; filled < length; ++filled) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[filled] = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory file system when there is one: the files are written anew for every input.
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string pattern = std::string(base) + "/kzq-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) Fail("mkdtemp");
  g_dir = pattern;
  std::atexit([] {
    for (const char* name : {"/in", "/out", "/back", "/key"}) unlink((g_dir + name).c_str());
    rmdir(g_dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  enum { kMemory, kFiles, kSameFile, kLongKey };
  const int choice = provider.ConsumeIntegralInRange<int>(0, 63);
  const int mode = choice < 32 ? kMemory : choice < 56 ? kFiles : choice < 63 ? kSameFile : kLongKey;
  const std::uint32_t encodeSeed = provider.ConsumeIntegral<std::uint32_t>();
  const std::uint32_t decodeSeed = provider.ConsumeIntegral<std::uint32_t>();
  // Past the byte files' 128 KiB runs, and the key past the buffer's 1,000,000 bytes.
  std::size_t keyLength = Length(provider, mode == kMemory ? 1 : 0, 300000);
  if (mode == kLongKey) keyLength = provider.ConsumeIntegralInRange<std::size_t>(999990, 1000010);
  const std::size_t inputLength = Length(provider, 0, 400000);
  const std::size_t keyGiven = provider.ConsumeIntegralInRange<std::size_t>(0, provider.remaining_bytes());
  const TBytes key = Bytes(provider, keyLength, keyGiven, encodeSeed);
  const TBytes input = Bytes(provider, inputLength, provider.remaining_bytes(), decodeSeed);

  if (mode == kMemory) {
    TBytes coded = input;
    CodeInRuns(coded, key, app::TDirection::Encode, encodeSeed);
    if (coded != ReferenceCode(true, input, key)) Fail("encoded bytes differ from the model");
    CodeInRuns(coded, key, app::TDirection::Decode, decodeSeed);
    if (coded != input) Fail("encode then decode did not give the input back");
    // And the other way round.
    CodeInRuns(coded, key, app::TDirection::Decode, encodeSeed ^ decodeSeed);
    if (coded != ReferenceCode(false, input, key)) Fail("decoded bytes differ from the model");
    CodeInRuns(coded, key, app::TDirection::Encode, decodeSeed);
    if (coded != input) Fail("decode then encode did not give the input back");
    return 0;
  }

  const std::string in = g_dir + "/in", out = g_dir + "/out", back = g_dir + "/back", keyName = g_dir + "/key";
  Write(keyName, key);
  Write(in, input);
  unlink(out.c_str());
  std::string refusal;
  if (key.empty()) refusal = "Exception: Key file is empty";
  if (key.size() > 1000000) refusal = "Exception: Key file is longer than 1000000 bytes";
  if (refusal.empty() && mode == kSameFile) refusal = "Exception: Input file and output file are the same file";
  const std::string message = CodeFiles(in, mode == kSameFile ? in : out, keyName, true);
  if (message != refusal) Fail("encode gave \"" + message + "\", expected \"" + refusal + "\"");
  if (Read(keyName) != key || Read(in) != input) Fail("the key or the input changed");
  if (!refusal.empty()) {
    if (access(out.c_str(), F_OK) == 0) Fail("a refused run created the output");
    return 0;
  }
  if (Read(out) != ReferenceCode(true, input, key)) Fail("encoded file differs from the model");
  const std::string again = CodeFiles(out, back, keyName, false);
  if (!again.empty()) Fail("decode gave \"" + again + "\"");
  if (Read(back) != input) Fail("decoding the encoded file did not give the input back");
  return 0;
}
