// Improvement of a fresh cut: diagonal flips toward better-shaped trigons, then greedy
// joining of trigon pairs into convex, nearly rectangular quads.
//
// Both passes work in the workspace's (u, v) frame, never move a vertex and add no records.
// The flips stop after n x n flips (n the polygon's point count): on cocircular points
// every comparison is a tie that rounding decides, and the flips could cycle for ever.
// Every trigon joins at most one quad; the absorbed partner is flagged, not removed.
#include "geometry/geometry.h"
#include "runtime/crt.h"
#include "triangulation.h"

static const double kPi = 3.14159265358979323846;
static const double kHalfPi = 1.5707963267948966;
// A quad angle must stay within this of a right angle; just under pi/2, so every reflex
// and every zero angle is refused.
static const double kMergeLimit = 1.570795;

// The four trigon records and quad sides around an interior diagonal S -> E, with r the
// trigon S, E, Pr and s the trigon E, S, Ps.
struct DiagonalQuad {
  TCDEdge *edge;
  Trigon *r, *s;
  TCDVertex *start, *end, *pr, *ps;
  TCDEdge *sideEPr, *sidePrS, *sideSPs, *sidePsE;
};

static void gatherQuad(TCDEdge *edge, DiagonalQuad *q) {
  q->edge = edge;
  q->r = edge->trigonA;
  q->s = edge->trigonB;
  q->start = edge->start;
  q->end = edge->end;
  q->pr = q->r->corners[edge->aOpposite];
  q->ps = q->s->corners[edge->bOpposite];
  q->sideEPr = q->r->edges[edge->aEnd];
  q->sidePrS = q->r->edges[edge->aOpposite];
  q->sideSPs = q->s->edges[edge->bStart];
  q->sidePsE = q->s->edges[edge->bOpposite];
}

static double dot2(const double a[2], const double b[2]) {
  return a[0] * b[0] + a[1] * b[1];
}

static void negate2(const double a[2], double out[2]) {
  out[0] = -a[0];
  out[1] = -a[1];
}

// Unit direction from `from` along the side, read from its dir.
static void sideDirFrom(const TCDEdge *side, const TCDVertex *from, double out[2]) {
  out[0] = side->dir[0];
  out[1] = side->dir[1];
  if (side->start != from) negate2(side->dir, out);
}

// --- flips ---

static void pushOnStack(TCDEdge **stack, TCDEdge *edge) {
  edge->stackNext = *stack;
  *stack = edge;
}

static TCDEdge *popFromStack(TCDEdge **stack) {
  TCDEdge *edge = *stack;
  *stack = edge->stackNext;
  edge->stackNext = NULL;
  return edge;
}

// Whether swapping the diagonal S-E for Pr-Ps gives better-shaped trigons: with an obtuse
// angle anywhere, the flip must lower the largest angle; otherwise it must raise the
// smallest. Ties keep the present diagonal.
static int shouldFlip(const DiagonalQuad *q) {
  double ePr[2], ePs[2], sPr[2], sPs[2], sE[2], eS[2], prPs[2], psPr[2];
  sideDirFrom(q->sideEPr, q->end, ePr);
  sideDirFrom(q->sidePsE, q->end, ePs);
  sideDirFrom(q->sidePrS, q->start, sPr);
  sideDirFrom(q->sideSPs, q->start, sPs);
  sE[0] = q->edge->dir[0];
  sE[1] = q->edge->dir[1];
  negate2(sE, eS);
  const double pr[2] = {q->pr->u, q->pr->v};
  const double ps[2] = {q->ps->u, q->ps->v};
  vect2D(pr, ps, prPs);
  negate2(prPs, psPr);
  double prS[2], prE[2], psS[2], psE[2];
  negate2(sPr, prS);
  negate2(ePr, prE);
  negate2(sPs, psS);
  negate2(ePs, psE);

  const double present[4] = {dot2(eS, ePr), dot2(eS, ePs), dot2(sE, sPr), dot2(sE, sPs)};
  const double other[4] = {dot2(prS, prPs), dot2(prE, prPs), dot2(psS, psPr), dot2(psE, psPr)};
  int anyObtuse = 0;
  double presentMin = present[0], presentMax = present[0];
  double otherMin = other[0], otherMax = other[0];
  for (int k = 0; k < 4; k++) {
    if (present[k] < 0.0 || other[k] < 0.0) anyObtuse = 1;
    if (present[k] < presentMin) presentMin = present[k];
    if (present[k] > presentMax) presentMax = present[k];
    if (other[k] < otherMin) otherMin = other[k];
    if (other[k] > otherMax) otherMax = other[k];
  }
  if (anyObtuse) return presentMin > otherMin;
  return presentMax > otherMax;
}

