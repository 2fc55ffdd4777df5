# What every script that runs Windows programs under Wine does around them,
# sourced by build.sh (demo) and the Wine test scripts: an Xvfb of its own, a
# fresh prefix at $WINEPREFIX, and the end of both. Each function answers
# false on failure and leaves the message to its caller; logs go to the
# work folder given.
# Two loaders, one server: the 64-bit Wine runs 64-bit programs and the 32-bit
# Wine (wine32:i386) 32-bit ones, in the same prefix, whose system folder
# holds 64-bit programs and whose syswow64 folder 32-bit ones.
wine=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver64
xvfb_pid=

# Starts an Xvfb on a free display and exports DISPLAY (log: WORK/xvfb.log).
wine_start_xvfb() {
  local work=$1
  # Xvfb picks a free display itself and writes its number to the fd it is given.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$work/display" ] || return 1
  export DISPLAY=:$(head -n1 "$work/display")
}

# Makes the prefix at $WINEPREFIX and waits until its server has ended (log:
# WORK/wineboot.log). Debian's Wine misses the fonts of its own data folder;
# the title bar's buttons are drawn with Marlett (fonts-wine), so the prefix
# gets it.
wine_make_prefix() {
  local work=$1
  # Generous limits: on a machine whose cores are busy the first start takes minutes.
  timeout 600 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 && timeout 300 "$wineserver" -w || return 1
  ln -sf /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
}

# Ends what runs in the prefix of WORK and the Xvfb started above.
wine_stop() {
  local work=$1
  if [ -d "$work/prefix" ]; then
    WINEPREFIX=$work/prefix timeout 20 "$wineserver" -k 2>/dev/null || true
    WINEPREFIX=$work/prefix timeout 20 "$wineserver" -w 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  return 0
}

# Shows the output of one run of a check program (OUT), indented, without its
# "N passed, M failed" line, and adds that line's counts to $passed and
# $failed; a run that printed none counts as one failure and sets status=1.
wine_tally() {
  local out=$1 counts
  sed 's/\r$//; /passed, .* failed$/d; s/^/  /' "$out"
  counts=$(sed -n 's/\r$//; s/^\([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$out")
  [ -n "$counts" ] || { echo "  (no result line)"; counts="0 1"; status=1; }
  passed=$((passed + ${counts% *})) failed=$((failed + ${counts#* }))
}
