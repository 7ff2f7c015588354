#pragma once
// The splash window: borderless, on top, centred, with the current start-up step and the
// version. Clicking it closes it.

#include <QWidget>
#include <memory>
#include <string_view>

namespace Ui {
class TFormSplash;
}

namespace bv {

class TFormSplash : public QWidget {
  Q_OBJECT
 public:
  explicit TFormSplash(QWidget* Parent = nullptr);
  ~TFormSplash() override;

  // Writes the step into LabelCurrentOperation and repaints at once.
  void SetCurrentOperation(std::string_view Text);
  QString CurrentOperation() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  std::unique_ptr<Ui::TFormSplash> ui;
};

}  // namespace bv
