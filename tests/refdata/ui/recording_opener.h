#pragma once
// A main window for the configuration windows' tests: it records what they ask of it ("fields "
// and the dataset's name, "recreate NAPIS") and does nothing else.

#include <string>
#include <string_view>
#include <vector>

#include "app/opener.h"

namespace bv::testing {

class TRecordingOpener : public TOpener {
 public:
  void SetControlsState(cairn::TCairnComponent*, bool) override {}
  void BookmarkClients() override {}
  void ShowTransactionStatus(bool) override {}
  void BoldScheduledDeliveriesButton(int32_t) override {}
  void BoldAddressOverridesButton(int32_t) override {}
  void BoldMealsButton(int32_t) override {}
  void SetDatasetFieldVisibilityAndLabelsFromStoredSettings(std::string_view Name) override {
    Calls.push_back("fields " + std::string(Name));
  }
  void RecreateNAPISForm() override { Calls.push_back("recreate NAPIS"); }
  void RefreshLists() override { Calls.push_back("refresh lists"); }
  std::vector<std::string> Calls;
};

}  // namespace bv::testing
