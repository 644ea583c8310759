#!/usr/bin/env bash
# The installer under Wine, in the prefix of the Wine fixture (wine_harness.sh):
#   installer_test.sh SCRATCH PROGRAM_DIR VERSION MAKER
# packs PROGRAM_DIR (a folder as build-windows.sh lays it out, or the test-engine program) with
# host/windows/installer.nsi, installs it silently for the user, starts the installed program, installs
# again over it, and uninstalls: the program, its Start-menu entry and its entry in the installed-apps list
# come and go, while the user's vault folder stays.
set -euo pipefail
scratch=$1
program=$2
version=$3
maker=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/wine_harness.sh"
wine_env "$scratch"
wine_display

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work="$scratch/installer"
rm -rf "$work"
mkdir -p "$work"
# The folder as an installer gets it: the program and its DLLs and folders, without other programs (the
# test-engine build keeps its test tools beside the program).
cp -r "$program" "$work/program"
find "$work/program" -maxdepth 1 -name '*.exe' ! -name ZendariAuth.exe -delete
program="$work/program"
setup="$work/ZendariAuth-$version-setup.exe"
makensis -V1 -DVERSION="$version" -DMAKER="$maker" -DSOURCE="$program" -DICON="$root/host/windows/resources/app_icon.ico" \
  -DOUTFILE="$setup" "$root/host/windows/installer.nsi" || { echo "FAIL: makensis"; exit 1; }

user=$(wine_user_dir)
installed="$user/AppData/Local/Programs/Zendari Auth"
shortcut="$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zendari Auth.lnk"
vault_dir="$user/AppData/Roaming/Nimsey/Zendari Auth"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZendariAuth'
registered() { wine reg query "$uninstall_key" /v "$1" 2>/dev/null | sed -n "s/^ *$1 *REG_[A-Z]* *//p" | tr -d '\r'; }

install() {
  timeout 120 wine "$setup" /S >/dev/null 2>&1 || fail "the installer ended with $?"
}

# The uninstaller copies itself to a temporary folder and returns at once; wait for its work.
uninstall() {
  timeout 60 wine "$installed/Uninstall.exe" /S >/dev/null 2>&1 || fail "the uninstaller ended with $?"
  for _ in $(seq 150); do
    [ ! -e "$installed/ZendariAuth.exe" ] && ! wine reg query "$uninstall_key" >/dev/null 2>&1 && return
    sleep 0.2
  done
}

install
[ -f "$installed/ZendariAuth.exe" ] || fail "ZendariAuth.exe is not in the user's programs folder"
(cd "$program" && find . -type f | sort) >"$work/packed.txt"
(cd "$installed" && find . -type f ! -name Uninstall.exe | sort) >"$work/installed.txt"
cmp -s "$work/packed.txt" "$work/installed.txt" || fail "installed files differ: $(diff "$work/packed.txt" "$work/installed.txt" | tr '\n' ' ')"
[ -f "$shortcut" ] || fail "no Start-menu entry"
[ "$(registered DisplayName)" = "Zendari Auth" ] || fail "installed-apps entry: DisplayName '$(registered DisplayName)'"
[ "$(registered DisplayVersion)" = "$version" ] || fail "installed-apps entry: DisplayVersion '$(registered DisplayVersion)'"
[ -n "$maker" ] && [ "$(registered Publisher)" = "$maker" ] || fail "installed-apps entry: Publisher '$(registered Publisher)'"
[[ "$(registered UninstallString)" == *'\Zendari Auth\Uninstall.exe"' ]] || fail "installed-apps entry: UninstallString '$(registered UninstallString)'"

# The installed program starts from its folder and ends normally (with the test engine: it closes itself).
status=0
(cd "$installed" && ZENDARI_TEST_LOG="$work/engine.log" timeout 60 wine ZendariAuth.exe >/dev/null 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the installed program ended with $status"

# The user's data, as the program keeps it: installing again over the program and uninstalling keep it.
mkdir -p "$vault_dir"
echo '{"v":1}' >"$vault_dir/vault.json"
install
[ -f "$installed/ZendariAuth.exe" ] || fail "installing over the program lost it"
[ -f "$vault_dir/vault.json" ] || fail "installing over the program removed the vault"
uninstall
[ ! -e "$installed" ] || fail "the program's folder is still there: $(cd "$installed" && find . | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the installed-apps entry is still there"
[ "$(cat "$vault_dir/vault.json" 2>/dev/null)" = '{"v":1}' ] || fail "uninstalling touched the vault"
rm -rf "$vault_dir" "$work"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "ok: installer"
