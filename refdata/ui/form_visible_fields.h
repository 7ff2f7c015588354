#pragma once
// The visible-fields dialogs: TVisibleFieldsDlg ("Visible Fields Selection") shows an
// evaluation dataset's fields in an "Available Fields" and a "Visible Fields" list, lets the
// user move (buttons, double clicks, drag and drop), order and relabel them, and on OK stores the
// visible list in the configuration row's text field and applies it to the dataset and the main
// window. TFormNAPISVisibleFieldsDlg and TFormNutrVisibleFields are the two the configuration
// form opens; TFormEditFieldLabel ("Edit Field Metadata") edits one field's label and page.

#include <QDialog>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace cairn {
class TDataSet;
}

namespace bv {

class TDataModule1;

class TFormEditFieldLabel : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditFieldLabel(QWidget* Parent = nullptr);
  void Setup(const QString& Label, const QString& FieldName, const QStringList& Tags, int Tag,
             const QString& ControlType);
  QLineEdit* EditFieldLabel() const { return FLabel; }
  QComboBox* ComboBoxTag() const { return FTag; }
  QString FieldNameShown() const;
  QString ControlTypeShown() const;

 private:
  QLineEdit* FLabel;
  QComboBox* FTag;
  QLabel* FFieldName;
  QLabel* FControlType;
};

// A list box that shows a line's tab-separated parts as columns and takes drops from another
// such list (or itself).
class TFieldListBox : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TFieldListBox(QWidget* Parent = nullptr);
  QStringList Lines() const;
  void SetLines(const QStringList& Lines);
  void InsertLine(int Index, const QString& Line);
  QString Line(int Index) const;
  void SetLine(int Index, const QString& Line);
  int Count() const { return topLevelItemCount(); }
  // The selected rows in list order.
  std::vector<int> SelectedRows() const;

 signals:
  // Items of Source dropped at Index (-1: after the last).
  void Dropped(TFieldListBox* Source, int Index);

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
};

class TVisibleFieldsDlg : public QDialog {
  Q_OBJECT
 public:
  TVisibleFieldsDlg(TDataModule1& Module, QWidget* Parent = nullptr,
                    const QString& Caption = "Visible Fields Selection");

  // Set before showing: the dataset whose fields are configured, and the configuration row's
  // text field that keeps its setting ("ADL_VISIBLE_FIELDS", "ASSESSMENT_VISIBLE_FIELDS").
  cairn::TDataSet* CurDataSet = nullptr;
  std::string CurMemoField;
  // Runs the metadata dialog; modal unless replaced.
  std::function<int(QDialog&)> RunDialog;

  TFieldListBox* AvailableListBox() const { return FAvailable; }
  TFieldListBox* VisibleListBox() const { return FVisible; }

  void IncludeBtnClick();
  void ExcludeBtnClick();
  void IncAllBtnClick();
  void ExcAllBtnClick();
  void ButtonUpClick();
  void ButtonDownClick();
  // Moves the list's selected items, in order, into Target at Index (-1: to its end).
  void MoveSelected(TFieldListBox& List, TFieldListBox& Target, int Index);
  static int GetFirstSelection(const TFieldListBox& List);
  void SetItem(TFieldListBox& List, int Index);
  void EnableButtons();
  void ModifyFieldMetadata(TFieldListBox& List);
  // The invoking control's name tells the list: one holding "AVAIL" the available list.
  void ShowFieldInformation(const QObject& Sender);
  void RestoreAvailableSettings();
  void RestoreDefaultVisibleSettings();

  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FormShow();
  void FormCloseQuery();
  void Restore(TFieldListBox& Fill, TFieldListBox& Empty);
  bool NapisDataSet() const;
  TFieldListBox* NewList(const char* Name);

  TDataModule1& FModule;
  TFieldListBox* FAvailable;
  TFieldListBox* FVisible;
  QPushButton* FInclude;
  QPushButton* FIncludeAll;
  QPushButton* FExclude;
  QPushButton* FExcludeAll;
  QPushButton* FEditAvailable;
  QPushButton* FEditVisible;
  QAction* FModifyAvailable;
  QAction* FModifyVisible;
};

class TFormNAPISVisibleFieldsDlg : public TVisibleFieldsDlg {
  Q_OBJECT
 public:
  explicit TFormNAPISVisibleFieldsDlg(TDataModule1& Module, QWidget* Parent = nullptr)
      : TVisibleFieldsDlg(Module, Parent, "NAPIS/ADL/IADL Visible Fields") {}
};

class TFormNutrVisibleFields : public TVisibleFieldsDlg {
  Q_OBJECT
 public:
  explicit TFormNutrVisibleFields(TDataModule1& Module, QWidget* Parent = nullptr)
      : TVisibleFieldsDlg(Module, Parent, "Set Assessment Visible Fields") {}
};

}  // namespace bv
