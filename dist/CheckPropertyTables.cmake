# The table of the loader's system properties appears twice, for two kinds of
# reader: in the README and in the package's Javadoc. The rows must say the
# same, property by property and word for word, in the same order.
#   -DREADME=README.md -DJAVADOC_SOURCE=package-info.java
cmake_minimum_required(VERSION 3.25)

# Semicolons would split CMake's lists: they stand as %SC% while the rows are compared.
# README rows: | `zv.connect.x` | text |
file(READ ${README} readme)
string(REPLACE ";" "%SC%" readme "${readme}")
string(REGEX MATCHALL "\n\\| `zv\\.connect\\.[a-z.]+` \\| [^\n]* \\|" lines "${readme}")
set(readme_rows "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n\\| `([a-z.]+)` \\| (.*) \\|$" "\\1: \\2" row "${line}")
  list(APPEND readme_rows "${row}")
endforeach()

# Javadoc rows: <tr><td>{@code zv.connect.x}</td><td>text</td></tr>, over several comment lines.
file(READ ${JAVADOC_SOURCE} doc)
string(REPLACE ";" "%SC%" doc "${doc}")
string(REGEX REPLACE "\n *\\* ?" " " doc "${doc}")
string(REGEX MATCHALL "<tr><td>{@code zv\\.connect\\.[a-z.]+}</td><td>[^<]*</td></tr>" cells "${doc}")
set(javadoc_rows "")
foreach(cell IN LISTS cells)
  string(REGEX REPLACE "^<tr><td>{@code ([a-z.]+)}</td><td>(.*)</td></tr>$" "\\1: \\2" row "${cell}")
  string(REGEX REPLACE "{@code ([^}]*)}" "`\\1`" row "${row}")
  string(REGEX REPLACE "  +" " " row "${row}")
  list(APPEND javadoc_rows "${row}")
endforeach()

if(NOT readme_rows)
  message(FATAL_ERROR "no property rows in ${README}")
endif()
if(NOT readme_rows STREQUAL javadoc_rows)
  list(JOIN readme_rows "\n  " r)
  list(JOIN javadoc_rows "\n  " j)
  message(FATAL_ERROR "the property tables differ\n README:\n  ${r}\n Javadoc:\n  ${j}")
endif()
