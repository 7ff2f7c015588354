#pragma once
// The item list's dialogs, each made once and shown modally.
//
// "Items Filter": an item type (Delete empties it) and "Suspended" Yes / No / All. OK filters
// the list (or removes the filter when nothing is chosen) and renews its title; Cancel puts the
// choices back; Reset empties them without applying.
//
// "Find Item": an item number and an item (by description). Typing a number chooses the item of
// exactly that number as the user types; choosing an item writes its number; Delete in the item
// box empties both. OK with a number nobody has warns "Item no. '<number>' not found"; with an
// item the list does not show refuses "'<description>' not found" and stays open.

#include <QDialog>

#include "billing/customer_list_rules.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;

namespace bv {

class TDataModule1;
class TFilterChoiceBoxes;
class TfrmItems;

class TfrmItemsFilter : public QDialog {
  Q_OBJECT
 public:
  TfrmItemsFilter(TDataModule1& Core, TfrmItems& List);
  QComboBox* ComboType() const { return FType; }
  TItemFilter Filter() const;
  void SetFilter(const TItemFilter& Filter);
  void OK();
  void Cancel();
  void Reset();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TfrmItems& FList;
  TFilterChoiceBoxes* FBoxes;
  QComboBox* FType;
  QButtonGroup* FSuspended;
  TItemFilter FShown;
};

class TfrmItemsFind : public QDialog {
  Q_OBJECT
 public:
  TfrmItemsFind(TDataModule1& Core, TfrmItems& List);
  QLineEdit* EditNumber() const { return FNumber; }
  QComboBox* ComboItem() const { return FItem; }
  void OK();

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void NumberTyped();
  TDataModule1& FCore;
  TfrmItems& FList;
  QLineEdit* FNumber;
  QComboBox* FItem;
};

}  // namespace bv
