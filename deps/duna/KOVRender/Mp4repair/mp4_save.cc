// Writes the rebuilt file: ftyp, the damaged media data, the rebuilt moov.
#include <climits>
#include <vector>

#include "llog.h"
#include "media_copy.h"
#include "mp4.h"

namespace zor {
namespace mp4repair {

bool Mp4::Save(const std::string& path, const std::vector<uint8_t>& extra) {
  LOG(1) << "Saving to: " << path;
  if (!root_) {
    LOG(3) << "No file opened.\n";
    return false;
  }
  int32_t movieTimeScale = timeScale_;
  if (movieTimeScale == 0) {
    movieTimeScale = 600;
    LOG(1) << "Using new movie time scale: " << 600;
  }
  duration_ = 0;
  RemoveLeftOutTracks();
  TakeOwnHeaderTimes();
  // The reference's composition tables and sample dependency flags describe its own pictures:
  // they go before the tables are rebuilt, and tracks with reordered pictures get their own. Its
  // other tables of one entry per sample (shadow sync samples, padding bits, sub-samples,
  // degradation priorities, auxiliary information and its offsets into its own file) go too.
  if (auto moov = root_->AtomByName("moov")) {
    for (const char* table : {"ctts", "cslg", "stps", "sdtp", "stsh", "padb", "subs", "stdp", "saiz", "saio"})
      moov->Prune(table);
  }

  // A timecode track's one sample lasts as long as the pictures (else the movie): the other
  // tracks go first, so that their duration is known when it comes.
  auto timecode = [&](size_t i) { return tracks_[i]->codec && tracks_[i]->codec->name == "tmcd"; };
  std::vector<size_t> order;
  for (size_t i = 0; i < tracks_.size(); i++)
    if (!timecode(i)) order.push_back(i);
  for (size_t i = 0; i < tracks_.size(); i++)
    if (timecode(i)) order.push_back(i);
  int64_t pictures = 0;  // the longest video track, in the movie's time scale
  for (size_t i : order) {
    if (LeftOut(static_cast<int>(i))) continue;
    Track& track = *tracks_[i];
    std::string type = track.codec ? track.codec->name : "";
    if (track.packetOffsets.empty() && track.packetSizes.empty()) {
      LOG(1) << "video don't has this track: " << track.handlerType;
      // Nothing of this track survived: its reference tables would point into unrelated data.
      track.duration = 0;
      track.sampleCount = 0;
      track.constantDuration = 0;
      track.sampleDurations.clear();
      track.sampleSizes.clear();
      track.keyframes.clear();
      track.WriteToAtoms(movieTimeScale);
      if (auto tkhd = track.trak ? track.trak->AtomByName("tkhd") : nullptr) SetTrackHeaderDuration(*tkhd, 0);
      continue;
    }
    LOG(1) << "Track " << i << " (" << type << "): duration: " << track.duration << " timescale: " << track.timeScale
           << "\n";
    if (track.timeScale == 0 && track.duration != 0) LOG(1) << "Track " << i << " (" << type << ") has no time scale.\n";
    const int64_t spanned = pictures > 0 ? pictures : duration_;
    if (timecode(i) && track.sampleCount == 1 && track.timeScale > 0 && spanned > 0) {
      const int64_t movie = RescaleUp(spanned, movieTimeScale, track.timeScale);
      if (movie <= INT32_MAX) {
        track.sampleDurations.clear();
        track.constantDuration = static_cast<int32_t>(movie);
        track.duration = movie;
      }
    }
    track.WriteToAtoms(movieTimeScale);
    // The bit rates that the sample description states are those of the rebuilt samples.
    auto stsd = track.trak ? track.trak->AtomByName("stsd") : nullptr;
    if (stsd && (track.handlerType == "vide" || track.handlerType == "soun"))
      TakeBitRates(*stsd, track.handlerType == "vide", track.SampleBitRates());
    // As long as the track's edits: the sound's priming that its edit skips is not shown.
    int64_t d = RescaleUp(track.ShownDuration(), track.timeScale, movieTimeScale);
    if (track.handlerType == "vide" && d > pictures) pictures = d;
    d += track.editDelay;  // the track shows after its empty edits
    if (d > duration_) duration_ = d;
    auto tkhd = track.trak ? track.trak->AtomByName("tkhd") : nullptr;
    if (!tkhd) {
      LOG(1) << "Missing tkhd box (track header).\n";
    } else if (TrackHeaderDuration(*tkhd) != d) {
      LOG(1) << "Adjusting track duration to movie timescale: New duration: " << d
             << " timescale: " << movieTimeScale << ".\n";
      SetTrackHeaderDuration(*tkhd, d);
    }
  }
  LOG(1) << "Movie duration: " << double(duration_) / movieTimeScale << "s with timescale: " << movieTimeScale
         << "\n";

  auto mvhd = root_->AtomByName("mvhd");
  if (!mvhd) {
    LOG(1) << "Missing mvhd box (movie header)";
    return false;
  }
  SetHeaderDuration(*mvhd, duration_);

  std::shared_ptr<Atom> ftyp, moov, mdat;
  for (auto& child : root_->children) {
    if (!ftyp && child->Is("ftyp")) ftyp = child;
    if (!moov && child->Is("moov")) moov = child;
    if (!mdat && child->Is("mdat")) mdat = child;
  }
  if (!moov) {
    LOG(1) << "Missing moov box (movie).\n";
    if (!mdat) LOG(1) << "Missing mdat box (media data).\n";
    return false;
  }
  if (!mdat) {
    LOG(1) << "Missing mdat box (media data).\n";
    return false;
  }
  root_->UpdateLength();

  int64_t shift = mdat->HeaderSize() + (ftyp ? static_cast<int64_t>(ftyp->length) : 0);
  for (auto& t : tracks_) {
    if (!t->trak) continue;
    if (!t->packetOffsets.empty()) {
      for (int64_t& o : t->packetOffsets) o += shift;
      t->WriteToAtoms(movieTimeScale);
    } else if (!t->packetSizes.empty()) {
      t->WriteToAtoms(movieTimeScale);
    } else {
      LOG(1) << "video don't has this track: " << t->handlerType;
    }
  }

  // What the copy beside the scan put in place is not written again, where it is this file's.
  int64_t copied = 0;
  auto window = std::dynamic_pointer_cast<BufferedAtom>(mdat);
  if (mediaCopy_) {
    copied = mediaCopy_->Finish();
    if (!window || mediaCopy_->target() != path || mediaCopy_->sourceStart() != window->begin ||
        mediaCopy_->targetStart() != shift)
      copied = 0;
    mediaCopy_.reset();
  }
  if (window) window->contentWritten = copied;
  File out;
  if (!out.Create(path, copied > 0)) {
    LOG(1) << "Could not create file for writing: " << path;
    return false;
  }
  // The media data's bytes that the scan marked are written over in place.
  auto markBrokenLinks = [&]() {
    const int64_t end = out.Pos();
    for (const auto& link : brokenLinks_) {
      out.Seek(shift + link.first);
      const char header = static_cast<char>(link.second);
      if (out.WriteChar(&header, 1) != 1) return false;
    }
    out.Seek(end);
    return true;
  };
  bool ok = (!ftyp || ftyp->Write(out)) && mdat->Write(out) && markBrokenLinks() && moov->Write(out);
  if (ok && !extra.empty()) ok = out.Write(extra) == static_cast<int64_t>(extra.size());
  if (window) window->contentWritten = 0;
  // Bytes of an earlier copy that the file does not hold go.
  if (ok && copied > 0) ok = out.CutBehindWritten();
  // Writes held in the stream's buffer fail only when it is flushed.
  ok = ok && out.Flush();
  if (!ok) {
    noSpace_ = out.NoSpaceLeft();
    LOG(3) << "Could not write the file: " << path << (noSpace_ ? ": no space left on the disk" : "");
  }
  return ok;
}

}  // namespace mp4repair
}  // namespace zor
