#!/bin/bash
# The receiver on Rayleigh fading, spread by spread, at -12 and -15 dB, through
# emesig-path (Gaussian and Jakes spectra) and GNU Radio's fading_model (installed
# here with apt-get when missing; CI never runs this). Run by hand:
#   nice bench/rx_fading.sh BUILD_DIR [--seeds N] [--seed S] [--seconds T] [--spreads LIST] [--channels LIST]
# The default (10 spreads, 4 seeds, 90 s files, 3 channels) is some 20 minutes of one core.
set -eu
build=$1
shift
. "$(dirname "$0")/need-gnuradio.sh"
need_gnuradio
exec /usr/bin/python3 "$(dirname "$0")/rx_fading.py" "$build" "$@"
