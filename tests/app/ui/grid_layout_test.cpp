/*
 * Covers how grid column layouts are stored, applied to a table view and read back. A layout is an
 * ini section with one entry per field, holding width, title and a flag, and the order of entries
 * is the display order. Loading matches entries to model columns through the field name kept in a
 * header role, then moves, sizes, titles and hides the columns; saving walks the view the other
 * way. The last test covers the readable titles made from raw field names.
 */
#include "app/ui/grid_layout.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTableView>

#include "app/field_labels.h"

namespace bv {
namespace {

// Entries split at semicolons, with an unused second part. Missing parts get defaults: "7" gives
// width 7, the field name as title and a false flag. A width that is empty or not a number becomes
// 0, and a byte outside ASCII passes through unchanged.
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
      // The field name sits in its own role, so changing the visible title doesn't lose the link
      // between a column and its layout entry.
      Model.setHeaderData(C, Qt::Horizontal, Fields[C], TGridLayoutView::FieldNameRole);
    }
    View.setModel(&Model);
  }
  // Members are destroyed in reverse order, so the view goes before the model it shows.
  QTemporaryDir Dir;
  QStandardItemModel Model;
  QTableView View;
};

TEST_F(GridLayoutView, ALoadedLayoutOrdersSizesTitlesAndHidesTheRest) {
  TIniFile File(Dir.filePath("Brondevalle.ini").toStdString());
  const std::string Section = GridLayoutSection("FormClients", "wwDBGridRelationships");
  // The lower-case last_name must still find LAST_NAME, and GONE matches no model column.
  SaveGridLayout(File, Section, {{"HIV_AWARE", 6, "HIV", false}, {"last_name", 20, "Name", true},
                                 {"GONE", 9, "Gone", false}});
  TGridLayoutView::Load(View, File, Section);
  QHeaderView* Header = View.horizontalHeader();
  // logicalIndex maps a display position to a model column: HIV_AWARE, model column 2, comes first
  // and LAST_NAME, column 0, second. The section sizes and hidden flags here are looked up by
  // model column instead.
  EXPECT_EQ(Header->logicalIndex(0), 2);
  EXPECT_EQ(Header->logicalIndex(1), 0);
  EXPECT_TRUE(Header->isSectionHidden(1)) << "a field not in the layout";
  EXPECT_EQ(Model.headerData(2, Qt::Horizontal).toString(), "HIV");
  const int CharWidth = View.fontMetrics().averageCharWidth();
  // Stored widths count average characters, so 20 becomes 20 times the font's average character
  // width.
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

// A section that was never written must not be treated as an empty layout, since columns absent
// from a layout are hidden and the whole grid would vanish.
TEST_F(GridLayoutView, NoSavedLayoutLeavesTheGridAsDesigned) {
  TIniFile File(Dir.filePath("Brondevalle.ini").toStdString());
  TGridLayoutView::Load(View, File, "FormClientswwDBGridNotes");
  for (int C = 0; C < 3; ++C) EXPECT_FALSE(View.horizontalHeader()->isSectionHidden(C));
  EXPECT_EQ(Model.headerData(0, Qt::Horizontal).toString(), "Last Name");
}

TEST_F(GridLayoutView, TitlesAreNeverCutAndFieldNamesNeverShow) {
  // A saved width narrower than its title is widened to the title.
  TGridLayoutView::Apply(
      View, {{"CITY", 1, "City of Residence", false}, {"LAST_NAME", 10, "LAST_NAME", false}});
  QHeaderView* Header = View.horizontalHeader();
  EXPECT_GE(Header->sectionSize(1), TGridLayoutView::TitleWidth(View, 1));
  EXPECT_GT(TGridLayoutView::TitleWidth(View, 1), View.fontMetrics().averageCharWidth());
  // A layout's title that is only the field's name keeps the grid's own.
  EXPECT_EQ(Model.headerData(0, Qt::Horizontal).toString(), "Last Name");
  // A title on two lines is kept with its break as the layouts write it.
  Model.setHeaderData(1, Qt::Horizontal, "City of\nResidence");
  // Index 0 is City because the applied layout put it first in display order.
  EXPECT_EQ(TGridLayoutView::Read(View)[0].Title, "City of~Residence");
  // Fitted: as wide as the title or the contents, a long content to at most so many characters.
  Model.setItem(0, 0, new QStandardItem(QString(80, 'W')));
  // The 80 wide letters would far exceed the limit of 20 average characters. The upper bound shows
  // the limit holds, and the lower bound shows the column was sized from its contents and not just
  // from the short title.
  Model.setItem(1, 0, new QStandardItem("Lee"));
  TGridLayoutView::FitColumns(View, 20);
  EXPECT_GE(Header->sectionSize(0), TGridLayoutView::TitleWidth(View, 0));
  EXPECT_LE(Header->sectionSize(0), 20 * View.fontMetrics().averageCharWidth());
  EXPECT_GT(Header->sectionSize(0), 10 * View.fontMetrics().averageCharWidth());
}

// Names split at underscores and at case changes, repeated underscores count as one break, and
// known abbreviations are spelled out. ID and DX keep their capitals, while LAST_NAME becomes
// "Last Name".
TEST(GridTitles, AFieldWithoutALabelReadsAsWords) {
  const struct {
    const char* Name;
    const char* Title;
  } Cases[] = {{"App_Date", "App Date"},
               {"DocUse_ID", "Doc Use ID"},
               {"LAST_NAME", "Last Name"},
               {"HEAD_DATE__Assessment_Date", "Head Date Assessment Date"},
               {"Fllw_Up_Dt", "Follow Up Date"},
               {"Person_ID", "Person ID"},
               {"zip", "Zip"},
               {"DX", "DX"},
               // The names the grids showed raw: each reads as words.
               {"Harvond_CUSTOMERNO", "Customer/Funder ID"},
               {"MUTL_EXCL", "Mutually Exclusive"},
               {"FUND_CD", "Fund Code"},
               {"FUND_SRCE", "Fund Source"},
               {"FROZEN_ITM", "Frozen Item"},
               {"SERVICE_DESC", "Service Description"},
               {"DMON", "Monday"},
               {"ST", "State"},
               {"ADDRESS1", "Address 1"},
               {"CustNo", "Customer No"},
               {"Deliv_Dt", "Delivery Date"},
               {"Diet_Restr", "Diet Restrictions"}};
  for (const auto& Case : Cases) EXPECT_EQ(ReadableFieldName(Case.Name), Case.Title) << Case.Name;
}

}  // namespace
}  // namespace bv
