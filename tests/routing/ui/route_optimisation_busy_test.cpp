// The daily run's two route-optimisation calls as staff meet them, against a local fake service:
// the upload (the mapping options' OK with "Integrate with WorkWave") and "Retrieve Mapping" of
// the import window. Each waits in the notice window with its step; its Cancel ends the call at
// once and leaves the prepared day as it was; a service that never answers ends at the time-out
// with the error shown, and the window is usable after.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/ini_file.h"
#include "app/ui/form_message.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "routing/route_json.h"
#include "routing/route_optimisation_rules.h"
#include "routing/route_orders.h"
#include "routing/ui/form_mapping_import.h"
#include "routing/ui/form_mapping_options_for_deliveries.h"
#include "routing/ui/routing_windows.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/routing/route_replies.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::FixtureToday;
using testing::PlannedStep;
using testing::TFakeHttpServer;
using testing::TFakeRequest;
using testing::TFakeResponse;

// Puts six cases through one loop: upload and retrieval, each answered late, cancelled or never
// answered. The fixture reopens the data module with progress hooks that lead to its own notice
// window, so a waiting call shows there. Each case starts its own server, prepares the day and
// takes a copy of it through Day. The server handler then holds back one request while a timer
// watches the notice window and, where asked, presses Cancel. Afterwards a second copy from Day
// shows whether the call wrote anything.
class RouteOptimisationBusy : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    // Leaves only the two clients added below, because the test stops unless the prepared day
    // holds exactly two deliveries.
    Run("delete from Clients");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
    Run("update Config set ADVANCE_PREP_DAYS = 0");
    for (int P : {1, 2})
      Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
          "DELIVERY_TYPE, STATUS, START_DTE, MONDAY, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY, "
          "ADDRESS1, CITY, STATE, ZIP, LATITUDE, LONGITUDE) values (" +
          std::to_string(P) + ", 'C-" + std::to_string(P) + "', 'Ann', 'Lee', 1, 'O', 'A', " +
          Date(FixtureToday - 10) + ", true, 'R1', " + std::to_string(P) +
          ", 'A', '1 Main St', 'Salem', 'OR', '97301', 44.9, -123.0)");
    // The program's notice window behind the progress hooks.
    CloseDataModule();
    // The hooks are handed over when the data module opens, which is why it is closed first and
    // reopened with them. They capture the fixture, so Notice has to live as long as the module
    // can call them.
    TDataModuleHooks Hooks;
    Hooks.BeginProgress = [this](const std::string& Title, int64_t Total, bool CanCancel) {
      Notice.BeginProgress(Title, Total, CanCancel);
    };
    // The notice window's answer is returned to the caller, so this hook has to pass it on and not
    // just forward the step.
    Hooks.StepProgress = [this](int64_t Done, int64_t Total, const std::string& Step) {
      return Notice.StepProgress(Done, Total, Step);
    };
    Hooks.EndProgress = [this] { Notice.EndProgress(); };
    OpenDataModule(Hooks);
    // Set after the reopening, so that it lands on the module the test uses.
    Module().cUserFullName = "Ada Admin";
    RegisterRoutingWindows();
  }
  // The catalogue is a single shared instance that outlives the fixture, so the window classes
  // registered for this test are taken out again before the base class tears down.
  void TearDown() override {
    TWindowCatalogue::Instance().Unregister("TFormMappingOptionsForDeliveries");
    TWindowCatalogue::Instance().Unregister("TFormMappingImport");
    TDeliveriesTest::TearDown();
  }
  // The prepared rows and the routes' vehicles: what a call may write.
  std::vector<std::string> Day(TFormPrepareDeliveries& Prepare) {
    // Joins two queries into one list, deliveries first and routes after, so a single comparison
    // covers both tables. The fixed sort orders keep two copies of an unchanged day equal.
    std::vector<std::string> Rows =
        Column("select Record_ID, Route_ID, Stop from \"" +
               Prepare.Rules().MemTableDeliveriesSQLName() + "\" order by Record_ID");
    for (const std::string& Row :
         Column("select Route_ID, WWRM_Vehicle_ID from \"" +
                Prepare.Rules().MemTableRoutesSQLName() + "\" order by Route_ID"))
      Rows.push_back(Row);
    return Rows;
  }
  TFormMessage Notice;
};

