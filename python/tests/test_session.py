"""tautskin.Session: the tool's drag cycle, one build per accepted move, as the host runs it."""

import numpy as np
import pytest

import tautskin
from conftest import data

SKIN = tautskin.read_mesh(data("skin_sphere.obj"))
BODY = tautskin.read_mesh(data("body_box.obj"))


@pytest.mark.parametrize("type_", ["normal", "wrap", "stick"])
def test_a_drag_equals_the_plain_drag(type_):
    """press, drag to k*P pixels for k = 1..N, release: shrink's N moves of P pixels, bit for
    bit, with a build for the press and each move, and its report."""
    session = tautskin.Session(SKIN, [BODY], type_, 0.02)
    assert session.press(0.004)
    for k in range(1, 31):
        assert session.drag(3 * k, 0, 0.004)
        assert session.pressed
    session.release()
    plain = tautskin.shrink(SKIN, BODY, type_, 0.02, 30, step_pixels=3, pixel_size=0.004)
    assert session.points.tobytes() == plain.points.tobytes()
    assert session.builds == plain.report["builds"]
    report = session.report()
    assert report["quality"] == plain.report["quality"]
    assert report["withinOffset"] == plain.report["withinOffset"]
    assert session.summary()[-5:] == plain.summary[-5:]


def test_each_move_moves_the_skin_and_a_second_drag_goes_on():
    with tautskin.Session(SKIN, BODY, "wrap", 0.02) as session:
        before = session.points
        session.press(0.004)
        last = before
        for k in range(1, 6):
            session.drag(0, -4 * k, 0.004)  # straight down: the distance is the pointer's
            now = session.points
            assert not np.array_equal(now, last)
            last = now
        session.release()
        first_drag = session.points
        session.press(0.004)
        for k in range(1, 6):
            session.drag(-4 * k, 0, 0.004)
        session.release()
        assert not np.array_equal(session.points, first_drag)
    # The first drag is shrink's five moves (its direction does not matter, its length does);
    # the second moved on from where the first left the skin, not from where it started.
    one = tautskin.shrink(SKIN, BODY, "wrap", 0.02, 5, step_pixels=4, pixel_size=0.004)
    assert np.array_equal(first_drag, one.points)
    start_distance = np.linalg.norm(before, axis=1).mean()
    assert np.linalg.norm(session.points, axis=1).mean() < np.linalg.norm(first_drag, axis=1).mean() < start_distance


def test_the_report_describes_the_skin_as_it_stands():
    session = tautskin.Session(SKIN, BODY, "normal", 0.02)
    untouched = session.report()
    assert untouched["builds"] == 0 and untouched["moves"]["run"] == 0
    assert untouched["quality"]["edgeRatio"]["min"] == 1.0
    session.press(0.004)
    for k in range(1, 11):
        session.drag(3 * k, 0, 0.004)
    dragged = session.report()
    assert dragged["moves"]["run"] == 10 and dragged["builds"] == 11
    assert dragged["quality"]["distance"]["median"] < untouched["quality"]["distance"]["median"]


@pytest.mark.parametrize("call,message", [
    (lambda s: s.drag(4, 0, 0.004), "press first"),
    (lambda s: s.release(), "press first"),
    (lambda s: (s.press(), s.press()), "already pressed"),
    (lambda s: (s.press(), s.drag(4, 0, 0.0)), "pixel_size"),
    (lambda s: (s.press(), s.drag(4, 0, float("nan"))), "pixel_size"),
    (lambda s: (s.close(), s.press()), "closed"),
], ids=["drag before press", "release before press", "press twice", "zero pixel size",
        "NaN pixel size", "closed session"])
def test_events_out_of_order_are_refused(call, message):
    session = tautskin.Session(SKIN, BODY, "wrap", 0.02)
    with pytest.raises((RuntimeError, ValueError), match=message):
        call(session)
    session.close()


def test_the_press_hands_the_pixel_size_over():
    """The tool takes the drag's scale from the pixel vector of the press: a press without one
    (a zero vector, as a host hands before it knows the viewport) drags differently."""
    plain = tautskin.shrink(SKIN, BODY, "wrap", 0.02, 5, step_pixels=4, pixel_size=0.004)
    for pixel_size, same in ((0.004, True), (None, False)):
        session = tautskin.Session(SKIN, BODY, "wrap", 0.02)
        session.press(pixel_size)
        for k in range(1, 6):
            session.drag(4 * k, 0, 0.004)
        session.release()
        assert np.array_equal(session.points, plain.points) == same
