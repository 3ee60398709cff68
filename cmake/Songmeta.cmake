# The songmeta library: its target, exports and install rules.
include(GNUInstallDirs)
include(GenerateExportHeader)
include(CMakePackageConfigHelpers)

set(SONGMETA_PUBLIC_HEADERS
    container/lzhuff.h
    container/pqxfile.h
    container/pqxheader.h
    midi/rawmidifile.h
    mp3/mp3header.h
    song/folderlock.h
    song/metasong.h
    song/songfile.h
    song/songformat.h
    song/songinfo.h
    song/songprint.h
)

add_library(songmeta
    container/bytereader.h
    container/lzhuff.cpp
    container/pqxfile.cpp
    container/pqxheader.cpp
    midi/rawmidifile.cpp
    mp3/mp3header.cpp
    song/folderlock.cpp
    song/metasong.cpp
    song/songfile.cpp
    song/songinfo.cpp
    song/songprint.cpp
    song/songlog.h
    ${SONGMETA_PUBLIC_HEADERS}
)
add_library(Brevio::songmeta ALIAS songmeta)

set(SONGMETA_GENERATED ${PROJECT_BINARY_DIR}/songmeta-include)
generate_export_header(songmeta EXPORT_FILE_NAME ${SONGMETA_GENERATED}/song/songmeta_export.h)
if(NOT BUILD_SHARED_LIBS)
    target_compile_definitions(songmeta PUBLIC SONGMETA_STATIC_DEFINE)
endif()

set_target_properties(songmeta PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
)
target_compile_features(songmeta PUBLIC cxx_std_17)
target_include_directories(songmeta PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${SONGMETA_GENERATED}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/brevio>
)
target_link_libraries(songmeta PUBLIC Qt${BREVIO_QT_MAJOR}::Core)

# Installed only from a build of its own; a project that adds this one as a
# subdirectory installs what it needs itself.
if(NOT BREVIO_TOP_LEVEL)
    return()
endif()

set(SONGMETA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Songmeta)
install(TARGETS songmeta EXPORT SongmetaTargets COMPONENT songmeta
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
)
foreach(header IN LISTS SONGMETA_PUBLIC_HEADERS)
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brevio/${folder} COMPONENT songmeta)
endforeach()
install(FILES ${SONGMETA_GENERATED}/song/songmeta_export.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brevio/song COMPONENT songmeta)
install(EXPORT SongmetaTargets NAMESPACE Brevio:: DESTINATION ${SONGMETA_CMAKE_DIR} COMPONENT songmeta)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/SongmetaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/SongmetaConfig.cmake INSTALL_DESTINATION ${SONGMETA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SongmetaConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SongmetaConfig.cmake ${PROJECT_BINARY_DIR}/SongmetaConfigVersion.cmake
    DESTINATION ${SONGMETA_CMAKE_DIR} COMPONENT songmeta)

# pkg-config: the paths are relative to the prefix the files land in.
set(SONGMETA_PC_QT Qt${BREVIO_QT_MAJOR}Core)
if(BUILD_SHARED_LIBS)
    set(SONGMETA_PC_CFLAGS "")
else()
    set(SONGMETA_PC_CFLAGS "-DSONGMETA_STATIC_DEFINE")
endif()
file(RELATIVE_PATH SONGMETA_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" SONGMETA_PC_UP "${SONGMETA_PC_UP}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/songmeta.pc.in ${PROJECT_BINARY_DIR}/songmeta.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/songmeta.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT songmeta)
