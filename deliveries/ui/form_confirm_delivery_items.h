#pragma once
// "Confirm Delivery Items": the items of the prepared day that are delivered only when
// confirmed (in a weekday item list with code "O", "S" or "A", or in the list of a request of
// the date with "S" or "A"), one entry per item written name, thirty blanks, "[id~code]". The
// checked entries give the ongoing and the date-specific item lists; Cancel gives none.
// A filter checks the entries whose name holds its text (in capitals) and leaves only those
// enabled; "Clear Filter" disables every entry and "Check Filtered Items" checks the enabled.

#include <QDialog>
#include <string>

#include "engine/support/date_time.h"

class QAction;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace bv {

class TDataModule1;

class TFormConfirmDeliveryItems : public QDialog {
  Q_OBJECT
 public:
  // DOW and Date: the preparation's day ("MON") and date.
  TFormConfirmDeliveryItems(TDataModule1& Module, std::string DOW, cairn::TDateTime Date,
                            QWidget* Parent = nullptr);

  // "OKButton" or "CancelButton": the button that closed the dialog.
  std::string cWhichButton;
  // The confirmed item ids, separated by ",".
  std::string cOngoingItemIDList;
  std::string cEpisodicItemIDList;
  int iItemsChecked = 0;

  QListWidget* CheckListItems() const { return FItems; }
  QLineEdit* EditFilterValue() const { return FFilter; }
  QPushButton* ButtonFilter() const { return FFilterButton; }
  QPushButton* ButtonOK() const { return FOK; }
  QAction* Action(const char* Name) const;

  void FormCreate();
  bool FormCloseQuery();
  void ButtonOKClick();
  void ButtonCancelClick();
  void ActionCheckAllExecute();
  void ActionUncheckAllExecute();
  void ActionFilterExecute();
  void ActionClearFilterExecute();
  void ActionCheckFilteredExecute();
  void CheckListItemsClickCheck();
  void EnableControls();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void done(int Result) override;

 private:
  void CheckEvery(bool Checked);
  TDataModule1& FModule;
  std::string FDOW;
  cairn::TDateTime FDate;
  QListWidget* FItems;
  QLineEdit* FFilter;
  QPushButton* FFilterButton;
  QPushButton* FOK;
  bool FClosing = false;
};

}  // namespace bv
