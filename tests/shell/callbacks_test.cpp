// Drag callbacks: the drag state they keep, the test and dirty answers, and the dropped
// moves between a build and the next redraw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/plugin/services.h"
#include "shell/tautskin.h"

namespace {

// Calls the callbacks directly, without the host's loop, so each test must itself play the host's
// part by clearing testCode or redrawPending where a build or redraw would have.
class DragCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The instance is one static object shared by all tests. Without this reset and the cleared
    // first-use flag, activation would carry over the type and offset left by an earlier test.
    memset(&stInstData, 0, sizeof stInstData);
    stFirstInit = 0;
    host::resetServices();
    // The table must be attached before activation, which writes the callbacks through this
    // pointer.
    tool_.tool = &funcs_;
    ASSERT_EQ(TautskinActivate(LWMESHEDITTOOL_VERSION, host::hostGlobal, &tool_, nullptr), 0);
    inst_ = &stInstData;
  }

  // The pixel vector has only an x component, so its length equals the pixel argument. The drag
  // goes in as the raw distance, and all other members are zero.
  static LWToolEvent event(int x, int y, double drag, double pixel = 0.01) {
    LWToolEvent e;
    memset(&e, 0, sizeof e);
    e.dx = x;
    e.dy = y;
    e.pxRaw = drag;
    e.ax[0] = pixel;
    return e;
  }

  // What the host does after a build: the build clears testCode and asks for a redraw.
  void pretendBuildAndRedraw() {
    inst_->testCode = 0;
    inst_->redrawPending = 1;
    // The dirty answer is 3 while a redraw is pending and 0 once draw has run; draw is what lets
    // moves through again.
    EXPECT_EQ(funcs_.dirty(inst_), 3);
    funcs_.draw(inst_, nullptr);
    EXPECT_EQ(funcs_.dirty(inst_), 0);
  }

  LWToolFuncs funcs_{};
  LWMeshEditTool tool_{};
  InstData *inst_ = nullptr;
};

TEST_F(DragCallbacks, ActivationWiresEveryCallback) {
  EXPECT_EQ(funcs_.down, TautskinDown);
  EXPECT_EQ(funcs_.move, TautskinMove);
  EXPECT_EQ(funcs_.up, TautskinUp);
  EXPECT_EQ(funcs_.draw, TautskinDraw);
  EXPECT_EQ(funcs_.dirty, TautskinDirty);
  EXPECT_EQ(funcs_.event, TautskinEvent);
  EXPECT_EQ(funcs_.help, TautskinHelp);
  EXPECT_EQ(funcs_.done, TautskinDone);
  EXPECT_EQ(tool_.test, TautskinTest);
  EXPECT_EQ(tool_.build, TautskinBuild);
  EXPECT_EQ(tool_.end, TautskinEnd);
  LWToolEvent e = event(0, 0, 0);
  EXPECT_STREQ(funcs_.help(inst_, &e), "Tautskin.");
}

// The low bits carry the test code on top of the constant bit 24: 0 when idle, 1 after a press and
// 3 after a drop.
TEST_F(DragCallbacks, TestAnswersCarryBit24) {
  EXPECT_EQ(tool_.test(inst_), 0x1000000);
  LWToolEvent down = event(10, 20, 0);
  EXPECT_EQ(funcs_.down(inst_, &down), 1);
  EXPECT_EQ(tool_.test(inst_), 0x1000001);
  funcs_.event(inst_, 5);  // other codes are ignored
  EXPECT_EQ(tool_.test(inst_), 0x1000001);
  funcs_.event(inst_, LWT_EVENT_DROP);
  EXPECT_EQ(tool_.test(inst_), 0x1000003);
}

TEST_F(DragCallbacks, DownTakesPixelSizeAndPointer) {
  struct Row {
    const char *name;
    double pixel[3];
    double size;
  } rows[] = {
      {"3-4-5 pixel vector", {0.003, 0.004, 0}, 0.005},
      {"below tolerance gives 0", {1e-12, 0, 0}, 0},
  };
  for (const Row &r : rows) {
    LWToolEvent down = event(7, -3, 0);
    // Replaces all three components, including the x value set by event(). The first row then
    // gives sqrt(0.003² + 0.004²) = 0.005.
    memcpy(down.ax, r.pixel, sizeof r.pixel);
    // Starts from a non-zero step, so the 0 expected below shows that the press cleared it.
    inst_->pixelStep = 9;
    funcs_.down(inst_, &down);
    EXPECT_DOUBLE_EQ(inst_->pixelSize, r.size) << r.name;
    EXPECT_EQ(inst_->lastX, 7) << r.name;
    EXPECT_EQ(inst_->lastY, -3) << r.name;
    EXPECT_EQ(inst_->pixelStep, 0) << r.name;
  }
}

