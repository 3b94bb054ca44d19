# The pinned versions of cmake/pins.txt, each as ZV_PIN_<NAME>, for every part
# of the build and for the poms configured from templates (@ZV_PIN_<NAME>@).
set(ZV_PINS_FILE ${CMAKE_CURRENT_LIST_DIR}/pins.txt)
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZV_PINS_FILE})
endif()
file(STRINGS ${ZV_PINS_FILE} zv_pin_lines REGEX "^[A-Z0-9_]+=")
foreach(line IN LISTS zv_pin_lines)
  string(REGEX MATCH "^([A-Z0-9_]+)=(.+)$" _ "${line}")
  set(ZV_PIN_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
