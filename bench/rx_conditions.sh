#!/bin/bash
# The receiver on randomly drawn band conditions through emesig-path and GNU
# Radio's gr-channels (installed here with apt-get when missing; CI never runs
# this). Run by hand:  nice bench/rx_conditions.sh BUILD_DIR [--runs N] [--seed S] [--long] [--case NAME] [--minutes M] [--rx RX] [--keep DIR] [--compare RX]
# The default run is a dozen files of 60-150 s (some 10 minutes of one core);
# --long draws files of 60 s to 30 min. --case runs one of the target conditions
# (rayleigh, bursts, morse, awgn-20, awgn-22, strong) over --runs draws.
set -eu
build=$1
shift
. "$(dirname "$0")/need-gnuradio.sh"
need_gnuradio
exec /usr/bin/python3 "$(dirname "$0")/rx_conditions.py" "$build" "$@"
