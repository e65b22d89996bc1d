"""The MFCC recipe of examples/mfcc_vs_librosa.py, recomputed with NumPy, agrees with MFCC.compute."""
import importlib.util
import pathlib

import numpy as np
import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "mfcc_vs_librosa.py"


@pytest.fixture(scope="module")
def example():
    if not EXAMPLE.exists():
        pytest.skip("needs the source tree's examples/")
    module_spec = importlib.util.spec_from_file_location("mfcc_vs_librosa", EXAMPLE)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def test_filter_bank_has_integer_bin_edges(example):
    weights, bins = example.mel_filter_bank(4, 16, 8000, 0.0, 4000.0)
    assert bins.tolist() == [0, 0, 1, 3, 5, 8]
    np.testing.assert_array_equal(weights[3], np.float32([0, 0, 0, 0, 0.5, 1, 2 / 3, 1 / 3, 0]))


@pytest.mark.parametrize("seconds, seed", [(0.5, 1), (2.0, 7)])
def test_numpy_recomputation_agrees_within_1e_5(example, seconds, seed):
    signal = example.test_signal(seconds, seed)
    ours = example.module_mfcc(signal)
    assert ours.shape == (int((signal.size - example.N) // example.HOP) + 1, example.NUM_COEFFICIENTS)
    assert example.relative_difference(ours, example.numpy_mfcc(signal)) < 1e-5