static void replaceTrigonOnEdge(TCDEdge *side, const Trigon *from, Trigon *to) {
  if (side->trigonA == from)
    side->trigonA = to;
  else if (side->trigonB == from)
    side->trigonB = to;
}

// Corner indices, in the slot of the side that holds the trigon, of the side's start, its
// end and the trigon's third corner.
static void setCornerIndicesOnEdge(TCDEdge *side, const Trigon *trigon) {
  int32_t startIndex = 0, endIndex = 0;
  for (int32_t k = 0; k < 3; k++) {
    if (trigon->corners[k] == side->start) startIndex = k;
    if (trigon->corners[k] == side->end) endIndex = k;
  }
  int32_t opposite = 3 - startIndex - endIndex;
  if (side->trigonA == trigon) {
    side->aStart = startIndex;
    side->aEnd = endIndex;
    side->aOpposite = opposite;
  } else if (side->trigonB == trigon) {
    side->bStart = startIndex;
    side->bEnd = endIndex;
    side->bOpposite = opposite;
  }
}

static void setTrigon(Trigon *trigon, TCDVertex *c0, TCDVertex *c1, TCDVertex *c2, TCDEdge *e0,
                      TCDEdge *e1, TCDEdge *e2) {
  trigon->corners[0] = c0;
  trigon->corners[1] = c1;
  trigon->corners[2] = c2;
  trigon->edges[0] = e0;
  trigon->edges[1] = e1;
  trigon->edges[2] = e2;
}

// Turns r into (S, Ps, Pr) and s into (E, Pr, Ps) around the new diagonal Ps -> Pr.
static void flipDiagonal(const DiagonalQuad *q) {
  TCDEdge *edge = q->edge;
  setTrigon(q->r, q->start, q->ps, q->pr, q->sideSPs, edge, q->sidePrS);
  setTrigon(q->s, q->end, q->pr, q->ps, q->sideEPr, edge, q->sidePsE);

  const double pr[2] = {q->pr->u, q->pr->v};
  const double ps[2] = {q->ps->u, q->ps->v};
  vect2D(ps, pr, edge->dir);
  edge->start = q->ps;
  edge->end = q->pr;
  edge->aStart = 1;
  edge->aEnd = 2;
  edge->aOpposite = 0;
  edge->bStart = 2;
  edge->bEnd = 1;
  edge->bOpposite = 0;

  replaceTrigonOnEdge(q->sideEPr, q->r, q->s);
  replaceTrigonOnEdge(q->sideSPs, q->s, q->r);
  setCornerIndicesOnEdge(q->sideSPs, q->r);
  setCornerIndicesOnEdge(q->sidePrS, q->r);
  setCornerIndicesOnEdge(q->sideEPr, q->s);
  setCornerIndicesOnEdge(q->sidePsE, q->s);
}

// A side already examined goes back on the stack, since its quad has changed.
static void pushBackIfExamined(TCDEdge **stack, TCDEdge *side) {
  if (side->workFlag != 1) return;
  side->workFlag = 0;
  pushOnStack(stack, side);
}

// Ends the pass early: the edges still waiting count as examined, as after a full pass.
static void abandonStack(TCDEdge **stack) {
  while (*stack) popFromStack(stack)->workFlag = 1;
}

int64_t spinTDCTTrigonsAndCount(TCDTriangulationData *work) {
  TS_ASSERT(work != NULL);
  int64_t pointCount = (int64_t)work->numTrigons + 2;
  int64_t flipLimit = pointCount * pointCount;
  int64_t flipCount = 0;  // the limit n x n passes 2^31 at n = 46,341

  // Oldest diagonal on top.
  TCDEdge *stack = NULL;
  for (TCDEdge *edge = work->edgeList; edge; edge = edge->next) {
    edge->workFlag = 0;
    edge->stackNext = NULL;
    if (edge->trigonB) pushOnStack(&stack, edge);
  }

  while (stack) {
    TCDEdge *edge = popFromStack(&stack);
    edge->workFlag = 1;
    DiagonalQuad q;
    gatherQuad(edge, &q);
    if (!shouldFlip(&q)) continue;
    flipDiagonal(&q);
    pushBackIfExamined(&stack, q.sideEPr);
    pushBackIfExamined(&stack, q.sidePrS);
    pushBackIfExamined(&stack, q.sideSPs);
    pushBackIfExamined(&stack, q.sidePsE);
    if (++flipCount >= flipLimit) {
      abandonStack(&stack);
      break;
    }
  }
  return flipCount;
}

void spinTDCTTrigons(TCDTriangulationData *work) {
  spinTDCTTrigonsAndCount(work);
}

// --- quads ---

static double clampCosine(double c) {
  if (c > 1.0) return 1.0;
  if (c < -1.0) return -1.0;
  return c;
}

