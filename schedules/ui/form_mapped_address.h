#pragma once
// An alternate address on the map: the agency's map template filled with the address shown in
// the dialog that opened it, when the mapping choice is "Q"; blank with any other choice.

#include <QDialog>
#include <memory>
#include <string>

namespace bv {

class TDataModule1;
class TWebView;

struct TMapAddress {
  std::string Address1, City, State, PostalCode;
};

class TFormMappedAddress : public QDialog {
 public:
  TFormMappedAddress(TDataModule1& Module, TMapAddress Address, QWidget* Parent = nullptr);
  ~TFormMappedAddress() override;
  TWebView& WebView() const { return *FView; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FModule;
  TMapAddress FAddress;
  std::unique_ptr<TWebView> FView;
};

}  // namespace bv
