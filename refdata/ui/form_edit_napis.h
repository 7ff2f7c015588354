#pragma once
// The NAPIS entry form ("Manage NAPIS Entry"): no layout of its own. When it is made it builds a
// labelled control, bound to the main data module's NAPIS query, for every visible field of that
// query, its kind by the field's control type and its place by the field's page in the stored
// setting: the header above the pages, six pages, the footer below them. Drop-downs offer the
// agency's NAPIS choices. It calculates the scores (by saving the screening, which runs the
// stored scoring statement) and prints the screening from "NSI_ADL_Report.rtm".
//
// The main window keeps one for the run, shows it modally and saves (OK) or cancels the
// screening afterwards; the configuration form has it made again after the NAPIS fields change.

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "refdata/napis_layout_rules.h"

class QGridLayout;
class QSplitter;
class QTabWidget;

namespace bv {

class TDataModule1;
class TReportPort;

class TFormEditNAPIS : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditNAPIS(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditNAPIS() override;

  // Builds the controls again for the query's visible fields (once made, a form keeps its
  // layout until this is called).
  void Rebuild();
  const std::vector<TNAPISControlPlan>& Layout() const { return FLayout; }
  // The header (0), the pages (1 to 6) and the footer (7).
  QWidget* Place(int Tag) const;
  QTabWidget* Pages() const { return FPages; }
  // The report the screening prints on.
  TReportPort& Report() const { return *FReport; }
  // Shows the destination dialog; modal unless replaced.
  std::function<int(QDialog&)> RunDialog;
  // The monitor's dots per inch the rows are spaced for (the form's own unless set).
  double DotsPerInch = 0;

  void ActionCalcScoresExecute();
  void ActionPrintAssessmentExecute();

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  void Build();
  void AssignComboProperties(const QString& ComboBoxName, const std::string& FieldName);
  void ButtonCancelClick();

  TDataModule1& FModule;
  std::unique_ptr<TReportPort> FReport;
  QSplitter* FSplitter = nullptr;
  QWidget* FHeader = nullptr;
  QWidget* FFooter = nullptr;
  QTabWidget* FPages = nullptr;
  std::array<QGridLayout*, NAPISPlaceCount> FGrids{};
  std::vector<QWidget*> FBuilt;
  std::vector<TNAPISControlPlan> FLayout;
  bool FLaidOut = false;
  bool FPositioned = false;
};

}  // namespace bv
