// Test fixtures: media made with Debian's ffmpeg command, and MP4 boxes
// spliced into such files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace fftest {

// The folder where tests keep the files they share (made when missing): the build's
// "test-fixtures", or its kind of build's folder in the fixture cache kept across clones.
std::string FixtureRoot();

// A lavfi source of smooth colour waves, the same on every run (Debian's `gradients` source
// draws other colours each time); `phase` varies the picture.
std::string SmoothPattern(int w, int h, int phase);

// Files made once and shared by the test processes: the folder
// "<FixtureRoot()>/<name>-<hash of recipe>" is filled by `make` under a lock
// unless an earlier process completed it. Returns the folder, or an empty text when
// `make` failed.
std::string SharedFixtureDir(const std::string& name, const std::string& recipe,
                             const std::function<bool(const std::string& dir)>& make);
// The same for files that are only inputs to the tests (recordings rendered and encoded,
// which no test compares with what its own binary computes): builds of the tree that name one
// folder in ZOR_TEST_INPUT_FIXTURES share them, so a second build (the sanitizer one) makes
// none of them again. Without it, the build's own fixture folder.
std::string InputFixtureDir(const std::string& name, const std::string& recipe,
                            const std::function<bool(const std::string& dir)>& make);
// The folder of those shared inputs: ZOR_TEST_INPUT_FIXTURES, else FixtureRoot().
std::string InputFixtureRoot();

// The first frame of a lavfi source, rendered once by Debian's ffmpeg on one thread (geq's
// random() draws per slice) into raw video and shared as SharedFixtureDir shares it; returns the
// ffmpeg input options that read it back, or none when it failed. pix_fmt, w and h are the
// source's own, so filters after that input see the frame the source itself would hand them:
// recordings that filter one costly source many ways render it once.
std::vector<std::string> SharedSourceFrame(const std::string& name, const std::string& source,
                                           const std::string& pixFmt, int w, int h);

// Path, size and modification time of a tool, for the recipes of recordings it makes: a new
// package of it makes new recordings, and no process is started to ask its version. A name
// without a slash is looked up on PATH, as the shell does.
std::string ToolStamp(const std::string& tool);

// Runs Debian's ffmpeg with "-v error -y" and the given arguments; true on exit 0.
bool RunFfmpegTool(const std::vector<std::string>& args);

// What a shell command writes to its standard output (empty when it cannot run).
std::string CommandOutput(const std::string& command);

// From now on this process makes no new thread: each start is refused for want of room for
// its stack (for a forked child that tests a road without threads).
void RefuseNewThreads();

std::vector<uint8_t> ReadAll(const std::string& path);
bool WriteAll(const std::string& path, const std::vector<uint8_t>& data);

// One box header as found in a file.
struct Box {
  uint64_t offset = 0;   // of the header
  uint64_t size = 0;     // whole box
  uint32_t header = 8;   // 8, or 16 for 64-bit sizes
  std::string type;
};

// Boxes directly inside [begin, end) of data.
std::vector<Box> ListBoxes(const std::vector<uint8_t>& data, uint64_t begin, uint64_t end);
// Box of the path ("moov/trak#1/mdia/hdlr": "#n" picks the n-th sibling of
// that name), searched from the file's top level; nth applies to the last
// element. False when missing.
bool FindBox(const std::vector<uint8_t>& data, const std::string& path, Box* out, int nth = 0);
// Every box along the path, outermost first.
bool FindBoxChain(const std::vector<uint8_t>& data, const std::string& path, std::vector<Box>* chain);
// Offset of the first occurrence of the 4 letters in data at or after from.
int64_t FindTag(const std::vector<uint8_t>& data, const std::string& tag, uint64_t from = 0);

// A box of the type with the payload.
std::vector<uint8_t> MakeBox(const std::string& type, const std::vector<uint8_t>& payload);
// Inserts bytes at pos; the sizes of the enclosing boxes listed in parents
// grow by the inserted length, and chunk offsets (stco/co64) at or after pos
// move with the data.
void InsertBytes(std::vector<uint8_t>* data, uint64_t pos, const std::vector<uint8_t>& bytes,
                 const std::vector<Box>& parents);

uint32_t ReadBe32(const uint8_t* p);
uint64_t ReadBe64(const uint8_t* p);
void PutBe32(std::vector<uint8_t>* v, uint32_t x);
void WriteBe32(uint8_t* p, uint32_t x);

// The first track's display matrix in the file at path set to (a b; c d), whole numbers in 16.16
// units (a version 0 track header); false where there is none or the file cannot be written.
bool SetTrackMatrix(const std::string& path, int a, int b, int c, int d);

// The first track's one edit (a version 0 list) becomes two: the media's first shownS seconds, then half a
// second from resumeS on (times rounded to the file's units); every sample stays in the file. False where the boxes
// are not so.
bool SplitEdit(const std::string& path, double shownS, double resumeS);

// A copy of the file at `from` in `to` whose first media data box has `bytes` bytes from `at` (a fraction of its
// payload, 0 its start) replaced by pseudo-random bytes of the seed, as a card's bad block leaves them; false where
// there is no such box or the bytes do not fit in it.
bool DamageMediaData(const std::string& from, const std::string& to, double at, size_t bytes, uint32_t seed);

}  // namespace fftest
