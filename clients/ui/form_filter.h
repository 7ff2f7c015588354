#pragma once
// The status filter dialog: a status and, for Active, a suspension status.

#include <QDialog>
#include <memory>
#include <string>

#include "clients/client_filter_rules.h"

class QButtonGroup;

namespace Ui {
class TFilterForm;
}

namespace bv {

class TFilterForm : public QDialog {
  Q_OBJECT
 public:
  // ConnectionMethod: over the "Internet" the suspension choice stays off.
  explicit TFilterForm(std::string ConnectionMethod, QWidget* Parent = nullptr);
  ~TFilterForm() override;

  TStatusChoice StatusChoice() const;
  TSuspensionChoice SuspensionChoice() const;
  // What OK puts on the client table.
  TClientStatusFilter Filter() const { return ClientFilterFor(StatusChoice(), SuspensionChoice()); }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void RadioGroupStatusClick();
  std::string FConnectionMethod;
  std::unique_ptr<Ui::TFilterForm> ui;
  QButtonGroup* FStatus;
  QButtonGroup* FSuspension;
};

}  // namespace bv
