#pragma once
// A note's attachment ("Attachment"): a PDF shown by the PDF viewer with a tool bar of its file,
// navigation and zoom commands; any other kind of file is named as not viewable. Its position is
// kept under "PDFViewer".

#include <QDialog>
#include <cstdint>
#include <vector>

class QBuffer;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPdfSearchModel;
class QPdfView;
class QToolBar;

namespace bv {

class TDataModule1;

inline constexpr const char* NotViewableText =
    "This attachment is not a PDF file, so it cannot be shown here.";

class TFormPDFViewer : public QDialog {
  Q_OBJECT
 public:
  TFormPDFViewer(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormPDFViewer() override;
  // Loads the bytes; a PDF that cannot be read raises (for the application's handler).
  void LoadAttachment(const std::vector<uint8_t>& Bytes);
  bool Viewable() const { return FViewable; }
  int PageCount() const;
  QPdfView* Viewer() const { return FView; }
  // Finds the text: the first match from the current page on is shown; again finds the next.
  void Find(const QString& Text);
  QLineEdit* FindBox() const { return FFind; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void Jump(int Page);
  void Print();
  TDataModule1& FModule;
  QPdfDocument* FDocument;
  QPdfView* FView;
  QLabel* FNotViewable;
  QToolBar* FTools;
  QLineEdit* FFind;
  QPdfSearchModel* FSearch;
  int FMatch = -1;
  bool FJumpToMatch = false;
  QBuffer* FBuffer = nullptr;
  QByteArray* FBytes = nullptr;
  bool FViewable = false;
};

}  // namespace bv
