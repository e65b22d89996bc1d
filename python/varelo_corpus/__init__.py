"""Features for a whole corpus of WAV files: the ``varelo-features`` command.

The command walks a folder for ``.wav`` files, reads each with
``varelo_dsp_py.arrays.read_wav``, mixes it to mono (or keeps its channels),
resamples it with ``arrays.Resample`` and computes MFCCs or a one-sided power
spectrogram with the ``arrays`` classes. Each input gives one ``.npz`` file
under the output folder, written to a temporary name and renamed, so a run can
be stopped at any point and resumed. The work runs in a local process pool or
on a Dask distributed cluster.

    varelo-features IN_DIR OUT_DIR [options]
    python -m varelo_corpus IN_DIR OUT_DIR [options]
"""
from .features import Settings, Job, Result, compute_features, process_file
from .runner import run

__all__ = ["Settings", "Job", "Result", "compute_features", "process_file", "run", "main"]


def main(argv=None):
    """Entry point of the command; returns its exit status."""
    from .cli import main as _main

    return _main(argv)
