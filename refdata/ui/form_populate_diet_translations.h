#pragma once
// "Populate the Diet Translations Table": rebuilds Diet_Translations from the current diets with
// the chosen separator, width and name or code, with the count to be created and the notice
// window's progress (Cancel stops, the rows written stay).

#include <QDialog>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace bv {

class TDataModule1;
struct TDietTranslationOptions;

class TFormPopulateDietTranslations : public QDialog {
  Q_OBJECT
 public:
  explicit TFormPopulateDietTranslations(TDataModule1& Module, QWidget* Parent = nullptr);
  QComboBox* ComboSeparator() const { return FSeparator; }
  QComboBox* ComboFormat() const { return FFormat; }
  QSpinBox* RzSpinEditLength() const { return FLength; }
  QProgressBar* RzProgressBar1() const { return FProgress; }
  QLabel* LabelMaxTranslations() const { return FCount; }
  QPushButton* ButtonPopulate() const { return FPopulate; }
  // The choices as the rules take them.
  TDietTranslationOptions Options() const;
  void ButtonPopulateClick();

 private:
  TDataModule1& FModule;
  QComboBox* FSeparator;
  QComboBox* FFormat;
  QSpinBox* FLength;
  QProgressBar* FProgress;
  QLabel* FCount;
  QPushButton* FPopulate;
};

}  // namespace bv
