#pragma once
// "Edit Diet Codes": the Diets table (a diet's number is its bit in every stored diet mask), with
// the count of the 31 diets still free (on red at 10 or fewer), "Delete/Rearrange", which opens
// the restructuring window, and on closing, after any change, the rebuild of the diet
// translations.

#include <functional>

#include "refdata/ui/form_edit_base.h"

class QLabel;

namespace bv {

class TFormModifyChecklistDietCodes;
class TFormPopulateDietTranslations;

inline constexpr std::string_view ClientBeingEditedText =
    "The current Client is being edited! Should any changes to that record be saved before "
    "proceeding?";

class TFormEditDietMods : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditDietMods(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditDietMods() override;
  QLabel* LabelDietsRemaining() const { return FRemaining; }
  QLabel* LabelDietsRemainingCaption() const { return FRemainingCaption; }
  QPushButton* ButtonRearrange() const { return FRearrange; }
  void ButtonRearrangeClick();
  bool lDataChanged = false;
  // The two windows run modally unless a test stands in.
  std::function<void(TFormModifyChecklistDietCodes& Window)> RunRestructure;
  std::function<void(TFormPopulateDietTranslations& Window)> RunTranslations;

 protected:
  void FormShow() override;
  bool FormClose() override;
  void Table1BeforeInsert(cairn::TDataSet& DataSet) override;
  void Table1AfterInsert(cairn::TDataSet& DataSet) override;
  void Table1BeforePost(cairn::TDataSet& DataSet) override;

 private:
  void ShowRemaining();
  QLabel* FRemainingCaption;
  QLabel* FRemaining;
  QPushButton* FRearrange;
};

}  // namespace bv
