#!/usr/bin/env bash
# A private pcscd with vpcd's virtual reader, for tests and development with qorsim-vcard.
#
#   pcsc-environment.sh start DIR            start pcscd for DIR (needs root)
#   pcsc-environment.sh card DIR PROGRAM [ARGS...]
#                                            start PROGRAM (qorsim-vcard) in the background,
#                                            reaching that pcscd's vpcd; QORSIM_HOME defaults
#                                            to DIR/home; its output goes to DIR/card.log
#   pcsc-environment.sh run DIR COMMAND [ARGS...]
#                                            run COMMAND in the foreground (exec) beside it
#   pcsc-environment.sh stop DIR             end the pcscd started for DIR and every card
#                                            beside it
#   pcsc-environment.sh env DIR              print the variable PC/SC programs need
#
# pcscd runs in a mount namespace of its own, where DIR/run stands in for /run/pcscd, and a
# network namespace of its own, where vpcd's port 35963 is open on nothing but that
# namespace's loopback. So it neither disturbs nor needs a pcscd of the system, and no port
# is opened to the network. PC/SC programs reach it through its socket:
#   PCSCLITE_CSOCK_NAME=DIR/run/pcscd.comm
# and programs that connect to vpcd (qorsim-vcard) must run in its network namespace: `card`
# and `run` see to that. Its reader is "Virtual PCD 00 00" (port 35963; "Virtual PCD 00 01"
# listens on 35964). pcscd's log is DIR/pcscd.log. The script ends only the processes whose
# PIDs it recorded in DIR and those in that pcscd's network namespace, where nothing but
# what it started runs.
set -euo pipefail

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
shift 2
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
pcscd_pid_file=$dir/pcscd.pid
card_pid_file=$dir/card.pid
socket=$dir/run/pcscd.comm
vpcd_driver=/usr/lib/pcsc/drivers/serial/libifdvpcd.so

# The PID recorded in a file, if that process still runs the program named.
recorded_pid() {
  local file=$1 name=$2 pid
  [ -s "$file" ] || return 1
  pid=$(cat "$file")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- "$name" || return 1
  echo "$pid"
}

# Sends SIGTERM to a recorded process and waits for it to end (SIGKILL after 5 s).
end_recorded() {
  local file=$1 name=$2 pid
  if pid=$(recorded_pid "$file" "$name"); then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      [ -e "/proc/$pid" ] || break
      sleep 0.1
    done
    if [ -e "/proc/$pid" ]; then
      echo "pcsc-environment: $name (PID $pid) did not end on SIGTERM; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$file"
}

# Ends the card and pcscd, and whatever else runs in pcscd's network namespace: only this
# script puts processes there (a card of a test that crashed, for one).
stop() {
  local pid net members=() entry member
  if pid=$(recorded_pid "$pcscd_pid_file" pcscd); then
    net=$(readlink "/proc/$pid/ns/net" || true)
    if [ -n "$net" ] && [ "$net" != "$(readlink /proc/self/ns/net)" ]; then
      # One stat for all processes: "'/proc/PID/ns/net' -> 'net:[inode]'" each.
      while read -r entry; do
        entry=${entry#\'/proc/}
        entry=${entry%%/*}
        [ "$entry" != "$pid" ] && members+=("$entry")
      done < <(stat -c '%N' /proc/[0-9]*/ns/net 2>/dev/null | grep -F -- "-> '$net'" || true)
    fi
    if [ ${#members[@]} -gt 0 ]; then
      kill -TERM "${members[@]}" 2>/dev/null || true
      for _ in $(seq 50); do
        local left=0
        for member in "${members[@]}"; do [ -e "/proc/$member" ] && left=1; done
        [ $left = 0 ] && break
        sleep 0.1
      done
      for member in "${members[@]}"; do
        [ "$(readlink "/proc/$member/ns/net" 2>/dev/null)" = "$net" ] && kill -KILL "$member" 2>/dev/null
      done
    fi
  fi
  end_recorded "$card_pid_file" qorsim
  end_recorded "$pcscd_pid_file" pcscd
}

namespace_of_pcscd() {
  local pid
  pid=$(recorded_pid "$pcscd_pid_file" pcscd) || {
    echo "pcsc-environment: no pcscd running for $dir (run: $0 start $dir)" >&2
    exit 1
  }
  echo "/proc/$pid/ns/net"
}

start() {
  for tool in pcscd unshare nsenter mount ip; do
    command -v "$tool" >/dev/null || { echo "pcsc-environment: $tool is missing (bash scripts/install-packages.sh)" >&2; exit 1; }
  done
  [ -e "$vpcd_driver" ] || { echo "pcsc-environment: vpcd is missing (Debian package vsmartcard-vpcd)" >&2; exit 1; }
  # What an earlier run for this folder may have left running.
  stop
  rm -rf "$dir/run" "$dir/reader.conf.d"
  mkdir -p "$dir/run" "$dir/reader.conf.d"
  cat >"$dir/reader.conf.d/vpcd" <<EOF
FRIENDLYNAME "Virtual PCD"
DEVICENAME   /dev/null:0x8C7B
LIBPATH      $vpcd_driver
CHANNELID    0x8C7B
EOF
  # The place a private /run/pcscd is mounted on; an empty folder if no pcscd ever ran.
  mkdir -p /run/pcscd
  # exec keeps one PID from unshare to pcscd: the one recorded.
  unshare --mount --net -- sh -c '
    set -e
    mount --bind "$1/run" /run/pcscd
    ip link set lo up
    exec pcscd --foreground --info --config "$1/reader.conf.d"' sh "$dir" \
    </dev/null >"$dir/pcscd.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$pcscd_pid_file"
  # Ready once its readers are loaded and its socket listens: it says so in its log.
  for _ in $(seq 100); do
    if [ -S "$socket" ] && grep -q "daemon ready" "$dir/pcscd.log"; then
      echo "PCSCLITE_CSOCK_NAME=$socket"
      return 0
    fi
    if ! [ -e "/proc/$pid" ]; then break; fi
    sleep 0.1
  done
  echo "pcsc-environment: pcscd did not come up; its log ($dir/pcscd.log):" >&2
  tail -n 20 "$dir/pcscd.log" >&2 || true
  end_recorded "$pcscd_pid_file" pcscd
  exit 1
}

case $command in
  start) start ;;
  stop) stop ;;
  env) echo "PCSCLITE_CSOCK_NAME=$socket" ;;
  run)
    [ $# -ge 1 ] || usage
    net=$(namespace_of_pcscd)
    export PCSCLITE_CSOCK_NAME=$socket
    exec nsenter --net="$net" -- "$@"
    ;;
  card)
    [ $# -ge 1 ] || usage
    net=$(namespace_of_pcscd)
    end_recorded "$card_pid_file" qorsim
    export QORSIM_HOME=${QORSIM_HOME:-$dir/home}
    nsenter --net="$net" -- "$@" </dev/null >"$dir/card.log" 2>&1 &
    echo $! >"$card_pid_file"
    ;;
  *) usage ;;
esac
