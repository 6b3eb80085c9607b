#pragma once

namespace vslam {
namespace util {
namespace angle {

// angle_1 - angle_2 in degrees, wrapped once each way into (-180, 180].
float diff(float angle_1, float angle_2);

// Decides acos(cos_value) * 180 / pi < threshold (in degrees) as that formula does, with the
// arc cosine only for cosines within 1e-9 of the threshold's own (or every one, for a
// threshold outside (0, 90)).
class below_threshold {
public:
    explicit below_threshold(double threshold);
    bool operator()(double cos_value) const;

private:
    double threshold_;
    // Cosines above above_ (up to 1) lie below the threshold, those under under_ do not.
    double above_;
    double under_;
};

} // namespace angle
} // namespace util
} // namespace vslam
