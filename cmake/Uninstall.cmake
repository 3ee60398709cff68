# `cmake --build build --target uninstall` takes back what `cmake --install
# build` put in place (cmake/uninstall.cmake). CMake's manifest lists the
# files but not the prefix they went under (--prefix and DESTDIR are not in
# the cache) nor whether the install found that prefix empty, so the first
# rule of every install writes both beside the manifest.
include(GNUInstallDirs)

string(CONFIGURE [[
if(NOT brevio_install_root_recorded)
    set(brevio_install_root_recorded ON)
    if(CMAKE_INSTALL_COMPONENT)
        set(brevio_name "_${CMAKE_INSTALL_COMPONENT}")
    else()
        set(brevio_name "")
    endif()
    set(brevio_record "@PROJECT_BINARY_DIR@/install_root${brevio_name}.txt")
    set(brevio_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    if(NOT EXISTS "${brevio_root}")
        set(brevio_before absent)
    else()
        file(GLOB brevio_entries LIST_DIRECTORIES true "${brevio_root}/*")
        if(brevio_entries)
            set(brevio_before used)
        else()
            set(brevio_before empty)
        endif()
    endif()
    # Installed again over its own files: the prefix is still what the first
    # install found.
    if(EXISTS "${brevio_record}" AND EXISTS "@PROJECT_BINARY_DIR@/install_manifest${brevio_name}.txt")
        include("${brevio_record}")
        if(brevio_recorded_destdir STREQUAL "$ENV{DESTDIR}"
                AND brevio_recorded_prefix STREQUAL CMAKE_INSTALL_PREFIX)
            set(brevio_before "${brevio_recorded_before}")
        endif()
    endif()
    file(WRITE "${brevio_record}"
        "set(brevio_recorded_destdir [==[$ENV{DESTDIR}]==])\n"
        "set(brevio_recorded_prefix [==[${CMAKE_INSTALL_PREFIX}]==])\n"
        "set(brevio_recorded_before ${brevio_before})\n")
endif()
]] BREVIO_RECORD_INSTALL_ROOT @ONLY)
foreach(component songmeta app)
    install(CODE "${BREVIO_RECORD_INSTALL_ROOT}" COMPONENT ${component})
endforeach()

# The folders a prefix has whoever installs there: emptied, they stay, unless
# the install found the prefix empty or missing.
set(BREVIO_STANDARD_DIRS "")
foreach(dir BINDIR SBINDIR LIBEXECDIR SYSCONFDIR SHAREDSTATEDIR LOCALSTATEDIR RUNSTATEDIR
        LIBDIR INCLUDEDIR DATAROOTDIR DATADIR INFODIR LOCALEDIR MANDIR)
    set(path "${CMAKE_INSTALL_${dir}}")
    string(REGEX REPLACE "/.*" "" top "${path}")
    list(APPEND BREVIO_STANDARD_DIRS "${path}" "${top}")
endforeach()
list(APPEND BREVIO_STANDARD_DIRS "${CMAKE_INSTALL_DATAROOTDIR}/doc")
list(REMOVE_ITEM BREVIO_STANDARD_DIRS "")
list(REMOVE_DUPLICATES BREVIO_STANDARD_DIRS)
string(REPLACE ";" ":" BREVIO_STANDARD_DIRS "${BREVIO_STANDARD_DIRS}")

add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DKEEP=${BREVIO_STANDARD_DIRS}
            -DDATADIR=${CMAKE_INSTALL_DATADIR} -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
    COMMENT "Removing what the install put in place"
    VERBATIM)
