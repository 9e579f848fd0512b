# Sourced by scripts/run and scripts/test: installs the Debian packages a command needs.
# As root they are installed with apt-get; otherwise the exact apt-get line is printed and the
# calling script stops with status 1.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages; install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "installing: ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
}

build_packages=(cmake ninja-build g++ pkg-config libx11-dev libx11-xcb-dev linux-libc-dev
    libdbus-1-dev zlib1g-dev libcurl4-openssl-dev nlohmann-json3-dev)
x_server_packages=(xvfb xfonts-base xfonts-scalable)
package_packages=(dpkg-dev file gzip)
# iproute2 and util-linux (ip, unshare, nsenter, setpriv): the tests' network namespaces.
test_packages=(xdotool openbox wmctrl x11-xserver-utils libgtest-dev libpng-dev desktop-file-utils
    man-db appstream lintian iproute2 util-linux dbus dunst prometheus prometheus-node-exporter
    openssl "${package_packages[@]}")

# Starts a private Xvfb on a free display; sets XVFB_PID and DISPLAY.
start_private_xvfb() {
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
}
