#pragma once
// The display labels of stored fields, by table (names compare without regard to case).

#include <string>
#include <string_view>

namespace cairn {
class TDataSet;
}

namespace bv {

bool HasFieldLabels(std::string_view Table);
// Gives the dataset's fields of the labelled names their labels; other fields keep theirs.
void ApplyFieldLabels(cairn::TDataSet& DataSet, std::string_view Table);
// A field name as words for a reader, where no label is given: "App_Date" "App Date",
// "DocUse_ID" "Doc Use ID", "LAST_NAME" "Last Name", the short forms spoken ("FUND_CD" "Fund
// Code", "MUTL_EXCL" "Mutually Exclusive") and a few names given whole ("ST" "State").
std::string ReadableFieldName(std::string_view FieldName);

}  // namespace bv
