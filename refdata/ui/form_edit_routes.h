#pragma once
// "Add and Edit Routes" and "Location and Site Maintenance": the routes with their type and
// distribution centre (the centres kept in the locations editor behind "..."), and the agency's
// sites with their address in the configured postal format.

#include <functional>
#include <memory>

#include "refdata/ui/form_edit_base.h"

class QLabel;
class QLineEdit;

namespace bv {

class TRouteRules;

class TFormEditRoutes : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditRoutes(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditRoutes() override;
  cairn::TCairnQuery& QueryDistributionCenterLookUp() const { return *FLookUp; }
  TDBComboBox* DistributionCenter() const { return FCenter; }
  QLabel* DistributionCenterCode() const { return FCenterCode; }
  // "...": the locations editor, then the centres read again.
  void ButtonEditDistributionCentersClick();
  // The locations editor run modally unless a test stands in.
  std::function<void(QDialog& Editor)> RunLocations;

 protected:
  void FormShow() override;
  bool FormClose() override;
  void DataSource1DataChange(cairn::TField* Field) override;

 private:
  void FillCenters();
  TRouteRules& Routes() const;
  std::unique_ptr<cairn::TCairnQuery> FLookUp;
  std::unique_ptr<cairn::TCairnQuery> FCenterQuery;
  TDBComboBox* FCenter;
  QLabel* FCenterCode;
};

class TFormEditLocations : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditLocations(TDataModule1& Module, QWidget* Parent = nullptr);
  QLabel* CityLabel() const { return FCityLabel; }

 protected:
  void FormShow() override;

 private:
  QLabel* FCityLabel;
  TDBEdit* FZip;
  TDBEdit* FPhone;
};

}  // namespace bv
