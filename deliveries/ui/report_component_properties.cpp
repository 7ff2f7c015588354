/*
 * Builds one form row for each setting a report component can have, shows the rows that fit the
 * selected component's type, and turns finished edits into changes of the report layout. Refresh()
 * carries values from the layout to the widgets; Geometry(), Property(), Font() and PrintWhen()
 * carry them back through FEditor.Edit(). The editor's Changed and SelectionChanged signals lead
 * to Refresh() again, so the widgets follow the layout. FUpdating is set while widgets are being
 * filled, and the writers return at once while it is set, so that filling a box is not taken for
 * an edit.
 */
#include "deliveries/ui/report_component_properties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/qt_text.h"
#include "deliveries/ui/report_band_editor.h"

namespace bv {

using Json = nlohmann::json;

namespace {

// The entry's text is both what an edit writes and what Refresh() looks up, so the order here is
// free. The same holds for Variables.
constexpr const char* Symbologies[] = {"Code128",         "Code39",  "Code39Extended", "Code93",
                                       "EAN13",           "EAN8",    "UPCA",           "UPCE",
                                       "Interleaved2of5", "Codabar", "QRCode",         "DataMatrix",
                                       "PDF417",          "Postnet", "IntelligentMail"};
constexpr const char* Variables[] = {"PageNumber",   "PageCount",   "PageNofM",
                                     "PrintDate",    "PrintTime",   "PrintDateTime",
                                     "DocumentName", "ReportTitle", "RecordNo"};
// Refresh() picks the entry by the number of the parsed enum value, while an edit writes the
// entry's text. The order here must therefore follow that of the enum; the same goes for Shapes
// and Alignments.
constexpr const char* Functions[] = {"sum", "count", "min", "max", "average"};
constexpr const char* Shapes[] = {"rectangle", "roundRect", "ellipse"};
constexpr const char* Alignments[] = {"left", "center", "right"};
// The comparisons of a condition, as the template writes them.
constexpr const char* Compares[] = {"notEmpty",  "empty",    "equals",
                                    "notEquals", "lessThan", "greaterThan"};

// Pads with zeros to six hex digits: 0xFF gives "#0000ff", then "#0000FF". Upper case is also what
// ColourValue() produces, so a colour shown and left alone reads back in the same form.
QString Colour(uint32_t Rgb) {
  return QString("#%1").arg(Rgb, 6, 16, QChar('0')).toUpper();
}

// The box holds its value within the range and rounds it to two decimals. Without keyboard
// tracking, half-typed numbers are not announced as values.
QDoubleSpinBox* Spin(const char* Name, double Minimum, double Maximum, const char* Suffix,
                     QWidget* Parent) {
  auto* Result = new QDoubleSpinBox(Parent);
  Result->setObjectName(Name);
  Result->setRange(Minimum, Maximum);
  Result->setDecimals(2);
  Result->setSuffix(Suffix);
  Result->setKeyboardTracking(false);
  return Result;
}

// NoInsert keeps Enter in an editable box from adding the typed text to its list of choices.
QComboBox* PropertyCombo(const char* Name, bool Editable, QWidget* Parent) {
  auto* Result = new QComboBox(Parent);
  Result->setObjectName(Name);
  Result->setEditable(Editable);
  if (Editable) Result->setInsertPolicy(QComboBox::NoInsert);
  return Result;
}

// The length is deduced from the array, so an entry added to a table above needs no count changed
// here.
template <size_t N>
void AddItems(QComboBox* Box, const char* const (&Items)[N]) {
  for (const char* Item : Items) Box->addItem(Item);
}

QLineEdit* Line(const char* Name, QWidget* Parent) {
  auto* Result = new QLineEdit(Parent);
  Result->setObjectName(Name);
  return Result;
}

QCheckBox* Check(const char* Name, const char* Caption, QWidget* Parent) {
  auto* Result = new QCheckBox(Caption, Parent);
  Result->setObjectName(Name);
  return Result;
}

// A colour key's value from its box: "" removes the key.
Json ColourValue(const QLineEdit* Edit) {
  // " #ff0000 " becomes "#FF0000". An empty box gives a null value, which Property() compares as
  // "key absent".
  const QString Text = Edit->text().trimmed();
  return Text.isEmpty() ? Json() : Json(Text.toUpper().toStdString());
}

}  // namespace

// Rows come first, then the connections, and Refresh() last, because it touches every row's
// widget. The widgets belong to this panel through Qt's parent chain, so nothing here is deleted
// by hand.
TReportComponentProperties::TReportComponentProperties(TReportBandEditor& Editor, QWidget* Parent)
    : QWidget(Parent), FEditor(Editor) {
  setObjectName("ReportComponentProperties");
  FForm = new QFormLayout(this);
  FForm->setContentsMargins(4, 4, 4, 4);
  FForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  FWhat = new QLabel(this);
  FWhat->setObjectName("LabelSelection");
  // One line, cut where the panel ends: a word-wrapped label here kept the form layout from
  // giving rows shown again their room.
  FWhat->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FForm->addRow(FWhat);
  // The band's rows, in a box of their own shown instead of the component's.
  FBandBox = new QWidget(this);
  auto* BandForm = new QFormLayout(FBandBox);
  BandForm->setContentsMargins(0, 0, 0, 0);
  FBandHeight = Spin("EditBandHeight", 0, 5000, " mm", FBandBox);
  BandForm->addRow("Band &height:", FBandHeight);
  FRemoveBand = new QPushButton("Remove &band", FBandBox);
  FRemoveBand->setObjectName("ButtonRemoveBand");
  // In a dialog a push button is otherwise an auto-default one, which Enter could press, and this
  // one removes a band.
  FRemoveBand->setAutoDefault(false);
  BandForm->addRow("", FRemoveBand);
  FForm->addRow(FBandBox);
  FLeft = Spin("EditLeft", -1000, 5000, " mm", this);
  FTop = Spin("EditTop", -1000, 5000, " mm", this);
  FWidth = Spin("EditWidth", -5000, 5000, " mm", this);
  FHeight = Spin("EditHeight", -5000, 5000, " mm", this);
  FForm->addRow("&Left:", FLeft);
  FForm->addRow("&Top:", FTop);
  FForm->addRow("&Width:", FWidth);
  FForm->addRow("H&eight:", FHeight);
  FText = Line("EditText", this);
  FForm->addRow("Te&xt:", FText);
  // Editable, so a field can be typed that is not among the choices given to SetFieldChoices().
  FField = PropertyCombo("ComboField", true, this);
  FForm->addRow("&Field:", FField);
  FFile = Line("EditFile", this);
  FForm->addRow("Picture file:", FFile);
  FParameter = Line("EditParameter", this);
  FForm->addRow("Parameter:", FParameter);
  FVariable = PropertyCombo("ComboVariable", false, this);
  AddItems(FVariable, Variables);
  FForm->addRow("&Variable:", FVariable);
  FFunction = PropertyCombo("ComboFunction", false, this);
  AddItems(FFunction, Functions);
  FForm->addRow("F&unction:", FFunction);
  FFormat = Line("EditFormat", this);
  FFormat->setPlaceholderText("#,##0.00  mm/dd/yyyy  Yes;No");
  FForm->addRow("Fo&rmat:", FFormat);
  FFontName = PropertyCombo("ComboFontName", true, this);
  // Suggestions only: the box is editable and takes any other name.
  for (const char* Name : {"Arial", "Times New Roman", "Courier New", "Tahoma", "Verdana"})
    FFontName->addItem(Name);
  FForm->addRow("F&ont:", FFontName);
  FFontSize = Spin("EditFontSize", 1, 500, " pt", this);
  FFontSize->setDecimals(1);
  FForm->addRow("Font si&ze:", FFontSize);
  // The three style boxes sit in one holder, so that Show() hides or shows them as a single row.
  FFontStyle = new QWidget(this);
  auto* Style = new QHBoxLayout(FFontStyle);
  Style->setContentsMargins(0, 0, 0, 0);
  FBold = Check("CheckBold", "&Bold", FFontStyle);
  FItalic = Check("CheckItalic", "&Italic", FFontStyle);
  FUnderline = Check("CheckUnderline", "U&nderline", FFontStyle);
  for (QCheckBox* Box : {FBold, FItalic, FUnderline}) Style->addWidget(Box);
  Style->addStretch();
  FForm->addRow("", FFontStyle);
  FFontColour = Line("EditFontColour", this);
  FFontColour->setPlaceholderText("#000000");
  FForm->addRow("Font colour:", FFontColour);
  FAlign = PropertyCombo("ComboAlignment", false, this);
  AddItems(FAlign, Alignments);
  FForm->addRow("&Alignment:", FAlign);
  // One box serves two keys: "weight" for lines and shapes, "border" for other components. The
  // handler below chooses the key when writing, Refresh() the value when showing.
  FFrame = Spin("EditFrame", 0, 20, " pt", this);
  FForm->addRow("Frame / line &width:", FFrame);
  FLineColour = Line("EditLineColour", this);
  FLineColour->setPlaceholderText("#000000");
  FForm->addRow("Line colour:", FLineColour);
  FShape = PropertyCombo("ComboShape", false, this);
  AddItems(FShape, Shapes);
  FForm->addRow("Shape:", FShape);
  FFill = Line("EditFill", this);
  FFill->setPlaceholderText("none");
  FForm->addRow("Fill:", FFill);
  FBackground = Line("EditBackground", this);
  FBackground->setPlaceholderText("none");
  FForm->addRow("Background:", FBackground);
  FSymbology = PropertyCombo("ComboSymbology", false, this);
  AddItems(FSymbology, Symbologies);
  FForm->addRow("Bar &code:", FSymbology);
  FShowText = Check("CheckShowText", "Text under the bars", this);
  FForm->addRow("", FShowText);
  FWrap = Check("CheckWordWrap", "Word wrap", this);
  FForm->addRow("", FWrap);
  FStretch = Check("CheckStretch", "&Stretch to its text", this);
  FForm->addRow("", FStretch);
  FBlankWhenZero = Check("CheckBlankWhenZero", "Blank when zero", this);
  FForm->addRow("", FBlankWhenZero);
  FKeepAspect = Check("CheckKeepAspect", "Keep aspect", this);
  FForm->addRow("", FKeepAspect);
  // Visibility: the condition under which it prints.
  FWhen = new QWidget(this);
  auto* When = new QVBoxLayout(FWhen);
  When->setContentsMargins(0, 0, 0, 0);
  FWhenField = PropertyCombo("ComboPrintWhen", true, FWhen);
  FWhenField->lineEdit()->setPlaceholderText("always");
  FWhenField->setToolTip("A field, @parameter or #variable; empty: it always prints.");
  auto* WhenTest = new QHBoxLayout;
  FWhenCompare = PropertyCombo("ComboPrintWhenCompare", false, FWhen);
  AddItems(FWhenCompare, Compares);
  FWhenValue = Line("EditPrintWhenValue", FWhen);
  WhenTest->addWidget(FWhenCompare);
  WhenTest->addWidget(FWhenValue, 1);
  When->addWidget(FWhenField);
  When->addLayout(WhenTest);
  FForm->addRow("&Prints when:", FWhen);

  // Each editor writes its key once its edit is done.
  for (QDoubleSpinBox* Box : {FLeft, FTop, FWidth, FHeight})
    connect(Box, &QDoubleSpinBox::editingFinished, this, [this] { Geometry(); });
  connect(FBandHeight, &QDoubleSpinBox::editingFinished, this, [this] {
    // With no report shown there may be no bands at all, so the index is checked before it is
    // used.
    if (FUpdating || FEditor.CurrentBand() >= FEditor.Layout().Bands().size()) return;
    const size_t Band = FEditor.CurrentBand();
    if (FEditor.Layout().Bands()[Band].Band.Height == FBandHeight->value()) return;
    const double Height = FBandHeight->value();
    FEditor.Edit([&](TReportLayout& Layout) { Layout.SetBandHeight(Band, Height, false); });
  });
  connect(FRemoveBand, &QPushButton::clicked, this, [this] {
    const size_t Band = FEditor.CurrentBand();
    if (Band >= FEditor.Layout().Bands().size()) return;
    // The selection goes first: its references hold band numbers, which would point at a missing
    // or a different band after the removal.
    FEditor.SetSelection({});
    FEditor.Edit([&](TReportLayout& Layout) { Layout.RemoveBand(Band); });
    // Keeps the index in range: removing band 2 of three leaves two, and min(2, 1) makes band 1
    // current, while removing band 0 keeps 0. Should no band be left, size() - 1 wraps to the
    // largest size_t and the minimum is Band itself; Refresh() then finds no band at that index.
    FEditor.SetCurrentBand(std::min(Band, FEditor.Layout().Bands().size() - 1));
    Refresh();
  });
  // Only an emptied "format" is passed as null, to remove the key; an emptied text, file or
  // parameter is stored as "". The key is wrapped in a string_view because comparing two char
  // pointers would compare addresses.
  const auto OnText = [this](QLineEdit* Edit, const char* Key) {
    connect(Edit, &QLineEdit::editingFinished, this, [this, Edit, Key] {
      const std::string Text = Edit->text().toStdString();
      Property(Key, Text.empty() && std::string_view(Key) == "format" ? Json() : Json(Text));
    });
  };
  OnText(FText, "text");
  OnText(FFile, "file");
  OnText(FParameter, "parameter");
  OnText(FFormat, "format");
  // An emptied box writes nothing: the component keeps its field, and the next Refresh() shows it
  // again.
  connect(FField->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    const std::string Field = FField->currentText().trimmed().toStdString();
    if (!Field.empty()) Property("field", Field);
  });
  // activated is raised by the user's choice only, not by the calls that fill the box. The
  // editingFinished that follows when the focus leaves finds the value already stored and, with
  // one component selected, adds no second command.
  connect(FField, &QComboBox::activated, this,
          [this] { Property("field", FField->currentText().trimmed().toStdString()); });
  const auto OnChoice = [this](QComboBox* Box, const char* Key) {
    connect(Box, &QComboBox::activated, this,
            [this, Box, Key] { Property(Key, Box->currentText().toStdString()); });
  };
  OnChoice(FVariable, "variable");
  OnChoice(FFunction, "function");
  OnChoice(FAlign, "align");
  OnChoice(FSymbology, "symbology");
  OnChoice(FShape, "shape");
  const auto OnFlag = [this](QCheckBox* Box, const char* Key) {
    // clicked, unlike toggled, is not raised by setChecked(), so filling the boxes in Refresh()
    // does not come back as an edit.
    connect(Box, &QCheckBox::clicked, this, [this, Box, Key] { Property(Key, Box->isChecked()); });
  };
  OnFlag(FWrap, "wrap");
  OnFlag(FStretch, "stretch");
  OnFlag(FShowText, "showText");
  OnFlag(FKeepAspect, "keepAspect");
  OnFlag(FBlankWhenZero, "blankWhenZero");
  // As with the field, an empty name is dropped, so a font is not left nameless by clearing the
  // box.
  connect(FFontName->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    const std::string Name = FFontName->currentText().trimmed().toStdString();
    if (!Name.empty()) Font("name", Name);
  });
  connect(FFontName, &QComboBox::activated, this,
          [this] { Font("name", FFontName->currentText().toStdString()); });
  connect(FFontSize, &QDoubleSpinBox::editingFinished, this,
          [this] { Font("size", FFontSize->value()); });
  const auto OnStyle = [this](QCheckBox* Box, const char* Key) {
    connect(Box, &QCheckBox::clicked, this, [this, Box, Key] { Font(Key, Box->isChecked()); });
  };
  OnStyle(FBold, "bold");
  OnStyle(FItalic, "italic");
  OnStyle(FUnderline, "underline");
  connect(FFontColour, &QLineEdit::editingFinished, this,
          [this] { Font("color", ColourValue(FFontColour)); });
  connect(FLineColour, &QLineEdit::editingFinished, this,
          [this] { Property("color", ColourValue(FLineColour)); });
  connect(FFill, &QLineEdit::editingFinished, this,
          [this] { Property("fill", ColourValue(FFill)); });
  connect(FBackground, &QLineEdit::editingFinished, this,
          [this] { Property("background", ColourValue(FBackground)); });
  connect(FFrame, &QDoubleSpinBox::editingFinished, this, [this] {
    if (FUpdating || FEditor.Selection().empty()) return;
    // The component chosen last decides the key for the whole selection: if it is a line, 2 pt is
    // written as "weight", if it is a label, as "border".
    const std::string Type = FEditor.Layout().ComponentType(FEditor.Selection().back());
    Property(Type == "line" || Type == "shape" ? "weight" : "border", FFrame->value());
  });
  // All four signals go to the same writer, since the condition is stored as one object and
  // replaced whole.
  connect(FWhenField->lineEdit(), &QLineEdit::editingFinished, this, [this] { PrintWhen(); });
  connect(FWhenField, &QComboBox::activated, this, [this] { PrintWhen(); });
  connect(FWhenCompare, &QComboBox::activated, this, [this] { PrintWhen(); });
  connect(FWhenValue, &QLineEdit::editingFinished, this, [this] { PrintWhen(); });

  connect(&FEditor, &TReportBandEditor::SelectionChanged, this, [this] { Refresh(); });
  connect(&FEditor, &TReportBandEditor::ComponentActivated, this, [this] {
    // The first of these rows on show gets the focus. isHidden() tests the widget's own flag,
    // which Show() sets, and not whether the panel is on the screen. FField is a combo box, so the
    // cast gives null and its text is not selected.
    for (QWidget* Edit : std::initializer_list<QWidget*>{FText, FField, FParameter, FFile})
      if (!Edit->isHidden()) {
        Edit->setFocus(Qt::OtherFocusReason);
        if (auto* Line = qobject_cast<QLineEdit*>(Edit)) Line->selectAll();
        return;
      }
  });
  connect(&FEditor, &TReportBandEditor::Changed, this, [this] { Refresh(); });
  Refresh();
}

