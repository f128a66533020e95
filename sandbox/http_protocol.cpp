#include "sandbox/http_protocol.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>
//
#include <boost/beast/http.hpp>
#include <exception>
#include <optional>

#include "text/ascii.h"

namespace sandbox {
namespace {

namespace http = boost::beast::http;
using text::equalsIgnoringAsciiCase;

// Unparsed bytes a request's body may leave waiting: more means a chunk's
// size line that never ends.
constexpr size_t kMaxPendingBodyBytes = 64 * 1024;
// Answers held before they are sent: requests sent at once beyond them wait
// until the client has taken the answers, so a client that sends many and
// reads none holds little memory.
constexpr size_t kMaxPendingOutput = 256 * 1024;

std::string_view view(boost::beast::string_view text) {
  return {text.data(), text.size()};
}

// HTTP's optional white space around a value.
std::string_view trim(std::string_view text) {
  return text::trim(text, " \t");
}

// Why the parser refused the bytes, in the words of the answer.
std::pair<int, std::string> parseFailure(boost::beast::error_code error, const HttpLimits& limits) {
  if (error == http::error::header_limit) {
    return {431,
            "the request's header exceeds " + std::to_string(limits.maxHeaderBytes) + " bytes"};
  }
  if (error == http::error::body_limit) {
    return {413, "request body exceeds " + std::to_string(limits.maxBodyBytes) + " bytes"};
  }
  if (error == http::error::bad_method || error == http::error::bad_target ||
      error == http::error::bad_version) {
    return {400, "the request line is malformed"};
  }
  if (error == http::error::bad_content_length) return {400, "Content-Length is malformed"};
  if (error == http::error::bad_transfer_encoding) {
    return {400, "Transfer-Encoding is malformed"};
  }
  if (error == http::error::bad_chunk || error == http::error::bad_chunk_extension) {
    return {400, "the chunked body is malformed"};
  }
  if (error == http::error::bad_field || error == http::error::bad_value ||
      error == http::error::bad_line_ending || error == http::error::bad_obs_fold) {
    return {400, "a header line is malformed"};
  }
  return {400, "the request is not well-formed HTTP/1.1"};
}

// Whether VALUE holds a byte no field value may: controls but the tab
// (NUL, a bare CR or LF) and DEL.
bool hasControl(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return true;
  }
  return false;
}

// The transfer codings of a request's Transfer-Encoding fields, in order.
std::vector<std::string_view> codings(const std::vector<std::string_view>& values) {
  std::vector<std::string_view> out;
  for (std::string_view value : values) {
    while (true) {
      size_t comma = value.find(',');
      std::string_view coding = trim(value.substr(0, comma));
      // Parameters of a coding (";q=...") do not change its name.
      coding = trim(coding.substr(0, coding.find(';')));
      if (!coding.empty()) out.push_back(coding);
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return out;
}

const char* reasonPhrase(int status) {
  auto known = http::int_to_status(static_cast<unsigned>(status));
  if (known == http::status::unknown) return "Unknown";
  return http::obsolete_reason(known).data();
}

// Whether an answer with STATUS has no body by its kind.
bool bodiless(int status) {
  return status < 200 || status == 204 || status == 304;
}

}  // namespace

std::optional<std::string_view> HttpRequest::field(std::string_view name) const {
  for (const HttpField& f : fields) {
    if (text::equalsIgnoringAsciiCase(f.name, name)) return f.value;
  }
  return std::nullopt;
}

// The library's parser of one request, and what was read of it.
class HttpProtocol::Reader {
 public:
  explicit Reader(const HttpLimits& limits) {
    parser_.header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
    parser_.body_limit(static_cast<std::uint64_t>(limits.maxBodyBytes));
    // Returns after the header, so that it is checked before any body.
    parser_.eager(false);
  }

  http::request_parser<http::string_body> parser_;
  HttpRequest request_;
  bool headerChecked_ = false;
  bool keepAlive_ = true;
};

HttpProtocol::HttpProtocol(const HttpLimits& limits, HttpHandler& handler, Clock::time_point now)
    : limits_(limits), handler_(handler), phaseStart_(now), requestStart_(now) {
  startRequest();
}

HttpProtocol::~HttpProtocol() = default;

void HttpProtocol::startRequest() {
  reader_ = std::make_unique<Reader>(limits_);
  phase_ = Phase::Idle;
  requestBytes_ = 0;
}

void HttpProtocol::receive(std::string_view bytes, Clock::time_point now) {
  if (closing_) return;
  input_.append(bytes);
  parse(now);
}

void HttpProtocol::receiveEnd(Clock::time_point) {
  // A client that half-closes after its request still gets the answer,
  // which parse() already gave; what it left unfinished gets none.
  closing_ = true;
}

void HttpProtocol::expire(Clock::time_point) {
  if (closing_) return;
  if (phase_ == Phase::Headers) {
    refuse(408, "the request's headers did not arrive in time");
  } else if (phase_ == Phase::Body) {
    refuse(408, "the request's body did not arrive in time");
  } else {
    closing_ = true;
  }
}

std::string HttpProtocol::takeOutput() {
  return std::exchange(output_, std::string());
}

std::optional<HttpProtocol::Planned> HttpProtocol::takePlanned() {
  return std::exchange(planned_, std::nullopt);
}

Clock::time_point HttpProtocol::deadline() const {
  switch (phase_) {
    case Phase::Idle:
      return phaseStart_ + limits_.idle;
    case Phase::Headers:
      return requestStart_ + limits_.headers;
    case Phase::Body:
      break;
  }
  return phaseStart_ + limits_.body;
}

void HttpProtocol::parse(Clock::time_point now) {
  while (!closing_ && !planned_ && !input_.empty() && output_.size() < kMaxPendingOutput) {
    if (phase_ == Phase::Idle) {
      // Blank lines before a request line are skipped, as clients that end
      // a body with an extra CRLF expect.
      size_t start = input_.find_first_not_of("\r\n");
      input_.erase(0, start == std::string::npos ? input_.size() : start);
      if (input_.empty()) return;
      phase_ = Phase::Headers;
      requestStart_ = now;
      phaseStart_ = now;
      reader_->request_.started = now;
    }
    boost::beast::error_code error;
    size_t used = reader_->parser_.put(boost::asio::buffer(input_.data(), input_.size()), error);
    input_.erase(0, used);
    requestBytes_ += used;
    if (error == http::error::need_more) {
      if (phase_ == Phase::Body && input_.size() > kMaxPendingBodyBytes) {
        refuse(400, "the chunked body is malformed");
      }
      return;
    }
    if (error) {
      auto [status, message] = parseFailure(error, limits_);
      refuse(status, std::move(message));
      return;
    }
    if (reader_->parser_.is_header_done() && !reader_->headerChecked_) {
      if (!checkHeader(now)) return;
    }
    if (reader_->parser_.is_done()) dispatch(now);
  }
}

// Checks the header the parser read, beyond what the parser checks itself,
// and takes its fields; false when the request was refused.
bool HttpProtocol::checkHeader(Clock::time_point now) {
  Reader& reader = *reader_;
  reader.headerChecked_ = true;
  const auto& message = reader.parser_.get();
  HttpRequest& request = reader.request_;
  request.method = std::string(view(message.method_string()));
  request.target = std::string(view(message.target()));
  request.version = message.version() == 10 ? 10 : 11;
  request.fromLoopback = peerLoopback_;
  if (message.version() != 10 && message.version() != 11) {
    refuse(505, "only HTTP/1.0 and HTTP/1.1 are served");
    return false;
  }
  size_t hosts = 0, lengths = 0;
  std::vector<std::string_view> transferCodings;
  for (const auto& field : message) {
    if (request.fields.size() == limits_.maxHeaderFields) {
      refuse(431, "the request has more than " + std::to_string(limits_.maxHeaderFields) +
                      " header lines");
      return false;
    }
    std::string_view name = view(field.name_string());
    std::string_view value = view(field.value());
    if (hasControl(value)) {
      refuse(400, "a header value holds a control character");
      return false;
    }
    if (equalsIgnoringAsciiCase(name, "Host")) ++hosts;
    if (equalsIgnoringAsciiCase(name, "Content-Length")) ++lengths;
    if (equalsIgnoringAsciiCase(name, "Transfer-Encoding")) transferCodings.push_back(value);
    request.fields.push_back({std::string(name), std::string(value)});
  }
  // RFC 9112 §3.2: exactly one Host in HTTP/1.1.
  if (request.version == 11 && hosts != 1) {
    refuse(400, hosts == 0 ? "an HTTP/1.1 request needs a Host header"
                           : "the request has more than one Host header");
    return false;
  }
  if (lengths > 1) {
    refuse(400, "the request has more than one Content-Length");
    return false;
  }
  if (!transferCodings.empty()) {
    // A body framed two ways is a request smuggled past somebody.
    if (lengths > 0) {
      refuse(400, "the request has both Content-Length and Transfer-Encoding");
      return false;
    }
    auto list = codings(transferCodings);
    if (list.empty() || !equalsIgnoringAsciiCase(list.back(), "chunked")) {
      refuse(400, "the last transfer coding of a request must be chunked");
      return false;
    }
    if (list.size() > 1) {
      refuse(501, "only the chunked transfer coding is supported");
      return false;
    }
  }
  if (auto length = reader.parser_.content_length();
      length && *length > static_cast<std::uint64_t>(limits_.maxBodyBytes)) {
    refuse(413, "request body exceeds " + std::to_string(limits_.maxBodyBytes) + " bytes");
    return false;
  }
  reader.keepAlive_ = reader.parser_.keep_alive();
  phase_ = Phase::Body;
  phaseStart_ = now;
  if (!reader.parser_.is_done() && request.version == 11) {
    auto expect = request.field("Expect");
    if (expect && equalsIgnoringAsciiCase(trim(*expect), "100-continue")) {
      output_ += "HTTP/1.1 100 Continue\r\n\r\n";
    }
  }
  return true;
}

void HttpProtocol::dispatch(Clock::time_point now) {
  Reader& reader = *reader_;
  reader.request_.body = std::move(reader.parser_.get().body());
  HttpResponse response;
  try {
    response = handler_.answer(reader.request_);
  } catch (const std::exception&) {
    response = handler_.refusal(reader.request_, 500, "the request could not be answered");
    response.close = true;
  }
  if (!reader.keepAlive_) response.close = true;
  send(reader.request_, response);
  ++answered_;
  if (response.close) {
    closing_ = true;
    return;
  }
  startRequest();
  phaseStart_ = now;
}

void HttpProtocol::refuse(int status, std::string message) {
  HttpResponse response = handler_.refusal(reader_->request_, status, std::move(message));
  response.close = true;
  send(reader_->request_, response);
  closing_ = true;
}

void HttpProtocol::send(const HttpRequest& request, const HttpResponse& response) {
  std::string& out = output_;
  size_t start = out.size();
  out += "HTTP/1.1 ";
  out += std::to_string(response.status);
  out += ' ';
  out += reasonPhrase(response.status);
  out += "\r\n";
  for (const HttpField& field : response.fields) {
    out += field.name;
    out += ": ";
    out += field.value;
    out += "\r\n";
  }
  bool hasBody = !bodiless(response.status);
  if (hasBody) {
    out += "Content-Length: ";
    out += std::to_string(response.body.size());
    out += "\r\n";
  }
  if (response.close) {
    out += "Connection: close\r\n";
  } else if (request.version == 10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  size_t body = out.size();
  if (hasBody && request.method != "HEAD") out += response.body;
  if (!response.delivery.plain()) planned_ = Planned{start, body, response.delivery};
}

}  // namespace sandbox
