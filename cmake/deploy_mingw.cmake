# Makes the installed Windows program run from its own folder alone: copies the
# Qt plugins it loads at run time, then follows the DLL imports (objdump -p) of
# the program and of every copied file to the Qt and MinGW runtime DLLs.
# The copies and the program lose their debugging symbols, which are most of
# their size. Expects PELTRO_EXE, PELTRO_QT_PREFIX, PELTRO_OBJDUMP, PELTRO_STRIP
# and PELTRO_CXX.
cmake_policy(VERSION 3.25)
cmake_path(GET PELTRO_EXE PARENT_PATH bin)

# The window platform, the native style and the icon formats.
set(plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll)
set(queue ${PELTRO_EXE})
foreach(plugin IN LISTS plugins)
    cmake_path(GET plugin PARENT_PATH kind)
    file(COPY ${PELTRO_QT_PREFIX}/plugins/${plugin} DESTINATION ${bin}/${kind})
    list(APPEND queue ${bin}/${plugin})
endforeach()

# Where the DLLs that are not Windows' own come from.
set(search ${PELTRO_QT_PREFIX}/bin)
foreach(runtime libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${PELTRO_CXX} -print-file-name=${runtime}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    cmake_path(GET found PARENT_PATH dir)
    list(APPEND search ${dir})
endforeach()

set(copied "")
while(queue)
    list(POP_FRONT queue file)
    execute_process(COMMAND ${PELTRO_OBJDUMP} -p ${file} OUTPUT_VARIABLE imports
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${imports}")
    foreach(entry IN LISTS names)
        string(REPLACE "DLL Name: " "" name "${entry}")
        string(TOLOWER ${name} key)
        if(key IN_LIST copied)
            continue()
        endif()
        list(APPEND copied ${key})
        # A DLL found in none of these folders is one that Windows itself provides.
        foreach(dir IN LISTS search)
            if(EXISTS ${dir}/${name})
                file(COPY ${dir}/${name} DESTINATION ${bin})
                list(APPEND queue ${bin}/${name})
                break()
            endif()
        endforeach()
    endforeach()
endwhile()

file(GLOB_RECURSE shipped ${bin}/*.dll ${bin}/*.exe)
execute_process(COMMAND ${PELTRO_STRIP} --strip-unneeded ${shipped} COMMAND_ERROR_IS_FATAL ANY)
