#pragma once
// A local HTTP server standing in for an outside web service (geocoding, route optimisation):
// it listens on 127.0.0.1 at a free port, records every request (method, target, headers, body)
// and answers each with the reply its test gives: a recorded result, a refusal, an error status,
// or none at all (the connection is accepted and never answered). It runs on the test's own
// thread, so it answers while the code under test waits in its event loop.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace bv::testing {

struct TFakeRequest {
  std::string Method;
  std::string Target;                                        // path and query, as sent (encoded)
  std::string Path;                                          // the target up to "?"
  std::string Query;                                         // after "?" ("" when none)
  std::vector<std::pair<std::string, std::string>> Headers;  // as sent, in order
  std::string Body;
  bool HasBody = false;  // a body or a Content-Length was sent
  // The first header of that name, found without regard to case.
  std::optional<std::string> Header(std::string_view Name) const;
};

struct TFakeResponse {
  int Status = 200;
  std::string Body;
  std::string ContentType = "application/json";
  std::vector<std::pair<std::string, std::string>> Headers;
  bool NoReply = false;  // keep the connection open and say nothing
  int DelayMs = 0;       // answer only after this long (the caller's wait shows meanwhile)
};

class TFakeHttpServer {
 public:
  TFakeHttpServer();
  ~TFakeHttpServer();
  TFakeHttpServer(const TFakeHttpServer&) = delete;
  TFakeHttpServer& operator=(const TFakeHttpServer&) = delete;

  uint16_t Port() const { return FPort; }
  // "http://127.0.0.1:<port>", no slash after it.
  std::string BaseURL() const;

  // Every request gets this reply (the default: status 200 with "{}").
  void Reply(TFakeResponse Response);
  // Each request gets what the handler answers.
  void SetHandler(std::function<TFakeResponse(const TFakeRequest&)> Handler);
  const std::vector<TFakeRequest>& Requests() const { return FRequests; }
  void ClearRequests() { FRequests.clear(); }
  // Stops listening and drops every connection: later connections to the port are refused.
  void Close();

  // Replies.
  static TFakeResponse Json(std::string Body, int Status = 200);
  static TFakeResponse Status(int Status, std::string Body = {});
  static TFakeResponse NoReply();
  static TFakeResponse Redirect(const std::string& Location);

 private:
  void Accept();
  void Serve(QTcpSocket* Socket);

  std::unique_ptr<QObject> FContext;  // owns the listener and the connections
  QTcpServer* FServer = nullptr;
  uint16_t FPort = 0;
  std::function<TFakeResponse(const TFakeRequest&)> FHandler;
  std::vector<TFakeRequest> FRequests;
};

// The geocoding services' replies, as Google's and Nominatim's services send them.
std::string GoogleGeocodeResult(double Latitude, double Longitude,
                                std::string_view FormattedAddress);
std::string GoogleGeocodeStatus(std::string_view Status, std::string_view ErrorMessage = {});
std::string NominatimResult(double Latitude, double Longitude, std::string_view DisplayName);

}  // namespace bv::testing
