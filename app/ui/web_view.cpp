/*
 * Holds two browser ports, one driving a QWebEngineView and one that only records, and the
 * replaceable factory that NewWebView asks first. The end of a load reaches the caller through
 * OnLoadFinished, which is looked up at that moment and may therefore be set after construction.
 */
#include "app/ui/web_view.h"

#include <QLabel>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace bv {

namespace {

class TWebEngineWebView final : public TWebView {
 public:
  explicit TWebEngineWebView(QWidget* Parent) : FView(new QWebEngineView(Parent)) {
    FView->setObjectName("EdgeBrowser1");
    // The lambda uses this, but the connection lives as long as the widget, so its handle is kept
    // for the destructor to cut.
    FLoaded = QObject::connect(FView, &QWebEngineView::loadFinished, FView, [this](bool Ok) {
      if (OnLoadFinished) OnLoadFinished(Ok);
    });
  }
  // The widget may outlive the port inside its window.
  ~TWebEngineWebView() override { QObject::disconnect(FLoaded); }
  QWidget* Widget() override { return FView; }
  void Navigate(const std::string& Url) override {
    // In strict mode a malformed address gives an invalid QUrl instead of a corrected one.
    FView->setUrl(QUrl(QString::fromStdString(Url), QUrl::StrictMode));
  }
  void LoadHtml(const std::string& Html, const std::string& BaseUrl) override {
    FView->setHtml(QString::fromUtf8(Html.data(), static_cast<qsizetype>(Html.size())),
                   BaseUrl.empty() ? QUrl() : QUrl(QString::fromStdString(BaseUrl)));
  }
  void RunScript(const std::string& Script) override {
    FView->page()->runJavaScript(
        QString::fromUtf8(Script.data(), static_cast<qsizetype>(Script.size())));
  }

 private:
  QWebEngineView* FView;
  QMetaObject::Connection FLoaded;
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
  // The cast holds because the constructor makes FWidget a QLabel.
  static_cast<QLabel*>(FWidget)->setText(QString::fromStdString(Url));
}

void TRecordingWebView::LoadHtml(const std::string& Html, const std::string& /*BaseUrl*/) {
  FPages.push_back(Html);
}

void SetWebViewFactory(TWebViewFactory Factory) {
  WebViewFactorySlot() = std::move(Factory);
}

std::unique_ptr<TWebView> NewWebView(QWidget* Parent) {
  // An empty factory counts as none, so SetWebViewFactory({}) brings the web engine back.
  if (WebViewFactorySlot()) return WebViewFactorySlot()(Parent);
  return NewWebEngineView(Parent);
}

}  // namespace bv
