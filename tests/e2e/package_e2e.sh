#!/usr/bin/env bash
# The Debian package, made by CPack from this build tree: its files and control fields, lintian (any error
# fails), the desktop entry, the AppStream data and the manual pages; then the program unpacked into a
# scratch root starts from there on a virtual display, loads its modules from that root and not from the
# build tree, and opens its accounts through the keyring helper beside it; a setup link on its command line
# and one opened with xdg-open through the registered desktop entry both reach the add confirmation.
set -euo pipefail
cpack=$1
build=$2
. "$(dirname "$0")/scratch_home.sh"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# --- the package ----------------------------------------------------------------------------------------
if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
deb=$(ls "$scratch"/cpack/zendari-auth_*_amd64.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

contents=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
for path in ./usr/bin/zendari-cli ./usr/lib/zendari-auth/ZendariAuth ./usr/lib/zendari-auth/lib/libzendari_engine.so \
            ./usr/lib/zendari-auth/zendari-secure-storage ./usr/lib/zendari-auth/data/app.so \
            ./usr/lib/zendari-auth/data/qr_reader.so ./usr/share/applications/zendari-auth.desktop \
            ./usr/share/metainfo/com.nimsey.zendariauth.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/zendari-auth.svg \
            ./usr/share/man/man1/zendari-cli.1.gz ./usr/share/man/man1/zendari-auth.1.gz \
            ./usr/share/doc/zendari-auth/copyright ./usr/share/doc/zendari-auth/changelog.gz \
            ./usr/share/polkit-1/actions/com.nimsey.zendariauth.policy; do
  grep -qxF "$path" <<<"$contents" || fail "missing from the package: $path"
done
for size in 16 22 24 32 48 64 128 256 512; do
  grep -qxF "./usr/share/icons/hicolor/${size}x${size}/apps/zendari-auth.png" <<<"$contents" ||
    fail "no ${size}x${size} icon"
done
grep -qxF "./usr/bin/zendari-auth -> ../lib/zendari-auth/ZendariAuth" <<<"$contents" ||
  fail "/usr/bin/zendari-auth is not the link to the program"

# Dependencies come from the binaries; the keyring is only recommended.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6network6 libssl3 libzxing libqt6keychain1 libc6 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -q "keyring" <<<"$depends" && fail "a keyring is a hard dependency: $depends"
[[ "$(dpkg-deb -f "$deb" Recommends)" == *gnome-keyring* ]] || fail "gnome-keyring is not recommended"

# lintian: errors fail the test; warnings are shown (the README says why those left are kept).
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1; then
  fail "lintian reports errors"
fi
sed 's/^/lintian: /' "$scratch/lintian.log"

# --- what it installs -----------------------------------------------------------------------------------
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
# The makers' facts are set in one place (cmake/maker.cmake): the control fields, the changelog, the
# copyright file and the AppStream data say the same, and none is left empty.
doc="$root/usr/share/doc/zendari-auth" metainfo="$root/usr/share/metainfo/com.nimsey.zendariauth.metainfo.xml"
maintainer=$(dpkg-deb -f "$deb" Maintainer) homepage=$(dpkg-deb -f "$deb" Homepage)
[[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] ||
  fail "Maintainer is not a name and an address: $maintainer"
zcat "$doc/changelog.gz" | grep -qF " -- $maintainer  " || fail "the changelog is not signed by $maintainer"
[[ "$homepage" == https://* ]] || fail "Homepage: $homepage"
grep -qxF "Source: $homepage" "$doc/copyright" || fail "the copyright file's Source is not $homepage"
grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" || fail "the AppStream homepage is not $homepage"
license=$(sed -n '/^Files: \*$/,/^$/s/^License: //p' "$doc/copyright")
[ -n "$license" ] && grep -qF "<project_license>$license</project_license>" "$metainfo" ||
  fail "the AppStream licence is not the copyright file's: '$license'"
desktop-file-validate "$root/usr/share/applications/zendari-auth.desktop" >"$scratch/desktop.log" 2>&1 ||
  fail "desktop-file-validate: $(cat "$scratch/desktop.log")"
grep -q '^MimeType=.*x-scheme-handler/otpauth;' "$root/usr/share/applications/zendari-auth.desktop" ||
  fail "the desktop entry does not take otpauth links"
grep -q '^MimeType=.*x-scheme-handler/otpauth-migration;' "$root/usr/share/applications/zendari-auth.desktop" ||
  fail "the desktop entry does not take otpauth-migration links"
grep -q '^Exec=zendari-auth %u$' "$root/usr/share/applications/zendari-auth.desktop" ||
  fail "the desktop entry does not hand the link to the program"
# The screenshots are on the web and this machine may not reach it: the rest is checked off line.
appstreamcli validate --no-net "$root/usr/share/metainfo/com.nimsey.zendariauth.metainfo.xml" \
  >"$scratch/appstream.log" 2>&1 || fail "appstreamcli validate: $(cat "$scratch/appstream.log")"
appstreamcli validate-tree --no-net "$root" >"$scratch/appstream-tree.log" 2>&1 ||
  fail "appstreamcli validate-tree: $(cat "$scratch/appstream-tree.log")"
for page in zendari-cli zendari-auth; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>"$scratch/man.log") ||
    fail "man $page failed"
  [ -s "$scratch/man.log" ] && fail "man $page warns: $(cat "$scratch/man.log")"
  grep -q "^NAME" <<<"$text" || fail "man $page shows no NAME section"
done
# Nothing the installed files load is left unresolved.
for file in usr/lib/zendari-auth/ZendariAuth usr/lib/zendari-auth/zendari-secure-storage \
            usr/lib/zendari-auth/data/app.so usr/lib/zendari-auth/data/qr_reader.so usr/bin/zendari-cli; do
  missing=$(ldd "$root/$file" | grep "not found" || true)
  [ -z "$missing" ] || fail "$file: $missing"
done

# --- the program, from the scratch root -----------------------------------------------------------------
# The desktop entry registered for otpauth links in the scratch home, as installing the package and picking
# the program for those links do on a desktop; the program found on the PATH, as /usr/bin is.
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" PATH="$root/usr/bin:$PATH"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
export BROWSER=false # no browser for the link if the entry were not found: that fails at once
mkdir -p "$XDG_DATA_HOME/applications"
cp "$root/usr/share/applications/zendari-auth.desktop" "$XDG_DATA_HOME/applications/"
update-desktop-database "$XDG_DATA_HOME/applications"
xdg-mime default zendari-auth.desktop x-scheme-handler/otpauth
[ "$(xdg-mime query default x-scheme-handler/otpauth)" = zendari-auth.desktop ] ||
  fail "xdg-mime does not pick the program for otpauth links"

cat > "$scratch/run.sh" <<'INNER'
set -u
program=$1 root=$2 shots=$3
fail() { echo "FAIL: $*"; kill $pid 2>/dev/null; exit 1; }
# Whether the window shows this text, read off a picture of it by OCR as a user reads it.
shows() {
  import -window "$win" "$shots/shot.png" 2>/dev/null &&
    convert "$shots/shot.png" -resize 200% -colorspace Gray "$shots/big.png" &&
    tesseract "$shots/big.png" - --psm 3 2>/dev/null | tr '\n' ' ' | grep -qF "$1"
}
waitShows() {
  for _ in $(seq 1 30); do shows "$1" && return 0; sleep 0.2; done
  return 1
}

# Started with a setup link, as the desktop starts it for one.
"$program" 'otpauth://totp/Firstbank:ann?secret=JBSWY3DPEHPK3PXP' & pid=$!
win=""
for _ in $(seq 1 150); do
  win=$(xdotool search --name "^Zendari Auth$" 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "no window appeared"
# Every user can read a process's arguments: the link is blanked out of them.
if tr '\0' ' ' </proc/$pid/cmdline | grep -q JBSWY3DP; then
  fail "the link is still in the arguments: $(tr '\0' ' ' </proc/$pid/cmdline)"
fi
vault="$HOME/.local/share/Nimsey/Zendari Auth/vault.json"
for _ in $(seq 1 100); do [ -f "$vault" ] && break; sleep 0.1; done
[ -f "$vault" ] || fail "the accounts file was not created: the keyring helper was not found or failed"
# The program makes itself undumpable, so only root may read its memory map.
if cat /proc/$pid/maps >/dev/null 2>&1; then
  for module in usr/lib/zendari-auth/lib/libzendari_engine.so usr/lib/zendari-auth/data/app.so; do
    grep -qF "$root/$module" /proc/$pid/maps || fail "$module is not loaded from the scratch root"
  done
  elsewhere=$(grep -oE '/[^ ]*(libzendari_engine|/app\.so)[^ ]*$' /proc/$pid/maps | grep -vF "$root/" | sort -u)
  [ -z "$elsewhere" ] || fail "loaded from outside the scratch root: $elsewhere"
else
  echo "not checked as user $(id -un): where the program's libraries were loaded from"
fi
# The window class names the desktop entry, so the desktop shows the entry's icon for the window.
xprop -id "$win" WM_CLASS | grep -q '"zendari-auth"' || fail "window class: $(xprop -id "$win" WM_CLASS)"

waitShows "Add this account?" || fail "the link on the command line did not reach the confirmation"
shows "Firstbank" || fail "the confirmation does not show the link's account"
xdotool windowfocus --sync "$win" key Escape # not added

# A link opened through the desktop: xdg-open starts the program again, which hands the link over.
# It returns once that second start has handed the link over and ended.
xdg-open 'otpauth://totp/Secondshop:bob?secret=GEZDGNBVGY3TQOJQ' || fail "xdg-open failed with $?"
waitShows "Secondshop" || fail "the link opened with xdg-open did not reach the confirmation"
shows "Add this account?" || fail "the link opened with xdg-open shows no confirmation"

kill $pid; wait $pid 2>/dev/null
exit 0
INNER
set +e
dbus-run-session -- sh -c 'echo -n pkg | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  xvfb-run -a -s "-screen 0 1280x900x24 -noreset" bash "$0" "$1" "$2" "$3"' \
  "$scratch/run.sh" "$root/usr/bin/zendari-auth" "$root" "$scratch" 2>&1 | grep -v "fd limit"
[ "${PIPESTATUS[0]}" = 0 ] || failed=1
set -e

[ $failed = 0 ] && echo "1 passed, 0 failed"
exit $failed
