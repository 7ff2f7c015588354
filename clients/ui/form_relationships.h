#pragma once
// The relationship windows: "Relationship" (one relationship of the current client with the
// chosen individual's details edited in place), "Related Individuals Maintenance" (the register
// of individuals, with the imports from the current client) and "Clients Related" (the clients
// related to one individual).

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "clients/relationship_rules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace cairn {
class TDataSource;
}

namespace bv {

class TDBEdit;

// The individual's edits of both dialogs, over a data source, laid out in a grid; the postal
// format sets the city label, the postal entry and the masks.
class TIndividualFields : public QWidget {
  Q_OBJECT
 public:
  TIndividualFields(TDataModule1& Module, cairn::TDataSource& Source, bool RelationshipDialog,
                    QWidget* Parent = nullptr);
  void ApplyPostalFormat(const TPostalFormat& Format);
  TDBEdit* Edit(const char* Field) const;
  QLabel* CityLabel() const { return FCityLabel; }

 private:
  void SendMail();
  TDataModule1& FModule;
  cairn::TDataSource& FSource;
  bool FRelationshipDialog;
  QLabel* FCityLabel;
};

class TFormIndividual : public QDialog {
  Q_OBJECT
 public:
  explicit TFormIndividual(TDataModule1& Module, QWidget* Parent = nullptr);
  TRelationshipRules& Rules() { return FRules; }
  // The index chooser: the search follows it.
  void SetOrderBy(const std::string& Index);
  std::string SearchField() const { return FSearchField; }
  void Search(const QString& Text);
  void OKClick();
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FModule;
  TRelationshipRules FRules;
  TIndividualFields* FFields;
  QComboBox* FOrderBy;
  QLineEdit* FSearch;
  std::string FSearchField = "Last_Name";
};

class TFormRelationship : public QDialog {
  Q_OBJECT
 public:
  explicit TFormRelationship(TDataModule1& Module, QWidget* Parent = nullptr);
  TRelationshipRules& Rules() { return FRules; }
  std::string cWhichButton;
  QComboBox* Kind() const { return FKind; }
  // Sets the relationship's individual number as typing it and leaving the edit does.
  void SetIndividual(int32_t IndivID);
  // The lookup button; the individual dialog runs modally unless a test answers it.
  void LookupClick();
  std::function<void(QDialog& Dialog)> OnDialogShown;
  void OKClick();
  void CancelClick();
  bool PanelShown() const;
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void IndividualTextChanged();
  void StoreKindAndNote();
  TDataModule1& FModule;
  TRelationshipRules FRules;
  QComboBox* FKind;
  TDBEdit* FIndivID;
  QCheckBox* FAware;
  QPlainTextEdit* FNote;
  TIndividualFields* FPanel;
  QLabel* FPrompt;
  bool FClosing = false;
};

class TFormRelatedClients : public QDialog {
  Q_OBJECT
 public:
  TFormRelatedClients(TDataModule1& Module, const std::string& Caption,
                      std::vector<TRelatedClient> Clients, bool Explain, QWidget* Parent = nullptr);
  // A double-click: that client becomes the main window's current client.
  void ChooseRow(int Row);
  // Where "&Print" writes the "Related Clients Report".
  QString ReportFile;

 private:
  TDataModule1& FModule;
  std::vector<TRelatedClient> FClients;
  QTableWidget* FGrid;
};

}  // namespace bv
