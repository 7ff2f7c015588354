/*
 * Keeps a text copy of a dataset's records for a view, with one bookmark per row as the way back
 * to the record. Reload fills the columns, rows and bookmarks together, and painting reads only
 * these copies. An edit goes from setData through WriteCell and SetField into the dataset, after
 * which that one row is read again. FRows and FBookmarks must stay the same length and order,
 * since a row number indexes both. GotoRow, RefreshRow and WriteCell move the dataset's current
 * record.
 */
#include "app/ui/dataset_grid_model.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>

#include "app/field_labels.h"
#include "app/ui/grid_layout.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// Decides which columns are right-aligned and hand their editor a number instead of text.
bool IsNumberType(cairn::TFieldType Type) {
  switch (Type) {
    case cairn::ftSmallint:
    case cairn::ftInteger:
    case cairn::ftWord:
    case cairn::ftFloat:
    case cairn::ftCurrency:
    case cairn::ftBCD:
    case cairn::ftLargeint:
    case cairn::ftAutoInc:
      return true;
    default:
      return false;
  }
}

bool IsDateType(cairn::TFieldType Type) {
  return Type == cairn::ftDate || Type == cairn::ftDateTime;
}

// Days since 1899-12-30, as a QDate and back.
const QDate DateEpoch(1899, 12, 30);

}  // namespace

TDataSetGridModel::TDataSetGridModel(cairn::TDataSet& DataSet, QObject* Parent)
    : QAbstractTableModel(Parent), FDataSet(DataSet) {}

// Fields are looked up by name at each call, so no field pointer is kept between reads. An entry
// may be null when the dataset no longer has that field.
std::vector<cairn::TField*> TDataSetGridModel::ColumnFields() const {
  std::vector<cairn::TField*> Fields;
  for (const TColumn& Column : FColumns) Fields.push_back(FDataSet.FindField(Column.Field));
  return Fields;
}

std::vector<std::string> TDataSetGridModel::ReadRecord(
    const std::vector<cairn::TField*>& Fields) const {
  std::vector<std::string> Row;
  Row.reserve(Fields.size());
  for (const cairn::TField* Field : Fields) {
    // A null field still yields an empty text, so the row keeps one text per column and column
    // numbers stay valid indexes. The key is upper-cased just as SetFieldText stores it.
    const auto Text = Field ? FTexts.find(cairn::AnsiUpperCase(Field->FieldName())) : FTexts.end();
    Row.push_back(!Field                 ? std::string()
                  : Text != FTexts.end() ? Text->second(*Field)
                                         : Field->AsString());
  }
  return Row;
}

void TDataSetGridModel::Reload() {
  std::vector<TColumn> Columns;
  std::vector<cairn::TField*> Fields;
  if (FDataSet.Active()) {
    for (int32_t I = 0; I < FDataSet.Fields().Count(); ++I)
      if (FAllFields || FDataSet.Fields()[I]->Visible()) Fields.push_back(FDataSet.Fields()[I]);
    std::stable_sort(
        Fields.begin(), Fields.end(),
        [](const cairn::TField* A, const cairn::TField* B) { return A->Index() < B->Index(); });
    for (const cairn::TField* Field : Fields)
      Columns.push_back({Field->FieldName(), ToQString(GridTitle(*Field)), Field->ReadOnly(),
                         Field->DataType(), Field->CanModify()});
  }
  // Only field names and their order count here. A changed title, type or read-only flag does not
  // make the columns different.
  const bool SameColumns =
      Columns.size() == FColumns.size() &&
      std::equal(Columns.begin(), Columns.end(), FColumns.begin(),
                 [](const TColumn& A, const TColumn& B) { return A.Field == B.Field; });

  // Everything is read into locals before the view is told of a change, so an exception while
  // reading leaves the model with its old, consistent contents.
  std::vector<std::vector<std::string>> Rows;
  std::vector<cairn::TBookmark> Bookmarks;
  if (FDataSet.Active() && !FDataSet.IsEmpty()) {
    // The loop runs the dataset to its end, so the current record is remembered first and restored
    // afterwards.
    const cairn::TBookmark Mark = FDataSet.GetBookmark();
    for (FDataSet.First(); !FDataSet.Eof(); FDataSet.Next()) {
      Rows.push_back(ReadRecord(Fields));
      Bookmarks.push_back(FDataSet.GetBookmark());
    }
    FDataSet.GotoBookmark(Mark);
  }

  // Other columns need a full reset, which also drops titles and read-only flags set through
  // setHeaderData.
  if (!SameColumns) {
    beginResetModel();
    FColumns = std::move(Columns);
    FRows = std::move(Rows);
    FBookmarks = std::move(Bookmarks);
    endResetModel();
    return;
  }
  // The same columns: rows replaced without a reset, so that a view keeps its column layout.
  for (size_t C = 0; C < FColumns.size(); ++C) {
    // Only what the dataset decides is refreshed. Title and ReadOnly are left alone because a
    // layout may have set them.
    FColumns[C].Type = Columns[C].Type;
    FColumns[C].CanModify = Columns[C].CanModify;
  }
  // Qt needs a non-empty row range, so an empty side is skipped. Going from 3 rows to 5 removes
  // rows 0 to 2, then inserts 0 to 4.
  if (!FRows.empty()) {
    beginRemoveRows({}, 0, static_cast<int>(FRows.size()) - 1);
    FRows.clear();
    FBookmarks.clear();
    endRemoveRows();
  }
  if (!Rows.empty()) {
    beginInsertRows({}, 0, static_cast<int>(Rows.size()) - 1);
    FRows = std::move(Rows);
    FBookmarks = std::move(Bookmarks);
    endInsertRows();
  }
}

