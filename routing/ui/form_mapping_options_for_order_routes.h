#pragma once
// "Mapping Options" of the stop-ordering window: Google directions, the integrations not yet
// offered, or an export of the stops to a file; the pushpin label; and the starting and ending
// location (the organisation's address or a distribution centre). Its choices are kept in the
// data directory's "Brondevalle.ini".

#include <QDialog>
#include <memory>
#include <string>

#include "routing/order_routes_rules.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bv {

class TDataModule1;
class TFileDialogPort;

class TFormMappingOptionsForOrderRoutes : public QDialog {
  Q_OBJECT
 public:
  explicit TFormMappingOptionsForOrderRoutes(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormMappingOptionsForOrderRoutes() override;

  // The choices as the stop-ordering window reads them after OK.
  TMappingRequest Request() const;
  std::string cWhichButton;

  QComboBox* RzComboBoxMappingOption() const { return FOption; }
  QComboBox* RzComboBoxLabelOptions() const { return FLabels; }
  QComboBox* RzComboBoxDistCenters() const { return FCenters; }
  QCheckBox* CheckBoxOptimizeAndRetrieve() const { return FOptimize; }
  QCheckBox* RzCheckBoxIncludeStartingLocation() const { return FStart; }
  QCheckBox* RzCheckBoxIncludeEndingLocation() const { return FEnd; }
  QLineEdit* RzButtonEditFileName() const { return FFileName; }
  QLineEdit* Edit(const char* Name) const;
  QLabel* Label(const char* Name) const;
  QPushButton* ButtonOK() const { return FOK; }
  QGroupBox* GroupBoxFileName() const { return FFileGroup; }
  // The save dialog of the browse button (the platform's unless a test gives its own).
  void SetFileDialogs(TFileDialogPort& Dialogs) { FDialogs = &Dialogs; }

  void done(int Result) override;

 private:
  void FormShow();
  void OptionChange(bool Announce);
  void FileNameChange();
  void LabelChange();
  void CenterChange();
  void EnableLocation();
  void Browse();
  std::string IniFileName() const;

  TDataModule1& FModule;
  std::unique_ptr<TFileDialogPort> FOwnDialogs;
  TFileDialogPort* FDialogs;
  QComboBox* FOption;
  QComboBox* FLabels;
  QComboBox* FCenters;
  QCheckBox* FOptimize;
  QCheckBox* FStart;
  QCheckBox* FEnd;
  QLineEdit* FFileName;
  QPushButton* FBrowse;
  QGroupBox* FFileGroup;
  QPushButton* FOK;
  bool FLoading = false;
};

}  // namespace bv
