#pragma once
// The services editor's and the meal items editor's own rules. A service is numbered, starts
// with no delivery days and off the mutually exclusive list, keeps its default funding source
// both as the fund's code and as its number (the rules of clients/ read the number), loses the
// mutually exclusive flag past the limit, and cannot be deleted while clients or uncredited
// requests use it; its default items and funding uses go with it. An item is numbered with its
// defaults, guarded, and the reserved item 0 is put back when the items editor closes.

#include "refdata/code_editor_rules.h"

namespace bv {

inline constexpr int32_t MutuallyExclusiveServiceLimit = 50;
// "This program does not support more than 50 mutually exclusive services.50 have already been
// defined!": its five pieces joined as they are.
std::string TooManyExclusiveServicesText();

inline constexpr int32_t ReservedItemID = 0;
inline constexpr std::string_view ReservedItemText = "Suppressed due to non-confirmation";

// Which of the service's controls show for its type and frequency.
struct TServiceVisibility {
  bool Frequency;  // the frequency and delivery-type choices and their caption
  bool Weekdays;   // the delivery-day caption, letters and boxes
};
TServiceVisibility ServiceVisibility(std::string_view ServiceType, std::string_view Frequency);

class TServiceEditorRules : public TCodeEditorRules {
 public:
  using TCodeEditorRules::TCodeEditorRules;
  // The cap on the number of services.
  void BeforeInsert(cairn::TDataSet& DataSet);
  void AfterInsert(cairn::TDataSet& DataSet) override;
  void BeforePost(cairn::TDataSet& DataSet) override;
  void BeforeDelete(cairn::TDataSet& DataSet) override;
  // The rest of the program sees the changed services.
  void AfterClose();
};

class TMealItemRules : public TCodeEditorRules {
 public:
  using TCodeEditorRules::TCodeEditorRules;
  void AfterInsert(cairn::TDataSet& DataSet) override;
  void BeforePost(cairn::TDataSet& DataSet) override;
  // Opens the closed table in item order and, when its first item is not 0, adds the reserved
  // item; the table's after-insert handler is dropped first (the editor is closing), so the
  // item gets no number and no defaults. The table is closed in every case.
  void EnsureReservedItem();
};

}  // namespace bv
