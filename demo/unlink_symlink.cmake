# Removes PATH when it is a symbolic link (earlier builds linked the demo's Dlls folder to the
# build's; the demo now has a folder of its own, so that the player can be started from inside it).
if(IS_SYMLINK "${PATH}")
  file(REMOVE "${PATH}")
endif()
