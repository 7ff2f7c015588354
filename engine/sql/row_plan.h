#pragma once
// How the columns of a result row are made from the source tables' current records, worked out
// once per execution: a column that copies a source column of its own type takes the bytes
// straight from the record, a whole-number expression of one table's columns is worked out on
// the record's bytes, and every other column goes through the column node and the tree walk as
// before. BuildResultRow follows the plan while it is made.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/cursor/record_values.h"
#include "engine/expr/expr_compiled.h"
#include "engine/storage/data_file.h"

namespace cairn {

class TCairnResultField;
class TCairnSourceTable;

struct TCairnColumnStep {
  enum TKind : uint8_t {
    ckCopyFixed,  // a fixed-size value of the same type: its has-value byte and bytes
    ckCopyText,   // a text up to its end, stored as the column stores text
    ckCompiled,   // a whole-number expression worked out on the record
    ckWalk,       // the column node or the tree walk
  };
  TKind Kind = ckWalk;
  TCairnResultField* Column = nullptr;
  bool Expression = false;  // the tree walk, not the column node, for ckWalk
  TCairnSourceTable* Table = nullptr;
  const TCairnFieldDefinition* Source = nullptr;  // the copies
  const TCairnFieldDefinition* Target = nullptr;
  TCairnCompiledValue Value;  // ckCompiled
  // How the result's cursor writes a text (ckCopyText): the value goes in as it would put it.
  TCairnFieldWriteOptions TextOptions;
  // The value's width in the row, and the bytes the source record and the row must have.
  uint32_t Width = 0;
  uint32_t SourceNeed = 0;
  uint32_t TargetNeed = 0;
};

// The types whose stored value is its bytes as they are: a copy of one is the value.
bool CopiesAsBytes(const TCairnFieldDefinition& Field);

// Writes a ckCopyFixed or ckCompiled step's column into Row whole, its has-value byte and every
// value byte; false, nothing written, where the step is of another kind or its record is too
// short for the value (the column node's to refuse).
bool WriteStepBytes(const TCairnColumnStep& Step, std::span<uint8_t> Row);

struct TCairnRowPlan {
  bool Ready = false;
  std::vector<TCairnColumnStep> Steps;
  // A row the steps make over and over without being started anew, to look a row up before it
  // is made; usable only where every step writes its column whole. Unasked until first needed.
  enum TProbeState : uint8_t { psUnasked, psUsable, psUnusable };
  TProbeState ProbeState = psUnasked;
  std::vector<uint8_t> Probe;
  void Clear() {
    Ready = false;
    Steps.clear();
    ProbeState = psUnasked;
    Probe.clear();
  }
};

}  // namespace cairn
