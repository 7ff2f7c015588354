// The provider: reading a source into a data packet, resolving a delta back to it, and the
// table and order a SELECT text names.

#include "engine/access/dataset/provider.h"

#include <cctype>

#include "engine/access/dataset/collection.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/support/utils.h"

namespace cairn {

// ---- TParams ----

TParam& TParams::Add(std::string_view Name, TFieldType DataType, const Variant& Value) {
  // Names are not checked for duplicates; a later lookup by name finds the first one added. The
  // order of adding matters too, since ResolveBySQL binds its parameters to "?" marks by position.
  FItems.push_back({std::string(Name), DataType, Value});
  return FItems.back();
}

TParam* TParams::FindParam(std::string_view Name) {
  for (TParam& P : FItems)
    if (SameName(P.Name, Name)) return &P;
  return nullptr;
}

// Shares the search of the non-const version, which only reads the items, so casting the constness
// away changes nothing.
const TParam* TParams::FindParam(std::string_view Name) const {
  return const_cast<TParams*>(this)->FindParam(Name);
}

TParam& TParams::ParamByName(std::string_view Name) {
  if (TParam* P = FindParam(Name)) return *P;
  // Raises, so there is no path that returns without a reference. Callers that can do without the
  // parameter use FindParam.
  DatabaseErrorFmt(SParamNameNotFound, {Name});
}

// ---- TProviderSupport ----

int32_t TProviderSupport::PSExecuteStatement(std::string_view, const TParams*) {
  // The default for datasets that cannot run statements; a dataset that can must override it. In
  // ApplyUpdates the error raised here is recorded against the record being resolved.
  DatabaseError(SNoStatements);
}

int32_t TProviderSupport::PSExecuteStatement(std::string_view, const TParams*,
                                             std::unique_ptr<TDataSet>&) {
  DatabaseError(SNoStatements);
}

void TProviderSupport::PSExecute() {
  DatabaseError(SNoStatements);
}

// Must be called while E is being handled: std::current_exception keeps the original exception
// only inside a catch block, which is where ApplyUpdates calls it. An error that already is an
// EUpdateError is copied rather than wrapped a second time. Otherwise the new one takes its
// message from E and carries the previous error's code, or 0 when there is none.
std::unique_ptr<EUpdateError> TProviderSupport::PSGetUpdateException(const std::exception& E,
                                                                     const EUpdateError* Prev) {
  if (const auto* Update = dynamic_cast<const EUpdateError*>(&E))
    return std::make_unique<EUpdateError>(*Update);
  return std::make_unique<EUpdateError>(E.what(), "", 0, Prev ? Prev->ErrorCode() : 0,
                                        std::current_exception());
}

// One shared instance stands in for every dataset without provider support, so callers always get
// a reference and fall back on the base class's behaviour instead of testing for null.
TProviderSupport& ProviderSupportOf(TDataSet& DataSet) {
  static TProviderSupport None;
  if (auto* Support = dynamic_cast<TProviderSupport*>(&DataSet)) return *Support;
  return None;
}

// ---- Table and order from SQL text ----

namespace {

struct TSqlToken {
  enum TKind : uint8_t { tkWord, tkQuoted, tkString, tkNumber, tkSymbol, tkEnd } Kind = tkEnd;
  std::string Text;   // quoted names without their quotes
  int32_t Depth = 0;  // of parentheses around it
};

// Words, quoted names, literals and symbols of the text, comments left out.
std::vector<TSqlToken> TokenizeSQL(std::string_view SQL) {
  std::vector<TSqlToken> Tokens;
  int32_t Depth = 0;
  size_t I = 0;
  const size_t N = SQL.size();
  // The dot and backslash count as word characters, so a qualified name such as T.Name is a single
  // token. The cast to unsigned char is required because isalnum is undefined for negative values,
  // which bytes from 0x80 up can be where char is signed.
  auto IsWordChar = [](char C) {
    const auto U = static_cast<unsigned char>(C);
    return std::isalnum(U) || C == '_' || C == '\\' || C == '.' || C == '$' || U >= 0x80;
  };
  while (I < N) {
    const char C = SQL[I];
    if (std::isspace(static_cast<unsigned char>(C))) {
      ++I;
    } else if (C == '-' && I + 1 < N && SQL[I + 1] == '-') {
      while (I < N && SQL[I] != '\n') ++I;
    } else if (C == '/' && I + 1 < N && SQL[I + 1] == '*') {
      const size_t End = SQL.find("*/", I + 2);
      // An unclosed comment swallows the rest of the text.
      I = End == std::string_view::npos ? N : End + 2;
    } else if (C == '"' || C == '\'') {
      std::string Text;
      ++I;
      while (I < N) {
        if (SQL[I] == C) {
          // A doubled quote inside the literal stands for one: 'it''s' gives it's. A literal
          // without a closing quote runs to the end of the text.
          if (I + 1 < N && SQL[I + 1] == C) {
            Text += C;
            I += 2;
            continue;
          }
          ++I;
          break;
        }
        Text += SQL[I++];
      }
      Tokens.push_back({C == '"' ? TSqlToken::tkQuoted : TSqlToken::tkString, Text, Depth});
    } else if (IsWordChar(C)) {
      const size_t Start = I;
      while (I < N && IsWordChar(SQL[I])) ++I;
      const std::string Text(SQL.substr(Start, I - Start));
      // The first character decides, so a word that starts with a digit is a number token and
      // cannot pass for a name.
      const bool Number = std::isdigit(static_cast<unsigned char>(Text[0])) != 0;
      Tokens.push_back({Number ? TSqlToken::tkNumber : TSqlToken::tkWord, Text, Depth});
    } else {
      // Lowering the depth before storing ")" and raising it after storing "(" gives both
      // parentheses the depth outside them. In COUNT(X) the tokens COUNT, ( and ) have depth 0 and
      // X has depth 1.
      if (C == ')') --Depth;
      Tokens.push_back({TSqlToken::tkSymbol, std::string(1, C), Depth});
      if (C == '(') ++Depth;
      ++I;
    }
  }
  return Tokens;
}

bool IsWord(const TSqlToken& T, std::string_view Word) {
  // Quoted names do not match, so a column named "ORDER" in quotes is not mistaken for the
  // keyword.
  return T.Kind == TSqlToken::tkWord && SameName(T.Text, Word);
}

bool IsName(const TSqlToken& T) {
  return T.Kind == TSqlToken::tkWord || T.Kind == TSqlToken::tkQuoted;
}

// The first top-level word of the text and its position; -1 when absent.
int32_t FindTopLevel(const std::vector<TSqlToken>& Tokens, std::string_view Word, size_t From = 0) {
  for (size_t I = From; I < Tokens.size(); ++I)
    if (Tokens[I].Depth == 0 && IsWord(Tokens[I], Word)) return static_cast<int32_t>(I);
  return -1;
}

// The statement's tokens up to its first top-level ";".
std::vector<TSqlToken> FirstStatement(std::string_view SQL) {
  std::vector<TSqlToken> Tokens = TokenizeSQL(SQL);
  for (size_t I = 0; I < Tokens.size(); ++I)
    if (Tokens[I].Depth == 0 && Tokens[I].Kind == TSqlToken::tkSymbol && Tokens[I].Text == ";") {
      Tokens.resize(I);
      break;
    }
  return Tokens;
}

}  // namespace

// Gives a name only when the SELECT reads from one table, and an empty string otherwise. "SELECT *
// FROM Orders O WHERE X = 1" gives Orders; "FROM A, B", a join or a subquery after FROM gives
// nothing. A FROM inside parentheses in the select list is passed over because only depth 0 is
// searched.
std::string GetTableNameFromSQL(std::string_view SQL) {
  const std::vector<TSqlToken> Tokens = FirstStatement(SQL);
  if (Tokens.empty() || !IsWord(Tokens[0], "SELECT")) return {};
  const int32_t From = FindTopLevel(Tokens, "FROM");
  if (From < 0 || static_cast<size_t>(From) + 1 >= Tokens.size()) return {};
  const TSqlToken& Name = Tokens[static_cast<size_t>(From) + 1];
  if (!IsName(Name)) return {};
  // Another table after it: a list, a join.
  for (size_t I = static_cast<size_t>(From) + 2; I < Tokens.size(); ++I) {
    const TSqlToken& T = Tokens[I];
    if (T.Depth != 0) continue;
    if (T.Kind == TSqlToken::tkSymbol && T.Text == ",") return {};
    for (std::string_view Join : {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "OUTER"})
      if (IsWord(T, Join)) return {};
    if (T.Kind == TSqlToken::tkWord) {
      // The scan has to stop at the first clause after the table list, or the comma in "ORDER BY
      // A, B" would be read as a second table.
      bool EndOfFrom = false;
      for (std::string_view Word : {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "INTERSECT",
                                    "EXCEPT", "LOCALE", "ENCRYPTED", "NOJOINOPTIMIZE", "FOR"})
        if (IsWord(T, Word)) EndOfFrom = true;
      if (EndOfFrom) break;
    }
  }
  return Name.Text;
}

// Returns the ordering fields separated by ";" and puts those sorted downwards in Descending as
// well. With field names Id and City, "ORDER BY 2 DESC, T.Name" gives "City;Name" and Descending
// "City": the 2 picks the second name, and T.Name loses its qualifier. Descending may be null and
// is cleared first, so it is empty when there is no ORDER BY.
std::string GetOrderFieldsFromSQL(std::string_view SQL, std::string* Descending,
                                  const std::vector<std::string>& FieldNames) {
  if (Descending) Descending->clear();
  const std::vector<TSqlToken> Tokens = FirstStatement(SQL);
  int32_t Order = -1;
  for (int32_t At = FindTopLevel(Tokens, "ORDER"); At >= 0;
       At = FindTopLevel(Tokens, "ORDER", static_cast<size_t>(At) + 1))
    if (static_cast<size_t>(At) + 1 < Tokens.size() &&
        IsWord(Tokens[static_cast<size_t>(At) + 1], "BY"))
      Order = At;  // the last one: a UNION's ORDER BY orders the whole
  if (Order < 0) return {};
  std::string Fields;
  auto Append = [](std::string& List, std::string_view Name) {
    if (!List.empty()) List += ';';
    List += Name;
  };
  // Skips the words ORDER and BY.
  size_t I = static_cast<size_t>(Order) + 2;
  while (I < Tokens.size()) {
    // One item: a name (the part after the last "." of a qualified one) or a position, then
    // its modifiers up to the next ",".
    std::string Name;
    const TSqlToken& T = Tokens[I];
    if (T.Kind == TSqlToken::tkNumber) {
      int32_t Position = 0;
      for (const char C : T.Text) Position = Position * 10 + (C - '0');
      // Positions count from 1. One outside FieldNames leaves Name empty, and the item is then
      // dropped without ending the list.
      if (Position >= 1 && static_cast<size_t>(Position) <= FieldNames.size())
        Name = FieldNames[static_cast<size_t>(Position) - 1];
    } else if (IsName(T)) {
      Name = T.Text;
      if (T.Kind == TSqlToken::tkWord) {
        if (const size_t Dot = Name.rfind('.'); Dot != std::string::npos) Name.erase(0, Dot + 1);
      }
      // The dot belongs to the word, so T."Name" arrives as the word "T." and a quoted token.
      // Removing the qualifier leaves nothing, and the name is taken from the token that follows.
      if (Name.empty() && I + 1 < Tokens.size() && Tokens[I + 1].Kind == TSqlToken::tkQuoted)
        Name = Tokens[++I].Text;  // T."Name"
    } else {
      break;
    }
    bool Desc = false;
    ++I;
    while (I < Tokens.size() && !(Tokens[I].Kind == TSqlToken::tkSymbol && Tokens[I].Text == ",")) {
      if (IsWord(Tokens[I], "DESC") || IsWord(Tokens[I], "DESCENDING")) Desc = true;
      ++I;
    }
    if (!Name.empty()) {
      Append(Fields, Name);
      if (Desc && Descending) Append(*Descending, Name);
    }
    if (I < Tokens.size()) ++I;  // the ","
  }
  return Fields;
}

// ---- TDataSetProvider ----

namespace {

// Resolving works on data fields with a field number; calculated and other kinds are passed over
// when values are written and when records are searched for.
bool IsResolvedField(const TField& F) {
  return F.FieldKind() == fkData && F.FieldNo() > 0;
}

std::string Quoted(std::string_view Name, std::string_view Quote) {
  std::string Text(Quote);
  Text += Name;
  Text += Quote;
  return Text;
}

// Whether the change gave the field a value of its own.
bool Changed(const TField& F) {
  // An empty new value means the field was left alone, which keeps untouched fields out of an
  // UPDATE.
  return !F.NewValue().IsEmpty();
}

// The fields the change's record is found by.
std::vector<TField*> WhereFields(TDataSet& Delta, TUpdateMode Mode, const std::string& KeyFields) {
  // Key fields are taken in every mode. Suppose Id is the key, City was changed and Zip was not:
  // upWhereAll gives all three, upWhereChanged gives Id and City, and upWhereKeyOnly gives Id.
  // BLOB fields are left out in every mode, even when changed.
  std::vector<std::string> Keys;
  SplitStringToList(KeyFields, ";", Keys);
  auto IsKey = [&](const TField& F) {
    for (const std::string& K : Keys)
      if (SameName(K, F.FieldName())) return true;
    return false;
  };
  std::vector<TField*> Fields;
  for (int32_t I = 0; I < Delta.FieldCount(); ++I) {
    TField* F = Delta.Fields()[I];
    if (!IsResolvedField(*F) || F->IsBlob()) continue;
    const bool Key = IsKey(*F);
    if (Mode == upWhereAll || Key || (Mode == upWhereChanged && Changed(*F)))
      if (Mode != upWhereKeyOnly || Key || Keys.empty()) Fields.push_back(F);
  }
  return Fields;
}

// The new value of a field, else the value it had.
Variant ValueToWrite(const TField& F) {
  Variant V = F.NewValue();
  return V.IsEmpty() ? F.OldValue() : V;
}

}  // namespace

TDataSet& TDataSetProvider::CheckDataSet() const {
  if (!FDataSet) DatabaseError(SNoProviderDataSet, this);
  return *FDataSet;
}

// Command text and parameters are handed over before the source is opened or reset, so that they
// apply to this read. A source that was closed is opened here and closed again, on failure too;
// one that was already open stays open, with its cursor moved by the read.
TDataPacket TDataSetProvider::GetRecords(const TParams* Params, std::string_view CommandText) {
  TDataSet& Source = CheckDataSet();
  TProviderSupport& Support = ProviderSupportOf(Source);
  if (!CommandText.empty()) Support.PSSetCommandText(CommandText);
  if (Params) Support.PSSetParams(*Params);
  const bool WasActive = Source.Active();
  if (WasActive)
    Support.PSReset();
  else
    Source.Open();
  TDataPacket Packet;
  try {
    std::vector<std::string> Keys;
    SplitStringToList(Support.PSGetKeyFields(), ";", Keys);
    std::vector<TField*> Fields;
    for (int32_t I = 0; I < Source.FieldCount(); ++I) {
      TField* F = Source.Fields()[I];
      if (F->FieldKind() != fkData) continue;
      TDataPacket::TColumn Column;
      Column.Name = F->FieldName();
      Column.DataType = F->DataType();
      Column.Size = F->Size();
      Column.Required = F->Required();
      Column.ReadOnly = F->ReadOnly();
      for (const std::string& K : Keys)
        if (SameName(K, Column.Name)) Column.InKey = true;
      Packet.Columns.push_back(Column);
      // Kept parallel to Packet.Columns, so the values of each row line up with the columns by
      // position.
      Fields.push_back(F);
    }
    Packet.ReadOnly = !Source.CanModify();
    if (std::unique_ptr<TIndexDef> Order = Support.PSGetDefaultOrder())
      Packet.IndexFieldNames = Order->Fields();
    // Every path out of the loop must call EnableControls once to balance this, hence the catch
    // that re-enables and rethrows.
    Source.DisableControls();
    try {
      for (Source.First(); !Source.Eof(); Source.Next()) {
        std::vector<Variant> Row;
        Row.reserve(Fields.size());
        for (TField* F : Fields)
          Row.push_back(F->IsNull() ? Null() : F->IsBlob() ? Variant(F->AsString()) : F->Value());
        Packet.Rows.push_back(std::move(Row));
      }
    } catch (...) {
      Source.EnableControls();
      throw;
    }
    Source.EnableControls();
  } catch (...) {
    if (!WasActive) Source.Close();
    throw;
  }
  if (!WasActive) Source.Close();
  return Packet;
}

// Resolves the delta record by record and collects failures instead of stopping at the first. A
// negative MaxErrors sets no limit; 0 stops at the first error and 2 at the third. Within the
// limit, the records that succeeded are committed although others failed.
TApplyResult TDataSetProvider::ApplyUpdates(TDataSet& Delta, int32_t MaxErrors) {
  TDataSet& Source = CheckDataSet();
  auto* Changes = dynamic_cast<TDeltaSupport*>(&Delta);
  if (!Changes) DatabaseError(SNoDelta, this);
  TProviderSupport& Support = ProviderSupportOf(Source);
  TApplyResult Result;
  // A transaction already running belongs to the caller: it is neither committed nor rolled back
  // here, and RolledBack is not set even when there are too many errors.
  const bool OwnTransaction = !Support.PSInTransaction();
  if (OwnTransaction) Support.PSStartTransaction();
  try {
    for (Delta.First(); !Delta.Eof(); Delta.Next()) {
      ++Result.Processed;
      const TUpdateKind Kind = Changes->UpdateKind();
      try {
        ResolveRecord(Source, Delta, Kind);
        continue;
      } catch (const EAbort&) {
        // EAbort is not counted as a record's error; it ends the whole run and, like anything else
        // that escapes the loop, rolls back a transaction started here.
        throw;
      } catch (const std::exception& E) {
        std::shared_ptr<EUpdateError> Error = Support.PSGetUpdateException(E, nullptr);
        Result.Errors.push_back({Delta.RecNo(), Kind, std::move(Error)});
      }
      if (MaxErrors >= 0 && static_cast<int32_t>(Result.Errors.size()) > MaxErrors) break;
    }
  } catch (...) {
    if (OwnTransaction) {
      try {
        // A failure of the rollback itself is swallowed so that the caller gets the exception that
        // caused it.
        Support.PSEndTransaction(false);
      } catch (...) {
      }
    }
    throw;
  }
  Result.ErrorCount = static_cast<int32_t>(Result.Errors.size());
  const bool TooMany = MaxErrors >= 0 && Result.ErrorCount > MaxErrors;
  if (OwnTransaction) {
    Support.PSEndTransaction(!TooMany);
    Result.RolledBack = TooMany;
  }
  return Result;
}

// Offers the change to each step in turn until one takes it: the BeforeUpdateRecord handler by
// setting Applied, then the source's PSUpdateRecord, then the built-in resolving. The disabled
// kinds are refused first, so the handler does not see them.
void TDataSetProvider::ResolveRecord(TDataSet& Source, TDataSet& Delta, TUpdateKind Kind) {
  if (Kind == ukInsert && FDisableInserts) DatabaseError(SInsertNotAllowed, this);
  if (Kind == ukModify && FDisableEdits) DatabaseError(SModifyNotAllowed, this);
  if (Kind == ukDelete && FDisableDeletes) DatabaseError(SDeleteNotAllowed, this);
  bool Applied = false;
  if (FBeforeUpdateRecord) FBeforeUpdateRecord(*this, Source, Delta, Kind, Applied);
  if (Applied) return;
  TProviderSupport& Support = ProviderSupportOf(Source);
  if (Support.PSUpdateRecord(Kind, Delta)) return;
  if (FResolveToDataSet)
    ResolveToSource(Source, Delta, Kind);
  else
    ResolveBySQL(Support, Delta, Kind);
}

void TDataSetProvider::ResolveBySQL(TProviderSupport& Support, TDataSet& Delta, TUpdateKind Kind) {
  const std::string Table = Support.PSGetTableName();
  if (Table.empty()) DatabaseError(SResolveNoTableName, this);
  const std::string Quote = Support.PSGetQuoteChar();
  TParams Params;
  std::string SQL;
  // Matches the old values, so a row that was altered in a compared field is not found. A null
  // needs IS NULL, because "= ?" is not true for null in SQL. The OLD_ prefix keeps these
  // parameters apart from the new values of the same fields.
  auto AddWhere = [&] {
    std::string Where;
    for (TField* F : WhereFields(Delta, FUpdateMode, Support.PSGetKeyFields())) {
      if (!Where.empty()) Where += " AND ";
      const Variant Old = F->OldValue();
      if (Old.IsClear()) {
        Where += Quoted(F->FieldName(), Quote) + " IS NULL";
      } else {
        Where += Quoted(F->FieldName(), Quote) + " = ?";
        Params.Add("OLD_" + F->FieldName(), F->DataType(), Old);
      }
    }
    if (!Where.empty()) SQL += " WHERE " + Where;
  };
  if (Kind == ukInsert) {
    std::string Names;
    std::string Marks;
    for (int32_t I = 0; I < Delta.FieldCount(); ++I) {
      TField* F = Delta.Fields()[I];
      if (!IsResolvedField(*F)) continue;
      const Variant V = F->NewValue();
      // Fields without a value are left out of the INSERT, so the table's own defaults can apply
      // to them.
      if (V.IsClear()) continue;
      if (!Names.empty()) {
        Names += ", ";
        Marks += ", ";
      }
      Names += Quoted(F->FieldName(), Quote);
      Marks += "?";
      Params.Add(F->FieldName(), F->DataType(), V);
    }
    if (Names.empty()) return;
    SQL = "INSERT INTO " + Quoted(Table, Quote) + " (" + Names + ") VALUES (" + Marks + ")";
  } else if (Kind == ukModify) {
    std::string Set;
    for (int32_t I = 0; I < Delta.FieldCount(); ++I) {
      TField* F = Delta.Fields()[I];
      if (!IsResolvedField(*F) || !Changed(*F)) continue;
      if (!Set.empty()) Set += ", ";
      Set += Quoted(F->FieldName(), Quote) + " = ?";
      // The new values are added before AddWhere adds the old ones, matching the order of the "?"
      // marks: SET City = ? WHERE Id = ? binds City, then OLD_Id.
      Params.Add(F->FieldName(), F->DataType(), F->NewValue());
    }
    // Nothing was changed, so there is no statement to run.
    if (Set.empty()) return;
    SQL = "UPDATE " + Quoted(Table, Quote) + " SET " + Set;
    AddWhere();
  } else {
    SQL = "DELETE FROM " + Quoted(Table, Quote);
    AddWhere();
  }
  // No row matched what the client loaded: someone changed or deleted it meanwhile.
  if (Support.PSExecuteStatement(SQL, &Params) == 0) DatabaseError(SRecordChanged);
}

// Makes the change through the source dataset itself, using its own insert, edit and delete calls.
// A source opened here is left open, ready for the records that follow.
void TDataSetProvider::ResolveToSource(TDataSet& Source, TDataSet& Delta, TUpdateKind Kind) {
  if (!Source.Active()) Source.Open();
  auto Write = [&](bool OnlyChanged) {
    for (int32_t I = 0; I < Delta.FieldCount(); ++I) {
      TField* F = Delta.Fields()[I];
      if (!IsResolvedField(*F) || (OnlyChanged && !Changed(*F))) continue;
      // Fields that the source lacks or holds as read-only are skipped without an error.
      if (TField* Target = Source.FindField(F->FieldName()); Target && !Target->ReadOnly()) {
        const Variant V = ValueToWrite(*F);
        if (V.IsClear())
          Target->Clear();
        else if (F->IsBlob())
          Target->SetAsString(V.AsString());
        else
          Target->SetValue(V);
      }
    }
  };
  // A failed Post is cancelled before the error goes on, so the source is not left in the middle
  // of an edit when ApplyUpdates moves to the next record.
  auto Finish = [&] {
    try {
      Source.Post();
    } catch (...) {
      Source.Cancel();
      throw;
    }
  };
  if (Kind == ukInsert) {
    Source.Append();
    try {
      // An insert writes every resolved field, falling back on the old value where there is no new
      // one; an edit writes only the changed fields.
      Write(false);
    } catch (...) {
      Source.Cancel();
      throw;
    }
    Finish();
    return;
  }
  std::string Names;
  std::vector<Variant> Values;
  for (TField* F : WhereFields(Delta, FUpdateMode, ProviderSupportOf(Source).PSGetKeyFields())) {
    if (!Names.empty()) Names += ';';
    Names += F->FieldName();
    Values.push_back(F->OldValue());
  }
  // Locate gets a plain value for one field and an array for several, in the order of Names: "Id"
  // goes with 7, "Id;City" with an array of 7 and Rome.
  const Variant Keys = Values.size() == 1 ? Values[0] : Variant::Array(Values);
  // Locate also moves the source to the row it finds, and the Delete or Edit below acts on that
  // current row. A record that cannot be found raises the same error as an SQL statement that
  // touches no rows.
  if (Names.empty() || !Source.Locate(Names, Keys, {})) DatabaseError(SRecordChanged);
  if (Kind == ukDelete) {
    Source.Delete();
    return;
  }
  Source.Edit();
  try {
    Write(true);
  } catch (...) {
    Source.Cancel();
    throw;
  }
  Finish();
}

}  // namespace cairn
