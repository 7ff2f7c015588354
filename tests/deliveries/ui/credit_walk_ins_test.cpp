/*
 * Takes delivery requests through the walk-in credit window and checks what reaches the Deliveries
 * table. Prepare reads the requests into grid rows and enables Save; Save writes the rows, edits
 * included, and disables itself until a preparation finds something again. The second test goes
 * the other way, from the grid to the opener: deleting a client's requests calls the opener and
 * then lists the requests afresh. Requests must be entered before Prepare, because the list shows
 * what the database held at that moment.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/opener.h"
#include "app/ui/multi_select_grid.h"
#include "deliveries/ui/form_credit_walk_ins.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using testing::FixtureToday;

class CreditWalkInsWindow : public testing::TDeliveriesTest {};

TEST_F(CreditWalkInsWindow, PreparesTheListAndSavesIt) {
  // The two requests differ in date and in both type letters, so the saved types EW and SD show
  // that the letters are joined per request.
  Request(7, FixtureToday - 1, "E", "W", "");
  Request(8, FixtureToday, "S", "D", "");
  // Sets the counter from which the save numbers its deliveries, so the two rows get 40 and 41.
  Run("update IDNOS set DELIV_ID = 40");
  TFormCreditWalkIns Form(Module());
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Credit Walk-In Clients and Episodic/Scheduled Deliveries");
  auto* Save = Form.findChild<QPushButton*>("ButtonSave");
  auto* Count = Form.findChild<QLabel*>("RzStatusPaneClientCount");
  auto* Grid = Form.findChild<TMultiSelectGrid*>("wwDBGridDeliveries");
  // A renamed control would give a null pointer here; stopping now keeps the lines below from
  // using it.
  ASSERT_TRUE(Save && Count && Grid);
  EXPECT_FALSE(Save->isEnabled());
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
  EXPECT_EQ(Count->text(), "Client Count: 2");
  ASSERT_EQ(Grid->Model()->rowCount(), 2);
  EXPECT_EQ(Grid->Model()->Cell(0, "Full_Name"), "Ann7 Lee");
  EXPECT_EQ(Grid->Model()->Cell(1, "Delivery_Type"), "SD");
  EXPECT_TRUE(Save->isEnabled());
  // The stop changed in the grid is saved.
  EXPECT_FALSE(Grid->Model()->flags(Grid->Model()->index(1, Grid->Model()->ColumnOf("Full_Name"))) &
               Qt::ItemIsEditable);
  // The edit touches row 1 alone, so client 8 is saved with stop 9 and client 7 keeps stop 0.
  ASSERT_TRUE(Grid->Model()->setData(Grid->Model()->index(1, Grid->Model()->ColumnOf("Stop")), 9.0,
                                     Qt::EditRole));
  QTest::mouseClick(Save, Qt::LeftButton);
  EXPECT_FALSE(Save->isEnabled());
  EXPECT_TRUE(Form.Saved());
  EXPECT_EQ(Column("select Deliv_ID, Person_ID, Stop, Delivery_Type from Deliveries order by "
                   "Deliv_ID"),
            (Rows{"40|7|0|EW", "41|8|9|SD"}));
  // A new date disables the save until the next preparation.
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonPrepare"), Qt::LeftButton);
  // Both requests were credited by the save above, so the same preparation finds none and Save has
  // nothing to write.
  EXPECT_EQ(Count->text(), "Client Count: 0");
  EXPECT_FALSE(Save->isEnabled());
}

// The main window's side of the request review: it deletes the client's requests.
class TReviewOpener : public TOpener {
 public:
  void SetControlsState(cairn::TCairnComponent*, bool) override {}
  void BookmarkClients() override {}
  void ShowTransactionStatus(bool) override {}
  void BoldScheduledDeliveriesButton(int32_t) override {}
  void BoldAddressOverridesButton(int32_t) override {}
  void BoldMealsButton(int32_t) override {}
  // Notes the client, then runs the callback the test installed. Delete must be set before the
  // window calls this, since an empty std::function throws when called.
  bool ReviewUncreditedRequests(int32_t PersonID, std::string_view, cairn::TDateTime) override {
    Reviewed.push_back(PersonID);
    Delete(PersonID);
    return true;
  }
  std::function<void(int32_t)> Delete;
  std::vector<int32_t> Reviewed;
};

TEST_F(CreditWalkInsWindow, DeletingAClientsRequestsPreparesTheListAgain) {
  Request(7, FixtureToday, "E", "W", "");
  Request(8, FixtureToday, "E", "D", "");
  TReviewOpener Opener;
  Opener.Delete = [this](int32_t Person) {
    Run("delete from EpisodicDeliveries where Person_ID = " + std::to_string(Person));
  };
  // The module is given a pointer to a local object, so the test sets it back to null before
  // Opener goes out of scope.
  Module().SetOpener(&Opener);
  TFormCreditWalkIns Form(Module());
  Form.show();
  Form.PrepareClick();
  auto* Grid = Form.findChild<TMultiSelectGrid*>("wwDBGridDeliveries");
  ASSERT_EQ(Grid->Model()->rowCount(), 2);
  // Row 1 is client 8, and the review must be asked for that client rather than the first in the
  // list.
  Grid->SetCurrentRow(1);
  Form.DeleteEpisodicClick();
  EXPECT_EQ(Opener.Reviewed, std::vector<int32_t>{8});
  // The test does not press Prepare again; the drop from two rows to one comes from
  // DeleteEpisodicClick itself.
  ASSERT_EQ(Form.Rows().size(), 1u);
  EXPECT_EQ(Form.Rows()[0].PersonID, 7);
  Module().SetOpener(nullptr);
}

}  // namespace
}  // namespace bv
