#pragma once
// "Manage Racial/Ethnic Identities": the identities list over the code-table editor base, with
// its categories drop-down from the configuration (typed text accepted), the category editor
// behind the label "Edit Categories", the dates stamped, and no deleting of an identity a
// client still has.

#include <functional>
#include <memory>

#include "refdata/ui/form_edit_base.h"

class QComboBox;
class QLabel;

namespace bv {

class TEthnicIdentityRules;
class TDBEdit;

class TFormEditEthnicities : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditEthnicities(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditEthnicities() override;
  QComboBox* DBComboBoxEthnicCategories() const { return FCategories; }
  void LabelEditCategoriesClick();
  // The category editor, run modally unless a test answers (true: it ended with OK).
  std::function<bool()> EditCategories;

 protected:
  void FormShow() override;
  void Table1AfterInsert(cairn::TDataSet& DataSet) override;
  void Table1BeforePost(cairn::TDataSet& DataSet) override;
  void Table1BeforeDelete(cairn::TDataSet& DataSet) override;

 private:
  void FillCategories();
  std::unique_ptr<TEthnicIdentityRules> FRules;
  QComboBox* FCategories;
};

}  // namespace bv
