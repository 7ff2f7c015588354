// The request editors' edits in the grid: the pending edit, its save when the row is left or
// the editor closes (after the question), the refusal of a credited request, the scheduled
// editor's Cancel, the window positions and the hidden month view.
#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/delivery_request_rules.h"
#include "engine/access/table.h"
#include "schedules/ui/form_edit_episodic_deliveries.h"
#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;

// Client 7 starts with three requests: a credited episodic one on 12/16, an open one on 12/18 and
// an open scheduled one on 12/21, so each editor has rows of its own.
class RequestEditorEdits : public testing::TSchedulesTest {
 protected:
  void SetUp() override {
    TSchedulesTest::SetUp();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, DELIVERY_TYPE, DEF_RTE, DEF_STOP) "
        "values (7, 'C-7', 1, 'E', 'R1', 2)");
    Run("insert into Routes (Route_ID, Route_Desc) values ('R1', 'North')");
    Run("insert into Routes (Route_ID, Route_Desc) values ('R2', 'South')");
    for (const char* Values : {"cast('2026-12-16' as date), 'E', 'Y'", "cast('2026-12-18' as date), 'E', ''",
                               "cast('2026-12-21' as date), 'S', ''"})
      Run(std::string("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, "
                      "Schedule_Type, Fulfilled, Svcs_Used, Delivery_Type, Route, Stop) values "
                      "(7, 'C-7', ") + Values + ", 1, 'D', 'R1', 2)");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // The scheduled request is filtered out; the two episodic rows come back oldest first, the
  // reverse of the grid.
  Rows Stored() {
    return Column("select Deliv_Date, Route, Stop, Delivery_Type from EpisodicDeliveries where "
                  "Schedule_Type = 'E' order by Deliv_Date");
  }
  // Works for both editors, since the scheduled one derives from the episodic one and its grid has
  // the same name. Column 2 is the delivery type, 3 the route and 4 the stop.
  static QTableWidget& Grid(QWidget& Editor) {
    return *Editor.findChild<QTableWidget*>("wwDBGridEpisodicDeliveries");
  }
};

TEST_F(RequestEditorEdits, ARouteChosenInTheCellIsPendingUntilTheCloseQuestion) {
  // The order of the answers matters: no leaves 12/18 on R1, so the second round starts from the
  // same rows. After a yes it would be on R2 already.
  for (const TPromptAnswer Answer : {paNo, paYes}) {
    TFormEditEpisodicDeliveries Editor(Module(), 7);
    Editor.show();
    QTableWidget& G = Grid(Editor);
    ASSERT_EQ(G.rowCount(), 2);  // latest first: 12/18, then the credited 12/16
    G.setCurrentCell(0, 3);
    G.editItem(G.item(0, 3));
    auto* Combo = G.viewport()->findChild<QComboBox*>();
    ASSERT_NE(Combo, nullptr);
    // The route code is the item's data, so the choice doesn't depend on how the entries are
    // worded or sorted.
    Combo->setCurrentIndex(Combo->findData("R2"));
    // What the view does when the editor is left.
    emit G.itemDelegate()->commitData(Combo);
    EXPECT_TRUE(Editor.Pending());
    EXPECT_EQ(G.item(0, 3)->text(), "R2");
    EXPECT_EQ(Stored(), (Rows{"12/16/2026|R1|2|D", "12/18/2026|R1|2|D"})) << "not saved yet";
    Prompt.Expect(pkInformation, SaveRequestQuestionText, Answer);
    Editor.findChild<QPushButton*>("ButtonClose")->click();
    // Either answer lets the editor close; it decides only whether the pending route is stored.
    EXPECT_EQ(Editor.result(), QDialog::Accepted);
    EXPECT_EQ(Stored(), (Rows{"12/16/2026|R1|2|D", Answer == paYes ? "12/18/2026|R2|2|D"
                                                                   : "12/18/2026|R1|2|D"}));
  }
}

TEST_F(RequestEditorEdits, LeavingTheRowSavesACreditedOneIsRefused) {
  TFormEditEpisodicDeliveries Editor(Module(), 7);
  Editor.show();
  QTableWidget& G = Grid(Editor);
  G.setCurrentCell(0, 4);
  G.editItem(G.item(0, 4));
  auto* Spin = G.viewport()->findChild<QDoubleSpinBox*>();
  ASSERT_NE(Spin, nullptr);
  EXPECT_EQ(Spin->maximum(), 9999);
  // Stop and type are changed in one pending row. When the row is left, 12/18 goes from R1|2|D to
  // R1|5|W without a question.
  Editor.EditCell(0, 4, 5.0);
  Editor.EditCell(0, 2, QString("W"));
  EXPECT_EQ(G.item(0, 2)->text(), "Walk-In");
  G.selectRow(1);
  EXPECT_FALSE(Editor.Pending());
  EXPECT_EQ(Stored(), (Rows{"12/16/2026|R1|2|D", "12/18/2026|R1|5|W"}));
  // Only the row just saved has stop 5, so this shows that the save also filled in its
  // Last_Updated.
  EXPECT_EQ(Column("select Last_Updated is not null from EpisodicDeliveries where Stop = 5"),
            Rows{"True"});
  // The credited request keeps its values and shows them again.
  Prompt.Expect(pkWarning, DeliveryRequestTexts(rlEpisodic).Credited);
  Editor.EditCell(1, 3, QString("R2"));
  EXPECT_FALSE(Editor.Pending());
  EXPECT_EQ(G.item(1, 3)->text(), "R1");
  EXPECT_EQ(Stored(), (Rows{"12/16/2026|R1|2|D", "12/18/2026|R1|5|W"}));
  // Save and Cancel of the episodic editor both save what is pending.
  Editor.EditCell(0, 3, QString("R2"));
  // No prompt is queued: unlike the close button, this action saves the pending route without
  // asking.
  Editor.findChild<QAction*>("ActionCancelEpisodicDelivery")->trigger();
  EXPECT_EQ(Stored(), (Rows{"12/16/2026|R1|2|D", "12/18/2026|R2|5|W"}));
}

