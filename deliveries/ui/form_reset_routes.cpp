/*
 * Fills a combo box with "code - description" entries from the data module's route query and gives
 * back the code part of the chosen one. The list is read once, during construction. The code is
 * not kept apart from the text, so FormCreate's entry format and RouteCodeOfEntry's parsing must
 * change together.
 */
#include "deliveries/ui/form_reset_routes.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/qt_text.h"
#include "deliveries/ui/dialog_buttons.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"

namespace bv {

std::string RouteCodeOfEntry(std::string_view Entry) {
  // Without a "-" find returns npos and the whole entry is taken. "R1 - North side" is cut to "R1
  // " and trimmed to "R1".
  std::string_view Code = Entry.substr(0, Entry.find('-'));
  while (!Code.empty() && Code.front() == ' ') Code.remove_prefix(1);
  while (!Code.empty() && Code.back() == ' ') Code.remove_suffix(1);
  return std::string(Code);
}

TFormResetRoutes::TFormResetRoutes(TDataModule1& Module, QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormResetRoutes");
  setWindowTitle("Select a Route");
  auto* Layout = new QVBoxLayout(this);
  auto* Group = new QGroupBox("Set the Route of the selected clients to", this);
  Group->setObjectName("GroupBoxRoute");
  auto* GroupLayout = new QVBoxLayout(Group);
  FRoutes = new QComboBox(Group);
  FRoutes->setObjectName("RzComboBoxRoutes");
  FRoutes->setMinimumContentsLength(24);
  GroupLayout->addWidget(FRoutes);
  Layout->addWidget(Group);
  AddOKCancelButtons(*this, *Layout);
  // The combo box must exist by now, because FormCreate adds to it.
  FormCreate(Module);
}

void TFormResetRoutes::FormCreate(TDataModule1& Module) {
  cairn::TCairnQuery& Routes = Module.Query("QueryRoutes");
  try {
    if (!Routes.Active()) Module.OpenQuery(Routes);
    // The query may already be open and standing on another row, so reading starts from First. It
    // is left open and at its end.
    for (Routes.First(); !Routes.Eof(); Routes.Next())
      FRoutes->addItem(ToQString(Routes.FieldByName("Route_ID")->AsString() + " - " +
                                 Routes.FieldByName("Route_Desc")->AsString()));
  } catch (const std::exception& E) {
    LogError("TFormResetRoutes.FormCreate", E.what());
    Module.Prompt().Show(pkError, E.what());
  }
  if (FRoutes->count() > 0) FRoutes->setCurrentIndex(0);
}

std::string TFormResetRoutes::RouteCode() const {
  // With no entry the current text is empty, and so is the code.
  return RouteCodeOfEntry(FromQString(FRoutes->currentText()));
}

}  // namespace bv
