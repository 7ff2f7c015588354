#pragma once
// "Quick Edit": one client's name (read only), address, phones, directions (rich text), default
// and weekday routes and delivery days, edited in place on the caller's live client query. OK
// and Cancel only close it; the caller posts or cancels. The window keeps its position under
// "FormQuickEditClient" in the user ini file: restored when shown, saved when the user clicks
// on the window itself, outside its controls.

#include <QDialog>
#include <vector>

namespace cairn {
class TDataSource;
}

namespace bv {

class TDataModule1;
class TDBCheckBox;
class TDBEdit;
class TDBRichEdit;

class TFormQuickEditClient : public QDialog {
  Q_OBJECT
 public:
  explicit TFormQuickEditClient(TDataModule1& Module, QWidget* Parent = nullptr);

  // The caller's data source over its client query (DataSourceClientNameAndAddress).
  void SetDataSource(cairn::TDataSource* Source);
  // Writes a pending change of the focused control into the row, as leaving it does.
  void UpdateRecord();

  void FormShow();
  void FormClick();

 protected:
  void showEvent(QShowEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  TDataModule1& FModule;
  std::vector<TDBEdit*> FEdits;
  std::vector<TDBCheckBox*> FDays;
  TDBRichEdit* FDirections;
};

}  // namespace bv
