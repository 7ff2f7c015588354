#pragma once
// The document information of a PDF the report layer wrote: its title, author and creator as the
// report's settings give them. The platform's PDF writer sets the title alone; the rest is set
// here on the finished file.

#include <string>
#include <string_view>

namespace bv {

struct TPdfDocumentInfo {
  std::string Title;   // engine text
  std::string Author;  // engine text; "" leaves it out
  std::string Creator = "Brondevalle";
};

// The PDF with its information dictionary set; raises cairn::Exception when the text is not a
// PDF that can be read.
std::string PdfWithDocumentInfo(std::string_view Pdf, const TPdfDocumentInfo& Info);

}  // namespace bv
