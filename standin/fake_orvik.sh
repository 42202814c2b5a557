#!/bin/bash
# A recording stand-in for the orvik server executable, for what a real server
# cannot be made to do on demand. Everything is controlled by environment
# variables; MODE is VERSION (-V, --version), CHECK, BOOT, SINGLE (--check,
# --boot, --single as the first argument) or OTHER.
#
#   FAKE_ORVIK_RECORD_DIR        record every call there (nothing is recorded when unset)
#   FAKE_ORVIK_VERSION           the text answered to -V (default "orvik (ORVIK) 15.10")
#   FAKE_ORVIK_<MODE>_STDOUT     text written to standard output, then a line feed
#   FAKE_ORVIK_<MODE>_STDERR     text written to standard error, then a line feed
#   FAKE_ORVIK_<MODE>_STDOUT_BYTES  that many more bytes written to standard output
#   FAKE_ORVIK_<MODE>_READ       "all" (default) reads standard input to its end,
#                                "none" exits without reading it
#   FAKE_ORVIK_<MODE>_FAIL_IF    extended regular expression: when the arguments,
#                                joined by blanks, match it, the exit status is 1
#   FAKE_ORVIK_<MODE>_EXIT       exit status (default 0)
#   FAKE_ORVIK_<MODE>_SIGNAL     end by this signal instead (a name such as KILL, or a number)
#   FAKE_ORVIK_<MODE>_STALL      after reading standard input as READ says, stall that many
#                                seconds and end with status 0; a signal ends the stall at once,
#                                and a recorded call shows the stall's start as the file N.stall
#   FAKE_ORVIK_<MODE>_WAIT_FOR   after reading standard input, wait until this path exists (at most
#                                120 seconds), then go on as the other settings say; a recorded
#                                call shows the wait's start as the file N.stall
#
# A call is recorded as N.args (the arguments, each ended by a NUL byte), N.env
# (the environment, each entry ended by a NUL byte) and N.stdin (standard input
# as read), numbered from 1 in call order, and as the line "N MODE" appended to
# the file "calls". Outputs are written before standard input is read, so that a
# caller that does not drain them while it writes is caught.
set -u

case ${1-} in
  -V|--version) mode=VERSION ;;
  --check) mode=CHECK ;;
  --boot) mode=BOOT ;;
  --single) mode=SINGLE ;;
  *) mode=OTHER ;;
esac

setting() {
  local var="FAKE_ORVIK_${mode}_$1"
  printf '%s' "${!var-}"
}

record=${FAKE_ORVIK_RECORD_DIR-}
n=0
if [ -n "$record" ]; then
  mkdir -p "$record"
  n=$(( $(cat "$record/calls" 2>/dev/null | wc -l) + 1 ))
  echo "$n $mode" >>"$record/calls"
  if [ $# -gt 0 ]; then printf '%s\0' "$@" >"$record/$n.args"; else : >"$record/$n.args"; fi
  env -0 >"$record/$n.env"
fi

if [ "$mode" = VERSION ]; then
  printf '%s\n' "${FAKE_ORVIK_VERSION-orvik (ORVIK) 15.10}"
fi
out=$(setting STDOUT)
[ -z "$out" ] || printf '%s\n' "$out"
err=$(setting STDERR)
[ -z "$err" ] || printf '%s\n' "$err" >&2
bytes=$(setting STDOUT_BYTES)
[ -z "$bytes" ] || head -c "$bytes" /dev/zero | tr '\0' 'x'

if [ "$(setting READ)" != none ]; then
  if [ -n "$record" ]; then cat >"$record/$n.stdin"; else cat >/dev/null; fi
fi

wait_var="FAKE_ORVIK_${mode}_WAIT_FOR"
wait_for=${!wait_var-}
if [ -n "$wait_for" ]; then
  [ -z "$record" ] || : >"$record/$n.stall"
  for _ in $(seq 1200); do
    [ -e "$wait_for" ] && break
    sleep 0.1
  done
fi

stall=$(setting STALL)
if [ -n "$stall" ]; then
  [ -z "$record" ] || : >"$record/$n.stall"
  # exec: the signal that stops the stall reaches the stalling process itself.
  exec sleep "$stall"
fi

status=$(setting EXIT)
pattern=$(setting FAIL_IF)
if [ -n "$pattern" ] && [[ "$*" =~ $pattern ]]; then status=1; fi
sig=$(setting SIGNAL)
if [ -n "$sig" ]; then
  kill -s "$sig" $$
  sleep 5
  exit 98  # the signal did not end the script
fi
exit "${status:-0}"