TEST_F(DragCallbacks, MovesAreDroppedUntilTheRedraw) {
  LWToolEvent down = event(0, 0, 0);
  funcs_.down(inst_, &down);
  // Right after activation redrawPending is 1: the first move waits for the redraw.
  LWToolEvent early = event(3, 4, 1.0);
  funcs_.move(inst_, &early);
  EXPECT_EQ(inst_->amount, 0);
  EXPECT_EQ(inst_->lastX, 0);

  pretendBuildAndRedraw();
  // The same event that was dropped above is now accepted. Its travel runs from the press at (0,
  // 0) to (3, 4), which is 5 pixels.
  funcs_.move(inst_, &early);
  EXPECT_EQ(inst_->amount, 1.0);
  EXPECT_EQ(inst_->pixelStep, 5.0);
  EXPECT_EQ(inst_->testCode, 1);

  inst_->testCode = 0;
  inst_->redrawPending = 1;  // a build ran; no redraw yet
  LWToolEvent ignored = event(30, 40, 7.0);
  funcs_.move(inst_, &ignored);
  EXPECT_EQ(inst_->amount, 1.0);
  EXPECT_EQ(inst_->pixelStep, 5.0);
  EXPECT_EQ(inst_->lastX, 3);
  EXPECT_EQ(inst_->testCode, 0);

  funcs_.draw(inst_, nullptr);
  LWToolEvent next = event(6, 8, 2.0);
  // From (3, 4) to (6, 8) is 5 pixels. Had the dropped move to (30, 40) been remembered, the step
  // would be 40.
  funcs_.move(inst_, &next);  // travel measured from the last accepted event
  EXPECT_EQ(inst_->pixelStep, 5.0);
  EXPECT_EQ(inst_->amount, 2.0);
}

TEST_F(DragCallbacks, AmountContinuesFromThePressAndNeverGoesNegative) {
  // Activation leaves a redraw pending, which would make the moves below be dropped.
  inst_->redrawPending = 0;
  inst_->amount = 2.5;
  LWToolEvent down = event(0, 0, 0);
  funcs_.down(inst_, &down);
  EXPECT_EQ(inst_->amountAtDown, 2.5);
  // Each amount is the 2.5 held at the press plus the drag, with a floor of 0: 2.5 + 1 = 3.5,
  // while 2.5 - 4 = -1.5 becomes 0. The last row returns to 2.5 after two zeros, so clamped
  // results do not build up.
  struct Row {
    const char *name;
    double drag, amount;
  } rows[] = {
      {"further drag of 1", 1.0, 3.5},
      {"dragged back past the press", -4.0, 0.0},
      {"not a number", std::nan(""), 0.0},
      {"back to the press", 0.0, 2.5},
  };
  for (const Row &r : rows) {
    LWToolEvent move = event(1, 0, r.drag);
    funcs_.move(inst_, &move);
    EXPECT_EQ(inst_->amount, r.amount) << r.name;
    // Keeps the redraw gate open, so the next row's move is accepted.
    inst_->redrawPending = 0;
  }
}

TEST_F(DragCallbacks, UpOnlyClearsThePixelStep) {
  inst_->redrawPending = 0;
  LWToolEvent down = event(0, 0, 0);
  funcs_.down(inst_, &down);
  // Moves 2 pixels, so there is a non-zero step for the release to clear.
  LWToolEvent move = event(0, 2, 1.5);
  funcs_.move(inst_, &move);
  funcs_.up(inst_, &move);
  EXPECT_EQ(inst_->pixelStep, 0);
  EXPECT_EQ(inst_->amount, 1.5);
  // The build requested by the move must survive the button release, or the last part of the drag
  // would be lost.
  EXPECT_EQ(inst_->testCode, 1);
}

TEST_F(DragCallbacks, DoneAndEndEndTheEdit) {
  for (int useEnd = 0; useEnd < 2; ++useEnd) {
    // Set again on each pass, so the second way of ending cannot pass on zeros left by the first.
    inst_->testCode = 1;
    inst_->redrawPending = 1;
    inst_->meshReady = 1;
    if (useEnd)
      tool_.end(inst_, 1);
    else
      funcs_.done(inst_);
    EXPECT_EQ(inst_->testCode, 0);
    EXPECT_EQ(inst_->redrawPending, 0);
    EXPECT_EQ(inst_->meshReady, 0);
    EXPECT_EQ(funcs_.dirty(inst_), 0);
  }
}

}  // namespace
