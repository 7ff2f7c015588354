#pragma once
// The base of the billing lists' filter and find dialogs (customers, items, payments, invoices):
// each is made once by its list, kept, and shown modally, with a form of labelled boxes and the
// buttons "OK" (the default) and "Cancel" (Escape), a filter's "&Reset" before them.
//
// A filter dialog has choice boxes over the billing lookups (TFilterChoiceBoxes: filled again
// at each show, the choices kept; Delete empties one) and Yes / No / All groups. Each show
// remembers the choices (RememberShown) so that Cancel puts them back (RestoreShown); OK closes
// the boxes' lists and hands the choices to the list (Apply), and closes unless Apply refused;
// Reset empties the boxes and checks every "All" (ResetOwn empties the dialog's other boxes),
// applying nothing.
//
// A find dialog pairs a number box with a name box over a lookup table: each key typed in the
// number box chooses the entry of exactly that number (case and all) or none; choosing a name
// writes its number; Delete in the name box empties both. A number nobody has is refused with
// the dialog's text, the number selected for correction: on OK (NumberLookedUp), and, where the
// dialog asks for it, as soon as the number box is left. Closing empties both boxes and puts
// the focus in the number box.
//
//   TfrmItemsFilter::TfrmItemsFilter(TDataModule1& Core, TfrmItems& List)
//       : TBillingSearchDialog(Core, List, "frmItemsFilter", "Items Filter"), FList(List) {
//     FType = Combo("ComboBoxType");
//     Form()->addRow("&Type:", FType);
//     FSuspended = AddYesNoAll("Suspended", "RadioGroupSuspended", true);
//     AddButtons(true);
//     SetChoiceBoxes({{FType, &TdmLookUps::tblItemType, "ItemTypeID", "TypeName"}});
//   }

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/prompt_service.h"
#include "billing/ui/filter_choice_boxes.h"

class QButtonGroup;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace bv {

class TDataModule1;

class TBillingSearchDialog : public QDialog {
  Q_OBJECT
 public:
  // Made over its list's window, named and captioned.
  TBillingSearchDialog(TDataModule1& Core, QWidget& List, const char* Name, const char* Title);

  // The buttons' commands; Escape is Cancel.
  virtual void OK();
  void Cancel() { reject(); }
  virtual void Reset();
  void reject() override;

  QPushButton* btnOK() const { return FOK; }
  QPushButton* btnCancel() const { return FCancel; }

 protected:
  TDataModule1& Core() const { return FCore; }
  QVBoxLayout* Body() const { return FBody; }
  QFormLayout* Form() const { return FForm; }
  // A combo box or line edit of the dialog named Name.
  QComboBox* Combo(const char* Name);
  QLineEdit* Line(const char* Name, int MaxLength = 0);
  // A group of "Yes", "No" and "All" (scYes, scNo, scAll of TSuspendedChoice / TYesNoAll),
  // "All" checked; with mnemonics "&Yes", "&No", "&All".
  QButtonGroup* AddYesNoAll(const QString& Title, const char* Name, bool Mnemonics);
  static QRadioButton* Radio(const QButtonGroup& Group, int Choice);
  // The buttons row: "&Reset" (filters), "OK", "Cancel".
  void AddButtons(bool WithReset);

  // ---- Filters
  void SetChoiceBoxes(std::vector<TFilterChoiceBoxes::TBox> Boxes);
  TFilterChoiceBoxes* ChoiceBoxes() const { return FBoxes; }
  virtual void RememberShown() {}
  virtual void RestoreShown() {}
  // Hands the choices to the list; false keeps the dialog open.
  virtual bool Apply() { return true; }
  virtual void ResetOwn() {}

  // ---- Finds
  struct TNumberAndName {
    QLineEdit* Number;
    QComboBox* Name;
    std::unique_ptr<cairn::TCairnTable> TdmLookUps::*Table;
    const char* KeyField;     // "CustomerID"
    const char* NumberField;  // "CustomerNo"
    const char* NameField;    // "CustomerName"
    // The refusal of a number nobody has.
    TPromptKind NotFoundKind;
    std::function<std::string(std::string_view Number)> NotFoundText;
    bool CheckOnLeaving = false;
  };
  void PairNumberAndName(TNumberAndName Pair);
  // The number box's text read as typed: chooses its entry, or none.
  void NumberTyped();
  // The number looked up: true when it is empty or has its entry; otherwise refused (told, the
  // number selected, the name emptied).
  bool CheckNumber();
  // For OK: a number typed without an entry chosen is looked up first; false when refused (or
  // refused already as the box was left).
  bool NumberLookedUp();
  // The chosen entry's key, 0 for none.
  int32_t ChosenKey() const;

  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TDataModule1& FCore;
  QVBoxLayout* FBody;
  QFormLayout* FForm;
  QPushButton* FOK = nullptr;
  QPushButton* FCancel = nullptr;
  TFilterChoiceBoxes* FBoxes = nullptr;
  std::vector<QButtonGroup*> FGroups;
  std::unique_ptr<TNumberAndName> FPair;
  // The number refused as the box was left: OK does not refuse it a second time.
  QString FWarned;
};

}  // namespace bv
