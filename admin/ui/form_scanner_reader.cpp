/*
 * Runs the scanner dialog on top of one TScannerConnection, which exists only when the caller
 * passed a scanner library. Connecting or finding a port yields a yes or no that goes through
 * ShowConnectionStatus, and that method alone sets the lamp, the status text and the three buttons
 * that need an open connection. On success the device clock is read next, because showing a
 * disconnected status clears the date field. The port list's index is what the ini file keeps: it
 * is read in the constructor, which may connect at once, and written back in done as the dialog
 * ends.
 */
#include "admin/ui/form_scanner_reader.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/support/conversions.h"

namespace bv {
namespace {

constexpr const char* IniSection = "FormScannerReader";
constexpr const char* IniPort = "RzComboBoxComPort";

// The hourglass for the length of a call to the scanner.
class TBusy {
 public:
  TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  // Qt stacks override cursors, so each set needs exactly one restore. Doing it in the destructor
  // also covers a call that throws, as Download may.
  ~TBusy() { QApplication::restoreOverrideCursor(); }
};

// The connected and not-connected pictures: a green or a grey lamp.
QPixmap Lamp(bool Connected, int Size) {
  QPixmap Picture(Size, Size);
  Picture.fill(Qt::transparent);
  QPainter Painter(&Picture);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setPen(QPen(Qt::darkGray, 1));
  Painter.setBrush(Connected ? QColor(40, 170, 60) : QColor(190, 190, 190));
  // The circle is inset by one pixel so that its outline is not cut off at the edge: at Size 16 it
  // fills a 14 by 14 box starting at (1, 1).
  Painter.drawEllipse(1, 1, Size - 2, Size - 2);
  return Picture;
}

}  // namespace

TFormScannerReader::TFormScannerReader(TDataModule1& Module, TScannerLibrary* Library,
                                       QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormScannerReader");
  setWindowTitle("Opticon Delivery Scanner Download");
  // A null FConnection is the one sign that the library is absent; the click handlers return early
  // on it.
  if (Library) FConnection = std::make_unique<TScannerConnection>(*Library, Module);

  FComPort = new QComboBox(this);
  FComPort->setObjectName("RzComboBoxComPort");
  for (int Port = 1; Port <= 16; ++Port) FComPort->addItem(QString("COM%1").arg(Port));
  FFindPort = new QPushButton("Find Port", this);
  FConnect = new QPushButton("Connect", this);
  FCloseConnection = new QPushButton("Close Connection", this);
  FSetDate = new QPushButton("Set Date", this);
  FDownload = new QPushButton("Download", this);
  FClose = new QPushButton("Close", this);
  FClearAfter = new QCheckBox("Clear scanner after download", this);
  FScans = new QTreeWidget(this);
  FScans->setObjectName("ListBoxScans");
  FScans->setColumnCount(2);
  FScans->setHeaderLabels({"Barcode", "Scan Time"});
  FScans->setRootIsDecorated(false);
  FScans->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  FScans->setMinimumSize(420, 220);

  FConnectedBox = new QGroupBox("Connected", this);
  FConnectedPicture = new QLabel(FConnectedBox);
  FConnectedText = new QLabel(FConnectedBox);
  FDeviceDateLabel = new QLabel("Device Date:", FConnectedBox);
  FDeviceDate = new QLineEdit(FConnectedBox);
  FDeviceDate->setReadOnly(true);
  FDeviceDate->setMaximumWidth(fontMetrics().horizontalAdvance("00/00/0000") * 2);
  auto* StatusLayout = new QGridLayout(FConnectedBox);
  auto* LampRow = new QHBoxLayout;
  LampRow->addWidget(FConnectedPicture);
  LampRow->addWidget(FConnectedText, 1);
  StatusLayout->addLayout(LampRow, 0, 0, 1, 3);
  StatusLayout->addWidget(FDeviceDateLabel, 1, 0, 1, 1);
  StatusLayout->addWidget(FDeviceDate, 1, 1);
  StatusLayout->setColumnStretch(2, 1);

  FNoLibrary = new QLabel("No scanner library is available.", this);
  FNoLibrary->setStyleSheet("color: #a00000; font-weight: bold");
  FNoLibrary->setVisible(FConnection == nullptr);

  auto* PortRow = new QHBoxLayout;
  PortRow->addWidget(new QLabel("COM Port:", this));
  PortRow->addWidget(FComPort);
  PortRow->addWidget(FFindPort);
  PortRow->addWidget(FConnect);
  PortRow->addWidget(FCloseConnection);
  PortRow->addStretch();
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(FSetDate);
  Buttons->addWidget(FDownload);
  Buttons->addWidget(FClearAfter);
  Buttons->addStretch();
  Buttons->addWidget(FClose);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(FNoLibrary);
  Layout->addLayout(PortRow);
  Layout->addWidget(FConnectedBox);
  Layout->addWidget(FScans, 1);
  Layout->addLayout(Buttons);

  connect(FConnect, &QPushButton::clicked, this, &TFormScannerReader::ConnectClick);
  connect(FFindPort, &QPushButton::clicked, this, &TFormScannerReader::FindPortClick);
  connect(FCloseConnection, &QPushButton::clicked, this, &TFormScannerReader::CloseConnectionClick);
  connect(FSetDate, &QPushButton::clicked, this, &TFormScannerReader::SetDateClick);
  connect(FDownload, &QPushButton::clicked, this, &TFormScannerReader::DownloadClick);
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);

