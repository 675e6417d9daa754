#include "platform/url/SessionLoop.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "platform/bundle/Version.hpp"
#include "platform/io/HeapPages.hpp"
#include "platform/url/HTTPCookie.hpp"
#include "platform/url/NetworkLoop.hpp"
#include "platform/url/URLSession.hpp"
#include "platform/url/URLSessionDelegate.hpp"

namespace quillorchard {

namespace {

constexpr int maximumRedirects = 20;
// Big pieces keep the number of progress callbacks down on large bodies.
constexpr long receiveBufferSize = 256 * 1024;
// A large body is reported as it arrives, in pieces of this much or a little more. A piece stays under the
// size from which the host maps every buffer afresh: its copy for the task then reuses freed memory
// instead of touching new pages each time.
constexpr std::size_t bodyPieceLength = 512 * 1024;
static_assert(bodyPieceLength + receiveBufferSize < separatelyMappedLength);

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Keeps the first failure of a series of settings, so that one check covers them all.
class HopSetup {
  public:
    explicit HopSetup(CURL* easy) : easy_(easy), result_(easy != nullptr ? CURLE_OK : CURLE_OUT_OF_MEMORY) {}

    template <typename Value>
    void set(CURLoption option, Value value) {
        if (result_ == CURLE_OK) {
            result_ = curl_easy_setopt(easy_, option, value);
        }
    }
    // A failed append leaves the list as it was, still owned by the caller.
    void append(curl_slist*& list, const std::string& line) {
        if (result_ != CURLE_OK) {
            return;
        }
        if (curl_slist* longer = curl_slist_append(list, line.c_str())) {
            list = longer;
        } else {
            result_ = CURLE_OUT_OF_MEMORY;
        }
    }
    CURLcode result() const { return result_; }

  private:
    CURL* easy_;
    CURLcode result_;
};

URLError errorFor(CURLcode code) {
    using Code = URLError::Code;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return {Code::timedOut};
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return {Code::cannotFindHost};
        case CURLE_COULDNT_CONNECT:
            return {Code::cannotConnectToHost};
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return {Code::secureConnectionFailed};
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return {Code::networkConnectionLost};
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return {Code::unsupportedURL};
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return {Code::badServerResponse};
        default:
            return {Code::unknown};
    }
}

// Fields that describe the connection and the message framing, which only the transport may set.
bool isTransportField(std::string_view name) {
    return equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Transfer-Encoding") ||
           equalsIgnoringCase(name, "Host") || equalsIgnoringCase(name, "Connection");
}

enum class BodyForm { none, head, empty, given };

// As browsers send it: POST, PUT and PATCH always carry a body, an empty one when they have none; other
// methods only the body they were given.
BodyForm bodyForm(const URLRequest& request) {
    const std::string method = lowercased(request.httpMethod());
    if (method == "head") {
        return BodyForm::head;
    }
    if (request.httpBody() != nullptr) {
        return BodyForm::given;
    }
    return method == "post" || method == "put" || method == "patch" ? BodyForm::empty : BodyForm::none;
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::int64_t announcedLength(const HeaderFields& fields) {
    const auto chunked = headerValue(fields, "Transfer-Encoding");
    const auto length = headerValue(fields, "Content-Length");
    std::int64_t value = -1;
    if (chunked || !length ||
        std::from_chars(length->data(), length->data() + length->size(), value).ec != std::errc() ||
        value < 0) {
        return -1;
    }
    return value;
}

// The request a redirect leads to, with method and body changed as browsers change them.
URLRequest redirectedRequest(const URLRequest& request, int status, URL target) {
    URLRequest next = request;
    const std::string method = lowercased(request.httpMethod());
    if ((status == 303 && method != "head") || ((status == 301 || status == 302) && method == "post")) {
        next.setHTTPMethod("GET");
        next.setHTTPBody(nullptr);
        for (const char* field :
             {"Content-Type", "Content-Length", "Content-Encoding", "Content-Language", "Content-Location"}) {
            next.removeValue(field);
        }
    }
    // Credentials the caller gave for one server are not handed to another.
    if (target.host() != request.url().host()) {
        next.removeValue("Authorization");
        next.removeValue("Proxy-Authorization");
    }
    next.setURL(std::move(target));
    return next;
}

}  // namespace

// One task's run: the hop being loaded and what its response said so far.
struct SessionLoop::Transfer {
    Transfer(SessionLoop* loop, std::shared_ptr<URLSessionTask> task, Clock::time_point deadline)
        : loop(loop), task(std::move(task)), request(this->task->originalRequest()), deadline(deadline) {}

