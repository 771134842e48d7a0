# Links every entry of the bundled data folder beside the executable, so that
# the program finds its data in its own folder. Run at build time:
#   cmake -DDATA_DIR=<data> -DTARGET_DIR=<folder of the executable> -P LinkDataFolder.cmake
file(GLOB entries RELATIVE ${DATA_DIR} ${DATA_DIR}/*)
foreach(entry IN LISTS entries)
  if(NOT EXISTS ${TARGET_DIR}/${entry})
    file(CREATE_LINK ${DATA_DIR}/${entry} ${TARGET_DIR}/${entry} SYMBOLIC)
  endif()
endforeach()
