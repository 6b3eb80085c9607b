/*
 * Sorts box types into kinds so that a parser knows which to descend into. The first lookup builds
 * one map from the type list, keyed by the big-endian four-character code, and later lookups only
 * read it. A type missing from that list gets a shared default row, even where one of the two kind
 * lists names it, so a new container belongs in both.
 */
#include "definition.h"

#include <map>
#include <mutex>

namespace zor {
namespace mp4repair {
namespace {

const char* const kTypes[] = {
    "ftyp", "moov", "mdat", "pdin", "moof", "mfhd", "traf", "tfhd", "trun", "mfra", "tfra", "mfro", "free", "skip",
    "uuid", "mvhd", "iods", "drm ", "trak", "tkhd", "tref", "mdia", "tapt", "clef", "prof", "enof", "mdhd", "minf",
    "hdlr", "vmhd", "smhd", "hmhd", "nmhd", "gmhd", "dinf", "dref", "url ", "urn ", "stbl", "stts", "ctts", "cslg",
    "stsd", "stsz", "stz2", "stsc", "stco", "co64", "stss", "stsh", "stdp", "padb", "sdtp", "sbgp", "sbgp", "stps",
    "edts", "elst", "udta", "meta", "mvex", "mehd", "trex", "subs", "xml ", "bxml", "iloc", "pitm", "ipro", "iinf",
    "infe", "sinf", "frma", "imif", "schm", "schi", "skcr", "user", "key ", "iviv", "righ", "name", "priv", "iKMS",
    "iSFM", "iSLT", "IKEY", "hint", "dpnd", "ipir", "mpod", "sync", "chap", "ipmc", "tims", "tsro", "snro", "srpp",
    "hnti", "rtp ", "sdp ", "hinf", "name", "trpy", "nump", "tpyl", "totl", "npck", "maxr", "dmed", "dimm", "drep",
    "tmin", "tmax", "pmax", "dmax", "payt", "tpay", "drms", "drmi", "alac", "mp4a", "mp4s", "mp4v", "avc1", "avcp",
    "text", "jpeg", "tx3g", "rtp ", "srtp", "enca", "encv", "enct", "encs", "samr", "sawb", "sawp", "s263", "sevc",
    "sqcp", "ssmv", "tmcd", "alac", "avcC", "damr", "d263", "dawp", "devc", "dqcp", "dsmv", "bitr", "btrt", "m4ds",
    "ftab", "cprt", "titl", "auth", "perf", "gnre", "dscp", "albm", "yrrc", "rtng", "clsf", "kywd", "loci", "ID32",
    "ilst", "----", "mean", "name", "esds"};

const char* const kContainers[] = {"moov", "moof", "traf", "mfra", "trak", "tref", "mdia", "tapt", "minf", "dinf",
                                   "stbl", "edts", "udta", "mvex", "ipro", "sinf", "hnti", "hinf", "ilst", "----"};

const char* const kSampleEntries[] = {"stsd", "meta", "schi", "drms", "drmi", "mp4a", "mp4s", "mp4v", "avc1",
                                      "avcp", "text", "jpeg", "tx3g", "rtp ", "srtp", "enca", "encv", "enct",
                                      "encs", "samr", "sawb", "sawp", "s263", "sevc", "sqcp", "ssmv", "tmcd"};

// The container list is searched first and would win over the second list; a type in neither gets
// 3. So moov gives 0, meta gives 2 and ftyp gives 3.
int KindOf(const char* type) {
  uint32_t key = FourCC(type);
  for (const char* c : kContainers)
    if (FourCC(c) == key) return 0;
  for (const char* s : kSampleEntries)
    if (FourCC(s) == key) return 2;
  return 3;
}

const std::map<uint32_t, AtomDefinition>& Table() {
  static std::map<uint32_t, AtomDefinition>* table = nullptr;
  static std::once_flag once;
  // Threads that arrive together wait here until the map is filled. It is never deleted or changed
  // afterwards, so references to its rows stay valid and reads need no lock.
  std::call_once(once, [] {
    table = new std::map<uint32_t, AtomDefinition>();
    for (const char* t : kTypes) (*table)[FourCC(t)] = AtomDefinition{t, KindOf(t)};  // last row counts
  });
  return *table;
}

}  // namespace

// Reads exactly four bytes, first one highest: "moov" becomes 0x6D6F6F76. Without the uint8_t
// casts, a byte above 0x7F could be sign-extended over the higher ones.
uint32_t FourCC(const char* name) {
  return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) | (uint32_t(uint8_t(name[2])) << 8) |
         uint32_t(uint8_t(name[3]));
}

const AtomDefinition& Definition(uint32_t fourcc) {
  static const AtomDefinition kDefault{"<()>", 4};
  const auto& table = Table();
  auto it = table.find(fourcc);
  // The default row carries no type of its own, so the caller must keep the code it asked for.
  return it == table.end() ? kDefault : it->second;
}

}  // namespace mp4repair
}  // namespace zor