TEST_F(RequestEditorEdits, ScheduledCancelDropsInsertsAndRollsBack) {
  TFormEditScheduledDeliveries Editor(Module(), 7);
  Editor.show();
  cairn::TDataSet& Scheduled = Module().DataSet("QueryScheduledDeliveries");
  // Append needs an open dataset, whether or not the editor has opened it by now.
  if (!Scheduled.Active()) Scheduled.Open();
  Scheduled.Append();
  // Started before the delete, so that the delete belongs to it. Cancel then has two things to
  // undo, the appended row and the transaction, and 12/21 comes back only through the rollback.
  Module().CairnDatabase1.StartTransaction();
  Run("delete from EpisodicDeliveries where Schedule_Type = 'S'");
  Editor.findChild<QAction*>("ActionCancelEpisodicDelivery")->trigger();
  EXPECT_EQ(Scheduled.State(), cairn::dsBrowse);
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(Column("select Deliv_Date from EpisodicDeliveries where Schedule_Type = 'S'"),
            Rows{"12/21/2026"});
}

TEST_F(RequestEditorEdits, PositionsAreKeptPerEditor) {
  const QRect Placed(120, 90, 900, 640);
  {
    // The inner blocks destroy each editor before the next one is built, so a size found later can
    // only come from what was kept.
    TFormEditEpisodicDeliveries Editor(Module(), 7);
    Editor.show();
    Editor.setGeometry(Placed);
    Editor.findChild<QPushButton*>("ButtonClose")->click();
  }
  {
    TFormEditEpisodicDeliveries Editor(Module(), 7);
    Editor.show();
    EXPECT_EQ(Editor.geometry().size(), Placed.size());
  }
  {
    TFormEditScheduledDeliveries Editor(Module(), 7);
    // Never placed: at least the editor's least size.
    EXPECT_GE(Editor.width(), 780);
    EXPECT_GE(Editor.height(), 600);
    // This editor is neither shown nor closed by its button, yet its size is kept by the time it
    // is destroyed. 1000 by 700 differs from the episodic 900 by 640, so a mix-up of the two would
    // be noticed.
    Editor.resize(1000, 700);
  }
  TFormEditScheduledDeliveries Again(Module(), 7);
  EXPECT_EQ(Again.size(), QSize(1000, 700));
}

TEST_F(RequestEditorEdits, ItemsOpenFromTheItemsGridWhereTheCommandIs) {
  struct Case {
    bool Scheduled;
    int Row;  // episodic: 0 open, 1 credited
    bool Opens;
  } Cases[] = {{false, 0, true}, {false, 1, false}, {true, 0, true}};
  for (const Case& C : Cases) {
    // Held by the base type, so the same steps drive both editors. Row 0 of the scheduled one is
    // the open 12/21 request.
    std::unique_ptr<TFormEditEpisodicDeliveries> Editor =
        C.Scheduled ? std::make_unique<TFormEditScheduledDeliveries>(Module(), 7)
                    : std::make_unique<TFormEditEpisodicDeliveries>(Module(), 7);
    Editor->show();
    Grid(*Editor).selectRow(C.Row);
    bool Opened = false;
    Editor->ShowItems = [&](const TRequestRow&, const std::string&) { Opened = true; };
    auto* Items = Editor->findChild<QTableWidget*>("wwDBGridSpecificItems");
    // The signal is sent directly, so the items grid needs no row of its own; the selected request
    // decides whether the window opens.
    emit Items->cellDoubleClicked(0, 0);
    EXPECT_EQ(Opened, C.Opens) << C.Scheduled << C.Row;
    // The shortcut of the address dialog follows the same rule as its button.
    bool Addresses = false;
    Editor->ShowAddressOverrides = [&] { Addresses = true; };
    Editor->findChild<QAction*>("ActionAddressOverride")->trigger();
    EXPECT_EQ(Addresses, C.Opens) << C.Scheduled << C.Row;
  }
}

TEST_F(RequestEditorEdits, MonthViewIsAHiddenShortcut) {
  TFormEditEpisodicDeliveries Editor(Module(), 7);
  Editor.show();
  QAction* MonthView = Editor.findChild<QAction*>("ActionItemsMonthView");
  ASSERT_NE(MonthView, nullptr);
  EXPECT_EQ(MonthView->shortcut(), QKeySequence("Ctrl+Shift+F12"));
  std::string Opened;
  // Replaces showing the window; the class name is enough to tell which one would have opened.
  Editor.ShowMonthView = [&](QDialog& Dialog) { Opened = Dialog.metaObject()->className(); };
  MonthView->trigger();
  EXPECT_EQ(Opened, "bv::TFormClientEpisodicItems");
}

}  // namespace
}  // namespace bv
