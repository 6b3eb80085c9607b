/*
 * Reads, checks and writes the text form of a lens calibration: a lens count, a run of fields for
 * each lens, and a final number that packs the layout with the lens version and, for one or two
 * legacy lenses, the type. isValidOffset settles the layout and field count, and parseOffset
 * relies on it to index fields by position. setOffset runs both and derives radii for version 3,
 * whose text has none. The setters swap whole lists without comparing lengths; getOffset has
 * writeText check them and print the layout that offsetVersion_ selects.
 */
#include "lens_offset.h"

#include <cmath>
#include <cstdint>

#include "lens_fit.h"
#include "lens_limits.h"
#include "lens_rotation.h"
#include "lens_table.h"
#include "offset_text.h"

namespace zor {
namespace {

using offset_text::AppendF;
using offset_text::ReadDouble;
using offset_text::ReadInt;

// Words such as nan and inf can't get in, nor can a plus sign or a space; an exponent can, with a
// small e.
bool AllowedChar(char ch) {
  return (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' || ch == 'e';
}

// Layout of a final field: 0 (legacy), 2 or 3; -1 when out of every range.
int LayoutOf(int finalField) {
  // The high 16 bits pick the layout: 1031 is legacy, 131328 (0x20100) is 2 and 196864 (0x30100)
  // is 3. A high half of 1 belongs to none.
  if (finalField >= 0 && finalField <= 0xFFFF) return 0;
  if (finalField >= 0x20000 && finalField <= 0x3FFFF) return finalField >> 16;
  return -1;
}

template <typename V>
bool Exactly(const V& v, int n) {
  return n >= 0 && v.size() == static_cast<size_t>(n);
}

template <typename V>
bool AtLeast(const V& v, int n) {
  // Without the first test a negative n, cast to size_t, would become huge and fail.
  return n <= 0 || v.size() >= static_cast<size_t>(n);
}

template <typename V>
bool Has(const V& v, int index) {
  return index >= 0 && static_cast<size_t>(index) < v.size();
}

// Entry index of three lists, or false when one of them lacks it.
template <typename T>
bool PickAt(int index, const std::vector<T>& a, T& x, const std::vector<T>& b, T& y, const std::vector<T>& c,
            T& z) {
  // All three are checked before the first write, so a failed call leaves x, y and z as they were.
  if (!Has(a, index) || !Has(b, index) || !Has(c, index)) return false;
  x = a[index];
  y = b[index];
  z = c[index];
  return true;
}

// Every value is finite: the text form has no spelling for the others.
bool AllFinite(const std::vector<float>& v, size_t first = SIZE_MAX) {
  // Values from first on are not looked at: writeText prints only four or five coefficients of a
  // longer list.
  for (size_t i = 0; i < v.size() && i < first; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

bool AllFinite(const std::vector<cv::Vec3f>& v) {
  for (const cv::Vec3f& t : v) {
    if (!std::isfinite(t[0]) || !std::isfinite(t[1]) || !std::isfinite(t[2])) return false;
  }
  return true;
}

// Resized to n; entries beyond the source read as 0.
void CopyFirst(const std::vector<float>& from, int n, std::vector<float>& to) {
  // A negative n gives an empty list; assign also wipes what the caller's list held, so no old
  // value is left behind a short source.
  to.assign(n > 0 ? n : 0, 0.f);
  for (size_t i = 0; i < to.size() && i < from.size(); ++i) to[i] = from[i];
}

// Fields numbered from 1, as the layouts count them.
class Fields {
 public:
  explicit Fields(const std::string& text) : f_(offset_text::Split(text, '_')) {}
  size_t count() const { return f_.size(); }
  // k runs from 1 to count(); 0 would wrap in the unsigned subtraction.
  int Int(size_t k) const { return ReadInt(f_[k - 1]); }
  float Float(size_t k) const { return static_cast<float>(ReadDouble(f_[k - 1])); }
  const std::string& Text(size_t k) const { return f_[k - 1]; }

 private:
  std::vector<std::string> f_;
};

// The numbers of a well-formed text lie where a camera writes them: every
// field finite, and per lens an image size, a centre on the frame and a focal
// length (version 3) or image-circle radius (the other layouts) in range. The
// frame is the size of the text, or for lenses of sizes of their own (three
// and more) up to that many of them side by side or stacked.
bool InRange(const Fields& f, int n, int layout) {
  // The first and final fields are left out: isValidOffset has already read both as integers and
  // checked their ranges.
  for (size_t k = 2; k < f.count(); ++k) {
    if (!lens_limits::Finite(ReadDouble(f.Text(k)))) return false;
  }
  // Only the legacy layout of three or more lenses widens the frame: with 3 lenses of width 1000 a
  // centre x of 2500 passes, which the other layouts refuse.
  const int64_t lenses = layout == 0 && n > 2 ? n : 1;
  // Takes field numbers, not values; the centre's y is the field after cx. Layouts with a single
  // radius pass its field for both focal arguments.
  auto lens = [&f, lenses](size_t focal, size_t focal2, size_t cx, size_t width, size_t height) {
    const int w = f.Int(width), h = f.Int(height);
    return lens_limits::Focal(ReadDouble(f.Text(focal))) && lens_limits::Focal(ReadDouble(f.Text(focal2))) &&
           lens_limits::ImageSide(w) && lens_limits::ImageSide(h) &&
           lens_limits::Centre(ReadDouble(f.Text(cx)), lenses * w) &&
           lens_limits::Centre(ReadDouble(f.Text(cx + 1)), lenses * h);
  };
  for (int j = 0; j < n; ++j) {
    const size_t i = static_cast<size_t>(j);
    bool ok = false;
    if (layout == 3) {
      // Field 1 is the lens count, so lens 0 starts at field 2 and, with 19 fields each, lens 1 at
      // 21. Field b is xi, which only has to be finite.
      const size_t b = 19 * i + 2;
      ok = lens(b + 1, b + 2, b + 3, b + 16, b + 17);
    } else if (layout == 2) {
      const size_t b = 16 * i + 2;
      ok = lens(b, b, b + 1, b + 13, b + 14);
    } else if (n == 1 || n == 2) {
      const size_t b = 6 * i + 2;
      // The one image size follows the last circle: fields 8 and 9 for one lens, 14 and 15 for
      // two.
      ok = lens(b, b, b + 1, 6 * n + 2, 6 * n + 3);
    } else {
      // With the lens count known, the field count tells the forms apart: three lenses make 38
      // fields with the ts_ values and 29 without.
      const size_t b = (f.count() == 12 * static_cast<size_t>(n) + 2 ? 12 : 9) * i + 2;
      ok = lens(b, b, b + 1, b + 6, b + 7);
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Returns 0 for a usable text and -1 otherwise. The checks go from characters to structure to
// values, and the later ones rely on the earlier.
int Offset::isValidOffset(const std::string& text) {
  for (char ch : text) {
    if (!AllowedChar(ch)) return -1;
  }
  const Fields fields(text);
  for (size_t k = 1; k <= fields.count(); ++k) {
    size_t points = 0;
    for (char ch : fields.Text(k)) points += ch == '.';
    // The lens count may hold no point and the other fields one at most, so 1.2.3 is refused
    // before it is read as a number.
    if (points > (k == 1 ? 0u : 1u)) return -1;
  }
  const int n = fields.Int(1);
  // Bounding n here keeps the products below small: 19 * 8 + 2 = 154 at most.
  if (n < 1 || n > lens_limits::kMaxLensCount) return -1;
  const int layout = LayoutOf(fields.Int(fields.count()));
  const size_t count = fields.count();
  bool fits = false;
  switch (layout) {
    case 3:
      fits = count == static_cast<size_t>(19 * n + 2);
      break;
    case 2:
      fits = count == static_cast<size_t>(16 * n + 2);
      break;
    case 0:
      // Count, six circle values, width, height and final field make 10. A second lens adds six
      // circle values and shares the size, hence 16.
      if (n == 1) {
        fits = count == 10;
      } else if (n == 2) {
        fits = count == 16;
      } else {
        fits = count == static_cast<size_t>(12 * n + 2) || count == static_cast<size_t>(9 * n + 2);
      }
      break;
    default:
      return -1;
  }
  // InRange runs only when the count fits, since it reads fields by position.
  return fits && InRange(fields, n, layout) ? 0 : -1;
}

// A refused text leaves the whole object as it was, the last accepted text included.
void Offset::setOffset(const std::string& text) {
  if (isValidOffset(text) != 0) return;
  offset_ = text;
  parseOffset(text);
  if (offsetVersion_ == 3) deriveRadius();
}

void Offset::parseOffset(const std::string& text) {
  // Checked here as well, so that a direct call can't index past the fields either.
  if (isValidOffset(text) != 0) return;
  const Fields f(text);
  const int finalField = f.Int(f.count());
  const int n = f.Int(1);
  offsetVersion_ = finalField >> 16;
  circleNum_ = n;
  // radius, cx, cy, yaw, pitch, roll of lens j from field b on
  auto readCircle = [&](size_t b, int j) {
    // Writes by index, so the lists, radius_ included, must be resized before the first call.
    radius_[j] = f.Float(b);
    centerX_[j] = f.Float(b + 1);
    centerY_[j] = f.Float(b + 2);
    yaw_[j] = f.Float(b + 3);
    pitch_[j] = f.Float(b + 4);
    roll_[j] = f.Float(b + 5);
  };

  if (offsetVersion_ == 0) {
    for (auto* v : {&radius_, &centerX_, &centerY_, &roll_, &pitch_, &yaw_}) v->resize(n);
    widths_.resize(n);
    heights_.resize(n);
    lensTypes_.resize(n);
    if (n == 2) {
      for (int j = 0; j < 2; ++j) {
        const size_t b = 6 * j + 2;
        readCircle(b, j);
        // Both lenses get the shared size and the type in the final field's low byte: 1031 = 4 *
        // 256 + 7 means version 4, type 7.
        widths_[j] = f.Int(14);
        heights_[j] = f.Int(15);
        lensTypes_[j] = static_cast<Lens::LENSTYPE>(finalField & 0xFF);
      }
      lensVersion_ = static_cast<Lens::LENSVER>(finalField >> 8);
    } else if (f.count() == static_cast<size_t>(12 * n + 2)) {
      ts_.clear();
      ts_.resize(n);
      for (int j = 0; j < n; ++j) {
        const size_t b = 12 * j + 2;
        readCircle(b, j);
        widths_[j] = f.Int(b + 6);
        heights_[j] = f.Int(b + 7);
        lensTypes_[j] = static_cast<Lens::LENSTYPE>(f.Int(b + 8));
        ts_[j] = cv::Vec3f(f.Float(b + 9), f.Float(b + 10), f.Float(b + 11));
      }
      // Each lens has a type field of its own in this form, so the whole final field is left for a
      // 16-bit version.
      lensVersion_ = static_cast<Lens::LENSVER>(finalField);
    } else {
      for (int j = 0; j < n; ++j) {
        const size_t b = 9 * j + 2;
        readCircle(b, j);
        widths_[j] = f.Int(b + 6);
        heights_[j] = f.Int(b + 7);
        // For three or more lenses b + 8 is the lens's own type field. For one lens it is field
        // 10, the final field itself, so the mask cuts off the version in its upper byte.
        lensTypes_[j] = static_cast<Lens::LENSTYPE>(f.Int(b + 8) & 0xFF);
      }
      lensVersion_ = static_cast<Lens::LENSVER>(n == 1 ? finalField >> 8 : finalField);
    }
    return;
  }

  for (auto* v : {&centerX_, &centerY_, &roll_, &pitch_, &yaw_}) v->resize(n);
  ts_.resize(n);
  distortion_.resize(n);
  widths_.resize(n);
  heights_.resize(n);
  lensTypes_.resize(n);
  // Bits 8 to 15 hold the version; the layout above them is masked off. The low byte is not read,
  // as each lens has its type field.
  lensVersion_ = static_cast<Lens::LENSVER>((finalField >> 8) & 0xFF);

  if (offsetVersion_ == 2) {
    // Needed before readCircle writes to it; version 3 has no radius field and leaves radius_ to
    // deriveRadius.
    radius_.resize(n);
    for (int j = 0; j < n; ++j) {
      const size_t b = 16 * j + 2;
      readCircle(b, j);
      ts_[j] = cv::Vec3f(f.Float(b + 6), f.Float(b + 7), f.Float(b + 8));
      distortion_[j] = {f.Float(b + 9), f.Float(b + 10), f.Float(b + 11), f.Float(b + 12)};
      widths_[j] = f.Int(b + 13);
      heights_[j] = f.Int(b + 14);
      lensTypes_[j] = static_cast<Lens::LENSTYPE>(f.Int(b + 15));
    }
    return;
  }

  xi_.resize(n);
  fx_.resize(n);
  fy_.resize(n);
  for (int j = 0; j < n; ++j) {
    const size_t b = 19 * j + 2;
    // Version 3 opens with xi, fx and fy in place of the radius, so readCircle doesn't fit and the
    // centre starts at b + 3.
    xi_[j] = f.Float(b);
    fx_[j] = f.Float(b + 1);
    fy_[j] = f.Float(b + 2);
    centerX_[j] = f.Float(b + 3);
    centerY_[j] = f.Float(b + 4);
    yaw_[j] = f.Float(b + 5);
    pitch_[j] = f.Float(b + 6);
    roll_[j] = f.Float(b + 7);
    ts_[j] = cv::Vec3f(f.Float(b + 8), f.Float(b + 9), f.Float(b + 10));
    distortion_[j] = {f.Float(b + 11), f.Float(b + 12), f.Float(b + 13), f.Float(b + 14), f.Float(b + 15)};
    widths_[j] = f.Int(b + 16);
    heights_[j] = f.Int(b + 17);
    lensTypes_[j] = static_cast<Lens::LENSTYPE>(f.Int(b + 18));
  }
}

// The radius is where a ray at half the field of view lands under the unified model with the
// stored distortion. Lenses that lack a value, or reach no finite positive radius, keep 0, so
// radius_ has one entry per lens.
void Offset::deriveRadius() {
  const int n = circleNum_;
  radius_.assign(n > 0 ? n : 0, 0.f);
  for (int i = 0; i < n; ++i) {
    if (!Has(lensTypes_, i) || !Has(xi_, i) || !Has(fx_, i) || !Has(fy_, i) || !Has(distortion_, i)) continue;
    // Half the field in radians: 180 degrees give pi / 2. With xi = 1 both the denominator and m
    // are then 1, so without distortion the radius equals the focal length.
    const double theta = getLensFov(lensTypes_[i]) * M_PI / 360.0;
    const double denom = xi_[i] + std::cos(theta);
    // At or behind the projection centre the ray never reaches the image.
    if (!(denom > 0)) continue;
    const double m = std::sin(theta) / denom;
    const double u = m * m;
    const std::vector<float>& d = distortion_[i];
    const double k1 = d.size() > 0 ? d[0] : 0, k2 = d.size() > 1 ? d[1] : 0, k3 = d.size() > 2 ? d[2] : 0;
    const double p = 1 + k1 * u + k2 * u * u + k3 * u * u * u;
    // Geometric mean of the two axes: 400 and 900 give 600.
    const float focal = sqrtf(fx_[i] * fy_[i]);
    const float radius = static_cast<float>(focal * p * std::sqrt(u));
    // Beyond the float range, or folded back through the centre by the
    // distortion, the rim has no radius either.
    if (std::isfinite(radius) && radius > 0) radius_[i] = radius;
  }
}

// The text is built in a local string first, so on failure both text and offset_ keep their old
// value.
bool Offset::getOffset(std::string& text) {
  std::string written;
  if (!writeText(written)) return false;
  offset_ = written;
  text = written;
  return true;
}

// Returns false when a list the layout needs has the wrong length or a value that is not finite.
// After a false, out may be empty or hold the start of a text and is not for use.
bool Offset::writeText(std::string& out) const {
  const int n = circleNum_;
  const bool angles = Exactly(centerX_, n) && Exactly(centerY_, n) && Exactly(yaw_, n) &&
                      Exactly(pitch_, n) && Exactly(roll_, n) && AllFinite(centerX_) && AllFinite(centerY_) &&
                      AllFinite(yaw_) && AllFinite(pitch_) && AllFinite(roll_);
  out.clear();
  const bool legacy = offsetVersion_ != 2 && offsetVersion_ != 3;
  // A number too wide for its bits would spill into its neighbour: version 256 shifted left by 8
  // is 65536, which would turn layout 2 into 3.
  if (!lens_limits::FinalFieldHolds(lensVersion_, lensTypes_.empty() ? 0 : lensTypes_[0], legacy, n)) return false;
  if (offsetVersion_ == 3) {
    if (!angles || !Exactly(xi_, n) || !Exactly(fx_, n) || !Exactly(fy_, n) || !Exactly(ts_, n) ||
        !Exactly(distortion_, n) || !Exactly(widths_, n) || !Exactly(heights_, n) || !AtLeast(lensTypes_, n)) {
      return false;
    }
    if (!AllFinite(xi_) || !AllFinite(fx_) || !AllFinite(fy_) || !AllFinite(ts_)) return false;
    for (const auto& d : distortion_) {
      // parseOffset reads five coefficients per lens in this layout; entries past the fifth are
      // neither checked nor printed.
      if (d.size() < 5 || !AllFinite(d, 5)) return false;
    }
    AppendF(&out, "%u_", static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) {
      const auto& d = distortion_[i];
      // The order must match the field numbers in parseOffset. Fixed decimals make the text a
      // rounded copy: a yaw of 0.0004 is printed as 0.000.
      AppendF(&out,
              "%0.6f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.6f_%0.6f_%0.6f_%0.8f_%0.8f_%0.8f_%0.8f_%0.8f_%d_%d_%d_",
              xi_[i], fx_[i], fy_[i], centerX_[i], centerY_[i], yaw_[i], pitch_[i], roll_[i], ts_[i][0], ts_[i][1],
              ts_[i][2], d[0], d[1], d[2], d[3], d[4], widths_[i], heights_[i], static_cast<int>(lensTypes_[i]));
    }
    // Lens version 1 gives 196864. The low byte stays 0 because types are printed per lens.
    AppendF(&out, "%d", (3 << 16) | (static_cast<int>(lensVersion_) << 8));
    return true;
  }
  if (offsetVersion_ == 2) {
    if (!angles || !Exactly(radius_, n) || !Exactly(ts_, n) || !Exactly(distortion_, n) || !Exactly(widths_, n) ||
        !Exactly(heights_, n) || !AtLeast(lensTypes_, n)) {
      return false;
    }
    if (!AllFinite(radius_) || !AllFinite(ts_)) return false;
    for (const auto& d : distortion_) {
      if (d.size() < 4 || !AllFinite(d, 4)) return false;
    }
    AppendF(&out, "%u_", static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) {
      const auto& d = distortion_[i];
      AppendF(&out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.6f_%0.6f_%0.6f_%0.8f_%0.8f_%0.8f_%0.8f_%d_%d_%d_",
              radius_[i], centerX_[i], centerY_[i], yaw_[i], pitch_[i], roll_[i], ts_[i][0], ts_[i][1], ts_[i][2],
              d[0], d[1], d[2], d[3], widths_[i], heights_[i], static_cast<int>(lensTypes_[i]));
    }
    AppendF(&out, "%d", (2 << 16) | (static_cast<int>(lensVersion_) << 8));
    return true;
  }

  // Legacy: the one- and two-lens forms print lens 0's size and type only.
  const int printed = n == 1 || n == 2 ? 1 : n;
  // The two-lens form still needs two widths, while one height and one type are enough.
  if (!angles || !Exactly(radius_, n) || !Exactly(widths_, n) || !AtLeast(lensTypes_, printed) ||
      !AtLeast(heights_, printed) || !AllFinite(radius_)) {
    return false;
  }
  const int version = static_cast<int>(lensVersion_);
  AppendF(&out, "%u_", static_cast<unsigned>(n));
  if (n == 1) {
    // Type in the low byte, version above it, as parseOffset splits them: version 4 and type 7
    // print 1031.
    AppendF(&out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%d_%d_%d", radius_[0], centerX_[0], centerY_[0], yaw_[0],
            pitch_[0], roll_[0], widths_[0], heights_[0], (version << 8) | static_cast<int>(lensTypes_[0]));
    return true;
  }
  if (n == 2) {
    for (int i = 0; i < 2; ++i) {
      AppendF(&out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_", radius_[i], centerX_[i], centerY_[i], yaw_[i],
              pitch_[i], roll_[i]);
    }
    AppendF(&out, "%d_%d_%d", widths_[0], heights_[0], (version << 8) | static_cast<int>(lensTypes_[0]));
    return true;
  }
  // The length of ts_ alone picks the form: n entries give 12 fields per lens, any other length
  // gives 9 and ts_ is not written.
  const bool longForm = Exactly(ts_, n);
  if (longForm && !AllFinite(ts_)) return false;
  for (int i = 0; i < n; ++i) {
    AppendF(&out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%d_%d_%d_", radius_[i], centerX_[i], centerY_[i], yaw_[i],
            pitch_[i], roll_[i], widths_[i], heights_[i], static_cast<int>(lensTypes_[i]));
    if (longForm) AppendF(&out, "%0.3f_%0.3f_%0.3f_", ts_[i][0], ts_[i][1], ts_[i][2]);
  }
  AppendF(&out, "%d", version);
  return true;
}

// Changes the layout number and converts nothing; other numbers are ignored. After a move from 2
// to 3, getOffset fails until xi_, fx_ and fy_ have n entries and each lens has five coefficients.
void Offset::setOffsetVersion(int version) {
  if (version == 0 || version == 2 || version == 3) offsetVersion_ = version;
}

bool Offset::getCircleNum(int& n) const {
  n = circleNum_;
  return true;
}

bool Offset::getVersion(Lens::LENSVER& version) const {
  version = lensVersion_;
  return true;
}

bool Offset::getLensType(std::vector<Lens::LENSTYPE>& types) const {
  types = lensTypes_;
  return true;
}

bool Offset::getLensType(Lens::LENSTYPE& type, int index) const {
  if (!Has(lensTypes_, index)) return false;
  type = lensTypes_[index];
  return true;
}

bool Offset::getSize(std::vector<int>& widths, std::vector<int>& heights) const {
  // Copies the lists at their own length, whereas getCircle fits its results to circleNum_.
  widths = widths_;
  heights = heights_;
  return true;
}

bool Offset::getSize(int& width, int& height, int index) const {
  if (!Has(widths_, index) || !Has(heights_, index)) return false;
  width = widths_[index];
  height = heights_[index];
  return true;
}

// Lengths are not compared with circleNum_ here; a mismatch can make a later getOffset return
// false.
void Offset::setSize(std::vector<int> widths, std::vector<int> heights) {
  widths_ = std::move(widths);
  heights_ = std::move(heights);
}

bool Offset::getCircle(std::vector<float>& cx, std::vector<float>& cy, std::vector<float>& radius) const {
  // Exactly circleNum_ entries come back, 0 where a list is too short.
  CopyFirst(centerX_, circleNum_, cx);
  CopyFirst(centerY_, circleNum_, cy);
  CopyFirst(radius_, circleNum_, radius);
  return true;
}

bool Offset::getCircle(float& cx, float& cy, float& radius, int index) const {
  return PickAt(index, centerX_, cx, centerY_, cy, radius_, radius);
}

void Offset::setCircle(std::vector<float> cx, std::vector<float> cy, std::vector<float> radius) {
  centerX_ = std::move(cx);
  centerY_ = std::move(cy);
  radius_ = std::move(radius);
}

bool Offset::getCircle(std::vector<float>& cx, std::vector<float>& cy, std::vector<float>& fx,
                       std::vector<float>& fy, std::vector<float>& xi) const {
  // On false the caller's lists are not touched.
  if (offsetVersion_ != 3) return false;
  CopyFirst(centerX_, circleNum_, cx);
  CopyFirst(centerY_, circleNum_, cy);
  CopyFirst(fx_, circleNum_, fx);
  CopyFirst(fy_, circleNum_, fy);
  CopyFirst(xi_, circleNum_, xi);
  return true;
}

// radius_ keeps its value: setOffset, not this setter, derives it from the projection values.
void Offset::setCircle(std::vector<float> cx, std::vector<float> cy, std::vector<float> fx,
                       std::vector<float> fy, std::vector<float> xi) {
  centerX_ = std::move(cx);
  centerY_ = std::move(cy);
  fx_ = std::move(fx);
  fy_ = std::move(fy);
  xi_ = std::move(xi);
}

bool Offset::getEuler(std::vector<float>& roll, std::vector<float>& pitch, std::vector<float>& yaw) const {
  roll = roll_;
  pitch = pitch_;
  yaw = yaw_;
  return true;
}

bool Offset::getEuler(float& roll, float& pitch, float& yaw, int index) const {
  return PickAt(index, roll_, roll, pitch_, pitch, yaw_, yaw);
}

// Arguments go roll, pitch, yaw, the reverse of the text's field order.
void Offset::setEuler(std::vector<float> roll, std::vector<float> pitch, std::vector<float> yaw) {
  roll_ = std::move(roll);
  pitch_ = std::move(pitch);
  yaw_ = std::move(yaw);
}

bool Offset::getTs(std::vector<cv::Vec3f>& ts) const {
  ts = ts_;
  return true;
}

bool Offset::getDistortion(std::vector<std::vector<float>>& distortion) const {
  distortion.clear();
  distortion.resize(circleNum_ > 0 ? circleNum_ : 0);
  // A lens with neither stored coefficients nor a type keeps an empty list, and the call still
  // returns true.
  for (int i = 0; i < circleNum_; ++i) getDistortion(distortion[i], i);
  return true;
}

bool Offset::getDistortion(std::vector<float>& distortion, int index) const {
  if (index < 0 || index >= circleNum_) return false;
  // Stored coefficients count only when there is one list per lens. Otherwise the lens type's
  // polynomial supplies four numbers, the first of them 1.
  if (Exactly(distortion_, circleNum_)) {
    distortion = distortion_[index];
    return true;
  }
  if (!Has(lensTypes_, index)) return false;
  double q[4];
  getLensV2Poly(lensTypes_[index], q);
  distortion.assign({static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
                     static_cast<float>(q[3])});
  return true;
}

bool Offset::getFocalLength(std::vector<float>& focal) const {
  focal.clear();
  if (circleNum_ <= 0) return true;
  focal.resize(circleNum_, 0.f);
  // One choice for the whole object: once fx_ and fy_ have entries, a lens missing from them gets
  // 0 and is not worked out from its radius.
  const bool projected = !fx_.empty() && !fy_.empty();
  for (int i = 0; i < circleNum_; ++i) {
    if (projected && Has(fx_, i) && Has(fy_, i)) {
      focal[i] = sqrtf(fx_[i] * fy_[i]);
    } else if (!projected && Has(lensTypes_, i) && Has(radius_, i)) {
      focal[i] = getFocalFromLens(lensTypes_[i], radius_[i]);
    }
  }
  return true;
}

// Pitch turns about Y, yaw about Z and roll about X; the three methods differ in the axis alone.
void Offset::rotPitch(float degrees, float* m) {
  lens_rotation::Apply(lens_rotation::Axis::Y, lens_rotation::DoublePrecisionRadians(degrees), m);
}

void Offset::rotYaw(float degrees, float* m) {
  lens_rotation::Apply(lens_rotation::Axis::Z, lens_rotation::DoublePrecisionRadians(degrees), m);
}

void Offset::rotRoll(float degrees, float* m) {
  lens_rotation::Apply(lens_rotation::Axis::X, lens_rotation::DoublePrecisionRadians(degrees), m);
}

}  // namespace zor
