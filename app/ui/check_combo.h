#pragma once
// A combo box whose drop-down is a check list: the user ticks several choices and the text is
// the comma-separated list of the ticked ones in the order they were ticked, optionally quoted
// for an SQL "in (...)" list. The report-choice dialogs choose routes, services, statuses and
// event types with it. The list stays below 256 characters; choices must not hold commas.

#include <QColor>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/prompt_service.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QToolButton;

namespace bv {

enum TCHBQuoteStyle : uint8_t { qsNone, qsSingle, qsDouble };

class TCheckedComboBox : public QFrame {
  Q_OBJECT

 public:
  explicit TCheckedComboBox(QWidget* Parent = nullptr);
  ~TCheckedComboBox() override;

  // Where the "not enough space" message goes; a message box when none is given.
  void SetPrompt(TPromptService* Prompt) { FPrompt = Prompt; }

  const QStringList& Items() const { return FItems; }
  // Empties the ticks and the text and refills the check list.
  void SetItems(const QStringList& Items);
  QString CapSelectAll() const { return FCapSelAll; }
  void SetCapSelectAll(const QString& Value);
  QString CapDeSelectAll() const { return FCapDeselAll; }
  void SetCapDeSelectAll(const QString& Value);
  QColor NotFocusColor() const { return FNotFocusColor; }
  void SetNotFocusColor(const QColor& Value);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TCHBQuoteStyle QuoteStyle() const { return FQuoteStyle; }
  void SetQuoteStyle(TCHBQuoteStyle Value) { FQuoteStyle = Value; }
  int Columns() const { return FColumns; }
  void SetColumns(int Value);
  int DropDownLines() const { return FDropDownLines; }
  // 6 to 10; other values are ignored.
  void SetDropDownLines(int Value);
  QString EmptyValue() const { return FEmptyValue; }
  void SetEmptyValue(const QString& Value);
  bool SortDisplay() const { return FSortDisplay; }
  void SetSortDisplay(bool Value);
  QString Version() const { return FVersion; }
  void SetVersion(const QString&) {}

  void SetOnChange(std::function<void()> Value) { FOnChange = std::move(Value); }
  void SetOnCloseUp(std::function<void()> Value) { FOnCloseUp = std::move(Value); }
  void SetOnEnter(std::function<void()> Value) { FOnEnter = std::move(Value); }
  void SetOnExit(std::function<void()> Value) { FOnExit = std::move(Value); }

  // The ticks in ticking order, quoted as QuoteStyle asks (quotes inside a choice doubled);
  // empty when nothing is ticked.
  QString GetText() const;
  // The text the box shows.
  QString DisplayText() const;
  int CheckedCount() const { return GetCheckedCount(); }
  int GetCheckedCount() const;
  bool IsChecked(int Index) const;
  // False past the last item.
  bool GetChecked(int Index) const;
  void SetChecked(int Index, bool Checked);
  // What a click on an item's check box in the drop-down does.
  void ClickCheck(int Index);
  void SetCheckedAll();
  void SetUnCheckedAll();
  void Clear();

  // The drop button's click.
  void DropDown();
  QWidget* DropDownWindow() const;
  QListWidget* CheckList() const { return FListBox; }

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  class TDropDownWindow;

  // The list text rules; false when the text was refused or not found.
  bool AddToList(const QString& Text);
  bool RemoveFromList(const QString& Text);
  void ItemChanged(QListWidgetItem* Item);
  void SetItemCheck(int Index, bool Checked);
  void RefreshText();
  void Change();
  void AdjustLayout();
  void CloseUp();
  void SetEditColor(const QColor& Color);
  TPromptService& Prompt();

  QLineEdit* FEdit;
  QToolButton* FButton;
  std::unique_ptr<TDropDownWindow> FDropDown;
  QListWidget* FListBox;
  QMenu* FMenu;
  std::unique_ptr<TPromptService> FOwnPrompt;
  TPromptService* FPrompt = nullptr;

  QStringList FItems;
  QString FStrResult;
  int FCheckedCount = 0;
  TCHBQuoteStyle FQuoteStyle = qsNone;
  int FDropDownLines = 6;
  int FColumns = 0;
  bool FSortDisplay = false;
  QString FEmptyValue;
  QColor FNotFocusColor = Qt::white;
  bool FSorted = false;
  QString FCapSelAll;
  QString FCapDeselAll;
  QString FVersion = "1.7";
  bool FSettingChecks = false;
  // The click on the drop button that closed the drop-down must not open it again.
  bool FClosedByButton = false;
  std::function<void()> FOnChange, FOnCloseUp, FOnEnter, FOnExit;
};

}  // namespace bv
