#pragma once
// "Select a Route": the route to give the selected rows, picked from every route of the route
// list ("R1 - North side"), the first selected when it opens.

#include <QDialog>
#include <string>

class QComboBox;

namespace bv {

class TDataModule1;

// The route code of a route entry: its text up to the first "-", trimmed.
std::string RouteCodeOfEntry(std::string_view Entry);

class TFormResetRoutes : public QDialog {
  Q_OBJECT
 public:
  // Fills the list from the data module's route query (opened when closed); an error is shown
  // and logged, and the list keeps the entries read until then.
  explicit TFormResetRoutes(TDataModule1& Module, QWidget* Parent = nullptr);

  QComboBox* RzComboBoxRoutes() const { return FRoutes; }
  // The chosen route's code ("" with none).
  std::string RouteCode() const;

 private:
  void FormCreate(TDataModule1& Module);
  QComboBox* FRoutes;
};

}  // namespace bv
