#pragma once
// The embedded browser of the windows (the Map tab): a small port over QWebEngineView, so that
// tests put a recording fake in its place.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bv {

class TWebView {
 public:
  virtual ~TWebView() = default;
  // The widget to lay out; owned by the view until a layout takes it.
  virtual QWidget* Widget() = 0;
  virtual void Navigate(const std::string& Url) = 0;
};

// QWebEngineView behind the port.
std::unique_ptr<TWebView> NewWebEngineView(QWidget* Parent);

// Remembers every address it is sent to and shows the last one as text.
class TRecordingWebView final : public TWebView {
 public:
  explicit TRecordingWebView(QWidget* Parent = nullptr);
  QWidget* Widget() override { return FWidget; }
  void Navigate(const std::string& Url) override;
  const std::vector<std::string>& Addresses() const { return FAddresses; }

 private:
  QWidget* FWidget;
  std::vector<std::string> FAddresses;
};

// Which view new windows get: the web engine's unless a test sets another.
using TWebViewFactory = std::function<std::unique_ptr<TWebView>(QWidget* Parent)>;
void SetWebViewFactory(TWebViewFactory Factory);
std::unique_ptr<TWebView> NewWebView(QWidget* Parent);

}  // namespace bv
