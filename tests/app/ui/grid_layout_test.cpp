#include "app/ui/grid_layout.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTableView>

namespace bv {
namespace {

TEST(GridLayout, EntriesAreWidthTitleAndFlag) {
  const struct {
    const char* Value;
    TGridColumn Column;
  } Cases[] = {
      {"12;;HIV;;F", {"HIV_AWARE", 12, "HIV", false}},
      {"30;;Last Name;;T", {"HIV_AWARE", 30, "Last Name", true}},
      {";;Aware;;F", {"HIV_AWARE", 0, "Aware", false}},
      {"7", {"HIV_AWARE", 7, "HIV_AWARE", false}},
      {"x;;Caf\xE9", {"HIV_AWARE", 0, "Caf\xE9", false}},
  };
  for (const auto& Case : Cases) EXPECT_EQ(ParseGridColumn("HIV_AWARE", Case.Value), Case.Column) << Case.Value;
  EXPECT_EQ(FormatGridColumn({"A", 12, "HIV", false}), "12;;HIV;;F");
  EXPECT_EQ(FormatGridColumn({"A", 3, "x", true}), "3;;x;;T");
  EXPECT_EQ(GridLayoutSection("FormClients", "wwDBGridRelationships"), "FormClientswwDBGridRelationships");
}

class GridLayoutView : public ::testing::Test {
 protected:
  GridLayoutView() : Model(2, 3) {
    const char* Fields[] = {"LAST_NAME", "CITY", "HIV_AWARE"};
    const char* Titles[] = {"Last Name", "City", "Aware"};
    for (int C = 0; C < 3; ++C) {
      Model.setHeaderData(C, Qt::Horizontal, Titles[C]);
      Model.setHeaderData(C, Qt::Horizontal, Fields[C], TGridLayoutView::FieldNameRole);
    }
    View.setModel(&Model);
  }
  QTemporaryDir Dir;
  QStandardItemModel Model;
  QTableView View;
};

TEST_F(GridLayoutView, ALoadedLayoutOrdersSizesTitlesAndHidesTheRest) {
  TIniFile File(Dir.filePath("Brondevalle.ini").toStdString());
  const std::string Section = GridLayoutSection("FormClients", "wwDBGridRelationships");
  SaveGridLayout(File, Section, {{"HIV_AWARE", 6, "HIV", false}, {"last_name", 20, "Name", true},
                                 {"GONE", 9, "Gone", false}});
  TGridLayoutView::Load(View, File, Section);
  QHeaderView* Header = View.horizontalHeader();
  EXPECT_EQ(Header->logicalIndex(0), 2);
  EXPECT_EQ(Header->logicalIndex(1), 0);
  EXPECT_TRUE(Header->isSectionHidden(1)) << "a field not in the layout";
  EXPECT_EQ(Model.headerData(2, Qt::Horizontal).toString(), "HIV");
  const int CharWidth = View.fontMetrics().averageCharWidth();
  EXPECT_EQ(Header->sectionSize(0), 20 * CharWidth);

  // Saved back: the shown columns in display order, the field missing from the model gone.
  TGridLayoutView::Save(View, File, Section);
  EXPECT_EQ(LoadGridLayout(File, Section),
            (std::vector<TGridColumn>{{"HIV_AWARE", 6, "HIV", false}, {"LAST_NAME", 20, "Name", true}}));
}

TEST_F(GridLayoutView, ATildeInAStoredTitleBreaksTheShownTitlesLine) {
  TIniFile File(Dir.filePath("Brondevalle.ini").toStdString());
  SaveGridLayout(File, "FormListMembersGrid", {{"CITY", 6, "Inv~ited", false}});
  TGridLayoutView::Load(View, File, "FormListMembersGrid");
  EXPECT_EQ(Model.headerData(1, Qt::Horizontal).toString(), "Inv\nited");
  // Kept as stored, so that the ini file holds one line per column.
  TGridLayoutView::Save(View, File, "FormListMembersGrid");
  EXPECT_EQ(LoadGridLayout(File, "FormListMembersGrid"),
            (std::vector<TGridColumn>{{"CITY", 6, "Inv~ited", false}}));
}

TEST_F(GridLayoutView, NoSavedLayoutLeavesTheGridAsDesigned) {
  TIniFile File(Dir.filePath("Brondevalle.ini").toStdString());
  TGridLayoutView::Load(View, File, "FormClientswwDBGridNotes");
  for (int C = 0; C < 3; ++C) EXPECT_FALSE(View.horizontalHeader()->isSectionHidden(C));
  EXPECT_EQ(Model.headerData(0, Qt::Horizontal).toString(), "Last Name");
}

}  // namespace
}  // namespace bv
