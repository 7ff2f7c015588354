/*
 * Passes a dataset's state and changes through a data source to its links. On a state notice the
 * source works out FState anew and tells the links only of a difference; each link derives FActive
 * and FEditing from it. Other notices stop at an inactive source or link. FFirstRecord places a
 * link's rows within the dataset's buffers and is refitted whenever that window changes. The
 * master and field links build on these calls to look up their fields and to follow or write back
 * values.
 */
#include "engine/access/dataset/data_link.h"

#include <algorithm>

#include "engine/access/dataset/db_errors.h"
#include "engine/support/scope_exit.h"

namespace cairn {

namespace {

bool IsEditState(TDataSetState State) {
  return State == dsEdit || State == dsInsert || State == dsSetKey;
}

}  // namespace

// ---- TDataSource ----

TDataSource::~TDataSource() {
  MarkDestroying();
  for (TDataLink* Link : FDataLinks.Items())
    if (Link) {
      // Cleared first, so that UpdateState finds no source and the link leaves its active and
      // editing states.
      Link->FDataSource = nullptr;
      Link->UpdateState();
    }
  FDataLinks.Clear();
  if (FDataSet) FDataSet->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
  if (FDataSet) FDataSet->RemoveDataSource(this);
  FDataSet = Value;
  if (FDataSet) FDataSet->AddDataSource(this);
  UpdateState();
}

// Climbs from DataSet through its master sources. If D is a detail of this source, giving the
// source D finds the source at the first step and answers true; a null DataSet answers false.
bool TDataSource::IsLinkedTo(const TDataSet* DataSet) const {
  while (DataSet) {
    const TDataSource* Source = DataSet->DataSource();
    if (!Source) break;
    if (Source == this) return true;
    DataSet = Source->DataSet();
  }
  return false;
}

void TDataSource::SetEnabled(bool Value) {
  FEnabled = Value;
  UpdateState();
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse && FDataSet) FDataSet->Edit();
}

int32_t TDataSource::DataLinkCount() const {
  return FDataLinks.Count();
}

void TDataSource::UpdateState() {
  const TDataSetState NewState = FEnabled && FDataSet ? FDataSet->State() : dsInactive;
  if (NewState != FState) SetState(NewState);
}

void TDataSource::SetState(TDataSetState Value) {
  const TDataSetState Prior = FState;
  // Stored before the links are told, because they read State() to work out their own flags.
  FState = Value;
  NotifyLinks(deUpdateState, 0);
  if (Destroying()) return;
  if (FOnStateChange) FOnStateChange(*this);
  if (Prior == dsInactive && FOnDataChange) FOnDataChange(*this, nullptr);
}

