#pragma once
// The small code-table editors: races, marital status, stop reasons, event codes, staff, ZIP
// codes and the stored SQL statements (code_editor_family.cpp holds their tables and rules),
// and those of the service requirements and the client records: conditions, documents,
// cuisines, diseases, cold-bag codes and the case-management contact and event types.

#include "refdata/ui/form_edit_base.h"

namespace bv {

class TFormEditRace : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditRace(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditMaritalStatus : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditMaritalStatus(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditStopReasons : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditStopReasons(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditEventCodes : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditEventCodes(TDataModule1& Module, QWidget* Parent = nullptr);

 protected:
  // The service list from the services as they are now, then the first event code.
  void FormShow() override;

 private:
  TDBComboBox* FService;
};

class TFormEditStaff : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditStaff(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditZIPs : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditZIPs(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditSQLStatements : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditSQLStatements(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditConditions : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditConditions(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditDocs : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditDocs(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditCuisines : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditCuisines(TDataModule1& Module, QWidget* Parent = nullptr);

 protected:
  // Inserting leaves the page as it is.
  void Table1BeforeInsert(cairn::TDataSet& DataSet) override {}
  void Table1AfterInsert(cairn::TDataSet& DataSet) override;
};

class TFormEditDiseases : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditDiseases(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditColdBagCodes : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditColdBagCodes(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditCaseManagementContactTypes : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditCaseManagementContactTypes(TDataModule1& Module, QWidget* Parent = nullptr);
};

class TFormEditCaseManagementEventCodes : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditCaseManagementEventCodes(TDataModule1& Module, QWidget* Parent = nullptr);
};

// The requirement levels of conditions and documents.
const TChoiceList& RequirementLevelChoices();

}  // namespace bv
