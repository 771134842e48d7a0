# Links the bundled data folder as a whole beside the executable, as the
# folder "data", so that the program finds its data next to itself. One link
# for the whole folder, not one per entry: the program makes the folder
# current and takes its real path as the root that files may not leave, so
# the bundled entries are its own while a link inside the data that leads
# out of it is still refused. Run at build time:
#   cmake -DDATA_DIR=<data> -DTARGET_DIR=<folder of the executable> -P LinkDataFolder.cmake
set(link ${TARGET_DIR}/data)
if(IS_SYMLINK ${link})
  file(READ_SYMLINK ${link} target)
  if(target STREQUAL DATA_DIR)
    return()
  endif()
  file(REMOVE ${link})
elseif(EXISTS ${link})
  message(FATAL_ERROR "${link} exists and is not the link to ${DATA_DIR}")
endif()
file(CREATE_LINK ${DATA_DIR} ${link} SYMBOLIC)
