# Sourced by the benchmarks that run signals through GNU Radio's channel models, as a
# channel this project did not write: `need_gnuradio` installs Debian's gnuradio (with
# numpy and scipy) when its channels module is missing. CI never runs these benchmarks.
need_gnuradio() {
  /usr/bin/python3 -c 'from gnuradio import channels' 2> /dev/null && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing Debian's gnuradio for the peer channel" >&2
  $sudo apt-get install -y -qq gnuradio python3-numpy python3-scipy > /dev/null
}
