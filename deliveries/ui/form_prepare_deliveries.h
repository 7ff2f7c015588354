#pragma once
// The daily preparation window's frame, which the crediting window derives from: the date at
// the top, the working-list grid, the record navigator and Close at the bottom, the status bar
// (transaction, user, client count) and the menus. The descendant fills the grid and gives
// the preparation and the save; the base gives the diet-code conversion and the query-text
// substitution they use.

#include <QDialog>
#include <cstdint>
#include <string>
#include <string_view>

class QDateEdit;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QTableWidget;
class QHBoxLayout;

namespace bv {

class TDataModule1;

class TFormPrepareDeliveries : public QDialog {
  Q_OBJECT
 public:
  explicit TFormPrepareDeliveries(TDataModule1& Module, QWidget* Parent = nullptr);

  // The diet codes of the set bits of the mask joined by " / "; "" for 0 or less.
  std::string ConvertDietCode(int32_t Mask);
  // Replaces every occurrence of the token in the statement's text.
  static void UpdateQueryText(std::string& SQL, std::string_view Token,
                              std::string_view Replacement);

 protected:
  // The navigator's moves and the count pane follow the grid.
  void SetClientCount(int Count);
  void SetTransactionPane(const QString& Text);

  TDataModule1& FModule;
  QHBoxLayout* FTopPanel;
  QDateEdit* DateTimePicker1;
  QTableWidget* wwDBGridDeliveries;
  QPushButton* ButtonClose;
  QMenuBar* MainMenu;
  QMenu* MenuActions;
  QMenu* PopupMenu;
  QLabel* RzStatusPaneTransaction;
  QLabel* RzStatusPanelUserName;
  QLabel* RzStatusPaneClientCount;
};

}  // namespace bv
