/*
 * Fills two follow-up hooks of the data module with dialogs that run to their end before the hook
 * returns. The start-date hook reports the user's choice through its reference arguments and its
 * result, while the household hook returns nothing.
 */
#include "app/ui/client_after_save_windows.h"

#include <QPointer>

#include "app/data_module1.h"
#include "app/household_members_rules.h"
#include "app/ui/form_reset_start_date.h"
#include "app/ui/form_show_household_members.h"

namespace bv {

void AttachClientAfterSaveWindows(TDataModule1& Module, QWidget* Owner) {
  // The windows may outlive the main window's last save; then they have no parent.
  const QPointer<QWidget> Parent(Owner);
  Module.AfterSaveHooks.ResetStartDate = [Parent](cairn::TDateTime& StartDate,
                                                  cairn::TDateTime* RecertDate) {
    TFormResetStartDate Form(Parent.data());
    Form.SetStartDate(StartDate);
    // A null RecertDate means there is no such date to ask for, so its input is hidden and nothing
    // is written back.
    Form.SetRecertificationShown(RecertDate != nullptr);
    if (RecertDate) Form.SetRecertificationDate(*RecertDate);
    // Both dates are assigned only after acceptance, so cancelling leaves the caller's values as
    // they were.
    if (Form.exec() != QDialog::Accepted) return false;
    StartDate = Form.StartDate();
    if (RecertDate) *RecertDate = Form.RecertificationDate();
    return true;
  };
  Module.AfterSaveHooks.ShowHouseholdMembers =
      [&Module, Parent](int32_t HouseholdID, int32_t PersonID, const TDeliverySnapshot& Saved) {
        TShowHouseholdMembersRules Rules(Module, Module.DeliveryRequestRules());
        Rules.nHousehold_ID = HouseholdID;
        Rules.nCurrentPerson_ID = PersonID;
        TFormShowHouseholdMembers Form(Rules, Saved, Parent.data());
        Form.exec();
      };
}

}  // namespace bv
