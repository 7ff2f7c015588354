/*
 * Runs SQL on the main database through queries made in code, with values handed over as named
 * parameters. Both statement classes copy the session and database names of a query already in the
 * data module, so they work on the same connection. One takes new text at each call; the other
 * keeps the text it was built with and prepares it at its first run. In both, a run closes the
 * query, binds, executes or walks the rows, and closes again.
 */
#include "schedules/statement.h"

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"

namespace bv {

TStatement::TStatement(TDataModule1& Module) : FQuery(std::make_unique<cairn::TCairnQuery>()) {
  const cairn::TCairnQuery& Any = Module.Query("QueryInsertHistory");
  FQuery->SetName("QueryScheduleStatement");
  FQuery->SetSessionName(Any.SessionName());
  FQuery->SetDatabaseName(Any.DatabaseName());
}

TStatement::~TStatement() = default;

void BindValues(cairn::TCairnQuery& Query, std::initializer_list<TBinding> Bindings) {
  // A parameter missing from the list is not touched here, so a prepared statement that is run
  // again should be given all its values.
  for (const TBinding& B : Bindings) {
    cairn::TCairnParam& P = Query.ParamByName(B.Name);
    std::visit(
        [&P](const auto& V) {
          using T = std::decay_t<decltype(V)>;
          // The branches follow the variant's types; the last one takes what is left, now only
          // TDateValue. A type added to TBindValue needs its own branch before it.
          if constexpr (std::is_same_v<T, std::monostate>)
            P.Clear();
          else if constexpr (std::is_same_v<T, int32_t>)
            P.SetAsInteger(V);
          else if constexpr (std::is_same_v<T, std::string>)
            P.SetAsString(V);
          else if constexpr (std::is_same_v<T, bool>)
            P.SetAsBoolean(V);
          else if constexpr (std::is_same_v<T, double>)
            P.SetAsFloat(V);
          else if constexpr (std::is_same_v<T, int64_t>)
            P.SetAsLargeInt(V);
          else if constexpr (std::is_same_v<T, TStampValue>)
            P.SetAsDateTime(V.Value);
          else
            P.SetAsDate(V.Value);
        },
        B.Value);
  }
}

void TStatement::Prepare(std::string_view SQL, std::initializer_list<TBinding> Bindings) {
  // The old text's cursor is closed first, and the new text is set before binding because
  // parameters are looked up by name.
  FQuery->Close();
  FQuery->SetSQLText(SQL);
  BindValues(*FQuery, Bindings);
}

void TStatement::Exec(std::string_view SQL, std::initializer_list<TBinding> Bindings) {
  Prepare(SQL, Bindings);
  try {
    FQuery->ExecSQL();
  } catch (...) {
    FQuery->Close();
    throw;
  }
  FQuery->Close();
}

void TStatement::ForEach(std::string_view SQL, std::initializer_list<TBinding> Bindings,
                         const std::function<void(cairn::TDataSet& Row)>& Row) {
  Prepare(SQL, Bindings);
  try {
    FQuery->Open();
    // Row receives the query itself, so a callback must read it without moving or closing it. If
    // the callback throws, the query is still closed and the exception goes on to the caller.
    for (FQuery->First(); !FQuery->Eof(); FQuery->Next()) Row(*FQuery);
  } catch (...) {
    FQuery->Close();
    throw;
  }
  FQuery->Close();
}

std::optional<int32_t> TStatement::Integer(std::string_view SQL,
                                           std::initializer_list<TBinding> Bindings) {
  std::optional<int32_t> Value;
  bool First = true;
  // ForEach can't stop early, so later rows are passed over. Rows 7 and 9 give 7; a null followed
  // by 9 gives no value.
  ForEach(SQL, Bindings, [&](cairn::TDataSet& Row) {
    if (!First) return;
    First = false;
    const cairn::TField* F = Row.Fields()[0];
    if (!F->IsNull()) Value = F->AsInteger();
  });
  return Value;
}

TPreparedStatement::TPreparedStatement(TDataModule1& Module, std::string_view SQL)
    : FModule(Module), FQuery(std::make_unique<cairn::TCairnQuery>()) {
  const cairn::TCairnQuery& Any = Module.Query("QueryInsertHistory");
  FQuery->SetName("QueryPreparedStatement");
  FQuery->SetSessionName(Any.SessionName());
  FQuery->SetDatabaseName(Any.DatabaseName());
  FQuery->SetSQLText(SQL);
}

TPreparedStatement::~TPreparedStatement() {
  // An exception leaving a destructor would end the program, so a failed close or unprepare is
  // dropped.
  try {
    FQuery->Close();
    if (FQuery->Prepared()) FQuery->UnPrepare();
  } catch (...) {
  }
}

void TPreparedStatement::Exec(std::initializer_list<TBinding> Bindings) {
  FQuery->Close();
  BindValues(*FQuery, Bindings);
  try {
    // Only the first run prepares; later ones find the query prepared and just execute with new
    // values.
    if (!FQuery->Prepared()) FModule.PrepareQuery(*FQuery);
    FQuery->ExecSQL();
  } catch (...) {
    FQuery->Close();
    throw;
  }
  FQuery->Close();
}

void TPreparedStatement::ForEach(std::initializer_list<TBinding> Bindings,
                                 const std::function<void(cairn::TDataSet& Row)>& Row) {
  FQuery->Close();
  BindValues(*FQuery, Bindings);
  try {
    if (!FQuery->Prepared()) FModule.PrepareQuery(*FQuery);
    FQuery->Open();
    for (FQuery->First(); !FQuery->Eof(); FQuery->Next()) Row(*FQuery);
  } catch (...) {
    FQuery->Close();
    throw;
  }
  FQuery->Close();
}

}  // namespace bv
