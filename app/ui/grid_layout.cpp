/*
 * Converts between a table view's header state, a list of TGridColumn and the text entries of an
 * ini section. Saving reads the visible columns from left to right and writes one entry for each;
 * loading parses the entries and applies them in file order, so the order of the list is the
 * display order. Widths are stored in average character widths, which lets a layout follow a
 * change of font. Columns are matched by field name, not by position, so a layout survives a
 * change in the model's column order.
 */
#include "app/ui/grid_layout.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <charconv>

#include "engine/support/codepage.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

QString GridLayoutQt(std::string_view Text) {
  return QString::fromStdU16String(cairn::AnsiToUtf16(Text));
}
std::string GridLayoutAnsi(const QString& Text) {
  return cairn::Utf16ToAnsi(Text.toStdU16String());
}

// At least 1, because Read divides by it.
int GridCharWidth(const QTableView& View) {
  return std::max(1, View.fontMetrics().averageCharWidth());
}

// The name that identifies a column in a layout: its field name, or its title where the model
// gives none. Read and Apply both use it, so saved keys find their columns again.
std::string GridFieldOf(const QAbstractItemModel& Model, int Column) {
  const QVariant Field = Model.headerData(Column, Qt::Horizontal, TGridLayoutView::FieldNameRole);
  if (Field.isValid() && !Field.toString().isEmpty()) return GridLayoutAnsi(Field.toString());
  return GridLayoutAnsi(Model.headerData(Column, Qt::Horizontal, Qt::DisplayRole).toString());
}

}  // namespace

std::string GridLayoutSection(std::string_view FormName, std::string_view GridName) {
  return std::string(FormName) + std::string(GridName);
}

std::string FormatGridColumn(const TGridColumn& Column) {
  return std::to_string(Column.Width) + ";;" + Column.Title + ";;" + (Column.ReadOnly ? "T" : "F");
}

// Splits at the first two ";;". "12;;Inv~ited;;T" gives width 12, title "Inv~ited" and read-only.
TGridColumn ParseGridColumn(std::string_view FieldName, std::string_view Value) {
  TGridColumn Column;
  Column.FieldName.assign(FieldName);
  const size_t First = Value.find(";;");
  const std::string_view Width = Value.substr(0, First);
  int Number = 0;
  const auto [End, Error] = std::from_chars(Width.data(), Width.data() + Width.size(), Number);
  // The whole text must be a number: "12" gives 12, while "12px" stops early and gives 0, which
  // Apply takes as no width.
  Column.Width = Error == std::errc() && End == Width.data() + Width.size() ? Number : 0;
  // A value without a separator is a width alone.
  if (First == std::string_view::npos) {
    Column.Title.assign(FieldName);
    return Column;
  }
  const std::string_view Rest = Value.substr(First + 2);
  const size_t Second = Rest.find(";;");
  Column.Title.assign(Rest.substr(0, Second));
  // Only an exact "T" sets the flag; any other text reads as not read-only.
  Column.ReadOnly = Second != std::string_view::npos && Rest.substr(Second + 2) == "T";
  return Column;
}

std::vector<TGridColumn> LoadGridLayout(const TIniFile& File, std::string_view Section) {
  std::vector<TGridColumn> Columns;
  for (const auto& [Key, Value] : File.ReadSectionValues(Section))
    Columns.push_back(ParseGridColumn(Key, Value));
  return Columns;
}

void SaveGridLayout(TIniFile& File, std::string_view Section,
                    const std::vector<TGridColumn>& Columns) {
  std::vector<std::pair<std::string, std::string>> Values;
  for (const TGridColumn& Column : Columns)
    Values.emplace_back(Column.FieldName, FormatGridColumn(Column));
  File.WriteSection(Section, Values);
}

