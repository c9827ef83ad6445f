"""The wait-time schedule of job polling."""
import inspect
import itertools

import pytest

from kalvos.core import _get_wait_times_for_stepwise_polling


def test_signature():
    assert str(inspect.signature(_get_wait_times_for_stepwise_polling)) == "(minimum_interval=1.0)"


@pytest.mark.parametrize("minimum", [1.0, 0.1, 3, 7.5])
def test_waits_are_floats_of_at_least_the_minimum_and_never_run_out(minimum):
    waits = list(itertools.islice(_get_wait_times_for_stepwise_polling(minimum_interval=minimum), 2000))
    assert len(waits) == 2000
    assert all(type(w) is float and w >= minimum for w in waits)
    assert waits == sorted(waits)  # they only grow


def test_schedule_steps_up():
    waits = list(itertools.islice(_get_wait_times_for_stepwise_polling(), 25))
    assert waits == [1.0] * 10 + [2.0] * 10 + [5.0] * 5
    assert str(waits[0]) == "1.0"


def test_each_call_starts_a_fresh_schedule():
    first = _get_wait_times_for_stepwise_polling(minimum_interval=1.0)
    for _ in range(15):
        next(first)
    assert next(_get_wait_times_for_stepwise_polling(minimum_interval=1.0)) == 1.0
    assert iter(first) is first


@pytest.mark.parametrize("bad", ["1", None, True, [1.0]])
def test_a_minimum_that_is_no_number_is_refused_naming_it(bad):
    with pytest.raises(TypeError) as info:
        _get_wait_times_for_stepwise_polling(minimum_interval=bad)
    assert repr(bad) in str(info.value)


def test_unbound_next_refuses_a_missing_schedule():
    # None must not pass for the schedule object itself.
    schedule_type = type(_get_wait_times_for_stepwise_polling())
    with pytest.raises(TypeError):
        schedule_type.__next__(None)


@pytest.mark.parametrize("kwargs", [{"\ud800": 1}, {"x": 1}])
def test_schedule_methods_refuse_keywords(kwargs):
    schedule = _get_wait_times_for_stepwise_polling()
    with pytest.raises(TypeError):
        type(schedule).__next__(schedule, **kwargs)
    assert next(iter(schedule)) == 1.0
