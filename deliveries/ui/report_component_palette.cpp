/*
 * Builds a side panel of buttons and lists that put components and bands into the report open in a
 * band editor. Clicks go to the editor as JSON components, band kinds or layout commands, and the
 * editor's Changed and SelectionChanged signals lead back to Refresh, which shows the template's
 * pipeline again. SetData supplies the pipeline names and a callback that tells a pipeline's
 * fields; the chosen pipeline and field are then joined into the name that data components and
 * group bands use. The panel works on the editor through a reference, so the editor must outlive
 * it.
 */
#include "deliveries/ui/report_component_palette.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "deliveries/ui/report_band_editor.h"

namespace bv {

using Json = nlohmann::json;

namespace {

// Changes a copy of the label's own font, so family and size stay as the label had them and just
// the weight differs. The label belongs to Parent.
QLabel* Heading(const char* Text, QWidget* Parent) {
  auto* Result = new QLabel(Text, Parent);
  QFont Bold = Result->font();
  Bold.setBold(true);
  Result->setFont(Bold);
  return Result;
}

}  // namespace

TReportComponentPalette::TReportComponentPalette(TReportBandEditor& Editor, QWidget* Parent)
    : QWidget(Parent), FEditor(Editor) {
  setObjectName("ReportComponentPalette");
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(4, 4, 4, 4);
  Layout->addWidget(Heading("Report data", this));
  FReportPipeline = new QComboBox(this);
  FReportPipeline->setObjectName("ComboReportPipeline");
  FReportPipeline->setToolTip("The pipeline whose records the detail band prints.");
  Layout->addWidget(FReportPipeline);
  Layout->addWidget(Heading("Field", this));
  FPipeline = new QComboBox(this);
  FPipeline->setObjectName("ComboPipeline");
  Layout->addWidget(FPipeline);
  FField = new QComboBox(this);
  FField->setObjectName("ComboPaletteField");
  Layout->addWidget(FField);

  Layout->addWidget(Heading("Components", this));
  auto* Grid = new QGridLayout;
  Grid->setSpacing(3);
  // The helper itself lives only as long as the constructor, but connect stores a copy of Action,
  // so the actions capture just this and read the lists at the click. That is why the Variable
  // button may use FVariable although the list is created further down.
  const auto Add = [&](const char* Name, const char* Caption, int Row, int Column, auto Action) {
    auto* Button = new QPushButton(Caption, this);
    Button->setObjectName(Name);
    Button->setFocusPolicy(Qt::NoFocus);  // the canvas keeps the keys
    Grid->addWidget(Button, Row, Column);
    connect(Button, &QPushButton::clicked, this, Action);
  };
  Add("ButtonAddLabel", "Label", 0, 0, [this] {
    FEditor.AddComponent({{"type", "text"}, {"text", "Label"}, {"width", 30}, {"height", 5}});
  });
  Add("ButtonAddField", "Data field", 0, 1, [this] { AddDataComponent("field", 40, 5); });
  // Without a chosen field a memo starts with fixed text; with one it is bound to that field. The
  // bar code button makes the same choice.
  Add("ButtonAddMemo", "Memo", 1, 0, [this] {
    if (ChosenField().empty())
      FEditor.AddComponent({{"type", "memo"}, {"text", "Memo"}, {"width", 60}, {"height", 10}});
    else
      AddDataComponent("memo", 60, 10);
  });
  Add("ButtonAddLine", "Line", 1, 1, [this] {
    FEditor.AddComponent({{"type", "line"}, {"width", 50}, {"height", 0}});
  });
  Add("ButtonAddShape", "Shape", 2, 0, [this] {
    FEditor.AddComponent(
        {{"type", "shape"}, {"shape", "rectangle"}, {"width", 30}, {"height", 10}});
  });
  Add("ButtonAddPicture", "Picture", 2, 1, [this] { AddDataComponent("image", 30, 20); });
  Add("ButtonAddBarcode", "Bar code", 3, 0, [this] {
    if (ChosenField().empty())
      FEditor.AddComponent({{"type", "barcode"},
                            {"symbology", "Code128"},
                            {"text", "12345"},
                            {"width", 40},
                            {"height", 12}});
    else
      AddDataComponent("barcode", 40, 12);
  });
  Add("ButtonAddSum", "Sum", 3, 1, [this] { AddDataComponent("calc", 25, 5); });
  // A count is added without a field, so unlike the sum it does not go through AddDataComponent
  // and works with nothing chosen.
  Add("ButtonAddCount", "Count", 4, 0, [this] {
    FEditor.AddComponent({{"type", "calc"}, {"function", "count"}, {"width", 20}, {"height", 5}});
  });
  Add("ButtonAddSystem", "Variable", 4, 1, [this] {
    FEditor.AddComponent({{"type", "system"},
                          {"variable", FVariable->currentText().toStdString()},
                          {"width", 35},
                          {"height", 5}});
  });
  Layout->addLayout(Grid);
  FVariable = new QComboBox(this);
  FVariable->setObjectName("ComboPaletteVariable");
  for (const char* Name : {"PageNofM", "PageNumber", "PageCount", "PrintDate", "PrintTime",
                           "PrintDateTime", "DocumentName", "ReportTitle", "RecordNo"})
    FVariable->addItem(Name);
  Layout->addWidget(FVariable);

  Layout->addWidget(Heading("Bands", this));
  auto* Bands = new QGridLayout;
  Bands->setSpacing(3);
  const auto Band = [&](const char* Name, const char* Caption, int Row, int Column,
                        TLayoutBandKind Kind) {
    auto* Button = new QPushButton(Caption, this);
    Button->setObjectName(Name);
    Button->setFocusPolicy(Qt::NoFocus);
    Bands->addWidget(Button, Row, Column);
    // Kind is captured by value because the click comes long after this helper's parameters are
    // gone.
    connect(Button, &QPushButton::clicked, this, [this, Kind] {
      if (Kind != bkGroup) return FEditor.AddBand(Kind);
      // The group breaks on a field of the report's own pipeline by its bare name.
      std::string Field = ChosenField();
      const std::string& Own = FEditor.Layout().Template().Main.Pipeline;
      // With the report on "Orders", "Orders.City" becomes "City", while "Clients.City" keeps its
      // prefix. The dot in the comparison keeps "Orders2.City" from matching "Orders".
      if (!Own.empty() && Field.starts_with(Own + ".")) Field = Field.substr(Own.size() + 1);
      FEditor.AddBand(bkGroup, Field);
    });
  };
  Band("ButtonAddTitle", "Title", 0, 0, bkTitle);
  Band("ButtonAddSummary", "Summary", 0, 1, bkSummary);
  Band("ButtonAddPageHeader", "Page header", 1, 0, bkPageHeader);
  Band("ButtonAddPageFooter", "Page footer", 1, 1, bkPageFooter);
  Band("ButtonAddDetail", "Detail", 2, 0, bkDetail);
  Band("ButtonAddGroup", "Group on field", 2, 1, bkGroup);
  Layout->addLayout(Bands);
  Layout->addStretch();
  // Long pipeline names do not widen the palette; the lists open as wide as they need.
  for (QComboBox* Box : {FReportPipeline, FPipeline, FField, FVariable}) {
    Box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Box->setMinimumContentsLength(14);
  }

  connect(FPipeline, &QComboBox::currentIndexChanged, this, [this] { FillFields(); });
  // The activated signal comes from the user's choice alone, so Refresh can set the index without
  // starting another edit and adding to the history.
  connect(FReportPipeline, &QComboBox::activated, this, [this] {
    const std::string Name = FReportPipeline->currentText().toStdString();
    FEditor.Edit([&](TReportLayout& Layout) {
      // The empty row hands over a JSON null instead of an empty string.
      Layout.SetReportProperty("pipeline", Name.empty() ? Json() : Json(Name));
    });
  });
  connect(&FEditor, &TReportBandEditor::Changed, this, [this] { Refresh(); });
  connect(&FEditor, &TReportBandEditor::SelectionChanged, this, [this] { Refresh(); });
}

// Finds a button by the object name given in the constructor, and answers null when there is none
// of that name.
QPushButton* TReportComponentPalette::Button(const char* Name) const {
  return findChild<QPushButton*>(Name);
}

void TReportComponentPalette::SetData(std::vector<std::string> Pipelines, TFieldsOf FieldsOf) {
  FFieldsOf = std::move(FieldsOf);
  // The remembered field lists came from the previous callback and would be stale under the new
  // one.
  FFields.clear();
  // Clearing and filling FPipeline changes its current index, which signals FillFields; the flag
  // holds that back until both lists are complete.
  FUpdating = true;
  FPipeline->clear();
  // None chosen at first: a pipeline may open its data to tell its fields, which waits until
  // the user asks for them.
  FPipeline->addItem("");
  FReportPipeline->clear();
  FReportPipeline->addItem("");
  for (const std::string& Name : Pipelines) {
    FPipeline->addItem(QString::fromStdString(Name));
    FReportPipeline->addItem(QString::fromStdString(Name));
  }
  FUpdating = false;
  FillFields();
  // The refill dropped the shown report pipeline, so it is selected again from the template.
  Refresh();
}

void TReportComponentPalette::FillFields() {
  if (FUpdating) return;
  FField->clear();
  const std::string Pipeline = FPipeline->currentText().toStdString();
  if (Pipeline.empty()) return;
  // Each pipeline is asked for its fields once and then served from FFields until SetData empties
  // it. A failed request is remembered as an empty list, so it is not repeated at every choice.
  auto It = FFields.find(Pipeline);
  if (It == FFields.end()) {
    std::vector<std::string> Fields;
    FField->setToolTip("");
    try {
      if (FFieldsOf) Fields = FFieldsOf(Pipeline);
    } catch (const std::exception& E) {
      // Its data cannot be opened here (it may need a window's parameters).
      FField->setToolTip(QString::fromStdString(E.what()));
      Fields.clear();
    }
    It = FFields.emplace(Pipeline, std::move(Fields)).first;
  }
  std::vector<std::string> Chosen;
  for (const std::string& Field : It->second) {
    FField->addItem(QString::fromStdString(Field));
    // FieldsChosen carries full names such as "Orders.City", while the list shows "City".
    Chosen.push_back(Pipeline + "." + Field);
  }
  emit FieldsChosen(Chosen);
}

// Runs after edits, undo, redo and selection changes, so the list follows the template however its
// pipeline was changed. A template without a pipeline selects the empty row.
void TReportComponentPalette::Refresh() {
  if (!FEditor.Layout().Loaded()) return;
  const QString Own = QString::fromStdString(FEditor.Layout().Template().Main.Pipeline);
  // A pipeline the data does not offer (now) is still shown as the template names it.
  if (FReportPipeline->findText(Own) < 0) FReportPipeline->addItem(Own);
  FReportPipeline->setCurrentIndex(FReportPipeline->findText(Own));
}

// Gives "Pipeline.Field", or an empty string while either list has nothing chosen; callers take
// the empty string as no choice.
std::string TReportComponentPalette::ChosenField() const {
  if (FPipeline->currentText().isEmpty() || FField->currentText().isEmpty()) return {};
  return (FPipeline->currentText() + "." + FField->currentText()).toStdString();
}

void TReportComponentPalette::AddDataComponent(const char* Type, double Width, double Height) {
  const std::string Field = ChosenField();
  if (Field.empty()) {
    if (FEditor.OnError) FEditor.OnError("Please choose a pipeline and a field first.");
    return;
  }
  Json Component = {{"type", Type}, {"field", Field}, {"width", Width}, {"height", Height}};
  // Type is a plain character pointer, and == on it would compare addresses; the string_view
  // compares the text. A "calc" on "Orders.Total" thus gets the function "sum".
  if (std::string_view(Type) == "calc") Component["function"] = "sum";
  if (std::string_view(Type) == "barcode") Component["symbology"] = "Code128";
  FEditor.AddComponent(std::move(Component));
}

void TReportComponentPalette::keyPressEvent(QKeyEvent* Event) {
  // Accepting the key stops it here; passed on to a parent dialog, Enter could press the default
  // button and close the window.
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter)
    Event->accept();
  else
    QWidget::keyPressEvent(Event);
}

}  // namespace bv
