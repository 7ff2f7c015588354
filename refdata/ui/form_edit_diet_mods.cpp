/*
 * Extends the shared code-table editor with a form for the diet table that shows how many diets
 * are still free and leaves removal to a separate restructuring window. The table-event overrides
 * call the base first and then the data module's CodeTableRules. Those rules and the restructuring
 * window report changes through DietListChanged hooks, which set lDataChanged, and FormClose reads
 * that flag to decide whether the translations window runs. The module's hook captures this form,
 * so it has to be cleared before the form goes.
 */
#include "refdata/ui/form_edit_diet_mods.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "app/code_table_rules.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "engine/access/table.h"
#include "refdata/diet_restructure.h"
#include "refdata/ui/form_modify_checklist_diet_codes.h"
#include "refdata/ui/form_populate_diet_translations.h"

namespace bv {

using namespace cairn;

TFormEditDietMods::TFormEditDietMods(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, "Diets", Parent) {
  setObjectName("FormEditDietMods");
  setWindowTitle("Edit Diet Codes");
  Table1().SetIndexFieldNames("DIET_ID");
  AddEdit("Diet ID:", "DIET_ID", "DBEditDietID", true);
  AddEdit("Diet &Modification:", "DIET_DESC", "DBEditDietDesc", false, 35);
  AddEdit("&Identifier:", "DIET_CODE", "DBEditDietCode", false, 30);
  FRemainingCaption = new QLabel("Diets Remaining:", TabEdit());
  FRemainingCaption->setObjectName("LabelDietsRemainingCaption");
  FRemaining = new QLabel(TabEdit());
  FRemaining->setObjectName("LabelDietsRemaining");
  // A QLabel paints its palette's Window colour only with this switched on; without it the red set
  // by ShowRemaining would not show.
  for (QLabel* Label : {FRemainingCaption, FRemaining}) Label->setAutoFillBackground(true);
  FRemaining->setMinimumWidth(FRemaining->fontMetrics().averageCharWidth() * 4);
  auto* Remaining = new QHBoxLayout;
  Remaining->addWidget(FRemaining);
  Remaining->addStretch(1);
  EditFields()->addRow(FRemainingCaption, Remaining);
  SetGridColumns({{"DIET_ID", 4, "ID", true},
                  {"DIET_DESC", 30, "Description", true},
                  {"DIET_CODE", 12, "Code", true},
                  {"DATE_CREATED", 10, "Created", true},
                  {"LAST_UPDATED", 16, "Updated", true}});
  // The navigator has no delete: diets go through the restructuring, which keeps the masks.
  if (auto* Delete = findChild<QPushButton*>("NavigatorDelete")) Delete->hide();
  FRearrange = new QPushButton("Delete/&Rearrange", this);
  FRearrange->setObjectName("ButtonRearrange");
  FRearrange->setAutoDefault(false);
  connect(FRearrange, &QPushButton::clicked, this, &TFormEditDietMods::ButtonRearrangeClick);
  // Goes in just before the bar's last item: with 4 items there, it takes index 3.
  BottomBar()->insertWidget(BottomBar()->count() - 1, FRearrange);
  RunRestructure = [](TFormModifyChecklistDietCodes& Window) { Window.exec(); };
  RunTranslations = [](TFormPopulateDietTranslations& Window) { Window.exec(); };
}

// Clears the hook here as well, for a form destroyed without a completed FormClose; the rules
// would otherwise call into a dead object.
TFormEditDietMods::~TFormEditDietMods() {
  Module().CodeTableRules().DietListChanged = nullptr;
}

void TFormEditDietMods::ShowRemaining() {
  const bool Adding = Table1().State() == dsInsert;
  // A row being inserted is counted by hand: 20 saved diets and a new one give 31 - 21 = 10, which
  // turns both labels red. A closed table counts as empty.
  const int Left =
      MaximumDietTypes - (Table1().Active() ? Table1().RecordCount() + (Adding ? 1 : 0) : 0);
  FRemaining->setText(QString::number(Left));
  const QColor Back = Left <= 10 ? QColor(Qt::red) : palette().color(QPalette::Button);
  for (QLabel* Label : {FRemainingCaption, FRemaining}) {
    QPalette Colours = Label->palette();
    Colours.setColor(QPalette::Window, Back);
    Label->setPalette(Colours);
  }
}

void TFormEditDietMods::FormShow() {
  TFormEditBase::FormShow();
  // Reset after the base has shown the form and before the hook is set, so only later changes
  // count.
  lDataChanged = false;
  Module().CodeTableRules().DietListChanged = [this] { lDataChanged = true; };
  ShowRemaining();
}

void TFormEditDietMods::Table1BeforeInsert(TDataSet& DataSet) {
  TFormEditBase::Table1BeforeInsert(DataSet);
  Module().CodeTableRules().DietsBeforeInsert(DataSet);
}

void TFormEditDietMods::Table1AfterInsert(TDataSet& DataSet) {
  TFormEditBase::Table1AfterInsert(DataSet);
  Module().CodeTableRules().DietsAfterInsert(DataSet);
}

void TFormEditDietMods::Table1BeforePost(TDataSet& DataSet) {
  TFormEditBase::Table1BeforePost(DataSet);
  Module().CodeTableRules().DietsBeforePost(DataSet);
  // The row is still in dsInsert here, so the count already includes the diet about to be saved.
  ShowRemaining();
}

void TFormEditDietMods::ButtonRearrangeClick() {
  try {
    TCairnTable& Clients = Module().Table("TableClients");
    if (Clients.Active() && Editing(Clients)) {
      // An answer other than OK drops the client's edits; the rearranging goes on either way.
      if (Module().Prompt().Ask(pkConfirmation, ClientBeingEditedText, pbOKCancel) == paOK)
        Clients.Post();
      else
        Clients.Cancel();
    }
    // A pending diet is saved before the window opens; if the post throws, the window does not
    // open.
    if (Editing(Table1())) {
      Table1().Post();
      lDataChanged = true;
    }
    {
      TFormModifyChecklistDietCodes Window(Module(), this);
      // The window has a rules object of its own, so it needs its own hook besides the one
      // FormShow set on the module's rules.
      Window.Rules().DietListChanged = [this] { lDataChanged = true; };
      RunRestructure(Window);
    }
    Table1().Refresh();
    TCairnTable& Diets = Module().Table("TableDietTypes");
    if (Diets.Active()) Diets.Refresh();
    RefreshGrid();
    ShowRemaining();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    Module().Prompt().Show(pkError, E.what());
    LogException("TFormEditDietMods.ButtonRearrangeClick", std::current_exception());
  }
}

bool TFormEditDietMods::FormClose() {
  // A refused close leaves the hook in place, so further changes are still noted.
  if (!TFormEditBase::FormClose()) return false;
  Module().CodeTableRules().DietListChanged = nullptr;
  // The module's diets follow what was edited here.
  TCairnTable& Diets = Module().Table("TableDietTypes");
  if (Diets.Active()) Diets.Refresh();
  if (lDataChanged) {
    // A failure here is shown but does not keep the form open.
    try {
      TFormPopulateDietTranslations Window(Module(), this);
      RunTranslations(Window);
    } catch (const std::exception& E) {
      Module().Prompt().Show(pkError, E.what());
    }
  }
  return true;
}

}  // namespace bv
