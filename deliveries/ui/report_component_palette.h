#pragma once
// The report designer's palette: the components a report may hold (label, data field, memo,
// line, shape, picture, bar code, sum, count, system variable), added to the canvas's current
// band, and the bands a report may have (title, page header and footer, detail, summary, and a
// group breaking on a field). Data fields, sums, pictures and bar codes take the pipeline and
// field chosen here among those the report's data offers; the report's own pipeline (whose
// records the detail band prints) is chosen here too.

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QPushButton;

namespace bv {

class TReportBandEditor;

class TReportComponentPalette : public QWidget {
  Q_OBJECT
 public:
  // A pipeline's fields, asked for once the pipeline is chosen (a pipeline may have to open its
  // data to tell them); a pipeline that cannot tell them offers none.
  using TFieldsOf = std::function<std::vector<std::string>(const std::string& Pipeline)>;

  TReportComponentPalette(TReportBandEditor& Editor, QWidget* Parent = nullptr);

  // The pipelines the report's data offers.
  void SetData(std::vector<std::string> Pipelines, TFieldsOf FieldsOf);
  // Shows the report's pipeline as the template holds it.
  void Refresh();

  QComboBox* ComboReportPipeline() const { return FReportPipeline; }
  QComboBox* ComboPipeline() const { return FPipeline; }
  QComboBox* ComboField() const { return FField; }
  QComboBox* ComboVariable() const { return FVariable; }
  QPushButton* Button(const char* Name) const;
  // The chosen field as a template names it: "Pipeline.Field" ("" when none is chosen).
  std::string ChosenField() const;

 signals:
  // The fields of the chosen pipeline, as "Pipeline.Field".
  void FieldsChosen(const std::vector<std::string>& Fields);

 protected:
  // Enter ends an edit here; it does not press the window's default button.
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void FillFields();
  void AddDataComponent(const char* Type, double Width, double Height);

  TReportBandEditor& FEditor;
  TFieldsOf FFieldsOf;
  std::map<std::string, std::vector<std::string>> FFields;
  bool FUpdating = false;
  QComboBox* FReportPipeline;
  QComboBox* FPipeline;
  QComboBox* FField;
  QComboBox* FVariable;
};

}  // namespace bv
