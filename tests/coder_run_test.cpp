// The coder's run step in-process: CodeRun against the byte-by-byte
// reference, for any split of the data into runs and any key position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "app/coder.h"
#include "support/oracle.h"

using testsupport::ReferenceCode;

namespace {

TEST(CodeRun, MatchesAByteByByteReferenceForAnySplitAndKeyPosition) {
  std::mt19937 random(20240601);
  // Short keys and long ones, on either side of where a short key is laid out again.
  for (std::int32_t keyLength : {1, 2, 3, 7, 64, 257, 1000, 2048, 2049, 4097}) {
    for (app::TDirection direction : {app::TDirection::Encode, app::TDirection::Decode}) {
      for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("key length " + std::to_string(keyLength) + " trial " + std::to_string(trial));
        std::vector<std::uint8_t> key(static_cast<std::size_t>(keyLength));
        for (auto& byte : key) byte = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> data(random() % (3 * keyLength + 20000));
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
        // The key position used last, counted from 1: the next byte takes the one after it.
        const std::int32_t start = static_cast<std::int32_t>(random() % (keyLength + 1));

        const std::vector<std::uint8_t> expected =
            ReferenceCode(direction == app::TDirection::Encode, data, key, static_cast<std::size_t>(start % keyLength));
        const std::int32_t expectedIndex =
            data.empty() ? start : static_cast<std::int32_t>((start + data.size() - 1) % keyLength + 1);

        std::int32_t keyIndex = start;
        std::size_t done = 0;
        while (done < data.size()) {
          // Runs shorter and longer than the key, empty ones among them, and
          // now and then one of many thousand bytes.
          const std::size_t most = random() % 4 == 0 ? 20000 : 2 * keyLength + 4;
          const std::size_t run = std::min<std::size_t>(random() % most, data.size() - done);
          app::CodeRun(direction, std::span(data.data() + done, run), key.data(), keyLength, keyIndex);
          done += run;
        }
        EXPECT_EQ(data, expected);
        EXPECT_EQ(keyIndex, expectedIndex);
      }
    }
  }
}

TEST(CodeRun, AnEmptyRunLeavesTheKeyIndex) {
  const std::uint8_t key[] = {1, 2, 3};
  for (std::int32_t start : {0, 1, 3}) {
    std::int32_t keyIndex = start;
    app::CodeRun(app::TDirection::Encode, {}, key, 3, keyIndex);
    EXPECT_EQ(keyIndex, start);
  }
}

}  // namespace
