# Brevio Rename and Brevio Tags for desktops: the programs and the brevio
# command, the menu entries, icons, song types and AppStream data, and a .deb
# of them (cpack -G DEB).
include(GNUInstallDirs)

set(BREVIO_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/resources/desktop)
install(TARGETS brevio-rename brevio-tags RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
install(FILES ${BREVIO_DESKTOP_DIR}/org.brevio.Rename.desktop ${BREVIO_DESKTOP_DIR}/org.brevio.Tags.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
install(FILES ${BREVIO_DESKTOP_DIR}/org.brevio.Rename.metainfo.xml ${BREVIO_DESKTOP_DIR}/org.brevio.Tags.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)
# Where brevio-tags looks for its texts, beside its bin folder.
install(FILES ${BREVIO_TAGS_QM_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/brevio-tags/translations COMPONENT app)
install(FILES ${BREVIO_DESKTOP_DIR}/brevio-rename.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT app)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT app)

# What Debian asks of every package: copyright and changelog in its doc
# folder and a manual page, compressed without a time stamp.
set(BREVIO_DEBIAN ${PROJECT_SOURCE_DIR}/resources/debian)
set(BREVIO_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.gz)
set(BREVIO_MANPAGE ${PROJECT_BINARY_DIR}/brevio-rename.1.gz)
set(BREVIO_CLI_MANPAGE ${PROJECT_BINARY_DIR}/brevio.1.gz)
set(BREVIO_TAGS_MANPAGE ${PROJECT_BINARY_DIR}/brevio-tags.1.gz)
add_custom_command(OUTPUT ${BREVIO_CHANGELOG}
    COMMAND gzip -9nc ${BREVIO_DEBIAN}/changelog > ${BREVIO_CHANGELOG}
    DEPENDS ${BREVIO_DEBIAN}/changelog)
add_custom_command(OUTPUT ${BREVIO_MANPAGE}
    COMMAND gzip -9nc ${BREVIO_DEBIAN}/brevio-rename.1 > ${BREVIO_MANPAGE}
    DEPENDS ${BREVIO_DEBIAN}/brevio-rename.1)
add_custom_command(OUTPUT ${BREVIO_CLI_MANPAGE}
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/brevio.1 > ${BREVIO_CLI_MANPAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/brevio.1)
add_custom_command(OUTPUT ${BREVIO_TAGS_MANPAGE}
    COMMAND gzip -9nc ${BREVIO_DEBIAN}/brevio-tags.1 > ${BREVIO_TAGS_MANPAGE}
    DEPENDS ${BREVIO_DEBIAN}/brevio-tags.1)
add_custom_target(brevio-package-docs ALL
    DEPENDS ${BREVIO_CHANGELOG} ${BREVIO_MANPAGE} ${BREVIO_CLI_MANPAGE} ${BREVIO_TAGS_MANPAGE})
install(FILES ${BREVIO_DEBIAN}/copyright ${BREVIO_CHANGELOG}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brevio-rename COMPONENT app)
install(FILES ${BREVIO_MANPAGE} ${BREVIO_CLI_MANPAGE} ${BREVIO_TAGS_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)
install(FILES ${PROJECT_SOURCE_DIR}/docs/cli.md ${PROJECT_SOURCE_DIR}/docs/library.md ${PROJECT_SOURCE_DIR}/docs/tags.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brevio-rename COMPONENT app)

# Last of the app's rules: the caches desktops read (MIME database, desktop
# entries' MIME cache, icon cache) rebuilt in the prefix installed into, each
# when its tool is there: the live system's for /usr/local, the prefix's own
# for --prefix /tmp/x (found with XDG_DATA_DIRS=/tmp/x/share). Skipped with
# DESTDIR set, as when cpack stages the .deb (its triggers rebuild them where
# it is installed), and for cpack's archives, staged under _CPack_Packages.
if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
    set(BREVIO_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}")
else()
    set(BREVIO_INSTALL_DATADIR "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}")
endif()
string(CONFIGURE [[
if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
    include("@PROJECT_SOURCE_DIR@/cmake/desktop_databases.cmake")
    brevio_refresh_desktop_databases("@BREVIO_INSTALL_DATADIR@" MIME DESKTOP ICONS)
endif()
]] BREVIO_DESKTOP_CACHES @ONLY)
install(CODE "${BREVIO_DESKTOP_CACHES}" COMPONENT app)

set(CPACK_PACKAGE_NAME brevio-rename)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brevio)
set(CPACK_PACKAGE_CONTACT "Brevio <team@brevio.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rename karaoke songs after their title and author")
set(CPACK_PACKAGE_DESCRIPTION "Brevio Rename gives PQ3, PQ4 and PQ5 karaoke song files the names their
own headers hold (author and title, title and author, or the title alone),
for one song or a whole folder at once, numbering songs that would get the
same name. Its window is in Italian. The package also holds Brevio Tags,
a window (English and Italian) that shows the tags of a whole folder of
PQ3, PQ4, PQ5, MIDI and MP3 songs in a table, edits and saves them and
undoes the last save, and the brevio command, which shows, sets and checks
the tags of songs from a shell.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The program alone: the library has its own install component.
set(CPACK_COMPONENTS_ALL app)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brevio.org/)
# The libraries the program links, found by dpkg-shlibdeps, then what it
# loads at run time: the fonts its window is drawn for and Qt's Italian texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(BREVIO_QT_MAJOR EQUAL 5)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, qttranslations5-l10n")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, qt6-translations-l10n")
endif()
include(CPack)