// The service as the two calls meet it: a territory, the vehicle of R1, the current routes
// placing both prepared deliveries on it, and the upload's confirmation.
TFakeResponse ServiceReply(const TFakeRequest& Sent, cairn::TDateTime Stamp,
                           const std::vector<std::string>& Records) {
  // Replies are chosen by the end of the path, so the territory id in the middle does not matter:
  // territories/t/vehicles matches the vehicles reply and not this one.
  if (Sent.Path.ends_with("/territories"))
    return TFakeHttpServer::Json(
        R"({"territories":{"t":{"id":"t","name":"N","center":[1,2],"timeZoneCode":"C",)"
        R"("languageCode":"en"}}})");
  if (Sent.Path.ends_with("/vehicles"))
    return TFakeHttpServer::Json(R"({"vehicles":{"v":{"id":"v9","externalId":"R1"}}})");
  if (Sent.Path.ends_with("/toa/routes")) {
    // From here to the end of the block Sent is the order list and hides the request of the same
    // name, so anything needed from the request must be read before this line.
    TOrderInputList Sent;
    // Rebuilds one order for each prepared record, with that record's id and the day's own
    // preparation stamp, so the answer refers to the deliveries that were really prepared in this
    // case.
    for (const std::string& Record : Records) {
      TOrderData Data;
      Data.DeliveryLocationAddress = "1 Main St, Salem, OR 97301, USA";
      Data.DeliveryDate = FixtureToday;
      Data.RecordID = std::stoi(Record);
      Data.ClientName = "Ann Lee";
      Data.PrepTimeStamp = Stamp;
      FillOrderInput(Sent.Add(), Data);
    }
    TJSON Orders = TJSON::object();
    // The vehicle id v9 is the one the vehicles reply pairs with external id R1; the two replies
    // must agree for the steps to lead back to that route. The list opens with a step that has no
    // order.
    TJSON Route = {{"id", "r"},
                   {"revision", 1},
                   {"date", "20261214"},
                   {"vehicleId", "v9"},
                   {"steps", TJSON::array({PlannedStep("", 0)})}};
    const TJSON List = Sent.GetJSONObject()["orders"];
    for (size_t I = 0; I < List.size(); ++I) {
      TJSON Order = List[I];
      // The same generated id is the order's key, its id field and the reference in its step. With
      // two records the ids are o0 and o1, and their steps get 30600 and 32400.
      Order["id"] = "o" + std::to_string(I);
      Orders["o" + std::to_string(I)] = Order;
      Route["steps"].push_back(PlannedStep("o" + std::to_string(I), 30600 + 1800 * int(I)));
    }
    return TFakeHttpServer::Json(TJSON{{"orders", Orders}, {"routes", TJSON{{"r", Route}}}}.dump());
  }
  // Whatever matched none of the paths above ends here, including the upload to /orders.
  return TFakeHttpServer::Json(R"({"requestId":"q"})");
}

