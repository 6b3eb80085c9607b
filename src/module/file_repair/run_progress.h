// The container repair's share of a run's progress.
#pragma once

namespace repair {

// The container repair's progress in percent when the engine of the group after `finishedGroups`
// of `groups` is at `percent`: each group takes a whole hundredth share of 100 (none past 100
// groups), and the result is truncated.
int Mp4Progress(int percent, int finishedGroups, int groups);

}  // namespace repair
