#pragma once
// The merge-file export windows in the window catalogue: "TFormClientBills", "TFormCustomMerge"
// and "TFormFilteredClientsMerge".

namespace bv {

void RegisterMergeWindows();

}  // namespace bv
