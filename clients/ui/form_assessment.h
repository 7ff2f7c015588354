#pragma once
// The assessment dialog ("Nutrition/Health Assessment"): the current assessment's visible
// fields, placed by their tags in a header, five pages and a footer, with the caloric
// calculator; and the calculator itself ("Estimated Caloric Requirement").

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QWidget;

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

class TFormAssessment : public QDialog {
  Q_OBJECT
 public:
  // Tags: the configured tag of each field by upper-case name (an unconfigured field goes to
  // the first page).
  TFormAssessment(TDataModule1& Module, std::map<std::string, int32_t> Tags,
                  QWidget* Parent = nullptr);
  ~TFormAssessment() override;
  QPushButton* ButtonCalculate() const { return FCalculate; }
  QTabWidget* Pages() const { return FPages; }
  // The panel (0 header, 1 to 5 pages, 6 footer) that shows the field, or -1.
  int PanelOf(const std::string& FieldName) const;
  // Runs the calculator; exec unless a test answers.
  std::function<int(QDialog& Dialog)> RunDialog;
  void ButtonCalculateClick();

 protected:
  void done(int Result) override;

 private:
  void Build();
  TDataModule1& FModule;
  std::map<std::string, int32_t> FTags;
  std::map<std::string, int> FPanelOf;
  std::unique_ptr<cairn::TCairnQuery> FCounselors;
  std::unique_ptr<cairn::TCairnQuery> FLocations;
  QWidget* FPanels[7] = {};
  QTabWidget* FPages;
  QSplitter* FSplitter;
  QPushButton* FCalculate;
};

class TFormCalculateCaloricRequirement : public QDialog {
  Q_OBJECT
 public:
  explicit TFormCalculateCaloricRequirement(TDataModule1& Module, QWidget* Parent = nullptr);
  QComboBox* Activity() const { return FActivity; }
  QString Rate(bool Ideal) const;
  QString Requirement(bool Ideal) const;
  QString Weight(bool Ideal) const;

 private:
  void ActivityChosen();
  TDataModule1& FModule;
  QLabel* FWeight[2];
  QLabel* FRate[2];
  QLabel* FRequirement[2];
  QComboBox* FActivity;
};

}  // namespace bv
