/*
 * Builds an entry dialog at run time from the fields of the open assessment query, and a small
 * calculator that works from the current client row. The constructor lays out seven panels first,
 * since Build then fills them with data-bound controls, asking PlaceAssessmentField for the panel
 * and kind of each field. Page and panel sizes are read from the user's ini file after that and
 * written back in done. The calculator fills weights and metabolic rates once on opening, and each
 * choice of activity level multiplies the rates shown. Neither dialog posts or cancels a row
 * itself.
 */
#include "clients/ui/form_assessment.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "clients/assessment_rules.h"
#include "clients/ui/dialog_support.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

namespace {

// Changes only the ASCII letters a to z and leaves other bytes alone, so the result does not
// depend on the locale. Build and PanelOf both use it, which keeps the keys of FPanelOf and the
// lookups in step.
std::string Upper(std::string Text) {
  for (char& C : Text)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  return Text;
}

// Reduces the dataset's types to the three kinds the placement rule knows. Types not listed, such
// as numbers and dates, fall to afOther.
TAssessmentFieldKind KindOf(const cairn::TField& Field) {
  switch (Field.DataType()) {
    case cairn::ftString:
    case cairn::ftFixedChar:
    case cairn::ftWideString:
      return afText;
    case cairn::ftBoolean:
      return afBoolean;
    default:
      return afOther;
  }
}

// Returns the query configured but still closed, on the module's own session and database. Build
// opens it when it meets the field that needs the list.
std::unique_ptr<cairn::TCairnQuery> LookupQuery(TDataModule1& Module, const char* Name,
                                                const char* SQL) {
  auto Query = std::make_unique<cairn::TCairnQuery>();
  Query->SetName(Name);
  Query->SetSessionName(Module.CairnSession1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Query->SetSQLText(SQL);
  return Query;
}

}  // namespace

// FTags is filled before the body runs, as Build looks up each field's tag in it.
TFormAssessment::TFormAssessment(TDataModule1& Module, std::map<std::string, int32_t> Tags,
                                 QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FTags(std::move(Tags)),
      FCounselors(LookupQuery(Module, "QueryCounselors",
                              "select * from staff where (nutritionist) order by staff_name")),
      FLocations(LookupQuery(Module, "QueryLocations",
                             "select location_ID,  Location from Locations where "
                             "Counseling_Location order by Location")) {
  setObjectName("FormAssessment");
  setWindowTitle(ToQString(AssessmentCaption));
  resize(900, 620);
  auto* Layout = new QVBoxLayout(this);
  // The header and footer are sized by the user; their heights are kept.
  FSplitter = new QSplitter(Qt::Vertical, this);
  FSplitter->setObjectName("SplitterPanels");
  FSplitter->setChildrenCollapsible(false);
  Layout->addWidget(FSplitter, 1);
  FPanels[0] = new QWidget(FSplitter);
  FPanels[0]->setObjectName("RzSizePanelTop");
  FSplitter->addWidget(FPanels[0]);
  FPages = new QTabWidget(FSplitter);
  FPages->setObjectName("RzPageControl1");
  // Tabs count from 0 but panels from 1, because FPanels[0] is the header and FPanels[6] the
  // footer: page 1 is tab 0 and takes its title from AssessmentPages[0].
  for (int Page = 1; Page <= 5; ++Page) {
    auto* Scroll = new QScrollArea(FPages);
    Scroll->setWidgetResizable(true);
    FPanels[Page] = new QWidget(Scroll);
    FPanels[Page]->setObjectName(QString("TabSheet%1").arg(Page));
    Scroll->setWidget(FPanels[Page]);
    FPages->addTab(Scroll, AssessmentPages[Page - 1]);
  }
  FSplitter->addWidget(FPages);
  FPanels[6] = new QWidget(FSplitter);
  FPanels[6]->setObjectName("RzSizePanelBottom");
  FSplitter->addWidget(FPanels[6]);
  // Index 1 is the page control, so extra height from enlarging the window goes to the pages and
  // not to the header or footer.
  FSplitter->setStretchFactor(1, 1);
  auto* Buttons = new QHBoxLayout;
  FCalculate = new QPushButton("Calc Caloric Requirement", this);
  FCalculate->setObjectName("ButtonCalculate");
  FCalculate->setToolTip(ToQString(CaloricHint));
  FCalculate->setAutoDefault(false);
  Buttons->addWidget(FCalculate);
  Buttons->addStretch(1);
  auto* OK = new QPushButton("OK", this);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  auto* Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Cancel->setAutoDefault(false);
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  connect(OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FCalculate, &QPushButton::clicked, this, [this] { ButtonCalculateClick(); });

  // Comes before the splitter sizes are worked out below, as they are derived from the height of
  // the dialog.
  RestoreDialogPosition(*this, "Assessment", Module);
  const cairn::TCairnTable& Client = Module.Table("TableClients");
  // The button depends on the client's birth date, height, both weights and sex as they stand on
  // opening; it is not evaluated again while the dialog is up.
  FCalculate->setEnabled(CaloricCalculatorEnabled(
      !Client.FieldByName("DOB")->IsNull(), Client.FieldByName("HEIGHT")->AsString(),
      !Client.FieldByName("USUAL_WEIGHT")->IsNull(), !Client.FieldByName("IDEAL_WEIGHT")->IsNull(),
      Client.FieldByName("SEX")->AsString()));
  Build();
  // The saved layout is a convenience: if the ini file can't be read, the dialog still opens with
  // the sizes and page it has so far. Text that is no number becomes 0 through atoi, then is
  // clamped to page 0 or a height of 20.
  try {
    TIniFile Ini(Module.UserIniFileName());
    const std::string Page = Ini.ReadString("Assessment", "RzPageControl1TabIndex", "0");
    FPages->setCurrentIndex(std::clamp(std::atoi(Page.c_str()), 0, 4));
    const int Top = std::clamp(
        std::atoi(Ini.ReadString("Assessment", "RzSizePanelTopHeight", "75").c_str()), 20, 2000);
    const int Bottom = std::clamp(
        std::atoi(Ini.ReadString("Assessment", "RzSizePanelBottomHeight", "52").c_str()), 20, 2000);
    // The pages get what the other two leave, but at least 100. At a height of 620 with the
    // defaults 75 and 52 that is 493.
    FSplitter->setSizes({Top, std::max(height() - Top - Bottom, 100), Bottom});
  } catch (const std::exception&) {
  }
}

TFormAssessment::~TFormAssessment() {
  FCounselors->Close();
  FLocations->Close();
}

// Creates one control for each visible field, in query order, so the order of the fields decides
// their order within a panel. The query must already have its fields when the dialog is
// constructed.
void TFormAssessment::Build() {
  cairn::TDataSource& Source = FModule.DataSource("DataSourceQueryAssessments");
  cairn::TCairnQuery& Query = FModule.Query("QueryAssessments");
  QGridLayout* Grids[7];
  for (int I = 0; I < 7; ++I) {
    Grids[I] = new QGridLayout(FPanels[I]);
    Grids[I]->setContentsMargins(6, 6, 6, 6);
  }
  int Count[7] = {};
  // Fields per row for each panel, indexed like FPanels: four in the header and footer, three on
  // page 5, two on the other pages.
  const int PerRow[7] = {4, 2, 2, 2, 2, 3, 4};
  for (int I = 0; I < Query.FieldCount(); ++I) {
    cairn::TField& Field = *Query.Fields()[I];
    if (!Field.Visible()) continue;
    const std::string Name = Upper(Field.FieldName());
    // Keys that link the row to other records are not offered for editing.
    if (Name == "ASSESSMENT_ID" || Name == "PERSON_ID" || Name == "CLIENT_ID" || Name == "NOTE_ID")
      continue;
    const auto Tag = FTags.find(Name);
    // A field without a configured tag gets tag 1. The rule may also return no place, and the
    // field is then left out, so PanelOf answers -1 for it.
    const auto Place = PlaceAssessmentField(Name, Tag == FTags.end() ? 1 : Tag->second,
                                            KindOf(Field), Field.AsString(), Field.DisplayWidth());
    if (!Place) continue;
    QWidget* Panel = FPanels[Place->Panel];
    QWidget* Control;
    if (Name == "STAFF_MEMB" || Name == "LOCATION") {
      auto* Combo = new TDBComboBox(Panel);
      cairn::TCairnQuery& Lookup = Name == "STAFF_MEMB" ? *FCounselors : *FLocations;
      try {
        FModule.OpenQuery(Lookup);
        for (Lookup.First(); !Lookup.Eof(); Lookup.Next()) {
          const std::string Text =
              Lookup.FieldByName(Name == "STAFF_MEMB" ? "Staff_Name" : "Location")->AsString();
          // Each entry pairs the text shown with a code as its item data: for staff the name
          // itself, for a location its Location_ID.
          const std::string Code =
              Name == "STAFF_MEMB" ? Text : Lookup.FieldByName("Location_ID")->AsString();
          Combo->addItem(ToQString(Text), ToQString(Code));
        }
      } catch (const std::exception& E) {
        // A failed lookup is reported but does not stop the build; the combo is still bound, with
        // whatever entries were added before the failure.
        FModule.Prompt().Show(pkError, E.what());
      }
      Combo->SetDataSource(&Source);
      Combo->SetDataField(Field.FieldName());
      Control = Combo;
    } else if (Place->CheckBox) {
      auto* Box = new TDBCheckBox(ToQString(Field.DisplayLabel()), Panel);
      Box->SetDataSource(&Source);
      Box->SetDataField(Field.FieldName());
      Control = Box;
    } else {
      auto* Edit = new TDBEdit(Panel);
      Edit->SetDataSource(&Source);
      Edit->SetDataField(Field.FieldName());
      // The width in characters is held between 4 and 60, then turned into pixels with 12 to
      // spare, so a field 200 wide gets room for 60 average characters.
      Edit->setMinimumWidth(
          std::clamp(Place->Width, 4, 60) * Edit->fontMetrics().averageCharWidth() + 12);
      Control = Edit;
    }
    Control->setObjectName(ToQString("Field_" + Name));
    const int At = Count[Place->Panel]++;
    // Each field takes two grid columns, label then control. On a page with two per row the fourth
    // field has At = 3, so it lands in row 1 with its label in column 2 and its control in column
    // 3.
    const int Row = At / PerRow[Place->Panel], Column = (At % PerRow[Place->Panel]) * 2;
    // A check box carries its own caption. Its label column stays empty so that controls below one
    // another still line up.
    if (!Place->CheckBox) {
      auto* Label = new QLabel(ToQString(Field.DisplayLabel() + ":"), Panel);
      Label->setBuddy(Control);
      Grids[Place->Panel]->addWidget(Label, Row, Column, Qt::AlignRight);
    }
    Grids[Place->Panel]->addWidget(Control, Row, Column + 1);
    FPanelOf[Name] = Place->Panel;
  }
  // The stretch goes to the row after the last one used, which pushes the fields to the top of the
  // page.
  for (int I = 1; I <= 5; ++I) Grids[I]->setRowStretch(Grids[I]->rowCount(), 1);
  // The header and footer keep their entries at their widths.
  for (int I : {0, 6}) Grids[I]->setColumnStretch(2 * PerRow[I], 1);
}

// The name may be given in any case, since the map is keyed by upper-case names.
int TFormAssessment::PanelOf(const std::string& FieldName) const {
  const auto Found = FPanelOf.find(Upper(FieldName));
  return Found == FPanelOf.end() ? -1 : Found->second;
}

// EAbort is caught first and ends the calculator without a message; other exceptions are shown to
// the user.
void TFormAssessment::ButtonCalculateClick() {
  try {
    TFormCalculateCaloricRequirement Calculator(FModule, this);
    if (RunDialog)
      RunDialog(Calculator);
    else
      Calculator.exec();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// OK and Cancel both end here, so the layout is kept whichever is chosen. It is read before
// QDialog::done hides the window.
void TFormAssessment::done(int Result) {
  StoreDialogPosition(*this, "Assessment", FModule);
  try {
    TIniFile Ini(FModule.UserIniFileName());
    Ini.WriteString("Assessment", "RzPageControl1TabIndex", std::to_string(FPages->currentIndex()));
    const QList<int> Sizes = FSplitter->sizes();
    if (Sizes.size() == 3) {
      Ini.WriteString("Assessment", "RzSizePanelTopHeight", std::to_string(Sizes[0]));
      Ini.WriteString("Assessment", "RzSizePanelBottomHeight", std::to_string(Sizes[2]));
    }
  } catch (const std::exception&) {
  }
  FCounselors->Close();
  FLocations->Close();
  QDialog::done(Result);
}

// ---- The calculator

TFormCalculateCaloricRequirement::TFormCalculateCaloricRequirement(TDataModule1& Module,
                                                                   QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormCalculateCaloricRequirement");
  setWindowTitle(ToQString(CaloricCaption));
  auto* Layout = new QVBoxLayout(this);
  auto* Grid = new QGridLayout;
  Grid->addWidget(new QLabel("Usual Weight", this), 0, 1);
  Grid->addWidget(new QLabel("Ideal Weight", this), 0, 2);
  Grid->addWidget(new QLabel("Weight (lbs):", this), 1, 0);
  Grid->addWidget(new QLabel("Basal Metabolic Rate:", this), 2, 0);
  Grid->addWidget(new QLabel("Estimated Caloric Requirement:", this), 3, 0);
  const char* Names[2] = {"Usual", "Ideal"};
  for (int I = 0; I < 2; ++I) {
    FWeight[I] = new QLabel(this);
    FWeight[I]->setObjectName(QString("LabelWeight%1").arg(Names[I]));
    FRate[I] = new QLabel(this);
    FRate[I]->setObjectName(QString("LabelBMR%1").arg(Names[I]));
    FRequirement[I] = new QLabel(this);
    FRequirement[I]->setObjectName(QString("LabelECR%1").arg(Names[I]));
    Grid->addWidget(FWeight[I], 1, I + 1);
    Grid->addWidget(FRate[I], 2, I + 1);
    Grid->addWidget(FRequirement[I], 3, I + 1);
  }
  Layout->addLayout(Grid);
  auto* ActivityRow = new QHBoxLayout;
  auto* ActivityLabel = new QLabel("&Activity Level:", this);
  FActivity = new QComboBox(this);
  FActivity->setObjectName("ComboBoxActivity");
  for (const char* Level : ActivityLevels) FActivity->addItem(Level);
  // Adding the first level selects it, so the choice is cleared again to make the user pick one.
  // The signal is connected only further down, so neither step triggers a calculation.
  FActivity->setCurrentIndex(-1);
  ActivityLabel->setBuddy(FActivity);
  ActivityRow->addWidget(ActivityLabel);
  ActivityRow->addWidget(FActivity, 1);
  Layout->addLayout(ActivityRow);
  auto* Close = new QPushButton("Close", this);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  Layout->addWidget(Close, 0, Qt::AlignRight);
  connect(FActivity, &QComboBox::currentIndexChanged, this, [this] { ActivityChosen(); });

  const cairn::TCairnTable& Client = Module.Table("TableClients");
  const int32_t Inches = HeightInInches(Client.FieldByName("HEIGHT")->AsString());
  const int32_t Age = CaloricAge(Client.FieldByName("DOB")->AsDateTime(), cairn::Today());
  const std::string Sex = Client.FieldByName("SEX")->AsString();
  const char* Fields[2] = {"USUAL_WEIGHT", "IDEAL_WEIGHT"};
  for (int I = 0; I < 2; ++I) {
    const int32_t Pounds = Client.FieldByName(Fields[I])->AsInteger();
    // A weight of zero or less leaves its whole column blank; ActivityChosen recognises such a
    // column by the empty rate label and skips it.
    if (Pounds <= 0) continue;
    FWeight[I]->setText(ToQString(CaloricText(Pounds)));
    FRate[I]->setText(ToQString(CaloricText(MetabolicRate(Sex, Pounds, Inches, Age))));
  }
}

void TFormCalculateCaloricRequirement::ActivityChosen() {
  const double Factor = ActivityFactor(FromQString(FActivity->currentText()));
  for (int I = 0; I < 2; ++I) {
    // The shown rate is what is multiplied, as the label reads.
    if (FRate[I]->text().isEmpty()) continue;
    FRequirement[I]->setText(ToQString(CaloricText(FRate[I]->text().toDouble() * Factor)));
  }
}

// The flag serves as the index in all three readers: false is 0, the usual weight, and true is 1,
// the ideal weight. A blank column yields an empty string.
QString TFormCalculateCaloricRequirement::Rate(bool Ideal) const {
  return FRate[Ideal]->text();
}
QString TFormCalculateCaloricRequirement::Requirement(bool Ideal) const {
  return FRequirement[Ideal]->text();
}
QString TFormCalculateCaloricRequirement::Weight(bool Ideal) const {
  return FWeight[Ideal]->text();
}

}  // namespace bv
