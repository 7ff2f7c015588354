#pragma once
// "Directions Cleaner": the current client's directions shown twice, as rich text and as stored,
// with Prior and Next over the client cursor; "Clean" stores them as plain lines.

#include <QDialog>
#include <memory>
#include <string>
#include <string_view>

class QPlainTextEdit;
class QPushButton;

namespace cairn {
class TDataSource;
class TFieldDataLink;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBRichEdit;

// The plain lines of a stored text: rich text read as such, plain text as it stands.
std::string PlainDirectionsLines(std::string_view Stored);

class TFormDirectionsCleaner2 : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDirectionsCleaner2(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormDirectionsCleaner2() override;

  TDBRichEdit* DBRichEdit1() const { return FRich; }
  QPlainTextEdit* DBMemo1() const { return FStored; }

 private:
  void ButtonConvertClick();
  void ShowStored();

  TDataModule1& FModule;
  std::unique_ptr<cairn::TDataSource> FSource;
  std::unique_ptr<cairn::TFieldDataLink> FStoredLink;
  TDBRichEdit* FRich;
  QPlainTextEdit* FStored;
};

}  // namespace bv
