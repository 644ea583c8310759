# Sourced by the Wine test scripts: one Wine prefix and one virtual X display in a scratch folder, shared by
# the cases of a CTest run (made by a setup test, removed by a cleanup test). After sourcing:
#   wine_env SCRATCH     points WINEPREFIX, HOME and the rest at SCRATCH (call first)
#   wine_setup           makes the prefix, starts Xvfb and a persistent wineserver
#   wine_cleanup         stops the wineserver and Xvfb, removes SCRATCH
#   wine_display         exports DISPLAY for the running Xvfb
#   wine_reg ARGS...     `wine reg ARGS`, quietly
#   wine_user_dir        the Linux path of the Windows user's profile folder (C:\users\<name>)

wine_env() {
  wine_scratch=$1
  export WINEPREFIX="$wine_scratch/prefix" HOME="$wine_scratch/home" WINEARCH=win64 WINEDEBUG=-all
  # No .NET or HTML engine downloads and no desktop menu entries for a throw-away prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # Arguments reach Wine as UTF-8.
  export LC_ALL=C.UTF-8
}

wine_reg() { wine reg "$@" >/dev/null 2>&1; }

wine_display() { export DISPLAY=":$(cat "$wine_scratch/display")"; }

wine_setup() {
  rm -rf "$wine_scratch"
  mkdir -p "$wine_scratch/home" "$WINEPREFIX"
  # The display number comes back on descriptor 3 once the server is ready.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$wine_scratch/display" >/dev/null 2>&1 </dev/null &
  echo $! >"$wine_scratch/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$wine_scratch/display" ] && break
    sleep 0.1
  done
  wine_display
  # Kept running between the cases, so that each starts quickly; stopped by wine_cleanup.
  # Its output must not hold on to the pipe that CTest reads, or CTest waits for it.
  wineserver -p >/dev/null 2>&1 </dev/null
  wineboot -i >"$wine_scratch/wineboot.log" 2>&1 </dev/null
  wine_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f
}

wine_cleanup() {
  if [ -f "$wine_scratch/display" ]; then
    wine_display
    wineserver -k || true
  fi
  [ -f "$wine_scratch/xvfb.pid" ] && kill "$(cat "$wine_scratch/xvfb.pid")" 2>/dev/null || true
  rm -rf "$wine_scratch"
}

wine_user_dir() {
  local dir
  for dir in "$WINEPREFIX/drive_c/users"/*; do
    [ "$(basename "$dir")" != Public ] && [ -d "$dir" ] && { echo "$dir"; return; }
  done
}
