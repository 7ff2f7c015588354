/*
 * Encodes a text as a bar code with zint and hands back plain rectangles. The engine text goes to
 * zint as UTF-8, zint builds the symbol and then its vector drawing, and the bars are copied into
 * a shape of our own before the zint symbol is freed. A refusal at either zint step, or an empty
 * symbol, ends in a cairn::Exception.
 */
#include "app/report_barcode.h"

#include <zint.h>

#include <memory>

#include "engine/support/codepage.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

struct TSymbolDeleter {
  void operator()(zint_symbol* Symbol) const { ZBarcode_Delete(Symbol); }
};

bool IsTwoDimensional(int32_t Symbology) {
  return Symbology == BARCODE_QRCODE || Symbology == BARCODE_DATAMATRIX ||
         Symbology == BARCODE_PDF417;
}

}  // namespace

TBarcodeShape EncodeBarcode(int32_t Symbology, std::string_view Data) {
  std::unique_ptr<zint_symbol, TSymbolDeleter> Symbol(ZBarcode_Create());
  if (!Symbol) throw cairn::Exception("no memory for the bar code");
  Symbol->symbology = Symbology;
  Symbol->show_hrt = 0;
  // zint reads UTF-8 for the symbologies that take more than ASCII.
  const std::string Utf8 = cairn::AnsiToUtf8(Data);
  Symbol->input_mode = UNICODE_MODE;
  const int Result = ZBarcode_Encode(
      Symbol.get(), reinterpret_cast<const unsigned char*>(Utf8.data()), int(Utf8.size()));
  // Codes below ZINT_ERROR are warnings: the symbol was still made, so it is used.
  if (Result >= ZINT_ERROR) throw cairn::Exception(Symbol->errtxt);
  if (ZBarcode_Buffer_Vector(Symbol.get(), 0) >= ZINT_ERROR || !Symbol->vector)
    throw cairn::Exception(Symbol->errtxt);
  TBarcodeShape Shape;
  Shape.Width = Symbol->vector->width;
  Shape.Height = Symbol->vector->height;
  for (const zint_vector_rect* Rect = Symbol->vector->rectangles; Rect; Rect = Rect->next)
    Shape.Bars.push_back({Rect->x, Rect->y, Rect->width, Rect->height});
  Shape.Text = cairn::Utf8ToAnsi(reinterpret_cast<const char*>(Symbol->text));
  // When zint gives no readable line, the data itself stands in.
  if (Shape.Text.empty()) Shape.Text = std::string(Data);
  Shape.TwoDimensional = IsTwoDimensional(Symbology);
  if (Shape.Width <= 0 || Shape.Height <= 0) throw cairn::Exception("the symbol is empty");
  return Shape;
}

}  // namespace bv
