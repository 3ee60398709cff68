# The caches desktops read instead of a prefix's files: the MIME database
# (share/mime), the desktop entries' MIME cache (share/applications) and the
# icon theme cache (share/icons/hicolor). Included by the install (see
# cmake/Packaging.cmake) and by the uninstall target (cmake/uninstall.cmake).
cmake_policy(VERSION 3.16)

# brevio_refresh_desktop_databases(<datadir> [MIME] [DESKTOP] [ICONS])
# Rebuilds each chosen cache from what the folder holds, when its tool is
# there. A folder left with nothing to cache loses its cache instead, so an
# uninstall leaves no database of nothing behind.
function(brevio_refresh_desktop_databases datadir)
    cmake_parse_arguments(PARSE_ARGV 1 arg "MIME;DESKTOP;ICONS" "" "")

    if(arg_MIME AND IS_DIRECTORY "${datadir}/mime")
        set(dir "${datadir}/mime")
        file(GLOB sources "${dir}/packages/*")
        if(sources)
            brevio_run_cache_tool(update-mime-database "${dir}" "MIME database" "${dir}")
        else()
            # With packages/ empty, all the rest was generated from it.
            foreach(name aliases generic-icons globs globs2 icons magic mime.cache
                    subclasses treemagic types version XMLnamespaces)
                if(EXISTS "${dir}/${name}" AND NOT IS_DIRECTORY "${dir}/${name}")
                    file(REMOVE "${dir}/${name}")
                endif()
            endforeach()
            file(GLOB media LIST_DIRECTORIES true "${dir}/*")
            foreach(sub IN LISTS media)
                if(IS_DIRECTORY "${sub}" AND NOT sub STREQUAL "${dir}/packages")
                    file(GLOB types "${sub}/*.xml")
                    if(types)
                        file(REMOVE ${types})
                    endif()
                    file(GLOB rest LIST_DIRECTORIES true "${sub}/*")
                    if(NOT rest)
                        file(REMOVE_RECURSE "${sub}")
                    endif()
                endif()
            endforeach()
        endif()
    endif()

    if(arg_DESKTOP AND IS_DIRECTORY "${datadir}/applications")
        set(dir "${datadir}/applications")
        file(GLOB_RECURSE sources "${dir}/*.desktop")
        if(sources)
            brevio_run_cache_tool(update-desktop-database "${dir}" "desktop database" -q "${dir}")
        elseif(EXISTS "${dir}/mimeinfo.cache")
            file(REMOVE "${dir}/mimeinfo.cache")
        endif()
    endif()

    if(arg_ICONS AND IS_DIRECTORY "${datadir}/icons/hicolor")
        set(dir "${datadir}/icons/hicolor")
        file(GLOB_RECURSE sources "${dir}/*")
        list(REMOVE_ITEM sources "${dir}/icon-theme.cache")
        if(sources)
            # -t: a prefix of its own has no index.theme; -f: its folder
            # times say nothing about a cache copied in with it.
            brevio_run_cache_tool(gtk-update-icon-cache "${dir}" "icon cache" -q -t -f "${dir}")
        elseif(EXISTS "${dir}/icon-theme.cache")
            file(REMOVE "${dir}/icon-theme.cache")
        endif()
    endif()
endfunction()

# A missing tool skips its cache (the desktop then reads the files
# themselves); a failing one warns, as the files are in place all the same.
function(brevio_run_cache_tool tool dir what)
    string(MAKE_C_IDENTIFIER "brevio_${tool}" program)
    find_program(${program} ${tool})
    if(NOT ${program})
        return()
    endif()
    message(STATUS "Updating ${what}: ${dir}")
    execute_process(COMMAND ${${program}} ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(WARNING "${tool} failed (${result}); desktops may not see the change in ${dir} until it runs")
    endif()
endfunction()
