#pragma once
// The notice window that long operations of every subsystem show while they work: a title
// line, a progress bar, a record count and a message, all hidden until a user shows them.

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;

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

 private:
  std::unique_ptr<Ui::TFormMessage> ui;
};

}  // namespace bv