    SessionLoop* loop;
    std::shared_ptr<URLSessionTask> task;
    URLRequest request;
    Clock::time_point deadline;
    int redirects = 0;

    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, ListDeleter> headerList;
    int status = 0;
    HeaderFields fields;
    bool headersComplete = false;
    std::optional<HTTPURLResponse> response;
    // The request a redirect response leads to, while the delegate decides whether to follow it.
    std::optional<URLRequest> redirect;
    // libcurl's own words on why the hop failed.
    std::array<char, CURL_ERROR_SIZE> errorText{};
    // Set when a callback ended the hop for a reason of ours rather than libcurl's.
    std::optional<URLError> abortedWith;
    // Body bytes read but not yet handed to the task.
    std::string pendingBody;
    curl_off_t bytesSent = 0;
};

SessionLoop::SessionLoop(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                         DispatchQueue delegateQueue)
    : configuration_(std::move(configuration)),
      delegate_(std::move(delegate)),
      delegateQueue_(std::move(delegateQueue)) {}

SessionLoop::~SessionLoop() {
    for (auto& [identifier, transfer] : transfers_) {
        releaseHop(*transfer);
    }
}

void SessionLoop::perform(std::function<void(SessionLoop&)> block) {
    NetworkLoop::shared().perform([self = shared_from_this(), block = std::move(block)] { block(*self); });
}

void SessionLoop::close() {
    closed_ = true;
    for (auto& [identifier, transfer] : transfers_) {
        releaseHop(*transfer);
    }
    transfers_.clear();
    delegate_.reset();
}

void SessionLoop::roundEnded() {
    std::vector<std::uint64_t> refused;
    for (auto& [identifier, transfer] : transfers_) {
        if (!flushBody(*transfer)) {
            refused.push_back(identifier);
        }
    }
    for (const std::uint64_t identifier : refused) {
        // As when libcurl hears the refusal from onBody.
        finish(*transfers_.at(identifier), errorFor(CURLE_WRITE_ERROR));
    }
}

void SessionLoop::handleDone(CURL* easy, CURLcode result) {
    Transfer* transfer = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer) == CURLE_OK && transfer != nullptr) {
        hopDone(*transfer, result);
    }
}

void SessionLoop::loopFailed() {
    while (!transfers_.empty()) {
        finish(*transfers_.begin()->second, URLError{URLError::Code::unknown});
    }
}

void SessionLoop::start(const std::shared_ptr<URLSessionTask>& task) {
    if (closed_ || task->state() != URLSessionTask::State::running ||
        transfers_.contains(task->taskIdentifier())) {
        return;
    }
    auto transfer =
        std::make_unique<Transfer>(this, task, Clock::now() + configuration_.timeoutIntervalForResource);
    Transfer& started = *transfer;
    transfers_.emplace(task->taskIdentifier(), std::move(transfer));
    beginHop(started);
}

void SessionLoop::cancel(const std::shared_ptr<URLSessionTask>& task) {
    const auto found = transfers_.find(task->taskIdentifier());
    if (found != transfers_.end()) {
        finish(*found->second, URLError{URLError::Code::cancelled});
    } else if (task->state() != URLSessionTask::State::completed) {
        // Never started: it completes all the same, so its owner hears of it.
        task->setState(URLSessionTask::State::completed);
        task->deliverCompletion(URLError{URLError::Code::cancelled});
    }
}

void SessionLoop::invalidate(bool cancelRunning) {
    invalidated_ = true;
    if (cancelRunning) {
        while (!transfers_.empty()) {
            finish(*transfers_.begin()->second, URLError{URLError::Code::cancelled});
        }
    }
    if (transfers_.empty()) {
        delegate_.reset();
    }
}

void SessionLoop::post(std::function<void(URLSession&, URLSessionDelegate&)> block) {
    if (delegate_ == nullptr) {
        return;
    }
    delegateQueue_.async([session = session_, delegate = delegate_, block = std::move(block)] {
        if (const auto alive = session.lock()) {
            block(*alive, *delegate);
        }
    });
}

bool SessionLoop::handlesCookies(const URLRequest& request) const {
    return configuration_.httpCookieStorage != nullptr && configuration_.httpShouldSetCookies &&
           request.httpShouldHandleCookies();
}

