#pragma once
// Bar codes of the report layer, encoded by zint: the bars of a symbol in the symbology's own
// units (one module wide), for the engine to scale into its component.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_document.h"

namespace bv {

struct TBarcodeShape {
  std::vector<TReportBar> Bars;
  double Width = 0, Height = 0;
  std::string Text;  // the human-readable line, check digits included
  bool TwoDimensional = false;
};

// Encodes Data (engine text) in a zint symbology; raises cairn::Exception with zint's reason
// when the symbology cannot hold the data.
TBarcodeShape EncodeBarcode(int32_t Symbology, std::string_view Data);

}  // namespace bv
