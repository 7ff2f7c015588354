#pragma once
// A detail query that runs again only when the master's values of its parameters change, not on
// every master row: a look-up by route on a run sheet sorted by route runs once per route, not
// once per stop. For each master row the detail holds the rows the linked query would hold; a
// master row with the same values finds it back at its first row, where a new run would leave it.
// The parameters that follow the master are those not given a value of their own, as with a
// query linked to the master itself, and they are found again on every master row.

#include <string>
#include <vector>

#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/variant.h"

namespace cairn {
class TCairnQuery;
class TField;
}  // namespace cairn

namespace bv {

class TKeyedDetail : public cairn::TDataLink {
 public:
  // Takes the detail off its own data source (given back on destruction) and gives its
  // following parameters the master's current values; the caller opens it.
  TKeyedDetail(cairn::TCairnQuery& Detail, cairn::TDataSource& Master);
  ~TKeyedDetail() override;
  TKeyedDetail(const TKeyedDetail&) = delete;
  TKeyedDetail& operator=(const TKeyedDetail&) = delete;

  // How often the detail was given new master values since it was taken.
  int32_t Runs() const { return FRuns; }

 protected:
  void ActiveChanged() override;
  void RecordChanged(cairn::TField* Field) override;

 private:
  // The detail's following parameters and the master's values of them; false while the master
  // has no row to follow.
  bool MasterValues(std::vector<std::string>& Keys, std::vector<cairn::Variant>& Values);
  void Assign(std::vector<std::string> Keys, std::vector<cairn::Variant> Values);
  void Follow();

  cairn::TCairnQuery& FDetail;
  cairn::TDataSource* FOwnSource;
  // What the detail last ran for.
  std::vector<std::string> FKeys;
  std::vector<cairn::Variant> FLast;
  int32_t FRuns = 0;
};

}  // namespace bv
