// In-process tests of the fault handlers: the floating-point registers, what
// a caught fault looked like, and a fixture that installs the handlers and
// gives the process its previous state back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>

namespace testsupport {

// The x87 control word, without bit 6: it is reserved and always reads as set.
std::uint16_t X87ControlWord();
// The SSE control and status register (MXCSR).
std::uint32_t SseControlStatus();

// What a caught fault looked like.
struct TCaught {
  bool raised = false;
  std::string className;
  std::string message;
  std::uint64_t errorAddress = 0;
};

// Runs `body`, and catches the exception it raises, if any.
TCaught Catch(const std::function<void()>& body);

// Installs the fault handlers with the start-up settings, as the tool runs;
// the process gets its signal actions, floating-point state and pending
// state back afterwards.
class TFaultHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static constexpr int kSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};

 private:
  struct sigaction saved_[std::size(kSignals)] {};
  std::uint16_t savedControlWord_ = 0;
  std::uint32_t savedControlStatus_ = 0;
};

}  // namespace testsupport