std::vector<TGridColumn> TGridLayoutView::Read(const QTableView& View) {
  std::vector<TGridColumn> Columns;
  const QAbstractItemModel* Model = View.model();
  if (!Model) return Columns;
  const QHeaderView* Header = View.horizontalHeader();
  const int CharWidth = GridCharWidth(View);
  // Walks the visual positions, so columns the user moved are returned in the order shown.
  for (int Visual = 0; Visual < Header->count(); ++Visual) {
    const int Logical = Header->logicalIndex(Visual);
    if (Header->isSectionHidden(Logical)) continue;
    TGridColumn Column;
    Column.FieldName = GridFieldOf(*Model, Logical);
    // Adding half a character rounds to the nearest: with 7-pixel characters, 100 pixels give (100
    // + 3) / 7 = 14.
    Column.Width = (Header->sectionSize(Logical) + CharWidth / 2) / CharWidth;
    // A title's line breaks are kept as the layouts write them.
    Column.Title = GridLayoutAnsi(
        Model->headerData(Logical, Qt::Horizontal).toString().replace('\n', TitleLineBreak));
    Column.ReadOnly = Model->headerData(Logical, Qt::Horizontal, ReadOnlyRole).toBool();
    Columns.push_back(std::move(Column));
  }
  return Columns;
}

void TGridLayoutView::Apply(QTableView& View, const std::vector<TGridColumn>& Columns) {
  QAbstractItemModel* Model = View.model();
  if (!Model || Columns.empty()) return;
  QHeaderView* Header = View.horizontalHeader();
  const int CharWidth = GridCharWidth(View);
  // Everything is hidden first; the loop below then shows just the columns the layout names.
  for (int Logical = 0; Logical < Model->columnCount(); ++Logical) Header->hideSection(Logical);
  int Visual = 0;
  for (const TGridColumn& Column : Columns) {
    int Logical = -1;
    for (int I = 0; I < Model->columnCount() && Logical < 0; ++I)
      if (cairn::CompareTextNoCase(GridFieldOf(*Model, I), Column.FieldName) == 0) Logical = I;
    // Visual isn't advanced for an unknown field, so the columns found stay packed from the left
    // without gaps.
    if (Logical < 0) continue;
    Header->showSection(Logical);
    // moveSection takes visual positions, hence the lookup of where the column stands now; earlier
    // moves may have shifted it.
    Header->moveSection(Header->visualIndex(Logical), Visual++);
    if (!Column.Title.empty() && cairn::CompareTextNoCase(Column.Title, Column.FieldName) != 0)
      Model->setHeaderData(Logical, Qt::Horizontal,
                           GridLayoutQt(Column.Title).replace(TitleLineBreak, '\n'));
    Model->setHeaderData(Logical, Qt::Horizontal, Column.ReadOnly, ReadOnlyRole);
    // Done after the title is set, since TitleWidth measures the title the model now returns. A
    // width of 0 leaves the column's size alone.
    if (Column.Width > 0)
      Header->resizeSection(Logical, std::max(Column.Width * CharWidth, TitleWidth(View, Logical)));
  }
}

// Asks the header's style for the size, so its margins count as well as the text.
int TGridLayoutView::TitleWidth(const QTableView& View, int Logical) {
  const QHeaderView* Header = View.horizontalHeader();
  QStyleOptionHeader Option;
  Option.initFrom(Header);
  Option.section = Logical;
  Option.text = View.model()->headerData(Logical, Qt::Horizontal, Qt::DisplayRole).toString();
  Option.orientation = Qt::Horizontal;
  Option.fontMetrics = Header->fontMetrics();
  return Header->style()
      ->sizeFromContents(QStyle::CT_HeaderSection, &Option, QSize(), Header)
      .width();
}

void TGridLayoutView::FitColumns(QTableView& View, int MaxChars) {
  const QAbstractItemModel* Model = View.model();
  if (!Model) return;
  QHeaderView* Header = View.horizontalHeader();
  // With 7-pixel characters and the default of 40, contents get at most 280 pixels.
  const int Longest = MaxChars * GridCharWidth(View);
  for (int Logical = 0; Logical < Model->columnCount(); ++Logical) {
    if (Header->isSectionHidden(Logical)) continue;
    // The cast reaches sizeHintForColumn, which is public in QAbstractItemView but protected in
    // QTableView; the call is virtual, so the table's own version still runs.
    const int Contents =
        std::min(static_cast<const QAbstractItemView&>(View).sizeHintForColumn(Logical), Longest);
    Header->resizeSection(Logical, std::max(TitleWidth(View, Logical), Contents));
  }
}

}  // namespace bv
