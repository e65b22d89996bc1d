"""``varelo-features IN_DIR OUT_DIR [options]``: argument parsing and the summary.

Exit status: 0 when every file is done, 1 when some files failed (listed in
OUT_DIR/failures.csv), 2 for unusable arguments (an IN_DIR without .wav files
and a Dask scheduler that does not answer included), 3 when the run was cut
short (a worker died, or an interrupt); a later run resumes where it stopped.
"""
import argparse
import logging
import os
import sys

from . import _backend
from .features import RESAMPLE_QUALITIES, Job, Settings, check_settings
from .runner import EXIT_INTERRUPTED, EXIT_USAGE, UsageError, run

LOG_LEVELS = ("none", "debug", "info", "warning", "error", "critical")


def build_parser():
    defaults = _backend.mfcc_defaults()
    p = argparse.ArgumentParser(
        prog="varelo-features",
        description="Compute MFCCs or power spectrograms of every .wav file under IN_DIR "
                    "into OUT_DIR/<relative path>.npz, in a local process pool or on a "
                    "Dask cluster. A second run skips the files already done.",
        epilog="OUT_DIR must be reachable by every worker (with a cluster: a shared or "
               "network file system). OUT_DIR/index.csv lists the done files, "
               "OUT_DIR/failures.csv the failed ones with the reason.")
    p.add_argument("in_dir", metavar="IN_DIR", help="folder walked recursively for .wav files")
    p.add_argument("out_dir", metavar="OUT_DIR", help="folder for the .npz outputs and the CSV files")

    f = p.add_argument_group("features")
    kind = f.add_mutually_exclusive_group()
    kind.add_argument("--mfcc", dest="kind", action="store_const", const="mfcc",
                      help="mel-frequency cepstral coefficients (the default)")
    kind.add_argument("--power-spectrogram", dest="kind", action="store_const",
                      const="power_spectrogram",
                      help="one-sided power of the Hann STFT: re^2 + im^2 of bins 0 .. fft_length/2")
    f.add_argument("--rate", type=int, default=16000, help="sample rate of the features in Hz (default: %(default)s)")
    f.add_argument("--resample-quality", choices=RESAMPLE_QUALITIES, default="best",
                   help="resampler filter when a file's rate differs from --rate: 64 (best), 32 (medium) "
                        "or 16 (fast) zero crossings (default: %(default)s)")
    f.add_argument("--channels", choices=("mono", "keep"), default="mono",
                   help="mix the channels to mono, or keep each one (default: %(default)s)")
    f.add_argument("--num-mel-filters", type=int, default=defaults["num_mel_filters"],
                   help="MFCC: triangular mel filters (default: %(default)s)")
    f.add_argument("--num-coefficients", type=int, default=defaults["num_coefficients"],
                   help="MFCC: cepstral coefficients per frame (default: %(default)s)")
    f.add_argument("--low-freq-hz", type=float, default=defaults["low_freq_hz"],
                   help="MFCC: lower edge of the filter bank (default: %(default)s)")
    f.add_argument("--high-freq-hz", type=float, default=defaults["high_freq_hz"],
                   help="MFCC: upper edge; 0 means half the rate (default: %(default)s)")
    f.add_argument("--radix2-exp", type=int, default=defaults["radix2_exp"],
                   help="FFT length is 2 to this power (default: %(default)s)")
    f.add_argument("--slide-length", type=int, default=defaults["slide_length"],
                   help="hop between frames; 0 means a quarter of the FFT length (default: %(default)s)")

    r = p.add_argument_group("run")
    r.add_argument("--workers", type=int, default=None,
                   help="local worker processes, or LocalCluster workers with --dask local "
                        "(default: one per core)")
    r.add_argument("--dask", metavar="SCHEDULER_ADDRESS", default=None,
                   help="run the tasks on an existing Dask distributed cluster, "
                        "or on a new LocalCluster with 'local'")
    r.add_argument("--dask-timeout", metavar="SECONDS", type=float, default=10.0,
                   help="give up on a Dask scheduler that does not answer within this time "
                        "(default: %(default)s)")
    r.add_argument("--overwrite", action="store_true", help="recompute files already done")
    r.add_argument("--keep-orphans", action="store_true",
                   help="keep the outputs (and index rows) of sources that are gone; by default "
                        "they are removed")
    r.add_argument("--quiet", action="store_true", help="no progress bar and no summary unless files failed")
    r.add_argument("--log-level", choices=LOG_LEVELS, default="none",
                   help="least severity of the library's diagnostic records kept in "
                        "OUT_DIR/varelo-features.log; none writes no records and no log "
                        "(default: %(default)s)")
    p.set_defaults(kind="mfcc")
    return p


def main(argv=None):
    parser = build_parser()
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be 1 or more")
    if not args.dask_timeout > 0:
        parser.error("--dask-timeout must be above 0")
    level = None if args.log_level == "none" else args.log_level.upper()
    if level is not None:
        logging.getLogger("varelo_dsp_py").setLevel(level)
        _backend.use_python_logging()
    try:
        settings = Settings.default(
            kind=args.kind, rate=args.rate, channels=args.channels,
            num_mel_filters=args.num_mel_filters, num_coefficients=args.num_coefficients,
            low_freq_hz=args.low_freq_hz, high_freq_hz=args.high_freq_hz,
            radix2_exp=args.radix2_exp, slide_length=args.slide_length,
            resample_quality=args.resample_quality)
        check_settings(settings)
    except ValueError as e:
        parser.error(str(e))
    job = Job(os.path.abspath(args.in_dir), os.path.abspath(args.out_dir), settings)
    try:
        status, summary = run(job, workers=args.workers, dask=args.dask, overwrite=args.overwrite,
                              progress=not args.quiet and sys.stderr.isatty(), log_level=level,
                              keep_orphans=args.keep_orphans, dask_timeout=args.dask_timeout)
    except UsageError as e:
        print(f"varelo-features: error: {e}", file=sys.stderr)
        return EXIT_USAGE
    except KeyboardInterrupt:
        # Before the run's own handling began or after it ended: nothing half-done.
        print("varelo-features: interrupted: run the command again to resume", file=sys.stderr)
        return EXIT_INTERRUPTED
    if status or not args.quiet:
        print(f"varelo-features: {summary}", file=sys.stderr)
    return status
