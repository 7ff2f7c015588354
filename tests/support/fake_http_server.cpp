/*
 * Answers HTTP requests on the loopback address from Qt signals, so nothing is received or sent
 * unless the thread's event loop runs. A new connection passes through Accept to Serve, which
 * gathers bytes until TakeRequest finds a whole request, records it, asks FHandler for a response
 * and writes that at once or after a delay. Reply and SetHandler both replace FHandler, so the
 * later call decides. The listener and its sockets belong to FContext, and replacing that object
 * ends them all.
 */
#include "tests/support/fake_http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace bv::testing {

namespace {

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(A[I])) !=
        std::tolower(static_cast<unsigned char>(B[I])))
      return false;
  return true;
}

std::string Trimmed(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r'))
    Text.remove_suffix(1);
  return std::string(Text);
}

const char* ReasonOf(int Status) {
  switch (Status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// A request complete in Buffer: parsed into Request and its bytes removed; false while more
// must come.
bool TakeRequest(std::string& Buffer, TFakeRequest& Request) {
  // Nothing is taken from Buffer until head and body are both complete, so a request arriving in
  // pieces is parsed again from its start on each call, and Request stays untouched until then.
  const size_t HeadEnd = Buffer.find("\r\n\r\n");
  if (HeadEnd == std::string::npos) return false;
  const std::string Head = Buffer.substr(0, HeadEnd);
  TFakeRequest Parsed;
  size_t LineEnd = Head.find("\r\n");
  const std::string RequestLine = Head.substr(0, LineEnd);
  const size_t Space1 = RequestLine.find(' ');
  const size_t Space2 = RequestLine.find(' ', Space1 + 1);
  Parsed.Method = RequestLine.substr(0, Space1);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so Target is the 6 characters from 4,
  // "/a?b=1", which then splits into Path "/a" and Query "b=1".
  Parsed.Target = RequestLine.substr(Space1 + 1, Space2 - Space1 - 1);
  const size_t Question = Parsed.Target.find('?');
  Parsed.Path = Parsed.Target.substr(0, Question);
  if (Question != std::string::npos) Parsed.Query = Parsed.Target.substr(Question + 1);
  size_t Length = 0;
  // LineEnd is the CRLF before the next header line, so each round starts 2 past it; a request
  // without headers never enters the loop. Lines without a colon are skipped.
  while (LineEnd != std::string::npos && LineEnd < Head.size()) {
    const size_t Start = LineEnd + 2;
    LineEnd = Head.find("\r\n", Start);
    const std::string Line =
        Head.substr(Start, LineEnd == std::string::npos ? std::string::npos : LineEnd - Start);
    const size_t Colon = Line.find(':');
    if (Colon == std::string::npos) continue;
    Parsed.Headers.emplace_back(Line.substr(0, Colon), Trimmed(Line.substr(Colon + 1)));
    if (SameText(Parsed.Headers.back().first, "Content-Length")) {
      const std::string& Value = Parsed.Headers.back().second;
      std::from_chars(Value.data(), Value.data() + Value.size(), Length);
      Parsed.HasBody = true;
    }
  }
  // The 4 is the two CRLFs that end the head. With the head ending at 100 and a Content-Length of
  // 20, 124 bytes must be there; without that header Length is 0 and the head alone is enough.
  if (Buffer.size() < HeadEnd + 4 + Length) return false;
  Parsed.Body = Buffer.substr(HeadEnd + 4, Length);
  // A Content-Length of 0 leaves HasBody false.
  Parsed.HasBody = Parsed.HasBody && Length > 0;
  Buffer.erase(0, HeadEnd + 4 + Length);
  Request = std::move(Parsed);
  return true;
}

std::string Number(double Value) {
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.9f", Value);
  return Text;
}

}  // namespace

std::optional<std::string> TFakeRequest::Header(std::string_view Name) const {
  for (const auto& [N, V] : Headers)
    if (SameText(N, Name)) return V;
  return std::nullopt;
}

TFakeHttpServer::TFakeHttpServer() : FContext(std::make_unique<QObject>()) {
  FServer = new QTcpServer(FContext.get());
  // Port 0 lets the system pick a free port, which is read back once listening has begun. The
  // default reply is set here so that FHandler is callable before a test gives its own.
  if (!FServer->listen(QHostAddress::LocalHost, 0))
    throw std::runtime_error("The fake HTTP server cannot listen on 127.0.0.1");
  FPort = FServer->serverPort();
  QObject::connect(FServer, &QTcpServer::newConnection, FContext.get(), [this] { Accept(); });
  Reply(Json("{}"));
}

TFakeHttpServer::~TFakeHttpServer() = default;

std::string TFakeHttpServer::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(FPort);
}

void TFakeHttpServer::Reply(TFakeResponse Response) {
  FHandler = [Response = std::move(Response)](const TFakeRequest&) { return Response; };
}

void TFakeHttpServer::SetHandler(std::function<TFakeResponse(const TFakeRequest&)> Handler) {
  FHandler = std::move(Handler);
}

