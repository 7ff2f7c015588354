/*
 * Rewrites a finished PDF in memory with a new title, author and creator, and passes on any
 * failure of the PDF library as one cairn::Exception.
 */
#include "app/report_pdf_info.h"

// Nothing here uses qpdf's old PointerHolder: its headers are read in their current form.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "engine/support/codepage.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

std::string PdfWithDocumentInfo(std::string_view Pdf, const TPdfDocumentInfo& Info) {
  try {
    QPDF Document;
    Document.setSuppressWarnings(true);
    // The bytes are read in place, so Pdf has to stay alive as long as Document is used.
    Document.processMemoryFile("report", Pdf.data(), Pdf.size());
    QPDFObjectHandle Trailer = Document.getTrailer();
    QPDFObjectHandle Dictionary = Trailer.getKey("/Info");
    // A missing entry comes back as a null object and fails this test too. The new dictionary is
    // made indirect, as PDF requires of /Info.
    if (!Dictionary.isDictionary()) {
      Dictionary = Document.makeIndirectObject(QPDFObjectHandle::newDictionary());
      Trailer.replaceKey("/Info", Dictionary);
    }
    const auto Set = [&](const char* Key, const std::string& Text) {
      // An empty text removes the key, so that a value the PDF writer had set does not remain.
      if (Text.empty())
        Dictionary.removeKey(Key);
      else
        Dictionary.replaceKey(Key, QPDFObjectHandle::newUnicodeString(cairn::AnsiToUtf8(Text)));
    };
    Set("/Title", Info.Title);
    Set("/Author", Info.Author);
    Set("/Creator", Info.Creator);
    QPDFWriter Writer(Document);
    Writer.setOutputMemory();
    // The pages' streams are copied as written, not decoded and compressed again.
    Writer.setDecodeLevel(qpdf_dl_none);
    Writer.write();
    const std::shared_ptr<Buffer> Result = Writer.getBufferSharedPointer();
    // Taken by length, since PDF data may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(Result->getBuffer()), Result->getSize());
  } catch (const std::exception& E) {
    throw cairn::Exception(std::string("The PDF's document information cannot be set: ") +
                           E.what());
  }
}

}  // namespace bv
