#pragma once
// "Backup Status": one button that backs the database up into the protected zip archive of the
// data directory, the step under way, and an activity indicator while it runs.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace bv {

class TDataModule1;

class TFormBackupStatus final : public QDialog {
  Q_OBJECT
 public:
  explicit TFormBackupStatus(TDataModule1& Module, QWidget* Parent = nullptr);
  QLabel* PanelOperation() const { return FOperation; }
  QPushButton* ButtonBackup() const { return FBackup; }
  void ButtonBackupClick();
  // The status panel's text; the window grows to show it whole.
  void ShowOperation(const QString& Text);

 private:
  TDataModule1& FModule;
  QLabel* FOperation;
  QProgressBar* FActivity;
  QPushButton* FBackup;
  QCheckBox* FCloud;
};

}  // namespace bv
