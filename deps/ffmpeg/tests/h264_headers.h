// Test helpers for H.264 parameter sets: what Debian's ffmpeg reads in a stream's
// headers, and streams with a cut-down SPS.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fftest {

// Every value trace_headers prints, by syntax element, in stream order.
using Trace = std::map<std::string, std::vector<long long>>;
Trace TraceHeaders(const std::string& path);
// The first value of an element, -1 when absent.
long long First(const Trace& t, const std::string& name);
// The trace position (bits from the start of its NAL unit) of the first occurrence
// of an element, -1 when absent.
long long PositionOf(const std::string& path, const std::string& name);
// The Annex B stream with its first SPS cut at a trace position: the flag there
// becomes 0 and the rest of the SPS goes. Empty when the stream has no SPS.
std::vector<uint8_t> CutSps(const std::vector<uint8_t>& stream, long long position);

}  // namespace fftest
