#pragma once
// What a pick from a list asks of the search dialog: its caption and the columns it shows. The
// dialog shows the list's rows and, on OK, leaves the list on the row picked.

#include <functional>
#include <string>
#include <vector>

namespace cairn {
class TDataSet;
}

namespace bv {

struct TLookupColumn {
  std::string Field;
  int Width = 10;  // in characters
  std::string Title;
};

struct TLookupRequest {
  std::string Caption;
  std::vector<TLookupColumn> Columns;
};

// Shows the list and answers whether a row was picked (the list's current row).
using TLookupPort = std::function<bool(cairn::TDataSet& List, const TLookupRequest& Request)>;

}  // namespace bv
