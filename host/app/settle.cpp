// The watch of --until-settled over a plain drag.
#include "settle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {
namespace {

// Watches a drag move by move, decides when it may end early and records which move's result is
// kept. start() has to run before the first afterMove(), because it sets the distance that counts
// as settled and takes the baseline positions and figures. Each afterMove() then measures the step
// against last_, has check() compare the figures at some of the moves, and updates outcome_, which
// settleLine() later turns into text. Without an available checker only the distance can end the
// drag.
bool isFinitePoint(const double p[3]) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

std::string figures(const QualityTrend &t) {
  return std::to_string(t.insidePoints) + " inside, " + std::to_string(t.crossingPairs) +
         " crossing pairs, " + std::to_string(t.flippedPolygons) + " flipped";
}

}  // namespace

// A later figure counts only when the earlier ones are equal: 0 inside with 50 crossing pairs
// beats 1 inside with none. Equal figures are not worse, so check() moves the best on to the later
// move.
bool worseTrend(const QualityTrend &a, const QualityTrend &b) {
  if (a.insidePoints != b.insidePoints) return a.insidePoints > b.insidePoints;
  if (a.crossingPairs != b.crossingPairs) return a.crossingPairs > b.crossingPairs;
  return a.flippedPolygons > b.flippedPolygons;
}

SettleWatch::SettleWatch(const QualityChecker &checker, const SettleRule &rule, int moves,
                         double bodyDiagonal)
    : checker_(checker), rule_(rule), bodyDiagonal_(bodyDiagonal) {
  outcome_.moves = moves;
  outcome_.patience = rule.patience;
  outcome_.keepLast = rule.keepLast;
}

void SettleWatch::start(const host::Layer &skin, double offset) {
  outcome_.watched = true;
  // A given distance of 0 is used as it is, and then only a step that moves no point settles. With
  // the default, an offset of 0.5 gives 0.005.
  if (rule_.epsilon >= 0)
    outcome_.epsilon = rule_.epsilon;
  else if (offset > 0)
    outcome_.epsilon = offset * kSettleOffsetFraction;
  else
    outcome_.epsilon = bodyDiagonal_ * kSettleBodyFraction;
  scanned_.clear();
  for (const host::Point &p : skin.points) scanned_.push_back({p.pos[0], p.pos[1], p.pos[2]});
  last_ = scanned_;
  outcome_.trendsWatched = checker_.available();
  // The untouched skin is the first best, as move 0, so a drag whose checks all come out worse
  // keeps move 0.
  if (outcome_.trendsWatched) outcome_.best = checker_.trend(skin, &scanned_);
}

// Measures the step and advances last_ in one pass, so it must run once per move: a second call
// would return 0. It indexes last_ by skin point, so the skin must not have gained points since
// start().
double SettleWatch::largestMoveSinceLast(const host::Layer &skin) {
  double largest = 0;
  for (size_t i = 0; i < skin.points.size(); ++i) {
    const double *p = skin.points[i].pos;
    host::Point3 &q = last_[i];
    if (isFinitePoint(p) && isFinitePoint(q.data()))
      largest = std::max(largest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
    // Stored even when not finite, so a point that becomes finite again is measured only from the
    // move after that.
    q = {p[0], p[1], p[2]};
  }
  return largest;
}

// The figures now against the best so far: as good or better makes this the best move.
void SettleWatch::check(int move, const host::Layer &skin) {
  QualityTrend now = checker_.trend(skin, &scanned_);
  if (!worseTrend(now, outcome_.best)) {
    outcome_.best = now;
    outcome_.bestMove = move;
    // A tie or an improvement ends the run of worse checks; outcome_.worseChecks keeps the total.
    worseChecks_ = 0;
  } else {
    worseChecks_++;
    outcome_.worseChecks++;
    outcome_.worse = now;
  }
}

bool SettleWatch::afterMove(int move, const host::Layer &skin) {
  outcome_.movesRun = move;
  outcome_.lastLargestMove = largestMoveSinceLast(skin);
  bool last = move >= outcome_.moves;
  // The last planned move never counts as settled, since nothing is left to cut short.
  bool settled = outcome_.lastLargestMove <= outcome_.epsilon && !last;
  bool stop = false;
  if (!outcome_.trendsWatched) {
    // Without the figures the last move run is the one kept.
    outcome_.bestMove = move;
  } else if (move % kTrendCheckMoves == 0 || last || settled) {
    check(move, skin);
    // With a patience of 2 the third worse check in a row stops the drag (3 > 2).
    if (rule_.patience != kSettlePatienceOff && worseChecks_ > rule_.patience && !last) {
      outcome_.stop = SettleStop::Worse;
      stop = true;
    }
  }
  // When one move is both settled and one worse check too many, Worse stays the reported reason.
  if (settled && !stop) {
    outcome_.stop = SettleStop::Settled;
    stop = true;
  }
  if (stop) outcome_.stoppedAt = move;
  outcome_.keptMove = rule_.keepLast ? move : outcome_.bestMove;
  return stop;
}

std::string settleLine(const SettleOutcome &o) {
  if (!o.watched) return "";
  char text[768];
  switch (o.stop) {
    case SettleStop::Settled:
      std::snprintf(text, sizeof text,
                    "settle stopped after move %d of %d: no point moved more than %g in it "
                    "(largest %.6g)",
                    o.stoppedAt, o.moves, o.epsilon, o.lastLargestMove);
      break;
    case SettleStop::Worse:
      std::snprintf(text, sizeof text,
                    "settle stopped after move %d of %d: the figures were worse than at move %d "
                    "(%s) at %d checks in a row, now %s (checked every %d moves)",
                    o.stoppedAt, o.moves, o.bestMove, figures(o.best).c_str(), o.patience + 1,
                    figures(o.worse).c_str(), kTrendCheckMoves);
      break;
    case SettleStop::None:
      std::snprintf(text, sizeof text,
                    "settle ran all %d moves: the last moved a point by %.6g (settled at %g)%s",
                    o.moves, o.lastLargestMove, o.epsilon,
                    o.trendsWatched ? "" : "; the quality figures are not watched in this build");
      break;
  }
  std::string line = text;
  // Without figures the best move is merely the last one run, so nothing is said about keeping it.
  if (!o.trendsWatched) return line;
  int lastRun = o.movesRun;
  if (o.keptMove == lastRun)
    line += "; kept move " + std::to_string(o.keptMove) +
            (o.keepLast && o.bestMove != lastRun ? ", the last (the best was move " +
                                                       std::to_string(o.bestMove) + ")"
                                                 : ", the best (" + figures(o.best) + ")");
  else
    line += "; kept move " + std::to_string(o.keptMove) + ", the best (" + figures(o.best) +
            "): the result is a plain drag of " + std::to_string(o.keptMove) + " moves";
  return line;
}

}  // namespace app