  // The stored value is the list index, not the port number: "2" means COM3. An index outside the
  // list falls back to 0, which is COM1.
  const int Saved = StoredIndex(TIniFile(IniFileName()).ReadString(IniSection, IniPort, "0"));
  FComPort->setCurrentIndex(Saved >= 0 && Saved < FComPort->count() ? Saved : 0);
  // Sets the disconnected state first, so that the connection attempt below starts from it and the
  // window without a library keeps it.
  ShowConnectionStatus(false);
  if (FConnection == nullptr) {
    for (QPushButton* Button : {FFindPort, FConnect}) Button->setEnabled(false);
    FComPort->setEnabled(false);
    FClearAfter->setEnabled(false);
  } else if (FComPort->currentIndex() >= 2) {
    // COM1 and COM2 are usually the machine's own ports; a scanner saved on another is expected
    // to be there again.
    ConnectClick();
  }
}

TFormScannerReader::~TFormScannerReader() = default;

std::string TFormScannerReader::IniFileName() const {
  return DataDirectoryFile(FModule, "Brondevalle.ini");
}

void TFormScannerReader::ShowConnectionStatus(bool Connected) {
  // The status text reads the port from FConnection, so Connected may be true only when a
  // connection object exists.
  const bool Usable = FConnection != nullptr;
  FSetDate->setEnabled(Usable && Connected);
  FDownload->setEnabled(Usable && Connected);
  FCloseConnection->setEnabled(Usable && Connected);
  const int Size = fontMetrics().height();
  FConnectedPicture->setPixmap(Lamp(Connected, Size));
  FConnectedText->setText(Connected ? QString("Connected on COM%1").arg(FConnection->ComPort())
                                    : "Not connected");
  FDeviceDateLabel->setVisible(Connected);
  FDeviceDate->setVisible(Connected);
  if (!Connected) FDeviceDate->clear();
}

// Needs a non-null FConnection, which the callers check first. When the scanner gives no date the
// field is left blank.
void TFormScannerReader::ShowDeviceDate() {
  const std::optional<cairn::TDateTime> Date = FConnection->GetDeviceDateTime();
  FDeviceDate->setText(Date ? ToQString(cairn::DateToStr(*Date)) : QString());
}

void TFormScannerReader::ConnectClick() {
  if (!FConnection) return;
  bool Connected;
  {
    // The inner block ends the hourglass before the status and the date are updated.
    TBusy Busy;
    // List indexes start at 0 and ports at 1, so index 3 connects to COM4.
    Connected = FConnection->Connect(FComPort->currentIndex() + 1);
  }
  ShowConnectionStatus(Connected);
  if (Connected) ShowDeviceDate();
}

void TFormScannerReader::FindPortClick() {
  if (!FConnection) return;
  bool Found;
  {
    TBusy Busy;
    Found = FConnection->FindPort();
  }
  // A port above the list's sixteen is used all the same; the status names it.
  if (Found && FConnection->ComPort() <= FComPort->count())
    FComPort->setCurrentIndex(FConnection->ComPort() - 1);
  ShowConnectionStatus(Found);
  if (Found) ShowDeviceDate();
}

void TFormScannerReader::CloseConnectionClick() {
  if (!FConnection) return;
  FConnection->CloseConnection();
  // The state is asked of the connection again, so the window shows "Not connected" only if the
  // close took effect.
  ShowConnectionStatus(FConnection->lIsConnected());
}

void TFormScannerReader::SetDateClick() {
  if (!FConnection) return;
  FConnection->SetDate();
  // Reads the clock back from the device, so the field shows what the scanner now holds.
  ShowDeviceDate();
}

void TFormScannerReader::DownloadClick() {
  if (!FConnection) return;
  // Emptied before the download, so after a failure no earlier scans remain that could be taken
  // for new ones.
  FScans->clear();
  std::vector<TScanLine> Lines;
  try {
    // Declared inside the try block, so the normal cursor is back before the handler shows its
    // message.
    TBusy Busy;
    Lines = FConnection->Download(FClearAfter->isChecked());
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  // The tree widget takes ownership of the items added to it.
  for (const TScanLine& Line : Lines)
    FScans->addTopLevelItem(new QTreeWidgetItem({ToQString(Line.Barcode), ToQString(Line.Time)}));
}

// QDialog's accept and reject both come through here, so the port is released and remembered
// however the user leaves the dialog.
void TFormScannerReader::done(int Result) {
  if (FConnection && FConnection->lIsConnected()) FConnection->CloseConnection();
  // Saves the selected entry even if no connection was made; COM5 is written as "4". A found port
  // beyond the list never changed the selection, so it is not remembered.
  TIniFile(IniFileName())
      .WriteString(IniSection, IniPort, std::to_string(FComPort->currentIndex()));
  QDialog::done(Result);
}

}  // namespace bv
