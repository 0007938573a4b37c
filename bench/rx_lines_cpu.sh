#!/bin/bash
# The receiver's CPU on bands of steady lines (and, with --snr, emesig's signal among
# them), receivers compared file for file. Run by hand:
#   nice bench/rx_lines_cpu.sh BUILD_DIR [--rx EMESIG_RX ...] [--runs N] [--seed S] [--seconds T] [--snr DB]
set -eu
exec /usr/bin/python3 "$(dirname "$0")/rx_lines_cpu.py" "$@"
