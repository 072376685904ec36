#!/usr/bin/env bash
# The Debian package, end to end:
#   - cpack builds orvix-client_<version>_<arch>.deb from the build folder,
#     holding exactly the files it should, with dependencies computed from the
#     programs;
#   - the menu entry passes desktop-file-validate, the manual pages render
#     without a warning, the systemd unit passes systemd-analyze verify, and
#     lintian finds no error and no warning;
#   - unpacked into a temporary root and run as an unprivileged user from that
#     read-only program folder: the first start makes the private per-user
#     folder, the close writes the settings there; a second start chats through
#     the packaged server with a scripted peer; nothing is written beside the
#     executable;
#   - the portable `cmake --install` still makes its self-contained folder.
#
#   package_test.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
server_pid=""
client_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill -KILL "$client_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  wait 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package_test: FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

# Polls a condition every 50 ms for at most $1 seconds.
wait_until() {
  local tries=$(($1 * 20)); shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

for tool in cpack dpkg-deb desktop-file-validate lintian man; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

# ---- The package and its files ---------------------------------------------
step "cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$work/pkg/orvix-client_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$work/pkg")"

step "file list"
expected="./lib/systemd/system/orvix-server.service
./usr/bin/orvix-client
./usr/bin/orvix-server
./usr/share/applications/orvix-client.desktop
./usr/share/doc/orvix-client/changelog.gz
./usr/share/doc/orvix-client/copyright"
for size in 128 16 24 256 32 48 64; do
  expected+=$'\n'"./usr/share/icons/hicolor/${size}x${size}/apps/orvix-client.png"
done
expected+="
./usr/share/icons/hicolor/scalable/apps/orvix-client.svg
./usr/share/man/man1/orvix-client.1.gz
./usr/share/man/man1/orvix-server.1.gz"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
expected=$(LC_ALL=C sort <<<"$expected")
[ "$actual" = "$expected" ] || fail "the package holds:"$'\n'"$actual"$'\n'"instead of:"$'\n'"$expected"
# Programs executable, everything else plain files readable by all.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ && $6 ~ /\/usr\/bin\// && $1 != "-rwxr-xr-x" {exit 1}
                         $1 !~ /^d/ && $6 !~ /\/usr\/bin\// && $1 != "-rw-r--r--" {exit 1}' ||
  fail "wrong modes:"$'\n'"$(dpkg-deb -c "$deb")"

step "dependencies computed from the programs"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libqt6core6 libqt6gui6 libqt6network6 libqt6widgets6 libstdc++6; do
  case ", $depends," in
    *", $lib "* | *", $lib,"*) ;;
    *) fail "Depends lacks $lib" ;;
  esac
done

# The sound libraries are opened at run time, so no link shows them.
recommends=$(dpkg-deb -f "$deb" Recommends)
for lib in libpulse-simple0 libsndfile1; do
  case ", $recommends," in *", $lib,"*) ;; *) fail "Recommends lacks $lib: $recommends" ;; esac
done

step "dpkg-deb -x"
root="$work/root"
dpkg-deb -x "$deb" "$root"

step "desktop-file-validate, manual pages, systemd unit"
desktop-file-validate "$root/usr/share/applications/orvix-client.desktop" || fail "desktop entry"
for page in orvix-client orvix-server; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual page $page: $warnings"
  LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^FILES" ||
    fail "manual page $page has no FILES section"
done
unit="$root/lib/systemd/system/orvix-server.service"
grep -qx 'DynamicUser=yes' "$unit" || fail "the unit does not run as a dynamic user"
grep -qx 'ProtectSystem=strict' "$unit" || fail "the unit may write outside its state"
if command -v systemd-analyze >/dev/null; then
  # Pointed at the unpacked program and manual page, since neither is installed here.
  mkdir "$work/unit"
  sed "s|/usr/bin/orvix-server|$root/usr/bin/orvix-server|" "$unit" >"$work/unit/orvix-server.service"
  MANPATH="$root/usr/share/man" SYSTEMD_LOG_LEVEL=warning systemd-analyze verify "$work/unit/orvix-server.service" ||
    fail "systemd-analyze verify"
fi

step "lintian"
# Errors and warnings fail; info tags are listed for the record (each is
# explained beside the package settings in packaging/CMakeLists.txt).
status=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian (status $status)"

# ---- Run from the unpacked package as an unprivileged user -------------------
step "run from a read-only program folder as an unprivileged user"
chmod 755 "$work"
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
chmod -R a-w "$root"
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || fail "setpriv is not installed"
  chown -R nobody:nogroup "$home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)
  user=nobody
  "${as_user[@]}" test -x "$root/usr/bin/orvix-client" ||
    fail "nobody cannot reach $work; point TMPDIR at a folder every user may pass through"
else
  # Not the administrator: the read-only folder is read-only for us as well.
  as_user=()
  user=$(id -un)
fi
run_env=(env -i "HOME=$home" "PATH=/usr/bin:/bin" "LC_ALL=C.UTF-8" "QT_QPA_PLATFORM=offscreen"
         "XDG_RUNTIME_DIR=$home/run")
