#include "cli/watch_metrics.h"

#include "cli/watch_metrics_text.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

// A worker serves one connection at a time and waits for its request until
// the request timeout: idle or slow clients hold workers for at most that
// long, and with this many workers a scrape still finds a free one while
// a few dozen such connections are open.
constexpr const char* kWorkerThreads = "32";
constexpr const char* kRequestTimeoutMs = "3000";
constexpr const char* kContentType = "text/plain; version=0.0.4";

bool isMethod(const mg_request_info* request, const char* method) {
    return request->request_method != nullptr && std::strcmp(request->request_method, method) == 0;
}

// civetweb says only "Failed to setup server ports" when its bind fails; a
// bind of our own tells why (in use, not an address of this machine, not
// permitted). "" when the address can be bound after all.
std::string bindFailure(const std::string& hostPort) {
    const size_t colon = hostPort.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1))));
    inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &address.sin_addr);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::strerror(errno);
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on); // as civetweb binds
    std::string reason;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 1) != 0) {
        reason = std::strerror(errno);
    }
    close(fd);
    return reason;
}

} // namespace

std::string checkListenAddress(const std::string& hostPort) {
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
        return "HOST:PORT expected";
    }
    const std::string host = hostPort.substr(0, colon);
    const std::string port = hostPort.substr(colon + 1);
    in_addr a{};
    // inet_pton takes only four-part dotted decimal, so a name such as localhost, an empty host or
    // an IPv6 address is refused.
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) {
        return "the host must be an IPv4 address";
    }
    // The order matters: std::stoi throws on empty, non-numeric or overflowing text. The tests
    // before it leave one to five digits, so it meets 99999 at most.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535) {
        return "the port must be a number from 1 to 65535";
    }
    return {};
}

MetricsExporter::~MetricsExporter() {
    if (server_ != nullptr) {
        mg_stop(server_); // joins the workers before the snapshot goes
    }
}

int MetricsExporter::start(const std::string& hostPort, std::string& error) {
    // civetweb reads suffixes and lists in the option ("9731s", "a,b").
    error = checkListenAddress(hostPort);
    if (!error.empty()) {
        return -1;
    }
    // No document root: nothing but the handler below is served, and every
    // other path is answered 404.
    const char* options[] = {"listening_ports",
                             hostPort.c_str(),
                             "num_threads",
                             kWorkerThreads,
                             "request_timeout_ms",
                             kRequestTimeoutMs,
                             "enable_keep_alive",
                             "no",
                             nullptr};
    mg_callbacks callbacks{};
    // civetweb's own messages would go to standard error beside the watch's
    // output; the start failure comes back in errorText instead.
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
    mg_init_data init{};
    init.callbacks = &callbacks;
    init.user_data = this;
    init.configuration_options = options;
    char errorText[256] = {};
    unsigned errorCode = 0;
    mg_error_data failure{&errorCode, errorText, sizeof errorText};
    server_ = mg_start2(&init, &failure);
    if (server_ == nullptr) {
        error = bindFailure(hostPort);
        if (error.empty()) {
            error = errorText[0] != '\0' ? errorText : "the server did not start";
        }
        for (char& c : error) {
            c = c == '\n' || c == '\r' ? ' ' : c;
        }
        return -1;
    }
    mg_set_request_handler(server_, "/metrics$", &MetricsExporter::answer, this);
    return 0;
}

void MetricsExporter::publish(const MonitorSnapshot& snapshot) {
    std::lock_guard<std::mutex> guard(lock_);
    snapshot_ = snapshot;
}

MonitorSnapshot MetricsExporter::newest() const {
    std::lock_guard<std::mutex> guard(lock_);
    return snapshot_;
}

int MetricsExporter::answer(mg_connection* connection, void* self) {
    const mg_request_info* request = mg_get_request_info(connection);
    const bool head = isMethod(request, "HEAD");
    if (!head && !isMethod(request, "GET")) {
        mg_printf(connection, "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\n"
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return 405;
    }
    // Rendered outside the lock, so that a scrape never holds up the
    // engine's thread publishing the next snapshot.
    const std::string body = metricsText(static_cast<MetricsExporter*>(self)->newest());
    mg_printf(connection,
              "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n",
              kContentType, body.size());
    if (!head) {
        mg_write(connection, body.data(), body.size());
    }
    return 200;
}

} // namespace corvane
