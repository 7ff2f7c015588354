#pragma once
// One HTTP exchange with an outside web service, over Qt Network: a request, then its status and
// body. Each exchange has its own network manager and its own time-out, and nothing is pooled or
// retried. The rules every service shares are kept here once:
//  - the address is https, or plain http to this machine's loopback (the tests' fake services);
//  - a redirect is followed only within the same scheme, host and port, so the key a request
//    carries in a header or its query never reaches another host;
//  - the log gets the method, the host and the path; never the query (it holds the key and the
//    address looked up), a header or a body, and every secret named is withheld from it;
//  - a reply larger than the request allows is cut off as a failure.
// All of it runs on the calling thread, which must have a Qt event loop (a QCoreApplication).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace bv {

// A failure below the service's own answer: no connection, a refused or unsafe address, a name
// that does not resolve, TLS, the time-out, an oversized reply.
class EHttpError : public cairn::Exception {
 public:
  using Exception::Exception;
};

enum THttpBusyState : uint8_t { hbStarted, hbWaiting, hbFinished };

// What a waiting exchange tells its caller: once when it starts, every tenth of a second while it
// waits, once when it is over (in every case).
struct THttpBusy {
  THttpBusyState State = hbStarted;
  std::string_view Step;  // what is being done, for a progress window
  int64_t ElapsedMs = 0;
  int TimeoutMs = 0;
};
// False cancels the exchange (the wait then ends with cairn::EAbort); the answer on hbFinished
// is ignored. A caller that shows a modal progress window with Cancel answers from it.
using THttpBusyCallback = std::function<bool(const THttpBusy& Busy)>;

struct THttpHeader {
  std::string Name;
  std::string Value;
};

struct THttpRequest {
  std::string Method = "GET";  // sent as given: GET may carry a body too
  std::string URL;             // UTF-8, its parts already percent-encoded
  std::vector<THttpHeader> Headers;
  std::string Body;         // sent only when not empty, with ContentType
  std::string ContentType;  // the body's type; no Content-Type header without a body
  // Values that must never reach the log (keys), also where a reply echoes them.
  std::vector<std::string> Secrets;
  int TimeoutMs = 30000;
  int64_t MaxReplyBytes = int64_t(64) << 20;
  std::string Step;
  THttpBusyCallback OnBusy;
};

struct THttpResponse {
  int Status = 0;
  std::string Body;
};

// Runs the exchange and waits for it in a local event loop: the reply, the time-out or a cancel.
// Without a busy callback the wait handles no user input, so no other window acts meanwhile;
// with one, the caller's modal progress window takes the input. Raises EHttpError, or
// cairn::EAbort when the callback cancelled.
THttpResponse ExecuteHttp(const THttpRequest& Request);

// The same exchange without waiting. Done runs later on this thread, exactly once, never from
// inside StartHttp: with the response, or with the failure's text in Error. Abort() ends it
// early (Done then gets the error "Cancelled"); dropping the handle lets it run to its end.
struct THttpOutcome {
  THttpResponse Response;
  std::string Error;  // empty: the service answered (with any status)
  bool Cancelled = false;
};
class THttpCall {
 public:
  virtual ~THttpCall() = default;
  virtual void Abort() = 0;
};
std::shared_ptr<THttpCall> StartHttp(const THttpRequest& Request,
                                     std::function<void(const THttpOutcome& Outcome)> Done);

// The text with every secret replaced by "(withheld)", for a log line or a message.
std::string WithholdSecrets(std::string Text, const std::vector<std::string>& Secrets);

// Percent-encodes a Windows-1252 text as UTF-8, keeping only the unreserved characters
// (letters, digits, "-", ".", "_", "~"): fit for one path segment or one query value.
std::string PercentEncode(std::string_view Ansi);

}  // namespace bv