before=$(cd "$root" && find . -printf '%p %m %s %T@\n' | LC_ALL=C sort)
folder="$home/.local/share/orvix-client"

start_client() {
  # From the root folder, so that nothing could land in a working folder of ours.
  (cd / && exec "${as_user[@]}" "${run_env[@]}" "$root/usr/bin/orvix-client") >"$work/client-$1.log" 2>&1 &
  client_pid=$!
}
# True once the process has exited (a child not yet waited for stays a zombie).
ended() { [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }
# SIGTERM makes the client close in order: settings and histories are saved.
stop_client() {
  kill -TERM "$client_pid"
  local status=0
  wait_until 30 ended "$client_pid" || fail "the client did not end on SIGTERM"
  wait "$client_pid" || status=$?
  client_pid=""
  [ "$status" -eq 0 ] || fail "the client ended with status $status: $(cat "$work/client-$1.log")"
}

# First start: no folder yet. The folder is made before the window is built,
# after the quit signals are set up, so once it is there SIGTERM closes in order.
start_client first
wait_until 30 test -d "$folder" || fail "no folder $folder at the first start: $(cat "$work/client-first.log")"
[ "$(stat -c '%a %U' "$folder")" = "700 $user" ] || fail "folder is $(stat -c '%a %U' "$folder")"
stop_client first
[ -f "$folder/OrvixClient.Ini" ] || fail "the close wrote no settings into $folder: $(ls -la "$folder")"
grep -q '^User=NewUser' "$folder/OrvixClient.Ini" || fail "settings: $(cat "$folder/OrvixClient.Ini")"

# The packaged server, and a scripted peer on it.
"$root/usr/bin/orvix-server" --port 0 >"$work/server.log" 2>&1 &
server_pid=$!
wait_until 30 grep -q 'listening on' "$work/server.log" || fail "server: $(cat "$work/server.log")"
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.log")
exec 3<>"/dev/tcp/127.0.0.1/$port"
seen="$work/peer.log"
: >"$seen"
# Reads what the server sends the peer into $seen until $1 shows up, or fails
# after $2 seconds.
peer_waits_for() {
  local deadline=$((SECONDS + $2)) line
  while [ $SECONDS -lt $deadline ]; do
    grep -qF -- "$1" "$seen" && return 0
    if IFS= read -r -t 1 line <&3; then printf '%s\n' "${line%$'\r'}" >>"$seen"; fi
  done
  grep -qF -- "$1" "$seen"
}

# Second start on settings that connect by themselves: auto reconnect every
# 2 s to the packaged server, chat mode, chat log on.
"${as_user[@]}" sh -c 'cat > "$1"' sh "$folder/OrvixClient.Ini" <<EOF_INI
[Data]
Server=127.0.0.1
Port=$port
User=Pkg
TelNet=0
Reconnect=1
ReconnectDelay=2
Log=1
EOF_INI
start_client second
peer_waits_for "<Pkg>" 60 || fail "the client never spoke through the server; the peer saw: $(cat "$seen")"
# The peer calls the client by name; the client answers "beep".
printf '<Peer>Pkg?\r\n' >&3
peer_waits_for "<Pkg>beep" 30 || fail "no answer to the call; the peer saw: $(cat "$seen")"
stop_client second
grep -q "^Port=$port" "$folder/OrvixClient.Ini" || fail "settings after the chat: $(cat "$folder/OrvixClient.Ini")"
grep -q '^FontName=' "$folder/OrvixClient.Ini" || fail "the close did not write every setting: $(cat "$folder/OrvixClient.Ini")"
grep -qF '<Peer>Pkg?' "$folder"/A*Chat.txt || fail "no chat log in $folder: $(ls -la "$folder")"

after=$(cd "$root" && find . -printf '%p %m %s %T@\n' | LC_ALL=C sort)
[ "$before" = "$after" ] || fail "the program folder changed:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
echo "per-user folder: $(cd "$folder" && ls | tr '\n' ' ')"
for run in first second; do
  if [ -s "$work/client-$run.log" ]; then echo "client's messages, $run start:"; sed 's/^/  /' "$work/client-$run.log"; fi
done

# ---- The portable install ---------------------------------------------------
step "portable cmake --install"
portable="$work/portable"
cmake --install "$build" --prefix "$portable" >/dev/null
files=$(cd "$portable" && find . -type f | LC_ALL=C sort)
want="./orvix-client/orvix-client
./orvix-client/orvix-client.desktop
./orvix-client/orvix-client.svg
./orvix-client/orvix-server
./share/applications/orvix-client.desktop
./share/icons/hicolor/scalable/apps/orvix-client.svg"
[ "$files" = "$want" ] || fail "the portable install holds:"$'\n'"$files"
grep -qx "Exec=\"$portable/orvix-client/orvix-client\"" "$portable/share/applications/orvix-client.desktop" ||
  fail "portable menu entry: $(cat "$portable/share/applications/orvix-client.desktop")"
desktop-file-validate "$portable/share/applications/orvix-client.desktop" || fail "portable desktop entry"

echo "package_test: ok"
