#pragma once
// The column layout of a grid kept in an ini file, as the windows' grids keep theirs: one section
// per grid, named by the window's name followed by the grid's ("FormClientswwDBGridNotes"), one
// key per shown field in display order, each value the width in characters, ";;", the column
// title, ";;" and "T" or "F" for read-only. A "~" in a stored title breaks the shown title's line
// there ("Inv~ited").
//
// The plain part reads and writes the entries; TGridLayoutView applies one to a QTableView whose
// model gives each column's field name under FieldNameRole (else its title is taken for it).

#include <QTableView>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ini_file.h"

namespace bv {

struct TGridColumn {
  std::string FieldName;
  int Width = 0;  // characters
  std::string Title;
  bool ReadOnly = false;

  bool operator==(const TGridColumn&) const = default;
};

std::string GridLayoutSection(std::string_view FormName, std::string_view GridName);
std::string FormatGridColumn(const TGridColumn& Column);
// The entry of a field; a width that is not a number reads as 0, a missing title as the field
// name, a missing flag as "F".
TGridColumn ParseGridColumn(std::string_view FieldName, std::string_view Value);

std::vector<TGridColumn> LoadGridLayout(const TIniFile& File, std::string_view Section);
// Raises when the file cannot be written.
void SaveGridLayout(TIniFile& File, std::string_view Section,
                    const std::vector<TGridColumn>& Columns);

class TGridLayoutView {
 public:
  static constexpr char TitleLineBreak = '~';
  static constexpr int FieldNameRole = Qt::UserRole + 71;
  // Whether the column is read-only, kept with the header for the layout.
  static constexpr int ReadOnlyRole = Qt::UserRole + 72;

  // The shown columns in display order, widths in characters of the view's font.
  static std::vector<TGridColumn> Read(const QTableView& View);
  // Shows the layout's columns in its order, with its widths and titles, and hides the others;
  // an empty layout leaves the view as it is. Fields the model lacks are passed over. A title
  // that is only the field's name keeps the model's title; a width narrower than its title is
  // widened to it, so that no title is cut.
  static void Apply(QTableView& View, const std::vector<TGridColumn>& Columns);
  // Sizes every shown column to its title and its contents, a long content to at most MaxChars
  // characters (never narrower than the title).
  static void FitColumns(QTableView& View, int MaxChars = 40);
  // The width a column's title needs, each of its lines whole.
  static int TitleWidth(const QTableView& View, int Logical);

  static void Load(QTableView& View, const TIniFile& File, std::string_view Section) {
    Apply(View, LoadGridLayout(File, Section));
  }
  static void Save(const QTableView& View, TIniFile& File, std::string_view Section) {
    SaveGridLayout(File, Section, Read(View));
  }
};

}  // namespace bv
