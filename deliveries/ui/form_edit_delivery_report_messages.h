#pragma once
// "Delivery Report Messages": the driver messages printed at the top and the bottom of the
// daily run sheets, two rich-text memos of the configuration row edited in place, with a
// formatting tool bar that acts on the editor last in focus. OK posts the row, Cancel cancels
// it; closing with the row still in edit asks whether to save. The configuration table is
// closed again afterwards when it was closed before.

#include <QDialog>
#include <QFont>
#include <functional>
#include <string_view>

class QAction;
class QTextEdit;

namespace bv {

inline constexpr std::string_view SaveDriverMessagesText =
    "Save your changes to the Driver Messages?";

class TDataModule1;
class TDBRichEdit;

class TFormEditDeliveryReportMessages : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditDeliveryReportMessages(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditDeliveryReportMessages() override;

  // The configuration row was open before the dialog.
  bool lConfigOpen = false;

  TDBRichEdit* DBRichEditTop() const { return FTop; }
  TDBRichEdit* DBRichEditBottom() const { return FBottom; }
  QAction* Action(const char* Name) const;
  // The font dialog: true when a font was chosen (tests answer it).
  std::function<bool(QFont& Font, QColor& Colour)> FontDialog;

  void FormShow();
  void BitBtnOKClick();
  void BitBtnCancelClick();
  void ActionSelectFontExecute();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  // OK and Cancel end the dialog without a close event: the table is closed again there too.
  void done(int Result) override;

 private:
  QTextEdit* Editing() const;
  void CloseConfigIfOpened();
  TDataModule1& FModule;
  TDBRichEdit* FTop;
  TDBRichEdit* FBottom;
  TDBRichEdit* FLastFocused;
  bool FShown = false;
  bool FConfigClosed = false;
};

}  // namespace bv
