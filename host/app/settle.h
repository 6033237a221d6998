// --until-settled: a plain drag that ends before its last move once the skin has settled (no
// point moved more than a distance in a step), or once the quality figures it watches get
// worse (skin points inside the body or pairs of crossing skin polygons rising).
#pragma once

#include <string>
#include <vector>

#include "quality.h"

namespace app {

// Without a distance given, a step counts as settled when no point moved more than this part
// of the offset, or, with offset 0, this part of the body's diagonal.
constexpr double kSettleOffsetFraction = 0.01;
constexpr double kSettleBodyFraction = 1e-6;
// The quality figures are watched every this many moves (and after the last one): each check
// builds a hierarchy of the skin and casts three rays a point, which on a dense skin costs
// about what a build does.
constexpr int kTrendCheckMoves = 10;

enum class SettleStop { None, Settled, Worse };

// What the watch saw, for the summary and the report.
struct SettleOutcome {
  bool watched = false;        // --until-settled was given and the drag moved at least once
  double epsilon = 0;          // model units
  bool trendsWatched = false;  // false in the build without Embree
  SettleStop stop = SettleStop::None;
  int stoppedAt = 0;  // the move after which the drag ended early; 0 when it ran every move
  int moves = 0;      // moves of the drag as planned
  int movesRun = 0;
  double lastLargestMove = 0;  // the largest move of the last step run (model units)
  // With SettleStop::Worse: the figures at the check before and at the one that stopped it.
  QualityTrend previous, worse;
};

class SettleWatch {
 public:
  // epsilon: the --until-settled distance, or a negative number for the default.
  SettleWatch(const QualityChecker &checker, double epsilon, int moves, double bodyDiagonal);

  // Before the first move, with the offset then in force: takes the skin as it is for the
  // start of the figures' watch.
  void start(const host::Layer &skin, double offset);
  // After move `move` (1-based) was built: true when the drag should end here.
  bool afterMove(int move, const host::Layer &skin);

  const SettleOutcome &outcome() const { return outcome_; }

 private:
  double largestMoveSinceLast(const host::Layer &skin);

  const QualityChecker &checker_;
  double givenEpsilon_;
  double bodyDiagonal_;
  SettleOutcome outcome_;
  std::vector<host::Point3> last_;
  QualityTrend lastTrend_;
};

// The summary's line about the watch ("settle ..."); empty when nothing was watched.
std::string settleLine(const SettleOutcome &outcome);

}  // namespace app