void TDataSource::NotifyLinks(TDataEvent Event, intptr_t Info) {
  FDataLinks.ForEach([&](TDataLink& Link) { Link.DataEvent(Event, Info); });
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  // The state notice is handled above this test, since it is the one that can end the inactive
  // state.
  if (FState == dsInactive) return;
  // Links go before the source's own events, so on deUpdateRecord they have written their values
  // when FOnUpdateData runs.
  NotifyLinks(Event, Info);
  switch (Event) {
    case deFieldChange:
      if (FOnDataChange) FOnDataChange(*this, reinterpret_cast<TField*>(Info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (FOnDataChange) FOnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (FOnUpdateData) FOnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* Link) {
  FDataLinks.Add(Link);
  Link->FDataSource = this;
  // Comes before the link turns active, because UpdateRange then reads the dataset's buffer count.
  if (FDataSet) FDataSet->UpdateBufferCount();
  Link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
  Link->FDataSource = nullptr;
  FDataLinks.Remove(Link);
  Link->UpdateState();
  if (FDataSet && !FDataSet->Destroying()) FDataSet->UpdateBufferCount();
}

void TDataSource::DataSetGone() {
  FDataSet = nullptr;
  UpdateState();
}

int32_t TDataSource::MaxLinkBufferCount() const {
  int32_t Count = 1;
  for (const TDataLink* Link : FDataLinks.Items())
    if (Link) Count = std::max(Count, Link->BufferCount());
  return Count;
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
  // The derived part is already gone here, so the calls this sets off reach TDataLink's own empty
  // versions.
  if (FDataSource) FDataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSourceFixed) DatabaseError(SDataSourceChange, FDataSource);
  if (FDataSource) FDataSource->RemoveDataLink(this);
  if (Value) Value->AddDataLink(this);
}

void TDataLink::UpdateState() {
  // Active is settled before editing: a field link looks up its field in ActiveChanged, and
  // EditingChanged then needs that field to test CanModify.
  SetActive(FDataSource && FDataSource->State() != dsInactive);
  SetEditing(FDataSource && IsEditState(FDataSource->State()));
}

void TDataLink::SetActive(bool Value) {
  if (FActive == Value) return;
  FActive = Value;
  if (Value)
    UpdateRange();
  else
    FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (FEditing == Value) return;
  FEditing = Value;
  EditingChanged();
}

// Moves FFirstRecord no further than needed to keep the active record among the link's rows. With
// 5 rows over 20 buffers, active record 12 and first record 3, Min is 8 and Max 12, so the rows
// start at 8; going back to active record 2 makes both Max and the start 2.
void TDataLink::UpdateRange() {
  const TDataSet* DS = DataSet();
  if (!DS) return;
  const int32_t Min = std::max(DS->FActiveRecord - FBufferCount + 1, 0);
  const int32_t Max = std::min(std::max(DS->FBufferCount - FBufferCount, 0), DS->FActiveRecord);
  FFirstRecord = std::max(Min, std::min(FFirstRecord, Max));
}

void TDataLink::SetBufferCount(int32_t Value) {
  Value = std::max(Value, 1);
  if (FBufferCount == Value) return;
  FBufferCount = Value;
  if (FActive) {
    // Fitted twice: first to the link's new size, then to the buffers and active record the
    // dataset has after the request.
    UpdateRange();
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

int32_t TDataLink::ActiveRecord() const {
  const TDataSet* DS = DataSet();
  return FActive && DS ? DS->FActiveRecord - FFirstRecord : 0;
}

void TDataLink::SetActiveRecord(int32_t Value) {
  TDataSet* DS = DataSet();
  // Row 3 with FFirstRecord 8 asks for record 11; if only 10 records are filled it becomes 9, and
  // with none it becomes 0.
  if (FActive && DS)
    DS->SetActiveRecord(std::clamp(Value + FFirstRecord, 0, std::max(DS->FRecordCount - 1, 0)));
}

int32_t TDataLink::RecordCount() const {
  const TDataSet* DS = DataSet();
  if (!FActive || !DS) return 0;
  return std::clamp(DS->FRecordCount - FFirstRecord, 0, FBufferCount);
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // FEditing follows the state notice that comes back through the source, so a read-only link
  // still answers true when the dataset is already in edit.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  FUpdating = true;
  // Resets the flag even when UpdateData throws; otherwise the link would go on ignoring field and
  // record changes.
  TScopeExit Done([this] { FUpdating = false; });
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // A first record of 8 and a distance of 2 give 6; UpdateRange then corrects this only if the
      // active record falls outside the rows.
      if (Event == deDataSetScroll) FFirstRecord -= static_cast<int32_t>(Info);
      UpdateRange();
      if (Event == deDataSetScroll)
        DataSetScrolled(static_cast<int32_t>(Info));
      else if (Event == deLayoutChange)
        LayoutChanged();
      else
        DataSetChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl: {
      TField* Field = reinterpret_cast<TField*>(Info);
      FocusControl(Field);
      break;
    }
    case dePropertyChange:
      PropertyChanged();
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink ----

void TMasterDataLink::SetDataSource(TDataSource* Value) {
  if (Value && FDataSet->IsLinkedTo(Value)) DatabaseError(SCircularDataLink, FDataSet);
  TDataLink::SetDataSource(Value);
}

void TMasterDataLink::SetFieldNames(std::string_view Value) {
  if (Value == FFieldNames) return;
  FFieldNames.assign(Value);
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      // Drops a partly filled list, so a failed lookup leaves no fields to follow.
      FFields.clear();
      throw;
    }
  }
  // A detail that is closed or going away gets the new field list but neither call.
  if (!FDataSet->Active() || FDataSet->Destroying()) return;
  if (Active() && !FFields.empty()) {
    if (FOnMasterChange) FOnMasterChange();
  } else if (FOnMasterDisable) {
    FOnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet->Active()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* Field) {
  if (DataSource()->State() == dsSetKey || !FDataSet->Active() || FFields.empty()) return;
  // A change to a field outside the list is ignored; a null Field means the whole record and
  // passes.
  if (Field && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  if (FOnMasterChange) FOnMasterChange();
}

// ---- TFieldDataLink ----

void TFieldDataLink::SetFieldName(std::string_view Value) {
  if (Value == FFieldName) return;
  FFieldName.assign(Value);
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  if (Active() && !FFieldName.empty())
    SetField(DataSet()->FieldByName(FFieldName));
  else
    SetField(nullptr);
}

void TFieldDataLink::SetField(TField* Value) {
  if (FField == Value) return;
  FField = Value;
  // The new field may differ in CanModify, so editing is settled before the value is shown. Both
  // also run when the field is lost, so OnDataChange handlers can meet a null Field().
  EditingChanged();
  RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && FField && FField->CanModify();
}

bool TFieldDataLink::Edit() {
  if (CanModify()) TDataLink::Edit();
  return FFieldEditing;
}

void TFieldDataLink::SetFieldEditing(bool Value) {
  if (FFieldEditing == Value) return;
  FFieldEditing = Value;
  // Cleared on entering and on leaving edit, so a mark from an earlier edit does not cause a write
  // in the next.
  FModified = false;
  if (FOnEditingChange) FOnEditingChange(*this);
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (FOnActiveChange) FOnActiveChange(*this);
}

void TFieldDataLink::EditingChanged() {
  // The base version is named because the override returns FFieldEditing, the very value being
  // worked out here.
  SetFieldEditing(TDataLink::Editing() && CanModify());
}

void TFieldDataLink::FocusControl(TField*& Field) {
  if (Field && Field == FField && FOnFocusControl) {
    FOnFocusControl(*this);
    Field = nullptr;
  }
}

void TFieldDataLink::RecordChanged(TField* Field) {
  if (Field && Field != FField) return;
  if (FOnDataChange) FOnDataChange(*this);
  // Cleared after the handler, so a control that calls Modified while being filled does not count
  // as changed.
  FModified = false;
}

void TFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField && FOnUpdateData) FOnUpdateData(*this);
  // Reached only when the handler returns; if it throws, the value stays marked and the next
  // UpdateData tries again.
  FModified = false;
}

}  // namespace cairn
