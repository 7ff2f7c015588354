#pragma once
// A per-date meal grid over a client's open requests for the next month. It keeps its choices
// in memory only: OK and Cancel both close it without storing anything.

#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "schedules/custom_items_rules.h"

namespace Ui {
class TFormClientEpisodicItems;
}

namespace bv {

class TDataModule1;

class TFormClientEpisodicItems : public QDialog {
  Q_OBJECT
 public:
  TFormClientEpisodicItems(TDataModule1& Module, int32_t PersonID, QWidget* Parent = nullptr);
  ~TFormClientEpisodicItems() override;

  void Retrieve();
  const std::vector<TCalendarRequestRow>& Rows() const { return FRows; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Fill();
  TDataModule1& FModule;
  int32_t FPersonID;
  std::array<std::vector<std::pair<int32_t, std::string>>, 4> FMealItems;
  std::vector<TCalendarRequestRow> FRows;
  std::unique_ptr<Ui::TFormClientEpisodicItems> ui;
};

}  // namespace bv
