// Alignment of several IMU orientation tracks to the first one.
#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "llog.h"
#include "multi_stillwake_system.h"

namespace stillwake {

namespace {

constexpr double kGridStep = 0.06666666666666667;
// The dot product of two unit quaternions is the cosine of half the angle between the rotations,
// so this bound lets a smoothed sample turn up to 1 degree from its reference.
constexpr double kSmoothBound = 0.9999619230641713;  // cos 0.5 degree
constexpr int kBlock = 32;

// Calls body once per index, possibly from several threads at once, and returns when the calls are
// done. body must write only what belongs to its own index.
template <typename F>
void ParallelRange(int64_t begin, int64_t end, const F& body) {
  if (end <= begin) return;
  tbb::task_group_context context;
  tbb::parallel_for(
      tbb::blocked_range<int64_t>(begin, end, 1),
      [&](const tbb::blocked_range<int64_t>& r) {
        for (int64_t i = r.begin(); i < r.end(); ++i) body(i);
      },
      tbb::auto_partitioner(), context);
}

// q and -q are the same rotation, hence the absolute value. Neither norm may be zero.
double AbsCos(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
  return std::abs(a.coeffs().dot(b.coeffs())) / (a.coeffs().norm() * b.coeffs().norm());
}

}  // namespace

// Moves each inner sample to the middle of two points on its adjoining segments, 2/3 of a step
// before and after it, then pulls it back towards reference if it strays past bound. Both end
// samples stay as they are. reference needs at least as many entries as track.
void smoothTrajectory(zor::QuaternionList& track, const zor::QuaternionList& reference, double bound) {
  // Neighbours are read from this copy, because other threads are overwriting track meanwhile.
  const zor::QuaternionList P = track;
  const int64_t L = static_cast<int64_t>(P.size());
  if (L < 3) return;
  ParallelRange(1, L - 1, [&](int64_t i) {
    const Eigen::Quaterniond s1 = SlerpNoNorm(P[i - 1], P[i], 1.0 / 3);
    const Eigen::Quaterniond s2 = SlerpNoNorm(P[i], P[i + 1], 2.0 / 3);
    const Eigen::Quaterniond m = SlerpNoNorm(s1, s2, 0.5);
    const Eigen::Quaterniond& o = reference[i];
    if (AbsCos(m, o) >= bound) {
      track[i] = m;
      return;
    }
    // Bisects for the smallest blend towards o that meets the bound. hi starts at o itself and
    // stays on the accepted side; seven halvings narrow the interval to 1/128.
    double lo = 0, hi = 1;
    for (int k = 0; k < 7; ++k) {
      const double mid = (lo + hi) / 2;
      if (std::abs(SlerpNoNorm(m, o, mid).coeffs().dot(o.coeffs())) > bound)
        hi = mid;
      else
        lo = mid;
    }
    track[i] = SlerpNoNorm(m, o, hi);
  });
}

void MultiStillwakeSystem::AlignAttitudeToWn(const StabilizerList& stabilizers, const zor::QuaternionList& offsets) {
  if (stabilizers.size() < 2) return;
  double start = -1e300, end = 1e300;
  for (const auto& s : stabilizers) {
    start = std::max(start, s->getAheadTimestamp());
    end = std::min(end, s->getTailTimestamp());
  }
  // Rounds to whole steps, then fits the step to the overlap: 0.12 s gives 1.8 + 0.5, so d = 2 and
  // three grid points 0.06 s apart.
  const int32_t d = static_cast<int32_t>((end - start) / kGridStep + 0.5);
  if (d < 1) {
    // The tracks must overlap by at least 1/30 s; nothing is changed otherwise.
    LOG(2) << "stillwake: imu tracks overlap too little to align (" << (end - start) << " s)";
    return;
  }
  const double step = (end - start) / d;
  std::vector<double> grid(static_cast<size_t>(d) + 1);
  for (int32_t k = 0; k <= d; ++k) grid[k] = start + k * step;
  std::vector<zor::QuaternionList> deltas;
  GetSmoothDeltaQuat(stabilizers, grid, offsets, deltas);
  FixRotation(stabilizers, start, end, grid, deltas);
}

void MultiStillwakeSystem::GetSmoothDeltaQuat(const StabilizerList& stabilizers, const std::vector<double>& grid,
                                              const zor::QuaternionList& offsets,
                                              std::vector<zor::QuaternionList>& deltas) {
  const size_t n = stabilizers.size();
  deltas.assign(n > 0 ? n - 1 : 0, zor::QuaternionList(grid.size(), Eigen::Quaterniond::Identity()));
  if (n < 2) return;
  ParallelRange(0, static_cast<int64_t>(grid.size()), [&](int64_t c) {
    zor::QuaternionList Q(n);
    for (size_t j = 0; j < n; ++j) {
      Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
      stabilizers[j]->getSmoothedQuaternion(q, grid[c]);
      const Eigen::Quaterniond o = j < offsets.size() ? offsets[j] : Eigen::Quaterniond::Identity();
      Q[j] = o * q;
    }
    // With unit quaternions, q_k * delta = o_k^-1 * o_0 * q_0, which is the first track's q_0 when
    // there are no offsets. The delta therefore has to be applied on the right, as FixRotation
    // does.
    for (size_t k = 1; k < n; ++k) deltas[k - 1][c] = Q[k].conjugate() * Q[0];
  });
  for (size_t k = 1; k < n; ++k) {
    // The unsmoothed deltas stay the reference for all three passes, so the drift allowed by the
    // bound does not add up from pass to pass.
    const zor::QuaternionList reference = deltas[k - 1];
    for (int pass = 0; pass < 3; ++pass) smoothTrajectory(deltas[k - 1], reference, kSmoothBound);
  }
}

void MultiStillwakeSystem::FixRotation(const StabilizerList& stabilizers, double start, double end,
                                       const std::vector<double>& grid, std::vector<zor::QuaternionList> deltas) {
  const int64_t G = static_cast<int64_t>(grid.size());
  if (G < 2) return;
  for (size_t k = 1; k < stabilizers.size() && k - 1 < deltas.size(); ++k) {
    zor::Stabilizer::RotationRing& R = *stabilizers[k]->GetAllRotations();
    const zor::Stabilizer::TimestampRing& T = *stabilizers[k]->GetAllTimestamps();
    const zor::QuaternionList& D = deltas[k - 1];
    const int64_t N = static_cast<int64_t>(std::min(R.size(), T.size()));
    // The extra block takes the remainder: 70 samples make blocks of 32, 32 and 6. For 64 samples
    // the third block is empty. Blocks share no sample, so the writes to R need no lock.
    ParallelRange(0, N / kBlock + 1, [&](int64_t b) {
      int64_t prev = -1;
      for (int64_t i = kBlock * b; i < std::min<int64_t>(N, kBlock * b + kBlock); ++i) {
        const double ts = T[static_cast<size_t>(i)];
        Eigen::Quaterniond C;
        // Outside the overlap there is no measured delta, so the nearest end's delta is held,
        // which avoids a jump at the border.
        if (ts <= start) {
          C = D.front();
        } else if (ts > end || ts >= grid[G - 1]) {
          C = D.back();
        } else {
          // Samples usually advance in time, so the bracket is first sought near the previous one:
          // from prev = 10 the scan can find brackets 9 to 13. Otherwise the bisection below
          // searches the whole grid.
          int64_t j = -1;
          if (prev >= 0) {
            const int64_t limit = std::min(prev + 4, G - 1);
            j = limit - 1;
            for (int64_t g = prev; g < limit; ++g) {
              if (grid[g] > ts) {
                j = g - 1;
                break;
              }
            }
            // After a gap, at a low sample rate or on a step back the scan misses the bracket.
            if (j < 0 || !(grid[j] <= ts && ts < grid[j + 1])) j = -1;
          }
          if (j < 0) {
            int64_t lo = 0, hi = G - 1;
            while (lo + 1 < hi) {
              const int64_t mid = (lo + hi) / 2;
              if (ts < grid[mid]) hi = mid; else lo = mid;
            }
            j = (ts >= grid[lo + 1]) ? lo + 1 : lo;
          }
          if (j >= G - 1) j = G - 2;
          prev = j;
          C = SlerpNoNorm(D[j], D[j + 1], (ts - grid[j]) / (grid[j + 1] - grid[j]));
        }
        R[static_cast<size_t>(i)] = R[static_cast<size_t>(i)] * C;
      }
    });
  }
}

}  // namespace stillwake
