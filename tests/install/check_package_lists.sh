#!/bin/bash
# scripts/package installs what the package build needs from the lists in
# scripts/packages.sh: every build dependency of debian/control must be on one.
# Usage: check_package_lists.sh SOURCE_DIR
set -u
source_dir=$1
source "$source_dir/scripts/packages.sh"
listed=" ${KIVONA_BUILD_PACKAGES[*]} ${KIVONA_TEST_PACKAGES[*]} ${KIVONA_PACKAGE_PACKAGES[*]} "
# The Build-Depends field, one name a line, without versions and profiles;
# debhelper-compat is debhelper's.
needed=$(sed -n '/^Build-Depends:/,/^[^ ]/{s/^Build-Depends://;/^[^ ]/d;p}' "$source_dir/debian/control" |
    tr ',' '\n' | sed 's/[(<\[].*//;s/ //g;s/^debhelper-compat$/debhelper/' | grep .)
[[ -n $needed ]] || { echo "FAIL: no Build-Depends in debian/control" >&2; exit 1; }
failures=0
for p in $needed; do
    [[ $listed == *" $p "* ]] || { echo "FAIL: build dependency $p is on no list of scripts/packages.sh" >&2; failures=1; }
done
exit $failures
