/*
 * Runs single HTTP exchanges over Qt Network, either waited for or answered through a callback.
 * Both ways build a TQtHttpCall and call its Start, which checks the address, sends the request
 * and arms one timer. However a started exchange ends, Finish turns it into one THttpOutcome and
 * calls Done. StartHttp lets the call own itself until then; ExecuteHttp runs a local event loop
 * and turns the outcome into a return value or an exception.
 */
#include "routing/http_exchange.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "app/diagnostic_log.h"
#include "app/map_address.h"

namespace bv {

namespace {

constexpr int BusyTickMs = 100;

// Scheme, host, port and path: what the log may hold of an address.
std::string LogAddress(const QUrl& Url, const std::vector<std::string>& Secrets) {
  return WithholdSecrets(
      Url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
          .toString(QUrl::FullyEncoded)
          .toStdString(),
      Secrets);
}

bool IsLoopbackHost(const QString& Host) {
  if (Host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  const QHostAddress Address(Host);
  return !Address.isNull() && Address.isLoopback();
}

// Empty when the address may be used, else why not.
std::string CheckAddress(const QUrl& Url, const std::string& Shown) {
  if (!Url.isValid() || Url.host().isEmpty())
    return "\"" + Shown + "\" is not a valid web service address.";
  const QString Scheme = Url.scheme().toLower();
  if (Scheme == "https" || (Scheme == "http" && IsLoopbackHost(Url.host()))) return {};
  return "The web service address \"" + Shown + "\" must begin with https://.";
}

// The secrets as they may appear: as given and percent-encoded.
std::vector<std::string> SecretForms(const std::vector<std::string>& Secrets) {
  std::vector<std::string> Forms;
  for (const std::string& S : Secrets) {
    if (S.empty()) continue;
    Forms.push_back(S);
    // The key "a b" is listed as "a b" and as "a%20b", since an address or an error text may hold
    // either form.
    const std::string Encoded = PercentEncode(S);
    if (Encoded != S) Forms.push_back(Encoded);
  }
  return Forms;
}

// Set up in two steps: Start uses weak_from_this, which works only once a shared_ptr owns the
// object, so its work cannot move into the constructor. The timer and the reply belong to FManager
// and go with it at the latest.
class TQtHttpCall : public THttpCall, public std::enable_shared_from_this<TQtHttpCall> {
 public:
  TQtHttpCall(const THttpRequest& Request, std::function<void(const THttpOutcome&)> Done)
      : FMethod(Request.Method),
        FSecrets(SecretForms(Request.Secrets)),
        FTimeoutMs(Request.TimeoutMs),
        FMaxReplyBytes(Request.MaxReplyBytes),
        FDone(std::move(Done)) {}

  ~TQtHttpCall() override {
    if (FManager) FManager->deleteLater();
  }

  // Empty when the exchange started, else why it could not.
  std::string Start(const THttpRequest& Request) {
    const QUrl Url(QString::fromStdString(Request.URL), QUrl::StrictMode);
    // Set before the check, because a refusal's text shows the address too.
    FAddress = LogAddress(Url, FSecrets);
    if (std::string Refused = CheckAddress(Url, FAddress); !Refused.empty()) return Refused;
    FManager = new QNetworkAccessManager;
    QNetworkRequest Net(Url);
    // Same scheme, host and port only: a key never follows a redirect elsewhere.
    Net.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::SameOriginRedirectPolicy);
    for (const THttpHeader& H : Request.Headers)
      Net.setRawHeader(QByteArray::fromStdString(H.Name), QByteArray::fromStdString(H.Value));
    const QByteArray Verb = QByteArray::fromStdString(Request.Method);
    if (Request.Body.empty()) {
      FReply = FManager->sendCustomRequest(Net, Verb);
    } else {
      Net.setRawHeader("Content-Type", QByteArray::fromStdString(Request.ContentType));
      FReply = FManager->sendCustomRequest(Net, Verb, QByteArray::fromStdString(Request.Body));
    }
    LogMessage("HTTP " + FMethod + " " + FAddress);
    std::weak_ptr<TQtHttpCall> Weak = weak_from_this();
    QObject::connect(FReply, &QNetworkReply::downloadProgress, FManager,
                     [this, Weak](qint64 Received, qint64 Total) {
                       if (Weak.expired() || FFinished) return;
                       // Total is -1 while the length is unknown, so the received count is tested
                       // as well. The flag is set before abort(), which makes the reply emit
                       // finished and so leads to Finish, where the flag picks the error text.
                       if (Received > FMaxReplyBytes || Total > FMaxReplyBytes) {
                         FTooLarge = true;
                         FReply->abort();
                       }
                     });
    QObject::connect(FReply, &QNetworkReply::finished, FManager, [this, Weak] {
      // The locked handle keeps the call alive while Finish runs, even if Done drops the others.
      if (auto Self = Weak.lock()) Finish();
    });
    FTimer = new QTimer(FManager);
    FTimer->setSingleShot(true);
    FTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FTimer, &QTimer::timeout, FManager, [this, Weak] {
      if (Weak.expired() || FFinished) return;
      FTimedOut = true;
      FReply->abort();
    });
    // Started once and not restarted by progress: the limit covers the whole exchange, body
    // included.
    FTimer->start(FTimeoutMs);
    return {};
  }

