// Raising exceptions: the record a raise makes, the run-time error raise, and
// the exception being handled.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/exceptions.h"

namespace rtl {

inline constexpr int kMaxRecordedFrames = 16;

// What travels through the unwinder: the object and where it was raised.
struct TRaisedException {
  std::shared_ptr<TObject> object;
  std::uint64_t errorAddress = 0;
  std::array<std::uint64_t, kMaxRecordedFrames> frames{};
  int frameCount = 0;
};

// An address as exactly 16 upper-case hexadecimal digits.
std::string HexAddress(std::uint64_t address);

// Raises `object` as if it had been raised at `errorAddress`; the recorded
// frames are those above the one holding that address.
[[noreturn]] void RaiseAt(std::shared_ptr<TObject> object, std::uint64_t errorAddress);

// Raises `object` at the address just behind the call of RaiseException.
[[noreturn]] void RaiseException(std::shared_ptr<TObject> object);

// The run-time error raise: the exception for `number`, raised at `errorAddress`.
[[noreturn]] void RunError(int number, std::uint64_t errorAddress);

// Makes a caught raise the exception being handled for the scope's lifetime.
class THandlingScope {
 public:
  explicit THandlingScope(const TRaisedException& raised);
  ~THandlingScope();
  THandlingScope(const THandlingScope&) = delete;
  THandlingScope& operator=(const THandlingScope&) = delete;

 private:
  const TRaisedException* previous_;
};

// The exception being handled and its error address: none and zero outside handlers.
TObject* ExceptObject();
std::uint64_t ExceptAddr();

}  // namespace rtl
