#pragma once
// The note editor ("Editing note on ..."): the category, the rich text of the note, who made
// it and when, and, once "Set &Alert" is pressed or when the note has an alert date, its
// follow-up part. It edits the current row of the notes query; its caller posts or cancels.

#include <QDialog>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace bv {

class TDataModule1;
class TFrameAlertOptions;
class TNotesRules;

class TFormEditNote : public QDialog {
  Q_OBJECT
 public:
  TFormEditNote(TDataModule1& Module, TNotesRules& Rules, QWidget* Parent = nullptr);
  ~TFormEditNote() override;

  // "New" (Add Note) or "Editing" (Edit Note).
  void SetNoteState(const std::string& NoteState) { cNoteState = NoteState; }
  const std::string& NoteState() const { return cNoteState; }
  // The attachment commands of the main window, which the editor's buttons run.
  std::function<void()> OnAttachFile;
  std::function<void()> OnViewFile;
  // Prints the current note: the main window's notes report over it.
  std::function<void()> OnPrintCurrentNote;

  void BitBtnSetAlertClick();
  void BitBtnPrintCurrentNoteClick();
  TFrameAlertOptions* AlertOptions() const { return FAlert; }
  QPushButton* ButtonOK() const { return FOK; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void ShowAlertPart(bool Visible);
  void ApplyDateRule();
  TDataModule1& FModule;
  TNotesRules& FRules;
  std::string cNoteState;
  std::string cWhichButton;
  QComboBox* FCategory;
  QTextEdit* FNote;
  QLabel* FUser;
  QLabel* FCreated;
  QPushButton* FSetAlert;
  QPushButton* FPrint;
  QPushButton* FOK;
  QPushButton* FCancel;
  QPushButton* FAttach;
  QPushButton* FView;
  TFrameAlertOptions* FAlert;
  bool FLoading = false;
  bool FAlertOpen = false;
};

}  // namespace bv
