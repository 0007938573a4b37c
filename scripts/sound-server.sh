#!/bin/bash
# A private, headless PulseAudio with one null sink ("emesig"), for CI and for
# hearing emesig on a machine without a sound card: what is played into the sink
# is recorded from its monitor. With SOUND_SERVER=pipewire the server is PipeWire's
# PulseAudio service instead (packages pipewire, pipewire-pulse, wireplumber and
# dbus; not installed by setup.sh), as Debian's desktops run it.
#
#   sound-server.sh start DIR          start the server; its state lives in DIR
#   sound-server.sh env DIR            print the exports a client needs (eval it)
#   sound-server.sh record DIR FILE    record the monitor (raw s16le, 48 kHz, mono)
#   sound-server.sh stop-record DIR    stop the recorder
#   sound-server.sh stop DIR           stop recorder, keeper and server
#   sound-server.sh play OUT.wav CMD…  all of the above around one command:
#                                      run CMD against the sink, save what it played
set -u

readonly RATE=48000
readonly SINK=emesig

die() { echo "sound-server: $*" >&2; exit 1; }

client_env() {
  export XDG_RUNTIME_DIR="$1/runtime"
  export PULSE_SERVER="unix:$1/runtime/pulse/native"
}

# A process that has exited but not been reaped still answers kill -0.
alive() {
  local pid=$1 state
  [[ -r /proc/$pid/stat ]] || return 1
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z && $state != X ]]
}

stop_pid() {
  local file=$1 pid i
  [[ -f $file ]] || return 0
  pid=$(<"$file")
  rm -f "$file"
  alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 100; ++i)); do alive "$pid" || return 0; sleep 0.02; done
  kill -KILL "$pid" 2>/dev/null
}

# The server's own processes, each with its pid file.
start_pulseaudio() {
  local dir=$1
  cat >"$dir/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=$SINK sink_properties=device.description=$SINK rate=$RATE channels=1 format=s16le
set-default-sink $SINK
EOF
  pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n -F "$dir/server.pa" \
    --log-target="file:$dir/server.log" </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/server.pid"
}

# PipeWire, its session manager (which wants a session bus, a private one here) and its
# PulseAudio service, which makes the socket a PulseAudio client finds.
start_pipewire() {
  local dir=$1 name
  for name in dbus-daemon pipewire wireplumber pipewire-pulse; do
    command -v $name >/dev/null || die "SOUND_SERVER=pipewire needs $name"
  done
  dbus-daemon --session --nofork --address="unix:path=$dir/runtime/bus" </dev/null \
    >/dev/null 2>"$dir/server.log" &
  echo $! >"$dir/bus.pid"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus"
  pipewire </dev/null >/dev/null 2>>"$dir/server.log" &
  echo $! >"$dir/pipewire.pid"
  wireplumber </dev/null >/dev/null 2>>"$dir/server.log" &
  echo $! >"$dir/session.pid"
  pipewire-pulse </dev/null >/dev/null 2>>"$dir/server.log" &
  echo $! >"$dir/server.pid"
}

start() {
  local dir=$1 server=${SOUND_SERVER:-pulseaudio} i
  mkdir -p "$dir/runtime" && chmod 700 "$dir/runtime" || die "cannot make $dir/runtime"
  client_env "$dir"
  case $server in
    pulseaudio | pipewire) "start_$server" "$dir" ;;
    *) die "SOUND_SERVER=$server: pulseaudio or pipewire" ;;
  esac
  for ((i = 0; i < 100; ++i)); do
    pactl info >/dev/null 2>&1 && break
    alive "$(<"$dir/server.pid")" || { stop "$dir"; die "the server did not start (see $dir/server.log)"; }
    sleep 0.05
  done
  pactl info >/dev/null 2>&1 || { stop "$dir"; die "the server does not answer"; }
  if [[ $server == pipewire ]]; then
    pactl load-module module-null-sink sink_name=$SINK sink_properties=device.description=$SINK \
      rate=$RATE channels=1 >/dev/null && pactl set-default-sink $SINK ||
      { stop "$dir"; die "the server made no sink"; }
  fi
  # An idle null sink holds up a new stream for a second or two; a reader keeps it ticking.
  parec --device=$SINK.monitor --latency-msec=10 --raw >/dev/null 2>&1 </dev/null &
  echo $! >"$dir/keeper.pid"
}

record() {
  local dir=$1 file=$2 i
  client_env "$dir"
  : >"$file"
  # A roomier buffer than the keeper's: a busy host must not make the recording drop samples.
  parec --device=$SINK.monitor --format=s16le --rate=$RATE --channels=1 --latency-msec=50 \
    --raw >"$file" 2>/dev/null </dev/null &
  echo $! >"$dir/recorder.pid"
  # The monitor sends nothing for a while after connecting: wait until it does.
  for ((i = 0; i < 200; ++i)); do
    [[ -s $file ]] && return 0
    sleep 0.02
  done
  die "the monitor sent nothing within 4 s"
}

stop() {
  local dir=$1
  stop_pid "$dir/recorder.pid"
  stop_pid "$dir/keeper.pid"
  stop_pid "$dir/server.pid"
  stop_pid "$dir/session.pid"
  stop_pid "$dir/pipewire.pid"
  stop_pid "$dir/bus.pid"
}

play() {
  local out=$1 dir status
  shift
  dir=$(mktemp -d /tmp/emesig-sound.XXXXXX)
  # Expanded now: the trap runs after this function's locals are gone.
  trap "stop '$dir'; rm -rf '$dir'" EXIT
  start "$dir"
  record "$dir" "$dir/monitor.raw"
  client_env "$dir"
  "$@"
  status=$?
  sleep 0.2  # the last buffered audio reaches the monitor
  stop_pid "$dir/recorder.pid"
  sox -t raw -r $RATE -e signed -b 16 -c 1 "$dir/monitor.raw" "$out" || die "cannot write $out"
  echo "sound-server: what was played is in $out" >&2
  return $status
}

command=${1:-}
case $command in
  start) [[ $# -eq 2 ]] || die "usage: $0 start DIR"; start "$2" ;;
  env) [[ $# -eq 2 ]] || die "usage: $0 env DIR"
    echo "export XDG_RUNTIME_DIR='$2/runtime' PULSE_SERVER='unix:$2/runtime/pulse/native'" ;;
  record) [[ $# -eq 3 ]] || die "usage: $0 record DIR FILE"; record "$2" "$3" ;;
  stop-record) [[ $# -eq 2 ]] || die "usage: $0 stop-record DIR"; stop_pid "$2/recorder.pid" ;;
  stop) [[ $# -eq 2 ]] || die "usage: $0 stop DIR"; stop "$2" ;;
  play) [[ $# -ge 3 ]] || die "usage: $0 play OUT.wav COMMAND [ARGS…]"; shift; play "$@" ;;
  *) sed -n '2,16s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac
