/*
 * Edits the ethnic identities table on the shared code-table base, adding three bound fields and a
 * link to the category editor. The category choices are read when the form shows and again after
 * that editor ends with OK. A typed category is written to the row by a handler of its own.
 * Insert, post and delete run the base's handling before that of TEthnicIdentityRules.
 */
#include "refdata/ui/form_edit_ethnicities.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/data_module1.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "clients/ethnicity_rules.h"
#include "engine/access/table.h"
#include "refdata/ui/form_edit_ethnic_categories.h"

namespace bv {

using namespace cairn;

TFormEditEthnicities::TFormEditEthnicities(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, "Ethnic_Identities", Parent),
      FRules(std::make_unique<TEthnicIdentityRules>(Module)) {
  setObjectName("FormEditEthnicities");
  setWindowTitle("Manage Racial/Ethnic Identities");
  SetColumnTitle("Record_ID", "Record ID");
  SetColumnTitle("Ethnic_Category", "Ethnic Category");
  SetColumnTitle("Ethnic_Identity", "Ethnic Identity");
  auto* RecordID = new TDBEdit(TabEdit());
  RecordID->setObjectName("DBEditRecordID");
  RecordID->SetDataSource(DataSource1());
  RecordID->SetDataField("Record_ID");
  RecordID->SetReadOnly(true);
  RecordID->setMaximumWidth(90);
  EditFields()->addRow("Record ID", RecordID);
  auto* Identity = new TDBEdit(TabEdit());
  Identity->setObjectName("DBEditEthnicIdentity");
  Identity->SetDataSource(DataSource1());
  Identity->SetDataField("Ethnic_Identity");
  Identity->setMaxLength(50);
  EditFields()->addRow("Ethnic &Identity", Identity);
  auto* Categories = new TDBComboBox(TabEdit());
  Categories->setObjectName("DBComboBoxEthnicCategories");
  Categories->SetDataSource(DataSource1());
  Categories->SetDataField("Ethnic_Category");
  Categories->setEditable(true);
  // Keeps typed text out of the drop-down list; the handler below puts it into the row instead.
  Categories->setInsertPolicy(QComboBox::NoInsert);
  // Typed text is a category too.
  connect(Categories->lineEdit(), &QLineEdit::editingFinished, this, [this, Categories] {
    TCairnTable& Table = Table1();
    if (!Table.Active()) return;
    const std::string Text = FromQString(Categories->currentText());
    // Unchanged text ends here, so merely tabbing through the field does not put the row into edit
    // state.
    if (Table.FieldByName("Ethnic_Category")->AsString() == Text) return;
    if (Table.State() != dsEdit && Table.State() != dsInsert) Table.Edit();
    Table.FieldByName("Ethnic_Category")->SetAsString(Text);
  });
  FCategories = Categories;
  EditFields()->addRow("Ethnic &Category", Categories);
  auto* EditLabel = new QLabel("<a href=\"#\">Edit Categories</a>", TabEdit());
  EditLabel->setObjectName("LabelEditCategories");
  connect(EditLabel, &QLabel::linkActivated, this, &TFormEditEthnicities::LabelEditCategoriesClick);
  EditFields()->addRow(QString(), EditLabel);
  EditCategories = [this] {
    // The this-> is needed: plain Module would name the constructor's parameter, which the lambda
    // does not capture.
    TFormEditEthnicCategories Editor(this->Module(), this);
    return Editor.exec() == QDialog::Accepted;
  };
}

// Defined here because the header only declares TEthnicIdentityRules, and unique_ptr needs the
// complete type to delete it.
TFormEditEthnicities::~TFormEditEthnicities() = default;

void TFormEditEthnicities::FillCategories() {
  // The combo shows the row's category again as the items arrive.
  FCategories->clear();
  // The category serves as both the item's text and its data, since the row stores the wording
  // itself and no code.
  for (const std::string& Category : EthnicCategories(Module()))
    FCategories->addItem(ToQString(Category), ToQString(Category));
}

void TFormEditEthnicities::FormShow() {
  TFormEditBase::FormShow();
  FillCategories();
}

void TFormEditEthnicities::LabelEditCategoriesClick() {
  try {
    // After a cancel the list keeps its present items, as nothing was saved.
    if (EditCategories()) FillCategories();
  } catch (const std::exception& E) {
    Module().Prompt().Show(pkError, E.what());
  }
}

void TFormEditEthnicities::Table1AfterInsert(TDataSet& DataSet) {
  TFormEditBase::Table1AfterInsert(DataSet);
  FRules->AfterInsert(DataSet);
}

void TFormEditEthnicities::Table1BeforePost(TDataSet& DataSet) {
  TFormEditBase::Table1BeforePost(DataSet);
  FRules->BeforePost(DataSet);
}

// If the base's handling throws, the rules are not reached and the exception goes on to the
// caller.
void TFormEditEthnicities::Table1BeforeDelete(TDataSet& DataSet) {
  TFormEditBase::Table1BeforeDelete(DataSet);
  FRules->BeforeDelete(DataSet);
}

}  // namespace bv
