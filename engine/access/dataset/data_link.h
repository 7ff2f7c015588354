#pragma once
// Data sources and data links: how views, controls and detail datasets follow a dataset.
//
// A data source stands between one dataset and any number of links. The dataset reports every
// change to its sources (TDataSet::DataEvent); a source passes the notices to its links, which
// turn them into calls: ActiveChanged and EditingChanged when the state changes,
// RecordChanged(Field) for a field or record change (nullptr: the whole record),
// DataSetChanged and DataSetScrolled(Distance) when the window of records changed or moved,
// LayoutChanged when the fields changed, UpdateData when the dataset wants pending values
// written back (before a post), CheckBrowseMode when it wants editing left. While the dataset's
// controls are disabled (DisableControls) nothing reaches the links; EnableControls sends one
// notice of what was missed.
//
// A field data link ties one control to one field: it puts the dataset into edit on the
// control's first change, remembers that the control holds a changed value (Modified), and
// writes it back through OnUpdateData when the dataset posts. A master data link gives a detail
// dataset the master's key fields and tells it when the master record changes or the master
// goes away.
//
// Links and sources detach themselves when destroyed; a dataset that goes first leaves its
// sources empty. Thread contract: as the dataset's.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/component.h"
#include "engine/access/dataset/dataset.h"

namespace cairn {

class TDataLink;
class TField;

class TDataSource : public TComponent {
 public:
  TDataSource() = default;
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // "Circular data links are not allowed" when the dataset is, through its masters, a detail of
  // this source.
  void SetDataSet(TDataSet* Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Links may put the dataset into edit (on by default).
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  // The dataset's state as the links see it: inactive while disabled or without a dataset.
  TDataSetState State() const { return FState; }
  // Puts a browsing dataset into edit when AutoEdit allows.
  void Edit();
  // True when giving this source DataSet would make it its own master.
  bool IsLinkedTo(const TDataSet* DataSet) const;
  int32_t DataLinkCount() const;

  void SetOnStateChange(std::function<void(TDataSource&)> Value) {
    FOnStateChange = std::move(Value);
  }
  // Field: the field that changed, nullptr for the record or the whole window.
  void SetOnDataChange(std::function<void(TDataSource&, TField*)> Value) {
    FOnDataChange = std::move(Value);
  }
  void SetOnUpdateData(std::function<void(TDataSource&)> Value) {
    FOnUpdateData = std::move(Value);
  }

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent Event, intptr_t Info);
  void NotifyLinks(TDataEvent Event, intptr_t Info);
  void UpdateState();
  void SetState(TDataSetState Value);
  void AddDataLink(TDataLink* Link);
  void RemoveDataLink(TDataLink* Link);
  void DataSetGone();
  int32_t MaxLinkBufferCount() const;

  TDataSet* FDataSet = nullptr;
  TListenerList<TDataLink> FDataLinks;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  std::function<void(TDataSource&)> FOnStateChange;
  std::function<void(TDataSource&, TField*)> FOnDataChange;
  std::function<void(TDataSource&)> FOnUpdateData;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  // "DataSource cannot be changed" once fixed.
  virtual void SetDataSource(TDataSource* Value);
  bool DataSourceFixed() const { return FDataSourceFixed; }
  void SetDataSourceFixed(bool Value) { FDataSourceFixed = Value; }
  TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
  bool Active() const { return FActive; }
  virtual bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // Records this link shows (a grid's rows): the dataset keeps at least that many buffers.
  int32_t BufferCount() const { return FBufferCount; }
  void SetBufferCount(int32_t Value);
  // The active record within this link's rows, and the rows filled.
  int32_t ActiveRecord() const;
  // Makes row Value the dataset's active record, to read that row's fields (a view painting its
  // rows); set it back afterwards.
  void SetActiveRecord(int32_t Value);
  int32_t RecordCount() const;
  // Puts the dataset into edit (unless read-only) and answers whether it is editing.
  bool Edit();
  // Writes the link's pending value back (UpdateData) without hearing its own change.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int32_t Distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  // Field is cleared by the link that took the focus.
  virtual void FocusControl(TField*& Field) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* Field) {}
  virtual void UpdateData() {}
  virtual void PropertyChanged() {}
  virtual void DataEvent(TDataEvent Event, intptr_t Info);

 private:
  friend class TDataSource;
  void UpdateState();
  void SetActive(bool Value);
  void SetEditing(bool Value);
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  int32_t FFirstRecord = 0;
  int32_t FBufferCount = 1;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
  bool FDataSourceFixed = false;
};

// A link through which a dataset follows another one.
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

// The link of a detail dataset to its master: the master's fields named in FieldNames, and
// the calls OnMasterChange (the master record or one of those fields changed) and
// OnMasterDisable (the master closed, or the link lost its fields).
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* DataSet) : FDataSet(DataSet) {}

  void SetDataSource(TDataSource* Value) override;
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(std::string_view Value);
  const std::vector<TField*>& Fields() const { return FFields; }
  TDataSet* DetailDataSet() const override { return FDataSet; }
  void SetOnMasterChange(std::function<void()> Value) { FOnMasterChange = std::move(Value); }
  void SetOnMasterDisable(std::function<void()> Value) { FOnMasterDisable = std::move(Value); }

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* Field) override;

 private:
  TDataSet* FDataSet;
  std::string FFieldNames;
  std::vector<TField*> FFields;
  std::function<void()> FOnMasterChange;
  std::function<void()> FOnMasterDisable;
};

class TFieldDataLink;
using TFieldDataLinkEvent = std::function<void(TFieldDataLink&)>;

class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string_view Value);
  // The field of that name while the link is active; nullptr otherwise.
  TField* Field() const { return FField; }
  // Editing the dataset and the field can be modified.
  bool Editing() const override { return FFieldEditing; }
  bool CanModify() const;
  // Puts the dataset into edit when the field can be modified; answers Editing.
  bool Edit();
  // The control now holds a value the field does not have yet.
  void Modified() { FModified = true; }
  bool IsModified() const { return FModified; }
  // The control shows the field's value again (OnDataChange), dropping its own.
  void Reset() { RecordChanged(nullptr); }

  // The control should show the field's value.
  void SetOnDataChange(TFieldDataLinkEvent Value) { FOnDataChange = std::move(Value); }
  // The control should write its value into the field.
  void SetOnUpdateData(TFieldDataLinkEvent Value) { FOnUpdateData = std::move(Value); }
  void SetOnEditingChange(TFieldDataLinkEvent Value) { FOnEditingChange = std::move(Value); }
  void SetOnActiveChange(TFieldDataLinkEvent Value) { FOnActiveChange = std::move(Value); }
  void SetOnFocusControl(TFieldDataLinkEvent Value) { FOnFocusControl = std::move(Value); }

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField*& Field) override;
  void LayoutChanged() override { UpdateField(); }
  void RecordChanged(TField* Field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void SetField(TField* Value);
  void SetFieldEditing(bool Value);

  std::string FFieldName;
  TField* FField = nullptr;
  bool FFieldEditing = false;
  bool FModified = false;
  TFieldDataLinkEvent FOnDataChange;
  TFieldDataLinkEvent FOnUpdateData;
  TFieldDataLinkEvent FOnEditingChange;
  TFieldDataLinkEvent FOnActiveChange;
  TFieldDataLinkEvent FOnFocusControl;
};

}  // namespace cairn
