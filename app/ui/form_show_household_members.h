#pragma once
// The other members of a client's household with their delivery settings, after a delivery
// change was saved; "Migrate" copies the saved client's settings onto the selected member.

#include <QDialog>
#include <memory>

#include "app/delivery_request_rules.h"

namespace Ui {
class TFormShowHouseholdMembers;
}

namespace bv {

class TShowHouseholdMembersRules;

class TFormShowHouseholdMembers : public QDialog {
  Q_OBJECT
 public:
  // Snapshot: the delivery settings of the client saved last.
  TFormShowHouseholdMembers(TShowHouseholdMembersRules& Rules, TDeliverySnapshot Snapshot,
                            QWidget* Parent = nullptr);
  ~TFormShowHouseholdMembers() override;

  // Reads the list for the rules' household and person and sets the caption.
  void Reload();

 protected:
  void showEvent(QShowEvent* Event) override;

 private slots:
  void on_ButtonAdd_clicked();

 private:
  void Fill();
  TShowHouseholdMembersRules& FRules;
  TDeliverySnapshot FSnapshot;
  std::unique_ptr<Ui::TFormShowHouseholdMembers> ui;
};

}  // namespace bv
