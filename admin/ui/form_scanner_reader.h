#pragma once
// "Opticon Delivery Scanner Download": connects to the handheld scanner on a COM port, shows and
// sets its clock, downloads its scans into the delivery confirmations and can clear it
// afterwards (admin/scanner_download.h). The port chosen is kept in the data directory's
// "Brondevalle.ini" (section "FormScannerReader"); a saved port of COM3 or above is connected
// when the window opens. Without the scanner library the window says so and offers only Close.

#include <QDialog>
#include <memory>

#include "admin/scanner_download.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace bv {

class TFormScannerReader : public QDialog {
  Q_OBJECT
 public:
  // Library null: no scanner library is available.
  TFormScannerReader(TDataModule1& Module, TScannerLibrary* Library, QWidget* Parent = nullptr);
  ~TFormScannerReader() override;

  QComboBox* RzComboBoxComPort() const { return FComPort; }
  QPushButton* ButtonFindPort() const { return FFindPort; }
  QPushButton* ButtonConnect() const { return FConnect; }
  QPushButton* ButtonCloseConnection() const { return FCloseConnection; }
  QPushButton* ButtonSetDate() const { return FSetDate; }
  QPushButton* ButtonDownload() const { return FDownload; }
  QPushButton* ButtonClose() const { return FClose; }
  QCheckBox* CheckBoxClearAfterDownload() const { return FClearAfter; }
  QTreeWidget* ListBoxScans() const { return FScans; }
  QLabel* LabelConnected() const { return FConnectedText; }
  QLineEdit* EditDeviceDate() const { return FDeviceDate; }
  QLabel* LabelNoLibrary() const { return FNoLibrary; }
  // Null without the scanner library.
  const TScannerConnection* Connection() const { return FConnection.get(); }

 protected:
  void done(int Result) override;

 private:
  void ShowConnectionStatus(bool Connected);
  void ShowDeviceDate();
  void ConnectClick();
  void FindPortClick();
  void CloseConnectionClick();
  void SetDateClick();
  void DownloadClick();
  std::string IniFileName() const;

  TDataModule1& FModule;
  std::unique_ptr<TScannerConnection> FConnection;
  QComboBox* FComPort;
  QPushButton *FFindPort, *FConnect, *FCloseConnection, *FSetDate, *FDownload, *FClose;
  QCheckBox* FClearAfter;
  QTreeWidget* FScans;
  QGroupBox* FConnectedBox;
  QLabel* FConnectedPicture;
  QLabel* FConnectedText;
  QLabel* FDeviceDateLabel;
  QLineEdit* FDeviceDate;
  QLabel* FNoLibrary;
};

}  // namespace bv
