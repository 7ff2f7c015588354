// The scanner download window, clicked as staff do, over a fake scanner library: the connection
// state, the device date, the download's list, the saved port and the window without a library.
#include "admin/ui/form_scanner_reader.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/ini_file.h"
#include "deliveries/report_criteria_rules.h"
#include "tests/admin/fake_scanner_library.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

using testing::TFakeScannerLibrary;

// Drives a real scanner window with mouse clicks and key presses and checks it from outside: its
// labels, its list, the fake library's call log and the port stored in the ini file. The tests
// configure the fake first, open the window on it, then queue each expected prompt before the
// click that raises it, since the click does not return until the window has handled it. The fake,
// the prompt script and the data directory belong to the test, so they carry over when a test
// opens a second window.
class ScannerReaderWindow : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // Setting the device date takes this day, so the date shown can be told apart from the fake's
    // initial 12/20/2026.
    Clock.SetNow(cairn::EncodeDate(2026, 12, 25) + cairn::EncodeTime(16, 30, 0, 0));
  }
  std::unique_ptr<TFormScannerReader> Open(TScannerLibrary* With) {
    auto Window = std::make_unique<TFormScannerReader>(Module(), With);
    Window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    return Window;
  }
  std::string Ini() { return DataDirectoryFile(Module(), "Brondevalle.ini"); }
  // Joins both columns of a row with a tab, so one comparison covers the texts, the row order and
  // the row count.
  std::vector<std::string> ListLines(const TFormScannerReader& Window) {
    std::vector<std::string> Lines;
    for (int I = 0; I < Window.ListBoxScans()->topLevelItemCount(); ++I) {
      const QTreeWidgetItem* Item = Window.ListBoxScans()->topLevelItem(I);
      Lines.push_back((Item->text(0) + "\t" + Item->text(1)).toStdString());
    }
    return Lines;
  }
  TFakeScannerLibrary Library;
};

