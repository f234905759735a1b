#include "runtime/exceptions.h"

#include <memory>
#include <string>
#include <string_view>

#include "runtime/sysconst.h"

namespace rtl {

// Pads but never cuts: 7 gives "007" and 1234 stays "1234".
std::string FormatNumber3(unsigned number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

std::string UnknownRunTimeErrorMessage(int number) {
  const std::string_view format = sysconst::sunknownruntimeerror;
  const std::string_view placeholder = "%3.3d";
  std::string message(format.substr(0, format.find(placeholder)));
  // The number is formatted without a sign.
  message += FormatNumber3(static_cast<unsigned>(number < 0 ? -static_cast<long long>(number) : number));
  return message;
}

namespace {

std::shared_ptr<TObject> g_outOfMemory;
std::shared_ptr<TObject> g_invalidPointer;

// Handling a preallocated exception never frees it.
template <typename T>
std::shared_ptr<TObject> MakePreallocated(const char* message) {
  // Each class T gets one object, built on the first call; later calls wrap the same object again
  // and ignore their message. The pointer's control block still comes from the heap, which is why
  // this has to run before memory is short.
  static T object(message);
  return std::shared_ptr<TObject>(&object, [](TObject*) {});
}

// Null means the number has no text here, and the caller then composes one.
const char* InOutMessage(int number) {
  switch (number) {
    case 2: return sysconst::sfilenotfound;
    case 3: return sysconst::sinvalidfilename;
    case 4: return sysconst::stoomanyopenfiles;
    case 5: return sysconst::saccessdenied;
    case 6: return sysconst::sinvalidfilehandle;
    case 15: return sysconst::sinvaliddrive;
    case 100: return sysconst::sendoffile;
    case 101: return sysconst::sdiskfull;
    case 102: return sysconst::sfilenotassigned;
    case 103: return sysconst::sfilenotopen;
    case 104: return sysconst::sfilenotopenforinput;
    case 105: return sysconst::sfilenotopenforoutput;
    case 106: return sysconst::sinvalidinput;
    default: return nullptr;
  }
}

}  // namespace

void InitExceptions() {
  g_outOfMemory = MakePreallocated<EOutOfMemory>(sysconst::soutofmemory);
  g_invalidPointer = MakePreallocated<EInvalidPointer>(sysconst::sinvalidpointer);
}

// Drops only these references. The static objects remain, so a later request can wrap them again.
void DoneExceptions() {
  g_outOfMemory.reset();
  g_invalidPointer.reset();
}

// Returned by reference, and copying the pointer only raises a count, so a raise gets its object
// without allocating once InitExceptions has run.
const std::shared_ptr<TObject>& PreallocatedOutOfMemory() {
  if (!g_outOfMemory) InitExceptions();
  return g_outOfMemory;
}

const std::shared_ptr<TObject>& PreallocatedInvalidPointer() {
  if (!g_invalidPointer) InitExceptions();
  return g_invalidPointer;
}

std::shared_ptr<TObject> ExceptionForNumber(int number) {
  switch (number) {
    case 1:
    case 203: return PreallocatedOutOfMemory();
    case 204: return PreallocatedInvalidPointer();
    case 200: return std::make_shared<EDivByZero>(sysconst::sdivbyzero);
    case 205: return std::make_shared<EOverflow>(sysconst::soverflow);
    case 206: return std::make_shared<EUnderflow>(sysconst::sunderflow);
    case 207: return std::make_shared<EInvalidOp>(sysconst::sinvalidop);
    case 216: return std::make_shared<EAccessViolation>(sysconst::saccessviolation);
    case 217: return std::make_shared<EControlC>(sysconst::scontrolc);
    case 218: return std::make_shared<EPrivilege>(sysconst::sprivilege);
    default: break;
  }
  // The number is kept as the error code even when its text is unknown.
  const char* message = InOutMessage(number);
  return std::make_shared<EInOutError>(message ? std::string(message) : UnknownRunTimeErrorMessage(number),
                                       number);
}

}  // namespace rtl
