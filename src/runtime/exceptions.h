// The exception class tree and the exceptions made for run-time error numbers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace rtl {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
  virtual const char* ClassName() const { return "TObject"; }
};

class Exception : public TObject {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* ClassName() const override { return "Exception"; }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// The arguments are class names, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KZQ_EXCEPTION_CLASS(Name, Base)                          \
  class Name : public Base {                                     \
   public:                                                       \
    using Base::Base;                                            \
    const char* ClassName() const override { return #Name; }     \
  }
// NOLINTEND(bugprone-macro-parentheses)

// A failed file or standard-output operation: every input/output error
// number that the exception map does not give a class of its own.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int errorCode)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  const char* ClassName() const override { return "EInOutError"; }
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// What raises each class; the numbers are run-time error numbers.
// Base of the memory manager's faults; never raised itself.
KZQ_EXCEPTION_CLASS(EHeapMemoryError, Exception);
// 1 and 203: a request for memory that cannot be met (one preallocated object).
KZQ_EXCEPTION_CLASS(EOutOfMemory, EHeapMemoryError);
// 204: a pointer handed back to the memory manager that it never gave out.
KZQ_EXCEPTION_CLASS(EInvalidPointer, EHeapMemoryError);
// Base of the faults that come from outside the program's own logic.
KZQ_EXCEPTION_CLASS(EExternal, Exception);
// Base of the integer arithmetic faults.
KZQ_EXCEPTION_CLASS(EInterror, EExternal);
// 200: SIGFPE with a zero-divide (or no) x87 exception flag.
KZQ_EXCEPTION_CLASS(EDivByZero, EInterror);
// Base of the floating-point faults.
KZQ_EXCEPTION_CLASS(EMathError, EExternal);
// 207: SIGFPE with the invalid-operation, precision or stack-fault flag alone.
KZQ_EXCEPTION_CLASS(EInvalidOp, EMathError);
// 205: SIGFPE with the overflow flag.
KZQ_EXCEPTION_CLASS(EOverflow, EMathError);
// 206: SIGFPE with the underflow flag.
KZQ_EXCEPTION_CLASS(EUnderflow, EMathError);
// 216: SIGSEGV, SIGBUS, SIGILL, and SIGFPE with the denormal flag but no
// zero-divide, overflow or underflow.
KZQ_EXCEPTION_CLASS(EAccessViolation, EExternal);
// 218: EINVAL from a file operation.
KZQ_EXCEPTION_CLASS(EPrivilege, EExternal);
// 217: ENOMEM or EFAULT from a file operation.
KZQ_EXCEPTION_CLASS(EControlC, EExternal);

#undef KZQ_EXCEPTION_CLASS

// "%3.3d": at least three digits, zero-filled, no sign.
std::string FormatNumber3(unsigned number);

// The message of an unknown run-time error, "Unknown Run-Time error : 029".
std::string UnknownRunTimeErrorMessage(int number);

// Makes the two exceptions that must be raisable without memory; start-up.
void InitExceptions();
void DoneExceptions();
const std::shared_ptr<TObject>& PreallocatedOutOfMemory();
const std::shared_ptr<TObject>& PreallocatedInvalidPointer();

// The object a run-time error number is raised as: the preallocated ones for
// 1, 203 and 204, a class of the exception map, or an EInOutError.
std::shared_ptr<TObject> ExceptionForNumber(int number);

}  // namespace rtl