static void setTrigonAngles(Trigon *trigon) {
  for (int k = 0; k < 3; k++) {
    const TCDVertex *at = trigon->corners[k];
    const TCDVertex *to1 = trigon->corners[(k + 1) % 3];
    const TCDVertex *to2 = trigon->corners[(k + 2) % 3];
    const double p[2] = {at->u, at->v};
    const double a[2] = {to1->u, to1->v};
    const double b[2] = {to2->u, to2->v};
    double da[2], db[2];
    vect2D(p, a, da);
    vect2D(p, b, db);
    trigon->angles[k] = moduleAcos(clampCosine(dot2(da, db)));
  }
}

// Largest deviation from a right angle among the four angles of the diagonal's quad.
static double scoreQuad(const TCDEdge *edge) {
  const Trigon *r = edge->trigonA;
  const Trigon *s = edge->trigonB;
  const double angles[4] = {r->angles[edge->aStart] + s->angles[edge->bStart],
                            r->angles[edge->aEnd] + s->angles[edge->bEnd],
                            r->angles[edge->aOpposite], s->angles[edge->bOpposite]};
  double score = 0.0;
  for (int k = 0; k < 4; k++) {
    double deviation = fabs(angles[k] - kHalfPi);
    if (k == 0 || deviation > score) score = deviation;
  }
  return score;
}

// Scores every edge and answers the candidates, linked in the reverse of edgeList order.
// A NaN score (non-finite input) is refused like a reflex quad, so the matching ends.
static TCDEdge *scoreCandidates(TCDTriangulationData *work) {
  TCDEdge *candidates = NULL;
  for (TCDEdge *edge = work->edgeList; edge; edge = edge->next) {
    edge->merged = 0;
    edge->stackNext = NULL;
    double score = edge->trigonB ? scoreQuad(edge) : kPi;
    if (!(score <= kMergeLimit)) {
      edge->score = kPi;
      edge->workFlag = 0;
      continue;
    }
    edge->score = score;
    edge->workFlag = 1;
    edge->stackNext = candidates;
    candidates = edge;
  }
  return candidates;
}

static int isLocalMinimum(const TCDEdge *edge) {
  const TCDEdge *sides[4] = {
      edge->trigonA->edges[edge->aEnd], edge->trigonA->edges[edge->aOpposite],
      edge->trigonB->edges[edge->bStart], edge->trigonB->edges[edge->bOpposite]};
  for (int k = 0; k < 4; k++)
    if (!(edge->score <= sides[k]->score)) return 0;
  return 1;
}

// Marks the pair merged and raises the scores around it, so neither trigon merges again.
static void markMerge(TCDEdge *edge) {
  Trigon *r = edge->trigonA;
  Trigon *s = edge->trigonB;
  edge->merged = 1;
  r->merged = 1;
  s->merged = 1;
  edge->score = kPi;
  r->edges[edge->aEnd]->score = kPi;
  r->edges[edge->aOpposite]->score = kPi;
  s->edges[edge->bStart]->score = kPi;
  s->edges[edge->bOpposite]->score = kPi;
}

// Greedy passes: each pass merges every candidate that scores no worse than its quad's
// sides, at least the smallest one, so the passes end.
static void matchCandidates(TCDEdge *list) {
  while (list) {
    TCDEdge *nextPass = NULL;
    TCDEdge *following;
    for (TCDEdge *edge = list; edge; edge = following) {
      following = edge->stackNext;
      edge->stackNext = NULL;
      if (!(edge->score < kHalfPi)) continue;
      if (isLocalMinimum(edge)) {
        markMerge(edge);
      } else {
        edge->stackNext = nextPass;
        nextPass = edge;
      }
    }
    list = nextPass;
  }
}

// s becomes the quad S, Ps, E, Pr, in the source polygon's winding; r is absorbed.
static void buildQuads(TCDTriangulationData *work) {
  for (TCDEdge *edge = work->edgeList; edge; edge = edge->next) {
    if (!edge->merged) continue;
    Trigon *r = edge->trigonA;
    Trigon *s = edge->trigonB;
    TCDVertex *start = s->corners[edge->bStart];
    TCDVertex *ps = s->corners[edge->bOpposite];
    TCDVertex *end = s->corners[edge->bEnd];
    s->corners[0] = start;
    s->corners[1] = ps;
    s->corners[2] = end;
    s->corners[3] = r->corners[edge->aOpposite];
    s->numCorners = 4;
    r->absorbed = 1;
  }
}

void unTripleTDCTTrigons(TCDTriangulationData *work) {
  TS_ASSERT(work != NULL);
  for (Trigon *trigon = work->trigonList; trigon; trigon = trigon->next) {
    trigon->merged = 0;
    setTrigonAngles(trigon);
  }
  matchCandidates(scoreCandidates(work));
  buildQuads(work);
}
