/*
 * Runs ffmpeg's trace_headers filter over a stream, turns the printed lines into element values or
 * bit positions, and splices a shortened SPS back into Annex B bytes. TraceHeaders and PositionOf
 * share one line reader, whose callback returns false to stop early. CutSps takes a position that
 * PositionOf found, so both have to be given the same stream.
 */
#include "h264_headers.h"

#include <stdio.h>

#include <cstring>
#include <sstream>

#include "nal_bits.h"

namespace fftest {

namespace {

// Debian's ffmpeg reading the stream with trace_headers; each line after the log prefix.
template <typename Fn>
void ForEachTraceLine(const std::string& path, Fn fn) {
  const std::string cmd = "/usr/bin/ffmpeg -nostdin -hide_banner -v info -i '" + path +
                          "' -c:v copy -bsf:v trace_headers -f null - 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return;
  char line[512];
  while (fgets(line, sizeof(line), p)) {
    const char* body = strstr(line, "] ");
    if (body && !fn(std::string(body + 2))) break;
  }
  pclose(p);
}

}  // namespace

Trace TraceHeaders(const std::string& path) {
  Trace trace;
  ForEachTraceLine(path, [&](const std::string& body) {
    std::istringstream in(body);
    std::string pos, name, bits, eq;
    long long value;
    // A line such as "24 level_idc 00001010 = 10" stores 10 under level_idc; lines of another
    // shape are skipped.
    if (in >> pos >> name >> bits >> eq >> value && eq == "=") trace[name].push_back(value);
    return true;
  });
  return trace;
}

long long First(const Trace& t, const std::string& name) {
  auto it = t.find(name);
  return it == t.end() || it->second.empty() ? -1 : it->second[0];
}

long long PositionOf(const std::string& path, const std::string& name) {
  long long found = -1;
  ForEachTraceLine(path, [&](const std::string& body) {
    std::istringstream in(body);
    long long pos;
    std::string n;
    if (in >> pos >> n && n == name) found = pos;
    return found < 0;
  });
  return found;
}

std::vector<uint8_t> CutSps(const std::vector<uint8_t>& stream, long long position) {
  size_t start = 0, end = 0;
  for (size_t i = 0; i + 4 < stream.size(); ++i) {
    const bool code = stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1;
    // Tested before start is set below, so the SPS's own start code cannot end it. A zero just
    // before the code belongs to a four-byte start code and is left out of the SPS.
    if (code && start && !end) end = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
    if (code && !start && (stream[i + 3] & 0x1f) == 7) start = i + 3;
  }
  if (!start || !end) return {};
  NalBits sps(std::vector<uint8_t>(stream.begin() + start, stream.begin() + end));
  sps.CutAt(size_t(position), 0);
  // Stops before the three-byte start code, so the rebuilt NAL unit has to bring its own.
  std::vector<uint8_t> out(stream.begin(), stream.begin() + start - 3);
  std::vector<uint8_t> nal = sps.AnnexB();
  out.insert(out.end(), nal.begin(), nal.end());
  out.insert(out.end(), stream.begin() + end, stream.end());
  return out;
}

}  // namespace fftest
