// The backup window as the main window's command opens it: one click writes the archive and
// shows each step; a refusal is shown and leaves the button ready.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <filesystem>
#include <map>

#include "admin/database_backup.h"
#include "admin/ui/admin_windows.h"
#include "admin/ui/form_backup_status.h"
#include "app/scramble.h"
#include "app/ui/window_catalogue.h"
#include "billing/data_module_corvestra.h"
#include "tests/admin/ui/admin_windows_test.h"

namespace bv {
namespace {

class BackupWindow : public testing::TAdminWindowTest {
 protected:
  void SetUp() override {
    TAdminWindowTest::SetUp();
    RegisterAdminWindows();
    Clock.SetNow(cairn::EncodeDate(2025, 3, 3) + cairn::EncodeTime(14, 5, 0, 0));
    TDataModuleCorvestra(Module()).DataModuleCreate();
  }
  void TearDown() override {
    for (const char* Name :
         {"TFormConsolidateDupeClients", "TFormConsolidateDupeIndividuals", "TFormBackupStatus"})
      TWindowCatalogue::Instance().Unregister(Name);
    TAdminWindowTest::TearDown();
  }
};

TEST_F(BackupWindow, OneClickWritesTheArchiveAndARefusalIsShown) {
  std::unique_ptr<QDialog> Dialog =
      TWindowCatalogue::Instance().CreateDialog("TFormBackupStatus", Module(), nullptr);
  ASSERT_TRUE(Dialog);
  auto& Form = dynamic_cast<TFormBackupStatus&>(*Dialog);
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Backup Status");
  EXPECT_FALSE(Form.findChild<QWidget*>("CheckBoxCloud")->isEnabled());
  auto* Backup = Form.findChild<QPushButton*>("ButtonBackup");

  Prompt.Expect(pkError, NoBackupPasswordText);
  QTest::mouseClick(Backup, Qt::LeftButton);
  EXPECT_TRUE(Backup->isEnabled());
  EXPECT_EQ(Form.PanelOperation()->text().toStdString(), NoBackupPasswordText);

  Module().SensitiveFields().TakeNewKeyWhenNone();
  ServiceKeyStore(Module()).Write(BackupArchivePasswordName, "a long pass phrase");
  QTest::mouseClick(Backup, Qt::LeftButton);
  const QStringList Lines = Form.PanelOperation()->text().split('\n');
  EXPECT_EQ(Lines.front(), "Completed backup process");
  EXPECT_TRUE(Lines.back().startsWith("Not in this database: SAMS: State_Agency_Data"));
  EXPECT_TRUE(std::filesystem::exists(DataDirectory + "/BrondevalleBackup-2025-03-03-14-05.zip"));
  EXPECT_TRUE(Backup->isEnabled());
  // Every core table is in a new directory: none is named as missing.
  for (const QString& Line : Lines) EXPECT_FALSE(Line.contains("Brondevalle:")) << Line.toStdString();
  // The panel is tall enough for all its lines, the descenders of the last one too.
  QApplication::processEvents();
  QLabel* Panel = Form.PanelOperation();
  EXPECT_GE(Panel->height(), Panel->heightForWidth(Panel->width()));
}

// The status and the activity indicator each have a caption that names them.
TEST_F(BackupWindow, TheTwoFieldsHaveCaptions) {
  TFormBackupStatus Form(Module());
  std::map<std::string, std::string> Captions;
  for (QLabel* Label : Form.findChildren<QLabel*>())
    if (Label->buddy()) Captions[Label->buddy()->objectName().toStdString()] = Label->text().toStdString();
  EXPECT_EQ(Captions, (std::map<std::string, std::string>{{"ActivityIndicator", "Activity:"},
                                                          {"PanelOperation", "Status:"}}));
}

}  // namespace
}  // namespace bv
