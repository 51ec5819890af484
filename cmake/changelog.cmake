# Reads the top entry of packaging/changelog, the one record of a release:
# checks that it is the project's version and sets PELTRO_RELEASE_DATE (its
# date as YYYY-MM-DD, for the manual page and the metainfo) and
# PELTRO_RELEASE_NOTES (its items as AppStream <li> lines, XML-escaped).
file(READ ${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
string(REGEX MATCH "^([^\n]*)\n(.*)\n -- [^\n]*>  ([A-Z][a-z][a-z]), ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) "
       top_entry "${changelog}")
if(NOT top_entry)
    message(FATAL_ERROR "packaging/changelog does not start with an entry and its trailer line")
endif()
set(heading "${CMAKE_MATCH_1}")
set(notes "${CMAKE_MATCH_2}")
set(day "${CMAKE_MATCH_4}")
set(month_name "${CMAKE_MATCH_5}")
set(year "${CMAKE_MATCH_6}")
if(NOT heading MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog must start with the entry of version "
                        "${PROJECT_VERSION}, not: ${heading}")
endif()
# The regular expression is greedy: the notes end at the first trailer line.
string(FIND "${notes}" "\n -- " first_trailer)
if(first_trailer GREATER_EQUAL 0)
    string(SUBSTRING "${notes}" 0 ${first_trailer} notes)
endif()

set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${month_name} month)
if(month LESS 0)
    message(FATAL_ERROR "packaging/changelog's top entry has no month called ${month_name}")
endif()
math(EXPR month "${month} + 1")
string(LENGTH "${day}" day_digits)
if(day_digits EQUAL 1)
    set(day 0${day})
endif()
if(month LESS 10)
    set(month 0${month})
endif()
set(PELTRO_RELEASE_DATE ${year}-${month}-${day})

# Each "  * " item with its indented continuation lines becomes one list item.
string(REPLACE "&" "&amp;" notes "${notes}")
string(REPLACE "<" "&lt;" notes "${notes}")
string(REPLACE ">" "&gt;" notes "${notes}")
string(REGEX REPLACE "\n    +" " " notes "${notes}")
string(REGEX REPLACE "\n\n+" "\n" notes "${notes}")
string(STRIP "${notes}" notes)
string(REGEX REPLACE "(^|\n) *\\* ([^\n]*)" "\\1<li>\\2</li>" notes "${notes}")
string(REGEX REPLACE "<li>[^\n]*</li>" "" not_items "${notes}")
string(STRIP "${not_items}" not_items)
if(NOT notes OR not_items)
    message(FATAL_ERROR "packaging/changelog's top entry must hold items only (\"  * \"), not: ${not_items}")
endif()
string(REPLACE "\n" "\n          " PELTRO_RELEASE_NOTES "${notes}")
