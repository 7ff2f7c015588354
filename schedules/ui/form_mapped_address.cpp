/*
 * Builds its window in code, a web view above a Close button, and leaves loading the map until the
 * dialog is shown. At that point showEvent reads the mapping choice and the template from Config
 * and has OverrideMapURL combine the template with the stored address into the URL to open.
 */
#include "schedules/ui/form_mapped_address.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QShowEvent>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/ui/web_view.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "schedules/address_override_rules.h"
#include "schedules/statement.h"

namespace bv {

TFormMappedAddress::TFormMappedAddress(TDataModule1& Module, TMapAddress Address, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FAddress(std::move(Address)), FView(NewWebView(this)) {
  setObjectName("FormMappedAddress");
  setWindowTitle("Mapped Address");
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(FView->Widget(), 1);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(Close);
  Layout->addLayout(Buttons);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  resize(720, 540);
}

TFormMappedAddress::~TFormMappedAddress() = default;

void TFormMappedAddress::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Restoring a minimised window must not load the map again.
  if (Event->spontaneous()) return;
  try {
    std::string Mapping, Template;
    // The fields are read by position, so they must follow the order of the select. Without a row
    // Mapping stays empty and nothing is opened.
    TStatement(FModule).ForEach("select MAPPING, MAPPING_URL from Config", {},
                                [&](cairn::TDataSet& Row) {
                                  Mapping = Row.Fields()[0]->AsString();
                                  Template = Row.Fields()[1]->AsString();
                                });
    if (Mapping != "Q") return;
    FView->Navigate(OverrideMapURL(Template, FAddress.Address1, FAddress.City, FAddress.State,
                                   FAddress.PostalCode));
  } catch (const std::exception& E) {
    // Caught here because Qt does not support exceptions leaving an event handler.
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
