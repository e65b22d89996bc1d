"""``python -m varelo_corpus IN_DIR OUT_DIR [options]``: the same as ``varelo-features``."""
import sys

from .cli import main

if __name__ == "__main__":
    sys.exit(main())
