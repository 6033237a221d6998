// --until-settled: a plain drag that ends before its last move once the skin has settled (no
// point moved more than a distance in a step), or once the quality figures it watches (skin
// points inside the body, pairs of crossing skin polygons, flipped skin polygons, in that
// order) have been worse than their best for more checks than its patience allows. The run
// keeps the best move: the last move whose figures were the best so far.
#pragma once

#include <string>
#include <vector>

#include "quality.h"

namespace app {

// Without a distance given, a step counts as settled when no point moved more than this part
// of the offset, or, with offset 0, this part of the body's diagonal.
constexpr double kSettleOffsetFraction = 0.01;
constexpr double kSettleBodyFraction = 1e-6;
// The quality figures are watched every this many moves (and after the last one, and at a
// settled move): each check builds a hierarchy of the skin and casts three rays a point, which
// on a dense skin costs about what a build does.
constexpr int kTrendCheckMoves = 10;
// Checks in a row whose figures may be worse than the best before the drag stops: a skin
// that folds for a while and comes clean again runs on.
constexpr int kDefaultSettlePatience = 2;
// The patience that never stops the drag for its figures (--settle-patience off).
constexpr int kSettlePatienceOff = -1;

enum class SettleStop { None, Settled, Worse };

// What the watch is asked to do.
struct SettleRule {
  double epsilon = -1;                       // the --until-settled distance; negative: default
  int patience = kDefaultSettlePatience;     // kSettlePatienceOff: figures never stop the drag
  bool keepLast = false;                     // --settle-keep last: the last move run is kept
};

// Whether a's figures are worse than b's: more inside points, then more crossing pairs, then
// more flipped polygons.
bool worseTrend(const QualityTrend &a, const QualityTrend &b);

// What the watch saw, for the summary and the report.
struct SettleOutcome {
  bool watched = false;        // --until-settled was given and the drag moved at least once
  double epsilon = 0;          // model units
  int patience = kDefaultSettlePatience;
  bool keepLast = false;
  bool trendsWatched = false;  // false in the build without Embree
  SettleStop stop = SettleStop::None;
  int stoppedAt = 0;  // the move after which the drag ended early; 0 when it ran every move
  int moves = 0;      // moves of the drag as planned
  int movesRun = 0;
  double lastLargestMove = 0;  // the largest move of the last step run (model units)
  // The best move (the last whose figures were the best so far; 0: the skin as it started) and
  // its figures; the move whose result the run keeps (the best, or the last run).
  int bestMove = 0;
  QualityTrend best;
  int keptMove = 0;
  // The checks whose figures were worse than the best so far, all told, and the figures at the
  // last of them (with SettleStop::Worse, the check that stopped the drag).
  int worseChecks = 0;
  QualityTrend worse;
};

class SettleWatch {
 public:
  SettleWatch(const QualityChecker &checker, const SettleRule &rule, int moves,
              double bodyDiagonal);

  // Before the first move, with the offset then in force: takes the skin as it is (its
  // scanned positions) for the start of the figures' watch.
  void start(const host::Layer &skin, double offset);
  // After move `move` (1-based) was built: true when the drag should end here.
  bool afterMove(int move, const host::Layer &skin);

  const SettleOutcome &outcome() const { return outcome_; }

 private:
  double largestMoveSinceLast(const host::Layer &skin);
  void check(int move, const host::Layer &skin);

  const QualityChecker &checker_;
  SettleRule rule_;
  double bodyDiagonal_;
  SettleOutcome outcome_;
  std::vector<host::Point3> scanned_, last_;
  int worseChecks_ = 0;
};

// The summary's line about the watch ("settle ..."); empty when nothing was watched.
std::string settleLine(const SettleOutcome &outcome);

}  // namespace app
