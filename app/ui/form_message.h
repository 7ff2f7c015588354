#pragma once
// The notice window that long operations of every subsystem show while they work: a title
// line, a progress bar, a record count and a message, all hidden until a user shows them.
// As the progress of a long loop it is modal (no other window takes input, so no handler runs
// again inside the loop) and may offer Cancel.

#include <QDialog>
#include <QElapsedTimer>
#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Ui {
class TFormMessage;
}

namespace bv {

class TFormMessage : public QDialog {
  Q_OBJECT
 public:
  explicit TFormMessage(QWidget* Parent = nullptr);
  ~TFormMessage() override;

  QLabel* Label1() const;
  QProgressBar* RzProgressBarSaveStatus() const;
  QLabel* LabelRecordCount() const;
  QLabel* LabelMessage() const;
  QPushButton* ButtonCancel() const;

  // The progress hooks of the data module (TDataModuleHooks): shown modally with the title, the
  // count ("12 of 340"), the percent and, when CanCancel, Cancel (Escape too); StepProgress
  // repaints at most every few milliseconds, processes pending events and answers false once
  // Cancel was pressed. A progress begun inside another one shares its window until both end.
  void BeginProgress(const std::string& Title, int64_t Total, bool CanCancel);
  bool StepProgress(int64_t Done, int64_t Total, const std::string& Step);
  void EndProgress();
  bool InProgress() const { return FProgressDepth > 0; }

 public slots:
  void reject() override;

 private:
  void ShowCount(int64_t Done);
  std::unique_ptr<Ui::TFormMessage> ui;
  int FProgressDepth = 0;
  int64_t FTotal = 0;
  bool FCanCancel = false;
  bool FCancelled = false;
  QElapsedTimer FSinceRepaint;
};

}  // namespace bv
