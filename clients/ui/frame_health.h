#pragma once
// The client's health details: the ranked diseases with their add, delete and move commands,
// the health report, the cuisine dialog, the cold bag code from the diet restrictions and the
// report of clients by selected diets. The main window places it on its health and diet tabs
// and gives it its general report.

#include <QWidget>
#include <functional>
#include <memory>

#include "clients/health_rules.h"

class QAction;
class QDialog;
class QTableWidget;

namespace bv {

class TDataModule1;
class TDBComboBox;
class TReportPort;

class TFrameHealth : public QWidget {
  Q_OBJECT
 public:
  TFrameHealth(TDataModule1& Module, TReportPort& Report, QWidget* Parent = nullptr);
  ~TFrameHealth() override;

  // Runs a dialog modally; exec unless a test answers.
  std::function<int(QDialog& Dialog)> RunDialog;
  // Prints the health report: the main window's self-contained report, with the print button
  // as its sender.
  std::function<void()> OnPrintHealth;

  void Refresh();
  void ButtonAddDiseaseClick();
  void ActionDeleteDiseaseExecute();
  void ActionMoveDiseaseUpExecute();
  void ActionMoveDiseaseDownExecute();
  void ButtonPrintHealthClick();
  void ActionEditClientCuisineExecute();
  void ActionGetColdBagCodeExecute();
  void ClientsBySelectedDietClick();
  QAction* Action(const char* Name) const;
  // A user who may only read: the commands that change rows are disabled for good (the reports
  // stay).
  void SetReadOnly(bool Value);
  bool ReadOnly() const { return FReadOnly; }

 private:
  template <class F>
  void Command(F Action);
  void DiseaseSelected();
  // The selected disease's own editors below the list, and their post: a row must name its
  // disease (refused with the field's text, the row kept in edit); true when nothing is left
  // to post.
  QWidget* NewDiseaseEditor();
  bool PostDisease();

  TDataModule1& FModule;
  TReportPort& FReport;
  THealthRules FRules;
  std::unique_ptr<TDietReport> FDietReport;
  QTableWidget* FDiseases;
  TDBComboBox* FDiseaseLookup = nullptr;
  bool FFilling = false;
  bool FReadOnly = false;
};

}  // namespace bv
