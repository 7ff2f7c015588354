#pragma once
// The client's cuisine: one list over the cuisines that changes the current client's
// CUISINE_ID directly (putting the client into edit); it saves nothing itself. OK and Cancel
// close it; the caller decides what a cancel undoes.

#include <QDialog>

class QComboBox;

namespace bv {

class TDataModule1;

class TFormEditClientCuisine : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditClientCuisine(TDataModule1& Module, QWidget* Parent = nullptr);
  QComboBox* LookupCuisine() const { return FCuisine; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Chosen(int Index);
  TDataModule1& FModule;
  QComboBox* FCuisine;
  bool FFilling = false;
};

}  // namespace bv
