# What a program under wine is given: absolute Linux paths as wine's drive Z:
# shows them, lists of them joined by ';'; and the environment every wine
# start here shares. Included by the scripts that start Windows programs.

# zv_windows_path(<out> <absolute Linux path>): a path inside the prefix's
# drive_c (once zv_wine_environment named the prefix) as wine's drive C: shows
# it, so that a folder there is checked from C:\ down, whatever folders the
# prefix itself lies in; any other on Z:.
function(zv_windows_path out path)
  set(drive "Z:")
  set(drive_c "$ENV{WINEPREFIX}/drive_c")
  string(LENGTH "${drive_c}" n)
  math(EXPR with_slash "${n} + 1")
  string(SUBSTRING "${path}/" 0 ${with_slash} head)
  if(DEFINED ENV{WINEPREFIX} AND head STREQUAL "${drive_c}/")
    set(drive "C:")
    string(SUBSTRING "${path}/" ${n} -1 path)
    string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  endif()
  string(REPLACE "/" "\\" p "${path}")
  set(${out} "${drive}${p}" PARENT_SCOPE)
endfunction()

# zv_windows_path_list(<out> <paths separated by |>): one Windows path list,
# separated by ';', which is to be passed quoted, as one argument.
function(zv_windows_path_list out paths)
  string(REPLACE "|" ";" paths "${paths}")
  set(list "")
  foreach(p IN LISTS paths)
    zv_windows_path(w "${p}")
    list(APPEND list "${w}")
  endforeach()
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

# zv_windows_args(<out> <arguments separated by |>): each -D<name>=<absolute
# path> and -XX:<flag>=<absolute path> with the path in Windows form.
function(zv_windows_args out args)
  string(REPLACE "|" ";" args "${args}")
  set(result "")
  foreach(a IN LISTS args)
    if(a MATCHES "^(-D[^=]+=|-XX:[A-Za-z]+=)(/.*)$")
      set(head "${CMAKE_MATCH_1}")
      zv_windows_path(w "${CMAKE_MATCH_2}")
      set(a "${head}${w}")
    endif()
    list(APPEND result "${a}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# zv_wine_environment(<prefix> [<folders on PATH, separated by |>])
function(zv_wine_environment prefix)
  set(ENV{WINEPREFIX} ${prefix})
  set(ENV{WINEDEBUG} -all)
  # No Mono, Gecko or desktop menus for console programs.
  set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml,winemenubuilder.exe=")
  if(ARGV1)
    zv_windows_path_list(path "${ARGV1}")
    set(ENV{WINEPATH} "${path}")
  endif()
endfunction()
