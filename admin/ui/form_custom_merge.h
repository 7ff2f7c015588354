#pragma once
// "Custom Mail-Merge": one of the stored statements of table Queries whose name holds SELECT,
// EXPORT or MERGE, run with its parameter (asked in the "Query Parameter" prompt) and written
// whole to a merge file (admin/custom_merge.h), History rows for its persons if asked, then the
// master document opened if asked. Its choices are kept in the data directory's
// "Brondevalle.ini", section "CustomMailMerge".
//
// "Filtered Clients Mail-Merge" (TFormFilteredClientsMerge) has the same layout without the
// statement list, writes the sixteen client columns of every client the main window's filter
// shows and keeps no settings.

#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace bv {

class TDataModule1;
class TFileDialogPort;

class TFormCustomMerge : public QDialog {
  Q_OBJECT
 public:
  explicit TFormCustomMerge(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TFormCustomMerge() override;

  QComboBox* RzComboBoxQueryNames() const { return FQueryNames; }
  QCheckBox* CheckBoxPostToHistory() const { return FPostToHistory; }
  QLineEdit* EditHistoryEntry() const { return FHistoryEntry; }
  QLineEdit* RzButtonEditFileName() const { return FFileName; }
  QCheckBox* CheckBoxLaunchWord() const { return FLaunchWord; }
  QLineEdit* RzButtonEditMergeFile() const { return FMergeFile; }
  QPushButton* ButtonOK() const { return FOK; }
  // The statement text of the selected name.
  const std::string& StatementText() const { return FSQL; }

  // The file dialogs of the two buttons; the platform's unless replaced (tests).
  TFileDialogPort* FileDialogs = nullptr;
  // The parameter prompt: the label's text in, the entered text out (taken however the prompt
  // closes). The "Query Parameter" dialog unless replaced (tests).
  std::function<std::string(const std::string& Prompt)> AskParameter;

  virtual void BitBtnOKClick();
  void ChooseFileName();
  void ChooseMergeFile();
  void QueryNameChanged();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;
  virtual void FormShow();
  virtual void FormClose();
  virtual void FileNameChanged();

  TDataModule1& FCore;
  QLabel* FQueryLabel;
  QComboBox* FQueryNames;
  QCheckBox* FPostToHistory;
  QLineEdit* FHistoryEntry;
  QLineEdit* FFileName;
  QCheckBox* FLaunchWord;
  QLineEdit* FMergeFile;
  QPushButton* FOK;

 private:
  std::string FSQL;
  bool FShown = false;
  bool FQueriesTable = false;
};

class TFormFilteredClientsMerge : public TFormCustomMerge {
  Q_OBJECT
 public:
  explicit TFormFilteredClientsMerge(TDataModule1& Core, QWidget* Parent = nullptr);
  void BitBtnOKClick() override;

 protected:
  void FormShow() override;
  void FormClose() override;
  void FileNameChanged() override;
};

// The stored-query runner's "Query Parameter" prompt with the label given; its entry.
std::string AskQueryParameter(QWidget* Parent, const std::string& Prompt);

}  // namespace bv