void TDataSetGridModel::SetFieldText(std::string_view Field, TFieldText Text) {
  FTexts[cairn::AnsiUpperCase(Field)] = std::move(Text);
}

// A table's cells have no children, so a valid parent has no rows.
int TDataSetGridModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TDataSetGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

int TDataSetGridModel::ColumnOf(std::string_view Field) const {
  for (size_t C = 0; C < FColumns.size(); ++C)
    if (cairn::CompareTextNoCase(FColumns[C].Field, Field) == 0) return static_cast<int>(C);
  return -1;
}

std::string TDataSetGridModel::ColumnField(int Column) const {
  return Column >= 0 && Column < static_cast<int>(FColumns.size())
             ? FColumns[static_cast<size_t>(Column)].Field
             : std::string();
}

std::string TDataSetGridModel::Cell(int Row, std::string_view Field) const {
  const int C = ColumnOf(Field);
  if (C < 0 || Row < 0 || Row >= static_cast<int>(FRows.size())) return {};
  return FRows[static_cast<size_t>(Row)][static_cast<size_t>(C)];
}

// The bookmark is tested before the jump, so a record that has gone gives false and leaves the
// dataset where it was.
bool TDataSetGridModel::GotoRow(int Row) {
  if (Row < 0 || Row >= static_cast<int>(FBookmarks.size()) || !FDataSet.Active()) return false;
  const cairn::TBookmark& Mark = FBookmarks[static_cast<size_t>(Row)];
  if (!FDataSet.BookmarkValid(Mark)) return false;
  FDataSet.GotoBookmark(Mark);
  return true;
}

// Bookmarks are compared by the dataset in a scan over the rows. A record added since the last
// Reload has no row and gives -1.
int TDataSetGridModel::CurrentRecordRow() const {
  if (!FDataSet.Active() || FDataSet.IsEmpty()) return -1;
  const cairn::TBookmark Mark = FDataSet.GetBookmark();
  for (size_t R = 0; R < FBookmarks.size(); ++R)
    if (FDataSet.CompareBookmarks(FBookmarks[R], Mark) == 0) return static_cast<int>(R);
  return -1;
}

void TDataSetGridModel::RefreshRow(int Row) {
  if (!GotoRow(Row)) return;
  FRows[static_cast<size_t>(Row)] = ReadRecord(ColumnFields());
  emit dataChanged(index(Row, 0), index(Row, columnCount() - 1));
}

void TDataSetGridModel::SetEditableFields(std::vector<std::string> Fields) {
  FEditable = std::move(Fields);
}

// Entries are appended, and CheckBoxOf takes the first match, so a second call for the same field
// has no effect.
void TDataSetGridModel::SetCheckBoxField(std::string_view Field, std::string Checked,
                                         std::string Unchecked) {
  FCheckBoxes.push_back({std::string(Field), std::move(Checked), std::move(Unchecked)});
}

