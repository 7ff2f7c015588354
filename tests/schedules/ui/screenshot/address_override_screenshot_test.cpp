// The alternate-addresses dialog on a real (virtual) X display with two addresses, the ongoing
// one current, and the delivery tab's episodic requests. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <cstdlib>
#include <set>

#include "engine/access/table.h"
#include "schedules/ui/form_address_override.h"
#include "schedules/ui/form_rich_text_editor.h"
#include "schedules/ui/frame_delivery_requests.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class AddressOverrideScreenshot : public testing::TSqlAppTest {};

// Stores one ongoing address, type 'O', and one for a single date, type 'D', then saves a picture
// of the dialog. Doubled quotes in the SQL stand for one apostrophe.
TEST_F(AddressOverrideScreenshot, TheDialogOnAnOngoingAddress) {
  for (const char* SQL :
       {"insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, DEF_RTE) values (7, 'C-7', 'Ada', 'Client', 1, 'E', 'R1')",
        "insert into Routes (Route_ID, Route_Desc) values ('R1', 'North')",
        "update Config set POSTAL_FORMAT = 'USA', ADDR_OVERRIDE_DESC = 'Daughter''s house'",
        "insert into Address_Overrides (Person_ID, Override_Type, DOW, Effective_Date, Addr_Desc, "
        "Address1, City, State, ZIP, Phone_Desc, Phone, Route, Stop, Directions) values (7, 'O', "
        "'WED', cast('2026-12-02' as date), 'Daughter''s house', '5 Oak Lane', 'Springfield', "
        "'IL', '62701', 'Cell', '555-123-4567', 'R1', 7, 'Ring twice, side door')",
        "insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date, Addr_Desc, "
        "Address1, City, State, ZIP, Route) values (7, 'D', cast('2026-12-24' as date), "
        "'Holiday', '9 Pine Road', 'Springfield', 'IL', '62702', 'R1')"})
    Run(SQL);
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  // The dialog is given no person id, so the client table has to be open and placed on person 7
  // before the dialog is built.
  ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  TFormAddressOverride Dialog(Module(), nullptr);
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  // Waiting runs the event loop a little longer after the window is exposed, so pending layout and
  // paint events are handled before the picture is taken.
  QTest::qWait(50);
  const QImage Image = Dialog.grab().toImage();
  testing::ExpectScreenshotSaved(Image, "address_override.png");
}

// Needs no rows, because the editor receives its title and text directly through the constructor.
TEST_F(AddressOverrideScreenshot, TheDirectionsEditor) {
  TFormRichTextEditor Editor("Edit Address Override Directions", "Ring twice, side door");
  Editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Editor));
  QTest::qWait(50);
  const QImage Image = Editor.grab().toImage();
  // An empty picture ends the test here, before anything is written to disk.
  ASSERT_FALSE(Image.isNull());
  const char* Folder = std::getenv("BV_SCREENSHOT_DIR");
  // The folder comes from BV_SCREENSHOT_DIR when it is set and is otherwise the current directory.
  // mkpath creates missing parent folders and accepts a folder that already exists.
  const QString Target = Folder ? QString(Folder) : QDir::currentPath();
  QDir().mkpath(Target);
  EXPECT_TRUE(Image.save(Target + "/directions_editor.png"));
}

// Shows a fulfilled request of 10 December beside an open one of 17 December, so the picture
// covers both states of a row.
TEST_F(AddressOverrideScreenshot, TheDeliveryTabsEpisodicRequests) {
  for (const char* SQL :
       {"insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE) values (1, 1, "
        "'Home Meals', 'D')",
        "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, DEF_RTE) values (7, 'C-7', 'Ada', 'Client', 1, 'E', 'R1')",
        "insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
        "Svcs_Used, Delivery_Type, Route, Stop, Fulfilled, Created_By) values (7, 'C-7', "
        "cast('2026-12-10' as date), 'E', 1, 'D', 'R1', 2, 'Y', 'Ada Admin')",
        "insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
        "Svcs_Used, Delivery_Type, Route, Stop, Created_By) values (7, 'C-7', "
        "cast('2026-12-17' as date), 'E', 1, 'W', 'R1', 2, 'Ada Admin')"})
    Run(SQL);
  // The rights are set before the frame is constructed, so it is built and filled for a user with
  // "W".
  Module().cUserRights = "W";
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  // The frame takes no person id either, so the current record of the client table must be person
  // 7.
  ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  TFrameDeliveryRequests Frame(Module(), nullptr);
  // A fixed size keeps the picture's dimensions independent of the layout's own size hint.
  Frame.resize(820, 320);
  Frame.show();
  // Calls the change handler directly with the text a user would have picked, since the frame
  // stands here without the delivery tab around it.
  Frame.wwDBComboBoxDeliveryTypeChange("Episodic");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame));
  QTest::qWait(50);
  const QImage Image = Frame.grab().toImage();
  ASSERT_FALSE(Image.isNull());
  const char* Folder = std::getenv("BV_SCREENSHOT_DIR");
  const QString Target = Folder ? QString(Folder) : QDir::currentPath();
  QDir().mkpath(Target);
  EXPECT_TRUE(Image.save(Target + "/delivery_requests_frame.png"));
}

}  // namespace
}  // namespace bv
