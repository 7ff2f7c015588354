#pragma once
// The report designer's property panel: what the template holds for the selected component
// (the last one chosen; an edit goes to every selected component that has the key), or the
// height of the band chosen. Only what the format has a place for is shown, row by row as the
// component's type holds it; each change is one command of the canvas's history.

#include <QWidget>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bv {

class TReportBandEditor;

class TReportComponentProperties : public QWidget {
  Q_OBJECT
 public:
  TReportComponentProperties(TReportBandEditor& Editor, QWidget* Parent = nullptr);

  // The fields the report's data offers, as "Pipeline.Field".
  void SetFieldChoices(const std::vector<std::string>& Fields);
  void Refresh();

  QDoubleSpinBox* EditLeft() const { return FLeft; }
  QDoubleSpinBox* EditTop() const { return FTop; }
  QDoubleSpinBox* EditWidth() const { return FWidth; }
  QDoubleSpinBox* EditHeight() const { return FHeight; }
  QDoubleSpinBox* EditBandHeight() const { return FBandHeight; }
  QPushButton* ButtonRemoveBand() const { return FRemoveBand; }
  QLineEdit* EditText() const { return FText; }
  QComboBox* ComboField() const { return FField; }
  QLineEdit* EditFormat() const { return FFormat; }
  QComboBox* ComboFontName() const { return FFontName; }
  QDoubleSpinBox* EditFontSize() const { return FFontSize; }
  QCheckBox* CheckBold() const { return FBold; }
  QCheckBox* CheckItalic() const { return FItalic; }
  QCheckBox* CheckUnderline() const { return FUnderline; }
  QLineEdit* EditFontColour() const { return FFontColour; }
  QComboBox* ComboAlignment() const { return FAlign; }
  QComboBox* ComboSymbology() const { return FSymbology; }
  QDoubleSpinBox* EditFrame() const { return FFrame; }
  QCheckBox* CheckStretch() const { return FStretch; }
  QComboBox* ComboPrintWhen() const { return FWhenField; }
  // Whether the row of a widget shows.
  bool RowShown(QWidget* Field) const;

 protected:
  // Enter ends an edit here; it does not press the window's default button.
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void Geometry();
  void Property(const std::string& Key, const nlohmann::json& Value);
  void Font(const std::string& Key, const nlohmann::json& Value);
  void PrintWhen();
  void Show(QWidget* Field, bool Shown);

  TReportBandEditor& FEditor;
  bool FUpdating = false;
  QFormLayout* FForm;
  QLabel* FWhat;
  QDoubleSpinBox *FLeft, *FTop, *FWidth, *FHeight, *FBandHeight, *FFontSize, *FFrame;
  QLineEdit *FText, *FFile, *FParameter, *FFormat, *FFontColour, *FLineColour, *FFill, *FBackground,
      *FWhenValue;
  QComboBox *FField, *FVariable, *FFunction, *FFontName, *FAlign, *FSymbology, *FShape, *FWhenField,
      *FWhenCompare;
  QCheckBox *FBold, *FItalic, *FUnderline, *FWrap, *FStretch, *FShowText, *FKeepAspect,
      *FBlankWhenZero;
  QWidget *FFontStyle, *FWhen, *FBandBox;
  QPushButton* FRemoveBand;
};

}  // namespace bv
