# The Debian package, made by CPack from the install rules: `cpack -G DEB` in the build tree, or
# scripts/package.sh, gives nuxagui_<version>_<arch>.deb with the programs under /usr/lib/nuxagui,
# the link in /usr/bin, the menu entry, icon, AppStream data and manual pages under /usr/share.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "nuxagui")
set(CPACK_PACKAGE_VENDOR "Tirvo")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "graphical front end for the Nuxa.exe MP3 encoder")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Nuxa Encoder GUI is a desktop window, in Spanish, that encodes audio files\n"
    "(WAV, FLAC, AIFF, Ogg, CAF, Wave64, RF64, AU) to MP3. The user names an\n"
    "input and an output, sets the bitrate, the output frequency, the channel\n"
    "mode, variable bitrate and de-emphasis, and sees the encoder's command\n"
    "line change with every option. The package also holds its own encoder,\n"
    "Nuxa.exe, built on libmp3lame and libsndfile.")
set(CPACK_PACKAGE_CONTACT "${NUXA_AUTHOR_MAIL}")
set(CPACK_STRIP_FILES ON)

# The install code writes the link and the menu entry under DESTDIR with the final paths, so
# CPack stages through DESTDIR with /usr as the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT") # nuxagui_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tirvo <${NUXA_AUTHOR_MAIL}>")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NUXA_AUTHOR_WEB}")
# The libraries come from what the programs actually link (dpkg-shlibdeps); the rest is what the
# window needs at run time and no library says: Qt's X11 platform plugin, the font the design's
# font is replaced with, Qt's own Spanish texts, and the opener of the author's addresses.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
