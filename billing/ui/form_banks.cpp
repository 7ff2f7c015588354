/*
 * Lets banks be listed and edited, with each bank's stored CurrencyID shown as a currency name.
 * The list gets the name through a lookup field and the edit window through a combo box, and both
 * read the lookup module's shared currency table, which is opened before use. The billing base
 * forms do the posting, deleting and positioning; the classes here supply columns, controls and
 * the edit window itself.
 */
#include "billing/ui/form_banks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include "app/data_module1.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/dm_look_ups.h"
#include "billing/ui/form_currencies.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

TfrmBank::TfrmBank(TDataModule1& Core, QWidget* Parent)
    : TFormBillingEdit(Core, BankMember(), Parent) {
  setObjectName("frmBank");
  if (TdmLookUps* LookUps = TdmLookUps::Current()) {
    TdmLookUps::OpenLookUp(*LookUps->tblCurrency);
    TdmLookUps::OpenLookUp(*LookUps->tblGLAccnt);
  }
  AddEdit("&Name:", "BankName");
  auto* Row = new QWidget(TabGeneral());
  auto* Line = new QHBoxLayout(Row);
  Line->setContentsMargins(0, 0, 0, 0);
  FCurrency = new TDBComboBox(Row);
  FCurrency->setObjectName("DBLookupComboBoxCurrency");
  FCurrency->SetDataSource(&DataSource());
  FCurrency->SetDataField("CurrencyID");
  FCurrency->SetReadOnly(!Core.Allows(rkWrite));
  FCurrencies = new QToolButton(Row);
  FCurrencies->setObjectName("btnCurrencies");
  FCurrencies->setText("...");
  FCurrencies->setToolTip("Currencies");
  Line->addWidget(FCurrency, 1);
  Line->addWidget(FCurrencies);
  // The combo box gets the label's mnemonic, the key filter and the focus of a refused value; the
  // wrapper with both widgets is what the layout shows.
  AddControl("C&urrency:", FCurrency, "CurrencyID", Row);
  FillCurrencies();
  connect(FCurrencies, &QToolButton::clicked, this, [this] {
    try {
      OpenCurrencies();
    } catch (const EAbort&) {
    } catch (const std::exception& E) {
      this->Core().Prompt().Show(pkError, E.what());
    }
  });
}

void TfrmBank::FillCurrencies() {
  TdmLookUps* LookUps = TdmLookUps::Current();
  if (LookUps == nullptr) return;
  TCairnTable& Currencies = *LookUps->tblCurrency;
  TdmLookUps::OpenLookUp(Currencies);
  Currencies.Refresh();
  // Clearing and adding items changes the current index, and with signals blocked a refill is not
  // announced as a choice by the user.
  QSignalBlocker Quiet(FCurrency);
  FCurrency->clear();
  for (Currencies.First(); !Currencies.Eof(); Currencies.Next())
    FCurrency->addItem(ToQString(Currencies.FieldByName("CurrencyName")->AsString()),
                       ToQString(Currencies.FieldByName("CurrencyID")->AsString()));
}

// An open drop-down is left alone, since a refill would clear the items the user is choosing from.
void TfrmBank::changeEvent(QEvent* Event) {
  TFormBillingEdit::changeEvent(Event);
  // A currency added in the currency list meanwhile can be picked at once.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow() &&
      !FCurrency->view()->isVisible())
    FillCurrencies();
}

bool TfrmBank::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FCurrency && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete && !FCurrency->ReadOnly()) {
    TCairnTable& Row = Table();
    // A field can be changed only in edit or insert mode, so a row being browsed is switched first
    // and a new row stays in insert mode.
    if (Row.State() != dsEdit && Row.State() != dsInsert) Row.Edit();
    Row.FieldByName("CurrencyID")->Clear();
    return true;
  }
  return TFormBillingEdit::eventFilter(Watched, Event);
}

TfrmCurrencies* TfrmBank::OpenCurrencies() {
  SecurityCheck(Core(), "Currencies", "", rkRead);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct TRestore {
    ~TRestore() { QApplication::restoreOverrideCursor(); }
  } Restore;
  QWidget* Owner = parentWidget();
  TfrmCurrencies* List = nullptr;
  // An edit window made by the bank list has that list's parent, so the parent's direct children
  // are searched first, then all top-level windows; a new list is made only if both fail.
  if (Owner) List = Owner->findChild<TfrmCurrencies*>("frmCurrencies", Qt::FindDirectChildrenOnly);
  for (QWidget* Window : QApplication::topLevelWidgets())
    if (!List && Window->objectName() == "frmCurrencies")
      List = qobject_cast<TfrmCurrencies*>(Window);
  if (!List) List = new TfrmCurrencies(Core(), Owner);
  if (List->isMinimized()) List->showNormal();
  // show() sends no show event to a window already visible, so FormShow is called directly.
  // Positioning follows both calls, so that neither can undo it.
  if (List->isVisible()) List->FormShow();
  List->show();
  List->raise();
  List->activateWindow();
  const TField* Currency = Table().FieldByName("CurrencyID");
  if (Currency->IsNull() || !List->GotoID(Currency->AsInteger())) {
    List->Table1().First();
    List->DBGrid1()->Reload();
  }
  return List;
}

TfrmBanks::TfrmBanks(TDataModule1& Core, QWidget* Parent)
    : TFormBillingList(Core, BankMember(), Parent) {
  setObjectName("frmBanks");
  SetColumns({{"BankName", "Name", 28}, {"CurrencyName", "Currency", 16}});
  QAction* BankBook = new QAction("&Bank Book", this);
  BankBook->setObjectName("ActionBankBook");
  ViewMenu()->insertAction(Action("ActionRefresh"), BankBook);
}

void TfrmBanks::AddFields(TCairnTable& Table) {
  TdmLookUps* LookUps = TdmLookUps::Current();
  if (LookUps == nullptr) return;
  TdmLookUps::OpenLookUp(*LookUps->tblCurrency);
  auto* Name = Table.Fields().Add<TStringField>("CurrencyName", fkLookup);
  Name->SetSize(20);
  Name->SetDisplayLabel("Currency");
  Name->SetKeyFields("CurrencyID");
  Name->SetLookupDataSet(LookUps->tblCurrency.get());
  Name->SetLookupKeyFields("CurrencyID");
  Name->SetLookupResultField("CurrencyName");
}

void TfrmBanks::FormShow() {
  // The names of currencies changed meanwhile.
  if (TdmLookUps* LookUps = TdmLookUps::Current(); LookUps && LookUps->tblCurrency->Active())
    LookUps->tblCurrency->Refresh();
  // The currencies are refreshed before this call because it reloads the grid, whose names come
  // from them.
  TFormBillingList::FormShow();
}

TFormBillingEdit* TfrmBanks::CreateEditForm() {
  // With the list's parent as its own, an edit window survives the destruction of the list.
  return new TfrmBank(Core(), parentWidget());
}

}  // namespace bv
