// Key loading and the byte coder: the key file read whole, then the input
// coded into the output, each byte plus or minus the next key byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace app {

inline constexpr std::int32_t kMaxKeyLength = 1000000;

enum class TDirection { Encode, Decode };

// Codes `data` in place with the key taken cyclically. `keyIndex` is the
// 1-based position of the key byte used last (0 before the first byte); it
// is left at the position used for the run's last byte.
void CodeRun(TDirection direction, std::span<std::uint8_t> data, const std::uint8_t* key, std::int32_t keyLength,
             std::int32_t& keyIndex);

}  // namespace app
