#pragma once
// A statement of the schedule rules' own on the main database: values reach it as bound
// parameters only, and it is closed again after each use, also when the engine fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;

// A parameter's value; monostate binds null.
struct TDateValue {
  cairn::TDateTime Value;
};
// A date with its time of day.
struct TStampValue {
  cairn::TDateTime Value;
};
using TBindValue = std::variant<std::monostate, int32_t, std::string, bool, TDateValue, double,
                                TStampValue, int64_t>;
struct TBinding {
  std::string_view Name;
  TBindValue Value;
};

// Gives the query's parameters the values.
void BindValues(cairn::TCairnQuery& Query, std::initializer_list<TBinding> Bindings);

class TStatement {
 public:
  explicit TStatement(TDataModule1& Module);
  ~TStatement();
  // Runs a statement that returns no rows.
  void Exec(std::string_view SQL, std::initializer_list<TBinding> Bindings = {});
  // Opens a statement and calls Row for each row, then closes it.
  void ForEach(std::string_view SQL, std::initializer_list<TBinding> Bindings,
               const std::function<void(cairn::TDataSet& Row)>& Row);
  // The first column of the first row; none when there is no row or it is null.
  std::optional<int32_t> Integer(std::string_view SQL, std::initializer_list<TBinding> Bindings);

 private:
  void Prepare(std::string_view SQL, std::initializer_list<TBinding> Bindings);
  std::unique_ptr<cairn::TCairnQuery> FQuery;
};

// One statement prepared once and run for many rows with new values each time, as the writes
// of a long loop are; closed after each run, also when the engine fails.
class TPreparedStatement {
 public:
  TPreparedStatement(TDataModule1& Module, std::string_view SQL);
  ~TPreparedStatement();
  void Exec(std::initializer_list<TBinding> Bindings);
  void ForEach(std::initializer_list<TBinding> Bindings,
               const std::function<void(cairn::TDataSet& Row)>& Row);

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
};

}  // namespace bv
