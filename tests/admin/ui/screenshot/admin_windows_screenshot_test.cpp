// The lookup and consolidation windows on a real (virtual) X display, with rows to show. The
// pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include "admin/ui/form_backup_status.h"
#include "admin/ui/form_consolidate_dupes.h"
#include "admin/ui/form_person_lookup.h"
#include "tests/admin/ui/admin_windows_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Opens the lookup, consolidation and backup windows on seeded people and saves a picture of each,
// some in more than one state. Save does the showing, waiting and grabbing, while the test brings
// each window into the wanted state first. The consolidation steps build on one another: retrieve
// the pair, select a line, move it, then edit further lines before the second picture.
class AdminWindowsScreenshot : public testing::TAdminWindowTest {
 protected:
  static void Save(QWidget& Window, const char* File) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    // Exposed does not yet mean fully painted, so the event loop runs a little longer before the
    // grab.
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), File);
  }
};

TEST_F(AdminWindowsScreenshot, LookupsAndConsolidations) {
  SeedPeople();
  TFormClientLookup Clients(Module());
  Save(Clients, "client_lookup.png");
  TFormIndividualLookup Individuals(Module());
  Save(Individuals, "individual_lookup.png");

  TFormConsolidateDupeClients Dupes(Module());
  Dupes.RetainedEntry()->setText("7");
  Dupes.DuplicateEntry()->setText("8");
  Dupes.ActionRetrieve()->trigger();
  // The position of a field in the comparison is also its row in the inspector's model.
  const size_t Address = *Dupes.Rules().Comparison().LineOf("ADDRESS1");
  // The move acts on the current line, so the address has to be selected before the action is
  // triggered.
  Dupes.Inspector()->setCurrentIndex(
      Dupes.Inspector()->model()->index(static_cast<int>(Address), 0));
  Dupes.ActionMove()->trigger();
  Save(Dupes, "consolidate_dupe_clients.png");
  // A date typed and a yes/no line ticked in the retained column.
  QAbstractItemModel& Lines = *Dupes.Inspector()->model();
  const auto LineIndex = [&](const char* Field) {
    return Lines.index(static_cast<int>(*Dupes.Rules().Comparison().LineOf(Field)), 0);
  };
  // Written through the model with the roles an editor and a check box would use, so no editor has
  // to be opened.
  Lines.setData(LineIndex("START_DTE"), "3/2/2026", Qt::EditRole);
  Lines.setData(LineIndex("MONDAY"), Qt::Checked, Qt::CheckStateRole);
  // The line may lie outside the visible part of the list; centring it brings the tick into the
  // picture.
  Dupes.Inspector()->scrollTo(LineIndex("MONDAY"), QAbstractItemView::PositionAtCenter);
  Dupes.Inspector()->setCurrentIndex(LineIndex("MONDAY"));
  Save(Dupes, "consolidate_dupe_clients_typed.png");

  // Needs at least two seeded individuals named Lee; the first in order is retained and the second
  // is its duplicate.
  const std::vector<std::string> IDs =
      Column("select INDIV_ID from Individuals where LAST_NAME = 'Lee' order by 1");
  TFormConsolidateDupeIndividuals People(Module());
  People.RetainedEntry()->setText(QString::fromStdString(IDs[0]));
  People.DuplicateEntry()->setText(QString::fromStdString(IDs[1]));
  People.ActionRetrieve()->trigger();
  Save(People, "consolidate_dupe_individuals.png");

  TFormBackupStatus Backup(Module());
  // No backup runs here: the text is put straight into the panel to picture a step in progress.
  Backup.PanelOperation()->setText("Adding Brondevalle-2025-03-03-14-05.bkp...");
  Save(Backup, "backup_status.png");
  // The end of a run: the last step, then the tables of the modules not installed.
  Backup.ShowOperation(
      "Completed backup process\nNot in this database: Corvestra: IAdjDet, IAdjust, IBalance, "
      "IHist, IRecDet, IReceipt, IUsage, IUsageDet, VBalance, VContact, VendCtl, Vendor\nNot in "
      "this database: Tellurimo: Cycles, Items, Item_Components, Menu_Component_Usage, "
      "Menu_Usage, Menus, Seasons, Selections\nNot in this database: SAMS: State_Agency_Data, "
      "State_Item_Mappings, State_Route_Mappings, State_Service_Mappings");
  Save(Backup, "backup_status_done.png");
}

}  // namespace
}  // namespace bv
