#pragma once
// The delivery report options ("Delivery Report Options"): the dates (one range, or up to four
// separate dates), the services and routes or distribution centres to limit to, one of the 25
// built-in reports or an agency template, screen or printer and duplex. OK runs the report and
// leaves the window open for the next one; Cancel, "Close" and the close box close it. One form
// is made at start-up and shown as often as needed; each show refills the lists and reselects
// the report, each close writes the settings to the data directory's "Brondevalle.ini".
//
// The counseling and agency report options derive from it and rely on its component names.

#include <array>
#include <memory>
#include <string>

#include "app/ui/base_form.h"
#include "deliveries/delivery_reports.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace bv {

class TCheckedComboBox;
class TDataModule1;
class TDeliveryCountReports;
class TDataModule2;
class TDBDateEdit;
class TReportPort;

class TFormDeliveryReportChoice : public TBaseForm {
  Q_OBJECT
 public:
  TFormDeliveryReportChoice(TDataModule1& Module, TDataModule2& Reports, TReportPort& Report,
                            QWidget* Parent = nullptr);
  ~TFormDeliveryReportChoice() override;

  // The one form the program made (for the preparation window's "Print Report"); null when none.
  static TFormDeliveryReportChoice* Global();

  TDeliveryReports& Rules() { return *FRules; }
  TDeliveryCountReports& CountReports() { return *FCountReports; }
  int iIniSelectedReport = 0;

  QTabWidget* RzPageControlDateRangeType() const { return FPages; }
  TDBDateEdit* Picker(int Number) const { return FPickers[size_t(Number - 1)]; }
  QComboBox* RzComboBoxReportName() const { return FReportName; }
  TCheckedComboBox* CheckedComboBoxServices() const { return FServices; }
  TCheckedComboBox* CheckedComboBoxRoute() const { return FRoutes; }
  QRadioButton* RzRadioButtonIncludeRoutes() const { return FInclude; }
  QRadioButton* RzRadioButtonExcludeRoutes() const { return FExclude; }
  QRadioButton* RadioButtonRoutes() const { return FRoutesMode; }
  QRadioButton* RadioButtonDistCenters() const { return FCentersMode; }
  QRadioButton* RzRadioButtonScreen() const { return FScreen; }
  QRadioButton* RzRadioButtonPrinter() const { return FPrinter; }
  QCheckBox* CheckBoxDuplex() const { return FDuplex; }
  QPushButton* ButtonOK() const { return FOK; }
  QPushButton* ButtonCancel() const { return FCancel; }
  QMenu* PopupMenu1() const { return FPopup; }

  QGroupBox* GroupBoxServices() const { return FServicesGroup; }
  QGroupBox* GroupBoxRouteLimit() const { return FRouteLimit; }

  // The counseling and agency report options replace these by name.
  virtual void FormShow();
  virtual void FormClose();
  virtual void ButtonOKClick();
  virtual void RzComboBoxReportNameChange();
  void RzRadioGroupRoutesOrCentersClick();
  void PopulateServiceCheckedComboBox();
  void PopulateRouteCheckedComboBox(const std::string& RoutesOrDistCtrs);
  void GetIniSettings(const std::string& cIniFile);
  void SetIniSettings(const std::string& cIniFile);
  void EditReportDriverMessages1Click();
  void ReportDesigner1Click();
  void Close1Click();
  // What the controls show, as the report rules take it.
  TDeliveryReportRequest Request() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void done(int Result) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  void wwDBDateTimePickerNonContiguousChange();
  void SeparatePickerEnter(int Index);
  std::array<cairn::TDateTime, 4> SeparateDates() const;

  TDataModule1& FModule;
  std::unique_ptr<TDeliveryReports> FRules;
  std::unique_ptr<TDeliveryCountReports> FCountReports;
  QTabWidget* FPages;
  std::array<TDBDateEdit*, 6> FPickers{};
  QComboBox* FReportName;
  QGroupBox* FServicesGroup;
  TCheckedComboBox* FServices;
  QGroupBox* FRouteLimit;
  QRadioButton* FInclude;
  QRadioButton* FExclude;
  QRadioButton* FRoutesMode;
  QRadioButton* FCentersMode;
  TCheckedComboBox* FRoutes;
  QRadioButton* FScreen;
  QRadioButton* FPrinter;
  QCheckBox* FDuplex;
  QPushButton* FOK;
  QPushButton* FCancel;
  QMenu* FPopup;
  bool FInSeparateChange = false;
};

}  // namespace bv
