# Sourced by the end-to-end scripts: a scratch folder that goes at exit, holding a fresh home and runtime
# folder, and none of the caller's display platform or D-Bus session, so the program starts from a first run.
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
