#pragma once
// The search dialog of the lookups (ZIPs, documents, conditions): the list's rows in a grid with
// the columns asked for, a search-by choice and a search text that moves to the first row
// starting with it, OK and Cancel. OK leaves the list on the row chosen.

#include <QDialog>
#include <memory>

#include "clients/lookup_request.h"

class QComboBox;
class QLineEdit;
class QTableView;

namespace bv {

class TDataSetGridModel;

class TFormLookupDialog : public QDialog {
  Q_OBJECT
 public:
  TFormLookupDialog(cairn::TDataSet& List, const TLookupRequest& Request,
                    QWidget* Parent = nullptr);
  ~TFormLookupDialog() override;
  QTableView* Grid() const { return FGrid; }
  QLineEdit* SearchText() const { return FSearch; }
  // Moves to the first row whose search column starts with Text (case ignored).
  void Search(const QString& Text);
  void accept() override;

  // The lookup port the rules take: the dialog run modally, or handed to Shown (tests) which
  // answers it before it returns.
  static TLookupPort Port(QWidget* Parent, std::function<void(TFormLookupDialog&)> Shown = {});

 private:
  int ColumnOf(const std::string& Field) const;
  cairn::TDataSet& FList;
  TLookupRequest FRequest;
  std::unique_ptr<TDataSetGridModel> FModel;
  QTableView* FGrid;
  QComboBox* FSearchBy;
  QLineEdit* FSearch;
};

}  // namespace bv
