// The watch of --until-settled over a plain drag.
#include "settle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {
namespace {

bool isFinitePoint(const double p[3]) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// One figure rising is enough, even if the other falls: inside points going from 5 to 3 while
// crossing pairs go from 0 to 1 is worse.
bool worseThan(const QualityTrend &now, const QualityTrend &before) {
  return now.insidePoints > before.insidePoints || now.crossingPairs > before.crossingPairs;
}

}  // namespace

// The checker is kept by reference, so it must outlive the watch.
SettleWatch::SettleWatch(const QualityChecker &checker, double epsilon, int moves,
                         double bodyDiagonal)
    : checker_(checker), givenEpsilon_(epsilon), bodyDiagonal_(bodyDiagonal) {
  outcome_.moves = moves;
}

// Must run before the first afterMove, which compares with the positions stored here and indexes
// them by the skin's points.
void SettleWatch::start(const host::Layer &skin, double offset) {
  outcome_.watched = true;
  // A given 0 is honoured and then settles only on a step that moves nothing. By default an offset
  // of 0.5 gives 0.005, and an offset of 0 with a diagonal of 200 gives 0.0002.
  if (givenEpsilon_ >= 0)
    outcome_.epsilon = givenEpsilon_;
  else if (offset > 0)
    outcome_.epsilon = offset * kSettleOffsetFraction;
  else
    outcome_.epsilon = bodyDiagonal_ * kSettleBodyFraction;
  last_.clear();
  for (const host::Point &p : skin.points) last_.push_back({p.pos[0], p.pos[1], p.pos[2]});
  outcome_.trendsWatched = checker_.available();
  if (outcome_.trendsWatched) lastTrend_ = checker_.trend(skin);
}

// Measures and updates in one pass, so it must be called exactly once a move: a second call would
// find no movement. The skin must keep the number and order of points it had at the start.
double SettleWatch::largestMoveSinceLast(const host::Layer &skin) {
  double largest = 0;
  for (size_t i = 0; i < skin.points.size(); ++i) {
    const double *p = skin.points[i].pos;
    host::Point3 &q = last_[i];
    // A point that is not finite before or after the step has no distance and is passed over. Its
    // position is stored all the same, so it counts again once two steps in a row are finite.
    if (isFinitePoint(p) && isFinitePoint(q.data()))
      largest = std::max(largest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
    q = {p[0], p[1], p[2]};
  }
  return largest;
}

bool SettleWatch::afterMove(int move, const host::Layer &skin) {
  outcome_.movesRun = move;
  outcome_.lastLargestMove = largestMoveSinceLast(skin);
  // After the last move there is nothing left to cut short, so neither reason to stop applies and
  // the outcome stays None.
  bool last = move >= outcome_.moves;
  if (outcome_.lastLargestMove <= outcome_.epsilon && !last) {
    outcome_.stop = SettleStop::Settled;
    outcome_.stoppedAt = move;
    return true;
  }
  // The cheap distance test above runs on each move, the costly trend only on some: a drag of 25
  // moves is checked after 10, 20 and 25.
  if (!outcome_.trendsWatched || (move % kTrendCheckMoves != 0 && !last)) return false;
  QualityTrend now = checker_.trend(skin);
  if (worseThan(now, lastTrend_) && !last) {
    outcome_.stop = SettleStop::Worse;
    outcome_.stoppedAt = move;
    outcome_.previous = lastTrend_;
    outcome_.worse = now;
    return true;
  }
  // The next check compares with this one, not with the start, so a rise is judged over one
  // interval. On a stop the older figures have already been copied to the outcome.
  lastTrend_ = now;
  return false;
}

std::string settleLine(const SettleOutcome &o) {
  if (!o.watched) return "";
  char text[512];
  switch (o.stop) {
    case SettleStop::Settled:
      std::snprintf(text, sizeof text,
                    "settle stopped after move %d of %d: no point moved more than %g in it "
                    "(largest %.6g)",
                    o.stoppedAt, o.moves, o.epsilon, o.lastLargestMove);
      break;
    case SettleStop::Worse: {
      // One or both figures may have risen, so each part is added on its own, with a comma only
      // when the first is there.
      std::string what;
      if (o.worse.insidePoints > o.previous.insidePoints)
        what = "skin points inside the body rose from " + std::to_string(o.previous.insidePoints) +
               " to " + std::to_string(o.worse.insidePoints);
      if (o.worse.crossingPairs > o.previous.crossingPairs)
        what += (what.empty() ? "" : ", ") + std::string("crossing skin polygon pairs rose from ") +
                std::to_string(o.previous.crossingPairs) + " to " +
                std::to_string(o.worse.crossingPairs);
      std::snprintf(text, sizeof text,
                    "settle stopped after move %d of %d: %s (checked every %d moves)", o.stoppedAt,
                    o.moves, what.c_str(), kTrendCheckMoves);
      break;
    }
    case SettleStop::None:
      std::snprintf(text, sizeof text,
                    "settle ran all %d moves: the last moved a point by %.6g (settled at %g)%s",
                    o.moves, o.lastLargestMove, o.epsilon,
                    o.trendsWatched ? "" : "; the quality figures are not watched in this build");
      break;
  }
  return text;
}

}  // namespace app
