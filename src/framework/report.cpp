#include "framework/report.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/exceptions.h"
#include "runtime/ioerror.h"
#include "runtime/raise.h"
#include "runtime/sysconst.h"
#include "runtime/textfile.h"

namespace custapp {

std::string ReportText(const rtl::TObject* object, std::uint64_t errorAddress, std::size_t room) {
  const std::string_view format = sysconst::sexceptionerrormessage;  // "Exception at %p: %s"
  std::string text(format.substr(0, format.find("%p")));
  text += rtl::HexAddress(errorAddress);
  text += ": ";
  text += object ? object->ClassName() : "";
  if (const auto* exception = dynamic_cast<const rtl::Exception*>(object)) {
    text += ":\n";
    text += exception->Message();
  }
  if (text.back() != '.') text += '.';
  if (text.size() > room) text.resize(room);
  return text;
}

void ReportWriter(const rtl::TObject* object, std::uint64_t errorAddress) {
  const std::string text = ReportText(object, errorAddress);
  rtl::TTextFile& out = rtl::StdOut();
  out.WriteText(text);
  rtl::InOutCheck();
  out.WriteLineEnd();
  rtl::InOutCheck();
}

}  // namespace custapp
