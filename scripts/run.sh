#!/usr/bin/env bash
# Builds the program and starts it. Until the window lands, this runs a short demo of zendari-cli.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"

cli="$build/cli/zendari-cli"
link='otpauth://totp/ACME%20Co:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=ACME%20Co'
echo "\$ zendari-cli parse-link '$link'"
"$cli" parse-link "$link"
echo
echo "\$ zendari-cli code '$link'"
"$cli" code "$link"
echo
echo "\$ zendari-cli code 'otpauth://totp/ACME:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8' --at 59"
"$cli" code 'otpauth://totp/ACME:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8' --at 59
