// A small HTTP/1.1 server on 127.0.0.1 for the HTTP source tests. Paths:
//   /file      HEAD gives the length; GET honours "Range: bytes=a-b" (206)
//   /norange   GET answers 200 with the whole body, whatever the range
//   /short     GET answers 206 with one byte less than asked for
//   /nolength  HEAD answers 200 without a length
//   anything else: 404
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

namespace trailer_test {

// One thread accepts and answers connections one after another, each closed after its response.
// The thread starts at the end of the constructor, when the port and descriptors are set; of the
// data it shares with callers, just last_range_ changes after that, and the mutex guards it. body_
// needs no lock because it stays as constructed.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::string body) : body_(std::move(body)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_fd_, 16);
    socklen_t len = sizeof addr;
    // Port 0 lets the system pick a free port, and getsockname reads back which one. As listen
    // comes before the thread starts, a client may connect as soon as the constructor returns.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }

  // The byte in the pipe wakes the poll in Run. The join has to come before the closes, so that
  // the thread never polls or accepts on a closed descriptor.
  ~LocalHttpServer() {
    char c = 'x';
    if (write(wake_[1], &c, 1) < 0) {
    }
    thread_.join();
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

  std::string last_range() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_range_;
  }

 private:
  void Run() {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      Serve(fd);
      close(fd);
    }
  }

  static std::string Header(const std::string& request, const std::string& name) {
    // The leading line break keeps a search for Range from matching inside If-Range. The name must
    // match in case. For Range the value is sought from at + 8, past the two line break
    // characters, five letters and the colon.
    size_t at = request.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    size_t begin = request.find_first_not_of(' ', at + name.size() + 3);
    size_t end = request.find("\r\n", begin);
    return request.substr(begin, end - begin);
  }

  static void Send(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      // MSG_NOSIGNAL turns a client that has closed the connection into an error return instead of
      // a SIGPIPE, which would end the process. send may take just part of the text, hence the
      // loop.
      ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += size_t(n);
    }
  }

  static std::string Response(const std::string& status, const std::string& headers, const std::string& body,
                              bool head) {
    std::string out = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n";
    return head ? out : out + body;
  }

  void Serve(int fd) {
    std::string request;
    char buf[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, size_t(n));
    }
    bool head = request.compare(0, 5, "HEAD ") == 0;
    size_t path_begin = request.find(' ') + 1;
    std::string path = request.substr(path_begin, request.find(' ', path_begin) - path_begin);
    std::string range = Header(request, "Range");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Stored before the response goes out, so a caller that has its answer reads the matching
      // range. A request without a range sets it to empty.
      last_range_ = range;
    }
    const std::string length = "Content-Length: " + std::to_string(body_.size()) + "\r\n";
    if (path == "/nolength" && head) return Send(fd, Response("200 OK", "", "", true));
    if (path != "/file" && path != "/norange" && path != "/short") {
      return Send(fd, Response("404 Not Found", "Content-Length: 9\r\n", "not found", head));
    }
    if (head || range.empty() || path == "/norange") return Send(fd, Response("200 OK", length, body_, head));

    size_t first = 0, last = 0;
    // Both ends must be given: "bytes=1000-1071" parses, "bytes=5-" gets 416.
    if (sscanf(range.c_str(), "bytes=%zu-%zu", &first, &last) != 2 || first > last || first >= body_.size()) {
      return Send(fd, Response("416 Range Not Satisfiable", "Content-Length: 0\r\n", "", false));
    }
    // For 500 body bytes, 490-553 is cut to 490-499 and gives 10 bytes. The part has at least one
    // byte, so the pop_back below is valid.
    last = std::min(last, body_.size() - 1);
    std::string part = body_.substr(first, last - first + 1);
    if (path == "/short") part.pop_back();
    std::string headers = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                          std::to_string(body_.size()) + "\r\nContent-Length: " + std::to_string(part.size()) + "\r\n";
    Send(fd, Response("206 Partial Content", headers, part, false));
  }

  std::string body_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string last_range_;
};

}  // namespace trailer_test