// clear() empties the edit text and the first item added would replace it, so what stood in each
// box is saved and put back. The blank first entry of the condition's box lets the user return to
// "always prints".
void TReportComponentProperties::SetFieldChoices(const std::vector<std::string>& Fields) {
  FUpdating = true;
  for (QComboBox* Box : {FField, FWhenField}) {
    const QString Text = Box->currentText();
    Box->clear();
    if (Box == FWhenField) Box->addItem("");
    for (const std::string& Field : Fields) Box->addItem(QString::fromStdString(Field));
    Box->setEditText(Text);
  }
  FUpdating = false;
}

// The band's widgets are not hidden themselves, only their holder is. While a component is
// selected, FBandHeight thus has no hidden flag of its own, and the holder's flag makes the answer
// false.
bool TReportComponentProperties::RowShown(QWidget* Field) const {
  return !Field->isHidden() && (Field->parentWidget() != FBandBox || !FBandBox->isHidden());
}

// The row's widgets themselves are hidden: a row hidden through the form layout before the panel
// was first shown kept no room when shown again.
void TReportComponentProperties::Show(QWidget* Field, bool Shown) {
  Field->setVisible(Shown);
  // There is no label for a row added with an empty caption, such as the check boxes.
  if (QWidget* Label = FForm->labelForField(Field)) Label->setVisible(Shown);
}

