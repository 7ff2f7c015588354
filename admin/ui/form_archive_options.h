#pragma once
// "Archive Options": moves the rows of a date range of the checked history tables into their
// archive twins, moves them back, or shows the dates an archive holds (admin/archive_rules.h).
// Stays open for further runs; stores no settings.

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace bv {

class TDataModule1;
class TDBDateEdit;
class TDateRangePair;

class TFormArchiveOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFormArchiveOptions(TDataModule1& Module, QWidget* Parent = nullptr);

  QComboBox* RzComboBoxAction() const { return FAction; }
  TDBDateEdit* DateTimePickerStart() const { return FStart; }
  TDBDateEdit* DateTimePickerEnd() const { return FEnd; }
  QListWidget* CheckListFileNames() const { return FFiles; }
  QLabel* LabelStart() const { return FStartLabel; }
  QLabel* LabelEnd() const { return FEndLabel; }
  QLabel* LabelFiles() const { return FFilesLabel; }
  QPushButton* ButtonOK() const { return FOK; }
  QPushButton* ButtonClose() const { return FClose; }

 private:
  void ActionChange();
  void EnableOK();
  void ButtonOKClick();

  TDataModule1& FModule;
  QComboBox* FAction;
  TDBDateEdit *FStart, *FEnd;
  TDateRangePair* FPeriod;
  QLabel *FStartLabel, *FEndLabel, *FFilesLabel;
  QListWidget* FFiles;
  QPushButton *FOK, *FClose;
};

}  // namespace bv
