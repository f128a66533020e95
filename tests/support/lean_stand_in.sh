#!/bin/sh
# A stand-in for a Lean toolchain, run by klv-sandbox --lean-check as
#   sh lean_stand_in.sh FOLDER
# It keeps the code it is given in its working folder and behaves as the
# code's "stand-in: MODE" says, leaving what a test looks at in FOLDER:
#   pass      prints what it checked and passes (the default)
#   fail      prints a Lean-like error on standard error and fails
#   echo      copies the code to FOLDER/received byte for byte, and passes
#   wait      waits for FOLDER/release, then passes
#   hang      never ends
#   fork      starts a child that never ends, then never ends itself
#   orphan    starts a child that never ends and passes at once
#   hog       asks for 1 GiB of memory
#   flood     prints 10 MB and fails
# Every run writes its process number to FOLDER/MODE.pid (fork and orphan
# add the child's to FOLDER/MODE.child) and its folder to FOLDER/MODE.cwd.
folder=$1
cat > code.lean
mode=$(sed -n 's/.*stand-in: \([a-z]*\).*/\1/p' code.lean | head -n 1)
mode=${mode:-pass}
pwd > "$folder/$mode.cwd"
echo $$ > "$folder/$mode.pid"
case $mode in
  pass) echo "checked $(wc -c < code.lean | tr -d ' ') bytes in $KLV_FORMAL_ENV" ;;
  fail) echo "code.lean:1:0: error: unknown identifier 'nope'" >&2; exit 1 ;;
  echo) cp code.lean "$folder/received" ;;
  wait) while [ ! -e "$folder/release" ]; do sleep 0.01; done; echo released ;;
  hang) exec sleep 3600 ;;
  fork) sleep 3600 & echo $! > "$folder/$mode.child"; exec sleep 3600 ;;
  orphan) sleep 3600 & echo $! > "$folder/$mode.child"; echo "left a child behind" ;;
  hog) exec python3 -c 'import sys; data = bytearray(1 << 30); sys.exit(0)' ;;
  flood) head -c 10000000 /dev/zero | tr '\0' x; exit 1 ;;
  *) echo "unknown stand-in mode $mode" >&2; exit 2 ;;
esac
