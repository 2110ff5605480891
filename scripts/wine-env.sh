# Sourced: the environment for running the Windows build under Wine here.
# Code page 936 comes from the locale; the prefix lives outside the checkout.
# Stops here, naming the cause, when the locale is missing.
. "$(dirname "${BASH_SOURCE[0]}")/locale.sh"
brannox_require_locale
export WINEPREFIX="${BRANNOX_WINEPREFIX:-$HOME/.cache/brannox/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=zh_CN.UTF-8

wine_prepare_prefix() {
  if [ ! -f "$WINEPREFIX/.brannox-ready" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    # A virtual desktop: no 2 s wait at every closed window, exit codes kept.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.brannox-ready"
  fi
}

brannox_wine_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# A persistent wineserver and one warm-up call, so each test exe starts fast;
# then the desktop, held for the wineserver's life by a process of its own
# (tests/winkit/desktop_holder.cpp says why), when that is built.
wine_start_server() {
  # Already running (another run on this prefix) is fine too.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # A run stopped inside the display-scale tests leaves their LogPixels
  # behind, and every program would start at their scale.
  if sed -n '/^\[Control Panel\\\\Desktop\] /,/^\[/p' "$WINEPREFIX/user.reg" 2>/dev/null | grep -q '^"LogPixels"'; then
    wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f </dev/null >/dev/null 2>&1 || true
  fi
  local holder=$brannox_wine_scripts/../build/win64/bin/desktop_holder.exe
  [ -f "$holder" ] || return 0
  local ready=$WINEPREFIX/desktop-holder.ready
  rm -f "$ready"
  wine "$holder" </dev/null >"$ready" 2>/dev/null &
  local i
  for i in $(seq 600); do
    grep -q "^ready" "$ready" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "wine-env.sh: the desktop holder did not report within 60 s" >&2
  return 1
}

wine_stop_server() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