// Deleting the old context deletes the sockets too, and with them the replies still waiting on a
// timer. FServer must become null because it pointed into that context; a second call then finds
// no listener to close. FPort is kept, so BaseURL still names the closed port.
void TFakeHttpServer::Close() {
  if (FServer) FServer->close();
  // The listener and every connection end with their owner.
  FContext = std::make_unique<QObject>();
  FServer = nullptr;
}

void TFakeHttpServer::Accept() {
  // One newConnection signal may stand for several waiting connections, hence the loop. Each
  // socket moves from the listener to FContext, its new owner.
  while (FServer && FServer->hasPendingConnections()) {
    QTcpSocket* Socket = FServer->nextPendingConnection();
    Socket->setParent(FContext.get());
    Serve(Socket);
  }
}

void TFakeHttpServer::Serve(QTcpSocket* Socket) {
  auto Buffer = std::make_shared<std::string>();
  QObject::connect(Socket, &QTcpSocket::readyRead, Socket, [this, Socket, Buffer] {
    const QByteArray Data = Socket->readAll();
    Buffer->append(Data.constData(), size_t(Data.size()));
    TFakeRequest Request;
    while (TakeRequest(*Buffer, Request)) {
      FRequests.push_back(Request);
      const TFakeResponse Response = FHandler(Request);
      if (Response.NoReply) return;
      std::string Text =
          "HTTP/1.1 " + std::to_string(Response.Status) + " " + ReasonOf(Response.Status) + "\r\n";
      if (!Response.ContentType.empty()) Text += "Content-Type: " + Response.ContentType + "\r\n";
      for (const auto& [Name, Value] : Response.Headers) Text += Name + ": " + Value + "\r\n";
      Text += "Content-Length: " + std::to_string(Response.Body.size()) + "\r\n";
      Text += "Connection: close\r\n\r\n" + Response.Body;
      // Text is captured by copy because a delayed send runs after this function has returned. The
      // QPointer turns null if the socket was deleted meanwhile. disconnectFromHost lets the
      // written bytes go out first.
      const auto Send = [Socket = QPointer<QTcpSocket>(Socket), Text] {
        if (!Socket) return;
        Socket->write(Text.data(), qint64(Text.size()));
        Socket->disconnectFromHost();
      };
      if (Response.DelayMs > 0)
        QTimer::singleShot(Response.DelayMs, Socket, Send);
      else
        Send();
      return;
    }
  });
  QObject::connect(Socket, &QTcpSocket::disconnected, Socket, &QObject::deleteLater);
}

TFakeResponse TFakeHttpServer::Json(std::string Body, int Status) {
  TFakeResponse Response;
  Response.Status = Status;
  Response.Body = std::move(Body);
  return Response;
}

TFakeResponse TFakeHttpServer::Status(int Status, std::string Body) {
  return Json(std::move(Body), Status);
}

TFakeResponse TFakeHttpServer::NoReply() {
  TFakeResponse Response;
  Response.NoReply = true;
  return Response;
}

TFakeResponse TFakeHttpServer::Redirect(const std::string& Location) {
  TFakeResponse Response = Status(302);
  Response.Headers.emplace_back("Location", Location);
  return Response;
}

// The address goes into the JSON unescaped, so it must hold no bare quotes or backslashes. The
// address components are fixed whatever is passed, and both viewport corners equal the location.
std::string GoogleGeocodeResult(double Latitude, double Longitude,
                                std::string_view FormattedAddress) {
  const std::string Lat = Number(Latitude), Lng = Number(Longitude);
  const std::string Address(FormattedAddress);
  return R"({
   "results" : [
      {
         "address_components" : [
            { "long_name" : "12", "short_name" : "12", "types" : [ "street_number" ] },
            { "long_name" : "Oak Street", "short_name" : "Oak St", "types" : [ "route" ] }
         ],
         "formatted_address" : ")" +
         Address + R"(",
         "geometry" : {
            "location" : { "lat" : )" +
         Lat + R"(, "lng" : )" + Lng + R"( },
            "location_type" : "ROOFTOP",
            "viewport" : {
               "northeast" : { "lat" : )" +
         Lat + R"(, "lng" : )" + Lng + R"( },
               "southwest" : { "lat" : )" +
         Lat + R"(, "lng" : )" + Lng + R"( }
            }
         },
         "place_id" : "ChIJfake0000000000000000",
         "types" : [ "street_address" ]
      }
   ],
   "status" : "OK"
})";
}

std::string GoogleGeocodeStatus(std::string_view Status, std::string_view ErrorMessage) {
  std::string Reply = "{\n   \"results\" : [],\n";
  if (!ErrorMessage.empty())
    Reply += "   \"error_message\" : \"" + std::string(ErrorMessage) + "\",\n";
  return Reply + "   \"status\" : \"" + std::string(Status) + "\"\n}";
}

// Latitude and longitude are quoted strings here, unlike the bare numbers in the Google reply, and
// the top level is an array.
std::string NominatimResult(double Latitude, double Longitude, std::string_view DisplayName) {
  return R"([{"place_id":1,"licence":"Data (c) OpenStreetMap contributors","osm_type":"way",)"
         R"("lat":")" +
         Number(Latitude) + R"(","lon":")" + Number(Longitude) + R"(","display_name":")" +
         std::string(DisplayName) + R"(","category":"building","type":"house"}])";
}

}  // namespace bv::testing