TEST_F(RouteOptimisationBusy, TheCallsWaitInTheNoticeWindowWhoseCancelWritesNothing) {
  enum TCall { Upload, Retrieve };
  enum TServer { Delayed, CancelledAt, Silent };
  struct TCase {
    const char* Name;
    TCall Call;
    TServer Server;
    const char* Path;    // the request that is delayed, cancelled or never answered
    const char* Title;   // the notice window's title while it waits
    const char* Step;    // its step text
    const char* Prompt;  // what the call ends with ("" for nothing)
    TPromptKind Kind;
    bool Writes;  // whether the day changes
  };
  // Where the prompt is empty its kind is never read, so pkError in those rows is only a filler.
  // The late retrieval is such a row: it changes the day without a message.
  const TCase Cases[] = {
      {"upload answered late", Upload, Delayed, "/orders", "Sending the deliveries to WorkWave",
       "Route optimisation: territories/t/orders",
       "Deliveries have been successfully sent to WorkWave.", pkConfirmation, true},
      {"upload cancelled", Upload, CancelledAt, "/orders", "Sending the deliveries to WorkWave",
       "Route optimisation: territories/t/orders", "", pkError, false},
      {"upload never answered", Upload, Silent, "/territories",
       "Sending the deliveries to WorkWave", "Route optimisation: territories",
       "The web service did not answer within 1 seconds.", pkError, false},
      {"retrieval answered late", Retrieve, Delayed, "/vehicles",
       "Retrieving the routes from WorkWave", "Route optimisation: territories/t/vehicles", "",
       pkError, true},
      {"retrieval cancelled", Retrieve, CancelledAt, "/vehicles",
       "Retrieving the routes from WorkWave", "Route optimisation: territories/t/vehicles", "",
       pkError, false},
      {"retrieval never answered", Retrieve, Silent, "/toa/routes",
       "Retrieving the routes from WorkWave", "Route optimisation: territories/t/toa/routes",
       "The web service did not answer within 1 seconds.", pkError, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFakeHttpServer Server;
    TIniFile Ini(DataDirectory + "/Brondevalle.ini");
    Ini.WriteString("WorkWave", "PrefURL", Server.BaseURL() + "/api/v1/");
    // The time-out of one second must stay above the 700 ms delay used below, or the late answers
    // would turn into time-outs. The settings are written before the window is created.
    Ini.WriteString("WorkWave", "TimeoutSeconds", "1");
    TFormPrepareDeliveries Prepare(Module());
    Prepare.show();
    QTest::mouseClick(Prepare.findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
    // Taken after the preparation, so the later comparison shows only what the call itself
    // changed.
    const std::vector<std::string> Before = Day(Prepare);
    const std::vector<std::string> Records =
        Column("select Record_ID from \"" + Prepare.Rules().MemTableDeliveriesSQLName() +
               "\" order by Record_ID");
    ASSERT_EQ(Records.size(), 2u);
    // Read once the day is prepared, since the handler puts this value into the orders it returns.
    const cairn::TDateTime Stamp = Prepare.Rules().dtPrepTimeStamp;
    Server.SetHandler([&](const TFakeRequest& Sent) {
      TFakeResponse Reply = ServiceReply(Sent, Stamp, Records);
      // Only the named request is held back; those before it get their normal reply, so the call
      // really reaches that step. For /orders, the territories request is answered first.
      if (!Sent.Path.ends_with(C.Path)) return Reply;
      if (C.Server == Delayed) Reply.DelayMs = 700;
      // A cancelled case and a silent one look the same to the server. They differ only in the
      // timer below, which presses Cancel before the time-out can end the call.
      if (C.Server != Delayed) Reply = TFakeHttpServer::NoReply();
      return Reply;
    });
    // What the notice window shows while the named request waits; Cancel pressed there.
    QString Title, Step;
    bool Modal = false;
    QTimer Watch;
    // The click that starts the call returns only when the call is over, so the notice window has
    // to be examined from a timer that fires during the wait.
    QObject::connect(&Watch, &QTimer::timeout, [&] {
      // A filled Title means the window was already recorded, so the values are taken once and
      // Cancel is pressed once.
      if (!Notice.isVisible() || !Title.isEmpty()) return;
      // Earlier requests show their own step texts; these are passed over until the held request
      // is the one waiting.
      if (Notice.LabelMessage()->text().toStdString() != C.Step) return;
      Title = Notice.Label1()->text();
      Step = Notice.LabelMessage()->text();
      Modal = QApplication::activeModalWidget() == &Notice;
      if (C.Server == CancelledAt) QTest::mouseClick(Notice.ButtonCancel(), Qt::LeftButton);
    });
    Watch.start(50);
    // The expectation must stand before the call starts, because the message appears during it.
    // With an empty prompt nothing is announced.
    if (*C.Prompt) Prompt.Expect(C.Kind, C.Prompt);

    if (C.Call == Upload) {
      QPushButton* Send = nullptr;
      for (QPushButton* B : Prepare.findChildren<QPushButton*>())
        if (B->text() == "Send to &Routing") Send = B;
      ASSERT_NE(Send, nullptr);
      QTest::mouseClick(Send, Qt::LeftButton);
      auto* Options = qobject_cast<TFormMappingOptionsForDeliveries*>(Prepare.MappingOptions());
      ASSERT_NE(Options, nullptr);
      for (QAction* A : Options->PopupMenu()->actions())
        if (A->text() == "Select all routes for routing") A->trigger();
      // Entry 1 is the route service in this window, while the import window below has it as entry
      // 0.
      Options->RzComboBoxMappingOption()->setCurrentIndex(1);
      QTest::mouseClick(Options->ButtonOK(), Qt::LeftButton);
      EXPECT_TRUE(Options->ButtonOK()->isEnabled()) << "the window is usable after";
      Options->reject();
    } else {
      // The import window is worked from inside this callback, which must be set before the action
      // is triggered; its reject closes the dialog.
      Prepare.OnDialogShown = [&](QDialog& Dialog) {
        auto& Form = dynamic_cast<TFormMappingImport&>(Dialog);
        Form.RzComboBoxMappingOption()->setCurrentIndex(0);
        QTest::mouseClick(Form.ButtonApply(), Qt::LeftButton);
        EXPECT_TRUE(Form.ButtonApply()->isEnabled()) << "the window is usable after";
        Form.reject();
      };
      Prepare.Action("ActionImportMappingFile")->trigger();
    }
    Watch.stop();
    // Title stays empty if the expected step never appeared, so this also fails when the notice
    // window was not shown for that request.
    EXPECT_EQ(Title.toStdString(), C.Title);
    EXPECT_EQ(Step.toStdString(), C.Step);
    EXPECT_TRUE(Modal) << "no other window takes input while the call waits";
    EXPECT_FALSE(Notice.isVisible()) << "the notice window is gone when the call ends";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    if (C.Writes) {
      EXPECT_NE(Day(Prepare), Before);
    } else {
      EXPECT_EQ(Day(Prepare), Before) << "the day is exactly as before the call";
    }
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    // Empties the prompt record, so one case's messages cannot count in the next.
    Prompt.Clear();
  }
}

}  // namespace
}  // namespace bv