// Column must be in range. The pointer leads into FCheckBoxes and holds only until another entry
// is added.
const TDataSetGridModel::TCheckBoxField* TDataSetGridModel::CheckBoxOf(int Column) const {
  const std::string& Field = FColumns[static_cast<size_t>(Column)].Field;
  for (const TCheckBoxField& Box : FCheckBoxes)
    if (cairn::CompareTextNoCase(Box.Field, Field) == 0) return &Box;
  return nullptr;
}

// Three conditions must all hold: no read-only mark on the column, a field that can be modified,
// and a name listed in FEditable.
bool TDataSetGridModel::IsEditable(int Column) const {
  if (Column < 0 || Column >= static_cast<int>(FColumns.size())) return false;
  const TColumn& C = FColumns[static_cast<size_t>(Column)];
  if (C.ReadOnly || !C.CanModify) return false;
  return std::any_of(FEditable.begin(), FEditable.end(), [&](const std::string& F) {
    return cairn::CompareTextNoCase(F, C.Field) == 0;
  });
}

// A check-box column is made checkable instead of editable, so a click toggles it and no text
// editor opens over it.
Qt::ItemFlags TDataSetGridModel::flags(const QModelIndex& Index) const {
  Qt::ItemFlags Flags = QAbstractTableModel::flags(Index);
  if (!Index.isValid() || !IsEditable(Index.column())) return Flags;
  const TColumn& C = FColumns[static_cast<size_t>(Index.column())];
  if (C.Type == cairn::ftBoolean || CheckBoxOf(Index.column()))
    return Flags | Qt::ItemIsUserCheckable;
  return Flags | Qt::ItemIsEditable;
}

QVariant TDataSetGridModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  // Colours belong to the whole row, so they are settled before the column is looked at. An
  // invalid colour becomes an empty value, which makes the view use its own.
  if ((Role == Qt::ForegroundRole || Role == Qt::BackgroundRole) && FRowColours) {
    const auto [Text, Back] = FRowColours(*this, Index.row());
    const QColor& Colour = Role == Qt::ForegroundRole ? Text : Back;
    return Colour.isValid() ? QVariant(Colour) : QVariant();
  }
  const TColumn& C = FColumns[static_cast<size_t>(Index.column())];
  const std::string& Text =
      FRows[static_cast<size_t>(Index.row())][static_cast<size_t>(Index.column())];
  const TCheckBoxField* Box = CheckBoxOf(Index.column());
  if (C.Type == cairn::ftBoolean || Box) {
    if (Role == Qt::CheckStateRole) {
      // A check-box text must match exactly: with "Y" as Checked, "y" shows unchecked. A Boolean
      // field's text is compared with "True" in any case.
      const bool Checked = Box ? Text == Box->Checked : cairn::CompareTextNoCase(Text, "True") == 0;
      return Checked ? Qt::Checked : Qt::Unchecked;
    }
    // The text is withheld so that the cell shows just its box.
    if (Role == Qt::DisplayRole) return {};
  }
  if (Role == Qt::DisplayRole) return ToQString(Text);
  if (Role == Qt::EditRole) {
    // A number goes out as a double, which makes Qt's default delegate open a numeric editor. Text
    // that does not parse is offered as text.
    if (IsNumberType(C.Type) && !Text.empty()) {
      double Value = 0;
      if (cairn::TryStrToFloat(Text, Value)) return Value;
    }
    return ToQString(Text);
  }
  if (Role == Qt::TextAlignmentRole && IsNumberType(C.Type))
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  return {};
}

void TDataSetGridModel::SetField(cairn::TField& Field, const QVariant& Value) const {
  // Null and the empty string both clear the field, so emptying a cell stores null, even in a text
  // field.
  if (Value.isNull() || (Value.typeId() == QMetaType::QString && Value.toString().isEmpty())) {
    Field.Clear();
    return;
  }
  // The setter follows the type of the incoming value, not the field's type. Types without a case
  // go through their text.
  switch (Value.typeId()) {
    case QMetaType::Bool:
      Field.SetAsBoolean(Value.toBool());
      return;
    case QMetaType::Double:
    case QMetaType::Float:
      Field.SetAsFloat(Value.toDouble());
      return;
    case QMetaType::Int:
    case QMetaType::LongLong:
      Field.SetAsLargeInt(Value.toLongLong());
      return;
    case QMetaType::QDate:
      // The date becomes a whole day count from DateEpoch: 1900-01-01 is stored as 2.
      Field.SetAsDateTime(static_cast<double>(DateEpoch.daysTo(Value.toDate())));
      return;
    default:
      Field.SetAsString(FromQString(Value.toString()));
  }
}