// Fills the whole panel anew from the layout. The flag must cover hiding as well as filling,
// because a box that loses the focus when hidden raises editingFinished. It is cleared at the end,
// so a return added midway would have to clear it too, or later edits would be ignored.
void TReportComponentProperties::Refresh() {
  FUpdating = true;
  const TReportLayout& Layout = FEditor.Layout();
  const bool HasBand = Layout.Loaded() && FEditor.CurrentBand() < Layout.Bands().size();
  const bool HasComponent = Layout.Loaded() && !FEditor.Selection().empty();
  // All component rows are hidden first and shown again by type below, so a row that the new
  // selection lacks cannot stay behind from the last one.
  for (QWidget* Field : std::initializer_list<QWidget*>{
           FLeft,       FTop,      FWidth,    FHeight,     FText,          FField,      FFile,
           FParameter,  FVariable, FFunction, FFormat,     FFontName,      FFontSize,   FFontStyle,
           FFontColour, FAlign,    FFrame,    FLineColour, FShape,         FFill,       FBackground,
           FSymbology,  FShowText, FWrap,     FStretch,    FBlankWhenZero, FKeepAspect, FWhen})
    Show(Field, false);
  // A selected component takes precedence: the band's rows show only when nothing is selected.
  FBandBox->setVisible(HasBand && !HasComponent);
  if (!HasBand && !HasComponent) {
    FWhat->setText("No report is shown.");
  } else if (!HasComponent) {
    const TLayoutBand& Band = Layout.Bands()[FEditor.CurrentBand()];
    FWhat->setText("Band: " + ToQString(Band.Caption));
    FBandHeight->setValue(Band.Band.Height);
  } else {
    const TLayoutRef Ref = FEditor.Selection().back();
    const TReportComponent& C = Layout.Component(Ref);
    // Two views of one component: C holds the parsed values, which the numbers, flags and colours
    // come from, while the plain texts are read from the JSON itself.
    const Json& Object = Layout.ComponentJson(Ref);
    const std::string Type = Layout.ComponentType(Ref);
    QString What =
        QString::fromStdString(Type) + " in " + ToQString(Layout.Bands()[Ref.Band].Caption);
    if (FEditor.Selection().size() > 1)
      What += QString(" (%1 selected)").arg(FEditor.Selection().size());
    FWhat->setText(What);
    // Asks what the type may hold, not what this component holds now, so a key not yet set still
    // gets its row.
    const auto Has = [&](const char* Key) { return ComponentHasKey(Type, Key); };
    for (QWidget* Field : std::initializer_list<QWidget*>{FLeft, FTop, FWidth, FHeight})
      Show(Field, true);
    FLeft->setValue(C.Left);
    FTop->setValue(C.Top);
    FWidth->setValue(C.Width);
    FHeight->setValue(C.Height);
    // The text is set for hidden rows too, and a missing key gives "", so nothing remains from the
    // component shown before.
    const auto ShowText = [&](QLineEdit* Edit, const char* Key, bool Shown) {
      Show(Edit, Shown);
      Edit->setText(QString::fromStdString(Object.value(Key, "")));
    };
    // A data field is edited through its "field" row, so its text row stays hidden even though the
    // type may have the key.
    ShowText(FText, "text", Has("text") && Type != "field");
    ShowText(FFile, "file", Has("file"));
    ShowText(FParameter, "parameter", Has("parameter"));
    ShowText(FFormat, "format", Has("format"));
    Show(FField, Has("field"));
    FField->setEditText(QString::fromStdString(Object.value("field", "")));
    Show(FVariable, Has("variable"));
    FVariable->setCurrentText(QString::fromStdString(Object.value("variable", "")));
    Show(FFunction, Has("function") && Type == "calc");
    FFunction->setCurrentIndex(int(C.Function));
    const bool Look = Has("font") && Type != "subreport" && Type != "crosstab";
    for (QWidget* Field :
         std::initializer_list<QWidget*>{FFontName, FFontSize, FFontStyle, FFontColour})
      Show(Field, Look);
    FFontName->setEditText(QString::fromStdString(C.Font.Name));
    FFontSize->setValue(C.Font.Size);
    FBold->setChecked(C.Font.Bold);
    FItalic->setChecked(C.Font.Italic);
    FUnderline->setChecked(C.Font.Underline);
    FFontColour->setText(Colour(C.Font.Color));
    Show(FAlign, Has("align"));
    FAlign->setCurrentIndex(int(C.Alignment));
    // A type with "weight" shows its pen width, another its border; the row is hidden if it has
    // neither.
    const bool Pen = Has("weight");
    Show(FFrame, Pen || Has("border"));
    FFrame->setValue(Pen ? C.PenWidth : C.Border);
    Show(FLineColour, Has("color"));
    FLineColour->setText(Colour(C.PenColor));
    Show(FShape, Has("shape"));
    FShape->setCurrentIndex(int(C.Shape));
    Show(FFill, Has("fill"));
    // No fill shows as an empty box with the "none" placeholder, and ColourValue() turns the empty
    // box back into "no key". The background works the same way.
    FFill->setText(C.Fill ? Colour(*C.Fill) : QString());
    Show(FBackground, Has("background"));
    FBackground->setText(C.Background ? Colour(*C.Background) : QString());
    Show(FSymbology, Has("symbology"));
    FSymbology->setCurrentText(QString::fromStdString(C.SymbologyName));
    Show(FShowText, Has("showText"));
    FShowText->setChecked(C.ShowText);
    Show(FWrap, Has("wrap"));
    FWrap->setChecked(C.WordWrap);
    Show(FStretch, Has("stretch"));
    FStretch->setChecked(C.Stretch);
    Show(FBlankWhenZero, Has("blankWhenZero"));
    FBlankWhenZero->setChecked(C.BlankWhenZero);
    Show(FKeepAspect, Has("keepAspect"));
    FKeepAspect->setChecked(C.KeepAspect);
    Show(FWhen, true);
    QString Source;
    int Compare = 0;
    QString Value;
    // The reverse of PrintWhen(): {"parameter": "Limit", "greaterThan": 5} shows as "@Limit",
    // comparison 5 and the value "5". If several sources are present, a variable wins over a
    // parameter and a parameter over a field; of several comparisons, the last in the order of
    // Compares is shown.
    if (const auto It = Object.find("printWhen"); It != Object.end() && It->is_object()) {
      if (It->contains("field")) Source = QString::fromStdString((*It)["field"].get<std::string>());
      if (It->contains("parameter"))
        Source = "@" + QString::fromStdString((*It)["parameter"].get<std::string>());
      if (It->contains("variable"))
        Source = "#" + QString::fromStdString((*It)["variable"].get<std::string>());
      for (int I = 0; I < int(std::size(Compares)); ++I)
        if (It->contains(Compares[I])) {
          Compare = I;
          const Json& Given = (*It)[Compares[I]];
          // For "empty" and "notEmpty" PrintWhen() stores true, which is neither text nor number,
          // so the value box stays blank.
          if (Given.is_string()) Value = QString::fromStdString(Given.get<std::string>());
          if (Given.is_number()) Value = QString::number(Given.get<double>());
        }
    }
    FWhenField->setEditText(Source);
    FWhenCompare->setCurrentIndex(Compare);
    FWhenValue->setText(Value);
    // Without a source it always prints: there is nothing to compare.
    FWhenCompare->setEnabled(!Source.isEmpty());
    // Entries 0 and 1 of Compares, "notEmpty" and "empty", take no value. This test depends on
    // those two staying first in the table.
    FWhenValue->setEnabled(!Source.isEmpty() && Compare >= 2);
  }
  FUpdating = false;
}

