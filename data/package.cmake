# The Debian package of scripts/package, made by CPack from an install with IFPULSE_DEB_LAYOUT.
# Its dependencies are computed from the shared libraries the binary links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ifpulse)
set(CPACK_PACKAGE_VENDOR "The ifpulse developers")
set(CPACK_PACKAGE_CONTACT "ifpulse developers <ifpulse@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live monitor of network interface error and drop counters")
set(CPACK_PACKAGE_DESCRIPTION "\
ifpulse reads the kernel's per-interface counters in /proc/net/dev about once
a second and shows the receive and transmit error and drop rates of every
network interface live in one X11 window: a time graph of the summed fault
rates, a table of the interfaces with their four rates and the total of their
fault counters, and a summary. Every sample is also printed as a table on
standard output; the byte totals can be logged to a CSV file, and the window
can be saved as a PNG screenshot. With --alert it raises an alert for an
interface whose fault rate stays high: the window asks for attention, a
desktop notification is shown and a program of the user's can be run.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The text face above scale 1 is a font of the X server's, which may be another machine's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xfonts-scalable")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
