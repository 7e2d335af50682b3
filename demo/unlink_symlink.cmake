# Removes PATH when it is a symbolic link (earlier builds linked the demo's Dlls folder and
# programs to the build's; the demo now has a folder and copies of its own).
if(IS_SYMLINK "${PATH}")
  file(REMOVE "${PATH}")
endif()