void SessionLoop::beginHop(Transfer& transfer) {
    transfer.task->setCurrentRequest(transfer.request);
    // Web content must not reach local files or other services through a request or a redirect.
    const std::string scheme = transfer.request.url().scheme();
    if (scheme != "http" && scheme != "https") {
        finish(transfer, URLError{URLError::Code::unsupportedURL});
        return;
    }
    // Anything else would go onto the request line as it is, and could start a second request there.
    if (!isHTTPToken(transfer.request.httpMethod())) {
        finish(transfer, URLError{URLError::Code::invalidMethod});
        return;
    }
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - Clock::now());
    if (remaining.count() <= 0) {
        finish(transfer, URLError{URLError::Code::timedOut});
        return;
    }
    transfer.status = 0;
    transfer.fields.clear();
    transfer.headersComplete = false;
    transfer.redirect.reset();
    transfer.abortedWith.reset();
    transfer.bytesSent = 0;
    if (const CURLcode setUp = configureHop(transfer, remaining); setUp != CURLE_OK) {
        finish(transfer, errorFor(setUp));
        return;
    }
    if (NetworkLoop::shared().add(transfer.easy.get(), *this) != CURLM_OK) {
        finish(transfer, URLError{URLError::Code::unknown});
    }
}

CURLcode SessionLoop::configureHop(Transfer& transfer, std::chrono::milliseconds remaining) {
    const URLRequest& request = transfer.request;
    transfer.easy.reset(curl_easy_init());
    HopSetup setup(transfer.easy.get());

    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        if (!isTransportField(name)) {
            setup.append(list, value.empty() ? name + ";" : name + ": " + value);
        }
    }
    if (handlesCookies(request) && !request.value("Cookie")) {
        configuration_.httpCookieStorage->getCookiesForTask(
            *transfer.task, [&](const std::optional<std::vector<HTTPCookie>>& cookies) {
                if (cookies && !cookies->empty()) {
                    setup.append(list, "Cookie: " + HTTPCookie::requestHeaderValue(*cookies));
                }
            });
    }
    // A body goes out at once, without waiting for a 100 Continue.
    setup.append(list, "Expect:");
    const BodyForm form = bodyForm(request);
    if (form == BodyForm::empty && !request.value("Content-Type")) {
        // libcurl would name a form type for a body that is not there.
        setup.append(list, "Content-Type:");
    }
    transfer.headerList.reset(list);

    setup.set(CURLOPT_URL, request.url().absoluteString().c_str());
    setup.set(CURLOPT_PROTOCOLS_STR, "http,https");
    setup.set(CURLOPT_FOLLOWLOCATION, 0L);
    setup.set(CURLOPT_NOSIGNAL, 1L);
    setup.set(CURLOPT_SSL_VERIFYPEER, 1L);
    setup.set(CURLOPT_SSL_VERIFYHOST, 2L);
    setup.set(CURLOPT_BUFFERSIZE, receiveBufferSize);
    setup.set(CURLOPT_USERAGENT, std::string(userAgent()).c_str());
    // Every encoding libcurl can decode is asked for, and the body is handed on decoded.
    setup.set(CURLOPT_ACCEPT_ENCODING, "");
    setup.set(CURLOPT_HTTPHEADER, list);
    setup.set(CURLOPT_PRIVATE, &transfer);
    transfer.errorText.fill('\0');
    setup.set(CURLOPT_ERRORBUFFER, transfer.errorText.data());
    setup.set(CURLOPT_HEADERFUNCTION, &SessionLoop::onHeaderLine);
    setup.set(CURLOPT_HEADERDATA, &transfer);
    setup.set(CURLOPT_WRITEFUNCTION, &SessionLoop::onBody);
    setup.set(CURLOPT_WRITEDATA, &transfer);

    const auto idle = configuration_.timeoutIntervalForRequest;
    setup.set(CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    setup.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(idle, remaining).count()));
    setup.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    setup.set(CURLOPT_LOW_SPEED_TIME,
              static_cast<long>(std::max<std::int64_t>(1, (idle.count() + 999) / 1000)));

    const std::string& method = request.httpMethod();
    if (form == BodyForm::none) {
        setup.set(CURLOPT_HTTPGET, 1L);
    } else if (form == BodyForm::head) {
        setup.set(CURLOPT_NOBODY, 1L);
    } else {
        static const std::string empty;
        const std::string& bytes = request.httpBody() != nullptr ? *request.httpBody() : empty;
        setup.set(CURLOPT_POST, 1L);
        setup.set(CURLOPT_POSTFIELDS, bytes.data());
        setup.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
        setup.set(CURLOPT_XFERINFOFUNCTION, &SessionLoop::onProgress);
        setup.set(CURLOPT_XFERINFODATA, &transfer);
        setup.set(CURLOPT_NOPROGRESS, 0L);
    }
    if (method != "GET" && method != "POST" && method != "HEAD") {
        setup.set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return setup.result();
}