// Writes the four boxes as one change, to the last chosen component only, unlike Property() and
// Font(), which hand over the whole selection.
void TReportComponentProperties::Geometry() {
  if (FUpdating || FEditor.Selection().empty()) return;
  const TLayoutRef Ref = FEditor.Selection().back();
  const TReportComponent& C = FEditor.Layout().Component(Ref);
  // Read before the edit, so that the change does not depend on boxes which a Refresh() may fill
  // anew.
  const double Left = FLeft->value(), Top = FTop->value(), Width = FWidth->value(),
               Height = FHeight->value();
  if (C.Left == Left && C.Top == Top && C.Width == Width && C.Height == Height) return;
  FEditor.Edit(
      [&](TReportLayout& Layout) { Layout.SetGeometry(Ref, Left, Top, Width, Height, false); });
}

// Writes one key for the whole selection; a null value stands for removing it.
void TReportComponentProperties::Property(const std::string& Key, const Json& Value) {
  if (FUpdating || FEditor.Selection().empty()) return;
  const std::vector<TLayoutRef> Selection = FEditor.Selection();
  // What the component holds already is no edit (a field left without a change).
  const Json& Object = FEditor.Layout().ComponentJson(Selection.back());
  // The shortcut holds for a single component only: with several selected, the last one may have
  // the value already while others differ. A null value is no change when the key is absent.
  // contains() must come before Object[Key], since reading a missing key of a const JSON object is
  // undefined.
  if (Selection.size() == 1 &&
      (Value.is_null() ? !Object.contains(Key) : Object.contains(Key) && Object[Key] == Value))
    return;
  FEditor.Edit([&](TReportLayout& Layout) { Layout.SetProperty(Selection, Key, Value); });
}

