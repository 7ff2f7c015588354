#pragma once
// "Application Comments": the comment of the current service application in a window of its
// own. Typing puts the application row into edit; the window neither posts nor cancels it, the
// application's own save does.

#include <QDialog>
#include <memory>

namespace Ui {
class TFormAppComments;
}

namespace bv {

class TDataModule1;
class TDBRichEdit;

class TFormAppComments : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAppComments(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormAppComments() override;
  TDBRichEdit* Memo() const;

 protected:
  void done(int Result) override;

 private:
  std::unique_ptr<Ui::TFormAppComments> ui;
};

}  // namespace bv