  void Abort() override {
    // Has no effect on an ended call, nor on one whose address was refused, which has no reply.
    if (FFinished || !FReply) return;
    FCancelled = true;
    FReply->abort();
  }

  // Keeps the call alive until it ends, when its caller has let go of it.
  void HoldUntilDone() { FSelf = shared_from_this(); }

 private:
  void Finish() {
    if (FFinished) return;
    FFinished = true;
    FTimer->stop();
    THttpOutcome Outcome;
    const QVariant Status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The reasons for an abort come first, since an aborted reply may already carry a valid
    // status. After them any HTTP status, 404 as well as 200, is an answer and leaves Error empty.
    if (FCancelled) {
      Outcome.Cancelled = true;
      Outcome.Error = "Cancelled";
    } else if (FTimedOut) {
      char Seconds[32];
      // 10000 ms is written as "10" and 2500 ms as "2.5".
      std::snprintf(Seconds, sizeof Seconds, "%g", FTimeoutMs / 1000.0);
      Outcome.Error = "The web service did not answer within " + std::string(Seconds) + " seconds.";
    } else if (FTooLarge) {
      Outcome.Error =
          "The web service's reply is larger than " + std::to_string(FMaxReplyBytes) + " bytes.";
    } else if (Status.isValid()) {
      Outcome.Response.Status = Status.toInt();
      Outcome.Response.Body = FReply->readAll().toStdString();
    } else {
      // Qt's texts name the whole address, query and all: only its loggable part is kept.
      QString Text = FReply->errorString();
      // Qt's text may spell the address readably or fully encoded, so both spellings are replaced.
      Text.replace(FReply->request().url().toString(), QString::fromStdString(FAddress));
      Text.replace(FReply->request().url().toString(QUrl::FullyEncoded),
                   QString::fromStdString(FAddress));
      Outcome.Error = WithholdSecrets(Text.toStdString(), FSecrets);
    }
    LogMessage("HTTP " + FMethod + " " + FAddress + ": " +
               (Outcome.Error.empty() ? std::to_string(Outcome.Response.Status) : Outcome.Error));
    FReply->deleteLater();
    // Done may drop the last handle, which frees this call: nothing of it is used afterwards.
    auto Done = std::move(FDone);
    // Moving FSelf out ends the self-ownership set by HoldUntilDone, which would otherwise keep
    // the call forever; the local holds it until Finish returns.
    auto Self = std::move(FSelf);
    if (Done) Done(Outcome);
  }

