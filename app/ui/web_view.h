#pragma once
// The embedded browser of the windows (the Map tab, the mapping windows' map): a small port over
// QWebEngineView, so that tests put a recording fake in its place.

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
  // A page of our own (UTF-8), its relative addresses read against BaseUrl ("": none).
  virtual void LoadHtml(const std::string& Html, const std::string& BaseUrl) = 0;
  // Runs a script (UTF-8) in the page on view; scripts sent before the page has loaded may be
  // lost, so callers wait for OnLoadFinished.
  virtual void RunScript(const std::string& Script) = 0;
  // Each page's end of loading: true when it loaded.
  std::function<void(bool Ok)> OnLoadFinished;
};

// QWebEngineView behind the port.
std::unique_ptr<TWebView> NewWebEngineView(QWidget* Parent);

// Remembers every address, page and script it is sent and shows the last address as text;
// a page ends loading when the test says so.
class TRecordingWebView final : public TWebView {
 public:
  explicit TRecordingWebView(QWidget* Parent = nullptr);
  QWidget* Widget() override { return FWidget; }
  void Navigate(const std::string& Url) override;
  void LoadHtml(const std::string& Html, const std::string& BaseUrl) override;
  void RunScript(const std::string& Script) override { FScripts.push_back(Script); }
  const std::vector<std::string>& Addresses() const { return FAddresses; }
  const std::vector<std::string>& Pages() const { return FPages; }
  const std::vector<std::string>& Scripts() const { return FScripts; }
  void FinishLoading(bool Ok) {
    if (OnLoadFinished) OnLoadFinished(Ok);
  }

 private:
  QWidget* FWidget;
  std::vector<std::string> FAddresses;
  std::vector<std::string> FPages;
  std::vector<std::string> FScripts;
};

// Which view new windows get: the web engine's unless a test sets another.
using TWebViewFactory = std::function<std::unique_ptr<TWebView>(QWidget* Parent)>;
void SetWebViewFactory(TWebViewFactory Factory);
std::unique_ptr<TWebView> NewWebView(QWidget* Parent);

}  // namespace bv
