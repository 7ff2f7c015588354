#include "app/keyed_detail.h"

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/params.h"
#include "engine/access/query.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

TKeyedDetail::TKeyedDetail(TCairnQuery& Detail, TDataSource& Master)
    : FDetail(Detail), FOwnSource(Detail.DataSource()) {
  Detail.SetDataSource(nullptr);
  SetDataSource(&Master);
  std::vector<std::string> Keys;
  std::vector<Variant> Values;
  if (MasterValues(Keys, Values)) Assign(std::move(Keys), std::move(Values));
}

TKeyedDetail::~TKeyedDetail() {
  SetDataSource(nullptr);
  try {
    FDetail.SetDataSource(FOwnSource);
  } catch (...) {
    // The detail keeps no source; the next report gives it its own.
  }
}

bool TKeyedDetail::MasterValues(std::vector<std::string>& Keys, std::vector<Variant>& Values) {
  TDataSet* Master = DataSource() ? DataSource()->DataSet() : nullptr;
  if (Master == nullptr || !Master->Active() || Master->State() == dsSetKey) return false;
  // Found anew for each row: the statement may be rebuilt during the report, and a master that
  // is itself a detail makes new fields each time it runs.
  const TCairnParams& Params = FDetail.Params();
  for (int32_t I = 0; I < Params.Count(); ++I)
    if (!Params.Items(I)->Bound()) {
      Keys.push_back(Params.Items(I)->Name());
      Values.push_back(Master->FieldByName(Keys.back())->Value());
    }
  return true;
}

void TKeyedDetail::Assign(std::vector<std::string> Keys, std::vector<Variant> Values) {
  TDataSet& Master = *DataSource()->DataSet();
  for (const std::string& Key : Keys) {
    TCairnParam& Param = FDetail.ParamByName(Key);
    Param.AssignField(*Master.FieldByName(Key));
    // Still unbound, so that the detail given back to its own source follows the master again.
    Param.SetBound(false);
  }
  FKeys = std::move(Keys);
  FLast = std::move(Values);
  ++FRuns;
}

void TKeyedDetail::Follow() {
  std::vector<std::string> Keys;
  std::vector<Variant> Values;
  if (!MasterValues(Keys, Values)) return;
  if (Keys == FKeys && Values == FLast) {
    FDetail.First();
    return;
  }
  FDetail.DisableControls();
  TScopeExit Enable([this] { FDetail.EnableControls(); });
  FDetail.Close();
  Assign(std::move(Keys), std::move(Values));
  FDetail.Open();
}

void TKeyedDetail::ActiveChanged() {
  if (FDetail.Active()) Follow();
}

void TKeyedDetail::RecordChanged(TField* Field) {
  if (Field == nullptr && FDetail.Active()) Follow();
}

}  // namespace bv
