# Helpers for the end-to-end tests that run a Windows build's programs under
# Wine. Sourced by tests/e2e/*.sh.

# The wine64 loader: DUSK_WINE64, else the one on the PATH, else Debian's.
DUSK_WINE64=${DUSK_WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}

# own_stderr FILE: the lines of a program's standard error that are its own,
# carriage returns dropped. freeglut for Windows takes DISPLAY as the name of
# a display device and warns when CreateDC does not know it; under Wine
# DISPLAY names the X server, so those two lines come on every run there
# (never on Windows, which sets no DISPLAY), with a blank line after them.
own_stderr() {
    tr -d '\r' <"$1" | grep -v -e "^freeglut (.*): fgPlatformInitialize: CreateDC failed, Screen size info may be incorrect" \
        -e "^This is quite likely caused by a bad '-display' parameter" -e "^\$" || true
}
