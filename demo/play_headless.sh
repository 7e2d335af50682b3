#!/usr/bin/env bash
# Plays the demo novel once with nobody at the controls and says what ran.
#
#   demo/play_headless.sh GAME_FOLDER [SECONDS]
#
# Run under a display (build.sh demo starts one). Message boxes print and take their default
# answer. The demo ends with endGame: once that command ends the game the player exits by
# itself; until then the run is stopped (SIGTERM, a clean shutdown) right after that line has
# been read. SECONDS (default 300) bounds a run that never gets there. The player's own output
# goes to player-output.txt beside debug.txt; this prints a short summary of debug.txt.
# Exit code 0 when the demo reached its end and the player shut down cleanly.
set -uo pipefail
game=${1:?game folder}
limit=${2:-300}
cd "$game" || exit 2
export ORVANE_MESSAGEBOX=stderr ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
rm -f debug.txt

# The demo's last command line, as the log echoes it when the line is read.
end_line='[PARSETOKENS] line:endGame '
ended() { grep -qF "$end_line" debug.txt 2>/dev/null; }

t0=$SECONDS
start_ns=$(date +%s%N)
Dlls/OrvaneRun >player-output.txt 2>&1 &
pid=$!
reached_at='' stopped=''
while kill -0 "$pid" 2>/dev/null; do
  if [ -z "$reached_at" ] && ended; then reached_at=$SECONDS; fi
  # A game that endGame ends closes at once; give it a moment before stopping it.
  if [ -n "$reached_at" ] && [ $((SECONDS - reached_at)) -ge 3 ]; then stopped=end; fi
  if [ $((SECONDS - t0)) -ge "$limit" ]; then stopped=limit; fi
  if [ -n "$stopped" ]; then
    kill -TERM "$pid"
    break
  fi
  sleep 0.2
done
wait "$pid"
rc=$?
elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
reached=0
ended && reached=1
case "$stopped" in
  end) how="read to its last line, then stopped (endGame does not end the game in this build)" ;;
  limit) how="stopped after $limit s, before its end" ;;
  *) if [ "$reached" = 1 ]; then how="played to its end; the player ended by itself"
     else how="the player ended before the demo's end"; fi ;;
esac

log=debug.txt
if [ ! -f "$log" ]; then
  echo "== demo: no debug.txt was written (player exit code $rc; see $(pwd)/player-output.txt)"
  exit 1
fi
count() { grep -c -- "$1" "$log" || true; }

printf '== demo: %s in %d.%d s (player exit code %d)\n' "$how" $((elapsed_ms / 1000)) $((elapsed_ms % 1000 / 100)) "$rc"
# Scripts in the order they were first read, with the number of lines read from each.
awk '
  /^\[PARSETOKENS\] line:/ {
    if (match($0, /\(script:[^,]*, lineNo:/)) {
      name = substr($0, RSTART + 8, RLENGTH - 17)
      if (!(name in lines)) order[++n] = name
      lines[name]++
    }
    if (match($0, /^\[PARSETOKENS\] line:~?script [^ ]*\.lua/)) {
      lua = substr($0, RSTART, RLENGTH); sub(/.* /, "", lua)
      if (!(lua in seen)) { seen[lua] = 1; luas = luas (luas ? ", " : "") lua }
    }
  }
  END {
    out = ""
    for (i = 1; i <= n; i++) out = out (i > 1 ? ", " : "") order[i] " (" lines[order[i]] ")"
    printf "   scripts read (lines): %s\n", out
    if (luas) printf "   Lua files run: %s\n", luas
  }' "$log"
printf '   jumps to bookmarks: %s; scripts started: %s; timed waits: %s\n' "$(count '^\[GotoBookmark\] jumping')" \
  "$(count '^\[ExecuteScript\] LOADING NEW SCRIPT')" "$(count 'SYNC_EXEC COMPLETE')"
unbuilt=$(grep -o "command not available in this build: '[^ ']*" "$log" | sed "s/.*: '//" | sort | uniq -c |
  awk '{printf "%s%s (%d)", (NR > 1 ? ", " : ""), $2, $1}')
[ -n "$unbuilt" ] && printf '   commands not built yet: %s\n' "$unbuilt"
boxes=$(grep -c '^\[message box\]' player-output.txt || true)
printf '   warnings: %s, errors: %s, message boxes: %s\n' "$(count WARNING)" "$(count ERROR)" "$boxes"
# The messages themselves, most frequent first (the commands not built yet are listed above).
grep -E 'ERROR|WARNING' "$log" | grep -v 'command not available in this build' | sort | uniq -c | sort -rn |
  head -n 8 | sed 's/^ *\([0-9]*\) /     \1x /'
printf '   full log: %s/debug.txt\n' "$(pwd)"

[ "$reached" = 1 ] && { [ "$rc" -eq 0 ] || [ "$rc" -eq 143 ]; }