// Checks the row but not whether the column is editable; setData does that before calling. The
// result tells whether Post succeeded, whatever happens in the reading back.
bool TDataSetGridModel::WriteCell(int Row, std::string_view FieldName, const QVariant& Value) {
  if (Row < 0 || Row >= static_cast<int>(FRows.size())) return false;
  cairn::TDataSet& D = FDataSet;
  bool Written = false;
  try {
    if (!GotoRow(Row)) return false;
    D.Edit();
    SetField(*D.FieldByName(FieldName), Value);
    D.Post();
    Written = true;
  } catch (const cairn::EAbort&) {
    // Edit itself may have failed, so the dataset is cancelled only if it is really in an editing
    // state.
    if (D.State() == cairn::dsEdit || D.State() == cairn::dsInsert) D.Cancel();
  } catch (const std::exception& E) {
    if (D.State() == cairn::dsEdit || D.State() == cairn::dsInsert) D.Cancel();
    if (FOnError) FOnError(E);
  }
  // The dataset is on the row's record, which a changed key may have moved: its bookmark is
  // taken again with its values.
  try {
    // This runs after a refusal too, so the row shows what the record holds and not what the user
    // typed.
    if (D.Active() && !D.IsEmpty()) {
      FBookmarks[static_cast<size_t>(Row)] = D.GetBookmark();
      FRows[static_cast<size_t>(Row)] = ReadRecord(ColumnFields());
      // The whole row is announced, since a post may change other fields than the edited one.
      emit dataChanged(index(Row, 0), index(Row, columnCount() - 1));
    }
  } catch (const std::exception& E) {
    if (FOnError) FOnError(E);
  }
  return Written;
}

bool TDataSetGridModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (!Index.isValid() || !IsEditable(Index.column())) return false;
  const int Column = Index.column();
  const TColumn& C = FColumns[static_cast<size_t>(Column)];
  if (Role == Qt::CheckStateRole) {
    // Only the full Checked state counts as ticked; a partial one is written as unchecked.
    const bool Checked = Value.toInt() == Qt::Checked;
    if (const TCheckBoxField* Box = CheckBoxOf(Column))
      return WriteCell(Index.row(), C.Field, ToQString(Checked ? Box->Checked : Box->Unchecked));
    return WriteCell(Index.row(), C.Field, Checked);
  }
  if (Role != Qt::EditRole) return false;
  // The time of day is dropped: 2024-03-05 14:30 is written as 2024-03-05. SetField then gets a
  // QDate, which it stores as a day number and not as text.
  if (IsDateType(C.Type) && Value.typeId() == QMetaType::QDateTime)
    return WriteCell(Index.row(), C.Field, Value.toDateTime().date());
  return WriteCell(Index.row(), C.Field, Value);
}

// A label equal to the field name counts as not set.
std::string GridTitle(const cairn::TField& Field) {
  const std::string Label = Field.DisplayLabel();
  return Label != Field.FieldName() ? Label : ReadableFieldName(Field.FieldName());
}

QVariant TDataSetGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  // Row headers and sections out of range get Qt's default, which numbers the rows.
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= static_cast<int>(FColumns.size()))
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  const TColumn& Column = FColumns[static_cast<size_t>(Section)];
  // "~" in a title is a line break.
  if (Role == Qt::DisplayRole) return QString(Column.Title).replace('~', '\n');
  if (Role == TGridLayoutView::FieldNameRole) return ToQString(Column.Field);
  if (Role == TGridLayoutView::ReadOnlyRole) return Column.ReadOnly;
  return {};
}

// Changes only the model's column, never the dataset's field. A ReadOnly set here takes effect at
// once, because IsEditable reads it.
bool TDataSetGridModel::setHeaderData(int Section, Qt::Orientation Orientation,
                                      const QVariant& Value, int Role) {
  if (Orientation != Qt::Horizontal || Section < 0 || Section >= static_cast<int>(FColumns.size()))
    return false;
  TColumn& Column = FColumns[static_cast<size_t>(Section)];
  if (Role == Qt::DisplayRole || Role == Qt::EditRole)
    Column.Title = Value.toString();
  else if (Role == TGridLayoutView::ReadOnlyRole)
    Column.ReadOnly = Value.toBool();
  else
    return false;
  emit headerDataChanged(Orientation, Section, Section);
  return true;
}

}  // namespace bv