std::size_t SessionLoop::onHeaderLine(char* data, std::size_t size, std::size_t count, void* opaque) {
    auto& transfer = *static_cast<Transfer*>(opaque);
    const std::size_t length = size * count;
    std::string_view raw(data, length);
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) {
        raw.remove_suffix(1);
    }
    const std::string_view line = trimmed(raw);
    if (raw.starts_with("HTTP/")) {
        const std::size_t space = raw.find(' ');
        int status = 0;
        if (space != std::string_view::npos) {
            std::from_chars(raw.data() + space + 1, raw.data() + raw.size(), status);
        }
        transfer.status = status;
        transfer.fields.clear();
        transfer.headersComplete = false;
    } else if (transfer.headersComplete) {
        // Trailer fields after a chunked body are not part of the response.
    } else if (line.empty()) {
        if (transfer.status / 100 != 1) {
            transfer.headersComplete = true;
            if (!transfer.loop->headersCompleted(transfer)) {
                return 0;
            }
        }
    } else if ((raw.front() == ' ' || raw.front() == '\t') && !transfer.fields.empty()) {
        transfer.fields.back().second += " " + std::string(line);
    } else if (const std::size_t colon = raw.find(':'); colon != std::string_view::npos) {
        transfer.fields.emplace_back(trimmed(raw.substr(0, colon)), trimmed(raw.substr(colon + 1)));
    }
    return length;
}

bool SessionLoop::headersCompleted(Transfer& transfer) {
    HTTPURLResponse response{transfer.request.url(), transfer.status, transfer.fields,
                             announcedLength(transfer.fields)};
    transfer.task->setResponse(response);
    storeCookies(transfer, response);
    if (isRedirectStatus(response.statusCode)) {
        const auto location = headerValue(response.allHeaderFields, "Location");
        const auto target = location ? response.url.resolving(*location) : std::nullopt;
        if (target) {
            transfer.redirect = redirectedRequest(transfer.request, response.statusCode, *target);
        }
    }
    transfer.response = std::move(response);
    if (transfer.redirect && transfer.redirects >= maximumRedirects) {
        transfer.abortedWith = URLError{URLError::Code::httpTooManyRedirects};
        return false;
    }
    if (transfer.redirect) {
        // Asked now, not once the body has ended: a redirect's body may never end. The body waits,
        // paused, until the delegate has decided.
        askAboutRedirect(transfer);
    } else {
        transfer.task->deliverResponse(*transfer.response);
    }
    return true;
}

void SessionLoop::askAboutRedirect(Transfer& transfer) {
    auto decide = [loop = weak_from_this(),
                   id = transfer.task->taskIdentifier()](std::optional<URLRequest> next) {
        if (const auto alive = loop.lock()) {
            alive->perform(
                [id, next = std::move(next)](SessionLoop& loop) { loop.continueAfterRedirect(id, next); });
        }
    };
    post([task = transfer.task, response = *transfer.response, next = *transfer.redirect,
          decide = std::move(decide)](URLSession& session, URLSessionDelegate& delegate) {
        delegate.willPerformHTTPRedirection(session, *task, response, next, decide);
    });
}

void SessionLoop::storeCookies(Transfer& transfer, const HTTPURLResponse& response) {
    if (!handlesCookies(transfer.request) ||
        configuration_.httpCookieAcceptPolicy == HTTPCookieAcceptPolicy::never) {
        return;
    }
    const auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(response.allHeaderFields, response.url);
    if (cookies.empty()) {
        return;
    }
    HTTPCookieStorage& storage = *configuration_.httpCookieStorage;
    storage.storeCookies(cookies, *transfer.task);
    // A storage may store later; reading back puts the store before the delegate hears of the response.
    storage.getCookiesForTask(*transfer.task, [](const auto&) {});
}

