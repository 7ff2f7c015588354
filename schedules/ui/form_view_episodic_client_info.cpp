/*
 * Shows one client's details with a check list of requests and deletes the ticked ones. The
 * constructor only stores the client and the date; the first showEvent runs the query, keeps the
 * client code in FClientID and calls FillList. ButtonDeleteClick relies on that code, so it must
 * follow the show.
 */
#include "schedules/ui/form_view_episodic_client_info.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "schedules/delivery_requests_rules.h"
#include "schedules/statement.h"
#include "ui_form_view_episodic_client_info.h"

namespace bv {

TFormViewEpisodicClientInfo::TFormViewEpisodicClientInfo(TDataModule1& Module, int32_t PersonID,
                                                         cairn::TDateTime UpTo, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FPersonID(PersonID),
      FUpTo(UpTo),
      ui(std::make_unique<Ui::TFormViewEpisodicClientInfo>()) {
  ui->setupUi(this);
  connect(ui->ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
  connect(ui->ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFormViewEpisodicClientInfo::~TFormViewEpisodicClientInfo() = default;

void TFormViewEpisodicClientInfo::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A spontaneous show, such as a restore from minimised, must not get past here: FillList would
  // rebuild the list and drop the ticks.
  if (Event->spontaneous()) return;
  TStatement(FModule).ForEach(
      "select C.FIRST_NAME, C.LAST_NAME, C.ADDRESS1, C.ADDRESS2, C.CITY, C.STATE, C.ZIP, "
      "C.CLIENT_ID, C.STATUS, C.START_DTE, C.STOP_DTE, S.SERVICE_DESC from Clients C left join "
      "Services S on C.SVCS_USED = S.SERVICE_ID where C.PERSON_ID = :Person_ID",
      {{"Person_ID", FPersonID}}, [&](cairn::TDataSet& Row) {
        // Fields are taken by position, so the select list and these indexes must change together:
        // 0 is FIRST_NAME, 7 CLIENT_ID, 11 SERVICE_DESC.
        const auto F = [&Row](int I) { return Row.Fields()[I]->AsString(); };
        FClientID = F(7);
        ui->DBTextName->setText(ToQString(F(0) + " " + F(1)));
        ui->DBTextAddress->setText(
            ToQString(F(2) + (F(3).empty() ? "" : "\n" + F(3)) + "\n" + F(4) + " " + F(5) + " " +
                      F(6)));
        ui->DBTextService->setText(ToQString(F(11)));
        ui->DBTextStatus->setText(ToQString(F(8)));
        ui->DBTextStart->setText(ToQString(F(9)));
        ui->DBTextStop->setText(ToQString(F(10)));
        ui->DBTextIDs->setText(ToQString(F(7) + " / " + std::to_string(FPersonID)));
      });
  FillList();
}

void TFormViewEpisodicClientInfo::FillList() {
  ui->CheckListBoxRequests->clear();
  for (const std::string& Entry : UncreditedReviewEntries(FModule, FPersonID, FUpTo)) {
    auto* Item = new QListWidgetItem(ToQString(Entry), ui->CheckListBoxRequests);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(Qt::Unchecked);
  }
}

void TFormViewEpisodicClientInfo::ButtonDeleteClick() {
  std::vector<std::string> Checked;
  for (int I = 0; I < ui->CheckListBoxRequests->count(); ++I) {
    const QListWidgetItem* Item = ui->CheckListBoxRequests->item(I);
    // The entry text is what identifies a request to the deletion, so FillList must show the
    // entries unchanged.
    if (Item->checkState() == Qt::Checked) Checked.push_back(FromQString(Item->text()));
  }
  DeleteReviewedRequests(FModule, FPersonID, FClientID, Checked);
  // Reached with nothing ticked as well; the dialog then closes as accepted after passing on an
  // empty list.
  accept();
}

}  // namespace bv
