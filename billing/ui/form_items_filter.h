#pragma once
// The item list's dialogs (billing_search_dialog.h), each made once and shown modally.
//
// "Items Filter": an item type (Delete empties it) and "Suspended" Yes / No / All. OK filters
// the list (or removes the filter when nothing is chosen) and renews its title; Cancel puts the
// choices back; Reset empties them without applying.
//
// "Find Item": an item number and an item (by description). Typing a number chooses the item of
// exactly that number as the user types; choosing an item writes its number; Delete in the item
// box empties both. OK with a number nobody has warns "Item no. '<number>' not found"; with an
// item the list does not show refuses "'<description>' not found" and stays open.

#include "billing/customer_list_rules.h"
#include "billing/ui/billing_search_dialog.h"

namespace bv {

class TfrmItems;

class TfrmItemsFilter : public TBillingSearchDialog {
  Q_OBJECT
 public:
  TfrmItemsFilter(TDataModule1& Core, TfrmItems& List);
  QComboBox* ComboType() const { return FType; }
  TItemFilter Filter() const;
  void SetFilter(const TItemFilter& Filter);

 protected:
  void RememberShown() override { FShown = Filter(); }
  void RestoreShown() override { SetFilter(FShown); }
  bool Apply() override;

 private:
  TfrmItems& FList;
  QComboBox* FType;
  QButtonGroup* FSuspended;
  TItemFilter FShown;
};

class TfrmItemsFind : public TBillingSearchDialog {
  Q_OBJECT
 public:
  TfrmItemsFind(TDataModule1& Core, TfrmItems& List);
  QLineEdit* EditNumber() const { return FNumber; }
  QComboBox* ComboItem() const { return FItem; }

 protected:
  bool Apply() override;

 private:
  TfrmItems& FList;
  QLineEdit* FNumber;
  QComboBox* FItem;
};

}  // namespace bv
