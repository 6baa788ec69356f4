#!/usr/bin/env bash
# A read-only installed file replaced by an upgrade, and left as it was (read-only) where the upgrade fails at
# any file call: the Windows layer under wine as an ordinary account, where wine keeps the read-only attribute
# in the file's permission bits and refuses what the account may not do (as root it refuses nothing). Run as
# root, the test switches to the account nobody with a wine prefix of its own in a scratch folder.
#
#   read_only_test.sh MKINSTALLER_TESTS_EXE
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
tests=$1
filter=--gtest_filter=Installation.AReadOnlyFileIsReplacedAndStaysAsItWasWhereTheUpgradeFails
if [ "$(id -u)" -ne 0 ]; then
  exec "$top/scripts/wine_run.sh" "$tests" "$filter"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
chown 65534:65534 "$scratch"
account() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$scratch" USER=nobody WINEPREFIX="$scratch/prefix" "$@"; }
# The prefix's own wineserver, ended with the test.
trap 'account wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
check_account=$(account sh -c 'touch "$HOME/probe" && chmod a-w "$HOME/probe" && { echo x >>"$HOME/probe"; } 2>/dev/null && echo writes || echo refused')
[ "$check_account" = refused ] || { echo "read_only_test: the account nobody writes a read-only file" >&2; exit 1; }
account "$top/scripts/wine_run.sh" "$tests" "$filter" 2> >(grep -v '^wine: \|c0000135' >&2)
