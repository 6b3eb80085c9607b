// The async-signal-safe part of the client: on SEGV, BUS, ILL, FPE, ABRT or
// TRAP (on an alternate stack) it writes signal, registers, backtrace and
// memory map to the prepared pending report, tells the handler through the
// channel, waits a bounded time for its answer and re-raises the signal.
#pragma once

namespace crashreport {

// report_path is copied; the channel can be replaced later (a restarted handler).
bool InstallSignalHandler(const char* report_path, const char* report_id);
void SetHandlerChannel(int fd);

}  // namespace crashreport
