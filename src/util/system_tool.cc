/*
 * Reads facts about the machine from the text files and links that Linux exposes under /etc, /proc
 * and /sys. The getters without arguments hand fixed system paths to the static Read functions,
 * which do the parsing and return an empty result when nothing matches. The OS and CPU getters
 * then put in a fallback word, while the graphics list may stay empty. Nothing is cached, so each
 * call reads again and the order of calls does not matter.
 */
#include "util/system_tool.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace repair {

namespace {

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// A file that cannot be opened leaves the line empty, so callers get an empty string, not an
// error.
std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

std::string VendorWord(const std::string& pciVendor) {
  static const struct {
    const char* id;
    const char* word;
  } kVendors[] = {
      {"0x8086", "Intel"}, {"0x10de", "NVIDIA"}, {"0x1002", "AMD"}, {"0x1022", "AMD"},
      {"0x1af4", "virtio"}, {"0x15ad", "VMware"}, {"0x1234", "QEMU"}, {"0x1a03", "ASPEED"},
  };
  for (const auto& v : kVendors) {
    if (pciVendor == v.id) return v.word;
  }
  // An id outside the table is returned as it came, so an unlisted adapter still shows its number.
  return pciVendor;
}

}  // namespace

std::string SystemTool::getOSName() {
  std::string name = ReadOSField("/etc/os-release", "NAME");
  return name.empty() ? "Linux" : name;
}

std::string SystemTool::getOSVersion() {
  std::string version = ReadOSField("/etc/os-release", "VERSION");
  if (version.empty()) version = ReadOSField("/etc/os-release", "VERSION_ID");
  return version.empty() ? "Unknown" : version;
}

std::vector<std::pair<std::string, std::string>> SystemTool::getGraphicsCards() {
  return ReadGraphicsCards("/sys/class/drm");
}

std::string SystemTool::getCPUModel() {
  std::string model = ReadCPUModel("/proc/cpuinfo");
  return model.empty() ? "Unknown" : model;
}

std::vector<std::string> SystemTool::SplitStdString(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::string SystemTool::ReadOSField(const std::string& osRelease, const std::string& key) {
  std::ifstream in(osRelease);
  std::string line;
  const std::string prefix = key + "=";
  while (std::getline(in, line)) {
    // Matching from the line start with the "=" included keeps NAME from taking PRETTY_NAME= and
    // VERSION from taking VERSION_ID=.
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string value = Trim(line.substr(prefix.size()));
    // Only a matching pair of quotes is stripped; a value of one lone quote stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::string();
}

std::string SystemTool::ReadCPUModel(const std::string& cpuinfo) {
  std::ifstream in(cpuinfo);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The first processor's entry wins, and later colons stay in the value.
    if (Trim(line.substr(0, colon)) == "model name") return Trim(line.substr(colon + 1));
  }
  return std::string();
}

std::vector<std::pair<std::string, std::string>> SystemTool::ReadGraphicsCards(const std::string& drmFolder) {
  std::vector<std::string> cards;
  if (DIR* dir = opendir(drmFolder.c_str())) {
    static const std::regex cardName("card[0-9]+");
    while (dirent* entry = readdir(dir)) {
      // The whole name must match, which leaves out connectors such as card0-HDMI-A-1 and gives
      // the sort below digits to parse.
      if (std::regex_match(entry->d_name, cardName)) cards.push_back(entry->d_name);
    }
    closedir(dir);
  }
  // readdir promises no order, and comparing as numbers puts card2 before card10.
  std::sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a.substr(4)) < std::stoi(b.substr(4));
  });
  std::vector<std::pair<std::string, std::string>> result;
  for (const std::string& card : cards) {
    const std::string device = drmFolder + "/" + card + "/device";
    std::string driver;
    char target[4096];
    const ssize_t n = readlink((device + "/driver").c_str(), target, sizeof(target) - 1);
    // readlink writes no terminator, hence the byte kept spare above; without a link n is -1 and
    // the driver stays empty.
    if (n > 0) {
      target[n] = '\0';
      driver = target;
      const size_t slash = driver.rfind('/');
      if (slash != std::string::npos) driver = driver.substr(slash + 1);
    }
    result.emplace_back(VendorWord(ReadFirstLine(device + "/vendor")), driver);
  }
  return result;
}

}  // namespace repair
