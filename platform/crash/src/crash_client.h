// The crash-report client: starts the out-of-process handler (restarted
// when it dies) and installs the signal handler that writes a report of a
// crash into the database's pending folder and tells the handler about it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace crashreport {

class CrashClient {
 public:
  CrashClient() = default;
  CrashClient(const CrashClient&) = delete;
  CrashClient& operator=(const CrashClient&) = delete;

  // False when the handler cannot be started (or a handler already was).
  // Asynchronous: the handler is not waited for; it reads its channel when ready.
  bool StartHandler(const std::string& handler, const std::string& database, const std::string& metrics,
                    const std::string& url, const std::map<std::string, std::string>& annotations,
                    const std::vector<std::string>& arguments, bool restartable, bool asynchronous,
                    const std::vector<std::string>& attachments);
};

// How long a crashing process waits for the handler to take its report.
constexpr int kHandlerAnswerWaitMs = 10000;

}  // namespace crashreport