TEST_F(ScannerReaderWindow, ConnectsDownloadsIntoTheListAndKeepsThePort) {
  // Only port 3 answers, so connecting on the initial COM1 has to fail before COM3 succeeds.
  Library.AnsweringPorts = {3};
  Library.Scans = {TFakeScannerLibrary::Scan("1001", "9:05:10 AM, 12/24/2026"),
                   TFakeScannerLibrary::Scan("7", "9:06:00 AM, 12/24/2026")};
  auto Window = Open(&Library);
  EXPECT_EQ(Window->windowTitle(), "Opticon Delivery Scanner Download");
  EXPECT_FALSE(Window->LabelNoLibrary()->isVisible());
  // COM1 on first use: not connected, only Find Port and Connect offered.
  EXPECT_EQ(Window->RzComboBoxComPort()->currentText(), "COM1");
  EXPECT_EQ(Window->RzComboBoxComPort()->count(), 16);
  EXPECT_EQ(Window->LabelConnected()->text(), "Not connected");
  for (QPushButton* Button :
       {Window->ButtonSetDate(), Window->ButtonDownload(), Window->ButtonCloseConnection()})
    EXPECT_FALSE(Button->isEnabled()) << Button->text().toStdString();
  EXPECT_FALSE(Window->EditDeviceDate()->isVisible());

  Prompt.Expect(pkWarning, "Error establishing a connection (csp2InitEx: -1)");
  QTest::mouseClick(Window->ButtonConnect(), Qt::LeftButton);
  EXPECT_EQ(Window->LabelConnected()->text(), "Not connected");
  // Two Down keys move the selection from index 0 to index 2, which is COM3. The assertion stops
  // the test here because everything below needs a connection.
  Window->RzComboBoxComPort()->setFocus();
  QTest::keyClick(Window->RzComboBoxComPort(), Qt::Key_Down);
  QTest::keyClick(Window->RzComboBoxComPort(), Qt::Key_Down);
  ASSERT_EQ(Window->RzComboBoxComPort()->currentText(), "COM3");
  QTest::mouseClick(Window->ButtonConnect(), Qt::LeftButton);
  EXPECT_EQ(Window->LabelConnected()->text(), "Connected on COM3");
  EXPECT_TRUE(Window->ButtonDownload()->isEnabled());
  EXPECT_TRUE(Window->EditDeviceDate()->isVisible());
  EXPECT_EQ(Window->EditDeviceDate()->text(), "12/20/2026");

  // With this box checked the download asks before clearing. The Yes answer is observed in the
  // fake, whose scans are gone afterwards, while the list still shows both rows.
  QTest::mouseClick(Window->CheckBoxClearAfterDownload(), Qt::LeftButton);
  Prompt.Expect(pkConfirmation, "Clear the scanner's data?", paYes);
  QTest::mouseClick(Window->ButtonDownload(), Qt::LeftButton);
  EXPECT_EQ(ListLines(*Window), (std::vector<std::string>{"1001\t9:05:10 AM, 12/24/2026",
                                                          "7\t9:06:00 AM, 12/24/2026"}));
  EXPECT_TRUE(Library.Scans.empty());

  Prompt.Expect(pkInformation, "Date and time successfully set.");
  QTest::mouseClick(Window->ButtonSetDate(), Qt::LeftButton);
  EXPECT_EQ(Window->EditDeviceDate()->text(), "12/25/2026");

  // Close ends the connection and keeps the port; COM3 connects as the window opens again.
  Library.Calls.clear();
  QTest::mouseClick(Window->ButtonClose(), Qt::LeftButton);
  EXPECT_FALSE(Window->isVisible());
  // The log was emptied just before the click, so the exact match shows that closing makes this
  // one library call and no other.
  EXPECT_EQ(Library.Calls, (std::vector<std::string>{"csp2Restore"}));
  // The ini holds the zero-based list index, not the port number: COM3 is stored as 2.
  EXPECT_EQ(TIniFile(Ini()).ReadString("FormScannerReader", "RzComboBoxComPort", ""), "2");
  // The old window is destroyed first; assigning directly would build the new one while the old
  // one still existed. The log is cleared afterwards, so it holds only the calls of the second
  // opening.
  Window.reset();
  Library.Calls.clear();
  Window = Open(&Library);
  EXPECT_EQ(Window->LabelConnected()->text(), "Connected on COM3");
  EXPECT_EQ(Library.Calls, (std::vector<std::string>{"csp2InitEx 3", "csp2Interrogate"}));
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

TEST_F(ScannerReaderWindow, FindPortUsesAPortBeyondTheListAndCloseConnectionEndsIt) {
  // The port list ends at COM16, so a scanner on port 40 is reachable only by searching. The
  // connection label then names COM40 while the combo box stays on COM1.
  Library.AnsweringPorts = {40};
  auto Window = Open(&Library);
  QTest::mouseClick(Window->ButtonFindPort(), Qt::LeftButton);
  EXPECT_EQ(Window->LabelConnected()->text(), "Connected on COM40");
  EXPECT_EQ(Window->RzComboBoxComPort()->currentText(), "COM1");
  QTest::mouseClick(Window->ButtonCloseConnection(), Qt::LeftButton);
  EXPECT_EQ(Window->LabelConnected()->text(), "Not connected");
  EXPECT_FALSE(Window->ButtonDownload()->isEnabled());
  Library.AnsweringPorts.clear();
  Prompt.Expect(pkWarning, "No scanner found!");
  QTest::mouseClick(Window->ButtonFindPort(), Qt::LeftButton);
  EXPECT_EQ(Window->LabelConnected()->text(), "Not connected");
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

TEST_F(ScannerReaderWindow, WithoutALibraryOnlyCloseIsOffered) {
  // Written before the window opens, because the saved port is read on opening. Index 5 selects
  // COM6 even without a library.
  TIniFile(Ini()).WriteString("FormScannerReader", "RzComboBoxComPort", "5");
  auto Window = Open(nullptr);
  EXPECT_TRUE(Window->LabelNoLibrary()->isVisible());
  EXPECT_EQ(Window->LabelNoLibrary()->text(), "No scanner library is available.");
  for (QPushButton* Button :
       {Window->ButtonFindPort(), Window->ButtonConnect(), Window->ButtonCloseConnection(),
        Window->ButtonSetDate(), Window->ButtonDownload()})
    EXPECT_FALSE(Button->isEnabled()) << Button->text().toStdString();
  EXPECT_TRUE(Window->ButtonClose()->isEnabled());
  EXPECT_EQ(Window->RzComboBoxComPort()->currentText(), "COM6");
  QTest::mouseClick(Window->ButtonClose(), Qt::LeftButton);
  EXPECT_EQ(TIniFile(Ini()).ReadString("FormScannerReader", "RzComboBoxComPort", ""), "5");
}

}  // namespace
}  // namespace bv
