#include "app/ui/web_view.h"

#include <QLabel>
#include <QUrl>
#include <QWebEngineView>

namespace bv {

namespace {

class TWebEngineWebView final : public TWebView {
 public:
  explicit TWebEngineWebView(QWidget* Parent) : FView(new QWebEngineView(Parent)) {
    FView->setObjectName("EdgeBrowser1");
  }
  QWidget* Widget() override { return FView; }
  void Navigate(const std::string& Url) override {
    FView->setUrl(QUrl(QString::fromStdString(Url), QUrl::StrictMode));
  }

 private:
  QWebEngineView* FView;
};

TWebViewFactory& WebViewFactorySlot() {
  static TWebViewFactory Factory;
  return Factory;
}

}  // namespace

std::unique_ptr<TWebView> NewWebEngineView(QWidget* Parent) {
  return std::make_unique<TWebEngineWebView>(Parent);
}

TRecordingWebView::TRecordingWebView(QWidget* Parent) : FWidget(new QLabel(Parent)) {
  FWidget->setObjectName("EdgeBrowser1");
}

void TRecordingWebView::Navigate(const std::string& Url) {
  FAddresses.push_back(Url);
  static_cast<QLabel*>(FWidget)->setText(QString::fromStdString(Url));
}

void SetWebViewFactory(TWebViewFactory Factory) { WebViewFactorySlot() = std::move(Factory); }

std::unique_ptr<TWebView> NewWebView(QWidget* Parent) {
  if (WebViewFactorySlot()) return WebViewFactorySlot()(Parent);
  return NewWebEngineView(Parent);
}

}  // namespace bv
