#pragma once
// The items wizard as the activation wizard writes it: its lists, its day-specific choice and
// its statements, handed over at Finish inside the activation's transaction.

#include <string_view>

#include "clients/activation_rules.h"
#include "schedules/items_wizard_rules.h"

namespace bv {

class TItemsWizardActivationItems : public TActivationItems {
 public:
  explicit TItemsWizardActivationItems(TItemsWizardRules& Rules) : FRules(Rules) {}
  void DeleteClientItems() override { FRules.DeleteClientItems(); }
  bool DaySpecific() const override { return FRules.AdjustOneDay; }
  int ChosenDay() const override {
    return FRules.AdjustDay >= 0 && FRules.AdjustDay < 7 ? FRules.AdjustDay : -1;
  }
  void CopyItemsToClient(TItemSet Set, std::string_view DayCode) override {
    FRules.CopyItemsToClient(Set == isCustomizedDay ? FRules.Adjusted : FRules.Typical, DayCode);
  }

 private:
  TItemsWizardRules& FRules;
};

}  // namespace bv
