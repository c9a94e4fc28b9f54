# Debian packages the scripts need; sourced by scripts/run, scripts/test and
# scripts/package.
# ensure_packages NAME... installs the missing ones when run as root, and
# otherwise says which to install and stops.

KIVONA_BUILD_PACKAGES=(g++ cmake ninja-build qt6-base-dev libgl-dev libarchive-dev
    qt6-translations-l10n fonts-ipafont-gothic librsvg2-bin)
KIVONA_TEST_PACKAGES=(libgtest-dev unzip zip clang-format git desktop-file-utils appstream file man-db binutils)
# The Debian package build (debian/): its build dependencies are the two
# lists above.
KIVONA_PACKAGE_PACKAGES=(dpkg-dev debhelper)

ensure_packages() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "kivona: not a Debian system; make sure these are installed: $*" >&2
        return 0
    fi
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "kivona: missing Debian packages; install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "kivona: installing ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