std::size_t SessionLoop::onBody(char* data, std::size_t size, std::size_t count, void* opaque) {
    auto& transfer = *static_cast<Transfer*>(opaque);
    const std::size_t length = size * count;
    if (transfer.redirect) {
        return CURL_WRITEFUNC_PAUSE;
    }
    // Reads come in pieces as small as the network's; what one round of transfers read goes on to the task
    // as one, rather than one delivery per read.
    transfer.pendingBody.append(data, length);
    if (transfer.pendingBody.size() >= bodyPieceLength) {
        return flushBody(transfer) ? length : 0;
    }
    return length;
}

bool SessionLoop::headersOverflowed(const Transfer& transfer, CURLcode result) {
    // libcurl 7.88 has no code of its own for this: too many header bytes fail as a receive error that
    // says so, a single line over its limit as running out of memory.
    return !transfer.headersComplete &&
           (result == CURLE_OUT_OF_MEMORY ||
            (result == CURLE_RECV_ERROR &&
             std::string_view(transfer.errorText.data()).starts_with("Too large response headers")));
}

bool SessionLoop::flushBody(Transfer& transfer) {
    if (transfer.pendingBody.empty()) {
        return true;
    }
    const bool full = transfer.pendingBody.size() >= bodyPieceLength;
    // The piece goes on as it is, not copied; a large body gets room for its next piece at once.
    const bool taken = transfer.task->deliverBody(std::exchange(transfer.pendingBody, {}));
    if (full) {
        transfer.pendingBody.reserve(bodyPieceLength + receiveBufferSize);
    }
    return taken;
}

int SessionLoop::onProgress(void* opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(opaque);
    if (uploaded > transfer.bytesSent) {
        const std::int64_t sentNow = uploaded - transfer.bytesSent;
        const auto& body = transfer.request.httpBody();
        const std::int64_t expected = body != nullptr ? static_cast<std::int64_t>(body->size()) : 0;
        transfer.bytesSent = uploaded;
        transfer.loop->post([task = transfer.task, sentNow, uploaded, expected](
                                URLSession& session, URLSessionDelegate& delegate) {
            delegate.didSendBodyData(session, *task, sentNow, uploaded, expected);
        });
    }
    return 0;
}

void SessionLoop::hopDone(Transfer& transfer, CURLcode result) {
    releaseHop(transfer);
    if (transfer.abortedWith) {
        finish(transfer, transfer.abortedWith);
    } else if (headersOverflowed(transfer, result)) {
        finish(transfer, URLError{URLError::Code::responseHeadersTooLarge});
    } else if (result != CURLE_OK) {
        finish(transfer, errorFor(result));
    } else if (!transfer.redirect) {
        finish(transfer, std::nullopt);
    }
    // A redirect whose body has ended waits for the delegate's decision.
}

void SessionLoop::continueAfterRedirect(std::uint64_t taskIdentifier, std::optional<URLRequest> request) {
    const auto found = transfers_.find(taskIdentifier);
    if (found == transfers_.end() || !found->second->redirect) {
        return;
    }
    Transfer& transfer = *found->second;
    if (request) {
        // Whatever is left of the redirect's body is not read.
        releaseHop(transfer);
        ++transfer.redirects;
        transfer.request = std::move(*request);
        beginHop(transfer);
        return;
    }
    // No new request: the redirect response is the final one, and its body follows.
    transfer.redirect.reset();
    transfer.task->deliverResponse(*transfer.response);
    if (transfer.easy == nullptr) {
        finish(transfer, std::nullopt);
    } else if (const CURLcode resumed = curl_easy_pause(transfer.easy.get(), CURLPAUSE_CONT);
               resumed != CURLE_OK) {
        finish(transfer, errorFor(resumed));
    }
}

void SessionLoop::finish(Transfer& transfer, std::optional<URLError> error) {
    releaseHop(transfer);
    const std::shared_ptr<URLSessionTask> task = transfer.task;
    transfers_.erase(task->taskIdentifier());
    task->setState(URLSessionTask::State::completed);
    task->deliverCompletion(std::move(error));
    if (invalidated_ && transfers_.empty()) {
        delegate_.reset();
    }
}

void SessionLoop::releaseHop(Transfer& transfer) {
    if (transfer.easy != nullptr) {
        NetworkLoop::shared().remove(transfer.easy.get());
        transfer.easy.reset();
    }
    transfer.headerList.reset();
}

}  // namespace quillorchard
