/*
 * Collects which labels to print and in what order, and remembers both from one use to the next.
 * Showing the dialog restores its place and the two list choices from the ini file, then derives
 * the limitation code and the state of the diet group from them. OK turns the checked diets into a
 * mask, and done() has the last word on whether the dialog may close. The public fields carry the
 * result to the caller, and the destructor writes the place and choices back.
 */
#include "deliveries/ui/form_label_limit2.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/report_criteria_lists.h"

namespace bv {

namespace {
// The window's place and the two list choices share this ini section, so their key names must not
// clash.
constexpr const char* LabelLimitSection = "SetLabelLimit";
}  // namespace

TFormLabelLimit2::TFormLabelLimit2(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FIniFile(DataDirectoryFile(Module, "Brondevalle.ini")) {
  setObjectName("FormLabelLimit2");
  setWindowTitle("Label Selection and Sorting");
  auto* Layout = new QVBoxLayout(this);

  auto* LimitGroup = new QGroupBox("Select the labels for clients with:", this);
  auto* LimitLayout = new QVBoxLayout(LimitGroup);
  FLimit = new QComboBox(LimitGroup);
  FLimit->setObjectName("ComboBoxLabelLimit1");
  for (const std::string& Caption : LabelLimitCaptions()) FLimit->addItem(ToQString(Caption));
  LimitLayout->addWidget(FLimit);
  Layout->addWidget(LimitGroup);

  FDietCodes = new QGroupBox("Select the diet codes to match:", this);
  FDietCodes->setObjectName("GroupBoxDietCodes1");
  auto* DietLayout = new QVBoxLayout(FDietCodes);
  FDiets = new QListWidget(FDietCodes);
  FDiets->setObjectName("CheckListBoxDietRestrictions1");
  DietLayout->addWidget(FDiets, 1);
  auto* Match = new QHBoxLayout;
  FAny = new QRadioButton("Match Any", FDietCodes);
  FAny->setObjectName("RadioButtonAny1");
  FAny->setToolTip("Diabetic OR Kosher");
  FAll = new QRadioButton("Match All", FDietCodes);
  FAll->setObjectName("RadioButtonAll1");
  FAll->setToolTip("Diabetic AND Kosher");
  Match->addWidget(FAny);
  Match->addWidget(FAll);
  Match->addStretch(1);
  DietLayout->addLayout(Match);
  // Disabled until ComboBoxLabelLimit1Change finds the one limitation that uses diets.
  FDietCodes->setEnabled(false);
  Layout->addWidget(FDietCodes, 1);

  auto* SortGroup = new QGroupBox("Select a Sort Order for the labels:", this);
  auto* SortLayout = new QVBoxLayout(SortGroup);
  FSortOrder = new QComboBox(SortGroup);
  FSortOrder->setObjectName("RzComboBoxSortOrder");
  for (const std::string& Order : LabelSortOrders()) FSortOrder->addItem(ToQString(Order));
  SortLayout->addWidget(FSortOrder);
  Layout->addWidget(SortGroup);

  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  QPushButton* Cancel = Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  Cancel->setObjectName("ButtonCancel");
  connect(OK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  Layout->addWidget(Buttons);
  // Connected after the captions were added, as adding the first one changes the index and would
  // have run the handler on a half-built dialog.
  connect(FLimit, &QComboBox::currentIndexChanged, this, [this] { ComboBoxLabelLimit1Change(); });
  FillDietList(FModule, *FDiets);
  resize(430, 460);
}

// Saves after OK and Cancel alike, since it depends only on the dialog's end. No exception may
// leave a destructor, as that would end the program, so a failure is only logged. The child
// controls still exist here; QDialog's base destructor deletes them later.
TFormLabelLimit2::~TFormLabelLimit2() {
  try {
    SaveFormPos(TPositionedWidget(*this), LabelLimitSection, FIniFile);
    SetIniSortOrder(FIniFile);
  } catch (const std::exception& E) {
    LogError("TFormLabelLimit2.FormDestroy", E.what());
  }
}

// A place that cannot be restored is only logged, and the dialog still opens with its choices
// loaded.
void TFormLabelLimit2::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  try {
    TPositionedWidget Position(*this);
    SetFormPos(Position, LabelLimitSection, FIniFile);
  } catch (const std::exception& E) {
    LogError("TFormLabelLimit2.FormShow", E.what());
  }
  GetIniSortOrder(FIniFile);
  // Called directly because the list signals only a real change of index: if the stored limitation
  // is already the current one, no signal comes and cLimit would not be set.
  ComboBoxLabelLimit1Change();
}

void TFormLabelLimit2::GetIniSortOrder(const std::string& cIniFile) {
  const TIniFile Ini(cIniFile);
  // A missing key reads as "0", the first entry.
  const int Sort = StoredIndex(Ini.ReadString(LabelLimitSection, "LabelSortOrder", "0"));
  const int Limit = StoredIndex(Ini.ReadString(LabelLimitSection, "LabelLimit", "0"));
  // An index past the end, such as 9 stored for a list of 5, becomes -1, so nothing is chosen
  // instead of a wrong entry. The same holds for the limitation below.
  FSortOrder->setCurrentIndex(Sort < FSortOrder->count() ? Sort : -1);
  FLimit->setCurrentIndex(Limit < FLimit->count() ? Limit : -1);
}

void TFormLabelLimit2::SetIniSortOrder(const std::string& cIniFile) const {
  TIniFile Ini(cIniFile);
  Ini.SetShared(true);
  // The position in the list is stored, not the caption, so reordering the entries would change
  // the meaning of values already saved.
  Ini.WriteString(LabelLimitSection, "LabelSortOrder", std::to_string(FSortOrder->currentIndex()));
  Ini.WriteString(LabelLimitSection, "LabelLimit", std::to_string(FLimit->currentIndex()));
}

void TFormLabelLimit2::ComboBoxLabelLimit1Change() {
  const int Index = FLimit->currentIndex();
  cLimit = LabelLimitCode(Index);
  const bool Selected = Index == SelectedDietsLimit;
  FDietCodes->setEnabled(Selected);
  // Both buttons unchecked needs the group's exclusiveness lifted for a moment.
  FAny->setAutoExclusive(false);
  FAll->setAutoExclusive(false);
  // Each change of limitation starts the match afresh: "Match Any" is checked for the selected
  // diets, and neither button for the others.
  FAny->setChecked(Selected);
  FAll->setChecked(false);
  FAny->setAutoExclusive(true);
  FAll->setAutoExclusive(true);
}

// The results are set before done() is called; if done() refuses, the dialog stays open and the
// next OK works them out again.
void TFormLabelLimit2::ButtonOKClick() {
  nDiet = DietMaskOf(CheckedLines(*FDiets));
  lFilterAll = FAll->isChecked();
  done(Accepted);
}

void TFormLabelLimit2::ButtonCancelClick() {
  reject();
}

// QDialog routes Escape and the close button through reject() to here as well, so each way of
// cancelling clears the results.
void TFormLabelLimit2::done(int Result) {
  // Returning without the base call keeps the dialog open. A mask of 0 means that no diet is
  // checked, which would leave this limitation nothing to match.
  if (Result != Rejected && FLimit->currentIndex() == SelectedDietsLimit &&
      DietMaskOf(CheckedLines(*FDiets)) == 0)
    return;
  if (Result == Rejected) {
    // Only the result fields are cleared; the lists keep their choices, and the destructor saves
    // those.
    cLimit.clear();
    nDiet = 0;
    lFilterAll = false;
  }
  QDialog::done(Result);
}

}  // namespace bv