  std::string FMethod;
  std::vector<std::string> FSecrets;
  int FTimeoutMs;
  int64_t FMaxReplyBytes;
  std::function<void(const THttpOutcome&)> FDone;
  std::string FAddress;
  QNetworkAccessManager* FManager = nullptr;  // freed later: its reply may still signal
  QNetworkReply* FReply = nullptr;
  QTimer* FTimer = nullptr;
  bool FFinished = false, FCancelled = false, FTimedOut = false, FTooLarge = false;
  std::shared_ptr<TQtHttpCall> FSelf;
};

}  // namespace

std::string WithholdSecrets(std::string Text, const std::vector<std::string>& Secrets) {
  for (const std::string& S : Secrets) {
    if (S.empty()) continue;
    // The search goes on 10 characters later, the length of "(withheld)", so a secret such as
    // "held" is not found again in its own replacement and the loop ends.
    for (size_t At = Text.find(S); At != std::string::npos; At = Text.find(S, At + 10))
      Text.replace(At, S.size(), "(withheld)");
  }
  return Text;
}

std::string PercentEncode(std::string_view Ansi) {
  // The query form with its blanks, the only "+" it leaves, spelled out.
  std::string Out;
  for (const char C : QueryEncode(Ansi)) {
    if (C == '+')
      Out += "%20";
    else
      Out += C;
  }
  return Out;
}

std::shared_ptr<THttpCall> StartHttp(const THttpRequest& Request,
                                     std::function<void(const THttpOutcome& Outcome)> Done) {
  // Done is copied here, not moved, because the refusal below still needs it. A refused call does
  // not reach Finish, so the call's own copy stays unused.
  auto Call = std::make_shared<TQtHttpCall>(Request, Done);
  if (std::string Refused = Call->Start(Request); !Refused.empty()) {
    LogError("HTTP", Refused);
    // Never from inside this call, as for any other outcome.
    QTimer::singleShot(0, [Done = std::move(Done), Refused] {
      THttpOutcome Outcome;
      Outcome.Error = Refused;
      if (Done) Done(Outcome);
    });
    return Call;
  }
  // Done only after a successful Start: a refused call would have no Finish to let go of itself.
  Call->HoldUntilDone();
  return Call;
}

THttpResponse ExecuteHttp(const THttpRequest& Request) {
  THttpOutcome Result;
  bool Over = false;
  QEventLoop Loop;
  QElapsedTimer Clock;
  Clock.start();
  const auto Busy = [&](THttpBusyState State) {
    if (!Request.OnBusy) return true;
    return Request.OnBusy({State, Request.Step, Clock.elapsed(), Request.TimeoutMs});
  };
  // Told of its end in every case, also when the exchange never started.
  struct TFinished {
    const decltype(Busy)& Tell;
    ~TFinished() { Tell(hbFinished); }
  };
  if (!Busy(hbStarted)) throw cairn::EAbort();
  const TFinished Finished{Busy};
  auto Call = std::make_shared<TQtHttpCall>(Request, [&](const THttpOutcome& Outcome) {
    Result = Outcome;
    Over = true;
    Loop.quit();
  });
  if (std::string Refused = Call->Start(Request); !Refused.empty()) {
    LogError("HTTP", Refused);
    throw EHttpError(Refused);
  }
  QTimer Tick;
  if (Request.OnBusy) {
    QObject::connect(&Tick, &QTimer::timeout, [&] {
      // A false answer aborts the call, and its Finish then ends the loop with a cancelled
      // outcome.
      if (!Over && !Busy(hbWaiting)) Call->Abort();
    });
    Tick.start(BusyTickMs);
  }
  // quit() has no effect on a loop that is not yet running, so an exchange already over must not
  // enter it.
  if (!Over) Loop.exec(Request.OnBusy ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  Tick.stop();
  // Tested before Error, because a cancelled outcome also carries the text "Cancelled" and would
  // otherwise raise EHttpError.
  if (Result.Cancelled) throw cairn::EAbort();
  if (!Result.Error.empty()) throw EHttpError(Result.Error);
  return Result.Response;
}

}  // namespace bv
