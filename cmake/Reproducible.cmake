# Natives whose bytes do not depend on where the tree and the build folders
# lie, so that two builds of one commit in two folders give the same files: the
# folders are mapped out of the debug information and __FILE__, and the
# Windows linker leaves its clock out of the DLL's header.
#   zv_reproducible_natives(<the repository's folder>)
# A cross build of the host build also maps the host's build folder, whose
# generated header it includes (ZV_HOST_BINARY_DIR).
function(zv_reproducible_natives root)
  get_filename_component(root ${root} ABSOLUTE)
  # The compiler takes the last map that matches: the build folders, which may
  # lie inside the tree, come after it.
  add_compile_options(-ffile-prefix-map=${root}=.)
  if(ZV_HOST_BINARY_DIR)
    add_compile_options(-ffile-prefix-map=${ZV_HOST_BINARY_DIR}=build)
  endif()
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
  if(MINGW)
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endfunction()
