#pragma once
// The edit half of the billing list and edit form convention: one row of a billing reference
// table in a window of its own, made for New or Edit by its list and freed when it closes.
// Several may be open at once.
//
// The window has its own table on the member's table (the row's stored fields), a data source,
// a page control whose first page is "General" with the field controls, and "&OK" and
// "&Cancel" on the button panel Panel2. Its caption is the row's name ("New Currency" while a
// new row has neither ID nor name). Enter moves to the next control (not in a memo or an open
// drop-down list).
//
// OK posts the row through the member's rules (billing_list_rules.h: the rights gate, required
// fields, lookups that must still exist, a new row's ID), flushes the table and moves the list
// to the posted row, then closes. A refused value puts the focus on its control with its
// message and keeps the row in its mode; the engine's duplicate key shows the member's
// "already exists" at the name. Cancel drops the row. Closing a changed row asks "Do you want to
// save changes?" (Yes: OK, No: Cancel, Cancel: the window stays); an untouched new row closes
// silently. Without the right to change data the fields are read-only and OK is disabled.
//
// A member derives from it, adds its controls to GeneralFields() in its constructor (AddEdit,
// AddControl), names the name control and adds its own checks or keys where the convention
// leaves room:
//
//   class TfrmCurrency : public TFormBillingEdit {
//    public:
//     TfrmCurrency(TDataModule1& Core, QWidget* Parent)
//         : TFormBillingEdit(Core, CurrencyMember(), Parent) {
//       setObjectName("frmCurrency");
//       AddEdit("&Name:", "CurrencyName");
//       AddEdit("&Exchange Rate:", "ExchangeRate", "Factor by which to multiply foreign amount");
//     }
//   };

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "billing/billing_list_rules.h"

class QFormLayout;
class QPushButton;
class QTabWidget;

namespace cairn {
class TCairnTable;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBEdit;
class TFormBillingList;

class TFormBillingEdit : public QWidget {
  Q_OBJECT
 public:
  TFormBillingEdit(TDataModule1& Core, const TBillingListMember& Member, QWidget* Parent = nullptr);
  ~TFormBillingEdit() override;

  cairn::TCairnTable& Table() const { return *FTable; }
  cairn::TDataSource& DataSource() const { return *FDataSource; }
  TBillingListRules& Rules() const { return *FRules; }
  TDataModule1& Core() const { return FCore; }
  QTabWidget* PageControl1() const { return FPages; }
  QWidget* TabGeneral() const { return FGeneral; }
  QWidget* Panel2() const { return FPanel2; }
  QPushButton* btnOK() const { return FOK; }
  QPushButton* btnCancel() const { return FCancel; }

  // A new row in insert mode; or the row with this ID in browse (false when there is none).
  void StartNew();
  bool StartEdit(int32_t ID);
  // The list moved to the row once it is posted.
  void SetList(TFormBillingList* List) { FList = List; }

  // The buttons' commands. OK answers whether the window closed.
  bool OK();
  void CancelRow();

 protected:
  QFormLayout* GeneralFields() const { return FFields; }
  // A data-aware edit of a field, with its label (mnemonic marked) and hint, on the General
  // page; the first one added is the name control.
  TDBEdit* AddEdit(const QString& Label, const std::string& Field, const QString& Hint = {});
  // An edit as AddEdit makes it with a "..." button beside it (the button's hint; enabled while
  // the edit holds text) that runs Command: the dial and mail buttons.
  TDBEdit* AddEditWithButton(const QString& Label, const std::string& Field, const char* ButtonName,
                             const QString& ButtonHint, std::function<void()> Command);
  // Any control of a field, for the focus a refused value of the field takes.
  void AddControl(const QString& Label, QWidget* Control, const std::string& Field,
                  QWidget* Row = nullptr);
  QWidget* ControlOf(const std::string& Field) const;
  // The control a refused value of the field focuses, where it is not on the General page (or
  // stands for another field: a salesman's name at the first name).
  void SetControlOf(const std::string& Field, QWidget* Control);
  QWidget* NameControl() const { return ControlOf(FRules->Member().NameField); }
  // Shows a refusal at the control of its field.
  void Refuse(const std::string& Field, std::string_view Message);

  // The caption, on every change of the row (a window with a fixed caption keeps its own).
  virtual void UpdateCaption();

  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // Whether closing may go on: asks about a changed row, runs OK or Cancel.
  bool MayClose();
  TDataModule1& FCore;
  std::unique_ptr<TBillingListRules> FRules;
  std::unique_ptr<cairn::TCairnTable> FTable;
  std::unique_ptr<cairn::TDataSource> FDataSource;
  QPointer<TFormBillingList> FList;
  QTabWidget* FPages;
  QWidget* FGeneral;
  QFormLayout* FFields;
  QWidget* FPanel2;
  QPushButton* FOK;
  QPushButton* FCancel;
  std::map<std::string, QWidget*> FControls;
  QSize FClientSize;
  bool FClosing = false;
};

}  // namespace bv