// Like Property(), but for a key inside the "font" object, so both the object and the key in it
// must exist before the values are compared.
void TReportComponentProperties::Font(const std::string& Key, const Json& Value) {
  if (FUpdating || FEditor.Selection().empty()) return;
  const std::vector<TLayoutRef> Selection = FEditor.Selection();
  const Json& Object = FEditor.Layout().ComponentJson(Selection.back());
  if (Selection.size() == 1 && Object.contains("font") && Object["font"].contains(Key) &&
      Object["font"][Key] == Value)
    return;
  FEditor.Edit([&](TReportLayout& Layout) { Layout.SetFont(Selection, Key, Value); });
}

void TReportComponentProperties::PrintWhen() {
  if (FUpdating || FEditor.Selection().empty()) return;
  const QString Source = FWhenField->currentText().trimmed();
  // Stays null when no source is given, and Property() then takes "printWhen" away, so the
  // component always prints.
  Json Condition;
  if (!Source.isEmpty()) {
    // The first character tells the kind and is cut off: "@Region" with "equals" and "West"
    // becomes {"parameter": "Region", "equals": "West"}. A source without a prefix is a field and
    // is kept whole.
    const char* Kind = Source.startsWith('@')   ? "parameter"
                       : Source.startsWith('#') ? "variable"
                                                : "field";
    Condition[Kind] =
        (Source.startsWith('@') || Source.startsWith('#') ? Source.mid(1) : Source).toStdString();
    // A combo box without a current entry reports -1; the maximum turns that into entry 0,
    // "notEmpty".
    const std::string Compare = Compares[std::max(0, FWhenCompare->currentIndex())];
    if (Compare == "empty" || Compare == "notEmpty")
      Condition[Compare] = true;
    else
      Condition[Compare] = FWhenValue->text().toStdString();
  }
  Property("printWhen", Condition);
}

// The edit box has handled Enter and raised editingFinished by the time the key gets here.
// Accepting it stops it from travelling on to the dialog; other keys go their usual way.
void TReportComponentProperties::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter)
    Event->accept();
  else
    QWidget::keyPressEvent(Event);
}

}  // namespace bv
